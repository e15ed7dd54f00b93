#!/usr/bin/env bash
# find_large_files {"minSizeMb":100} against find -size over the same five folders of the
# generated home (see gen_dupe_tree.py): warm cache, medians, peak memory, and a check that
# the 20 sizes listed are find's 20 largest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
TREE=${VELTRANE_DUPES_TREE:-/tmp/veltrane-bench-dupes}
RUNS=${RUNS:-10}
CMD=$(realpath "$BUILD/veltrane-cmd")
BENCH=$(realpath bench)

python3 "$BENCH/gen_dupe_tree.py" "$TREE"
H="$TREE/home"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
cd "$H"
ROOTS="Desktop Documents Downloads Movies Music"
FIND_ARGS="$ROOTS -maxdepth 5 -type f -size +104857599c"

HOME="$H" "$CMD" find_large_files '{"minSizeMb":100}' > "$OUT/ours.json"
find $FIND_ARGS -printf '%s\n' | sort -rn | head -20 > "$OUT/find.txt"
python3 - "$OUT/ours.json" "$OUT/find.txt" <<'PY'
import json, sys
ours = [f["size_bytes"] for f in json.load(open(sys.argv[1]))]
theirs = [int(l) for l in open(sys.argv[2])]
print(f"20 largest sizes agree with find: {ours == theirs} ({len(ours)} files)")
sys.exit(0 if ours == theirs else 1)
PY

hyperfine -N --style basic --warmup 2 --runs "$RUNS" --export-json "$OUT/h.json" \
  -n "veltrane find_large_files 100" "env HOME=$H $CMD find_large_files '{\"minSizeMb\":100}'" \
  -n "find -size +100M" "find $FIND_ARGS" > /dev/null
python3 "$BENCH/hyperfine_medians.py" "$OUT/h.json"

echo "-- peak memory (maximum resident set size)"
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
printf "%-34s %8s KiB\n" "veltrane find_large_files" "$(HOME=$H peak "$CMD" find_large_files '{"minSizeMb":100}')"
printf "%-34s %8s KiB\n" "find -size" "$(peak find $FIND_ARGS)"
