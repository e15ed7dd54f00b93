#!/usr/bin/env python3
"""Prints the system calls of interest from `strace -c` summaries, one column per file:
how many calls each run made (counts do not depend on the machine's load, unlike times).

usage: strace_counts.py LABEL=FILE [LABEL=FILE ...]
"""
import sys

SHOWN = ("openat", "getdents64", "fcntl", "newfstatat", "fstat", "statx", "close")


def counts(path):
    out = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in SHOWN + ("total",) and parts[3].isdigit():
                out[parts[-1]] = int(parts[3])
    return out


def main():
    runs = [arg.split("=", 1) for arg in sys.argv[1:]]
    table = [(label, counts(path)) for label, path in runs]
    print(f"{'system call':<12}" + "".join(f"{label:>16}" for label, _ in table))
    for name in SHOWN + ("total",):
        print(f"{name:<12}" + "".join(f"{c.get(name, 0):>16,}" for _, c in table))


if __name__ == "__main__":
    main()
