#!/usr/bin/env bash
# bundle.sh [OUTDIR]: the release for the handheld, and Debian packages. Into
# OUTDIR (default out/):
#   glintbox-VERSION-armhf.tar.gz  a folder glintbox-VERSION/ with both ARM programs,
#                                  README.md, LICENSE and LIBRARIES.txt (what they need)
#   glintbox_VERSION_armhf.deb     both programs in /usr/bin, the texts in /usr/share/doc/glintbox
#   glintbox_VERSION_amd64.deb     the same for this machine
# Release builds in build-release-arm/ (cross, against armhf-sysroot/) and
# build-release/: -O2, no debug information, stripped as they are installed;
# assertions are in glintbox-joy only, as in every build. Both trees are kept,
# so a second run rebuilds only what changed. GLINTBOX_JOBS overrides nproc;
# ARMHF_SYSROOT another sysroot folder.
set -eEuo pipefail
shopt -s inherit_errexit
trap 'echo "bundle: failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${GLINTBOX_JOBS:-$(nproc)}
sysroot=${ARMHF_SYSROOT:-$root/armhf-sysroot}
out=${1:-$root/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's/.*"Glintbox v\([0-9][0-9.]*\)".*/\1/p' "$root/src/main/labels.cpp")
[[ $version =~ ^[0-9][0-9.]*$ ]] || { echo "bundle: no version text in src/main/labels.cpp" >&2; exit 1; }

"$root/scripts/setup.sh"
"$root/scripts/armhf-sysroot.sh" "$sysroot"
sysroot=$(cd "$sysroot" && pwd)

# release DIR CMAKE_ARGS...: configures (Ninja for a new tree) and builds both
# programs, warnings as errors
release() {
  local dir=$1
  shift
  local gen=()
  [[ -f $dir/CMakeCache.txt ]] || gen=(-G Ninja)
  cmake -S "$root" -B "$dir" "${gen[@]}" --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DGLINTBOX_SANITIZE= -DGLINTBOX_WERROR=ON \
    -DGLINTBOX_TESTS=OFF -DGLINTBOX_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target glintbox-keys glintbox-joy |
    sed -u '/^\[[0-9]*\/[0-9]*\] /d; /^ninja: no work to do/d'
}

# compiler flags from the toolchain file only reach a new cache
arm_build=$root/build-release-arm
[[ ! $arm_build/CMakeCache.txt -ot $root/scripts/armhf.cmake ]] || rm -rf "$arm_build"
release "$arm_build" -DCMAKE_TOOLCHAIN_FILE="$root/scripts/armhf.cmake" -DARMHF_SYSROOT="$sysroot"
release "$root/build-release"

stage=$out/.stage
# an older version's bundle goes too
rm -rf "$stage" "$out"/glintbox-*-armhf.tar.gz "$out"/glintbox_*_*.deb
mkdir -p "$stage"
trap 'rm -rf "$stage"' EXIT

# install_to BUILD DIR: the install rules, stripping with the build's own strip
install_to() {
  DESTDIR=$2 cmake --install "$1" --prefix /usr --strip >/dev/null
}

# owner ARCH PATH: the Debian package that installs PATH: the sysroot's list for
# armhf, dpkg's own for this machine
owner() {
  if [[ $1 == armhf ]]; then
    awk -v p="$2" '$2 == p {print $1; exit}' "$sysroot/.debs/files"
  else
    (dpkg -S "$2" 2>/dev/null || true) | awk -v p="$2" '$NF == p {sub(/:.*/, "", $1); print $1; exit}'
  fi
}

# provider ARCH SONAME: the package that puts SONAME where the dynamic loader looks
provider() {
  local arch=$1 so=$2 triplet dir pkg
  triplet=arm-linux-gnueabihf
  [[ $arch == armhf ]] || triplet=$(gcc -dumpmachine)
  for dir in /lib/$triplet /usr/lib/$triplet; do
    pkg=$(owner "$arch" "$dir/$so")
    [[ -z $pkg ]] || { echo "$pkg"; return; }
  done
  echo "bundle: no $arch package has $so in /lib/$triplet or /usr/lib/$triplet" >&2
  return 1
}

# needed PROGRAM: its sonames, in the order the program names them
needed() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# versions PROGRAM SONAME: the symbol versions PROGRAM asks SONAME for
versions() {
  readelf -V --wide "$1" | awk -v so="$2" '
    /^Version needs section/ {in_r = 1}
    in_r && / File: / {f = ($5 == so)}
    in_r && f && / Name: / {print $3}'
}

