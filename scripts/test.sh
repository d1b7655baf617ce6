#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests the
# native, the sanitizer (ASan + UBSan with red zones) and the 32-bit x86
# builds. Usage: scripts/test.sh [preset ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default asan m32)
jobs=$(nproc)
for p in "${presets[@]}"; do
  echo "=== $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
done
