#!/bin/sh
# armel-sysroot.sh DIR: SDL 1.2, SDL_image 1.2, libjpeg-turbo (and its djpeg) for armel,
# Debian's ARMv5TE port, extracted from its .debs into DIR as armhf-sysroot.sh does
# for armhf: the build the device bench counts where no device build is there.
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
dpkg --print-foreign-architectures | grep -qx armel || dpkg --add-architecture armel
apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null
# The runtime closure, from the packages' own dependencies: apt's resolver
# refuses armel here when the amd64 side has security updates the armel
# lists lack, and nothing is installed anyway. djpeg is what
# scripts/bench-device.sh counts beside the viewer.
pkgs=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
         --no-replaces --no-enhances \
         libsdl1.2debian:armel libsdl-image1.2:armel libstdc++6:armel libjpeg-turbo-progs:armel libseccomp2:armel |
       grep -v '^[ <]' | sed 's/:armel$//' | grep -v : | sort -u |
       while read -r p; do  # architecture-independent ones have no armel candidate
         if apt-cache policy "$p:armel" | grep -q 'Candidate: [^(]'; then echo "$p:armel"; else echo "$p"; fi
       done)
[ -n "$pkgs" ] || { echo "armel-sysroot: apt found no armel packages" >&2; exit 1; }
cd "$dir/.debs"
apt-get -qq -o DPkg::Lock::Timeout=600 download $pkgs \
  libsdl1.2-dev:armel libsdl-image1.2-dev:armel libjpeg62-turbo-dev:armel libseccomp-dev:armel
# "package /path" lines: the release bundle looks the programs' libraries up here
for f in *.deb; do
  dpkg -x "$f" "$dir"
  pkg=$(dpkg-deb -f "$f" Package)
  dpkg-deb --fsys-tarfile "$f" | tar -t | sed -n "s|^\./\(.*[^/]\)\$|$pkg /\1|p"
done >files.new
mv files.new files
rm -f ./*.deb
echo "$stamp" >"$dir/.complete"
echo "armel sysroot ready in $dir ($(du -sh "$dir" | cut -f1))"
