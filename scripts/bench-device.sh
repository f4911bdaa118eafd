#!/bin/sh
# The device's core, counted: guest instructions of the whole ARMv5TE viewer
# under qemu-arm with the counting plugin (bench/count_insns.c), at first
# frame, a step to a neighbour not decoded yet, a step to a decoded one and
# a zoom to 100%, beside djpeg on the same files; a markdown table.
#   scripts/bench-device.sh [ARM glintbox-keys] [device_bench.py options, e.g. --only 1]
# Without a program named, an ARMv5TE build against Debian's armel port
# (build-armel/, its sysroot armel-sysroot/) is made and counted. The
# pictures (ImageMagick, about 30 s) are kept in build-bench/device-pictures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${GLINTBOX_JOBS:-6}
sysroot=$root/armel-sysroot
bench=$root/build-bench
keys=
case ${1:-} in -*|'') ;; *) keys=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); shift ;; esac

"$root/scripts/setup.sh" qemu-user xvfb imagemagick g++-arm-linux-gnueabi
mkdir -p "$bench"
/usr/bin/python3 "$root/bench/device_bench.py" --make-pictures "$bench/device-pictures" &
pictures=$!

"$root/scripts/armel-sysroot.sh" "$sysroot"
if [ -z "$keys" ]; then
  arm=$root/build-armel
  [ -f "$arm/CMakeCache.txt" ] || cmake -S "$root" -B "$arm" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/armel.cmake" -DARMEL_SYSROOT="$sysroot" \
    -DGLINTBOX_TESTS=OFF -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF >/dev/null
  cmake --build "$arm" -j "$jobs" --target glintbox-keys >/dev/null
  keys=$arm/glintbox-keys
fi

# the instruction counter, a qemu plugin: host code, built with the host's gcc
gcc -shared -fPIC -O2 -Wall -Wextra -o "$bench/count_insns.so" "$root/bench/count_insns.c"

wait $pictures
exec /usr/bin/python3 "$root/bench/device_bench.py" --pictures "$bench/device-pictures" \
  --keys "$keys" --sysroot "$sysroot" --plugin "$bench/count_insns.so" "$@"
