#!/usr/bin/env bash
# bundle.sh [OUTDIR]: the release for the handheld, and Debian packages. Into
# OUTDIR (default out/):
#   glintbox-VERSION-arm.tar.gz  the handheld bundle: a folder glintbox-VERSION/ with
#                                both programs of the device build (fully static,
#                                ARMv5TE soft float: any 32-bit ARM core with a Linux
#                                kernel), README.md, LICENSE and NEEDS.txt (what they
#                                need and their sizes, read from the programs)
#   glintbox_VERSION_armhf.deb   both programs built against Debian's armhf libraries in
#                                /usr/bin, their man pages, the texts, debian/copyright and
#                                debian/changelog in /usr/share/doc/glintbox
#   glintbox_VERSION_amd64.deb   the same for this machine
# Release builds in build-release-device/ (cross, against the device sysroot,
# build-device/sysroot/, as scripts/test.sh makes it), build-release-arm/
# (cross, against armhf-sysroot/) and build-release/: -O2, no debug
# information, stripped as they are installed; assertions are in
# glintbox-joy only, as in every build. The trees are kept, so a second run
# rebuilds only what changed. GLINTBOX_JOBS overrides nproc; ARMHF_SYSROOT
# and DEVICE_SYSROOT other sysroot folders.
set -eEuo pipefail
shopt -s inherit_errexit
trap 'echo "bundle: failed: $BASH_COMMAND" >&2' ERR

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${GLINTBOX_JOBS:-$(nproc)}
sysroot=${ARMHF_SYSROOT:-$root/armhf-sysroot}
device_sysroot=${DEVICE_SYSROOT:-$root/build-device/sysroot}
out=${1:-$root/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(sed -n 's/.*"Glintbox v\([0-9][0-9.]*\)".*/\1/p' "$root/src/main/labels.cpp")
[[ $version =~ ^[0-9][0-9.]*$ ]] || { echo "bundle: no version text in src/main/labels.cpp" >&2; exit 1; }
# The packages' changelog opens with this version, and its last line names
# the maintainer.
[[ $(head -1 "$root/debian/changelog") == "glintbox ($version) "* ]] ||
  { echo "bundle: debian/changelog does not open with version $version" >&2; exit 1; }
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$root/debian/changelog" | head -1)
[[ -n $maintainer ]] || { echo "bundle: no maintainer in debian/changelog" >&2; exit 1; }

"$root/scripts/setup.sh"
"$root/scripts/armhf-sysroot.sh" "$sysroot"
sysroot=$(cd "$sysroot" && pwd)
"$root/scripts/device-sysroot.sh" "$device_sysroot"
device_sysroot=$(cd "$device_sysroot" && pwd)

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

# fresh_cache DIR TOOLCHAIN: compiler flags from a toolchain file only reach a new cache
fresh_cache() {
  [[ ! $1/CMakeCache.txt -ot $2 ]] || rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
}

device_build=$root/build-release-device
fresh_cache "$device_build" "$root/scripts/device.cmake"
release "$device_build" -DCMAKE_TOOLCHAIN_FILE="$root/scripts/device.cmake" -DDEVICE_SYSROOT="$device_sysroot"
arm_build=$root/build-release-arm
fresh_cache "$arm_build" "$root/scripts/armhf.cmake"
release "$arm_build" -DCMAKE_TOOLCHAIN_FILE="$root/scripts/armhf.cmake" -DARMHF_SYSROOT="$sysroot"
release "$root/build-release"

stage=$out/.stage
# an older version's bundle goes too
rm -rf "$stage" "$out"/glintbox-*-arm.tar.gz "$out"/glintbox-*-armhf.tar.gz "$out"/glintbox_*_*.deb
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

# needs_text KEYS JOY: what the device build needs, read from its programs
needs_text() {
  local keys=$1 joy=$2 cpu kernel p
  for p in "$keys" "$joy"; do
    ! readelf -l "$p" | grep -q 'Requesting program interpreter' ||
      { echo "bundle: $p is not statically linked" >&2; return 1; }
  done
  cpu=$(readelf -A "$joy" | awk -F': ' '
          /Tag_CPU_name/ {gsub(/"/, "", $2); name = "ARMv" $2 " or any later 32-bit ARM core"}
          /Tag_ABI_VFP_args/ {vfp = 1}
          /Tag_Advanced_SIMD_arch/ {simd = $2}
          END {print name
               print "           " (vfp ? "hard float (floats passed in VFP registers)" : "soft float (armel EABI: floats passed in integer registers)")
               if (simd != "") print "           (libjpeg-turbo adds " simd " code, run only where the processor has it)"}')
  kernel=$(readelf -n "$joy" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\).*/\1/p')
  cat <<EOF
Glintbox $version for 32-bit ARM handhelds: what glintbox-keys and
glintbox-joy need on the device, read from the programs.

Processor: $cpu
Kernel:    Linux $kernel or newer
Memory:    pictures reach the decoder in anonymous shared memory: no tmpfs,
           memfd, /tmp or /dev/shm is needed. With tmpfs in the kernel
           (CONFIG_TMPFS) a picture's pages go back as it is let go; without
           it, as the next picture decodes
Filter:    system-call filters (CONFIG_SECCOMP_FILTER) contain the decoder
           where the kernel has them; without them the rest of the
           containment holds
Files:     /proc mounted (a decoder's memory limit is set from it). The root
           may be read-only: the files written are the preferences,
           glintbox.pref, in the folder the program starts in, and the
           grid's thumbnail cache (\$XDG_CACHE_HOME/thumbnails, else
           \$HOME/.cache/thumbnails), where they can
Libraries: none: both programs are statically linked (no loader, no shared
           libraries; SDL 1.2, SDL_image and its decoders, the C and C++
           libraries are inside)
Display:   a framebuffer, /dev/fb0, 320x240 at 16 bits per pixel, and its
           console, from which the keys come
Joystick:  glintbox-joy reads joystick 0 (/dev/input/js0, the kernel's joydev)

Sizes:
  $(stat -c %s "$keys") bytes  glintbox-keys
  $(stat -c %s "$joy") bytes  glintbox-joy
EOF
}

# deb ARCH STAGE ROWS: the control file, then the package
deb() {
  local arch=$1 dir=$2 rows=$3 depends
  depends=$(awk '!seen[$3]++ {print $3}' <<<"$rows" | paste -sd, | sed 's/,/, /g')
  # Debian's places: man pages and the changelog compressed, the licence as
  # debian/copyright says it
  gzip -9n "$dir"/usr/share/man/man1/*.1
  install -m 644 "$root/debian/copyright" "$dir/usr/share/doc/glintbox/copyright"
  gzip -9nc "$root/debian/changelog" >"$dir/usr/share/doc/glintbox/changelog.gz"
  chmod 644 "$dir/usr/share/doc/glintbox/changelog.gz"
  mkdir -p "$dir/DEBIAN"
  (cd "$dir" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$dir/DEBIAN/md5sums"
  cat >"$dir/DEBIAN/control" <<EOF
Package: glintbox
Version: $version
Architecture: $arch
Maintainer: $maintainer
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

# the handheld bundle: the device build's programs
install_to "$device_build" "$stage/device"
folder=$stage/tar/glintbox-$version
mkdir -p "$folder"
cp -p "$stage/device/usr/bin/glintbox-keys" "$stage/device/usr/bin/glintbox-joy" \
  "$stage/device/usr/share/doc/glintbox/README.md" "$stage/device/usr/share/doc/glintbox/LICENSE" "$folder/"
needs_text "$folder/glintbox-keys" "$folder/glintbox-joy" >"$folder/NEEDS.txt"
tar -C "$stage/tar" --owner=0 --group=0 --numeric-owner --sort=name \
  -czf "$out/glintbox-$version-arm.tar.gz" "glintbox-$version"

# the armhf package, for Debian systems
install_to "$arm_build" "$stage/armhf"
arm_rows=$(needs armhf "$stage/armhf/usr/bin")
deb armhf "$stage/armhf" "$arm_rows"

# this machine's programs: its package
native_arch=$(dpkg --print-architecture)
install_to "$root/build-release" "$stage/$native_arch"
native_rows=$(needs "$native_arch" "$stage/$native_arch/usr/bin")
deb "$native_arch" "$stage/$native_arch" "$native_rows"

# what each bundle holds, for docs/design.md: its size, its programs' sizes and
# the shared libraries they load (the package that has each, and the newest
# symbol version asked of it)
programs() {
  local f
  for f in "$@"; do
    printf '    %9d  %s\n' "$(stat -c %s "$f")" "${f##*/}"
  done
}
libraries() {
  if [[ -z $1 ]]; then
    echo "    shared libraries: none (statically linked)"
    return
  fi
  echo "    shared libraries ($(wc -l <<<"$1")):"
  awk '{printf "      %s from %s, for %s%s\n", $1, $3, $4 == "both" ? "both programs" : $4,
         $2 == "-" ? "" : "; symbols up to " $2}' <<<"$1"
}
echo "bundle: in $out (sizes in bytes)"
printf '  %s: %d\n' "glintbox-$version-arm.tar.gz" "$(stat -c %s "$out/glintbox-$version-arm.tar.gz")"
programs "$folder"/glintbox-keys "$folder"/glintbox-joy
libraries ""
for arch in armhf "$native_arch"; do
  printf '  %s: %d\n' "glintbox_${version}_$arch.deb" "$(stat -c %s "$out/glintbox_${version}_$arch.deb")"
  programs "$stage/$arch/usr/bin/glintbox-keys" "$stage/$arch/usr/bin/glintbox-joy"
  rows=$arm_rows
  [[ $arch == armhf ]] || rows=$native_rows
  libraries "$rows"
done
