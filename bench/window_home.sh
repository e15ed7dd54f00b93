# What the benchmarks of the real window share (sourced by bench_view_cpu.sh and
# bench_window_pauses.sh, from the top of the checkout): the tools they need, the generated
# home, made once for each size and reused, and one run of a measuring program in the
# window under Xvfb on that home.

# need_tools NAME TOOL...: ends the benchmark NAME when a tool is missing.
need_tools() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
  done
}

# generated_home TREE FILES: a home of FILES generated files at TREE, unless one is there.
generated_home() {
  local tree=$1 files=$2
  if [ ! -f "$tree.done-$files" ]; then
    rm -rf "$tree" "$tree".done-*
    python3 bench/gen_home_tree.py "$tree" "$files"
    touch "$tree.done-$files"
  fi
}

# in_window TREE APP [VAR=VALUE...]: APP in the real window under Xvfb with TREE as its home,
# the application's own folders there removed first, none of the desktop session's settings
# and the given ones; what it prints on standard error is dropped.
in_window() {
  local tree=$1 app=$2
  shift 2
  rm -rf "$tree/.veltrane" "$tree/.local" "$tree/.cache"
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$tree" "$@" xvfb-run -a -s "-screen 0 1600x1000x24" "$app" 2>/dev/null
}
