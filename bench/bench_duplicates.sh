#!/usr/bin/env bash
# detect_duplicates against jdupes -r and fdupes -r over the same three folders of a
# generated home (100,000+ files, about 2,000 duplicate groups, same-size files that
# differ): warm cache, medians of several runs, peak memory, and a check that the groups
# agree with jdupes' and fdupes' over the files detect_duplicates considers.
# Then homes of 250, 1,000 and 4,000 files of one size that share their first 4 KiB and
# differ only in their last bytes, against jdupes -r and rmlint over the same roots.
# PART=tree or PART=tails runs one half only.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
TREE=${VELTRANE_DUPES_TREE:-/tmp/veltrane-bench-dupes}
RUNS=${RUNS:-7}
SLOW_RUNS=${SLOW_RUNS:-3}
CMD=$(realpath "$BUILD/veltrane-cmd")
BENCH=$(realpath bench)

PART=${PART:-all}
TAIL_SIZES=${TAIL_SIZES:-"250 1000 4000"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
ROOTS="Desktop Documents Downloads"
peak() { /usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -1; }
status=0

if [ "$PART" != tails ]; then
python3 "$BENCH/gen_dupe_tree.py" "$TREE"
H="$TREE/home"
cd "$H"

echo "-- groups (each tool run once, which also warms the cache)"
HOME="$H" "$CMD" detect_duplicates > "$OUT/ours.json"
jdupes -r -q $ROOTS > "$OUT/jdupes.txt"
fdupes -r -q $ROOTS > "$OUT/fdupes.txt"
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
printf "%-34s %8s KiB\n" "veltrane detect_duplicates" "$(HOME=$H peak "$CMD" detect_duplicates)"
printf "%-34s %8s KiB\n" "jdupes -r" "$(peak jdupes -r -q $ROOTS)"
printf "%-34s %8s KiB\n" "fdupes -r" "$(peak fdupes -r -q $ROOTS)"
fi

if [ "$PART" != tree ]; then
for n in $TAIL_SIZES; do
  T="${TREE}-tails-$n"
  python3 "$BENCH/gen_dupe_tree.py" "$T" --tails "$n"
  H="$T/home"
  cd "$H"
  echo "== $n files of 1 MiB, one first 4 KiB, different tails"
  echo "-- groups (each tool run once, which also warms the cache)"
  HOME="$H" "$CMD" detect_duplicates > "$OUT/ours.json"
  jdupes -r -q $ROOTS > "$OUT/jdupes.txt"
  # -T df: duplicate files only; the list goes to a file instead of rmlint.sh/.json here.
  # rmlint replaces its output file rather than writing into it, so it never gets /dev/null.
  rmlint -T df -o fdupes:"$OUT/rmlint.txt" $ROOTS
  python3 "$BENCH/dupe_groups_match.py" "$H" "$OUT/ours.json" "$OUT/jdupes.txt" jdupes || status=1
  python3 "$BENCH/dupe_groups_match.py" "$H" "$OUT/ours.json" "$OUT/rmlint.txt" rmlint || status=1
  echo "-- time (warm cache)"
  hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/tails.json" \
    -n "veltrane detect_duplicates" "env HOME=$H $CMD detect_duplicates" \
    -n "jdupes -r" "jdupes -r -q $ROOTS" > /dev/null
  hyperfine -N --style basic --runs "$SLOW_RUNS" --export-json "$OUT/tails-slow.json" \
    -n "rmlint" "rmlint -T df -o fdupes:$OUT/rmlint-run.txt $ROOTS" > /dev/null
  python3 "$BENCH/hyperfine_medians.py" "$OUT/tails.json" "$OUT/tails-slow.json"
  echo "-- peak memory (maximum resident set size)"
  printf "%-34s %8s KiB\n" "veltrane detect_duplicates" "$(HOME=$H peak "$CMD" detect_duplicates)"
  printf "%-34s %8s KiB\n" "jdupes -r" "$(peak jdupes -r -q $ROOTS)"
  printf "%-34s %8s KiB\n" "rmlint" "$(peak rmlint -T df -o fdupes:"$OUT/rmlint-run.txt" $ROOTS)"
done
fi
exit $status
