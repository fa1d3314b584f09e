#!/usr/bin/env python3
"""Instructions a line of the aarch64 program, plain kernels against NEON,
and of the armhf program, which has the plain kernels alone.

Times under qemu mean nothing, but the instructions it executes are the
program's own: qemu-aarch64 -singlestep -d nochain,exec logs one line for
each. Each case is counted once on its input and once on a one-line input
(its first line; an empty input fails in mode K), and the difference, over
the lines between them, is the instructions a line, start-up left out. A
single long line of each mode is given as a whole, less the same start-up.

Builds build/count-plain (-DBINCONV_PORTABLE=ON) and build/count-neon,
release builds of binconv alone for aarch64, build/count-armhf, the same for
armhf, and the inputs with bench/generate.py; every output is checked
against the expected one. Runs with one worker (BINCONV_THREADS=1), so that
the count is one thread's.

Needs: cmake, g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, qemu-user,
Python 3.

Usage: count_aarch64.py [--lines N] [--long-bytes N] [--seed N] [--work DIR]
"""

import argparse
import filecmp
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# name: the machine's triple (its toolchain file and libraries) and emulator,
# and the build's options
BUILDS = {"plain": ("aarch64-linux-gnu", "qemu-aarch64", ["-DBINCONV_PORTABLE=ON"]),
          "neon": ("aarch64-linux-gnu", "qemu-aarch64", []),
          "armhf": ("arm-linux-gnueabihf", "qemu-arm", [])}
# case, mode, input, one-line input's source
CASES = [("K", "K", "k.txt", "k.txt"), ("D CR LF", "D", "d.txt", "d.txt"),
         ("D LF", "D", "d-lf.txt", "d-lf.txt"), ("K long line", "K", "k-long.txt", "k.txt"),
         ("D long line", "D", "d-long.txt", "d.txt")]


def build(name, triple, options):
    folder = os.path.join(ROOT, "build", "count-" + name)
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "--toolchain",
                    os.path.join(ROOT, "cmake", triple + ".cmake"),
                    "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"] + options,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--parallel", "2", "--target", "binconv"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "binconv")


def first_line(work, name):
    """A file of the first line of `name`, with its line end."""
    path = os.path.join(work, "first-" + name)
    with open(os.path.join(work, name), "rb") as source, open(path, "wb") as first:
        first.write(source.readline())
    return path


def instructions(program, mode, source, output):
    """Instructions one run executes: the lines of qemu's exec log."""
    binconv, triple, qemu = program
    log = subprocess.Popen(
        [qemu, "-L", "/usr/" + triple, "-singlestep", "-d", "nochain,exec",
         "-D", "/dev/stdout", binconv, mode, source, output],
        stdout=subprocess.PIPE, env=dict(os.environ, BINCONV_THREADS="1"))
    count = 0
    for chunk in iter(lambda: log.stdout.read(1 << 20), b""):
        count += chunk.count(b"\n")
    if log.wait() != 0:
        sys.exit("%s %s %s failed" % (binconv, mode, source))
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lines", type=int, default=10_000)
    parser.add_argument("--long-bytes", type=int, default=1 << 20)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "count-data"))
    args = parser.parse_args()

    programs = {name: (build(name, triple, options), triple, qemu)
                for name, (triple, qemu, options) in BUILDS.items()}
    os.makedirs(args.work, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "generate.py"), args.work,
                    "--lines", str(args.lines), "--long-bytes", str(args.long_bytes),
                    "--seed", str(args.seed)], check=True, stdout=subprocess.DEVNULL)
    expected = {"k.txt": "k.expected", "d.txt": "d.expected", "d-lf.txt": "d.expected",
                "k-long.txt": "k-long.expected", "d-long.txt": "d-long.expected"}

    print("%-12s %14s %14s %7s %14s %7s" % ("case", "plain", "neon", "ratio", "armhf", "/neon"))
    for case, mode, name, start in CASES:
        counts = {}
        for form, program in programs.items():
            output = os.path.join(args.work, "out")
            total = instructions(program, mode, os.path.join(args.work, name), output)
            if not filecmp.cmp(output, os.path.join(args.work, expected[name]), shallow=False):
                sys.exit("%s gave a wrong output for %s" % (program[0], name))
            startup = instructions(program, mode, first_line(args.work, start), output)
            long_line = name.endswith("-long.txt")
            counts[form] = (total - startup) / (1 if long_line else args.lines - 1)
        unit = "a line" if not case.endswith("long line") else "the line"
        print("%-12s %14.1f %14.1f %7.2f %14.1f %7.2f   instructions %s" %
              (case, counts["plain"], counts["neon"], counts["neon"] / counts["plain"],
               counts["armhf"], counts["armhf"] / counts["neon"], unit))


if __name__ == "__main__":
    main()
