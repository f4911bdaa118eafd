#!/bin/sh
# armel-sysroot.sh DIR: Debian's armel djpeg with the libraries it runs on
# (the C library's loader among them), extracted from their .debs into DIR:
# the peer that scripts/bench-device.sh counts beside the viewer, run with
# qemu-arm -L DIR. A DIR made by this same script is reused as it is.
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
# lists lack, and nothing is installed anyway.
pkgs=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
         --no-replaces --no-enhances libjpeg-turbo-progs:armel |
       grep -v '^[ <]' | sed 's/:armel$//' | grep -v : | sort -u |
       while read -r p; do  # architecture-independent ones have no armel candidate
         if apt-cache policy "$p:armel" | grep -q 'Candidate: [^(]'; then echo "$p:armel"; else echo "$p"; fi
       done)
[ -n "$pkgs" ] || { echo "armel-sysroot: apt found no armel packages" >&2; exit 1; }
cd "$dir/.debs"
apt-get -qq -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root download $pkgs
for f in *.deb; do
  dpkg -x "$f" "$dir"
done
rm -f ./*.deb
[ -x "$dir/usr/bin/djpeg" ] || { echo "armel-sysroot: no djpeg unpacked" >&2; exit 1; }
echo "$stamp" >"$dir/.complete"
echo "armel djpeg ready in $dir ($(du -sh "$dir" | cut -f1))"
