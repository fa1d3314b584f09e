#!/usr/bin/env python3
"""Seeded benchmark inputs for binconv, with their expected outputs.

The expected outputs are worked out here, straight from the conversion rules,
never by running binconv: a benchmark that compares binconv with itself would
happily time a wrong answer.

Files written to the work directory (LINES defaults to 10 million):
  k.txt        mode K input: LINES signed 32-bit integers, CR LF; mostly
               random decimals, a share of small values, a share of hex
               ($, x, 0x), a few with '+', blanks or leading zeros
  k.expected   its output: the 32-bit pattern in binary, at least 24 digits
  d.txt        mode D input: LINES lines of 24 to 32 binary digits, CR LF
  d-lf.txt     the same lines ended by LF alone
  d.expected   the output of both: unsigned decimals
  k-long.txt   one mode K line of LONG bytes: '0' x (LONG-5), then 12345
  k-long.expected
  d-long.txt   one mode D line of LONG random binary digits
  d-long.expected
  manifest.json  sizes and line counts, for the runner
Every output line ends with CR LF, whatever the input used.

Usage: generate.py WORKDIR [--lines N] [--long-bytes N] [--seed N]
"""

import argparse
import json
import os
import random
import sys

MASK = 0xFFFFFFFF
CHUNK = 100_000  # lines per write: keeps memory small and writes large


# ---------------------------------------------------------------------------
# The rules, written plainly. These are the reference the generated text is
# checked against; the generator's own bookkeeping of values must agree.

def reference_parse(text: bytes):
    """Value of a mode K line as a signed 32-bit integer, or None if invalid."""
    nul = text.find(b"\0")
    if nul >= 0:
        text = text[:nul]
    i = 0
    while i < len(text) and text[i] == 0x20:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == ord("-")
        i += 1
    rest = text[i:]
    if rest[:1] in (b"$", b"x", b"X"):
        digits, base, limit = rest[1:], 16, 0x0FFFFFFF
    elif rest[:2] in (b"0x", b"0X"):
        digits, base, limit = rest[2:], 16, 0x0FFFFFFF
    else:
        digits, base, limit = rest, 10, 214748364
    allowed = b"0123456789abcdefABCDEF" if base == 16 else b"0123456789"
    if not digits or any(byte not in allowed for byte in digits):
        return None
    value = 0
    for byte in digits:
        if value > limit:
            return None
        value = value * base + int(chr(byte), 16)
    if base == 10 and value > (2147483648 if negative else 2147483647):
        return None
    pattern = (-value if negative else value) & MASK  # two's complement
    return pattern - (1 << 32) if pattern & 0x80000000 else pattern


def reference_encode(value: int) -> bytes:
    """Mode K output line for a parsed value."""
    return format(value & MASK, "b").rjust(24, "0").encode() + b"\r\n"


def reference_decode(line: bytes) -> bytes:
    """Mode D output line: only '1' is a one, arithmetic modulo 2^32."""
    value = 0
    for byte in line[-32:]:  # earlier bytes are shifted out of 32 bits
        value = ((value << 1) | (byte == 0x31)) & MASK
    return b"%d\r\n" % value


def self_check():
    """The reference itself, on the examples the rules give."""
    cases = {
        b"5": 5, b"0": 0, b"-0": 0, b"16777215": 16777215,
        b"2147483647": 2147483647, b"2147483648": None, b"-2147483648": -2147483648,
        b"-1": -1, b"$FFFFFFFF": -1, b"$100000000": None, b"$ff": 255, b"x00FF": 255,
        b"0XfF": 255, b"+$FF": 255, b" 7": 7, b"7 ": None, b"\t7": None, b"0012": 12,
        b"1e3": None, b"12.0": None, b"0a": None, b"--5": None, b"+-5": None, b"": None,
        b" -5": -5, b"- 5": None, b"12\0zz": 12, b"-$1": -1, b"-$FFFFFFFF": 1,
        b"$": None, b"0x": None, b"-x": None, b"$80000000": -2147483648,
    }
    for text, want in cases.items():
        got = reference_parse(text)
        assert got == want, (text, got, want)
    assert reference_encode(5) == b"000000000000000000000101\r\n"
    assert reference_encode(-1) == b"1" * 32 + b"\r\n"
    assert reference_encode(16777216) == b"1" + b"0" * 24 + b"\r\n"
    for line, want in {b"": 0, b"101": 5, b"1" * 33: 4294967295, b"1" + b"0" * 32: 0,
                       b"1 1": 5, b"abc": 0, b" 1": 1, b"1 ": 2}.items():
        assert reference_decode(line) == b"%d\r\n" % want, line


# ---------------------------------------------------------------------------
# Mode K lines. Each generator returns the text and the value it stands for;
# the value gives the expected output, and a sample of lines is re-read with
# reference_parse to prove text and value agree.

