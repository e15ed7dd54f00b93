#!/usr/bin/env bash
# Every vault command timed inside one process (bench_vault_command_time: only the command,
# not the start of a program), this build beside an earlier one, on generated vaults whose
# entries are real files with their rows:
#   - at 32,000 entries: vault_list, vault_purge with nothing expired, vault_move of one
#     file, vault_restore and vault_delete_permanently of one entry;
#   - at 8,000 entries: vault_purge with every entry expired and vault_purge_all, beside one
#     vault_list of that vault;
#   - a same-volume vault_move of a folder of 100,000 files, beside `mv` (hyperfine);
#   - the fsync and fdatasync calls of vault_purge_all at 8,000 entries (strace of
#     veltrane-cmd).
# Medians in milliseconds; the earlier build's figures are "before".
#
#   bench/bench_vault_commands.sh [BEFORE_BUILD]
#   BEFORE_BUILD (or BEFORE=...)  an earlier build folder holding veltrane-cmd and
#                                 bench/bench_vault_command_time (left out when not given)
#   BENCH_RUNS=10                 timed runs of each command
#   BENCH_PURGE_RUNS=BENCH_RUNS   timed runs of the earlier build's purges at 8,000 entries
#                                 (minutes each before they were made one transaction; 0: none)
set -euo pipefail
cd "$(dirname "$0")/.."
before=${1:-${BEFORE:-}}
runs=${BENCH_RUNS:-10}
purge_runs=${BENCH_PURGE_RUNS:-$runs}
for tool in hyperfine sqlite3 python3 strace; do
  command -v "$tool" >/dev/null || { echo "bench_vault_commands: $tool is missing" >&2; exit 1; }
done
builds=(now)
declare -A dir=([now]=$(realpath build))
if [ -n "$before" ]; then
  builds+=(before)
  dir[before]=$(realpath "$before")
fi
for b in "${builds[@]}"; do
  for f in veltrane-cmd bench/bench_vault_command_time; do
    [ -x "${dir[$b]}/$f" ] || { echo "bench_vault_commands: ${dir[$b]}/$f is missing (make build)" >&2; exit 1; }
  done
done
now_cmd=${dir[now]}/veltrane-cmd

work=$(mktemp -d /tmp/veltrane-bench-vault-XXXXXX)
trap 'rm -rf "$work"' EXIT

