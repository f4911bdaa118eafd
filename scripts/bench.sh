#!/bin/sh
# Scaler speed, printed as the table of docs/benchmarks.md (markdown, on stdout): each
# time as its range over several runs of bench/scale_bench, as a ratio to a
# floor measured in the same run where there is one (reading the source
# once, a memcpy of the view, SDL_gfx's zoomSurface); and the instructions
# of single calls under callgrind, counted inside the scaler (or the turn)
# only, which are exact. The machine is named above the table.
#   scripts/bench.sh [build dir]     (default build-bench)
# GLINTBOX_BENCH_RUNS sets the number of runs (default 3), GLINTBOX_JOBS the
# build's parallelism. Each run's own output is kept in BUILD/bench-runs/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${GLINTBOX_BENCH_RUNS:-3}
jobs=${GLINTBOX_JOBS:-$(nproc)}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target scale_bench >/dev/null
bench=$build/bench/scale_bench
kept=$build/bench-runs
rm -rf "$kept"
mkdir -p "$kept"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The machine, as the table names it; the load matters on a shared one.
cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -1)
cores=$(grep -c '^processor' /proc/cpuinfo)
load_before=$(cut -d' ' -f1 /proc/loadavg)

i=1
while [ "$i" -le "$runs" ]; do
    echo "bench: run $i of $runs" >&2
    "$bench" --benchmark_min_time=0.5 --benchmark_out="$kept/run$i.csv" --benchmark_out_format=csv \
        >"$kept/run$i.txt"
    i=$((i + 1))
done
load_after=$(cut -d' ' -f1 /proc/loadavg)

# count CASE FUNCTION: the instructions of one run of CASE, inside FUNCTION only
count() {
    echo "bench: counting $1" >&2
    valgrind --tool=callgrind --callgrind-out-file="$out/$1" --toggle-collect="$2*" "$bench" --count="$1" \
        >/dev/null 2>"$out/$1.log"
    ir=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$out/$1.log")
    [ -n "$ir" ] || { echo "bench: no count for $1" >&2; cat "$out/$1.log" >&2; exit 1; }
    echo "$1 $ir" >>"$out/counts"
}
count fit24 fixed_scale_24
count fit16 fixed_scale_16
count fit32 fixed_scale_32
count fit8 fixed_scale_8
count gfx_zoom24 zoomSurface
count up150 fixed_scale_24
count up400 fixed_scale_24
count full_pan_zoom fixed_scale_24
count pan_frame fixed_scale_24
count rotate1 rotate
count rotate2 rotate

# The rows of the Google Benchmark CSV files are "name",iterations,real_time,cpu_time,unit.
awk -v runs="$runs" -v cpu="$cpu" -v cores="$cores" -v arch="$(uname -m)" -v load1="$load_before" -v load2="$load_after" '
    function fmt(v) { return v >= 10 ? sprintf("%.0f", v) : v >= 1 ? sprintf("%.1f", v) : sprintf("%.2f", v) }
    function range(lo, hi) { return fmt(lo) == fmt(hi) ? fmt(lo) : fmt(lo) "–" fmt(hi) }
    # the range of time(a) / time(b) over the runs; b2, a2 widen it to a second pair
    function ratio(a, b, a2, b2,    r, v, lo, hi) {
        lo = 1e300; hi = 0
        for (r = 1; r <= runs; r++) {
            v = t[r, a] / t[r, b]; if (v < lo) lo = v; if (v > hi) hi = v
            if (a2 != "") { v = t[r, a2] / t[r, b2]; if (v < lo) lo = v; if (v > hi) hi = v }
        }
        return range(lo, hi)
    }
    function ms(a,    r, lo, hi) {
        lo = 1e300; hi = 0
        for (r = 1; r <= runs; r++) { if (t[r, a] < lo) lo = t[r, a]; if (t[r, a] > hi) hi = t[r, a] }
        return range(lo, hi) " ms"
    }
    function grouped(n,    s) { s = sprintf("%.0f", n); while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", s); return s }
    function per(c, n, what) { return sprintf("%.1f per %s (%s)", ir[c] / n, what, grouped(ir[c])) }
    FILENAME ~ /counts$/ { ir[$1] = $2; next }
    FNR == 1 { run++ }
    /^"/ {
        split($0, f, ","); gsub(/"/, "", f[1])
        scale = f[5] == "ns" ? 1e-6 : f[5] == "us" ? 1e-3 : f[5] == "s" ? 1e3 : 1
        t[run, f[1]] = f[3] * scale
    }
    END {
        src = 4000 * 3000; view = 320 * 240
        printf "Machine: %s (the model name in /proc/cpuinfo), %d cores, %s; load average %s before the runs and %s after. ", cpu, cores, arch, load1, load2
        printf "Times are ranges over %d runs; instruction counts are exact.\n\n", runs
        print "| case | time, over " runs " runs | instructions (callgrind) | our target |"
        print "|---|---|---|---|"
        printf "| fit 4000×3000 → 320×240, 3-byte | %s× reading the source | %s | 3×; 6 |\n", ratio("fit24", "read24"), per("fit24", src, "source pixel")
        printf "| same, 2-byte (the JPEG path) | %s× | %s | 3×; 8 |\n", ratio("fit16", "read16"), per("fit16", src, "source pixel")
        printf "| same, 4-byte | %s× | %s | 3×; 8 |\n", ratio("fit32", "read32"), per("fit32", src, "source pixel")
        printf "| same, 1-byte (palette) | %s× | %s | none |\n", ratio("fit8", "read8"), per("fit8", src, "source pixel")
        printf "| SDL_gfx `zoomSurface` of the same 3-byte picture, smoothing on | %s× reading the source: our fit takes %s of its time | %s | |\n", ratio("gfx_zoom24", "read24"), ratio("fit24", "gfx_zoom24"), per("gfx_zoom24", src, "source pixel")
        printf "| 640×480 at 150%% into the view | %s | %s | 60 |\n", ms("up150"), per("up150", view, "view pixel")
        printf "| 640×480 at 400%% into the view | %s | %s | 60 |\n", ms("up400"), per("up400", view, "view pixel")
        printf "| pan frame (a 20-column strip and the scroll blit) at the zoom one step in from the fit | %s of a full render | %s of a full render (%s against %s) | 0.1 |\n", ratio("pan_frame", "full_pan_zoom"), sprintf("%.3f", ir["pan_frame"] / ir["full_pan_zoom"]), grouped(ir["pan_frame"]), grouped(ir["full_pan_zoom"])
        printf "| quarter turn of the view (either way) | %s× a memcpy of it | %s | 3× |\n", ratio("rotate1", "memcpy_view", "rotate3", "memcpy_view"), per("rotate1", view, "pixel")
        printf "| half turn of the view | %s× a memcpy of it | %s | 3× |\n", ratio("rotate2", "memcpy_view"), per("rotate2", view, "pixel")
    }' "$out/counts" "$kept"/run*.csv
