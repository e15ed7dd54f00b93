#!/usr/bin/env python3
"""Checks that two replies of one command are the same: byte for byte, or for a scan reply
(--scan) everything but what the moment decides (the root volume's figures, the health
score drawn from them, and the duration); there the items and categories must also come
in the same order and the text must not differ once those fields are put aside.

usage: same_reply.py [--scan] BEFORE.json AFTER.json [LABEL]
"""
import json
import sys

MOMENT = ("total_bytes", "used_bytes", "free_bytes", "scan_duration_ms", "health_score", "health_grade",
          "health_factors")


def main():
    args = sys.argv[1:]
    scan = args and args[0] == "--scan"
    if scan:
        args = args[1:]
    before_path, after_path = args[0], args[1]
    label = args[2] if len(args) > 2 else after_path
    with open(before_path, "rb") as f:
        before = f.read()
    with open(after_path, "rb") as f:
        after = f.read()
    if scan:
        b, a = json.loads(before), json.loads(after)
        for key in MOMENT:
            b.pop(key, None)
            a.pop(key, None)
        same = json.dumps(b, ensure_ascii=False) == json.dumps(a, ensure_ascii=False)
        detail = f"{len(a['items'])} items, {len(a['categories'])} categories"
    else:
        same = before == after
        detail = f"{len(after)} bytes"
    print(f"{label}: reply {'unchanged' if same else 'DIFFERS'} ({detail})")
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
