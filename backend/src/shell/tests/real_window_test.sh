#!/usr/bin/env bash
# The real window: starts the built application under Xvfb with a temporary home folder,
# checks that window "main" appears with its title and sizes, that the page came from the
# embedded table, that a command went from the page to the back end and its reply back to
# the page, that the status item's "Quick Scan" and the scan-progress events reach the
# page, and that local storage outlives a restart; closes the window as a window manager
# would and expects exit status 0; a second start checks local storage and "Quit". After the
# scan, each sidebar button is pressed in turn: every view's root must appear with no page
# error (uncaught error, unhandled rejection, console.error). Leaves a screenshot of the
# screen and one of each view (view-<name>.png) in the work folder.
#   real_window_test.sh APP X_CLOSE DIST_DIR WORK_DIR  (APP: veltrane-selftest, the application with the self-test hook)
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  app=$1 xclose=$2 dist=$3 work=$4
  if [ ! -f "$dist/index.html" ]; then
    # CI always builds the front end first: there a missing page is a failure, not a skip.
    if [ -n "${CI:-}" ]; then echo "FAIL: the front end is not built"; exit 1; fi
    echo "SKIP: the front end is not built (npm run build)"; exit 77
  fi
  if ! command -v xvfb-run >/dev/null; then echo "SKIP: xvfb-run is not installed"; exit 77; fi
  rm -rf "$work" && mkdir -p "$work/home"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$app" "$xclose" "$work"
fi

app=$2 xclose=$3 work=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits until the log holds the line (a fixed string) or the app has ended.
wait_for() {
  local log=$1 text=$2 pid=$3
  for _ in $(seq 1 900); do
    grep -qF -- "$text" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start_app() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$work/home" VELTRANE_SHELL_TRACE=1 VELTRANE_SHELL_SELFTEST="$2" VELTRANE_SELFTEST_SHOTS="$work" "$app" >"$1" 2>&1 &
  app_pid=$!
}

close_and_expect_zero() {
  local log=$1
  "$xclose" main || fail "no window with the role main to close"
  local status=124
  for _ in $(seq 1 300); do
    if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
    sleep 0.1
  done
  if [ "$status" = 124 ]; then kill "$app_pid" 2>/dev/null; fail "the app did not end after its window was closed"; fi
  [ "$status" = 0 ] || fail "exit status $status after closing the window (want 0)"
  echo "exit status after closing the window: $status"
}

# First start: everything.
log1="$work/first.log"
start_app "$log1" 1
if wait_for "$log1" "selftest: done" "$app_pid"; then
  id=$(xwininfo -root -tree | grep -F '"Veltrane' | awk '{print $1}' | head -n1)
  if [ -z "$id" ]; then
    fail "window not found"
  else
    props=$(xprop -id "$id" _NET_WM_NAME WM_WINDOW_ROLE WM_NORMAL_HINTS)
    xprop -id "$id" _NET_WM_ICON | grep -qF 'Icon (32 x 32)' || fail "window icon 32 x 32"
    info=$(xwininfo -id "$id")
    echo "$props"
    grep -qF '_NET_WM_NAME(UTF8_STRING) = "Veltrane — Inspect Before You Clean"' <<<"$props" || fail "title"
    grep -qF 'WM_WINDOW_ROLE(STRING) = "main"' <<<"$props" || fail "window label main"
    grep -qF 'program specified minimum size: 800 by 600' <<<"$props" || fail "minimum size 800 x 600"
    width=$(awk '/Width:/ {print $2}' <<<"$info") height=$(awk '/Height:/ {print $2}' <<<"$info")
    echo "inner size: ${width} x ${height}"
    [ "$width" = 1280 ] && [ "$height" = 860 ] || fail "inner size ${width} x ${height} (want 1280 x 860)"
  fi
  import -window root "$work/screenshot.png" || fail "screenshot"
  close_and_expect_zero "$log1"
else
  fail "the self-test did not finish"
  kill "$app_pid" 2>/dev/null
fi

expect() { grep -qE -- "$2" "$1" || fail "$3"; }
expect "$log1" '^veltrane-shell: served /index\.html from the embedded table as /index\.html \(text/html' \
  "the page was not served from the embedded table"
expect "$log1" '^veltrane-shell: served /assets/index-[^ ]+\.js from the embedded table .*text/javascript' \
  "the page script was not served"
expect "$log1" '^selftest: page-reply (200 \[|400 "Command vault_list not found"$)' \
  "no reply of vault_list came back to the page"
expect "$log1" '^selftest: local-storage null$' "local storage was not empty at the first start"
expect "$log1" '^selftest: trigger-scan reached the page' "Quick Scan did not reach the page"
expect "$log1" '^selftest: scan-progress delivered intact' "scan-progress texts did not arrive intact"
expect "$log1" '^selftest: fallback \{"ok":(true,"value":\[|false,"value":"Command vault_list not found")' \
  "the script-message fallback did not answer"
expect "$log1" '^selftest: the scan reached the dashboard$' "the Quick Scan did not reach the dashboard"
for stop in Dashboard:dashboard Explore:explorer Recovery:vault Health:pulse Duplicates:duplicates \
            Browsers:browsers Archive:archive Settings:settings; do
  label=${stop%%:*} name=${stop#*:}
  expect "$log1" "^selftest: view $label shown$" "the sidebar's $label did not show [data-view=\"$name\"]"
  expect "$log1" "^selftest: view $label no page error$" "page error with $label open"
  [ -s "$work/view-$name.png" ] || fail "no screenshot of $label"
done
expect "$log1" '^selftest: safety inline-script-blocked window-refused$' "inline script or new window allowed"
expect "$log1" '^selftest: page after navigating away veltrane://localhost/index\.html$' "the window left our pages"
expect "$log1" '^veltrane-shell: refused navigation to https://example\.org/$' "navigation was not refused"

# Second start with the same home: local storage was kept; the status item's "Quit"
# ends the program with status 0 while the window is open.
log2="$work/second.log"
start_app "$log2" quit
status=124
for _ in $(seq 1 900); do
  if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
  sleep 0.1
done
if [ "$status" = 124 ]; then kill "$app_pid" 2>/dev/null; fail "the second start did not end by Quit"; fi
echo "exit status after Quit: $status"
[ "$status" = 0 ] || fail "exit status $status after Quit (want 0)"
expect "$log2" '^selftest: local-storage kept$' "local storage did not survive a restart"
expect "$log2" '^selftest: choosing quit$' "Quit was not chosen"

if [ "$failures" -ne 0 ]; then
  echo "--- first start ---"; cat "$log1"
  echo "--- second start ---"; cat "$log2" 2>/dev/null
  exit 1
fi
echo "real window: all checks passed (screenshots: $work/screenshot.png, $work/view-*.png)"
