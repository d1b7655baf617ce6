#!/usr/bin/env bash
# Regenerates the golden-output check: the call stream
# (scripts/gen_golden_stream.py -> tests/golden/stream.txt) and its expected
# output (tests/golden/expected.txt) from the native build. Run it when a
# change legitimately changes results, then read the diff: every changed
# line must be one the change explains. Usage: scripts/update_golden.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
python3 scripts/gen_golden_stream.py
cmake --preset default >/dev/null
cmake --build --preset default -j 6 --target zelt_golden
mkdir -p build/default/tests/testrun
(cd build/default/tests/testrun &&
  "$src/build/default/tests/zelt_golden" "$src/tests/golden/stream.txt" \
    --write "$src/tests/golden/expected.txt")
git --no-pager diff --stat -- tests/golden
