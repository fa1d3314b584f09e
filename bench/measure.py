#!/usr/bin/env python3
"""Times binconv against the copy floor and a Perl peer; driven by bench/run.

For each case (an input file and its expected output, made by generate.py)
these commands are timed:
  floor    cat of the larger of input and expected output into a new file
           in the same folder (GNU cat copies inside the kernel where it can)
  rw copy  dd with 256 KiB blocks: the same copy through user space, for
           reference only
  binconv  binconv MODE INPUT OUTPUT, with its default workers (one a core)
  binconv 1  the same with BINCONV_THREADS=1: the single loop
  variants other builds of binconv (--variant LABEL=COMMAND), with their
           default workers
  C loop   the whole run as a user would write it in C++ (--plain-loop:
           plain_loop.cpp: getline, strtol or a digit loop, fwrite), line
           cases only; a rough peer: it ignores hex, 0x1A and lone CRs
  perl     a plain Perl one-liner doing the same conversion, 10-million-line
           cases only; a rough peer: it ignores hex, 0x1A and lone CRs

Round 0 runs every binconv case once, untimed, and stops the whole run if
an output differs from the expected one; it also warms the page cache, and
runs binconv once more with 8 workers for the peak memory. A warm-up round
of every command follows, untimed. Then each round
runs every command of every case once, interleaved, each round starting at
the next command of the list, so that drifts of the machine hit all
commands alike. A command's times are its medians over the rounds; its ratio
to the floor is worked out within each round, and the median of those
paired ratios is given with their range. Every timed binconv output is
compared with the expected output too, and a wrong one ends the run without
figures.

Outputs go to new files in the work directory and are deleted after each
command, so nothing is written back to disk while timing: every command
writes into the page cache only. Peak resident memory is /usr/bin/time's
%M (the process's ru_maxrss, KiB) of each binconv run; the table shows the
largest of each binconv command.
"""

import argparse
import json
import shlex
import os
import statistics
import subprocess
import sys
import time
from collections import namedtuple

Timing = namedtuple("Timing", "seconds cpu rss switches status")

PERL_K = r'printf "%024b\r\n", $_ & 0xFFFFFFFF'
PERL_D = r'tr/01//cd; print oct("0b$_"), "\r\n"'

# Targets on the line files, by mode: wall time against the floor's (default
# workers, one worker), CPU time against the floor's (default workers); and
# speed over Perl, and the peak memory of 8 workers.
FLOOR_TARGETS = {"K": {"binconv": 1.0, "binconv 1": 2.0},
                 "D": {"binconv": 0.7, "binconv 1": 1.3}}
CPU_TARGETS = {"K": 2.2, "D": 1.5}
PERL_TARGET = 4.0
RSS_TARGET_KIB = 16 * 1024
RSS_WORKERS = 8
# Two workers against one, in wall time, in every line case.
TWO_WORKERS_TARGET = 0.58

TIME = "/usr/bin/time"

# The environments of the binconv commands: the default number of workers
# (whatever BINCONV_THREADS the caller had is left out), or one worker.
DEFAULT_ENV = {k: v for k, v in os.environ.items() if k != "BINCONV_THREADS"}
ONE_WORKER_ENV = dict(DEFAULT_ENV, BINCONV_THREADS="1")
TWO_WORKERS_ENV = dict(DEFAULT_ENV, BINCONV_THREADS="2")
DEFAULT_WORKERS = min(os.cpu_count(), 8)
RSS_ENV = dict(DEFAULT_ENV, BINCONV_THREADS=str(RSS_WORKERS))


def run_timed(argv, output, stdout_to_output=False, env=None):
    """Runs argv once: wall and CPU seconds, peak RSS KiB, exit status.

    Every command, floor included, runs under /usr/bin/time, so all carry
    the same small start-up cost. The peak RSS must come from such a small
    parent: Linux carries the high-water mark of the forking process over
    exec, so wait4 straight from Python would report Python's own size.
    """
    if os.path.exists(output):
        os.unlink(output)
    rss_file = output + ".rss"
    start = time.perf_counter()
    out = open(output, "wb") if stdout_to_output else subprocess.DEVNULL
    try:
        proc = subprocess.Popen([TIME, "-f", "%M %w", "-o", rss_file] + argv,
                                stdin=subprocess.DEVNULL, stdout=out, env=env)
        # The rusage of /usr/bin/time includes the command it waited for.
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout_to_output:
            out.close()
    seconds = time.perf_counter() - start
    with open(rss_file) as f:
        rss, switches = map(int, f.read().split()[-2:])
    os.unlink(rss_file)
    return Timing(seconds, usage.ru_utime + usage.ru_stime, rss, switches, proc.returncode)


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def first_difference(out, expected):
    """A short description of where two files part, for the failure message."""
    result = subprocess.run(["cmp", out, expected], capture_output=True, text=True)
    return (result.stdout + result.stderr).strip()


