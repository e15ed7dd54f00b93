#!/usr/bin/env bash
# Drill-down listing (get_item_children) of a generated folder: 20 children, 40,000
# small files in all, next to `du` measuring the same children by apparent size.
# The drill-down also takes one system-state reading and judges every listed child, which
# du does not.
set -euo pipefail
cd "$(dirname "$0")/.."
cmd=build/veltrane-cmd
[ -x "$cmd" ] || { echo "build first: $cmd missing"; exit 1; }

tree=$(mktemp -d /tmp/veltrane-bench-drilldown-XXXXXX)
trap 'rm -rf "$tree"' EXIT
for c in $(seq 1 20); do
  for d in $(seq 1 20); do
    mkdir -p "$tree/child$c/sub$d"
    # 100 files of 16 KiB each (sparse): every child holds 2000 files, about 31 MiB.
    (cd "$tree/child$c/sub$d" && truncate -s 16K $(printf "f%d " $(seq 1 100)))
  done
done

args="{\"path\":\"$tree\"}"
"$cmd" get_item_children "$args" >/dev/null
hyperfine --warmup 1 --runs 10 --export-markdown /dev/stdout \
  -n drilldown "$cmd get_item_children '$args'" \
  -n "du -s --apparent-size" "du -s --apparent-size -B1 $tree/*" 2>/dev/null | tail -n +1
