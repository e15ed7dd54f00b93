#!/usr/bin/env bash
# Every vault command through veltrane-cmd (no page, no HTTP), this build beside an earlier
# one, on generated vaults whose entries are real files with their rows:
#   - at 32,000 entries: vault_list, vault_purge with nothing expired, vault_move of one
#     file, vault_restore and vault_delete_permanently of one entry;
#   - at 8,000 entries: vault_purge with every entry expired and vault_purge_all, beside one
#     vault_list of that vault;
#   - a same-volume vault_move of a folder of 100,000 files, beside `mv`;
#   - the fsync and fdatasync calls of vault_purge_all at 8,000 entries (strace).
# hyperfine medians; the earlier build's figures are "before".
#
#   bench/bench_vault_commands.sh [BEFORE_CMD]
#   BEFORE_CMD (or BEFORE=...)  an earlier build's veltrane-cmd (left out when not given)
#   BENCH_RUNS=10               timed runs of each command
set -euo pipefail
cd "$(dirname "$0")/.."
now=$(realpath build/veltrane-cmd)
before=${1:-${BEFORE:-}}
runs=${BENCH_RUNS:-10}
for tool in hyperfine sqlite3 python3 strace; do
  command -v "$tool" >/dev/null || { echo "bench_vault_commands: $tool is missing" >&2; exit 1; }
done
[ -x "$now" ] || { echo "bench_vault_commands: build/veltrane-cmd is missing (make build)" >&2; exit 1; }
[ -z "$before" ] || before=$(realpath "$before")

work=$(mktemp -d /tmp/veltrane-bench-vault-XXXXXX)
trap 'rm -rf "$work"' EXIT

# make_vault HOME COUNT EXPIRES: a home whose vault holds COUNT entries (files of 1 KiB)
# with their rows, each expiring at EXPIRES.
make_vault() {
  local home=$1 count=$2 expires=$3
  mkdir -p "$home"
  HOME="$home" "$now" init_vault >/dev/null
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

builds=(now)
[ -n "$before" ] && builds+=(before)
cmd_of() { if [ "$1" = now ]; then echo "$now"; else echo "$before"; fi; }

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

# A fresh copy of template T as home H, for commands that change the vault.
fresh() { echo "rm -rf $2 && cp -a $1 $2"; }
# One entry with a known id, for restore and delete.
one_entry() {
  local h=$1
  echo "rm -rf $h/Library/Caches/one && sqlite3 $h/.veltrane/vault.db \"DELETE FROM vault_items WHERE id = 900000; \
INSERT INTO vault_items (id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category) VALUES \
(900000, '$h/Library/Caches/one', '$h/.veltrane/vault/one', 'one', 1024, '2026-02-01T00:00:00+00:00', \
'2099-01-01T00:00:00+00:00', 'Caches')\" && head -c 1024 /dev/zero > $h/.veltrane/vault/one"
}

results=()
time_it() {  # time_it NAME BUILD PREPARE COMMAND
  local name=$1 build=$2 prepare=$3 command=$4 out="$work/$name-$2.json"
  if [ -n "$prepare" ]; then
    hyperfine -N --runs "$runs" --prepare "$prepare" --export-json "$out" "$command" >/dev/null 2>&1
  else
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$out" "$command" >/dev/null 2>&1
  fi
  results+=("$name $build $out")
}

for b in "${builds[@]}"; do
  c=$(cmd_of "$b")
  h="$work/h32000-$b"
  rm -rf "$h" && cp -a "$work/t32000" "$h"
  time_it vault_list@32000 "$b" "" "env HOME=$h $c vault_list"
  time_it vault_purge@32000 "$b" "" "env HOME=$h $c vault_purge"
  time_it vault_move@32000 "$b" "bash -c 'mkdir -p $h/Downloads && head -c 1024 /dev/zero > $h/Downloads/item'" \
    "env HOME=$h $c vault_move {\"path\":\"$h/Downloads/item\",\"retentionDays\":14,\"category\":\"Downloads\"}"
  time_it vault_restore@32000 "$b" "bash -c \"$(one_entry "$h")\"" "env HOME=$h $c vault_restore {\"id\":900000}"
  time_it vault_delete_permanently@32000 "$b" "bash -c \"$(one_entry "$h")\"" \
    "env HOME=$h $c vault_delete_permanently {\"id\":900000}"
  h8="$work/h8000-$b"
  rm -rf "$h8" && cp -a "$work/t8000" "$h8"
  time_it vault_list@8000 "$b" "" "env HOME=$h8 $c vault_list"
  time_it vault_purge_expired@8000 "$b" "bash -c '$(fresh "$work/t8000x" "$h8")'" "env HOME=$h8 $c vault_purge"
  time_it vault_purge_all@8000 "$b" "bash -c '$(fresh "$work/t8000" "$h8")'" "env HOME=$h8 $c vault_purge_all"
  hb="$work/t100k"
  time_it "vault_move@100000-files" "$b" \
    "bash -c 'for e in $hb/.veltrane/vault/*_big; do [ -e \$e ] && mv \$e $hb/big; done; \
sqlite3 $hb/.veltrane/vault.db \"DELETE FROM vault_items\" 2>/dev/null; true'" \
    "env HOME=$hb $c vault_move {\"path\":\"$hb/big\",\"retentionDays\":14,\"category\":\"Downloads\"}"
  HOME="$hb" "$c" init_vault >/dev/null
done
time_it "mv@100000-files" tool "bash -c '[ -e $work/t100k/big ] || mv $work/t100k/moved $work/t100k/big'" \
  "mv $work/t100k/big $work/t100k/moved"

python3 - "${results[@]}" <<'EOF'
import json, statistics, sys
med = {}
for spec in sys.argv[1:]:
    name, build, path = spec.split(" ", 2)
    with open(path) as f:
        med[(name, build)] = statistics.median(json.load(f)["results"][0]["times"]) * 1000
names = list(dict.fromkeys(n for n, _ in med))
print("| command | before ms | now ms | now / before |")
print("|---|---:|---:|---:|")
for n in names:
    if n.startswith("mv@"):
        print(f"| {n} (the mv tool) | | {med[(n, 'tool')]:.1f} | |")
        continue
    b, w = med.get((n, "before")), med[(n, "now")]
    ratio = f"{w / b:.2f}" if b else ""
    print(f"| {n} | {b:.1f} | {w:.1f} | {ratio} |" if b else f"| {n} | | {w:.1f} | |")
for build in ("before", "now"):
    if (f"vault_list@8000", build) in med:
        l = med[("vault_list@8000", build)]
        print(f"{build}: purge of 8,000 = {med[('vault_purge_expired@8000', build)] / l:.1f} x vault_list, "
              f"purge-all of 8,000 = {med[('vault_purge_all@8000', build)] / l:.1f} x vault_list")
EOF

echo
echo "fsync and fdatasync calls of vault_purge_all at 8,000 entries:"
for b in "${builds[@]}"; do
  c=$(cmd_of "$b")
  rm -rf "$work/h8000-$b" && cp -a "$work/t8000" "$work/h8000-$b"
  HOME="$work/h8000-$b" strace -f -c -e trace=fsync,fdatasync -o "$work/strace-$b" "$c" vault_purge_all >/dev/null
  echo "  $b: $(awk '$NF ~ /^f(data)?sync$/ {n += $4} END {print n + 0}' "$work/strace-$b")"
done
