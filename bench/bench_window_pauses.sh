#!/usr/bin/env bash
# The window's longest main-loop pause while each command runs, on a large generated home:
# the real window under Xvfb, each command sent from its page as the views send them, and a
# heartbeat on the main loop every 10 ms (bench/tools/window_pauses.cpp). A pause is the
# longest gap between two beats: for that long the window could not answer the desktop.
# Prints, per command, the longest pause and the command's time over the runs.
#   BENCH_HOME    where the tree lives (default /tmp/veltrane-window-home; reused if present)
#   BENCH_FILES   how many files to generate (default 374000)
#   BENCH_RUNS    runs of each command (default 3)
#   BENCH_APPS    the measuring programs to compare, label=path, space-separated
#                 (default "now=build/bench/bench_window_pauses")
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/window_home.sh

TREE=${BENCH_HOME:-/tmp/veltrane-window-home}
FILES=${BENCH_FILES:-374000}
RUNS=${BENCH_RUNS:-3}
APPS=${BENCH_APPS:-now=build/bench/bench_window_pauses}
MOVE_FILES=20000

need_tools bench_window_pauses xvfb-run python3 git
generated_home "$TREE" "$FILES"
rm -rf "$TREE/.veltrane" "$TREE/Downloads"/move-*
drill="$TREE/Documents/webapp/node_modules"
echo "home: $TREE, $(find "$TREE" -type f | wc -l) files; drill-down of $drill ($(find "$drill" -type f | wc -l) files);"
echo "vault_move of a folder of $MOVE_FILES files; $(nproc) logical processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

# Each command RUNS times, as the views send them; each move takes a folder of its own.
commands() {
  python3 - "$TREE" "$drill" "$RUNS" <<'PY'
import json, sys
home, drill, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
one = [
    ["scan_storage", {}],
    ["get_item_children", {"path": drill}],
    ["detect_duplicates", {}],
    ["find_large_files", {"minSizeMb": 100}],
    ["detect_browser_caches", {}],
    ["find_archive_candidates", {}],
    ["get_system_pulse", {}],
    ["why_is_my_computer_slow", {}],
    ["get_proactive_alerts", {}],
    ["get_predictive_insights", {}],
    ["what_changed_since_yesterday", {}],
    ["get_weekly_digest", {}],
]
out = [c for c in one for _ in range(runs)]
out += [["vault_move", {"path": f"{home}/Downloads/move-{i}", "retentionDays": 30, "category": "Downloads"}]
        for i in range(runs)]
print(json.dumps(out))
PY
}

make_moves() {
  for i in $(seq 0 $((RUNS - 1))); do
    rm -rf "$TREE/Downloads/move-$i"
    for d in $(seq 1 20); do
      mkdir -p "$TREE/Downloads/move-$i/d$d"
      (cd "$TREE/Downloads/move-$i/d$d" && seq -f "f%g.dat" 1 $((MOVE_FILES / 20)) | xargs touch)
    done
  done
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
labels=()
for entry in $APPS; do
  label=${entry%%=*} app=${entry#*=}
  [ -x "$app" ] || { echo "bench_window_pauses: $app is not built" >&2; exit 1; }
  labels+=("$label")
  make_moves
  in_window "$TREE" "$app" BENCH_REPEAT=1 BENCH_COMMANDS="$(commands)" | grep '^pause ' >"$out/$label" || true
  rm -rf "$TREE/Downloads"/move-*
done

python3 - "$out" "${labels[@]}" <<'PY'
import collections, os, sys
folder, labels = sys.argv[1], sys.argv[2:]
rows = collections.OrderedDict()
for label in labels:
    for line in open(os.path.join(folder, label)):
        _, name, pause, took, status = line.split()
        r = rows.setdefault(name, {})
        p, t = r.get(label, ([], []))
        p.append(int(pause)); t.append(int(took))
        r[label] = (p, t)
head = f"{'command':<30}" + "".join(f"{l + ' longest pause':>22}{l + ' command':>16}" for l in labels)
print(head)
for name, r in rows.items():
    cells = ""
    for l in labels:
        if l in r:
            p, t = r[l]
            cells += f"{max(p):>19} ms{sorted(t)[len(t) // 2]:>13} ms"
        else:
            cells += f"{'-':>22}{'-':>16}"
    print(f"{name:<30}{cells}")
print("(longest pause: the most over the runs; command: the median time from the page's side)")
PY
