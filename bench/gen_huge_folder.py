#!/usr/bin/env python3
"""Generates a home folder in macOS layout whose weight is one huge folder.

Usage: gen_huge_folder.py OUT_DIR FILES [--where cache|downloads] [--size BYTES]

--where cache (default): FILES files in one browser cache folder
  (Library/Caches/com.google.Chrome/Default/Cache/Cache_Data), as real homes have them, and
  a few small folders beside it; one worker used to list and read the whole folder.
--where downloads: FILES files directly in Downloads, the top level of a scan target.
--size BYTES gives every file that size (sparse); otherwise sizes vary below 512 KiB, so
the files are never items of their own and the scan's time is its listing and reading.
With --where downloads --size 2097152 every file is an item of the scan (the reply then
holds FILES items twice: in the flat list and in its category).
Names and sizes are deterministic; the tree is rebuilt only when its parameters change.
"""
import argparse
import json
import os
import random
import shutil


def touch(path, nbytes):
    with open(path, "wb") as f:
        f.truncate(nbytes)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("files", type=int)
    ap.add_argument("--where", choices=("cache", "downloads"), default="cache")
    ap.add_argument("--size", type=int, default=0)
    args = ap.parse_args()

    params = vars(args).copy()
    params["version"] = 2
    stamp = os.path.join(args.out, ".stamp.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                print(f"tree up to date: {args.out}")
                return
    shutil.rmtree(args.out, ignore_errors=True)
    rng = random.Random(20270101 + args.files)

    if args.where == "cache":
        huge = os.path.join(args.out, "Library/Caches/com.google.Chrome/Default/Cache/Cache_Data")
    else:
        huge = os.path.join(args.out, "Downloads")
    os.makedirs(huge)
    for i in range(args.files):
        size = args.size or rng.randint(0, 512 * 1024)
        touch(os.path.join(huge, f"{rng.getrandbits(64):016x}_{i}"), size)
    # Small neighbours, so the scan has other targets to do.
    for app in range(20):
        d = os.path.join(args.out, f"Library/Application Support/App{app}")
        os.makedirs(d)
        for i in range(50):
            touch(os.path.join(d, f"f{i}.dat"), rng.randint(0, 200 * 1024))
    with open(stamp, "w") as f:
        json.dump(params, f)
    print(f"{args.files} files in {huge}")


if __name__ == "__main__":
    main()
