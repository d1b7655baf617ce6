#!/usr/bin/env bash
# Source-based line and branch coverage of the library (src/ZELTracking)
# reached by fuzz corpora: builds the fuzz targets with clang's coverage
# instrumentation, replays each corpus once through its target, and prints
# the coverage per target, over all of them, and every branch direction no
# input took.
#
# Usage: scripts/fuzz_coverage.sh [-o folder] target=corpus_dir ...
#   (default: every target on its seed corpus under fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
out=$src/build/fuzz-coverage
if [ "${1:-}" = "-o" ]; then
  out=$2
  shift 2
fi
pairs=("$@")
if [ ${#pairs[@]} -eq 0 ]; then
  for t in track locate config cali calls internal; do pairs+=("$t=$src/fuzz/corpus/$t"); done
fi

build=$src/build/fuzz-cov
cov="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELT_BUILD_EXAMPLES=OFF -DZELT_BUILD_TOOLS=OFF -DZELT_BUILD_BENCH=OFF \
  -DZELT_BUILD_TESTS=OFF -DZELT_BUILD_FUZZ=ON -DZELT_SANITIZE=ON -DZELT_REDZONES=ON \
  -DCMAKE_C_FLAGS="$cov" -DCMAKE_CXX_FLAGS="$cov" -DCMAKE_EXE_LINKER_FLAGS="$cov" >/dev/null
targets=()
for p in "${pairs[@]}"; do targets+=("zelt_fuzz_${p%%=*}"); done
cmake --build "$build" -j 4 --target "${targets[@]}" >/dev/null

rm -rf "$out"
mkdir -p "$out/run"
objects=()
for p in "${pairs[@]}"; do
  t=${p%%=*}
  dir=${p#*=}
  bin=$build/fuzz/zelt_fuzz_$t
  objects+=(-object "$bin")
  (cd "$out/run" && LLVM_PROFILE_FILE="$out/$t-%p.profraw" "$bin" -runs=0 -timeout=120 \
    -rss_limit_mb=4096 "$dir" >"$out/$t.log" 2>&1) || echo "replay of $t failed: $out/$t.log"
  llvm-profdata-14 merge -sparse "$out/$t"-*.profraw -o "$out/$t.profdata"
done
llvm-profdata-14 merge -sparse "$out"/*.profdata -o "$out/all.profdata"

lib=$src/src/ZELTracking/SRC
summary() {  # profile, objects...: "lines x.xx% branches y.yy%"
  local prof=$1
  shift
  llvm-cov-14 report "$@" -instr-profile="$prof" "$lib" | awk '/^TOTAL/ {
    print "lines " $(NF-3) "  branches " $NF }'
}
echo
echo "library coverage (src/ZELTracking), by target and over all corpora:"
for p in "${pairs[@]}"; do
  t=${p%%=*}
  printf '  %-8s %s\n' "$t" "$(summary "$out/$t.profdata" "$build/fuzz/zelt_fuzz_$t")"
done
printf '  %-8s %s\n' all "$(summary "$out/all.profdata" "${objects[@]:1}")"
llvm-cov-14 report "${objects[@]:1}" -instr-profile="$out/all.profdata" "$lib" >"$out/report.txt"

echo
echo "branch directions no input took (file:line: condition [taken counts]):"
llvm-cov-14 show "${objects[@]:1}" -instr-profile="$out/all.profdata" -show-branches=count \
  -show-line-counts=false "$lib" >"$out/show.txt"
awk '
  /^\/.*:$/ { file = $0; sub(/:$/, "", file); sub(/.*\/SRC\//, "", file); next }
  /^ *[0-9]+\|/ { split($0, a, "|"); src[file ":" a[1] + 0] = a[3]; next }
  /Branch \(/ && /(True: 0|False: 0)/ {
    match($0, /Branch \([0-9]+:[0-9]+\)/); at = substr($0, RSTART + 8, RLENGTH - 9)
    split(at, lc, ":")
    match($0, /\[.*\]/); counts = substr($0, RSTART, RLENGTH)
    text = src[file ":" lc[1]]; gsub(/^[ \t]+/, "", text)
    printf "  %s:%s: %s %s\n", file, at, substr(text, 1, 60), counts
  }' "$out/show.txt" | sort -t: -k1,1 -k2,2n -u
echo "(full report: $out/report.txt, annotated sources: $out/show.txt)"
