#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests the
# native, the sanitizer (ASan + UBSan with red zones) and the 32-bit x86
# builds, the ARM Linux builds (aarch64, armhf: clang cross builds run under
# qemu-user) and the Windows DLLs (win32, win64: MinGW-w64 builds run under
# Wine), each with the golden-output check; then runs the thread test under
# ThreadSanitizer and the fuzz targets (scripts/ci_extra.sh).
# Usage: scripts/test.sh [preset ...]   (default: everything)
# ZELT_JOBS=N builds and tests with N jobs instead of one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/npm_setup.sh
presets=("$@")
extra=0
[ ${#presets[@]} -eq 0 ] && presets=(default asan m32 aarch64 armhf win32 win64) && extra=1
jobs=${ZELT_JOBS:-$(nproc)}
for p in "${presets[@]}"; do
  echo "=== $p"
  start=$(date +%s)
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs"
  ctest --preset "$p" -j "$jobs"
  echo "=== $p: $(( $(date +%s) - start )) s"
done
[ "$extra" -eq 1 ] && bash scripts/ci_extra.sh
echo "=== all tests passed"
