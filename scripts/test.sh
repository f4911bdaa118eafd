#!/usr/bin/env bash
# test.sh [PHASE...]: sets the machine up, then builds and tests, phase by phase:
#   native  RelWithDebInfo in build/: both programs, every test, the benchmarks; runs all tests;
#           then the same source by clang in build-clang/ (a libFuzzer build needs it builds
#           there, warning-free): both programs and the unit and sdl tests, run
#   asan    address + undefined sanitizers in build-asan/: unit, sdl and e2e tests, a minute of fuzzing
#   tsan    thread sanitizer in build-tsan/: unit and sdl tests (loader against main thread)
#   arm     32-bit ARM cross build in build-arm/: unit and sdl tests under qemu-arm;
#           then the release bundle (scripts/bundle.sh) made and checked
#   device  the fully static ARMv5TE soft-float build in build-device/ (its
#           sysroot cached in build-device/sysroot/): unit and sdl tests under
#           qemu-arm -cpu arm926
#   box     the device in a box: the device build on versatilepb (ARM926EJ-S) and
#           vexpress-a9 (Cortex-A9) in qemu-system-arm, the kernels cached in
#           build-device/box/kernels/, the screens held against build/'s in Xvfb
# With no phase named all of them run. It stops at the first failure (with -k, only
# at a failed build; the exit status still tells), and its last line always
# counts the tests run: "N passed, N failed". GLINTBOX_JOBS overrides nproc.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
jobs=${GLINTBOX_JOBS:-$(nproc)}
all_phases=(native asan tsan arm device box)

keep_going=0
if [[ ${1:-} == -k ]]; then
  keep_going=1
  shift
