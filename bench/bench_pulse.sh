#!/usr/bin/env bash
# get_system_pulse against the one second that its iostat interval alone waits (sleep 1):
# medians over repeated runs, what the rest of the reading adds, and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-10}
CMD=$(realpath "$BUILD/veltrane-cmd")
BENCH=$(realpath bench)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/h.json" \
  -n "veltrane get_system_pulse" "$CMD get_system_pulse" \
  -n "sleep 1 (the iostat interval)" "sleep 1" > /dev/null
python3 "$BENCH/hyperfine_medians.py" "$OUT/h.json"
python3 - "$OUT/h.json" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"]
extra = statistics.median(r[0]["times"]) - statistics.median(r[1]["times"])
print(f"the reading adds {extra * 1000:.0f} ms to the iostat second")
PY

echo "-- peak memory (maximum resident set size)"
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
printf "%-34s %8s KiB\n" "veltrane get_system_pulse" "$(peak "$CMD" get_system_pulse)"
printf "%-34s %8s KiB\n" "sleep 1" "$(peak sleep 1)"
