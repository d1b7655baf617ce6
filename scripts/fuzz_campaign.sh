#!/usr/bin/env bash
# A fuzz campaign: every target, N workers, from its seed corpus and the
# corpus it keeps (under the output folder, default build/fuzz-campaign).
# Either all targets at once, the workers shared among them, for T seconds,
# or (-s) one target after another, each with all N workers for its own
# time. The targets run in their lean variants (no red zones inside the
# block, the numeric kernels without the sanitizers' checks, many times
# faster); afterwards every kept input of every target is replayed in the
# full variant. Prints, per target: workers, executions (inputs),
# executions per second, library calls (an input makes many), edge
# coverage, corpus size and findings; then the library's line and branch
# coverage over the final corpora (scripts/fuzz_coverage.sh).
#
# Usage: scripts/fuzz_campaign.sh [-j workers] [-t seconds] [-T target=seconds,...]
#                                 [-g "target ..."] [-o folder] [-s] [-n] [-r]
#   -t  seconds per target (default 600); -T overrides it for some targets
#   -g  the targets (default: track locate config cali calls internal)
#   -s  in sequence, every target with all workers (default: at once)
#   -n  skip the source coverage report
#   -r  report only: the table and the coverage of a campaign already run in
#       the folder (-t, -T and -s as it ran)
# The trace files the library writes land in the run folders: an output
# folder on tmpfs (/dev/shm) keeps them off the disk.
# Pin it as the machine asks, for example:
#   taskset -c 0-5 scripts/fuzz_campaign.sh -j 6 -s -T track=2400 -o /dev/shm/campaign
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
workers=8
seconds=600
per_target=
out=$src/build/fuzz-campaign
coverage=1
run_fuzzers=1
sequence=0
targets=(track locate config cali calls internal)
while getopts "j:t:T:g:o:snr" opt; do
  case $opt in
    j) workers=$OPTARG ;;
    t) seconds=$OPTARG ;;
    T) per_target=$OPTARG ;;
    g) read -r -a targets <<<"$OPTARG" ;;
    o) out=$OPTARG ;;
    s) sequence=1 ;;
    n) coverage=0 ;;
    r) run_fuzzers=0 ;;
    *) echo "usage: $0 [-j workers] [-t seconds] [-T target=seconds,...] [-g targets] [-o folder] [-s] [-n] [-r]" >&2
       exit 2 ;;
  esac
done

declare -A secs
for t in "${targets[@]}"; do secs[$t]=$seconds; done
IFS=, read -r -a overrides <<<"$per_target"
for o in "${overrides[@]}"; do secs[${o%%=*}]=${o#*=}; done

declare -A jobs
if [ "$sequence" -eq 1 ]; then
  for t in "${targets[@]}"; do jobs[$t]=$workers; done
else
  # Shares of the workers, in eighths: tracking needs the most executions.
  declare -A share=([track]=3 [locate]=2 [config]=1 [cali]=1 [calls]=1 [internal]=1)
  total=0
  for t in "${targets[@]}"; do
    n=$(( workers * ${share[$t]:-1} / 8 ))
    [ "$n" -lt 1 ] && n=1
    jobs[$t]=$n
    total=$(( total + n ))
  done
  # Give the rounding's spare workers to the first target, take an excess
  # from it.
  first=${targets[0]}
  jobs[$first]=$(( jobs[$first] + workers - total ))
  [ "${jobs[$first]}" -lt 1 ] && jobs[$first]=1
fi

build=$src/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF -DZELT_BUILD_BENCH=OFF \
  -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_FUZZ=ON -DZELT_SANITIZE=ON -DZELT_REDZONES=ON >/dev/null
cmake --build "$build" -j 4 --target zelt_fuzz_all >/dev/null

mkdir -p "$out"
run_target() {  # target: its workers for its time
  local t=$1
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts" "$out/$t/run"
  rm -f "$out/$t/run"/fuzz-*.log
  # The inner functions' target runs in the full variant: the kernels it
  # calls are what the lean one leaves unchecked.
  local bin=$build/fuzz/zelt_fuzz_${t}_lean
  [ "$t" = internal ] && bin=$build/fuzz/zelt_fuzz_$t
  (cd "$out/$t/run" && exec "$bin" \
    -jobs="${jobs[$t]}" -workers="${jobs[$t]}" -max_total_time="${secs[$t]}" \
    -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$out/$t/artifacts/" "$out/$t/corpus" "$src/fuzz/corpus/$t" \
    >"$out/$t/run/driver.log" 2>&1) || true
}
if [ "$run_fuzzers" -eq 1 ]; then
  if [ "$sequence" -eq 1 ]; then
    for t in "${targets[@]}"; do run_target "$t"; done
  else
    pids=()
    for t in "${targets[@]}"; do
      run_target "$t" &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
  fi
fi

# Every kept input again, in the full variant (red zones, every source under
# the sanitizers).
for t in "${targets[@]}"; do
  (cd "$out/$t/run" && "$build/fuzz/zelt_fuzz_$t" -runs=0 -timeout=60 -rss_limit_mb=4096 \
    -artifact_prefix="$out/$t/artifacts/replay-" "$out/$t/corpus" \
    >"$out/$t/run/replay.log" 2>&1) || echo "replay of $t failed: $out/$t/run/replay.log"
done

printf '\n%-8s %7s %14s %10s %14s %8s %8s %9s\n' target workers executions exec/s library-calls \
  edges corpus findings
for t in "${targets[@]}"; do
  execs=0
  calls=0
  for log in "$out/$t/run"/fuzz-*.log; do
    [ -f "$log" ] || continue
    n=$( (grep -a 'stat::number_of_executed_units' "$log" || true) | tail -1 | awk '{print $2}')
    if [ -z "$n" ]; then  # a worker that ended on a finding: its last status line
      n=$( (grep -ao '^#[0-9]*' "$log" || true) | tail -1 | tr -d '#')
    fi
    execs=$(( execs + ${n:-0} ))
    c=$( (grep -a 'zfuzz::library_calls' "$log" || true) | tail -1 | awk '{print $2}')
    calls=$(( calls + ${c:-0} ))
  done
  edges=$( (grep -ah 'cov: ' "$out/$t/run"/fuzz-*.log "$out/$t/run/replay.log" 2>/dev/null ||
    true) | sed -n 's/.*cov: \([0-9]*\).*/\1/p' | sort -n | tail -1)
  corpus=$(find "$out/$t/corpus" -type f | wc -l)
  findings=$(find "$out/$t/artifacts" -type f | wc -l)
  printf '%-8s %7d %14d %10d %14d %8s %8d %9d\n' "$t" "${jobs[$t]}" "$execs" \
    $(( execs / secs[$t] )) "$calls" "${edges:-?}" "$corpus" "$findings"
done

if [ "$coverage" -eq 1 ]; then
  corpora=()
  for t in "${targets[@]}"; do corpora+=("$t=$out/$t/corpus"); done
  bash scripts/fuzz_coverage.sh -o "$out/coverage" "${corpora[@]}"
fi
