#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), checks the code style,
# builds everything and runs every test through CTest (the end-to-end sound tests start their own
# PulseAudio server); then the engine's tests with the baseline DSP kernels
# only, and in the Release configuration; then the engine's tests and the
# end-to-end engine test
# once more under AddressSanitizer + UndefinedBehaviorSanitizer (with a start
# and close of the receiver itself) and under ThreadSanitizer, and the
# settings-file fuzzers for a bounded time.
#
# Environment: SDR_SANITIZERS=0 skips the sanitizer runs, SDR_FUZZ_SECONDS
# (default 60 per target; 0 skips the fuzz stage) bounds the fuzz run,
# SDR_SOAK_SECONDS (default 25) the engine's soak test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh

# --- code style -------------------------------------------------------------
# Every C++ source as .clang-format writes it; a file that differs fails the
# run (clang-format -i on it mends it).
echo "=== style: C++ sources against .clang-format"
find app bench engine platform tests tools widgets -name '*.cpp' -o -name '*.h' |
  sort | xargs clang-format --style=file --dry-run -Werror

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Names of the engine's test programs (and the end-to-end engine program
# where the build has it) in a build folder.
engine_targets() {
  local dir=$1 t help targets=()
  for t in tests/engine/*.cpp; do targets+=("$(basename "$t" .cpp)"); done
  # The target list is read whole before it is searched: piped into grep -q,
  # which stops at the first match, the build tool would often fail on the
  # closed pipe, pipefail would make the test false, and the end-to-end
  # program would be left out (its test then skips instead of running).
  help=$(cmake --build "$dir" --target help 2>/dev/null) || true
  if grep -q '^e2e_engine_rx:' <<<"$help"; then
    targets+=(e2e_engine_rx)
  fi
  echo "${targets[@]}"
}

# --- baseline instruction set -----------------------------------------------
# The engine's tests once more with the DSP kernels built for the baseline
# x86-64 instruction set alone, as a processor without AVX2 runs them.
echo "=== baseline: engine tests with the baseline DSP kernels only"
cmake -S . -B build-baseline -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSDR_BUILD_APP=OFF -DSDR_BUILD_BENCH=OFF -DSDR_SIMD_DISPATCH=OFF >/dev/null
# shellcheck disable=SC2046
cmake --build build-baseline -j"$jobs" --target $(engine_targets build-baseline)
ctest --test-dir build-baseline -L engine --output-on-failure -j"$jobs"

# --- release configuration --------------------------------------------------
# The engine's tests once more as the Release build type compiles them (-O3):
# the optimiser vectorises and contracts differently there, and the DSP must
# give the same results.
echo "=== release: engine tests in the Release configuration"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSDR_BUILD_APP=OFF -DSDR_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2046
cmake --build build-release -j"$jobs" --target $(engine_targets build-release)
ctest --test-dir build-release -L engine --output-on-failure -j"$jobs"

# --- sanitizers -------------------------------------------------------------
# Only our code is instrumented (Qt, FFTW and PortAudio come from Debian); a
# report fails the run. The suppression files name only those libraries'
# internals, never our code.
# With app=ON the receiver is built too, and started and closed as a user
# does (tests/app/mainwin_xvfb_close.sh). Further test programs (by name) may follow:
# they are built and run in the same instrumented build.
sanitizer_run() {
  local name=$1 flags=$2 app=$3
  shift 3
  local extra=("$@")
  local dir=build-$name
  echo "=== $name: engine tests ${extra[*]} under -fsanitize=$flags"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSDR_BUILD_APP="$app" -DSDR_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=$flags -fno-omit-frame-pointer -fno-sanitize-recover=all" \
    -DCMAKE_C_FLAGS="-fsanitize=$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$flags" >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$dir" -j"$jobs" --target $(engine_targets "$dir") "${extra[@]}"
  ctest --test-dir "$dir" -L engine --output-on-failure -j"$jobs"
  if [ ${#extra[@]} -gt 0 ]; then
    ctest --test-dir "$dir" -R "^($(IFS='|'; echo "${extra[*]}"))\$" --output-on-failure -j"$jobs"
  fi
  if [ "$app" = ON ]; then
    cmake --build "$dir" -j"$jobs" --target sdr_tq
    # Started and closed as a user does, on a virtual screen with no sound
    # card or server; a sanitizer report at the end fails it. A missing
    # Xvfb or xdotool fails it too (skip status 77), not skips it.
    echo "=== start and close of the receiver: $dir/bin/sdr_tq"
    if ! SDR_XVFB_SLOW=1 bash tests/app/mainwin_xvfb_close.sh "$dir/bin/sdr_tq"; then
      echo "start and close of the receiver failed"
      exit 1
    fi
    echo "start and close of the receiver: exit 0"
  fi
}

if [ "${SDR_SANITIZERS:-1}" != 0 ]; then
  supp=$PWD/tools/sanitizers
  # Full stacks on allocation, so that leaks inside dlopened ALSA plugins
  # still name the library that made them.
  export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$supp/ubsan.supp"
  # The spectrum display's test too: its pixel arithmetic meets rates of 0.
  sanitizer_run asan address,undefined,float-cast-overflow ON tst_graphdisplay
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

  export TSAN_OPTIONS="halt_on_error=1:exitcode=88:second_deadlock_stack=1:die_after_fork=0:suppressions=$supp/tsan.supp:print_suppressions=0"
  sanitizer_run tsan thread OFF
  unset TSAN_OPTIONS
fi

# --- fuzzing ----------------------------------------------------------------
# libFuzzer from clang over the settings reader and the band list loader,
# starting from the seed files; a crash, a leak or a sanitizer report fails.
fuzz_seconds=${SDR_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ] && command -v clang++ >/dev/null && [ -d tests/fuzz ]; then
  echo "=== fuzz: settings reader and band lists, ${fuzz_seconds}s per target"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSDR_BUILD_APP=OFF -DSDR_BUILD_BENCH=OFF -DSDR_BUILD_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fuzzers=()
  for f in tests/fuzz/fuzz_*.cpp; do [ -e "$f" ] && fuzzers+=("$(basename "$f" .cpp)"); done
  if [ ${#fuzzers[@]} -gt 0 ]; then
    cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}" tst_hostile_settings
    # The table of hostile settings files through whole main windows, under
    # the same sanitizers. Leaks are not looked for here: each window keeps
    # the filter-size array the engine points to and the mixer process for
    # the life of the process, by design, and the test builds many windows.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      QT_QPA_PLATFORM=offscreen timeout 600 build-fuzz/tests/tst_hostile_settings
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
    export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    for f in "${fuzzers[@]}"; do
      corpus=build-fuzz/corpus-$f
      artifacts=build-fuzz/artifacts-$f/
      mkdir -p "$corpus" "$artifacts"
      rc=0
      QT_QPA_PLATFORM=offscreen timeout $((fuzz_seconds + 120)) \
        "build-fuzz/tests/$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
        "$corpus" tests/fuzz/seeds >"build-fuzz/$f.log" 2>&1 || rc=$?
      grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|Done [0-9]+ runs)' "build-fuzz/$f.log" || true
      if [ $rc != 0 ]; then
        tail -60 "build-fuzz/$f.log"
        echo "fuzzer $f failed (exit $rc); inputs kept in $artifacts"
        exit 1
      fi
    done
  fi
fi
echo "all test stages passed"
