#!/usr/bin/env bash
# What each view costs while it only stands open: the real window under Xvfb (software
# drawing, as in CI and on a desktop without a graphics driver) on a small generated home,
# each sidebar button pressed in turn, and the processor time of the window's web process
# (WebKitWebProcess) and of the application itself (window and command worker) read from
# /proc over BENCH_SECONDS (bench/tools/view_cpu.cpp).
# Prints, per view, the median over the runs as a share of one core (100 % = one core busy).
#   BENCH_HOME     where the tree lives (default /tmp/veltrane-view-cpu-home; reused if present)
#   BENCH_FILES    how many files to generate (default 3000)
#   BENCH_RUNS     runs (default 3)
#   BENCH_SECONDS  seconds each view is measured (default 10)
#   BENCH_SETTLE   seconds each view stands before it is measured (default 3; 0 measures its
#                  opening, as BENCH_SETTLE=0 BENCH_SECONDS=3 does)
#   BENCH_VIEWS    sidebar labels, comma-separated (default all eight)
#   BENCH_APPS     the measuring programs to compare, label=path, space-separated
#                  (default "now=build/bench/bench_view_cpu")
#   BENCH_PAGES    instead, builds of the page to compare in that program, label=folder (what
#                  `vite build --outDir folder` wrote), space-separated
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/window_home.sh

TREE=${BENCH_HOME:-/tmp/veltrane-view-cpu-home}
FILES=${BENCH_FILES:-3000}
RUNS=${BENCH_RUNS:-3}
APPS=${BENCH_APPS:-now=build/bench/bench_view_cpu}
export BENCH_SECONDS=${BENCH_SECONDS:-10} BENCH_SETTLE=${BENCH_SETTLE:-3}

need_tools bench_view_cpu xvfb-run python3
generated_home "$TREE" "$FILES" >/dev/null
echo "home: $TREE, $(find "$TREE" -type f | wc -l) files; each view ${BENCH_SECONDS} s after ${BENCH_SETTLE} s; $RUNS runs;"
echo "$(nproc) logical processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
labels=()
for entry in ${BENCH_PAGES:-$APPS}; do
  label=${entry%%=*} app=${entry#*=} page=()
  if [ -n "${BENCH_PAGES:-}" ]; then
    [ -f "$app/index.html" ] || { echo "bench_view_cpu: $app holds no built page" >&2; exit 1; }
    page=("BENCH_DIST=$app") app=build/bench/bench_view_cpu
  fi
  [ -x "$app" ] || { echo "bench_view_cpu: $app is not built" >&2; exit 1; }
  labels+=("$label")
  for run in $(seq 1 "$RUNS"); do
    in_window "$TREE" "$app" "${page[@]}" | grep '^cpu ' >>"$out/$label" || true
  done
done
rm -rf "$TREE/.veltrane" "$TREE/.local" "$TREE/.cache"

python3 - "$out" "${labels[@]}" <<'PY'
import collections, os, statistics, sys
folder, labels = sys.argv[1], sys.argv[2:]
rows = collections.OrderedDict()
for label in labels:
    for line in open(os.path.join(folder, label)):
        parts = line.split()
        if len(parts) != 4:
            continue
        _, view, web, app = parts
        r = rows.setdefault(view, {}).setdefault(label, ([], []))
        r[0].append(float(web)); r[1].append(float(app))
head = f"{'view':<12}" + "".join(f"{l + ' web process':>22}{l + ' application':>22}" for l in labels)
print(head)
for view, r in rows.items():
    cells = ""
    for l in labels:
        if l in r:
            web, app = r[l]
            cells += f"{statistics.median(web):>20.1f} %{statistics.median(app):>20.1f} %"
        else:
            cells += f"{'-':>22}{'-':>22}"
    print(f"{view:<12}{cells}")
print("(median over the runs of the processor time while the view stands open, as a share of one core)")
PY
