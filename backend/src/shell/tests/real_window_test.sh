#!/usr/bin/env bash
# The real window: starts the built application under Xvfb with a temporary home folder,
# checks that window "main" appears with its title and sizes, that the page came from the
# embedded table, that a command went from the page to the back end and its reply back to
# the page, that the status item's "Quick Scan" and the scan-progress events reach the
# page, and that local storage outlives a restart; closes the window as a window manager
# would and expects exit status 0; a second start checks local storage and "Quit". After the
# scan, each sidebar button is pressed in turn: every view's root must appear with no page
# error (uncaught error, unhandled rejection, console.error). Leaves a screenshot of the
# screen and one of each view (view-<name>.png) in the work folder. A right click offers an
# application's context menu: the editing items in a text field, Copy on selected text,
# nothing elsewhere on the page.
# Commands run off the window's thread: three commands sent at once answer in the order they
# arrived, each starting after the one before it answered; a page reloaded while its
# command runs costs nothing; a second start raises the first window and ends. On a large
# generated home the window's main loop never pauses longer than 250 ms while a scan, a live
# reading and a drill-down run, the page shows "Scanning Your Storage" meanwhile (picture:
# scanning.png), "Quit" during a scan ends the program within a second, and closing the
# window during a vault move ends it only once the item is wholly in the vault with its row;
# a start meanwhile waits for that copy to end and then opens its own window.
# The readings taken as the Health view opens measure the machine, not the window drawing the
# view: while each takes its process sample, the window's web process stays nearly idle.
# When the web process is killed (as an out-of-memory kill does), the window loads its page
# again and says so; when it is killed again at once, it says so and offers "Reload" instead
# (pictures: reloaded.png, stopped-again.png). The window's content-security policy admits
# exactly the usage-events address the page was built with, tried against a listener on
# loopback: nothing with the default build; with a build that names one, the page's own
# usage events arrive and only that address is reached.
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
  rm -rf "$work" && mkdir -p "$work/home" "$work/big-home"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --inside "$app" "$xclose" "$work" "$dist"
fi

app=$2 xclose=$3 work=$4 dist=$5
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

# start_app LOG MODE [HOME [RELEASE]]
start_app() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    HOME="${3:-$work/home}" VELTRANE_SHELL_TRACE=1 VELTRANE_SHELL_SELFTEST="$2" VELTRANE_SELFTEST_SHOTS="$work" \
    VELTRANE_SELFTEST_BIG="$big" VELTRANE_SELFTEST_MOVE="$moved" ${4:+VELTRANE_SELFTEST_RELEASE="$4"} \
    "$app" >"$1" 2>&1 &
  app_pid=$!
}

# Waits for the app to end (at most 60 s); sets status (124 when it had to be killed).
wait_for_exit() {
  ( sleep 60; kill "$app_pid" 2>/dev/null ) >/dev/null 2>&1 &
  local watchdog=$!
  wait "$app_pid"; status=$?
  kill "$watchdog" 2>/dev/null; wait "$watchdog" 2>/dev/null
  [ "$status" = 143 ] && status=124
}

# Folders of empty files: make_tree ROOT FOLDERS FILES_EACH
make_tree() {
  local root=$1
  for d in $(seq 1 "$2"); do
    mkdir -p "$root/d$d"
    (cd "$root/d$d" && seq -f "f%g.dat" 1 "$3" | xargs touch)
  done
}
big_home="$work/big-home"
big="$big_home/Library/Caches/veltrane-big" moved="$big_home/Downloads/veltrane-move"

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
# A second start while the first runs raises the first window and ends.
if wait_for "$log1" "selftest: page-reply" "$app_pid"; then
  later_log="$work/later.log"
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$work/home" timeout 60 "$app" >"$later_log" 2>&1
  later_status=$?
  echo "exit status of a second start: $later_status"
  [ "$later_status" = 0 ] || fail "a second start ended with $later_status (want 0)"
  grep -qF "already running; its window was brought to the front" "$later_log" || fail "the second start did not reach the first"
  windows=$(xwininfo -root -tree | grep -cF '"Veltrane — ')
  [ "$windows" = 1 ] || fail "$windows windows titled Veltrane after a second start (want 1)"
fi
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
expect "$log1" '^selftest: fallback \{"ok":(true,"json":"\[|false,"json":"\\"Command vault_list not found)' \
  "the script-message fallback did not answer"
