#!/usr/bin/env bash
# Runs the permission-sensitive tests as the unprivileged user nobody (65534), so that
# their non-root branches run in CI, which runs the suite as root. Each named test must
# run there: a skip counts as a failure. Skips (77) when not run as root: the suite itself
# then already runs them unprivileged.
#   run_unprivileged.sh TEST_BINARY GTEST_FILTER
set -uo pipefail
binary=$1 filter=$2

if [ "$(id -u)" != 0 ]; then echo "SKIP: not root; the suite ran these tests unprivileged"; exit 77; fi
if ! command -v setpriv >/dev/null; then echo "FAIL: setpriv (util-linux) is missing"; exit 1; fi

# The build folder may lie below folders that nobody cannot enter: the binary is copied
# into a scratch folder of nobody's own, which is also its home and temporary folder.
work=$(mktemp -d /tmp/veltrane-unprivileged-XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tmp"
cp "$binary" "$work/veltrane_tests"
chmod 755 "$work" "$work/veltrane_tests"
chown -R 65534:65534 "$work/home" "$work/tmp"

out=$(cd "$work" && setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
  env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" \
  "$work/veltrane_tests" --gtest_filter="$filter" 2>&1)
status=$?
echo "$out"
if [ "$status" != 0 ]; then echo "FAIL: the tests failed as an unprivileged user"; exit 1; fi
if grep -q '^\[  SKIPPED \] [A-Za-z]' <<<"$out"; then echo "FAIL: a permission test skipped as an unprivileged user"; exit 1; fi
ran=$(grep -c '^\[       OK \]' <<<"$out")
if [ "$ran" = 0 ]; then echo "FAIL: no test matched $filter"; exit 1; fi
echo "unprivileged: $ran tests ran as uid 65534"
