#!/bin/sh
# The device's core, counted: guest instructions of the whole viewer, the
# device build, under qemu-arm -cpu arm926 with the counting plugin
# (bench/count_insns.c), at first frame, a step to a neighbour not decoded
# yet, a step to a decoded one and a zoom to 100%, beside djpeg on the same
# files; a markdown table.
#   scripts/bench-device.sh [device_bench.py options: --only 1,3 the kinds; --keys
#                            another ARM glintbox-keys, e.g. an older commit's]
# The program counted is the device build (static, ARMv5TE soft float,
# scripts/device.cmake) with one difference: its SDL has the X11 driver as
# well as the framebuffer's, so that it shows in Xvfb (build-bench/device/,
# its sysroot build-bench/sysroot/). djpeg is Debian's armel one with its
# own libraries (armel-sysroot/). The pictures (ImageMagick, about 30 s) are
# kept in build-bench/device-pictures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${GLINTBOX_JOBS:-6}
bench=$root/build-bench
sysroot=$bench/sysroot
arm=$bench/device

"$root/scripts/setup.sh" qemu-user xvfb imagemagick g++-arm-linux-gnueabi
mkdir -p "$bench"
/usr/bin/python3 "$root/bench/device_bench.py" --make-pictures "$bench/device-pictures" &
pictures=$!

"$root/scripts/armel-sysroot.sh" "$root/armel-sysroot"
# this checkout's program, unless another is given to count
case " $* " in
*" --keys "*) ;;
*)
  "$root/scripts/device-sysroot.sh" "$sysroot" x11
  [ -f "$arm/CMakeCache.txt" ] || cmake -S "$root" -B "$arm" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/device.cmake" -DDEVICE_SYSROOT="$sysroot" \
    -DGLINTBOX_TESTS=OFF -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF >/dev/null
  cmake --build "$arm" -j "$jobs" --target glintbox-keys >/dev/null
  ;;
esac

# the instruction counter, a qemu plugin: host code, built with the host's gcc
gcc -shared -fPIC -O2 -Wall -Wextra -o "$bench/count_insns.so" "$root/bench/count_insns.c"
# and the profiler, for bench/start_profile.py (where a start's instructions go)
gcc -shared -fPIC -O2 -Wall -Wextra -o "$bench/profile_insns.so" "$root/bench/profile_insns.c"

wait $pictures
exec /usr/bin/python3 "$root/bench/device_bench.py" --pictures "$bench/device-pictures" \
  --keys "$arm/glintbox-keys" --sysroot "$root/armel-sysroot" --plugin "$bench/count_insns.so" "$@"
