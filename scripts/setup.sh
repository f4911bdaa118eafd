#!/usr/bin/env bash
# setup.sh [PACKAGE...]: installs what building and testing need, when it is
# missing, and the packages named (a benchmark's peers).
# No armhf or armel package is installed: scripts/armhf-sysroot.sh and
# scripts/device-sysroot.sh extract those instead. The second line of ARM
# packages is the device build, the third its box (a kernel built from
# Debian's source, booted in qemu-system-arm).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libgtest-dev libbenchmark-dev valgrind
  libsdl1.2-dev libsdl-image1.2-dev libsdl-gfx1.2-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libseccomp-dev libmd-dev
  xvfb xdotool x11-apps imagemagick strace
  qemu-user g++-arm-linux-gnueabihf libubsan1-armhf-cross libasan8-armhf-cross
  g++-arm-linux-gnueabi dpkg-dev make
  qemu-system-arm device-tree-compiler flex bison bc libssl-dev cpio xz-utils
  python3-pil python3-numpy lintian man-db debootstrap
)

packages+=("$@")
# one dpkg-query for all; a package it has never heard of prints no line
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
            awk '$1 == "ii" {print $2}' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
