#!/usr/bin/env bash
# How the storage scan's cost grows with the work, each part side by side with its
# reference, and before and after a change when BEFORE names the build folder of an earlier
# revision (its veltrane-cmd, and bench/bench_scan_json_time when it has one); the replies
# of both are then checked to be the same on every tree.
#   reply: a target (Downloads) of N files of 2 MiB, each an item, so the reply holds N items
#          twice: the whole scan's time and peak memory; and in one process the reply's text
#          made from N synthetic items, against the dump of a JSON tree built beforehand
#          (nlohmann's writer alone: the floor).
#   tree:  home trees of SIZES files (gen_home_tree.py): the scan against du -sb, gdu -np
#          and the walk limit (open + getdents64 + statx on the pool, bench_walk_limit over
#          the same folders), with the system calls each makes (strace -c).
#   huge:  one browser cache folder of HUGE files (gen_huge_folder.py), and a target whose
#          top level holds them: the scan against list-once-then-stat on every worker and the
#          same walk with one worker per folder.
# Interleaved rounds (interleaved.py), so load from elsewhere falls on all alike.
#   PART=reply|tree|huge   one part only          RUNS   rounds (default 10)
#   ITEMS  (default "4000 16000 64000")           SIZES  (default "100000 300000 1000000")
#   HUGE   (default "30000 100000 300000")        TREES  where trees live (/tmp/veltrane-growth)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
CMD=$(realpath "$BUILD/veltrane-cmd")
LIMIT=$(realpath "$BUILD/bench/bench_walk_limit")
JSON_TIME=$(realpath "$BUILD/bench/bench_scan_json_time")
BENCH=$(realpath bench)
BEFORE=${BEFORE:+$(realpath "$BEFORE")}
TREES=${TREES:-/tmp/veltrane-growth}
RUNS=${RUNS:-10}
PART=${PART:-all}
ITEMS=${ITEMS:-"4000 16000 64000"}
SIZES=${SIZES:-"100000 300000 1000000"}
HUGE=${HUGE:-"30000 100000 300000"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
status=0

for tool in du gdu python3 strace /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_scan_growth: $tool is missing" >&2; exit 1; }
done
mkdir -p "$TREES"
echo "$(nproc) logical processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

scan() { echo "env HOME=$1 $2 --applications $1/Applications scan_storage"; }
peak() { /usr/bin/time -f "%M" bash -c "$1 >/dev/null" 2>&1 | tail -1; }

# Runs the scan of home $1 with this build and the earlier one, checks the replies agree.
same_scan() {
  HOME=$1 "$CMD" --applications "$1/Applications" scan_storage > "$OUT/after.json"
  if [ -n "$BEFORE" ]; then
    HOME=$1 "$BEFORE/veltrane-cmd" --applications "$1/Applications" scan_storage > "$OUT/before.json"
    python3 "$BENCH/same_reply.py" --scan "$OUT/before.json" "$OUT/after.json" "$2" || status=1
  fi
}

# The folders a scan of home $1 reads: its 23 targets, /Applications replaced by the tree's own.
targets_of() {
  local t
  for t in "Library/Caches" "Library/Application Support" "Library/Logs" "Library/Saved Application State" \
    "Library/Developer/Xcode/DerivedData" "Library/Developer/Xcode/Archives" "Library/Developer/CoreSimulator" \
    "Library/Developer/Xcode/iOS DeviceSupport" "Library/Android" ".gradle" ".cargo/registry" ".npm" \
    "Library/Containers/com.docker.docker" "Library/Containers/com.utmapp.UTM/Data/Documents" "Library/Mail" \
    "Library/Messages" "Music" "Movies" "Downloads" "Documents" "Desktop" "Applications" ".Trash"; do
    if [ -e "$1/$t" ]; then printf '%q ' "$1/$t"; fi
  done
}

if [ "$PART" = all ] || [ "$PART" = reply ]; then
  echo "== reply: N items in the scan's reply"
  for n in $ITEMS; do
    H="$TREES/items-$n"
    python3 "$BENCH/gen_huge_folder.py" "$H" "$n" --where downloads --size 2097152 >/dev/null
    echo "-- $n items"
    same_scan "$H" "scan of $n items"
    echo "reply: $(wc -c < "$OUT/after.json") bytes"
    set -- "after" "$(scan "$H" "$CMD")"
    [ -n "$BEFORE" ] && set -- "before" "$(scan "$H" "$BEFORE/veltrane-cmd")" "$@"
    python3 "$BENCH/interleaved.py" --runs "$RUNS" "$@"
    printf "peak memory: after %s KiB" "$(peak "$(scan "$H" "$CMD")")"
    [ -n "$BEFORE" ] && printf ", before %s KiB" "$(peak "$(scan "$H" "$BEFORE/veltrane-cmd")")"
    echo
  done
  echo "-- the reply's text alone, in one process: one reply per process, as veltrane-cmd makes it"
  for n in $ITEMS; do
    set -- "after" "$JSON_TIME $n 1" "dump floor" "$JSON_TIME $n 1 tree"
    [ -n "$BEFORE" ] && [ -x "$BEFORE/bench/bench_scan_json_time" ] &&
      set -- "before" "$BEFORE/bench/bench_scan_json_time $n 1" "$@"
    python3 - "$n" "$RUNS" "$@" <<'PY'
import statistics, subprocess, sys
n, runs, pairs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
cmds = list(zip(pairs[0::2], pairs[1::2]))
seen = {name: [] for name, _ in cmds}
for _ in range(runs):
    for name, cmd in cmds:
        f = subprocess.run(cmd, shell=True, check=True, capture_output=True, text=True).stdout.split()
        seen[name].append((float(f[1]), float(f[3]), f[4], f[5]))
print(f"{n} items: {'':<12} {'wall ms':>9} {'CPU ms':>9} {'bytes':>11}  text hash")
for name, rows in seen.items():
    print(f"{'':>{len(n) + 8}}{name:<12} {statistics.median(r[0] for r in rows):9.1f} "
          f"{statistics.median(r[1] for r in rows):9.1f} {rows[0][2]:>11}  {rows[0][3]}")
PY
    printf "peak memory of one reply: after %s KiB" "$(peak "$JSON_TIME $n 1")"
    [ -n "$BEFORE" ] && [ -x "$BEFORE/bench/bench_scan_json_time" ] &&
      printf ", before %s KiB" "$(peak "$BEFORE/bench/bench_scan_json_time $n 1")"
    echo
  done
fi

if [ "$PART" = all ] || [ "$PART" = tree ]; then
  echo "== tree: home trees of growing size"
  for n in $SIZES; do
    H="$TREES/home-$n"
    if [ ! -f "$H.done" ]; then
      rm -rf "$H"
      python3 "$BENCH/gen_home_tree.py" "$H" "$n" >/dev/null
      touch "$H.done"
    fi
    dirs=$(targets_of "$H")
    echo "-- $n files ($(eval "$LIMIT" --depth 21 "$dirs"))"
    same_scan "$H" "scan of $n files"
    set -- "after" "$(scan "$H" "$CMD")"
    [ -n "$BEFORE" ] && set -- "before" "$(scan "$H" "$BEFORE/veltrane-cmd")" "$@"
    python3 "$BENCH/interleaved.py" --runs "$RUNS" "$@" \
      "getdents64+statx limit" "$LIMIT --depth 21 $dirs" "du -sb" "du -sb $dirs" "gdu -np" "gdu -np $H"
    echo "system calls:"
    strace -f -c -o "$OUT/after.strace" bash -c "$(scan "$H" "$CMD") >/dev/null"
    set -- "after=$OUT/after.strace"
    if [ -n "$BEFORE" ]; then
      strace -f -c -o "$OUT/before.strace" bash -c "$(scan "$H" "$BEFORE/veltrane-cmd") >/dev/null"
      set -- "before=$OUT/before.strace" "$@"
    fi
    strace -f -c -o "$OUT/limit.strace" bash -c "$LIMIT --depth 21 $dirs >/dev/null"
    python3 "$BENCH/strace_counts.py" "$@" "limit=$OUT/limit.strace"
  done
fi

if [ "$PART" = all ] || [ "$PART" = huge ]; then
  echo "== huge: one folder of many files"
  for where in cache downloads; do
    for n in $HUGE; do
      H="$TREES/huge-$where-$n"
      python3 "$BENCH/gen_huge_folder.py" "$H" "$n" --where "$where" >/dev/null
      dirs=$(targets_of "$H")
      echo "-- $n files in one folder ($where)"
      same_scan "$H" "scan of a $where folder of $n files"
      set -- "after" "$(scan "$H" "$CMD")"
      [ -n "$BEFORE" ] && set -- "before" "$(scan "$H" "$BEFORE/veltrane-cmd")" "$@"
      python3 "$BENCH/interleaved.py" --runs "$RUNS" "$@" \
        "list once, then stat on the pool" "$LIMIT --depth 21 --split 2048 $dirs" \
        "list and stat on one worker" "$LIMIT --depth 21 $dirs" "du -sb" "du -sb $dirs"
    done
  done
fi
exit $status