class Case:
    def __init__(self, name, mode, source, expected, work, perl, target, plain_loop=None):
        self.name = name
        self.mode = mode
        self.source = os.path.join(work, source)
        self.expected = os.path.join(work, expected)
        self.work = work
        self.perl = perl
        self.plain_loop = plain_loop
        self.target = target  # the floor/Perl targets apply to this case
        larger = max(self.source, self.expected, key=os.path.getsize)
        self.floor_source = larger
    def time(self, binconvs):
        self.times = {what: [] for what in ["floor", "rw copy", *binconvs, "C loop", "perl"]}
        self.cpu = {what: [] for what in self.times}
        self.rss = {what: [] for what in binconvs}
        self.switches = {what: [] for what in binconvs}
        self.rss_many = None  # of RSS_WORKERS workers
        self.perl_same = None

    def out(self, what):
        return os.path.join(self.work, "out-%s-%s" % (self.name.replace(" ", "_"), what))

    def binconv(self, command, what):
        return command + [self.mode, self.source, self.out(what)]

    def commands(self, binconvs, with_perl):
        yield "floor", ["cat", self.floor_source], True
        yield "rw copy", ["dd", "if=" + self.floor_source, "of=" + self.out("rw copy"),
                          "bs=256K", "status=none"], False
        for what, (command, _) in binconvs.items():
            yield what, self.binconv(command, what), False
        if self.plain_loop:
            yield "C loop", [self.plain_loop, self.mode, self.source, self.out("C loop")], False
        if self.perl and with_perl:
            yield "perl", ["perl", "-ne", self.perl, self.source], True


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    print("No figures are reported for a wrong output.", file=sys.stderr)
    sys.exit(1)


def check_binconv(case, what, timing):
    out = case.out(what)
    if timing.status != 0:
        fail("%s: %s ended with status %d" % (case.name, what, timing.status))
    if not same_file(out, case.expected):
        fail("%s: %s output differs from %s: %s"
             % (case.name, what, case.expected, first_difference(out, case.expected)))


def run_round(case, binconvs, round_no, with_perl, record):
    """Runs every command of the case once, starting round_no commands down
    the list, so that no command always runs first or right after another."""
    commands = list(case.commands(binconvs, with_perl))
    shift = round_no % len(commands)
    for what, argv, to_stdout in commands[shift:] + commands[:shift]:
        out = case.out(what)
        env = binconvs[what][1] if what in binconvs else None
        timing = run_timed(argv, out, to_stdout, env)
        if what in binconvs:
            check_binconv(case, what, timing)
        elif timing.status != 0:
            fail("%s: %s ended with status %d" % (case.name, what, timing.status))
        if record:
            if what in binconvs:
                case.rss[what].append(timing.rss)
                case.switches[what].append(timing.switches)
            elif what == "perl" and case.perl_same is None:
                case.perl_same = same_file(out, case.expected)
            case.times[what].append(timing.seconds)
            case.cpu[what].append(timing.cpu)
        os.unlink(out)


def print_table(header, rows):
    """Rows under a header and a rule, the first column to the left, the
    others to the right."""
    widths = [max(len(row[i]) for row in rows + [header]) for i in range(len(header))]
    for row in [header, tuple("-" * width for width in widths)] + rows:
        print("  ".join(cell.ljust(widths[i]) if i == 0 else cell.rjust(widths[i])
                        for i, cell in enumerate(row)))


def fmt(seconds):
    return "%.3f" % seconds if seconds is not None else "-"


def median(values):
    return statistics.median(values) if values else None


def paired(numerators, denominators):
    """The ratios of two commands' figures taken in the same rounds."""
    return [a / max(b, 1e-6) for a, b in zip(numerators, denominators)]


def one_worker_of(what, binconvs):
    """The one-worker form of a binconv command: "binconv 1" for the default
    workers and "binconv 2", "LABEL 1" for a variant LABEL (timed with
    --variant 'LABEL 1=env BINCONV_THREADS=1 ...'); none for the rest."""
    if what in ("binconv", "binconv 2"):
        return "binconv 1"
    one = what + " 1"
    return one if one in binconvs else None


