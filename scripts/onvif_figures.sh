#!/usr/bin/env bash
# The closed loop through the ONVIF dome simulator: zelt follow --scene
# against zelt dome-sim, both cameras, the speed smoothing on, with the
# simulator well-behaved, with 100-800 ms answer jitter and with each quirk;
# prints a table of the figures (on target, centring) and of the calls.
# (jitter: the dome answers 100-800 ms late; lag: it also acts that late.)
# Every pair runs on loopback on a free port, all at once (each takes the
# walk's 41.6 s in real time, the jitter runs a little longer).
# Usage: scripts/onvif_figures.sh [BUILD_DIR] [OUT_DIR]
#        (default build/default, build/default/onvif-figures)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=${2:-$build/onvif-figures}
zelt=$build/tools/zelt
mkdir -p "$out"
generic="--generic-map -180,180,90,-5 --top-speed 240"
# name | dome-sim quirks | extra zelt follow options
cases=(
  "default||"
  "jitter 100-800 ms|jitter=100-800|"
  "lag 100-800 ms|lag=100-800|"
  "no degree space|no-degree-space|$generic"
  "no degree space, no mapping|no-degree-space|"
  "MoveStatus stuck|move-status-stuck|"
  "MoveStatus missing|move-status-missing|"
  "Timeout ignored|timeout-ignored|"
  "Stop ignored|stop-ignored|"
  "odd ranges|odd-ranges|"
  "odd ranges, no degree space|odd-ranges,no-degree-space|$generic"
)
pids=()
n=0
for scene in pinhole fisheye; do
  for c in "${cases[@]}"; do
    IFS='|' read -r name quirks extra <<<"$c"
    n=$((n + 1))
    tag=$out/run$n
    echo "$scene|$name" >"$tag.name"
    (
      "$zelt" dome-sim --port 0 --scene "$scene" ${quirks:+--quirks "$quirks"} --duration 120 \
        >"$tag.sim" 2>"$tag.sim.err" &
      sim=$!
      for _ in $(seq 50); do [ -s "$tag.sim" ] && break; sleep 0.1; done
      url=$(head -1 "$tag.sim")
      # shellcheck disable=SC2086
      "$zelt" follow --dome "$url" --scene "$scene" --smoothing $extra --log "$tag.log.csv" \
        --summary "$tag.json" >"$tag.out" 2>"$tag.err" || true
      kill "$sim" 2>/dev/null || true
      wait "$sim" 2>/dev/null || true
    ) &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do wait "$p"; done
python3 - "$out" "$n" <<'EOF'
import json, os, sys
out, n = sys.argv[1], int(sys.argv[2])
print("| camera | dome | frames | counted | on target | centring median | p90 | max | calls (failed) | answer ms median / p90 | superseded | zero-move stops | ended |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
for i in range(1, n + 1):
    tag = os.path.join(out, "run%d" % i)
    scene, name = open(tag + ".name").read().strip().split("|", 1)
    if not os.path.exists(tag + ".json"):
        err = open(tag + ".err").read().strip().splitlines()
        print("| %s | %s | refused: %s |" % (scene, name, err[-1] if err else "no output"))
        continue
    j = json.load(open(tag + ".json"))
    l = j["link"]
    print("| %s | %s | %d | %d | %.1f %% | %.2f | %.2f | %.2f | %d (%d) | %.1f / %.1f | %d | %d | %s |" % (
        scene, name, j["frames"], j["counted"], 100 * j["on_target_fraction"],
        j["centring_median_deg"], j["centring_p90_deg"], j["centring_max_deg"],
        l["calls"], l["failed_calls"], l["answer_ms_median"], l["answer_ms_p90"],
        l["superseded"], l["zero_move_stops"], j["stopped"] or "with a Stop"))
EOF
