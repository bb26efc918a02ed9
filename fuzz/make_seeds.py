#!/usr/bin/env python3
"""make_seeds.py: writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Run by hand when the seeds are to change; the files it writes are committed.  The Squish and
*.MSG seeds are small areas laid out by the rules of the formats (base header, frames, index;
190-byte header and text), written here directly so that the seeds depend on no library.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def squish_hash(name):
    h = 0
    for c in name:
        if 0x41 <= c <= 0x5A:
            c += 0x20
        h = ((h << 4) & 0xFFFFFFFF) + c
        g = h & 0xF0000000
        if g:
            h |= g >> 24
            h |= g
    return h & 0x7FFFFFFF


def xmsg(frm, to, subj, umsgid, attr=0x20000):
    x = bytearray(238)
    struct.pack_into("<I", x, 0, attr)
    x[4:4 + len(frm)] = frm
    x[40:40 + len(to)] = to
    x[76:76 + len(subj)] = subj
    struct.pack_into("<4H", x, 148, 2, 5020, 52, 0)
    struct.pack_into("<2H", x, 164, 0x5996, 0x7000)
    struct.pack_into("<I", x, 214, umsgid)
    x[218:237] = b"22 Dec 24  14:00:00"
    return bytes(x)


def squish_base(msgs, free_middle=False):
    """msgs: list of (ctrl, text).  With free_middle the second frame is on the free chain."""
    offs, frames, ofs = [], [], 256
    for k, (ctrl, text) in enumerate(msgs):
        body = xmsg(b"Sender %d" % k, b"All", b"subject %d" % k, k + 1) + ctrl + text
        offs.append(ofs)
        frames.append((body, len(ctrl)))
        ofs += 28 + len(body)
    live = [k for k in range(len(msgs)) if not (free_middle and k == 1)]
    free = [1] if free_middle and len(msgs) > 1 else []
    out = bytearray(256)
    n = len(live)
    uid = len(msgs) + 1
    struct.pack_into("<HHIIIII", out, 0, 256, 0, n, n, 0, 0, uid)
    struct.pack_into("<6I", out, 104, offs[live[0]] if live else 0, offs[live[-1]] if live else 0,
                     offs[free[0]] if free else 0, offs[free[-1]] if free else 0, ofs, 0)
    struct.pack_into("<HH", out, 128, 0, 28)
    index = b""
    for k, (body, clen) in enumerate(frames):
        if k in live:
            i = live.index(k)
            nxt = offs[live[i + 1]] if i + 1 < len(live) else 0
            prv = offs[live[i - 1]] if i else 0
            out += struct.pack("<6IHH", 0xAFAE4453, nxt, prv, len(body), len(body), clen, 0, 0)
            index += struct.pack("<3I", offs[k], k + 1, squish_hash(b"All"))
        else:
            out += struct.pack("<6IHH", 0xAFAE4453, 0, 0, len(body), 0, 0, 1, 0)
        out += body
    return bytes(out), index


def squish_seed(name, mask, sqd, sqi):
    put("squish_reader", name, bytes([mask]) + struct.pack("<H", len(sqd)) + sqd + sqi)


def sdm_file(ctrl_lines, text, frm=b"Sender"):
    h = bytearray(190)
    h[0:len(frm)] = frm
    h[36:39] = b"All"
    h[72:76] = b"subj"
    h[144:163] = b"22 Dec 24  14:00:00"
    struct.pack_into("<6H", h, 164, 0, 0, 52, 0, 5020, 0)
    struct.pack_into("<2H", h, 176, 0x5996, 0x7000)
    return bytes(h) + ctrl_lines + text


def main():
    msgs = [(b"\x01AREA:RU.LINUX\x01MSGID: 2:5020/52 1\0", b"Hello\r * Origin: x (2:5020/52)\r\0"),
            (b"\x01AREA:RU.SPAM\0", b"Spam\r\0"),
            (b"\x01MSGID: 2:5020/52 3", b"no tag, no NUL\r")]
    sqd, sqi = squish_base(msgs)
    squish_seed("three", 0x05, sqd, sqi)
    sqd, sqi = squish_base(msgs, free_middle=True)
    squish_seed("free_frame", 0x01, sqd, sqi)
    sqd, sqi = squish_base(msgs[:1])
    squish_seed("one", 0xFF, sqd, sqi)
    sqd, sqi = squish_base([])
    squish_seed("empty", 0x00, sqd, sqi)
    squish_seed("index_blank_tail", 0x02, *(lambda b: (b[0], b[1] + b"\0" * 4 + b"\xff" * 8))(squish_base(msgs)))

    def sdm_seed(name, mask, files):
        put("sdm_reader", name, bytes([mask]) + b"\xff\xfe".join(files))

    a = sdm_file(b"AREA:RU.LINUX\r\x01MSGID: 2:5020/52 1\r", b"Hello\r\0")
    b = sdm_file(b"\x01AREA:RU.SPAM\r", b"Spam\r\0")
    c = sdm_file(b"", b"no tag\r")
    sdm_seed("three", 0x02, [bytes([2]) + a, bytes([3]) + b, bytes([7]) + c])
    sdm_seed("hwm_and_upper", 0x01, [bytes([1]) + sdm_file(b"", b"NOECHO\r\0", frm=b"-=|\xffSquishMail\xff|=-"),
                                     bytes([0x40 | 4]) + a, bytes([0x80 | 5]) + b])
    sdm_seed("short", 0x00, [bytes([2]) + a[:100], bytes([3]) + b])

    put("wild_match", "prefix", b"RU.LINUX\0RU.*")
    put("wild_match", "set", b"abc\0[a-c]b?")
    put("wild_match", "stars", b"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab\0*a*a*a*a*a*a*a*a*c")
    put("wild_match", "escape", b"X\0X*\\")
    put("wild_match", "negset", b"Q\0[^a-z]")

    put("address_pattern", "full", b"\x002:5020/52.1@fidonet\x002:5020/52.1@FidoNet")
    put("address_pattern", "wild", b"\x012:*/*.*\x002:5020/52")
    put("address_pattern", "keyword", b"\x00!MYNET\x001:2/3")
    put("address_pattern", "short", b"\x0152.3\x00/52")

    put("kludge_walk", "bad_msgs", b"\x01AREA:RU.LINUX\x01MSGID: 2:5020/52 abcd\x01PID: x\0")
    put("kludge_walk", "bare_area", b"AREA:X")
    put("kludge_walk", "empty_area", b"\x01AREA: \x01")
    put("kludge_walk", "nul_inside", b"\x01MSGID: 1\0\x01AREA:HIDDEN")

    put("config_reader", "example",
        b"Quarix $bad\\badmsgs\nJunk $junk\\junk ; comment\nOutput out.txt\nSquish sq.cfg\n"
        b"NewAreaPath msgs\\\nHPFS Yes\nBadArea *.SPAM JUNK.*\nBadAreas bad.lst\n"
        b"Uplink 2:5020/52 RU.* FIDO* . -$ -p2:5020/52\nUplink 2:5030/* !SU.TEST SU.* . -$\nDelJunk\n")
    put("config_reader", "errors", b"Unknown 1\nUplink garbage\nQuarix\nFAT\n=,\t\r\n")
    put("config_reader", "long_line", b"BadArea " + b"X" * 3000 + b"\n")

    put("response_files", "plain", b"-l\n-o\nout.txt\n\xff-c\nQuarix.Cfg\n")
    put("response_files", "loop", b"@r1\n\xff@r0\n@r1\n")
    put("response_files", "crlf", b"-l\r\n\r\n@missing\r\n\xff")


if __name__ == "__main__":
    sys.exit(main())