# needs ARCH BINDIR: "soname newest-version package needed-by" rows for the two programs
needs() {
  local arch=$1 bin=$2 so p by newest pkg
  for so in $( (needed "$bin/glintbox-keys"; needed "$bin/glintbox-joy") | awk '!seen[$0]++'); do
    by=()
    for p in glintbox-keys glintbox-joy; do
      if needed "$bin/$p" | grep -xF "$so" >/dev/null; then
        by+=("$p")
      fi
    done
    newest=$(for p in "${by[@]}"; do versions "$bin/$p" "$so"; done | sort -V | tail -1)
    [[ ${#by[@]} -lt 2 ]] || by=(both)
    pkg=$(provider "$arch" "$so")
    printf '%s %s %s %s\n' "$so" "${newest:--}" "$pkg" "${by[*]}"
  done
}

# table: the columns aligned, two spaces apart
table() {
  awk '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) }; n[NR] = NF }
       END { for (r = 1; r <= NR; r++) { line = ""
               for (i = 1; i < n[r]; i++) line = line sprintf("%-*s  ", w[i], cell[r, i])
               print line cell[r, n[r]] } }'
}

# libraries_text PROGRAM ROWS: what the device needs, read from the programs
libraries_text() {
  local program=$1 rows=$2 cpu loader so lib more
  cpu=$(readelf -A "$program" | awk -F': ' '
          /Tag_CPU_name/ {gsub(/"/, "", $2); name = "ARMv" $2}
          /Tag_THUMB_ISA_use/ {thumb = ", " $2}
          /Tag_FP_arch/ {fp = ", " $2}
          /Tag_ABI_VFP_args/ {args = ($2 == "VFP registers") ? ", hard-float calls" : ", soft-float calls"}
          END {print name thumb fp args}')
  loader=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p')
  cat <<EOF
Glintbox $version for 32-bit ARM: what glintbox-keys and glintbox-joy need on
the device, read from the programs.

Processor: $cpu
Loader:    $loader (Debian armhf package $(owner armhf "$loader"))

The shared libraries they name, the newest symbol version they ask of each,
and the Debian armhf package that provides it:

EOF
  { echo "library newest-version package needed-by"; echo "$rows"; } | table
  cat <<EOF

On Debian, installing those packages brings the rest. Debian's builds of
the libraries need in turn:
EOF
  while read -r so _; do
    lib=$(find "$sysroot/lib/arm-linux-gnueabihf" "$sysroot/usr/lib/arm-linux-gnueabihf" \
            -maxdepth 1 -name "$so" | head -1)
    more=$(needed "$lib" | grep -vxF -e "${loader##*/}" -e "$(cut -d' ' -f1 <<<"$rows")" | paste -sd' ' || true)
    [[ -z $more ]] || echo "  $so: $more"
  done <<<"$rows"
}

# deb ARCH STAGE ROWS: the control file, then the package
deb() {
  local arch=$1 dir=$2 rows=$3 depends
  depends=$(awk '!seen[$3]++ {print $3}' <<<"$rows" | paste -sd, | sed 's/,/, /g')
  mkdir -p "$dir/DEBIAN"
  cat >"$dir/DEBIAN/control" <<EOF
Package: glintbox
Version: $version
Architecture: $arch
Maintainer: the Glintbox developers <glintbox@invalid>
Installed-Size: $(du -sk "$dir/usr" | cut -f1)
Depends: $depends
Section: graphics
Priority: optional
Description: small, fast picture viewer for a 320x240 handheld
 Shows one picture at a time, fitted, zoomed or turned, with a file selector
 and an options menu. glintbox-keys takes every button as a keyboard key,
 glintbox-joy the buttons of joystick 0.
EOF
  dpkg-deb --root-owner-group -Zxz --build "$dir" "$out/glintbox_${version}_$arch.deb" >/dev/null
}

# the ARM programs: the tarball and the armhf package
install_to "$arm_build" "$stage/armhf"
arm_rows=$(needs armhf "$stage/armhf/usr/bin")
folder=$stage/tar/glintbox-$version
mkdir -p "$folder"
cp -p "$stage/armhf/usr/bin/glintbox-keys" "$stage/armhf/usr/bin/glintbox-joy" \
  "$stage/armhf/usr/share/doc/glintbox/README.md" "$stage/armhf/usr/share/doc/glintbox/LICENSE" "$folder/"
libraries_text "$folder/glintbox-joy" "$arm_rows" >"$folder/LIBRARIES.txt"
tar -C "$stage/tar" --owner=0 --group=0 --numeric-owner --sort=name \
  -czf "$out/glintbox-$version-armhf.tar.gz" "glintbox-$version"
deb armhf "$stage/armhf" "$arm_rows"

# this machine's programs: its package
native_arch=$(dpkg --print-architecture)
install_to "$root/build-release" "$stage/$native_arch"
native_rows=$(needs "$native_arch" "$stage/$native_arch/usr/bin")
deb "$native_arch" "$stage/$native_arch" "$native_rows"

echo "bundle: in $out"
for f in "$folder"/glintbox-keys "$folder"/glintbox-joy; do
  printf '  %8d  %s (armhf, in the tarball)\n' "$(stat -c %s "$f")" "${f##*/}"
done
for f in "$out"/glintbox-*-armhf.tar.gz "$out"/glintbox_*_*.deb; do
  printf '  %8d  %s\n' "$(stat -c %s "$f")" "${f##*/}"
done
