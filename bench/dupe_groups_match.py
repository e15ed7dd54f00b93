#!/usr/bin/env python3
"""Checks detect_duplicates' groups against jdupes' (or fdupes') over the same files.

usage: dupe_groups_match.py HOME OURS.json OTHER.txt [TOOL]
The other tool was run from HOME on Desktop, Documents and Downloads (absolute paths under
HOME, as rmlint writes them, are taken relative to it). Its groups are cut
down to what detect_duplicates considers (files of 1 MiB or more, at most five levels below a
root); groups left with two or more files must equal ours. Hard links are one file to
both tools but each picks its own path for it, so groups are compared as sets of files
(device and inode), and no group of ours may name one file twice.
"""
import json
import os
import sys

MiB = 1 << 20
ROOTS = ("Desktop", "Documents", "Downloads")


def considered(home, rel):
    parts = rel.split("/")
    if parts[0] not in ROOTS or len(parts) - 1 > 5:
        return False
    return os.lstat(os.path.join(home, rel)).st_size >= MiB


def file_id(home, rel):
    st = os.lstat(os.path.join(home, rel))
    return (st.st_dev, st.st_ino)


def as_files(home, group):
    return frozenset(file_id(home, p) for p in group)


def main():
    home, ours_path, other_path = sys.argv[1:4]
    tool = sys.argv[4] if len(sys.argv) > 4 else "jdupes"
    home = os.path.realpath(home)
    with open(ours_path) as f:
        ours = {frozenset(os.path.relpath(p, home) for p in g["paths"]) for g in json.load(f)}
    theirs = set()
    with open(other_path) as f:
        for block in f.read().split("\n\n"):
            files = [os.path.normpath(os.path.relpath(l, home) if os.path.isabs(l) else l)
                     for l in block.splitlines() if l.strip()]
            kept = frozenset(p for p in files if considered(home, p))
            if len(kept) >= 2:
                theirs.add(kept)
    twice = [g for g in ours if len(as_files(home, g)) != len(g)]
    by_file_ours = {as_files(home, g): g for g in ours}
    by_file_theirs = {as_files(home, g): g for g in theirs}
    only_ours = [by_file_ours[k] for k in by_file_ours.keys() - by_file_theirs.keys()]
    only_theirs = [by_file_theirs[k] for k in by_file_theirs.keys() - by_file_ours.keys()]
    print(f"groups: ours {len(ours)}, {tool} (1 MiB+, depth <= 5) {len(theirs)}, "
          f"only ours {len(only_ours)}, only {tool} {len(only_theirs)}, ours naming one file twice {len(twice)}")
    for g in twice[:5]:
        print("  one file twice:", sorted(g))
    for g in only_ours[:5]:
        print("  only ours:", sorted(g))
    for g in only_theirs[:5]:
        print(f"  only {tool}:", sorted(g))
    return 0 if not only_ours and not only_theirs and not twice else 1


if __name__ == "__main__":
    sys.exit(main())
