#!/usr/bin/env bash
# How the walks of the duplicate and large-file finders grow with the tree, side by side
# with their references, and before and after a change when BEFORE names the build folder
# of an earlier revision (its veltrane-cmd); the replies of both are then checked to be the
# same byte for byte on every tree.
#   walk: homes of SIZES small files under the finders' roots (gen_dupe_tree.py without
#         duplicate candidates, plus its large sparse files in Movies and Music), where the
#         finders' time is their walk: detect_duplicates against the walk limit over its
#         three roots (open + getdents64 + statx on the pool, bench_walk_limit, five levels)
#         and jdupes -r; find_large_files against the limit over its five roots and find -size.
#   full: the default duplicates tree of bench_duplicates.sh, the whole command against jdupes.
# Interleaved rounds (interleaved.py), so load from elsewhere falls on all alike.
#   PART=walk|full   one part only      RUNS  rounds (default 10)
#   SIZES  small files (default "25000 100000 400000")   TREES  (default /tmp/veltrane-growth)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
CMD=$(realpath "$BUILD/veltrane-cmd")
LIMIT=$(realpath "$BUILD/bench/bench_walk_limit")
BENCH=$(realpath bench)
BEFORE=${BEFORE:+$(realpath "$BEFORE")}
TREES=${TREES:-/tmp/veltrane-growth}
RUNS=${RUNS:-10}
PART=${PART:-all}
SIZES=${SIZES:-"25000 100000 400000"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
status=0
DUPE_ROOTS="Desktop Documents Downloads"
LARGE_ROOTS="Desktop Documents Downloads Movies Music"
FIND_ARGS="$LARGE_ROOTS -maxdepth 5 -type f -size +104857599c"

for tool in jdupes find python3; do
  command -v "$tool" >/dev/null || { echo "bench_finders_growth: $tool is missing" >&2; exit 1; }
done
mkdir -p "$TREES"
echo "$(nproc) logical processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs command $2 (arguments $3) in home $1 with this build and the earlier one; the replies
# must be the same.
same() {
  HOME=$1 "$CMD" "$2" ${3:+"$3"} > "$OUT/after.json"
  if [ -n "$BEFORE" ]; then
    HOME=$1 "$BEFORE/veltrane-cmd" "$2" ${3:+"$3"} > "$OUT/before.json"
    python3 "$BENCH/same_reply.py" "$OUT/before.json" "$OUT/after.json" "$2 on $(basename "$1")" || status=1
  fi
}

measure() {  # home, command, arguments, reference name/command pairs...
  local h=$1 name=$2 args=$3
  shift 3
  local args_q=${args:+"'$args'"}
  same "$h" "$name" "$args"
  local runs=("after" "env HOME=$h $CMD $name $args_q")
  [ -n "$BEFORE" ] && runs=("before" "env HOME=$h $BEFORE/veltrane-cmd $name $args_q" "${runs[@]}")
  python3 "$BENCH/interleaved.py" --runs "$RUNS" "${runs[@]}" "$@"
}

if [ "$PART" = all ] || [ "$PART" = walk ]; then
  for n in $SIZES; do
    T="$TREES/walk-$n"
    python3 "$BENCH/gen_dupe_tree.py" "$T" --small "$n" --groups 0 --tail-pairs 0 --prefix-differ 0 --unique 0 \
      >/dev/null
    H="$T/home"
    cd "$H"
    echo "== $n small files: detect_duplicates ($(eval "$LIMIT" --depth 5 $DUPE_ROOTS))"
    measure "$H" detect_duplicates "" \
      "getdents64+statx limit" "cd $H && $LIMIT --depth 5 $DUPE_ROOTS" \
      "walk limit, one thread" "cd $H && $LIMIT --threads 1 --depth 5 $DUPE_ROOTS" \
      "jdupes -r" "cd $H && jdupes -r -q $DUPE_ROOTS"
    echo "== $n small files: find_large_files 100 ($(eval "$LIMIT" --depth 5 $LARGE_ROOTS))"
    measure "$H" find_large_files '{"minSizeMb":100}' \
      "getdents64+statx limit" "cd $H && $LIMIT --depth 5 $LARGE_ROOTS" \
      "walk limit, one thread" "cd $H && $LIMIT --threads 1 --depth 5 $LARGE_ROOTS" \
      "find -size +100M" "cd $H && find $FIND_ARGS"
    cd - >/dev/null
  done
fi

if [ "$PART" = all ] || [ "$PART" = full ]; then
  T="$TREES/dupes"
  python3 "$BENCH/gen_dupe_tree.py" "$T" >/dev/null
  H="$T/home"
  echo "== the duplicates tree of bench_duplicates.sh"
  measure "$H" detect_duplicates "" "jdupes -r" "cd $H && jdupes -r -q $DUPE_ROOTS"
  measure "$H" find_large_files '{"minSizeMb":100}' "find -size +100M" "cd $H && find $FIND_ARGS"
fi
exit $status
