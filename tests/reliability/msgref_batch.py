#!/usr/bin/env python3
"""msgref_batch.py: the reference checker over many areas in one process.

Reads one area path per line on standard input (the "$" rule of msgref.py) and answers one line
each: "sound" or "damaged: <what>".  The first argument is the folder that holds msgref.py.
"""
import sys

sys.path.insert(0, sys.argv[1])
import msgref  # noqa: E402


def check(area):
    problems = []
    try:
        msgref.read_area(area, problems)
    except (msgref.Damage, OSError, ValueError, IndexError) as e:
        return "damaged: %s" % e
    except Exception as e:  # struct.error and anything else the reader raises on bad bytes
        return "damaged: %s" % e
    return "damaged: %s" % "; ".join(problems[:3]) if problems else "sound"


for line in sys.stdin:
    area = line.rstrip("\n")
    if area:
        print(check(area), flush=True)
