#!/usr/bin/env bash
# The Recovery vault view in the system Chromium against the test server, at 30, 8,000 and
# 32,000 vault entries: time to the first row, elements, heap, and one Restore and one
# "Delete Now", beside the explorer's benchmark. See bench/vault_bench.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
for f in build/veltrane-test-server build/veltrane-cmd dist/index.html /usr/bin/chromium /usr/bin/sqlite3; do
  [ -e "$f" ] || { echo "bench_vault: $f is missing (make build)" >&2; exit 1; }
done
node bench/vault_bench.mjs "$@"
