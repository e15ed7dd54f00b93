#!/usr/bin/env bash
# detect_duplicates against jdupes -r and fdupes -r over the same three folders of a
# generated home (100,000+ files, about 2,000 duplicate groups, same-size files that
# differ): warm cache, medians of several runs, peak memory, and a check that the groups
# agree with jdupes' and fdupes' over the files detect_duplicates considers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
TREE=${VELTRANE_DUPES_TREE:-/tmp/veltrane-bench-dupes}
RUNS=${RUNS:-7}
SLOW_RUNS=${SLOW_RUNS:-3}
CMD=$(realpath "$BUILD/veltrane-cmd")
BENCH=$(realpath bench)

python3 "$BENCH/gen_dupe_tree.py" "$TREE"
H="$TREE/home"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
cd "$H"
ROOTS="Desktop Documents Downloads"

echo "-- groups (each tool run once, which also warms the cache)"
HOME="$H" "$CMD" detect_duplicates > "$OUT/ours.json"
jdupes -r -q $ROOTS > "$OUT/jdupes.txt"
fdupes -r -q $ROOTS > "$OUT/fdupes.txt"
status=0
python3 "$BENCH/dupe_groups_match.py" "$H" "$OUT/ours.json" "$OUT/jdupes.txt" jdupes || status=1
python3 "$BENCH/dupe_groups_match.py" "$H" "$OUT/ours.json" "$OUT/fdupes.txt" fdupes || status=1

echo "-- time (warm cache)"
hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/fast.json" \
  -n "veltrane detect_duplicates" "env HOME=$H $CMD detect_duplicates" \
  -n "jdupes -r" "jdupes -r -q $ROOTS" \
  -n "jdupes -r -X size+=:1M" "jdupes -r -q -X size+=:1M $ROOTS" > /dev/null
hyperfine -N --style basic --runs "$SLOW_RUNS" --export-json "$OUT/slow.json" \
  -n "fdupes -r" "fdupes -r -q $ROOTS" \
  -n "fdupes -r -G 1048576" "fdupes -r -q -G 1048576 $ROOTS" > /dev/null
python3 "$BENCH/hyperfine_medians.py" "$OUT/fast.json" "$OUT/slow.json"

echo "-- peak memory (maximum resident set size)"
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
printf "%-34s %8s KiB\n" "veltrane detect_duplicates" "$(HOME=$H peak "$CMD" detect_duplicates)"
printf "%-34s %8s KiB\n" "jdupes -r" "$(peak jdupes -r -q $ROOTS)"
printf "%-34s %8s KiB\n" "fdupes -r" "$(peak fdupes -r -q $ROOTS)"
exit $status
