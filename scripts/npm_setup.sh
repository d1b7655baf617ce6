#!/usr/bin/env bash
# Installs the npm packages of the tests from their committed lock file
# (npm ci: exactly the locked versions): the independent ONVIF client that
# drives zelt dome-sim (tests/onvif/npm). Does nothing when they are there.
set -euo pipefail
dir="$(cd "$(dirname "$0")/.." && pwd)/tests/onvif/npm"
if [ -f "$dir/node_modules/onvif/package.json" ] &&
   [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm_setup: npm is missing (Node.js 18 or later with npm)" >&2
  exit 1
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
