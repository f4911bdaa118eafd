#!/bin/sh
# The photo goals side by side with their peers, in one run, ending in a
# markdown table: time to screen against djpeg, a step against nsxiv, peak
# memory with the decoder children, the 64 MB budget on a 48 MP JPEG, ARM
# instruction counts under qemu-arm against djpeg, PNG, WebP and raw
# pictures on screen against feh and nsxiv, with each one's peak PSS, and an
# animated GIF against nsxiv and feh.
#   scripts/bench-photo.sh [build dir] [photo_bench.py options, e.g. --only 1,2 --runs 5]
# The build dir (RelWithDebInfo, default build-bench) also keeps the test
# pictures; build-arm/ is the ARM build of scripts/test.sh arm, made here if
# missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
case ${1:-} in -*|'') ;; *) build=$1; shift ;; esac
jobs=${GLINTBOX_JOBS:-6}
sysroot=$root/armhf-sysroot
arm=$root/build-arm

"$root/scripts/setup.sh" nsxiv feh libjpeg-turbo-progs

# the pictures take ImageMagick a while (the 8000x6000 one about 15 s): made
# while the programs build, and kept for the next run
mkdir -p "$build"
/usr/bin/python3 "$root/bench/photo_bench.py" --make-pictures "$build/photo-pictures" &
pictures=$!

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target glintbox-keys >/dev/null

"$root/scripts/armhf-sysroot.sh" "$sysroot"
# configured as scripts/test.sh's arm phase does it
[ ! -f "$arm/CMakeCache.txt" ] || [ "$arm/CMakeCache.txt" -nt "$root/scripts/armhf.cmake" ] || rm -rf "$arm"
[ -f "$arm/CMakeCache.txt" ] || cmake -S "$root" -B "$arm" -G Ninja --log-level=WARNING \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/scripts/armhf.cmake" -DARMHF_SYSROOT="$sysroot" \
  -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF >/dev/null
cmake --build "$arm" -j "$jobs" --target decode_each >/dev/null

# the instruction counter, a qemu plugin: host code, built with the host's gcc
gcc -shared -fPIC -O2 -Wall -Wextra -o "$build/count_insns.so" "$root/bench/count_insns.c"

wait $pictures
exec /usr/bin/python3 "$root/bench/photo_bench.py" --pictures "$build/photo-pictures" \
  --keys "$build/glintbox-keys" --arm-decode-each "$arm/tests/decode_each" \
  --sysroot "$sysroot" --plugin "$build/count_insns.so" "$@"
