#!/usr/bin/env python3
"""Prints the median of each command of one or more hyperfine JSON exports and its ratio
to the first command (the Veltrane one): ratio > 1 means the other tool is slower."""
import json
import statistics
import sys

rows = []
for path in sys.argv[1:]:
    with open(path) as f:
        for r in json.load(f)["results"]:
            rows.append((r["command"], statistics.median(r["times"]), len(r["times"])))
base = rows[0][1]
print(f"{'command':<34} {'median s':>9} {'runs':>5} {'vs first':>9}")
for name, med, n in rows:
    print(f"{name:<34} {med:>9.3f} {n:>5} {med / base:>8.2f}x")
