#!/usr/bin/env bash
# The explorer in the system Chromium against the test server, at 30, 1,000, 4,000 and
# 16,000 scanned items: time to draw, elements, heap, row selection, and the scan reply
# through the test server beside veltrane-cmd. See bench/explorer_bench.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
for f in build/veltrane-test-server build/veltrane-cmd dist/index.html /usr/bin/chromium; do
  [ -e "$f" ] || { echo "bench_explorer: $f is missing (make build)" >&2; exit 1; }
done
node bench/explorer_bench.mjs "$@"
