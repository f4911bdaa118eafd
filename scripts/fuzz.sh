#!/usr/bin/env bash
# fuzz.sh [SECONDS] [fuzz.py options]: the fuzz pass for as long as you like
# (an hour by default), on the ASan build in build-asan/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-3600}
shift || true
"$root/scripts/setup.sh"
[[ -f $root/build-asan/CMakeCache.txt ]] ||
  cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DGLINTBOX_SANITIZE=address,undefined -DGLINTBOX_BENCH=OFF
cmake --build "$root/build-asan" --target decode_each
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec /usr/bin/python3 "$root/tests/fuzz/fuzz.py" --driver "$root/build-asan/tests/decode_each" \
  --seconds "$seconds" --keep "$root/out/fuzz-failures" "$@"
