#!/usr/bin/env python3
"""Generates the benchmark home for detect_duplicates and find_large_files.

Layout under OUT/home (macOS-shaped): Desktop, Documents, Downloads, Movies, Music.
- ~92,000 small files (under 1 MiB, some equal to one another) in nested folders;
- GROUPS duplicate groups of files of 1 MiB or more (pairs, triples, a few larger groups),
  spread over the three roots;
- same-size files that differ: pairs with an equal first 64 KiB and a different tail, and
  same-size files that differ at once;
- files of a unique size (only their metadata is read), hard links to group members,
  symbolic links, and some groups placed deeper than the finder's depth limit;
- large sparse files (100 MiB to 2 GiB) in Movies and Music for find_large_files.

Files of 1 MiB or more hold random bytes in their first and last 64 KiB and a hole in
between, so the tree needs little disk while every byte still has to be read to compare.
The tree is rebuilt only when its parameters change (a stamp file records them).

With --tails N the home holds instead N files of one size (1 MiB) over the three roots
that share their first 4 KiB and differ only in their last bytes (sparse files with
bitmaps of one header in mind), every 25th a copy of the one before it: the case that
only reading on to the end tells apart.
"""
import argparse
import json
import os
import random
import shutil
import sys

MiB = 1 << 20
EDGE = 64 * 1024


def write_big(path, size, head, tail):
    with open(path, "wb") as f:
        f.truncate(size)
        f.write(head)
        f.seek(size - len(tail))
        f.write(tail)


def write_tails(out, count, seed):
    rng = random.Random(seed)
    head = rng.randbytes(4096)
    tail = b""
    for i in range(count):
        if i % 25 != 24:
            tail = rng.randbytes(16)
        d = os.path.join(out, "home", ["Desktop", "Documents", "Downloads"][i % 3], f"f{i % 7}")
        os.makedirs(d, exist_ok=True)
        write_big(os.path.join(d, f"img{i}.raw"), MiB, head, tail)
    return count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?", default="/tmp/veltrane-bench-dupes")
    ap.add_argument("--small", type=int, default=92000)
    ap.add_argument("--groups", type=int, default=2000)
    ap.add_argument("--tail-pairs", type=int, default=600)
    ap.add_argument("--prefix-differ", type=int, default=1000)
    ap.add_argument("--unique", type=int, default=4000)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--tails", type=int, default=0)
    args = ap.parse_args()

    params = vars(args).copy()
    params["version"] = 2
    stamp = os.path.join(args.out, "stamp.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                print(f"tree up to date: {args.out}")
                return
    shutil.rmtree(args.out, ignore_errors=True)
    if args.tails:
        nfiles = write_tails(args.out, args.tails, args.seed)
        with open(stamp, "w") as f:
            json.dump(params, f)
        print(f"generated {nfiles} files under {os.path.join(args.out, 'home')}")
        return
    rng = random.Random(args.seed)
    home = os.path.join(args.out, "home")
    roots = ["Desktop", "Documents", "Downloads"]

    # Folder skeleton: depth 1 to 4 below each root (files inside are at depth 2 to 5).
    folders = {r: [] for r in roots}
    for r in roots:
        for a in range(12):
            for b in range(6):
                for c in range(3):
                    d = os.path.join(home, r, f"p{a}", f"q{b}", f"r{c}")
                    os.makedirs(d, exist_ok=True)
                    folders[r].append(d)
                    folders[r].append(os.path.dirname(d))
                    folders[r].append(os.path.dirname(os.path.dirname(d)))
        folders[r] = sorted(set(folders[r]))
    all_folders = [d for r in roots for d in folders[r]]
    nfiles = 0

    def place(root=None):
        return rng.choice(folders[root] if root else all_folders)

    # Small files, a tenth of them copies of an earlier one.
    small_contents = []
    for i in range(args.small):
        if small_contents and rng.random() < 0.1:
            data = rng.choice(small_contents)
        else:
            data = rng.randbytes(rng.randint(1, 2048))
            if len(small_contents) < 2000:
                small_contents.append(data)
        with open(os.path.join(place(), f"s{i}.txt"), "wb") as f:
            f.write(data)
        nfiles += 1

    sizes_used = set()

    def fresh_size(lo=MiB, hi=MiB + MiB // 5):
        while True:
            s = rng.randint(lo, hi)
            if s not in sizes_used:
                sizes_used.add(s)
                return s

    # Duplicate groups.
    group_members = []
    for g in range(args.groups):
        size = fresh_size()
        head, tail = rng.randbytes(EDGE), rng.randbytes(EDGE)
        r = rng.random()
        n = 2 if r < 0.75 else 3 if r < 0.95 else rng.randint(4, 6)
        deep = g % 40 == 0  # one copy beyond the depth limit
        members = []
        for k in range(n):
            d = place(roots[(g + k) % 3])
            if deep and k == n - 1:
                d = os.path.join(d, "x", "y")
                os.makedirs(d, exist_ok=True)
            p = os.path.join(d, f"g{g}_{k}.bin")
            write_big(p, size, head, tail)
            members.append(p)
            nfiles += 1
        group_members.append(members)

    # Same size, same first 64 KiB, different tail: to be told apart only by reading on.
    for i in range(args.tail_pairs):
        size = fresh_size()
        head = rng.randbytes(EDGE)
        for k in range(2):
            write_big(os.path.join(place(), f"t{i}_{k}.bin"), size, head, rng.randbytes(EDGE))
            nfiles += 1

    # Same size, different from the first byte.
    for i in range(args.prefix_differ):
        size = fresh_size() if i % 3 == 0 else size
        write_big(os.path.join(place(), f"d{i}.bin"), size, rng.randbytes(EDGE), rng.randbytes(EDGE))
        nfiles += 1

    # Unique sizes: metadata only.
    for i in range(args.unique):
        size = fresh_size(MiB, 64 * MiB)
        write_big(os.path.join(place(), f"u{i}.dat"), size, rng.randbytes(4096), rng.randbytes(4096))
        nfiles += 1

    # Hard links to group members and symbolic links to files and folders.
    for i in range(100 if group_members else 0):
        src = rng.choice(group_members)[0]
        os.link(src, os.path.join(place(), f"h{i}.bin"))
        os.symlink(src, os.path.join(place(), f"l{i}.bin"))
    os.symlink(os.path.join(home, "Documents"), os.path.join(home, "Desktop", "docs-link"))

    # Large sparse files for find_large_files.
    for r in ["Movies", "Music"]:
        for i in range(100):
            d = os.path.join(home, r, f"a{i % 10}", f"b{i % 3}")
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, f"big{i}.mkv"), "wb") as f:
                f.truncate(rng.randint(50 * MiB, 2048 * MiB))
                f.write(b"x")
            nfiles += 1

    with open(stamp, "w") as f:
        json.dump(params, f)
    print(f"generated {nfiles} files under {home}")


if __name__ == "__main__":
    sys.exit(main())
