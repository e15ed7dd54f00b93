#!/usr/bin/env python3
"""Times shell commands round by round, one run of each per round, so that load from
elsewhere on a shared machine falls on all of them alike (hyperfine runs each command's
runs back to back). Prints per command the median, the quartiles, the fastest run and
the median's ratio to the first command's, and the median CPU time (user + system, all
threads), which load from elsewhere disturbs less than the clock; --json writes the times.

usage: interleaved.py [--runs N] [--warmup W] [--json OUT] NAME CMD [NAME CMD ...]
"""
import argparse
import json
import resource
import statistics
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--json")
    ap.add_argument("pairs", nargs="+")
    args = ap.parse_args()
    if len(args.pairs) % 2:
        sys.exit("interleaved.py: NAME CMD pairs expected")
    cmds = list(zip(args.pairs[0::2], args.pairs[1::2]))
    times = {name: [] for name, _ in cmds}
    cpu = {name: [] for name, _ in cmds}
    for rnd in range(args.warmup + args.runs):
        for name, cmd in cmds:
            used = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            r = subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            took = time.perf_counter() - start
            now = resource.getrusage(resource.RUSAGE_CHILDREN)
            spent = (now.ru_utime - used.ru_utime) + (now.ru_stime - used.ru_stime)
            if r.returncode != 0:
                sys.exit(f"interleaved.py: {name} failed ({r.returncode}): {cmd}")
            if rnd >= args.warmup:
                times[name].append(took)
                cpu[name].append(spent)
    base = statistics.median(times[cmds[0][0]])
    print(f"{'command':<34} {'median':>9} {'p25-p75':>17} {'fastest':>9} {'vs first':>9} {'CPU':>9}")
    for name, _ in cmds:
        t = sorted(times[name])
        q = statistics.quantiles(t, n=4) if len(t) > 1 else [t[0]] * 3
        med = statistics.median(t)
        c = statistics.median(cpu[name])
        print(f"{name:<34} {med*1000:7.1f}ms {q[0]*1000:7.1f}-{q[2]*1000:7.1f}ms {t[0]*1000:7.1f}ms {med/base:8.2f}x "
              f"{c*1000:7.1f}ms")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({name: {"wall": times[name], "cpu": cpu[name]} for name, _ in cmds}, f)


if __name__ == "__main__":
    main()
