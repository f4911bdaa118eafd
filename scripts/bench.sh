#!/bin/sh
# Scaler speed: the benchmark run (times, and ratios to the floors measured
# in the same run), then instruction counts of single scaler calls under
# callgrind, counted inside the scaler only.
#   scripts/bench.sh [build dir]     (default build-bench)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target scale_bench >/dev/null
bench=$build/bench/scale_bench

"$bench" --benchmark_min_time=0.5

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# case, scaler, pixels the count is divided by, what they are
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/$1" --toggle-collect="$2*" "$bench" --count="$1" \
        >/dev/null 2>"$out/$1.log"
    ir=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$out/$1.log")
    awk -v c="$1" -v ir="$ir" -v px="$3" -v what="$4" \
        'BEGIN { printf "%-8s %14d  %6.2f per %s\n", c, ir, ir / px, what }'
}
echo
echo "instructions per call (callgrind, scaler only)"
count fit24 fixed_scale_24 12000000 "source pixel (4000x3000 3-byte -> 320x240)"
count fit16 fixed_scale_16 12000000 "source pixel (4000x3000 2-byte -> 320x240)"
count fit32 fixed_scale_32 12000000 "source pixel (4000x3000 4-byte -> 320x240)"
count fit8  fixed_scale_8  12000000 "source pixel (4000x3000 1-byte -> 320x240)"
count up150 fixed_scale_24 76800 "view pixel (640x480 3-byte at 150%)"
count up400 fixed_scale_24 76800 "view pixel (640x480 3-byte at 400%)"
count pan_frame fixed_scale_24 12000000 "source pixel of a full render at the pan zoom (strip only)"
count full_pan_zoom fixed_scale_24 12000000 "source pixel of a full render at the pan zoom"