def fmt_ratio(ratios):
    """Median of paired ratios, and their range."""
    return "%.2f" % median(ratios), "%.2f-%.2f" % (min(ratios), max(ratios))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binconv", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--perl-rounds", type=int, default=3)
    parser.add_argument("--plain-loop", metavar="PATH",
                        help="the whole-run C++ peer, bench/plain_loop.cpp built")
    parser.add_argument("--no-long", action="store_true",
                        help="leave out the single-long-line cases")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=COMMAND",
                        help="another binconv to time with its default workers, e.g. "
                             "'plain forms=/path/binconv'")
    args = parser.parse_args()
    # Each binconv command: its words before MODE INPUT OUTPUT, its environment.
    binconvs = {"binconv": ([args.binconv], DEFAULT_ENV),
                "binconv 1": ([args.binconv], ONE_WORKER_ENV)}
    # Two workers against one: the default workers where they are two.
    two = "binconv"
    if DEFAULT_WORKERS != 2:
        two = "binconv 2"
        binconvs[two] = ([args.binconv], TWO_WORKERS_ENV)
    for variant in args.variant:
        label, _, command = variant.partition("=")
        binconvs[label] = (shlex.split(command), DEFAULT_ENV)

    with open(os.path.join(args.work, "manifest.json")) as f:
        manifest = json.load(f)
    lines = manifest["lines"]
    long_bytes = manifest["long_bytes"]
    count = ("%dM" % (lines // 1_000_000)) if lines % 1_000_000 == 0 else str(lines)
    size = ("%dGiB" % (long_bytes >> 30)) if long_bytes % (1 << 30) == 0 else (
        "%dMiB" % (long_bytes >> 20))
    w = args.work
    cases = [
        Case("K %s CRLF" % count, "K", "k.txt", "k.expected", w, PERL_K, True, args.plain_loop),
        Case("D %s CRLF" % count, "D", "d.txt", "d.expected", w, PERL_D, True, args.plain_loop),
        Case("D %s LF" % count, "D", "d-lf.txt", "d.expected", w, PERL_D, True, args.plain_loop),
        Case("K %s line" % size, "K", "k-long.txt", "k-long.expected", w, None, False),
        Case("D %s line" % size, "D", "d-long.txt", "d-long.expected", w, None, False),
    ]
    if args.no_long:
        cases = [case for case in cases if case.target]
    for case in cases:
        case.time(binconvs)

    for label, (command, _) in binconvs.items():
        print("%s: %s" % (label, " ".join(command)))
    print("data: %s (seed %d, %d lines, %d-byte long lines)"
          % (w, manifest["seed"], lines, long_bytes))
    load_before = os.getloadavg()[0]
    print("round 0: checking every binconv output against the expected output ...",
          flush=True)
    for case in cases:
        # Reading both files first also brings them into the page cache.
        subprocess.run(["cat", case.source, case.expected], stdout=subprocess.DEVNULL, check=True)
        for what, (command, env) in binconvs.items():
            timing = run_timed(case.binconv(command, what), case.out(what), env=env)
            check_binconv(case, what, timing)
            case.rss[what].append(timing.rss)
            os.unlink(case.out(what))
        many = run_timed(case.binconv([args.binconv], "binconv"), case.out("binconv"), env=RSS_ENV)
        check_binconv(case, "binconv", many)
        case.rss_many = many.rss
        os.unlink(case.out("binconv"))
    print("round 0: all outputs right", flush=True)

    # One round untimed first: the first run of each command (its binary,
    # its libraries, the page cache's and the allocator's first touches)
    # costs more than the later ones.
    started = time.perf_counter()
    for case in cases:
        run_round(case, binconvs, 0, False, record=False)
    print("warm-up round done (%.1f s)" % (time.perf_counter() - started), flush=True)

    for round_no in range(1, args.rounds + 1):
        started = time.perf_counter()
        for case in cases:
            run_round(case, binconvs, round_no, round_no <= args.perl_rounds, record=True)
        print("round %d of %d done (%.1f s)" % (round_no, args.rounds,
                                                time.perf_counter() - started), flush=True)

    load_after = os.getloadavg()[0]

    print()
    print("%d interleaved rounds (Perl: %d); every binconv output checked."
          % (args.rounds, min(args.perl_rounds, args.rounds)))
    print("floor = cat of the larger of input and expected output into a new file;")
    print("rw copy = dd bs=256K of the same file (user-space copy, for reference);")
    print("C loop = the plain whole-run loop in C++, perl = rough one-liner peer (neither")
    print("knows hex, 0x1A or lone-CR rules); C loop/binconv, perl/binconv: how many")
    print("times longer they take than binconv, paired within rounds.")
    print("binconv = default workers (%d on this machine), binconv 1 = BINCONV_THREADS=1."
          % DEFAULT_WORKERS)
    print("x 1 worker = median over the rounds of the command's wall time over its one-worker")
    print("form's (binconv 1, or the variant LABEL 1) within a round.")
    print("s = median wall seconds; cpu = median CPU seconds (user + system).")
    print("x floor = median over the rounds of binconv / floor within a round, in wall")
    print("time, with the range of those ratios; cpu x floor: the same in CPU time,")
    print("which others' load on the machine disturbs less.")
    print("switches = median voluntary context switches of the command (/usr/bin/time %w).")
    print("peak RSS: the largest of the command's runs; of %d workers in the targets."
          % RSS_WORKERS)
    print("load average (1 min): %.2f before, %.2f after, on %d cores%s"
          % (load_before, load_after, os.cpu_count(),
             "  -- BUSY MACHINE, wall times unreliable" if max(load_before, load_after) > 1.5
             else ""))
    print()
    header = ("case", "command", "floor s", "cpu", "rw copy s", "cpu", "binconv s", "cpu",
              "x floor", "range", "cpu x floor", "x 1 worker", "switches", "peak RSS KiB", "C loop s", "cpu", "C loop/binconv",
              "perl s", "cpu", "perl/binconv")
    rows = []
    verdicts = []
    for case in cases:
        floor, floor_cpu = case.times["floor"], case.cpu["floor"]
        perl = case.times["perl"]
        loop = case.times["C loop"]
        mode = case.mode
        for what in binconvs:
            first = what == "binconv"
            ratios = paired(case.times[what], floor)
            cpu_ratios = paired(case.cpu[what], floor_cpu)
            speedups = paired(perl, case.times[what])
            loop_speedups = paired(loop, case.times[what])
            one = one_worker_of(what, binconvs)
            over_one = paired(case.times[what], case.times[one]) if one else []
            peak = max(case.rss[what])
            note = " (output differs)" if case.perl_same is False else ""
            rows.append((case.name if first else "", what,
                         *((fmt(median(floor)), fmt(median(floor_cpu)),
                            fmt(median(case.times["rw copy"])), fmt(median(case.cpu["rw copy"])))
                           if first else ("",) * 4),
                         fmt(median(case.times[what])), fmt(median(case.cpu[what])),
                         *fmt_ratio(ratios), fmt_ratio(cpu_ratios)[0],
                         fmt_ratio(over_one)[0] if over_one else "-",
                         "%d" % median(case.switches[what]), "%d" % peak,
                         *((fmt(median(loop)), fmt(median(case.cpu["C loop"]))) if first
                           else ("", "")),
                         ("%.1fx" % median(loop_speedups)) if loop_speedups else "-",
                         *((fmt(median(perl)), fmt(median(case.cpu["perl"]))) if first
                           else ("", "")),
                         ("%.1fx" % median(speedups) + note) if speedups else "-"))
            if case.target and what in FLOOR_TARGETS[mode]:
                verdicts.append(("%s: %s at most %.2fx the floor"
                                 % (case.name, what, FLOOR_TARGETS[mode][what]),
                                 median(ratios) <= FLOOR_TARGETS[mode][what],
                                 "%.2fx" % median(ratios)))
            if case.target and first:
                verdicts.append(("%s: %s CPU time at most %.1fx the floor's"
                                 % (case.name, what, CPU_TARGETS[mode]),
                                 median(cpu_ratios) <= CPU_TARGETS[mode],
                                 "%.2fx" % median(cpu_ratios)))
            if case.target and what == two:
                verdicts.append(("%s: two workers at most %.2fx one worker's wall time"
                                 % (case.name, TWO_WORKERS_TARGET),
                                 median(over_one) <= TWO_WORKERS_TARGET,
                                 "%.2fx" % median(over_one)))
            if case.target and first and speedups:
                verdicts.append(("%s: at least %.0fx faster than Perl" % (case.name, PERL_TARGET),
                                 median(speedups) >= PERL_TARGET, "%.1fx" % median(speedups)))
        verdicts.append(("%s: peak RSS of %d workers at most %d KiB"
                         % (case.name, RSS_WORKERS, RSS_TARGET_KIB),
                         case.rss_many <= RSS_TARGET_KIB, "%d KiB" % case.rss_many))
    print_table(header, rows)
    print()
    print("Targets:")
    for text, met, figure in verdicts:
        print("  %-7s %s (%s)" % ("met" if met else "MISSED", text, figure))


if __name__ == "__main__":
    main()
