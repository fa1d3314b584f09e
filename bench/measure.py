#!/usr/bin/env python3
"""Times binconv at every worker count against cat and the write floor; driven by bench/run.

For each case (an input file and its expected output, made by generate.py)
these commands are timed:
  cat      cat of the larger of input and expected output into a new file
           in the same folder (GNU cat copies inside the kernel where it can)
  rw copy  dd with 256 KiB blocks: the same copy through user space, for
           reference only
  floor    the serial write floor (write_floor.cpp): as many bytes as the
           expected output, written into a new file in the same folder in
           256 KiB write() calls from a buffer that stays in the cache
  binconv  binconv MODE INPUT OUTPUT, with its default workers (no
           BINCONV_THREADS)
  binconv N  the same with BINCONV_THREADS=N, for every N from 1 to the cap
           (--cap, by default the processors this run may use)
  before, before N  another build of binconv (--before), timed the same way
           in the same rounds, each right beside its counterpart
  variants other builds of binconv (--variant LABEL=COMMAND), with their
           default workers
  C loop   the whole run as a user would write it in C++ (--plain-loop:
           plain_loop.cpp: getline, strtol or a digit loop, fwrite), line
           cases only; a rough peer: it ignores hex, 0x1A and lone CRs
  perl     a plain Perl one-liner doing the same conversion, 10-million-line
           cases only; a rough peer: it ignores hex, 0x1A and lone CRs

Before round 0, a file larger than any output is written and deleted, so
that no timed command is the first to touch memory, and the system is
synced. Round 0 runs every binconv command of every case once, untimed, and
stops the whole run if an output differs from the expected one; it also
warms the page cache, and runs binconv once more with 8 workers for the
peak memory. A warm-up round of every command follows, untimed. Then each
round runs every command of every case once, interleaved, each round
starting at the next command of the list, so that drifts of the machine hit
all commands alike. A command's times are its medians over the rounds; its
ratio to cat or to the floor is worked out within each round, and the median
of those paired ratios is given. Every timed binconv output is compared with
the expected output too, and a wrong one ends the run without figures.

Outputs go to new files in the work directory and are deleted after each
command, so nothing is written back to disk while timing: every command
writes into the page cache only. Peak resident memory is /usr/bin/time's
%M (the process's ru_maxrss, KiB) of each binconv run; the table shows the
largest of each binconv command. With --futex, each build runs once more at
the worker counts given, untimed, under strace -c -f, for its futex and
write calls.
"""

import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from collections import namedtuple

Timing = namedtuple("Timing", "seconds cpu rss switches status")

PERL_K = r'printf "%024b\r\n", $_ & 0xFFFFFFFF'
PERL_D = r'tr/01//cd; print oct("0b$_"), "\r\n"'

# Targets on the line files, by mode: wall time against cat's (default
# workers, one worker), CPU time against cat's (default workers); and speed
# over Perl, and the peak memory of 8 workers.
CAT_TARGETS = {"K": {"binconv": 1.0, "binconv 1": 2.0},
                 "D": {"binconv": 0.7, "binconv 1": 1.3}}
CPU_TARGETS = {"K": 2.2, "D": 1.5}
PERL_TARGET = 4.0
RSS_TARGET_KIB = 16 * 1024
RSS_WORKERS = 8
# Two workers against one, in wall time, in every line case.
TWO_WORKERS_TARGET = 0.58

# Targets of the worker counts on the line files, paired within rounds: the
# default against the fastest count, any count against the fastest smaller
# one, the default's CPU time against one worker's; and the default's wall
# time against the floor's, by mode, on tmpfs and on the disk.
FASTEST_TARGET = 1.05
SMALLER_TARGET = 1.05
CPU_ONE_TARGET = 1.25
WRITE_FLOOR_TARGETS = {True: {"K": 1.05, "D": 1.15}, False: {"K": 1.1, "D": 1.3}}