def k_lines(rng: random.Random, count: int):
    getrandbits = rng.getrandbits
    rand = rng.random
    randrange = rng.randrange
    prefixes = ("$", "x", "X", "0x", "0X")
    texts = []
    values = []
    for _ in range(count):
        kind = rand()
        if kind < 0.60:  # any signed 32-bit value, in decimal
            value = getrandbits(32) - 2147483648
            text = str(value)
        elif kind < 0.85:  # small counts and offsets, some negative
            value = randrange(-1000, 100000) if kind < 0.80 else randrange(0, 16)
            text = str(value)
        elif kind < 0.95:  # hexadecimal patterns
            pattern = getrandbits(32) if kind < 0.92 else getrandbits(16)
            digits = format(pattern, "X" if kind < 0.93 else "x")
            sign = "-" if kind > 0.945 else ""
            text = sign + prefixes[randrange(5)] + digits
            value = (-pattern if sign else pattern) & MASK
            value = value - (1 << 32) if value & 0x80000000 else value
        else:  # hand-typed: a '+', leading blanks or leading zeros
            value = randrange(-100000, 100000)
            style = randrange(3)
            if style == 0 and value >= 0:
                text = "+" + str(value)
            elif style == 1:
                text = " " * randrange(1, 4) + str(value)
            else:
                text = ("-" if value < 0 else "") + "0" * randrange(1, 4) + str(abs(value))
        texts.append(text)
        values.append(value)
    return texts, values


def d_lines(rng: random.Random, count: int):
    getrandbits = rng.getrandbits
    randrange = rng.randrange
    texts = []
    for _ in range(count):
        width = randrange(24, 33)
        texts.append(format(getrandbits(width), "0%db" % width))
    return texts


def write_line_files(work: str, lines: int, rng: random.Random):
    paths = {name: os.path.join(work, name)
             for name in ("k.txt", "k.expected", "d.txt", "d-lf.txt", "d.expected")}
    files = {name: open(path, "wb") for name, path in paths.items()}
    checked = 0
    try:
        done = 0
        while done < lines:
            count = min(CHUNK, lines - done)
            texts, values = k_lines(rng, count)
            files["k.txt"].write(("\r\n".join(texts) + "\r\n").encode())
            files["k.expected"].write(
                ("\r\n".join(format(v & MASK, "b").rjust(24, "0") for v in values) + "\r\n").encode())
            # Re-read the first chunk and a slice of every chunk by the rules.
            sample = range(count) if done == 0 else range(0, count, 50)
            for i in sample:
                assert reference_parse(texts[i].encode()) == values[i], texts[i]
                checked += 1

            digits = d_lines(rng, count)
            block = "\r\n".join(digits) + "\r\n"
            files["d.txt"].write(block.encode())
            files["d-lf.txt"].write(block.replace("\r\n", "\n").encode())
            files["d.expected"].write(
                ("\r\n".join(str(int(t, 2) & MASK) for t in digits) + "\r\n").encode())
            sample = range(count) if done == 0 else range(0, count, 50)
            for i in sample:
                assert reference_decode(digits[i].encode()) == b"%d\r\n" % int(digits[i], 2)
            done += count
    finally:
        for f in files.values():
            f.close()
    return checked


def write_long_files(work: str, size: int, rng: random.Random):
    """One line of `size` bytes (plus CR LF) per mode, written in 1 MiB blocks."""
    tail = b"12345"
    with open(os.path.join(work, "k-long.txt"), "wb") as f:
        zeros = b"0" * (1 << 20)
        left = size - len(tail)
        while left > 0:
            f.write(zeros[:min(left, len(zeros))])
            left -= min(left, len(zeros))
        f.write(tail + b"\r\n")
    assert reference_parse(b"000" + tail) == 12345
    with open(os.path.join(work, "k-long.expected"), "wb") as f:
        f.write(reference_encode(12345))

    block = format(rng.getrandbits(1 << 20), "b").rjust(1 << 20, "0").encode()
    last = b""
    with open(os.path.join(work, "d-long.txt"), "wb") as f:
        left = size
        while left > 0:
            piece = block[:min(left, len(block))]
            f.write(piece)
            last = (last + piece)[-32:]
            left -= len(piece)
        f.write(b"\r\n")
    with open(os.path.join(work, "d-long.expected"), "wb") as f:
        f.write(reference_decode(last))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("work")
    parser.add_argument("--lines", type=int, default=10_000_000)
    parser.add_argument("--long-bytes", type=int, default=1 << 30)
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()
    if args.long_bytes < 64:
        parser.error("--long-bytes must be at least 64")

    self_check()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(args.seed)
    checked = write_line_files(args.work, args.lines, rng)
    write_long_files(args.work, args.long_bytes, rng)

    sizes = {name: os.path.getsize(os.path.join(args.work, name))
             for name in sorted(os.listdir(args.work))
             if name.endswith((".txt", ".expected"))}
    manifest = {"seed": args.seed, "lines": args.lines, "long_bytes": args.long_bytes,
                "sizes": sizes}
    with open(os.path.join(args.work, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    print("generated %d lines per file and %d-byte long lines in %s "
          "(%d mode K lines re-read by the rules)" % (args.lines, args.long_bytes, args.work, checked),
          file=sys.stderr)


if __name__ == "__main__":
    main()
