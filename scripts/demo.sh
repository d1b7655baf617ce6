#!/usr/bin/env bash
# The main demonstration: installs what is missing, builds the zelt tool with
# the default preset and runs `zelt demo` in the current directory (the plots
# land in ./zelt-demo/). Arguments go to zelt demo, e.g. scripts/demo.sh --seed 2
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
(cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target zelt -j "$(nproc)")
exec "$root/build/default/tools/zelt" demo "$@"
