#!/usr/bin/env bash
# The checks beyond the three test builds: the thread test in a
# ThreadSanitizer build, and every fuzz target (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, red zones) run briefly from its seed corpus.
# Usage: scripts/ci_extra.sh [fuzz seconds per target]
#   (default 12, or $ZELT_FUZZ_SECONDS; six targets)
# Needs what scripts/setup.sh installs (clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
seconds=${1:-${ZELT_FUZZ_SECONDS:-12}}
jobs=${ZELT_JOBS:-$(nproc)}
lean=(-DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF -DZELT_BUILD_BENCH=OFF)

echo "=== tsan: thread test"
tsan=-fsanitize=thread
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean[@]}" \
  -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >/dev/null
cmake --build build/tsan -j "$jobs" --target zelt_reliability_tests
run=$(mktemp -d "$src/build/tsan/run-XXXXXX")
# ThreadSanitizer needs the classic address-space layout on kernels with
# high mmap randomisation; setarch -R gives it without changing the machine.
norand=()
command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null &&
  norand=(setarch "$(uname -m)" -R)
(cd "$run" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${norand[@]}" "$src/build/tsan/tests/reliability/zelt_reliability_tests" \
  --gtest_filter='Threads.*')
rm -rf "$run"

echo "=== fuzz: ${seconds} s per target from its seed corpus"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${lean[@]}" -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_FUZZ=ON -DZELT_SANITIZE=ON \
  -DZELT_REDZONES=ON >/dev/null
targets=(calls config locate track cali internal)
cmake --build build/fuzz -j "$jobs" --target "${targets[@]/#/zelt_fuzz_}"
for t in "${targets[@]}"; do
  echo "--- fuzz_$t"
  mkdir -p "build/fuzz/corpus/$t" build/fuzz/artifacts
  run=$(mktemp -d "$src/build/fuzz/run-XXXXXX")
  status=0
  (cd "$run" && "$src/build/fuzz/fuzz/zelt_fuzz_$t" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$src/build/fuzz/artifacts/$t-" \
    "$src/build/fuzz/corpus/$t" "$src/fuzz/corpus/$t" >"$run/fuzz.log" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    tail -60 "$run/fuzz.log"
    exit "$status"
  fi
  grep -aE '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|stat::average_exec)' \
    "$run/fuzz.log" || true
  rm -rf "$run"
done