TIME = "/usr/bin/time"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The environments of the binconv commands: the default number of workers
# (whatever BINCONV_THREADS the caller had is left out), or a given number.
DEFAULT_ENV = {k: v for k, v in os.environ.items() if k != "BINCONV_THREADS"}


def workers_env(count):
    return dict(DEFAULT_ENV, BINCONV_THREADS=str(count))


RSS_ENV = workers_env(RSS_WORKERS)


def run_timed(argv, output, stdout_to_output=False, env=None):
    """Runs argv once: wall and CPU seconds, peak RSS KiB, exit status.

    Every command, cat and floor included, runs under /usr/bin/time, so all carry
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
    def __init__(self, name, short, mode, source, expected, work, perl, target,
                 plain_loop=None):
        self.name = name
        self.short = short  # its column in the worker tables
        self.mode = mode
        self.source = os.path.join(work, source)
        self.expected = os.path.join(work, expected)
        self.work = work
        self.perl = perl
        self.plain_loop = plain_loop
        self.target = target  # the cat/Perl targets apply to this case
        self.cat_source = max(self.source, self.expected, key=os.path.getsize)

    def time(self, binconvs):
        self.times = {what: [] for what in ["cat", "rw copy", "floor", *binconvs, "C loop",
                                            "perl"]}
        self.cpu = {what: [] for what in self.times}
        self.rss = {what: [] for what in binconvs}
        self.switches = {what: [] for what in binconvs}
        self.rss_many = None  # of RSS_WORKERS workers
        self.perl_same = None

    def out(self, what):
        return os.path.join(self.work, "out-%s-%s" % (self.name.replace(" ", "_"), what))

    def binconv(self, command, what):
        return command + [self.mode, self.source, self.out(what)]

    def commands(self, binconvs, with_perl, write_floor):
        yield "cat", ["cat", self.cat_source], True
        yield "rw copy", ["dd", "if=" + self.cat_source, "of=" + self.out("rw copy"),
                          "bs=256K", "status=none"], False
        yield "floor", [write_floor, str(os.path.getsize(self.expected)), self.out("floor")], False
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


def check_binconv(case, what, status):
    out = case.out(what)
    if status != 0:
        fail("%s: %s ended with status %d" % (case.name, what, status))
    if not same_file(out, case.expected):
        fail("%s: %s output differs from %s: %s"
             % (case.name, what, case.expected, first_difference(out, case.expected)))


def run_round(case, binconvs, round_no, with_perl, write_floor, record):
    """Runs every command of the case once, starting round_no commands down
    the list, so that no command always runs first or right after another."""
    commands = list(case.commands(binconvs, with_perl, write_floor))
    shift = round_no % len(commands)
    for what, argv, to_stdout in commands[shift:] + commands[:shift]:
        out = case.out(what)
        env = binconvs[what][1] if what in binconvs else None
        timing = run_timed(argv, out, to_stdout, env)
        if what in binconvs:
            check_binconv(case, what, timing.status)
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
    """The one-worker form of a binconv command: "binconv 1" for "binconv"
    and "binconv N", "before 1" for the before build's, "LABEL 1" for a
    variant LABEL (timed with --variant 'LABEL 1=env BINCONV_THREADS=1 ...');
    none for the one-worker forms themselves and the rest."""
    label, _, count = what.rpartition(" ")
    one = (label if count.isdigit() else what) + " 1"
    return one if one in binconvs and one != what else None


def fmt_ratio(ratios):
    """Median of paired ratios, and their range."""
    return "%.2f" % median(ratios), "%.2f-%.2f" % (min(ratios), max(ratios))


def parse_cpus(text):
    """The processors of a taskset-style list such as 0-9 or 8,10-14."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def file_system(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True,
                          text=True, check=True).stdout.strip()


def warm_memory(work, cases):
    """Writes and deletes a file larger than any output (of cat's too), then
    syncs: memory nobody has used since the machine started is slow on first
    touch, and freshly written data is still going back to the disk for a
    while; either would slow whichever commands run first."""
    largest = max(os.path.getsize(case.cat_source) for case in cases)
    warm = os.path.join(work, "warm")
    subprocess.run(["dd", "if=/dev/zero", "of=" + warm, "bs=1M",
                    "count=%d" % ((largest >> 20) + 16), "status=none"], check=True)
    os.unlink(warm)
    os.sync()


