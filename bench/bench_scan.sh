#!/usr/bin/env bash
# Storage scan on a generated home tree (>= 200,000 files over the scan targets, a few
# folders dominating) against du -sb and gdu over the same folders, warm cache.
# Prints the medians, the ratios and the peak memory of each.
#   BENCH_HOME   where the tree lives (default /tmp/veltrane-bench-home; reused if present)
#   BENCH_FILES  how many files to generate (default 220000)
#   BENCH_RUNS   timed runs per command (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

TREE=${BENCH_HOME:-/tmp/veltrane-bench-home}
FILES=${BENCH_FILES:-220000}
RUNS=${BENCH_RUNS:-10}
CMD=$PWD/build/veltrane-cmd

for tool in hyperfine du gdu python3 git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_scan: $tool is missing" >&2; exit 1; }
done
[ -x "$CMD" ] || { echo "bench_scan: build first ($CMD missing)" >&2; exit 1; }

if [ ! -f "$TREE.done-$FILES" ]; then
  rm -rf "$TREE" "$TREE".done-*
  python3 bench/gen_home_tree.py "$TREE" "$FILES"
  touch "$TREE.done-$FILES"
fi

# The folders the scan reads: its 23 targets, /Applications replaced by the tree's own.
targets=("Library/Caches" "Library/Application Support" "Library/Logs" "Library/Saved Application State"
  "Library/Developer/Xcode/DerivedData" "Library/Developer/Xcode/Archives" "Library/Developer/CoreSimulator"
  "Library/Developer/Xcode/iOS DeviceSupport" "Library/Android" ".gradle" ".cargo/registry" ".npm"
  "Library/Containers/com.docker.docker" "Library/Containers/com.utmapp.UTM/Data/Documents" "Library/Mail"
  "Library/Messages" "Music" "Movies" "Downloads" "Documents" "Desktop" "Applications" ".Trash")
existing=()
for t in "${targets[@]}"; do [ -e "$TREE/$t" ] && existing+=("$TREE/$t"); done
files=$(find "${existing[@]}" -type f | wc -l)
echo "tree: $TREE, $files files in ${#existing[@]} target folders, $(nproc) logical processors"

# gdu takes one folder: the tree holds nothing but the target folders.
scan_cmd="env HOME=$TREE $CMD --applications $TREE/Applications scan_storage"
du_cmd="du -sb ${existing[*]@Q}"
gdu_cmd="gdu -np $TREE"

json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine --warmup 3 --runs "$RUNS" --export-json "$json" \
  -n scan "$scan_cmd" -n "du -sb" "$du_cmd" -n "gdu -np" "$gdu_cmd"

peak() { /usr/bin/time -f "%M" bash -c "$1 >/dev/null" 2>&1 | tail -1; }
scan_mem=$(peak "$scan_cmd")
du_mem=$(peak "$du_cmd")
gdu_mem=$(peak "$gdu_cmd")

python3 - "$json" "$scan_mem" "$du_mem" "$gdu_mem" <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mem = dict(zip(["scan", "du -sb", "gdu -np"], sys.argv[2:5]))
scan = res["scan"]["median"]
print(f"{'command':10} {'median':>10} {'vs scan':>8} {'peak RSS':>10}")
for name in ("scan", "du -sb", "gdu -np"):
    m = res[name]["median"]
    print(f"{name:10} {m*1000:8.1f}ms {m/scan:7.2f}x {int(mem[name])/1024:8.1f}MB")
ok = scan < res["du -sb"]["median"] and scan <= res["gdu -np"]["median"]
print("scan faster than du -sb and no slower than gdu:", "yes" if ok else "NO")
PY
