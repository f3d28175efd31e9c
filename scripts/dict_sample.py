#!/usr/bin/env python3
"""Writes samples/dict.txt, the sample text form of a dictionary: a few thousand keys with
binary data, escapes and data long enough to be stored outside the key pages. Deterministic,
so that the committed file can be regenerated exactly: scripts/dict_sample.py > samples/dict.txt
"""
import random
import struct
import sys

rng = random.Random(20261221)
SYLLABLES = ["ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ve", "zu", "an", "el", "or",
             "is", "um", "qua", "thi", "bre", "dro", "ghe"]


def escape(data: bytes) -> str:
    out = []
    for b in data:
        c = chr(b)
        if c == "\t":
            out.append("\\t")
        elif c == "\n":
            out.append("\\n")
        elif c == '"':
            out.append('\\"')
        elif c == "\\":
            out.append("\\\\")
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return "".join(out)


def word(n):
    return "".join(rng.choice(SYLLABLES) for _ in range(n))


entries = {}
# Words with short definitions, some of them with tabs, quotes and accented letters.
while len(entries) < 1800:
    w = word(rng.randint(2, 4))
    gloss = " ".join(word(rng.randint(1, 3)) for _ in range(rng.randint(1, 6)))
    if rng.random() < 0.1:
        gloss += '\t"quoted"'
    if rng.random() < 0.1:
        gloss = "caf\u00e9 " + gloss
    entries[("word/" + w).encode()] = gloss.encode()
# Numbers with their 4-byte big-endian form and their square as 8 bytes.
for i in range(0, 1000):
    entries[b"num/%04d" % i] = struct.pack(">I", i)
    if i % 5 == 0:
        entries[b"num/%04d/square" % i] = struct.pack(">Q", i * i)
# Colours as three bytes.
for i in range(216):
    r, g, b = 51 * (i // 36), 51 * (i // 6 % 6), 51 * (i % 6)
    entries[b"color/%02x%02x%02x" % (r, g, b)] = bytes([r, g, b])
# Paths sharing long prefixes, with lines of text.
for i in range(300):
    entries[b"path/usr/share/zrcore/data/%03d.dat" % i] = b"line one\nline two\\%d\n" % i
# Keys and data with every kind of byte, empty data, and long data stored far.
entries[b"empty"] = b""
entries[b"bytes/all"] = bytes(range(256))
entries[b"key with spaces\tand a tab"] = b"\x00\x01\x02"
entries["unicode/\u00fcber".encode()] = "gr\u00fc\u00df".encode()
for n in (600, 601, 1500, 5000):
    entries[b"long/%05d" % n] = bytes(rng.randrange(256) for _ in range(n))

for key in sorted(entries):
    sys.stdout.write('"%s"\t"%s"\n' % (escape(key), escape(entries[key])))