# make_vault HOME COUNT EXPIRES: a home whose vault holds COUNT entries (files of 1 KiB)
# with their rows, each expiring at EXPIRES.
make_vault() {
  local home=$1 count=$2 expires=$3
  mkdir -p "$home"
  HOME="$home" "$now_cmd" init_vault >/dev/null
  python3 - "$home" "$count" "$expires" <<'EOF'
import os, sqlite3, sys
home, count, expires = sys.argv[1], int(sys.argv[2]), sys.argv[3]
vault = os.path.join(home, ".veltrane", "vault")
block = b"v" * 1024
rows = []
for n in range(1, count + 1):
    entry = os.path.join(vault, f"20260101_000000_{n}")
    with open(entry, "wb") as f:
        f.write(block)
    moved = f"2026-01-01T00:{n // 60 % 60:02d}:{n % 60:02d}.{n:06d}+00:00"
    rows.append((os.path.join(home, "Library/Caches", f"entry-{n}"), entry, f"entry-{n}", 1024, moved, expires, "Caches"))
db = sqlite3.connect(os.path.join(home, ".veltrane", "vault.db"))
db.executemany("INSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
db.commit()
EOF
}

echo "generating vaults in $work ..."
make_vault "$work/t32000" 32000 "2099-01-01T00:00:00+00:00"
make_vault "$work/t8000" 8000 "2099-01-01T00:00:00+00:00"
make_vault "$work/t8000x" 8000 "2001-01-01T00:00:00+00:00"
mkdir -p "$work/t100k"
python3 - "$work/t100k/big" <<'EOF'
import os, sys
root = sys.argv[1]
for d in range(100):
    os.makedirs(os.path.join(root, f"d{d}"))
    for f in range(1000):
        open(os.path.join(root, f"d{d}", f"f{f}"), "wb").close()
EOF

# Each command that changes the vault starts from the same state, made by a script of its
# own before every run (not timed).
script() {  # script NAME BODY: the path of a script holding BODY
  printf '%s\n' "$2" >"$work/$1.sh"
  echo "bash $work/$1.sh"
}
# One entry with a known id (900000) and no item at its place, for restore and delete.
one_entry() {
  local h=$1
  cat <<EOS
rm -rf '$h/Library/Caches/one'
sqlite3 '$h/.veltrane/vault.db' "DELETE FROM vault_items WHERE id = 900000; INSERT INTO vault_items (id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category) VALUES (900000, '$h/Library/Caches/one', '$h/.veltrane/vault/one', 'one', 1024, '2026-02-01T00:00:00+00:00', '2099-01-01T00:00:00+00:00', 'Caches')"
head -c 1024 /dev/zero >'$h/.veltrane/vault/one'
EOS
}

# The two builds take turns, one run each, so that the machine's load weighs on both alike.
declare -A samples median
time_one() {  # time_one NAME BUILD HOME PREPARE COMMAND [JSON]: one timed run
  local name=$1 b=$2 home=$3
  shift 3
  local out
  out=$(HOME="$home" "${dir[$b]}/bench/bench_vault_command_time" 1 "$@") ||
    { echo "bench_vault_commands: $name ($b) failed" >&2; exit 1; }
  samples[$name,$b]+="${out%% *} "
}
med() { python3 -c "import statistics, sys; print('%.3f' % statistics.median(map(float, sys.argv[1:])))" $1; }

for b in "${builds[@]}"; do
  rm -rf "$work/h32000-$b" "$work/h8000-$b" && cp -a "$work/t32000" "$work/h32000-$b" && cp -a "$work/t8000" "$work/h8000-$b"
  HOME="$work/t100k" "${dir[$b]}/veltrane-cmd" init_vault >/dev/null
  script "item-$b" "mkdir -p '$work/h32000-$b/Downloads' && head -c 1024 /dev/zero >'$work/h32000-$b/Downloads/item'" >/dev/null
  script "one-$b" "$(one_entry "$work/h32000-$b")" >/dev/null
  script "expired-$b" "rm -rf '$work/h8000-$b' && cp -a '$work/t8000x' '$work/h8000-$b'" >/dev/null
  script "all-$b" "rm -rf '$work/h8000-$b' && cp -a '$work/t8000' '$work/h8000-$b'" >/dev/null
done
hb="$work/t100k"
back=$(script big "for e in '$hb'/.veltrane/vault/*_big; do [ -e \"\$e\" ] && mv \"\$e\" '$hb/big'; done; sqlite3 '$hb/.veltrane/vault.db' 'DELETE FROM vault_items'; true")
names=(vault_list@32000 vault_purge@32000 vault_move@32000 vault_restore@32000 vault_delete_permanently@32000
  vault_list@8000 vault_purge_expired@8000 vault_purge_all@8000 vault_move@100000-files)
echo "timing ${builds[*]}, $runs rounds ..."
for round in $(seq 1 "$runs"); do
  for b in "${builds[@]}"; do
    h="$work/h32000-$b" h8="$work/h8000-$b"
    time_one vault_list@32000 "$b" "$h" - vault_list
    time_one vault_purge@32000 "$b" "$h" - vault_purge
    time_one vault_move@32000 "$b" "$h" "bash $work/item-$b.sh" \
      vault_move "{\"path\":\"$h/Downloads/item\",\"retentionDays\":14,\"category\":\"Downloads\"}"
    time_one vault_restore@32000 "$b" "$h" "bash $work/one-$b.sh" vault_restore '{"id":900000}'
    time_one vault_delete_permanently@32000 "$b" "$h" "bash $work/one-$b.sh" vault_delete_permanently '{"id":900000}'
    time_one vault_list@8000 "$b" "$work/t8000" - vault_list
    if [ "$b" = now ] || [ "$round" -le "$purge_runs" ]; then
      time_one vault_purge_expired@8000 "$b" "$h8" "bash $work/expired-$b.sh" vault_purge
      time_one vault_purge_all@8000 "$b" "$h8" "bash $work/all-$b.sh" vault_purge_all
    fi
    time_one vault_move@100000-files "$b" "$hb" "$back" \
      vault_move "{\"path\":\"$hb/big\",\"retentionDays\":14,\"category\":\"Downloads\"}"
    $back
  done
done
for key in "${!samples[@]}"; do median[$key]=$(med "${samples[$key]}"); done
hyperfine -N --runs "$runs" --prepare "$(script mv-back "[ -e '$work/t100k/big' ] || mv '$work/t100k/moved' '$work/t100k/big'")" \
  --export-json "$work/mv.json" "mv $work/t100k/big $work/t100k/moved" >/dev/null 2>&1
mv_ms=$(python3 -c "import json, statistics, sys; print('%.3f' % (statistics.median(json.load(open(sys.argv[1]))['results'][0]['times']) * 1000))" "$work/mv.json")

echo
echo "| command | before ms | now ms | now / before |"
echo "|---|---:|---:|---:|"
for n in "${names[@]}"; do
  [ -n "${median[$n,now]:-}" ] || continue  # not timed (BENCH_PURGE_RUNS=0)
  w=${median[$n,now]}
  if [ -n "$before" ]; then
    p=${median[$n,before]:-}
    if [ -n "$p" ]; then
      echo "| $n | $p | $w | $(python3 -c "print('%.2f' % ($w / $p))") |"
    else
      echo "| $n | | $w | |"
    fi
  else
    echo "| $n | | $w | |"
  fi
done
echo "| mv of the 100,000-file folder (the mv tool) | | $mv_ms | |"
for b in "${builds[@]}"; do
  l=${median[vault_list@8000,$b]}
  [ -n "${median[vault_purge_all@8000,$b]:-}" ] || continue
  echo "$b: at 8,000 entries purge = $(python3 -c "print('%.1f' % (${median[vault_purge_expired@8000,$b]} / $l))") x vault_list," \
    "purge-all = $(python3 -c "print('%.1f' % (${median[vault_purge_all@8000,$b]} / $l))") x vault_list"
done

echo
echo "fsync and fdatasync calls of vault_purge_all at 8,000 entries:"
for b in "${builds[@]}"; do
  rm -rf "$work/h8000-$b" && cp -a "$work/t8000" "$work/h8000-$b"
  HOME="$work/h8000-$b" strace -f -c -e trace=fsync,fdatasync -o "$work/strace-$b" "${dir[$b]}/veltrane-cmd" vault_purge_all >/dev/null
  echo "  $b: $(awk '$NF ~ /^f(data)?sync$/ {n += $4} END {print n + 0}' "$work/strace-$b")"
done

echo
echo "system calls of one run at 32,000 entries (strace -c of veltrane-cmd; counts do not depend on the load):"
printf '%-28s' command; for b in "${builds[@]}"; do printf '%16s%16s' "$b calls" "$b syncs"; done; echo
for call in "vault_list" "vault_purge" "vault_restore {\"id\":900000}" "vault_delete_permanently {\"id\":900000}"; do
  set -- $call
  printf '%-28s' "$1"
  for b in "${builds[@]}"; do
    bash "$work/one-$b.sh"
    HOME="$work/h32000-$b" strace -f -c -o "$work/sc" "${dir[$b]}/veltrane-cmd" "$@" >/dev/null || true
    printf '%16s%16s' "$(awk '$NF == "total" {print $4}' "$work/sc")" \
      "$(awk '$NF ~ /^f(data)?sync$/ {n += $4} END {print n + 0}' "$work/sc")"
  done
  echo
done
