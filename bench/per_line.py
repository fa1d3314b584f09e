#!/usr/bin/env python3
"""The work a line costs once its bytes are in memory; driven by bench/run.

Two measures, both steadier than whole runs on a shared machine:
  in memory  binconv_kernels' BM_ConvertInMemory rows (splitting, kernels and
             output buffer, no system calls): nanoseconds of CPU time a
             line, the fastest of --repetitions repetitions of each row,
             since others' load only ever adds time; beside each, its
             ratio to the yardstick row of the same run (the plain loop a
             user would write: strtol and a bit loop, a digit loop and
             std::to_chars), which a change of the machine's speed moves
             alike
  callgrind  instructions and mispredicted branches (conditional and
             indirect, valgrind's branch simulator) a line of each binconv
             build with one worker, on the first --sample-lines lines of
             each line file; start-up is included, spread over the lines

valgrind's CPU reports no AVX-512, so under callgrind a build runs the best
form below it.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from measure import print_table

CASES = [("K", "K", "k.txt"), ("D CR LF", "D", "d.txt"), ("D LF", "D", "d-lf.txt")]
# binconv_kernels' row for each case, before its form
IN_MEMORY_ROWS = {"K": "BM_ConvertInMemory_K/", "D CR LF": "BM_ConvertInMemory_D/crlf/",
                  "D LF": "BM_ConvertInMemory_D/lf/"}


def in_memory(kernels, repetitions):
    """Fastest ns a line of each (form, case)."""
    result = subprocess.run(
        [kernels, "--benchmark_filter=^BM_ConvertInMemory", "--benchmark_format=json",
         "--benchmark_repetitions=%d" % repetitions],
        capture_output=True, text=True, check=True)
    fastest = {}
    for row in json.loads(result.stdout)["benchmarks"]:
        if row.get("run_type") != "iteration" or row.get("error_occurred"):
            continue
        for case, prefix in IN_MEMORY_ROWS.items():
            if row["run_name"].startswith(prefix):
                key = (row["run_name"][len(prefix):], case)
                ns = row["per_line"] * 1e9
                fastest[key] = min(fastest.get(key, ns), ns)
    return fastest


def callgrind_counts(binconv, mode, sample, lines, scratch):
    """Instructions and mispredicted branches a line of one run."""
    out_file = os.path.join(scratch, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--branch-sim=yes",
                    "--callgrind-out-file=" + out_file, binconv, mode, sample,
                    os.path.join(scratch, "out")],
                   env=dict(os.environ, BINCONV_THREADS="1"), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    events = totals = None
    with open(out_file) as f:
        for line in f:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("totals:") or line.startswith("summary:"):
                totals = [int(n) for n in line.split()[1:]]
    counts = dict(zip(events, totals))
    return counts["Ir"] / lines, (counts["Bcm"] + counts["Bim"]) / lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--kernels", required=True, help="the binconv_kernels binary")
    parser.add_argument("--work", required=True, help="the data folder of bench/run")
    parser.add_argument("--binconv", action="append", default=[], metavar="LABEL=PATH",
                        help="a binconv build to count under callgrind")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--sample-lines", type=int, default=1_000_000)
    args = parser.parse_args()

    fastest = in_memory(args.kernels, args.repetitions)
    forms = list(dict.fromkeys(form for form, _ in fastest))

    def shown(form, case):
        if (form, case) not in fastest:
            return "-"
        yardstick = fastest.get(("yardstick", case))
        if form == "yardstick" or yardstick is None:
            return "%.1f" % fastest[(form, case)]
        return "%.1f (%.2fx)" % (fastest[(form, case)], fastest[(form, case)] / yardstick)

    print("In memory (BM_ConvertInMemory), ns a line, fastest of %d repetitions,"
          " and x the yardstick:" % args.repetitions)
    print_table(("form",) + tuple(case for case, _, _ in CASES),
                [(form,) + tuple(shown(form, case) for case, _, _ in CASES) for form in forms])

    print()
    print("callgrind --branch-sim=yes, one worker, first %d lines of each file:"
          % args.sample_lines)
    rows = []
    with tempfile.TemporaryDirectory(dir=args.work) as scratch:
        for case, mode, source in CASES:
            sample = os.path.join(scratch, source)
            with open(os.path.join(args.work, source), "rb") as f, open(sample, "wb") as out:
                for _, line in zip(range(args.sample_lines), f):
                    out.write(line)
            for build in args.binconv:
                label, _, binconv = build.partition("=")
                instructions, mispredicts = callgrind_counts(binconv, mode, sample,
                                                             args.sample_lines, scratch)
                rows.append((case, label, "%.1f" % instructions, "%.3f" % mispredicts))
    print_table(("case", "build", "instructions/line", "mispredicted/line"), rows)


if __name__ == "__main__":
    sys.exit(main())
