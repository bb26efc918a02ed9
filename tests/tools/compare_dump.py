#!/usr/bin/env python3
"""Compares `quarix-msg dump AREA` with `msgref.py dump AREA`, byte for byte per line.

The library's header has no *.MSG times_read or cost, and it keeps the MSGUID attribute bit
of Squish to itself, so msgref's objects are reduced to what the library can know before
they are encoded again the way msgref encodes them:

  Squish: the tool's keys in the tool's order; attr without MSGUID (0x00020000); msgref's
          umsgid_field, clen and text_len are dropped.
  *.MSG:  msgref's own key order without times_read and cost.

usage: compare_dump.py MSGREF QUARIX_MSG AREA      (exit 0 when equal)
"""
import json
import subprocess
import sys

TOOL_KEYS = ["num", "uid", "attr", "from", "to", "subj", "orig", "dest", "date_written",
             "date_arrived", "utc_ofs", "replyto", "replies", "ftsc_date", "ctrl", "text"]
MSGUID = 0x00020000


def expected_lines(msgref_out, squish):
    lines = []
    for raw in msgref_out.splitlines():
        obj = json.loads(raw)
        if squish:
            obj["attr"] &= ~MSGUID
            obj = {k: obj[k] for k in TOOL_KEYS}
        else:
            obj.pop("times_read")
            obj.pop("cost")
        lines.append(json.dumps(obj, ensure_ascii=True))
    return lines


def main(argv):
    msgref, tool, area = argv[1:4]
    ref = subprocess.run([sys.executable, msgref, "dump", area], capture_output=True)
    got = subprocess.run([tool, "dump", area], capture_output=True)
    if ref.returncode != 0 or got.returncode != 0:
        print("msgref exit %d, quarix-msg exit %d: %s %s" % (ref.returncode, got.returncode,
              ref.stdout.decode("latin-1"), got.stderr.decode("latin-1")))
        return 1
    want = expected_lines(ref.stdout.decode("ascii"), area.startswith("$"))
    have = got.stdout.decode("latin-1").splitlines()
    status = 0
    if len(want) != len(have):
        print("msgref dumps %d messages, quarix-msg %d" % (len(want), len(have)))
        status = 1
    for k, (w, h) in enumerate(zip(want, have), 1):
        if w != h:
            print("message %d differs:\n  msgref:     %s\n  quarix-msg: %s" % (k, w, h))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