expect "$log1" '^selftest: the scan reached the dashboard$' "the Quick Scan did not reach the dashboard"
for stop in Dashboard:dashboard Explore:explorer Recovery:vault Health:pulse Duplicates:duplicates \
            Browsers:browsers Archive:archive Settings:settings; do
  label=${stop%%:*} name=${stop#*:}
  expect "$log1" "^selftest: view $label shown$" "the sidebar's $label did not show [data-view=\"$name\"]"
  expect "$log1" "^selftest: view $label no page error$" "page error with $label open"
  [ -s "$work/view-$name.png" ] || fail "no screenshot of $label"
done
# The context menu: an application's, never a browser's (no Back, Forward, Stop, Reload).
field_menu=$(sed -nE 's/^selftest: context-menu text-field (.*)$/\1/p' "$log1")
echo "context menu in a text field: $field_menu"
for item in cut copy paste select-all; do
  grep -qE "(^|,)$item(,|$)" <<<"$field_menu" || fail "the text field's context menu lacks $item: $field_menu"
done
grep -qE '(^|,)(other|none)(,|$)' <<<"$field_menu" && fail "the text field's context menu holds more: $field_menu"
expect "$log1" '^selftest: context-menu selected-text copy$' "selected text's context menu is not Copy alone"
expect "$log1" '^selftest: context-menu page none$' "the page's context menu is not empty"
expect "$log1" '^veltrane-shell: context menu: none$' "no context menu was refused"
expect "$log1" '^selftest: safety inline-script-blocked window-refused$' "inline script or new window allowed"
expect "$log1" '^selftest: page after navigating away veltrane://localhost/index\.html$' "the window left our pages"
expect "$log1" '^veltrane-shell: refused navigation to https://example\.org/$' "navigation was not refused"
expect "$log1" '^veltrane-shell: a later start asked for the window$' "the first copy did not hear the second start"

# The order rule: the three commands answer in the order they arrived, and each starts only
# after the one before it has answered.
three='get_memory_info|get_battery_info|get_startup_items'
arrived=$(sed -nE "s/^veltrane-shell: command ($three) queued$/\1/p" "$log1" | tr '\n' ' ')
ran=$(sed -nE "s/^veltrane-shell: command ($three) (started|answered)$/\2 \1/p" "$log1" | tr '\n' ' ')
want=""
for name in $arrived; do want+="started $name answered $name "; done
echo "three commands arrived: $arrived"
[ "$(wc -w <<<"$arrived")" = 3 ] || fail "the three commands did not all arrive"
[ "$ran" = "$want" ] || fail "the three commands ran as: $ran (want: $want)"
answered=$(sed -nE 's/^selftest: three answered (.*)$/\1/p' "$log1")
[ "$answered" = "$(sed -E 's/ /,/g; s/([a-z_]+)/\1 200/g; s/,$//' <<<"$arrived")" ] ||
  fail "the page saw the answers as: $answered (arrived: $arrived)"
# A page that goes while its commands run: their replies are dropped, the next page answered.
expect "$log1" '^selftest: page reloaded while get_system_pulse ran$' "the page was not reloaded while a reading ran"
expect "$log1" '^selftest: replies to the page that went: dropped [2-9]$' "the replies to the page that went were not dropped"
expect "$log1" '^selftest: the next page is answered: 200 \[$' "the page after the reload was not answered"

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

# A large home: the scan of its 150,000 files takes over a second here.
make_tree "$big" 300 500
make_tree "$moved" 20 50

# Third start: the window keeps answering while the work runs; "Quit" during a scan.
log3="$work/busy.log"
start_app "$log3" busy "$big_home"
wait_for_exit
exited_us=$(date +%s%6N)
echo "exit status after Quit during a scan: $status"
[ "$status" = 0 ] || fail "exit status $status after Quit during a scan (want 0)"
expect "$log3" '^selftest: the page showed its scanning notice while scan_storage ran$' \
  "the page did not show its scanning notice while the scan ran"
[ -s "$work/scanning.png" ] || fail "no picture of the page while the scan ran"
grep -E '^selftest: the second scan' "$log3" | while read -r line; do echo "FAIL: ${line#selftest: }"; done
grep -qE '^selftest: the second scan' "$log3" && fail "no picture of the notice while the second scan ran"
for name in scan_storage get_system_pulse get_item_children; do
  line=$(grep -E "^selftest: pause $name [0-9]+ ms in [0-9]+ ms$" "$log3")
  if [ -z "$line" ]; then fail "no pause measured while $name ran"; continue; fi
  echo "${line#selftest: }"
  pause=$(awk '{print $4}' <<<"$line")
  [ "$pause" -le 250 ] || fail "the window's main loop paused $pause ms while $name ran (at most 250)"
done
expect "$log3" '^selftest: get_system_pulse answered 200$' "the live reading did not answer"
expect "$log3" '^selftest: get_item_children answered 200$' "the drill-down did not answer"
quit_us=$(sed -nE 's/^selftest: choosing quit at ([0-9]+) while scan_storage runs$/\1/p' "$log3")
if [ -z "$quit_us" ]; then
  fail "Quit was not chosen during a scan"
else
  took=$(( (exited_us - quit_us) / 1000 ))
  echo "Quit during a scan: ended after $took ms"
  [ "$took" -lt 1000 ] || fail "Quit during a scan took $took ms to end the program (at most 1000)"
fi

# Fourth start: the window is closed while a vault move runs; the move completes first. A
# start while it finishes waits for it to end, then opens a window of its own.
log4="$work/move.log" log5="$work/after-move.log" release="$work/release-move"
rm -f "$release"
start_app "$log4" move "$big_home" "$release"
mover_pid=$app_pid
if wait_for "$log4" "selftest: the move waits for its release" "$mover_pid"; then
  start_app "$log5" window "$big_home"
  later_pid=$app_pid
  wait_for "$log5" "this start waits for it to end" "$later_pid" ||
    fail "a start while the first copy finished its move did not wait for it"
fi
touch "$release"
app_pid=$mover_pid
wait_for_exit
echo "exit status after closing the window during a vault move: $status"
[ "$status" = 0 ] || fail "exit status $status after closing during a vault move (want 0)"
expect "$log4" '^selftest: closing the window while vault_move runs' "the window was not closed during the move"
expect "$log4" '^veltrane-shell: command vault_move -> ok$' "the move did not complete"
closed_at=$(grep -n '^selftest: the window is closed$' "$log4" | cut -d: -f1)
moved_at=$(grep -n '^veltrane-shell: command vault_move -> ok$' "$log4" | cut -d: -f1)
[ -n "$closed_at" ] && [ -n "$moved_at" ] && [ "$closed_at" -lt "$moved_at" ] ||
  fail "the move did not end after the window was closed (closed at line ${closed_at:-?}, moved at ${moved_at:-?})"
[ -e "$moved" ] && fail "the moved folder is still in place"
entry=$(sqlite3 "$big_home/.veltrane/vault.db" "SELECT vault_path FROM vault_items WHERE original_path = '$moved'" 2>&1)
if [ -z "$entry" ] || [ ! -d "$entry" ]; then
  fail "no vault row with its entry for the moved folder: $entry"
else
  files=$(find "$entry" -type f | wc -l)
  echo "the vault holds the moved folder with its row: $files files in $entry"
  [ "$files" = 1000 ] || fail "the vault holds $files of the 1000 moved files"
fi
if [ -n "${later_pid:-}" ]; then
  app_pid=$later_pid
  if wait_for "$log5" "veltrane-shell: page loaded" "$later_pid"; then
    windows=$(xwininfo -root -tree | grep -cF '"Veltrane — ')
    [ "$windows" = 1 ] || fail "$windows windows titled Veltrane once the first copy had ended (want 1)"
    close_and_expect_zero "$log5"
  else
    wait "$later_pid"
    fail "the start that waited for the first copy did not open its window (status $?)"
  fi
fi

# The Health view opened three times on a fresh home: the web process's share of a core while
# each of the first two readings took its process sample (see selftest_health.cpp).
log6="$work/health.log"
mkdir -p "$work/health-home"
start_app "$log6" health "$work/health-home"
wait_for_exit
[ "$status" = 0 ] || fail "exit status $status of the Health view's run (want 0)"
for n in 1 2 3; do
  line=$(grep -E "^selftest: health opening $n reading [0-9]+ snapshot [0-9]+ top " "$log6")
  if [ -z "$line" ]; then fail "no readings measured at the Health view's opening $n"; continue; fi
  echo "${line#selftest: }"
  read -r reading snapshot < <(awk '{print $6, $8}' <<<"$line")
  [ "$reading" -le 25 ] ||
    fail "opening Health ($n): the web process used $reading % of a core while the first reading sampled (at most 25)"
  [ "$snapshot" -le 25 ] ||
    fail "opening Health ($n): the web process used $snapshot % of a core while the snapshot's reading sampled (at most 25)"
done

# The web process killed twice (see selftest_web_process.cpp).
log7="$work/web-process.log"
mkdir -p "$work/web-process-home"
start_app "$log7" web-process "$work/web-process-home"
end_web_process() {
  local text=$1 pid comm
  wait_for "$log7" "selftest: $text: " "$app_pid" || return
  for pid in $(sed -nE "s/^selftest: $text: //p" "$log7"); do
    comm=$(cat "/proc/$pid/comm" 2>/dev/null)
    if [[ "$comm" != WebKitWebProces* ]]; then fail "process $pid is '$comm', not the web process"; continue; fi
    kill -KILL "$pid"
  done
}
end_web_process "ready for the web process to end"
end_web_process "ready for the web process to end again"
wait_for_exit
[ "$status" = 0 ] || fail "exit status $status after the web process was killed (want 0)"
grep -E '^selftest: (after|the window|the keyboard|Reload|then)' "$log7"
expect "$log7" '^selftest: after its process ended the page came back: shown$' \
  "the page did not come back after its web process was killed"
expect "$log7" "^selftest: the window says: Veltrane's window was reloaded because a problem occurred\.$" \
  "the window did not say that it loaded its page again"
[ -s "$work/reloaded.png" ] || fail "no picture of the window after the page came back"
expect "$log7" '^selftest: after a second end at once, loads started: 0$' "a page killed again at once was loaded again"
expect "$log7" "^selftest: the window says: A problem repeatedly occurred in Veltrane's window\. \| \[Reload\]$" \
  "the window did not say that its page stopped again, with Reload"
[ -s "$work/stopped-again.png" ] || fail "no picture of the window after the second kill"
expect "$log7" '^selftest: Reload brought the page back: shown$' "Reload did not bring the page back"
expect "$log7" '^selftest: then the window says: nothing$' "the notice stayed after Reload"
focus=$(grep -E '^selftest: (then )?the keyboard focus is on ' "$log7" | sed -E 's/^selftest: (then )?the keyboard focus is on //' | tr '\n' ',')
[ "$focus" = "the page,the button Reload,the page," ] ||
  fail "the keyboard focus after each step: $focus (want the page, the button Reload, the page)"

# Usage events and the window's policy, against listeners on loopback: the default build,
# then one built with the address http://127.0.0.1:PORT/events (see selftest_events.cpp).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
variant="$work/dist-events"
root=$(cd "$dist/.." && pwd)
if ! (cd "$root" && VITE_USAGE_EVENTS_BASE="http://127.0.0.1:$port/events" node_modules/.bin/vite build \
  --outDir "$variant" --emptyOutDir --logLevel error) >"$work/vite-events.log" 2>&1; then
  cat "$work/vite-events.log"
  fail "the page could not be built with a usage-events address"
fi
export VELTRANE_SELFTEST_LISTEN=$port
log8="$work/events-default.log" log9="$work/events-named.log"
mkdir -p "$work/events-default-home" "$work/events-named-home"
start_app "$log8" events "$work/events-default-home"
wait_for_exit
[ "$status" = 0 ] || fail "exit status $status of the default build's events run (want 0)"
if [ -f "$variant/index.html" ]; then
  export VELTRANE_SELFTEST_DIST=$variant
  start_app "$log9" events "$work/events-named-home"
  wait_for_exit
  unset VELTRANE_SELFTEST_DIST
  [ "$status" = 0 ] || fail "exit status $status of the events run with an address (want 0)"
fi
unset VELTRANE_SELFTEST_LISTEN
grep -E '^selftest: (usage|probe|policy|listener)' "$log8" | sed 's/^/default build: /'
grep -E '^selftest: (usage|probe|policy|listener)' "$log9" | sed 's/^/built with an address: /'
expect "$log8" '^selftest: usage events that arrived: 0$' "the default build posted usage events"
expect "$log9" '^selftest: usage events that arrived: 2$' "the page built with an address did not post its two start events"
for event in launch install; do
  expect "$log9" "^selftest: listener got POST /events/analytics from veltrane://localhost: \{\"event_name\":\"$event\",\"platform\":\"other\"\}$" \
    "the usage event $event did not arrive as it should"
done
for probe in exact other-path longer-path other-host other-port; do
  expect "$log8" "^selftest: probe $probe: page failed, listener nothing$" "default build: the page reached $probe"
  if [ "$probe" = exact ]; then
    expect "$log9" '^selftest: probe exact: page answered 204, listener got it$' "the page could not post to its usage-events address"
  else
    expect "$log9" "^selftest: probe $probe: page failed, listener nothing$" "the policy let the page reach $probe"
  fi
done
expect "$log8" '^selftest: policy violations: 5 ' "default build: not every probe was stopped by the policy"
expect "$log9" '^selftest: policy violations: 4 ' "built with an address: not every other probe was stopped by the policy"

if [ "$failures" -ne 0 ]; then
  echo "--- first start ---"; cat "$log1"
  echo "--- second start ---"; cat "$log2" 2>/dev/null
  echo "--- third start (busy) ---"; cat "$log3" 2>/dev/null
  echo "--- fourth start (move) ---"; cat "$log4" 2>/dev/null
  echo "--- start while the fourth finished its move ---"; cat "$log5" 2>/dev/null
  echo "--- the Health view ---"; cat "$log6" 2>/dev/null
  echo "--- the web process killed ---"; cat "$log7" 2>/dev/null
  echo "--- usage events, default build ---"; cat "$log8" 2>/dev/null
  echo "--- usage events, built with an address ---"; cat "$log9" 2>/dev/null
  exit 1
fi
echo "real window: all checks passed (screenshots: $work/screenshot.png, $work/view-*.png)"