def binconv_commands(builds, counts):
    """Each build's default workers, then each worker count, the builds side
    by side at each: label, and the words before MODE INPUT OUTPUT with the
    environment."""
    commands = {}
    for label, path in builds:
        commands[label] = ([path], DEFAULT_ENV)
    for count in counts:
        for label, path in builds:
            commands["%s %d" % (label, count)] = ([path], workers_env(count))
    return commands


def markdown_table(header, rows):
    for row in [header, ["---"] * len(header)] + rows:
        print("| " + " | ".join(row) + " |")


def worker_rows(build, counts):
    """The worker tables' rows of a build: its commands and their names."""
    return [("%s %d" % (build, count), str(count)) for count in counts] + [(build, "default")]


def print_workers(cases, build, counts):
    """The issue-style table of one build: each count against cat and the
    floor, with its voluntary switches, one column group a case."""
    header = ["workers"]
    for case in cases:
        header += [case.short + " × cat", case.short + " × floor", case.short + " switches"]
    rows = [["the floor"] + sum((["%.2f" % median(paired(case.times["floor"], case.times["cat"])),
                                  "1", "-"] for case in cases), [])]
    for what, name in worker_rows(build, counts):
        row = [name]
        for case in cases:
            row += ["%.2f" % median(paired(case.times[what], case.times["cat"])),
                    "%.2f" % median(paired(case.times[what], case.times["floor"])),
                    "{:,}".format(int(median(case.switches[what])))]
        rows.append(row)
    print("%s, wall time against cat and the floor in the same round (medians):" % build)
    markdown_table(header, rows)
    print("CPU time of the default workers against one worker's: " + ", ".join(
        "%s %.2fx" % (case.short, median(paired(case.cpu[build], case.cpu[build + " 1"])))
        for case in cases))
    print()


def print_before_after(cases, counts):
    header = ["workers"] + [case.short + " after ÷ before" for case in cases]
    rows = [[name] + ["%.2f" % median(paired(case.times[after], case.times[before]))
                      for case in cases]
            for (after, name), (before, _) in zip(worker_rows("binconv", counts),
                                                  worker_rows("before", counts))]
    print("binconv against the before build, wall time in the same round (medians):")
    markdown_table(header, rows)
    print()


def worker_verdicts(cases, counts, on_tmpfs):
    """The worker counts' targets for the build timed, as (text, met, figure)."""
    verdicts = []
    for case in cases:
        times = case.times
        against = {count: median(paired(times["binconv"], times["binconv %d" % count]))
                   for count in counts}
        fastest = max(against, key=against.get)
        verdicts.append(("%s: default at most %.2fx the fastest count's wall time"
                         % (case.name, FASTEST_TARGET), against[fastest] <= FASTEST_TARGET,
                         "%.2fx of %d workers" % (against[fastest], fastest)))
        worst, slower, smaller = 0, None, None
        for count in counts:
            for less in range(1, count):
                ratio = median(paired(times["binconv %d" % count], times["binconv %d" % less]))
                if ratio > worst:
                    worst, slower, smaller = ratio, count, less
        if slower:
            verdicts.append(("%s: no count over %.2fx the wall time of a smaller one"
                             % (case.name, SMALLER_TARGET), worst <= SMALLER_TARGET,
                             "%.2fx: %d workers over %d" % (worst, slower, smaller)))
        limit = WRITE_FLOOR_TARGETS[on_tmpfs][case.mode]
        ratio = median(paired(times["binconv"], times["floor"]))
        verdicts.append(("%s: default at most %.2fx the floor (%s)"
                         % (case.name, limit, "tmpfs" if on_tmpfs else "disk"),
                         ratio <= limit, "%.2fx" % ratio))
        ratio = median(paired(case.cpu["binconv"], case.cpu["binconv 1"]))
        verdicts.append(("%s: default's CPU time at most %.2fx one worker's"
                         % (case.name, CPU_ONE_TARGET), ratio <= CPU_ONE_TARGET, "%.2fx" % ratio))
    return verdicts


