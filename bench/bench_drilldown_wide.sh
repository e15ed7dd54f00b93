#!/usr/bin/env bash
# Drill-down listing (get_item_children) of a wide folder: 1,000 and 4,000 children, each
# one 2 MiB sparse file, against `du -s` over the same children. Every child is judged by
# the advisor, so this shows the cost of the verdicts and of the system-state reading they
# share. Prints the medians, the ratio to du and the peak memory of each, the listing's own
# time inside a running process (as the window answers it, without a process start), then
# the time of one system-state reading.
#   BENCH_SIZES  children per folder (default "1000 4000")
#   BENCH_RUNS   timed runs per command (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
CMD=$PWD/build/veltrane-cmd
STATE=$PWD/build/bench/bench_system_state_time
INPROC=$PWD/build/bench/bench_drilldown_time
SIZES=${BENCH_SIZES:-1000 4000}
RUNS=${BENCH_RUNS:-20}

for tool in hyperfine du python3 truncate /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_drilldown_wide: $tool is missing" >&2; exit 1; }
done
[ -x "$CMD" ] || { echo "bench_drilldown_wide: build first ($CMD missing)" >&2; exit 1; }
[ -x "$STATE" ] || cmake --build build --target bench_system_state_time >/dev/null
[ -x "$INPROC" ] || cmake --build build --target bench_drilldown_time >/dev/null

work=$(mktemp -d /tmp/veltrane-bench-wide-XXXXXX)
trap 'rm -rf "$work"' EXIT

peak() { /usr/bin/time -f "%M" bash -c "$1 >/dev/null" 2>&1 | tail -1; }

rows=()
for n in $SIZES; do
  tree=$work/children$n
  mkdir -p "$tree"
  (cd "$tree" && seq -f "child%05g.bin" 1 "$n" | xargs truncate -s 2M)
  drill="$CMD get_item_children '{\"path\":\"$tree\"}'"
  du_cmd="du -s $tree/*"
  listed=$(eval "$drill" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  [ "$listed" = "$n" ] || { echo "bench_drilldown_wide: listed $listed of $n children" >&2; exit 1; }
  hyperfine --warmup 3 --runs "$RUNS" --export-json "$work/$n.json" -n "drill-down $n" "$drill" -n "du -s $n" "$du_cmd" >&2
  rows+=("$n" "$work/$n.json" "$(peak "$drill")" "$(peak "$du_cmd")" "$("$INPROC" "$tree" "$RUNS" | cut -d' ' -f1)")
done

state=$("$STATE" 200)
python3 - "$state" "$(nproc)" "${rows[@]}" <<'PY'
import json, statistics, sys
state_median, state_max, procs = sys.argv[1].split()
print(f"{sys.argv[2]} logical processors, load {open('/proc/loadavg').read().split()[0]}")
print("| children | drill-down | du -s | ratio | target <= 2x | CPU drill-down / du -s | peak RSS drill-down / du -s | in a running process |")
print("|---|---|---|---|---|---|---|---|")
args = sys.argv[3:]
for i in range(0, len(args), 5):
    n, path, mem_drill, mem_du, inproc = args[i:i + 5]
    results = {r["command"].split()[0]: r for r in json.load(open(path))["results"]}
    d, u = (statistics.median(results[k]["times"]) for k in ("drill-down", "du"))
    # CPU time (user + system, mean) is steadier than the wall clock on a busy machine.
    cd, cu = (results[k]["user"] + results[k]["system"] for k in ("drill-down", "du"))
    ok = "met" if d <= 2 * u else "NOT met"
    print(f"| {int(n):,} | {d * 1000:.1f} ms | {u * 1000:.1f} ms | {d / u:.2f}x | {ok} | "
          f"{cd * 1000:.1f} / {cu * 1000:.1f} ms | {int(mem_drill) / 1024:.1f} / {int(mem_du) / 1024:.1f} MiB | "
          f"{float(inproc):.1f} ms |")
ok = "met" if float(state_median) < 5 else "NOT met"
print(f"system-state reading ({procs} processes): median {float(state_median):.2f} ms, "
      f"slowest {float(state_max):.2f} ms of 200; target < 5 ms {ok}")
PY
