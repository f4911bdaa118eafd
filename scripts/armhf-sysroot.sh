#!/bin/sh
# armhf-sysroot.sh DIR: SDL 1.2, SDL_image 1.2, libjpeg-turbo, libpng, libwebp, giflib and GoogleTest for armhf, extracted
# from Debian's .debs into DIR, with DIR/.debs/files telling which package brought
# each file. Nothing armhf gets installed: libsdl1.2-dev is not Multi-Arch: same,
# so apt would remove the amd64 one and break the native build.
# A DIR made by this same script is reused as it is.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
stamp=$(cksum <"$0" | cut -d' ' -f1)
if [ "$(cat "$1/.complete" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi
rm -rf "$1"
mkdir -p "$1/.debs"
dir=$(cd "$1" && pwd)
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null
# The runtime closure apt would install: only its armhf lines (amd64 upgrades in
# the simulation are ignored, as nothing is installed). djpeg is what
# scripts/bench-photo.sh counts the JPEG path against.
pkgs=$(apt-get install -s --no-install-recommends \
         libsdl1.2debian:armhf libsdl-image1.2:armhf libstdc++6:armhf libjpeg-turbo-progs:armhf libgif7:armhf libwebpdemux2:armhf |
       awk '/^Inst/ && /armhf\]/ {print $2}')
[ -n "$pkgs" ] || { echo "armhf-sysroot: apt found no armhf packages" >&2; exit 1; }
cd "$dir/.debs"
apt-get -qq -o DPkg::Lock::Timeout=600 download $pkgs \
  libsdl1.2-dev:armhf libsdl-image1.2-dev:armhf libgtest-dev:armhf libjpeg62-turbo-dev:armhf libwebp-dev:armhf libseccomp-dev:armhf libseccomp2:armhf \
  libpng-dev:armhf zlib1g-dev:armhf libmd-dev:armhf libgif-dev:armhf
# "package /path" lines: the release bundle looks the programs' libraries up here
for f in *.deb; do
  dpkg -x "$f" "$dir"
  pkg=$(dpkg-deb -f "$f" Package)
  dpkg-deb --fsys-tarfile "$f" | tar -t | sed -n "s|^\./\(.*[^/]\)\$|$pkg /\1|p"
done >files.new
mv files.new files
rm -f ./*.deb
# A link to an absolute path (libz.so -> /lib/...) would leave the sysroot:
# made relative, within it, or the linker takes the static library instead.
find "$dir/usr/lib" -type l -lname '/*' | while read -r link; do
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$dir$(readlink "$link")")" "$link"
done
echo "$stamp" >"$dir/.complete"
echo "armhf sysroot ready in $dir ($(du -sh "$dir" | cut -f1))"