def strace_counts(argv, env, work):
    """Runs argv once under strace -c -f: its futex calls and its write and
    writev calls, and its exit status."""
    summary = os.path.join(work, "strace-summary")
    status = subprocess.run(["strace", "-f", "-c", "--seccomp-bpf", "-e",
                             "trace=futex,write,writev", "-o", summary] + argv,
                            stdin=subprocess.DEVNULL, env=env).returncode
    calls = {}
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
    os.unlink(summary)
    return calls.get("futex", 0), calls.get("write", 0) + calls.get("writev", 0), status


def print_futex(cases, builds, counts, timed_counts, work):
    """Futex and write calls of one untimed run of each build and count, and
    the timed runs' voluntary switches a write beside them."""
    print("counting futex calls under strace ...", flush=True)
    rows = []
    for case in cases:
        for label, path in builds:
            for count in counts:
                what = "%s %d" % (label, count)
                futex, writes, status = strace_counts(
                    case.binconv([path], what), workers_env(count), work)
                check_binconv(case, what, status)
                os.unlink(case.out(what))
                switches = median(case.switches[what]) if count in timed_counts else None
                rows.append([case.short, label, str(count), "{:,}".format(futex),
                             "{:,}".format(writes), "%.1f" % (futex / max(writes, 1)),
                             "%.1f" % (switches / max(writes, 1)) if switches is not None
                             else "-"])
    print("Futex calls, one untimed run under strace -c -f; switches a write from the"
          " timed runs:")
    markdown_table(["case", "build", "workers", "futex calls", "write + writev calls",
                    "futex a write", "voluntary switches a write"], rows)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binconv", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--perl-rounds", type=int, default=3)
    parser.add_argument("--cap", type=int, metavar="N",
                        help="the largest worker count timed; by default the processors "
                             "this run may use")
    parser.add_argument("--cpus", metavar="LIST",
                        help="run every command on these processors only, as taskset -c "
                             "LIST does (0-9, 8,10-14)")
    parser.add_argument("--before", metavar="PATH",
                        help="a build to time beside --binconv at every count, in the same "
                             "rounds")
    parser.add_argument("--futex", metavar="COUNTS",
                        help="worker counts (2,8) to run once more under strace -c -f, untimed")
    parser.add_argument("--write-floor", metavar="PATH",
                        default=os.path.join(ROOT, "build/bench/bench/write_floor"),
                        help="bench/write_floor.cpp built (default: bench/run's build)")
    parser.add_argument("--plain-loop", metavar="PATH",
                        help="the whole-run C++ peer, bench/plain_loop.cpp built")
    parser.add_argument("--no-long", action="store_true",
                        help="leave out the single-long-line cases")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL=COMMAND",
                        help="another binconv to time with its default workers, e.g. "
                             "'plain forms=/path/binconv'")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, parse_cpus(args.cpus))
    usable = len(os.sched_getaffinity(0))
    counts = range(1, (args.cap or usable) + 1)
    futex_counts = [int(count) for count in args.futex.split(",")] if args.futex else []
    if futex_counts and shutil.which("strace") is None:
        print("strace is not installed: no futex counts")
        futex_counts = []
    if not os.access(args.write_floor, os.X_OK):
        parser.error("no write floor program at %s: build bench/ (bench/run does) or give "
                     "--write-floor" % args.write_floor)
    builds = [("binconv", args.binconv)] + ([("before", args.before)] if args.before else [])
    binconvs = binconv_commands(builds, counts)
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
    loop = args.plain_loop
    cases = [
        Case("K %s CRLF" % count, "K", "K", "k.txt", "k.expected", w, PERL_K, True, loop),
        Case("D %s CRLF" % count, "D", "D", "d.txt", "d.expected", w, PERL_D, True, loop),
        Case("D %s LF" % count, "D LF", "D", "d-lf.txt", "d.expected", w, PERL_D, True, loop),
    ]
    if not args.no_long:
        cases += [
            Case("K %s line" % size, "K line", "K", "k-long.txt", "k-long.expected", w, None,
                 False),
            Case("D %s line" % size, "D line", "D", "d-long.txt", "d-long.expected", w, None,
                 False),
        ]
    line_cases = [case for case in cases if case.target]
    for case in cases:
        case.time(binconvs)

    print("machine: %s, %d processors, %d of them usable by this run%s"
          % (cpu_model(), os.cpu_count(), usable,
             " (--cpus %s)" % args.cpus if args.cpus else ""))
    fs = file_system(w)
    print("data on: %s (%s)" % (fs, w))
    for label, path in builds:
        print("%s: %s, default workers and BINCONV_THREADS=1 to %d" % (label, path, counts[-1]))
    for variant in args.variant:
        print("%s: %s" % variant.partition("=")[::2])
    print("data: %s (seed %d, %d lines, %d-byte long lines)"
          % (w, manifest["seed"], lines, long_bytes))
    warm_memory(w, cases)
    load_before = os.getloadavg()[0]
    print("round 0: checking every binconv output against the expected output ...",
          flush=True)
    for case in cases:
        # Reading both files first also brings them into the page cache.
        subprocess.run(["cat", case.source, case.expected], stdout=subprocess.DEVNULL, check=True)
        for what, (command, env) in binconvs.items():
            timing = run_timed(case.binconv(command, what), case.out(what), env=env)
            check_binconv(case, what, timing.status)
            case.rss[what].append(timing.rss)
            os.unlink(case.out(what))
        many = run_timed(case.binconv([args.binconv], "binconv"), case.out("binconv"), env=RSS_ENV)
        check_binconv(case, "binconv", many.status)
        case.rss_many = many.rss
        os.unlink(case.out("binconv"))
    print("round 0: all outputs right", flush=True)

    # One round untimed first: the first run of each command (its binary,
    # its libraries, the page cache's and the allocator's first touches)
    # costs more than the later ones.
    started = time.perf_counter()
    for case in cases:
        run_round(case, binconvs, 0, False, args.write_floor, record=False)
    print("warm-up round done (%.1f s)" % (time.perf_counter() - started), flush=True)

    for round_no in range(1, args.rounds + 1):
        started = time.perf_counter()
        for case in cases:
            run_round(case, binconvs, round_no, round_no <= args.perl_rounds, args.write_floor,
                      record=True)
        print("round %d of %d done (%.1f s)" % (round_no, args.rounds,
                                                time.perf_counter() - started), flush=True)

    load_after = os.getloadavg()[0]

    print()
    print("%d interleaved rounds (Perl: %d); every binconv output checked."
          % (args.rounds, min(args.perl_rounds, args.rounds)))
    print("cat = cat of the larger of input and expected output into a new file;")
    print("rw copy = dd bs=256K of the same file (user-space copy, for reference);")
    print("C loop = the plain whole-run loop in C++, perl = rough one-liner peer (neither")
    print("knows hex, 0x1A or lone-CR rules); C loop/binconv, perl/binconv: how many")
    print("times longer they take than binconv, paired within rounds.")
    print("floor = the serial write floor: the expected output's bytes written into a new")
    print("file in 256 KiB write() calls.")
    print("binconv = default workers (no BINCONV_THREADS), binconv N = BINCONV_THREADS=N;")
    print("before, before N: the same of the --before build.")
    print("x 1 worker = median over the rounds of the command's wall time over its one-worker")
    print("form's (binconv 1, before 1, or the variant LABEL 1) within a round.")
    print("s = median wall seconds; cpu = median CPU seconds (user + system).")
    print("x cat = median over the rounds of binconv / cat within a round, in wall")
    print("time, with the range of those ratios; cpu x cat: the same in CPU time,")
    print("which others' load on the machine disturbs less.")
    print("x floor = the same paired median of binconv / floor, in wall time.")
    print("switches = median voluntary context switches of the command (/usr/bin/time %w).")
    print("peak RSS: the largest of the command's runs; of %d workers in the targets."
          % RSS_WORKERS)
    print("load average (1 min): %.2f before, %.2f after, on %d cores%s"
          % (load_before, load_after, os.cpu_count(),
             "  -- BUSY MACHINE, wall times unreliable" if max(load_before, load_after) > 1.5
             else ""))
    print()
    header = ("case", "command", "cat s", "cpu", "rw copy s", "cpu", "floor s", "cpu",
              "binconv s", "cpu", "x cat", "range", "cpu x cat", "x floor", "x 1 worker",
              "switches", "peak RSS KiB", "C loop s", "cpu", "C loop/binconv", "perl s", "cpu",
              "perl/binconv")
    rows = []
    verdicts = []
    for case in cases:
        cat, cat_cpu = case.times["cat"], case.cpu["cat"]
        perl = case.times["perl"]
        loop = case.times["C loop"]
        mode = case.mode
        for what in binconvs:
            first = what == "binconv"
            ratios = paired(case.times[what], cat)
            cpu_ratios = paired(case.cpu[what], cat_cpu)
            floor_ratios = paired(case.times[what], case.times["floor"])
            speedups = paired(perl, case.times[what])
            loop_speedups = paired(loop, case.times[what])
            one = one_worker_of(what, binconvs)
            over_one = paired(case.times[what], case.times[one]) if one else []
            peak = max(case.rss[what])
            note = " (output differs)" if case.perl_same is False else ""
            rows.append((case.name if first else "", what,
                         *((fmt(median(cat)), fmt(median(cat_cpu)),
                            fmt(median(case.times["rw copy"])), fmt(median(case.cpu["rw copy"])),
                            fmt(median(case.times["floor"])), fmt(median(case.cpu["floor"])))
                           if first else ("",) * 6),
                         fmt(median(case.times[what])), fmt(median(case.cpu[what])),
                         *fmt_ratio(ratios), fmt_ratio(cpu_ratios)[0],
                         fmt_ratio(floor_ratios)[0],
                         fmt_ratio(over_one)[0] if over_one else "-",
                         "%d" % median(case.switches[what]), "%d" % peak,
                         *((fmt(median(loop)), fmt(median(case.cpu["C loop"]))) if first
                           else ("", "")),
                         ("%.1fx" % median(loop_speedups)) if loop_speedups else "-",
                         *((fmt(median(perl)), fmt(median(case.cpu["perl"]))) if first
                           else ("", "")),
                         ("%.1fx" % median(speedups) + note) if speedups else "-"))
            if case.target and what in CAT_TARGETS[mode]:
                verdicts.append(("%s: %s at most %.2fx cat"
                                 % (case.name, what, CAT_TARGETS[mode][what]),
                                 median(ratios) <= CAT_TARGETS[mode][what],
                                 "%.2fx" % median(ratios)))
            if case.target and first:
                verdicts.append(("%s: %s CPU time at most %.1fx cat's"
                                 % (case.name, what, CPU_TARGETS[mode]),
                                 median(cpu_ratios) <= CPU_TARGETS[mode],
                                 "%.2fx" % median(cpu_ratios)))
            if case.target and what == "binconv 2":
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
    for label, _ in builds:
        print_workers(line_cases, label, counts)
    if args.before:
        print_before_after(line_cases, counts)
    if futex_counts:
        print_futex(line_cases, builds, futex_counts, counts, w)
    verdicts += worker_verdicts(line_cases, counts, fs == "tmpfs")
    print("Targets:")
    for text, met, figure in verdicts:
        print("  %-7s %s (%s)" % ("met" if met else "MISSED", text, figure))


if __name__ == "__main__":
    main()