fi
phases=("$@")
[[ ${#phases[@]} -gt 0 ]] || phases=("${all_phases[@]}")
for p in "${phases[@]}"; do
  if [[ " ${all_phases[*]} " != *" $p "* ]]; then
    echo "usage: $0 [-k] [${all_phases[*]}]..." >&2
    exit 2
  fi
done

passed=0 failed=0 skipped=0
start=$SECONDS
times=()
current=""   # the phase under way, for a summary after a failure

mmss() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

summary() {
  echo
  [[ -z $current ]] || times+=("$current $(mmss $((SECONDS - current_start))) until it failed")
  local each=""
  [[ ${#times[@]} -eq 0 ]] || each=" ($(IFS=,; echo "${times[*]}" | sed 's/,/, /g'))"
  echo "== wall time $(mmss $((SECONDS - start)))$each"
  local line="$passed passed, $failed failed"
  ((skipped == 0)) || line+=", $skipped skipped"
  echo "$line"
}
trap summary EXIT
trap 'exit 130' INT TERM

header() { printf '\n==== %s ====\n' "$*"; }

# A step that is not a test (setup, configure, build) counts as one failure.
fail_step() {
  echo "FAILED: $1"
  failed=$((failed + 1))
  exit 1
}

# configure DIR ARGS...: Ninja for a new tree, whatever generator an old one has;
# warnings are errors in every build here
configure() {
  local dir=$1
  shift
  local gen=()
  [[ -f $dir/CMakeCache.txt ]] || gen=(-G Ninja)
  cmake -S "$root" -B "$dir" "${gen[@]}" --log-level=WARNING -DGLINTBOX_WERROR=ON "$@" || fail_step "configure $dir"
}

# build DIR [CMAKE_BUILD_ARGS...]: the progress lines are dropped, warnings and errors stay (but
# for the one link warning GoogleTest always gives in a static program)
build() {
  cmake --build "$@" -j "$jobs" 2>&1 | sed -u -e '/^\[[0-9]*\/[0-9]*\] /d' \
    -e '/libgtest\.a(gtest-all\.cc\.o): in function .testing::internal::StreamingListener::SocketWriter::MakeConnection/d' \
    -e "/warning: Using 'getaddrinfo' in statically linked applications/d"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || fail_step "build $1"
}

# run_tests DIR [LABEL_REGEX]: ctest, counting its per-test result lines
run_tests() {
  local dir=$1 labels=${2:-} log=$1/test-sh-ctest.log
  local args=(-j "$jobs" --output-on-failure --no-tests=ignore)
  [[ -z $labels ]] || args+=(-L "$labels")
  (cd "$dir" && ctest "${args[@]}") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local p f s
  read -r p f s < <(awk '
    /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
      if ($0 ~ / Passed +[0-9.]+ sec/) p++
      else if ($0 ~ /\*\*\*Skipped/) s++
      else if ($0 ~ /Not Run \(Disabled\)/) ;
      else f++
    }
    END { print p + 0, f + 0, s + 0 }' "$log")
  # ctest failing with no failed test line (a crash of ctest itself) still fails
  ((rc == 0 || f > 0)) || f=1
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  echo "-- $dir: $p passed, $f failed$( ((s == 0)) || echo ", $s skipped")"
  ((rc == 0 && f == 0 || keep_going)) || exit 1
}

phase_native() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTBOX_TESTS=ON -DGLINTBOX_BENCH=ON -DGLINTBOX_E2E=ON
  build build
  run_tests build
  # the compiler only reaches a new cache
  grep -qs '^CMAKE_CXX_COMPILER:.*clang++' build-clang/CMakeCache.txt || rm -rf build-clang
  CC=clang CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DGLINTBOX_TESTS=ON -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF
  build build-clang
  run_tests build-clang 'unit|sdl'
}

phase_asan() {
  # libX11 leaks a few strdup'ed bytes under a real X server (the e2e tests);
  # the fake joystick preload would otherwise trip ASan's link-order check.
  local -x ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:check_initialization_order=1:detect_stack_use_after_return=1
  local -x LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
  local -x UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # death tests re-run the binary rather than fork a process that has threads
  local -x GTEST_DEATH_TEST_STYLE=threadsafe
  # unoptimised: with -O2 GCC takes five to eight times as long over the test files
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DGLINTBOX_SANITIZE=address,undefined -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=ON
  build build-asan
  run_tests build-asan 'unit|sdl|e2e|fuzz'
}

phase_tsan() {
  local -x TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  local -x GTEST_DEATH_TEST_STYLE=threadsafe
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTBOX_SANITIZE=thread -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF
  build build-tsan
  run_tests build-tsan 'unit|sdl'
}

phase_arm() {
  "$root/scripts/armhf-sysroot.sh" "$root/armhf-sysroot" || fail_step "armhf sysroot"
  # compiler flags from the toolchain file only reach a new cache
  [[ ! build-arm/CMakeCache.txt -ot scripts/armhf.cmake ]] || rm -rf build-arm
  # optimised as the device build is, but without debug information (a third less to compile)
  configure build-arm -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/armhf.cmake" \
    -DARMHF_SYSROOT="$root/armhf-sysroot" -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF
  build build-arm
  # the point of this phase: the test binaries are ARM code, and ctest runs them through qemu
  local t
  for t in build-arm/tests/*_tests.cmake; do
    [[ -e $t ]] || continue
    grep -q 'qemu-arm' "$t" || fail_step "$t does not run its tests under qemu-arm"
  done
  for t in build-arm/tests/unit_* build-arm/tests/sdl_*; do
    [[ -x $t && -f $t ]] || continue
    readelf -h "$t" 2>/dev/null | grep -q "Machine: *ARM$" || fail_step "$t is not a 32-bit ARM program"
  done
  run_tests build-arm 'unit|sdl'
  # the bundle's ARM programs under qemu-arm in Xvfb, its .debs, its library list
  run_tests build-arm bundle
}

# fresh_cache DIR TOOLCHAIN: compiler flags from a toolchain file only reach a
# new cache; what else is in DIR (a sysroot, a kernel) stays
fresh_cache() {
  [[ ! $1/CMakeCache.txt -ot $2 ]] || rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
}

device_build() {
  "$root/scripts/device-sysroot.sh" build-device/sysroot || fail_step "device sysroot"
  fresh_cache build-device scripts/device.cmake
  configure build-device -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/device.cmake" \
    -DDEVICE_SYSROOT="$root/build-device/sysroot" -DGLINTBOX_BENCH=OFF -DGLINTBOX_E2E=OFF
  build build-device
  local t
  for t in build-device/glintbox-keys build-device/glintbox-joy build-device/tests/unit_* build-device/tests/sdl_*; do
    [[ -x $t && -f $t ]] || continue
    readelf -A "$t" | grep -q "Tag_CPU_arch: v5TE" || fail_step "$t is not built for ARMv5TE"
    ! readelf -A "$t" | grep -q "Tag_ABI_VFP_args" || fail_step "$t passes floats in VFP registers"
    ! readelf -l "$t" | grep -q "INTERP" || fail_step "$t is not statically linked"
  done
  for t in build-device/tests/*_tests.cmake; do
    [[ -e $t ]] || continue
    grep -q 'qemu-arm926' "$t" || fail_step "$t does not run its tests under qemu-arm926.sh"
  done
}

phase_device() {
  device_build
  run_tests build-device 'unit|sdl'
}

phase_box() {
  device_build
  # the screens the box's must equal are the native programs' in Xvfb
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTBOX_TESTS=ON -DGLINTBOX_BENCH=ON -DGLINTBOX_E2E=ON
  build build --target glintbox-keys glintbox-joy
  run_tests build-device box
}

header "setup"
"$root/scripts/setup.sh" || fail_step "setup"

for p in "${phases[@]}"; do
  current=$p current_start=$SECONDS
  header "$p"
  "phase_$p"
  times+=("$p $(mmss $((SECONDS - current_start)))")
  echo "-- $p took $(mmss $((SECONDS - current_start)))"
  current=""
done
((failed == 0))
