#!/usr/bin/env python3
"""Benchmarks of the launcher and kelb-pack under Wine, in one table.

  bench.py --tree win64:build/win64[:WINE] [--tree win32:build/win32:WINE] [--quick] [--out build/bench]

Run by `./kelb bench`, never as a test. Every figure is a ratio against a
baseline measured in the same rounds, both in wall-clock time and in CPU
time: one run of each per round, in turns (the launcher first in even
rounds, the baseline first in odd ones), so that neither side gains from its
place in the round. Every goal is decided on the median of the rounds'
ratios (a launcher run over the baseline run of its round); where the limit
is made of measured parts (msiexec plus the launcher's start-up, say), on the
median of each round's launcher run over its round's limit. The ratio of the
fastest runs is shown beside it, for information. On this virtual machine a
run is sometimes slowed by what it does not control: the kernel hands freed
memory back to the host (free page reporting, its count in
/sys/module/page_reporting/parameters/reported_kib): of eight 105 MiB
extractions during which it reported 96 to 128 MiB, six cost 54 to 250 ms
more CPU than the median (mostly the kernel's), against at most 25 ms more
in all but one of 120 other runs. That lands on either side at random;
with the order alternating, the median of the paired ratios is unmoved by
it. Per tree:

  extract   the launcher's `--silent --extract --path DIR` of payloads from
            1 to 105 MiB against bare-extract.exe (writes the same resource
            with one call, reads it back in 64 KiB blocks, compares), the
            sizes taken in turn in every round; goal at most 1.10x at 105 MiB
            by CPU time and by wall-clock time. A straight line fitted by
            least squares (time against size) gives the cost per MiB of
            each, through every run and through each size's fastest run, and
            through each round's runs; goal: the launcher's at most 1.05 times
            the baseline's, by CPU time, on the median of the rounds' slope
            ratios. A plot goes to OUT/extract.png.
  install   `--silent` installation without the certificate step
            (`--no-install-timestamp-ca --no-silent-cert`, which msiexec does
            not have) of a package holding one 105 MiB file against
            `msiexec /i PKG /qn` of the same package; goal, by CPU time: at
            most msiexec + the extraction's own cost (the same launcher's
            --extract in the same round, less its start-up, its
            `--silent --version` run in that round) + 50 ms. Each installation
            is removed again (`msiexec /x`) before the next. A line with the
            certificate step (a plain `--silent`) shows what that step costs.
            The same installation with `--log FILE` against it without;
            goal at most 1.02x by CPU time.
  uninstall `/uninstall /quiet` against `msiexec /x {ProductCode} /qn`, the
            product installed (untimed) before each; goal, by CPU time: at
            most msiexec + the launcher's start-up (its `--silent --version`
            in the round) + 50 ms. A launcher that refuses the option (exit
            code 2) gets a SKIPPED line instead.
  chain     a launcher whose one package is a program (bare-exit.exe) against
            that program started alone; goal, by CPU time: at most the
            program + the launcher's start-up (its `--silent --version` in
            the round) + 20 ms.
  start-up  `--silent --version` against bare-libs.exe, a program of the
            launcher's kind (windowed, no C runtime) that loads the libraries
            the runtime's initialisation loads (ws2_32.dll) and exits; goal
            at most 1.10x by CPU time. Lines against bare-exit.exe, which
            only exits, show what the library costs.
  memory    peak private (anonymous resident) memory of the launcher's
            extraction at the smallest and largest size; goal no growth
            beyond 1 MiB.
  text      utf16-bench.exe: RTStrToUtf16 against a one-pass validating
            decoder, ASCII and mixed text of 16, 64 and 260 characters and
            of 64 KiB, each the median of the ratios of paired samples; goal
            at most 1.20x on 64 KiB of mixed text and no slower on the
            shorter texts (paths).
  size      both stubs, in all and without the icon's images (RT_ICON data);
            goal for the x86 stub (the product): at most 144 KiB without them.
And once: kelb-pack writing a launcher with a 105 MiB package against `cp` of
the same file followed by fsync of the copy (kelb-pack syncs its output before
renaming it into place); goal at most 1.5x by wall-clock time (the disk's
write is most of it), in turns like the rest. The input is read once before,
so both read it from the page cache.

Windows programs are timed by bench-runner.exe inside Wine, from just before
CreateProcessW to the end of the process, so the runner's own start-up is not
in the figures; the prefix's wineserver is kept running. The full 32-bit exit
code of every run is checked. The prefix (its server, its services and every
program timed in it) runs on one processor where the machine has more: see
PREFIX_CPUS.

The CPU time of a run is what the whole prefix spent in it: the program's
own (user and kernel) plus the wineserver's plus every other process of the
prefix (services, the desktop, anything the program started), read from the
host's kernel at the two ends of the runner's timed span (the runner waits
for us there). Under Wine much of a system call's work is done by the
wineserver, which the program's own times do not count, and Wine's
GetProcessTimes has no usable times for another process (10 ms steps, and
none once the process has gone). How each is read:

  - the wineserver: the process named wineserver* whose working directory
    is the prefix's server directory, server-<device>-<inode> of the prefix
    directory in hex (Wine derives it so, one server per prefix); its CPU
    clock (clock_gettime on the process's clock, in ns) at both ends;
  - the other processes of the prefix: the Wine processes (their executable
    beside the tree's wine) with WINEPREFIX=<prefix> in their environment,
    by the same clock at both ends;
  - the program and anything else that starts and ends inside the span:
    Wine starts a process through an intermediate one that exits at once, so
    the program would be inherited by init; this script makes itself the
    "child subreaper" (prctl) so that they are inherited by it instead, and
    collects each one's user and kernel time when it reaps it (wait4). The
    program is the first of them to have started and ended.

Before the timed runs a new prefix is left to settle (its services come and
go for half a minute), and before each run that writes, as much is written
and removed again (see prime()).

The memory is sampled (from /proc) in runs of their own, never in timed ones:
the sampler costs CPU.
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
PRODUCT_STUB_LIMIT = 144 * 1024
RT_ICON = 3
PR_SET_CHILD_SUBREAPER = 36
CPUCLOCK_SCHED = 2


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# A Wine program asks the wineserver for most of what it does, and each ask
# wakes the other process. On this kind of virtual machine, waking a process
# on the other processor costs tens of microseconds where the same one costs
# next to nothing: whether the program and the server met on one processor or
# on two made the same start-up 8 or 50 ms at random, run after run. The
# prefix therefore runs on one processor, the program, its server and the
# prefix's services alike, so that every run pays the same; the host's own
# work (the kernel's writing back, kelb-pack's rows) stays free.
PREFIX_CPUS = {max(os.sched_getaffinity(0))} if len(os.sched_getaffinity(0)) > 1 else None


def on_prefix_cpu():
    """For subprocess's preexec_fn: the child and all it starts run on the
    prefix's processor."""
    if PREFIX_CPUS:
        os.sched_setaffinity(0, PREFIX_CPUS)


STARTED = time.monotonic()


def progress(msg):
    print("bench: [%3.0f s] %s" % (time.monotonic() - STARTED, msg), file=sys.stderr, flush=True)


class BenchError(Exception):
    pass


class StartFailed(Exception):
    """Wine could not start the program; nothing was measured."""


class ExitCode(BenchError):
    """The program ended with an exit code other than 0."""

    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


RUNNER_CANNOT_START = 122  # bench-runner's exit code when CreateProcessW fails


# -- CPU time of the prefix's processes ----------------------------------------

def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise SystemExit("bench: prctl(PR_SET_CHILD_SUBREAPER) failed: %s" % os.strerror(ctypes.get_errno()))


def cpu_ns(pid):
    """The CPU time of every thread of process PID, living or ended, in ns;
    None when the process is gone."""
    try:
        return time.clock_gettime_ns(((~pid) << 3) | CPUCLOCK_SCHED)
    except OSError:
        return None


def proc_stat(pid):
    """(state, parent, start time in clock ticks) of PID, or None."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rindex(b")") + 2:].split()
    return fields[0].decode(), int(fields[1]), int(fields[19])


def proc_name(pid):
    """The program a process runs (for a Wine process, its Windows program),
    or its kernel name once it has ended."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            arg0 = f.read().split(b"\0")[0].decode(errors="replace")
        if arg0:
            return arg0.replace("\\", "/").rsplit("/", 1)[-1]
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def our_children():
    """pid -> (state, start time) of the processes whose parent we are."""
    me = os.getpid()
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = proc_stat(int(name))
            if st and st[1] == me:
                children[int(name)] = (st[0], st[2])
    return children


def reap(pid):
    """Waits for our child PID; its user plus kernel time in ns."""
    try:
        _, _, usage = os.wait4(pid, 0)
    except ChildProcessError:
        return 0
    return round((usage.ru_utime + usage.ru_stime) * 1e9)


class Run:
    """One timed run: the wall-clock time and the CPU time of the program,
    the wineserver and the other processes of the prefix (by program
    name), in seconds."""

    def __init__(self, wall, own, server=0.0, others=None):
        self.wall, self.own, self.server, self.others = wall, own, server, others or {}
        self.other = sum(self.others.values())

    @property
    def cpu(self):
        return self.own + self.server + self.other


class Prefix:
    """Finds the processes of a Wine prefix: its server and the others."""

    def __init__(self, prefix, wine):
        st = os.stat(prefix)
        self.server_dir = "server-%x-%x" % (st.st_dev, st.st_ino)
        self.prefix = os.path.realpath(prefix)
        self.wine_dir = os.path.dirname(os.path.realpath(wine))
        self.server = None  # (pid, start time) once found

    def processes(self):
        """(the server's pid or None, set of the other processes' pids)."""
        if self.server and (proc_stat(self.server[0]) or (None, None, None))[2] != self.server[1]:
            self.server = None
        others = set()
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            pid = int(name)
            if self.server and pid == self.server[0]:
                continue
            try:
                exe = os.readlink("/proc/%d/exe" % pid)
            except OSError:
                continue
            if os.path.dirname(exe) != self.wine_dir:
                continue
            if os.path.basename(exe).startswith("wineserver"):
                try:
                    if os.path.basename(os.readlink("/proc/%d/cwd" % pid)) == self.server_dir:
                        st = proc_stat(pid)
                        self.server = (pid, st[2]) if st else None
                except OSError:
                    pass
                continue
            try:
                with open("/proc/%d/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            for entry in env:
                if entry.startswith(b"WINEPREFIX="):
                    if os.path.realpath(entry[11:].decode(errors="replace")) == self.prefix:
                        others.add(pid)
                    break
        return (self.server[0] if self.server else None), others


class Tree:
    """A Windows build tree, its Wine and prefix, and its programs."""

    def __init__(self, spec, work):
        parts = spec.split(":", 2)
        self.name = parts[0]
        self.build = os.path.abspath(parts[1])
        self.wine = parts[2] if len(parts) > 2 and parts[2] else "/usr/lib/wine/wine64"
        self.prefix = os.path.join(self.build, "wineprefix")
        self.stub = os.path.join(self.build, "KelbStub.exe")
        self.bare_extract = os.path.join(self.build, "bench", "bare-extract.exe")
        self.bare_exit = os.path.join(self.build, "bench", "bare-exit.exe")
        self.bare_libs = os.path.join(self.build, "bench", "bare-libs.exe")
        self.runner = os.path.join(self.build, "bench", "bench-runner.exe")
        self.kelb_pack = os.path.join(self.build, "kelb-pack-host", "kelb-pack")
        self.kelb_pack_raw = os.path.join(self.build, "kelb-pack-host", "kelb-pack-raw")
        for path in (self.stub, self.bare_extract, self.bare_exit, self.bare_libs, self.runner, self.kelb_pack,
                     self.kelb_pack_raw):
            if not os.path.exists(path):
                raise SystemExit("bench: %s is missing; build the tree first" % path)
        self.work = os.path.join(work, self.name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        TULO_TMPDIR=winpath(self.tmp))
        self.wine_run = ["/bin/sh", os.path.join(ROOT, "cmake", "wine-run.sh"), "--wine=" + self.wine,
                         "--prefix=" + self.prefix]
        self.result = os.path.join(self.work, "result.txt")
        self.errors = os.path.join(self.work, "runner-stderr.txt")
        self.procs = None
        self.log = None  # every timed run, one line each
        self.extract = {}  # MiB -> (launcher runs, baseline runs)
        self.version = None  # (launcher, bare-libs, bare-exit runs)
        self.peaks = {}  # MiB -> (launcher KiB, baseline KiB)
        self.settled = None  # seconds the prefix took to settle
        self.start_failures = []  # why Wine could not start a program, for runs tried again
        self.process_times_runs = 0  # timed runs, and those GetProcessTimes reported no time for
        self.process_times_zero = 0
        self.run_log_sizes = []  # bytes of each run log the installations with --log wrote

    def start(self):
        # The server and the services started here inherit the processor;
        # a server that was running already is moved to it, every thread.
        subprocess.run(self.wine_run + ["--init"], check=True, preexec_fn=on_prefix_cpu)
        self.procs = Prefix(self.prefix, self.wine)
        if PREFIX_CPUS:
            server, others = self.procs.processes()
            for pid in ([server] if server else []) + sorted(others):
                try:
                    for tid in os.listdir("/proc/%d/task" % pid):
                        os.sched_setaffinity(int(tid), PREFIX_CPUS)
                except OSError:
                    pass  # it ended meanwhile

    def stop(self):
        subprocess.run(self.wine_run + ["--shutdown"])
        # The prefix's processes were ours to reap; wait until they are gone.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            children = our_children()
            if not children:
                break
            for pid, (state, _) in children.items():
                if state == "Z":
                    reap(pid)
            time.sleep(0.05)

    def settle(self, quiet, longest):
        """Waits until the prefix's processes have stayed the same for QUIET
        seconds (at most LONGEST); the seconds it waited. A new prefix's
        services come and go for half a minute after it starts, and each
        change costs tens of ms of CPU that must not fall into a timed run."""
        started = last = time.monotonic()
        seen = None
        while time.monotonic() - started < longest:
            for pid, (state, _) in our_children().items():
                if state == "Z":
                    reap(pid)
            server, others = self.procs.processes()
            now = set(others) | {server}
            if now != seen:
                seen, last = now, time.monotonic()
            elif time.monotonic() - last >= quiet:
                break
            time.sleep(0.25)
        return time.monotonic() - started

    def run(self, program, args, sample=None):
        """Runs PROGRAM (a Windows path) through the runner; returns a Run,
        or the peak private KiB of the program with SAMPLE (a name in its
        command line). Raises BenchError unless it ends with 0. A run in
        which Wine could not start the program at all (seen once in some
        500 runs on a loaded machine: CreateProcessW failed with error 1359),
        or the runner itself (Wine ended it before its first line), is tried
        again, twice at most, and counted."""
        for attempt in range(3):
            try:
                return self.run_once(program, args, sample)
            except StartFailed as e:
                if attempt == 2:
                    raise BenchError(str(e))
                self.start_failures.append(str(e))

    def run_once(self, program, args, sample):
        if os.path.exists(self.result):
            os.unlink(self.result)
        server, others = self.procs.processes()
        if server is None:
            raise BenchError("cannot find the wineserver of %s (a process wineserver* in %s beside %s)"
                             % (self.prefix, self.procs.server_dir, self.procs.wine_dir))
        watched = [server] + sorted(others)
        cmdline = subprocess.list2cmdline([program] + list(args))
        with open(self.errors, "wb") as err:
            proc = subprocess.Popen([self.wine, self.runner, "--sync", winpath(self.result), program, cmdline],
                                    env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err,
                                    preexec_fn=on_prefix_cpu)
        watchdog = threading.Timer(600, proc.kill)
        watchdog.start()
        sampler = PeakAnon(sample, proc.pid) if sample else None
        try:
            line = proc.stdout.readline()
            if line != b"start\n":
                # Say how it ended: a status of its own (124, 125) or Wine's.
                try:
                    status = proc.wait(timeout=30)
                    how = "exit status %d" % status
                except subprocess.TimeoutExpired:
                    status, how = None, "still running"
                why = "bench-runner did not start on %s (%s; it wrote %r): %s" % (cmdline, how, line[:80],
                                                                                  self.stderr_tail())
                if status is not None and not line:
                    # Wine ended before the runner wrote a word (status 1,
                    # nothing on standard error, once in some 700 runs):
                    # nothing was started or measured.
                    raise StartFailed(why.strip())
                raise BenchError(why)
            children = our_children()
            # A process of the prefix that started since the scan is one of ours.
            watched += [pid for pid, (state, _) in children.items()
                        if pid not in watched and pid != proc.pid and state != "Z"]
            at_start = {pid: cpu_ns(pid) for pid in watched}
            if sampler:
                sampler.start()
            proc.stdin.write(b"\n")
            proc.stdin.flush()
            if proc.stdout.readline() != b"end\n":
                if proc.wait() == RUNNER_CANNOT_START:
                    # Whatever Wine started for it has ended: reap it.
                    for pid, (state, _) in our_children().items():
                        if pid not in children and state == "Z":
                            reap(pid)
                    raise StartFailed(self.stderr_tail().strip())
                raise BenchError("bench-runner did not end on %s: %s" % (cmdline, self.stderr_tail()))
            at_end = {pid: cpu_ns(pid) for pid in watched}
            proc.stdin.write(b"\n")
            proc.stdin.flush()
            proc.stdin.close()
            proc.wait()
        finally:
            watchdog.cancel()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stdin.close()
            if sampler:
                sampler.stop = True
                sampler.join()
        if at_start[server] is None or at_end[server] is None:
            raise BenchError("the wineserver of %s ended in the run of %s" % (self.prefix, cmdline))
        server_ns = at_end[server] - at_start[server]
        own, others = self.collect(children, proc.pid, server, at_start, at_end, cmdline)

        if proc.returncode != 0 or not os.path.exists(self.result):
            raise BenchError("bench-runner failed (%d) on %s: %s" % (proc.returncode, cmdline, self.stderr_tail()))
        with open(self.result) as f:
            code, seconds, user, kernel = f.read().split()
        if int(code) != 0:
            raise ExitCode(int(code), "exit code %s from %s: %s" % (code, cmdline, self.stderr_tail()))
        if sampler:
            if not sampler.found:
                raise BenchError("could not sample the memory of %s" % cmdline)
            return sampler.peak_kib
        self.process_times_runs += 1
        self.process_times_zero += float(user) + float(kernel) == 0
        run = Run(float(seconds), own / 1e9, server_ns / 1e9, {name: ns / 1e9 for name, ns in others.items()})
        if self.log:
            self.log.write("%s\t%s\t%.6f\t%.6f\t%.6f\t%.6f\t%s\n"
                           % (self.name, cmdline, run.wall, run.own, run.server, run.other,
                              " ".join("%s=%.6f" % kv for kv in sorted(run.others.items()))))
        return run

    def collect(self, children, runner, server, at_start, at_end, cmdline):
        """Reaps what ended in the run; (the program's CPU ns, name -> CPU ns
        of the prefix's processes other than the program and the server).
        CHILDREN are our children at the start of the timed span. The
        program is the process started first in the span that has ended:
        the runner starts it before anything else, and a service the prefix
        started meanwhile lives on."""
        others = {}

        def count(name, ns):
            if ns > 0:
                others[name] = others.get(name, 0) + ns

        for pid, start in at_start.items():
            end = at_end[pid]
            if pid != server and start is not None and end is not None:
                count(proc_name(pid), end - start)
        # The program's host process may still be tearing down (unmapping
        # its memory is its own kernel time): wait until every process that
        # started no later than the first one that ended has ended too.
        ended = {}  # pid -> (start time, CPU ns, name)
        deadline = time.monotonic() + 10
        while True:
            new = {pid: st for pid, st in our_children().items() if pid not in children and pid != runner}
            for pid, (state, start) in list(new.items()):
                if state == "Z":
                    name = proc_name(pid)
                    ended[pid] = (start, reap(pid), name)
                    del new[pid]
            if ended:
                first = min(start for start, _, _ in ended.values())
                if all(start > first for _, start in new.values()):
                    break
            if time.monotonic() > deadline:
                if not ended:
                    raise BenchError("the program's process did not end after %s" % cmdline)
                break
            time.sleep(0.002)
        program = min(ended, key=lambda pid: (ended[pid][0], -ended[pid][1]))
        for pid, (_, ns, name) in ended.items():
            if pid != program:
                count(name, ns)
        for pid in new:  # started in the run and still there: count what it spent so far
            count(proc_name(pid), cpu_ns(pid) or 0)
        # Processes of the prefix that ended in the run and could not be read
        # at its end: what they spent after its start.
        for pid, (state, _) in our_children().items():
            if pid in children and state == "Z":
                name = proc_name(pid)
                total = reap(pid)
                if at_start.get(pid) is not None and at_end.get(pid) is None:
                    count(name, max(0, total - at_start[pid]))
        return ended[program][1], others

    def stderr_tail(self):
        try:
            with open(self.errors, "rb") as f:
                return f.read()[-300:].decode(errors="replace")
        except OSError:
            return ""


class PeakAnon(threading.Thread):
    """Samples RssAnon of the Wine process whose command line holds EXE_NAME
    (not the runner's, which names it too) until stopped."""

    def __init__(self, exe_name, skip_pid):
        super().__init__(daemon=True)
        self.exe_name = exe_name.encode()
        self.skip_pid = str(skip_pid)
        self.peak_kib = 0
        self.found = False
        self.stop = False

    def find(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or pid == self.skip_pid:
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if self.exe_name in cmdline and b"bench-runner" not in cmdline:
                return pid
        return None

    def run(self):
        pid = None
        while not self.stop:
            pid = pid or self.find()
            if pid:
                try:
                    with open("/proc/%s/status" % pid) as f:
                        for line in f:
                            if line.startswith("RssAnon:"):
                                self.peak_kib = max(self.peak_kib, int(line.split()[1]))
                                self.found = True
                except OSError:
                    pid = None
            time.sleep(0.001)


# -- the measurements --------------------------------------------------------

def make_payload(work, mib):
    """Random bytes (incompressible); one file, the smaller sizes its prefix."""
    path = os.path.join(work, "payload-%d.bin" % mib)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(MIB))
    return path


def payload_of(work, big, mib):
    path = os.path.join(work, "payload-%d.bin" % mib)
    if not os.path.exists(path):
        with open(big, "rb") as src, open(path, "wb") as dst:
            dst.write(src.read(mib * MIB))
    return path


def prime(work, mib):
    """Writes MIB MiB to a file and removes it again, right before a timed
    run that writes as much. This machine is a virtual one whose kernel
    hands free memory back to the host a moment after it is freed
    (free page reporting); the first touch of such a page costs a fault in
    the host, charged to whoever touches it. Without this, a run that writes
    more than the run before it freed pays for it, a run that writes less
    does not, and the order of the runs would decide a ratio."""
    path = os.path.join(work, "prime.bin")
    block = bytes(MIB)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
    os.unlink(path)


def clean_slate(dest, work, mib):
    """An empty output directory and no dirty pages: neither the removal of
    the last run's file nor the write-back of its data falls into the next
    timed run, which then finds MIB MiB of freshly used free memory."""
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    os.sync()
    prime(work, mib)


def in_turn(i, items):
    """Round I's order: as given in even rounds, reversed in odd ones. What
    runs first in a round finds the machine as the last round left it (its
    page cache, the memory its writes freed), so each side of a pair goes
    first in every other round and neither gains from the place."""
    return items if i % 2 == 0 else items[::-1]


def rounds(what, runs, jobs):
    """RUNS + 1 rounds of JOBS ([(name, job)], each job a function that makes
    one timed run and returns it), in turns (see in_turn); name -> the runs
    of every round but the first, which warms the page cache and is dropped.
    A job does its own preparing and cleaning up around its timed run."""
    got = {name: [] for name, _ in jobs}
    for i in range(runs + 1):
        progress("%s: round %d of %d" % (what, i, runs))
        for name, job in in_turn(i, jobs):
            got[name].append(job())
    return {name: done[1:] for name, done in got.items()}


def bench_extract(tree, work, big_payload, sizes, runs, settle):
    """Every size in every round, in turns (forwards, then backwards), so
    that a change of the machine's load over the run falls on all sizes
    alike and does not tilt the fitted lines. The memory is sampled first,
    while the new prefix settles (SETTLE: the quiet and the longest wait, in
    seconds); the timed rounds wait until it has."""
    progs = {}
    for mib in sizes:
        payload = payload_of(work, big_payload, mib)
        launcher = os.path.join(tree.work, "kelb-bench-Setup-%d.exe" % mib)
        baseline = os.path.join(tree.work, "kelb-bench-bare-%d.exe" % mib)
        subprocess.run([tree.kelb_pack, "--stub", tree.stub, "--out", launcher, "--package", "all:%s=payload.cab"
                        % payload], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([tree.kelb_pack_raw, "--stub", tree.bare_extract, "--out", baseline, "--rcdata",
                        "BIN_00=" + payload], check=True, stdout=subprocess.DEVNULL)
        progs[mib] = (launcher, baseline)
    dest = os.path.join(tree.work, "out")
    bare_out = winpath(os.path.join(dest, "bare.cab"))
    ext_args = ["--silent", "--extract", "--path", winpath(dest)]
    for mib in (sizes[0], sizes[-1]):
        launcher, baseline = progs[mib]
        progress("[%s] extract %d MiB: peak private memory (untimed runs)" % (tree.name, mib))
        p_l, p_b = [], []
        for _ in range(2):
            shutil.rmtree(dest, ignore_errors=True)
            p_l.append(tree.run(winpath(launcher), ext_args, sample=os.path.basename(launcher)))
            os.makedirs(dest, exist_ok=True)
            p_b.append(tree.run(winpath(baseline), [bare_out], sample=os.path.basename(baseline)))
        tree.peaks[mib] = (max(p_l), max(p_b))
    progress("[%s] waiting until the prefix's processes have not changed for %d s" % (tree.name, settle[0]))
    tree.settled = tree.settle(*settle)
    def launcher_run(mib):
        clean_slate(dest, tree.work, mib)
        run = tree.run(winpath(progs[mib][0]), ext_args)
        if os.path.getsize(os.path.join(dest, "payload.cab")) != mib * MIB:
            raise BenchError("the launcher extracted a file of the wrong size")
        return run

    def baseline_run(mib):
        clean_slate(dest, tree.work, mib)
        return tree.run(winpath(progs[mib][1]), [bare_out])

    # Sizes forwards and, within each, the launcher first in even rounds;
    # all of it backwards in odd ones.
    jobs = []
    for mib in sizes:
        jobs += [((mib, 0), lambda mib=mib: launcher_run(mib)), ((mib, 1), lambda mib=mib: baseline_run(mib))]
    got = rounds("[%s] extract %s MiB" % (tree.name, ",".join(map(str, sizes))), runs, jobs)
    for mib in sizes:
        tree.extract[mib] = (got[(mib, 0)], got[(mib, 1)])
    shutil.rmtree(dest, ignore_errors=True)
    for mib in sizes:
        launcher, baseline = progs[mib]
        os.unlink(baseline)
        if mib != sizes[0]:
            os.unlink(launcher)


def bench_version(tree, sizes, runs):
    launcher = winpath(os.path.join(tree.work, "kelb-bench-Setup-%d.exe" % sizes[0]))
    got = rounds("[%s] --silent --version" % tree.name, runs, [
        ("launcher", lambda: tree.run(launcher, ["--silent", "--version"])),
        ("libs", lambda: tree.run(winpath(tree.bare_libs), [])),
        ("exit", lambda: tree.run(winpath(tree.bare_exit), []))])
    tree.version = (got["launcher"], got["libs"], got["exit"])


def bench_chain(tree, runs):
    """A launcher whose one package is a program (bare-exit.exe, which only
    ends) against that program started alone, and the same launcher's
    `--silent --version` beside them: what running a prerequisite costs
    beyond the program and the launcher's start-up. The certificate step,
    which has nothing to do with the chain, is left out."""
    launcher = os.path.join(tree.work, "kelb-bench-Chain.exe")
    subprocess.run([tree.kelb_pack, "--stub", tree.stub, "--out", launcher, "--package",
                    "all:%s=prereq.exe" % tree.bare_exit], check=True, stdout=subprocess.DEVNULL)
    wlauncher = winpath(launcher)

    def chain():
        run = tree.run(wlauncher, ["--silent", "--no-install-timestamp-ca", "--no-silent-cert"])
        if "prereq.exe" not in run.others:
            raise BenchError("the chain ended with 0, but no process prereq.exe ran in it")
        return run

    got = rounds("[%s] a chain of one program" % tree.name, runs, [
        ("chain", chain),
        ("program", lambda: tree.run(winpath(tree.bare_exit), [])),
        ("version", lambda: tree.run(wlauncher, ["--silent", "--version"]))])
    if os.listdir(tree.tmp):
        raise BenchError("the chain left %s in the temporary directory" % ", ".join(os.listdir(tree.tmp)))
    os.unlink(launcher)
    return got["chain"], got["program"], got["version"]


MSIEXEC = "C:\\windows\\system32\\msiexec.exe"


def installed_file(tree):
    for pf in ("Program Files", "Program Files (x86)"):
        path = os.path.join(tree.prefix, "drive_c", pf, "KelbBenchPayload", "payload.bin")
        if os.path.exists(path):
            return path
    return None


def product_code(tree, launcher):
    """The ProductCode of the launcher's one package, as kelb-pack reads it."""
    out = subprocess.run([tree.kelb_pack, "list", "--json", launcher], check=True, stdout=subprocess.PIPE).stdout
    return json.loads(out)["packages"][0]["product"]["product_code"]


UNINSTALL_ARGS = ["/uninstall", "/quiet"]


def bench_install(tree, msi, mib, runs):
    """Installations and removals of the package holding one MIB MiB file,
    each kind in every round: name -> runs, and why the launcher's removal
    was not measured (None when it was)."""
    launcher = os.path.join(tree.work, "kelb-bench-Install.exe")
    subprocess.run([tree.kelb_pack, "--stub", tree.stub, "--out", launcher, "--package", "amd64:" + msi], check=True,
                   stdout=subprocess.DEVNULL)
    wlauncher, wmsi = winpath(launcher), winpath(msi)
    code = product_code(tree, launcher)
    no_certs = ["--silent", "--no-install-timestamp-ca", "--no-silent-cert"]
    run_log = os.path.join(tree.work, "run.log")

    def installed(how):
        path = installed_file(tree)
        if not path or os.path.getsize(path) != mib * MIB:
            raise BenchError("%s reported success, but the installed file is missing or wrong" % how)

    def removed(how):
        if installed_file(tree):
            raise BenchError("%s left the installed file behind" % how)

    def uninstall():
        tree.run(MSIEXEC, ["/x", wmsi, "/qn"])
        removed("msiexec /x")

    def ready():
        # The most any of them writes: the launcher's copy of the package,
        # the installed file and the installer's cached copy of the package.
        os.sync()
        prime(tree.work, 3 * mib)

    def install(how, program, args):
        """A timed installation, removed again (untimed) after it."""
        ready()
        run = tree.run(program, args)
        installed(how)
        uninstall()
        return run

    def logged_install():
        if os.path.exists(run_log):
            os.unlink(run_log)
        run = install("the launcher with --log", wlauncher, no_certs + ["--log", winpath(run_log)])
        if not os.path.exists(run_log) or os.path.getsize(run_log) == 0:
            raise BenchError("the launcher wrote no run log with --log")
        tree.run_log_sizes.append(os.path.getsize(run_log))
        return run

    scratch = os.path.join(tree.work, "install-extract")

    def extract():
        # The same launcher's extraction alone, as the extraction's own
        # cost within an installation.
        shutil.rmtree(scratch, ignore_errors=True)
        ready()
        run = tree.run(wlauncher, ["--silent", "--extract", "--path", winpath(scratch)])
        shutil.rmtree(scratch, ignore_errors=True)
        return run

    def remove(how, program, args):
        """A timed removal of the product, installed (untimed) before it."""
        ready()
        tree.run(MSIEXEC, ["/i", wmsi, "/qn"])
        installed("msiexec /i")
        os.sync()
        run = tree.run(program, args)
        removed(how)
        return run

    if installed_file(tree):  # left over from an interrupted run
        uninstall()
    # Whether the launcher removes products at all: one that does not know
    # the option refuses the command line with 2.
    no_uninstall = None
    ready()
    tree.run(MSIEXEC, ["/i", wmsi, "/qn"])
    try:
        tree.run(wlauncher, UNINSTALL_ARGS)
        removed("the launcher's %s" % " ".join(UNINSTALL_ARGS))
    except ExitCode as e:
        if e.code != 2:
            raise
        no_uninstall = "launcher has no /uninstall yet (it refused %s with exit code 2)" % " ".join(UNINSTALL_ARGS)
        uninstall()

    jobs = [
        ("launcher", lambda: install("the launcher", wlauncher, ["--silent"])),
        ("msiexec", lambda: install("msiexec /i", MSIEXEC, ["/i", wmsi, "/qn"])),
        # Without the certificate step, which msiexec does not have.
        ("no-certs", lambda: install("the launcher", wlauncher, no_certs)),
        ("log", logged_install),
        ("extract", extract),
        # Its start-up beside it, to take from the extraction and to add
        # to the removal: the start-up rows' runs may have met other
        # conditions of the machine.
        ("version", lambda: tree.run(wlauncher, ["--silent", "--version"])),
        ("msiexec /x", lambda: remove("msiexec /x", MSIEXEC, ["/x", code, "/qn"]))]
    if not no_uninstall:
        jobs.append(("uninstall", lambda: remove("the launcher's /uninstall", wlauncher, UNINSTALL_ARGS)))
    got = rounds("[%s] install %d MiB" % (tree.name, mib), runs, jobs)
    for path in (launcher, run_log):
        if os.path.exists(path):
            os.unlink(path)
    return got, no_uninstall


UTF16_ROW = re.compile(r"^(ASCII|mixed)\s+(\d+(?: KiB)?)\s+(\d+)\s+([\d.]+) ns\s+([\d.]+) ns\s+([\d.]+)\s+([\d.]+)$")


def bench_utf16(tree, samples):
    """utf16-bench.exe's table: {(text, chars): (ours ns, reference ns, paired ratio)}."""
    exe = os.path.join(tree.build, "bench", "utf16-bench.exe")
    proc = subprocess.run([tree.wine, exe, str(samples)], env=tree.env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600, preexec_fn=on_prefix_cpu)
    if proc.returncode != 0:
        raise BenchError("utf16-bench failed (%d): %s" % (proc.returncode, proc.stderr.decode(errors="replace")[-300:]))
    rows = {}
    for line in proc.stdout.decode(errors="replace").splitlines():
        m = UTF16_ROW.match(line.strip())
        if m:
            rows[(m.group(1), m.group(2))] = (float(m.group(4)), float(m.group(5)), float(m.group(7)))
    if len(rows) != 8:
        raise BenchError("utf16-bench printed %d rows, not 8" % len(rows))
    return rows


def utf16_rows(table, tree, rows):
    def ns(v):
        return "%.0f ns" % v if v >= 1000 else "%.1f ns" % v

    long_ = rows[("mixed", "64 KiB")]
    table.add(tree.name, "RTStrToUtf16 64 KiB mixed text vs one-pass decoder", (ns(long_[0]), ns(long_[1]),
              "%.3f" % long_[2]), goal="<= 1.20x", by="paired median", met=verdict(long_[2], 1.20))
    short = [(key, rows[key]) for key in sorted(rows) if key[1] != "64 KiB"]
    worst_key, worst = max(short, key=lambda kv: kv[1][2])
    table.add(tree.name, "RTStrToUtf16 16 to 260 chars vs one-pass decoder, worst of 6", (ns(worst[0]), ns(worst[1]),
              "%.3f" % worst[2]), goal="<= 1.00x (%s %s)" % worst_key, by="paired median",
              met=verdict(worst[2], 1.00))
    table.notes.append("%s RTStrToUtf16 against the one-pass decoder, paired median ratios: %s"
                       % (tree.name, ", ".join("%s %s %.2f" % (k[0], k[1], v[2]) for k, v in sorted(rows.items()))))


def stub_sizes(stub):
    import pefile
    pe = pefile.PE(stub, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    icons = 0
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in root.entries if root else []:
        if entry.id != RT_ICON:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                icons += lang.data.struct.Size
    pe.close()
    return os.path.getsize(stub), icons


def host_run(cmd):
    """Runs a host program; (wall seconds, its user plus kernel seconds)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise subprocess.CalledProcessError(proc.returncode, cmd)
    return wall, usage.ru_utime + usage.ru_stime


def bench_pack(kelb_pack, stub, work, payload, runs):
    out = os.path.join(work, "pack-Setup.exe")
    copy = os.path.join(work, "pack-copy.bin")
    with open(payload, "rb") as f:  # into the page cache, for both
        while f.read(16 * MIB):
            pass

    def clear():
        for path in (out, copy):
            if os.path.exists(path):
                os.unlink(path)
        subprocess.run(["sync"])  # no dirty pages of the last run left to write back

    def pack():
        clear()
        wall, cpu = host_run([kelb_pack, "--stub", stub, "--out", out, "--package", "all:%s=payload.cab" % payload])
        return Run(wall, cpu)

    def copy_and_sync():
        clear()
        start = time.perf_counter()
        wall, cpu = host_run(["cp", payload, copy])
        plain = Run(wall, cpu)
        thread_cpu = time.clock_gettime(time.CLOCK_THREAD_CPUTIME_ID)
        fd = os.open(copy, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        cpu += time.clock_gettime(time.CLOCK_THREAD_CPUTIME_ID) - thread_cpu
        return plain, Run(time.perf_counter() - start, cpu)

    got = rounds("kelb-pack %d MiB" % (os.path.getsize(payload) // MIB), runs,
                 [("kelb-pack", pack), ("cp", copy_and_sync)])
    clear()
    return got["kelb-pack"], [synced for _, synced in got["cp"]], [plain for plain, _ in got["cp"]]


# -- the table ---------------------------------------------------------------

def med(values):
    return statistics.median(values)


def ratios(launcher, baseline):
    """Each launcher run against the baseline run beside it."""
    r = [a / b for a, b in zip(launcher, baseline)]
    return med(r), min(r), max(r)


def ms(seconds):
    return "%.0f ms" % (seconds * 1000) if abs(seconds) >= 0.1 else "%.1f ms" % (seconds * 1000)


def walls(runs):
    return [r.wall for r in runs]


def cpus(runs):
    return [r.cpu for r in runs]


def verdict(value, limit):
    return "met" if value <= limit else "MISSED"


def fastest(launcher, baseline):
    """The fastest launcher run over the fastest baseline run."""
    return min(launcher) / min(baseline)


def within(launcher, limits):
    """A goal whose limit is measured anew in each round (LIMITS, one per
    round, as LAUNCHER): the median over the rounds of the launcher's run
    over its round's limit. The goal is met when it is at most 1."""
    return med([a / b for a, b in zip(launcher, limits)])


def within_goal(t_l, parts, extra, label):
    """The goal "at most the sum of PARTS plus EXTRA seconds", its limit
    summed in each round (PARTS: lists of values, one per round; LABEL names
    them), for a figure's values T_L: (goal text, median of the rounds'
    launcher over limit)."""
    limits = [sum(p) + extra for p in zip(*parts)]
    r = within(t_l, limits)
    return "<= %s+%s = %s" % (label, ms(extra), ms(med(limits))), r


def within_row(table, build, measure, t_l, t_b, parts, extra, label):
    """A row of launcher runs T_L against baseline runs T_B whose goal is "at
    most the sum of some measured parts plus EXTRA seconds", decided by CPU
    time on the rounds' medians; PARTS(get) gives the parts, each a list of
    one value per round, by the figure GET reads. LABEL names the parts. The
    same goal by wall-clock time goes to the notes."""
    goals = {figure: within_goal(get(t_l), parts(get), extra, label) for figure, get in (("cpu", cpus),
                                                                                          ("wall", walls))}
    text, r = goals["cpu"]
    table.timed(build, measure, t_l, t_b, text, by="median cpu", met="%s (%.3f of it)" % (verdict(r, 1.0), r))
    text, r = goals["wall"]
    table.notes.append("%s %s, by wall-clock time (not deciding): %s, %s (%.3f of it)"
                       % (build, measure, text, "met" if r <= 1.0 else "missed", r))
    table.notes.append("%s %s: medians of the parts of the limit, cpu: %s; wall: %s"
                       % (build, measure, " + ".join(ms(med(p)) for p in parts(cpus)),
                          " + ".join(ms(med(p)) for p in parts(walls))))


class Table:
    HEAD = ("build", "measure", "wall: launcher", "baseline", "ratio med (min-max)", "cpu: launcher", "baseline",
            "ratio med (min-max)", "fastest: wall", "cpu", "goal", "decided by", "")

    def __init__(self):
        self.rows = []
        self.cpu_parts = []
        self.notes = []
        self.failed = False

    def add(self, build, measure, wall=("-", "-", "-"), cpu=("-", "-", "-"), best=("-", "-"), goal="-", by="-",
            met=""):
        self.rows.append((build, measure) + tuple(wall) + tuple(cpu) + tuple(best) + (goal, by, met))

    def timed(self, build, measure, t_l, t_b, goal=None, limit=None, by=None, met=None):
        """A row of launcher runs T_L against baseline runs T_B, one of each
        per round. With a LIMIT, the goal is decided on the median of the
        rounds' ratios in the figure BY names ("cpu", "wall", or "cpu and
        wall": both must meet it); MET gives the verdict of a goal decided
        otherwise. The fastest runs' ratios are shown, not decided on."""
        w = ratios(walls(t_l), walls(t_b))
        c = ratios(cpus(t_l), cpus(t_b))
        if limit is not None:
            paired = {"wall": w[0], "cpu": c[0]}
            missed = [name for name in ("wall", "cpu") if name in by and paired[name] > limit]
            met = "met" if not missed else "MISSED (%s)" % " and ".join(missed)
            by = "median " + by
        self.add(build, measure,
                 (ms(med(walls(t_l))), ms(med(walls(t_b))), "%.3f (%.3f-%.3f)" % w),
                 (ms(med(cpus(t_l))), ms(med(cpus(t_b))), "%.3f (%.3f-%.3f)" % c),
                 ("%.3f" % fastest(walls(t_l), walls(t_b)), "%.3f" % fastest(cpus(t_l), cpus(t_b))),
                 goal or "-", by or "-", met or "")
        if any(r.server for r in t_l + t_b):
            self.cpu_parts.append((build, measure, t_l, t_b))

    def fail(self, build, measure, why):
        self.failed = True
        self.add(build, measure, met="FAILED")
        self.notes.append("%s %s failed: %s" % (build, measure, why))

    def text(self):
        widths = [max(len(str(r[i])) for r in [self.HEAD] + self.rows) for i in range(len(self.HEAD))]
        lines = ["  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip() for r in [self.HEAD] + self.rows]
        lines.insert(1, "  ".join("-" * w for w in widths).rstrip())
        parts = []
        if self.cpu_parts:
            parts.append("")
            parts.append("CPU time by process (medians of the runs; ms): the program's own + the wineserver's "
                         "+ the prefix's other processes'")
            for build, measure, t_l, t_b in self.cpu_parts:
                def split(runs):
                    return "%.1f + %.1f + %.1f" % (med([r.own for r in runs]) * 1000,
                                                   med([r.server for r in runs]) * 1000,
                                                   med([r.other for r in runs]) * 1000)
                parts.append("  %s %s: launcher %s; baseline %s" % (build, measure, split(t_l), split(t_b)))
                for who, runs in (("launcher", t_l), ("baseline", t_b)):
                    names = {}
                    for r in runs:
                        for name, sec in r.others.items():
                            names[name] = names.get(name, 0.0) + sec / len(runs)
                    busy = sorted(((sec, name) for name, sec in names.items() if sec >= 0.0005), reverse=True)
                    if busy:
                        parts.append("    %s's other processes, mean per run: %s"
                                     % (who, ", ".join("%s %.1f" % (name, sec * 1000) for sec, name in busy)))
        return "\n".join(lines + parts + [""] + self.notes) + "\n"


def fit(points):
    """Least squares line through (x, y): intercept, slope, the slope's
    standard error."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0
    intercept = my - slope * mx
    if n > 2 and sxx:
        rss = sum((y - intercept - slope * x) ** 2 for x, y in points)
        se = (rss / (n - 2) / sxx) ** 0.5
    else:
        se = 0.0
    return intercept, slope, se


def extract_fits(tree, pick=None):
    """figure -> ((launcher intercept, slope, se), (baseline ...)): through
    every run, or with PICK (min) through the one value it picks of each
    size's runs."""
    fits = {}
    for figure, get in (("wall", lambda r: r.wall), ("cpu", lambda r: r.cpu)):
        def values(runs):
            return [pick(get(r) for r in runs)] if pick else [get(r) for r in runs]
        fits[figure] = tuple(fit([(mib, v) for mib, runs in tree.extract.items() for v in values(runs[idx])])
                             for idx in (0, 1))
    return fits


def round_slopes(tree, get):
    """Each round's ratio of the launcher's cost per MiB to the baseline's:
    the slopes of the lines through that round's runs of every size."""
    n = min(len(runs[0]) for runs in tree.extract.values())
    r = []
    for i in range(n):
        (_, k_l, _), (_, k_b, _) = (fit([(mib, get(runs[idx][i])) for mib, runs in tree.extract.items()])
                                    for idx in (0, 1))
        r.append(k_l / k_b)
    return r


def fit_row(table, tree, limit):
    """The cost per MiB: the slopes of the lines through every run, the
    median, smallest and largest of the rounds' slope ratios, which decides,
    and the ratio of the slopes through each size's fastest run."""
    every, best = extract_fits(tree), extract_fits(tree, min)
    cells, paired, best_r = {}, {}, {}
    for figure, get in (("wall", lambda r: r.wall), ("cpu", lambda r: r.cpu)):
        (_, k_l, se_l), (_, k_b, se_b) = every[figure]
        rounds_r = round_slopes(tree, get)
        paired[figure] = med(rounds_r)
        cells[figure] = ("%.2f ms/MiB" % (k_l * 1000), "%.2f ms/MiB" % (k_b * 1000),
                         "%.3f (%.3f-%.3f)" % (paired[figure], min(rounds_r), max(rounds_r)))
        r = k_l / k_b
        se_r = abs(r) * ((se_l / k_l) ** 2 + (se_b / k_b) ** 2) ** 0.5 if k_l and k_b else 0.0
        table.notes.append("%s extract cost per MiB, %s time: the slopes through every run %.3fx (+-%.3f)"
                           % (tree.name, figure, r, se_r))
        (_, k_l, _), (_, k_b, _) = best[figure]
        best_r[figure] = k_l / k_b
    table.add(tree.name, "extract cost per MiB (least squares) vs bare-extract", cells["wall"], cells["cpu"],
              ("%.3f" % best_r["wall"], "%.3f" % best_r["cpu"]), "<= %.2fx" % limit, "median cpu",
              verdict(paired["cpu"], limit))


def plot(trees, out_dir):
    dat = os.path.join(out_dir, "extract.dat")
    png = os.path.join(out_dir, "extract.png")
    series = []
    with open(dat, "w") as f:
        for figure, get in (("Wall-clock", lambda r: r.wall), ("CPU", lambda r: r.cpu)):
            for tree in trees:
                for who, idx in (("launcher", 0), ("bare-extract", 1)):
                    f.write("# %s %s, %s time: MiB median min max (ms)\n" % (tree.name, who, figure))
                    for mib in sorted(tree.extract):
                        t = [get(r) for r in tree.extract[mib][idx]]
                        f.write("%d %.2f %.2f %.2f\n" % (mib, med(t) * 1000, min(t) * 1000, max(t) * 1000))
                    f.write("\n\n")
                    series.append((figure, "%s %s" % (tree.name, who)))
    per_panel = len(series) // 2

    def panel(figure, first):
        return ("set title '%s time'\nplot " % figure
                + ", ".join("'%s' index %d using 1:2:3:4 with yerrorlines title '%s'" % (dat, i, series[i][1])
                            for i in range(first, first + per_panel)))

    script = "\n".join([
        "set terminal pngcairo size 1200,600",
        "set output '%s'" % png,
        "set multiplot layout 1,2 title 'Extraction and verification under Wine: median of the runs, "
        "bars from least to most'",
        "set xlabel 'payload (MiB)'",
        "set ylabel 'time (ms)'",
        "set key top left",
        "set grid",
        panel("Wall-clock", 0),
        panel("CPU", per_panel),
        "unset multiplot", ""])
    proc = subprocess.run(["gnuplot"], input=script.encode(), stderr=subprocess.PIPE)
    if proc.returncode != 0:
        return None, "gnuplot failed: " + proc.stderr.decode(errors="replace")[-300:]
    return png, None


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--tree", action="append", required=True, help="NAME:BUILD_DIR[:WINE], e.g. win64:build/win64")
    p.add_argument("--quick", action="store_true", help="fewer runs and small payloads, for development")
    p.add_argument("--out", default=os.path.join(ROOT, "build", "bench"))
    a = p.parse_args(argv)

    if a.quick:
        sizes, runs, version_runs, install_runs, pack_runs = [1, 8, 24], 3, 5, 2, 3
        settle = (3, 15)
    else:
        sizes, runs, version_runs, install_runs, pack_runs = [1, 8, 24, 48, 76, 105], 9, 21, 7, 7
        settle = (12, 75)
    big = sizes[-1]
    out = os.path.abspath(a.out)
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    trees = [Tree(spec, work) for spec in a.tree]
    started = time.monotonic()
    become_subreaper()

    progress("payload of %d MiB and a package holding it (wixl)" % big)
    big_payload = make_payload(work, big)
    msi = os.path.join(work, "install-bench.msi")
    shutil.copy(big_payload, os.path.join(work, "payload.bin"))
    subprocess.run(["wixl", "-a", "x64", "-D", "Payload=payload.bin", "-o", msi,
                    os.path.join(ROOT, "bench", "install-bench.wxs")], cwd=work, check=True)
    os.unlink(os.path.join(work, "payload.bin"))

    log = open(os.path.join(out, "runs.tsv"), "w")
    log.write("# tree\tcommand line\twall s\tcpu s: program\twineserver\tother processes\tother by program\n")
    for tree in trees:
        tree.log = log
    table = Table()
    for tree in trees:
        progress("[%s] starting Wine (%s)" % (tree.name, tree.wine))
        tree.start()
        try:
            try:
                bench_extract(tree, work, big_payload, sizes, runs, settle)
                for mib in sizes:
                    t_l, t_b = tree.extract[mib]
                    if mib == big:
                        table.timed(tree.name, "extract %d MiB vs bare-extract" % mib, t_l, t_b, "<= 1.10x", 1.10,
                                    "cpu and wall")
                    else:
                        table.timed(tree.name, "extract %d MiB vs bare-extract" % mib, t_l, t_b)
                fit_row(table, tree, 1.05)
            except BenchError as e:
                table.fail(tree.name, "extract", e)
            try:
                bench_version(tree, sizes, version_runs)
                t_l, t_libs, t_exit = tree.version
                table.timed(tree.name, "--silent --version vs bare-libs (loads ws2_32)", t_l, t_libs, "<= 1.10x",
                            1.10, "cpu")
                table.timed(tree.name, "--silent --version vs bare-exit (no libraries)", t_l, t_exit)
                table.timed(tree.name, "bare-libs vs bare-exit: what loading ws2_32 costs", t_libs, t_exit)
            except BenchError as e:
                table.fail(tree.name, "--silent --version", e)
            try:
                t_c, t_p, t_v = bench_chain(tree, version_runs)
                within_row(table, tree.name, "chain of one program (bare-exit.exe) vs the program alone", t_c, t_p,
                           lambda get: [get(t_p), get(t_v)], 0.020, "program+start-up")
            except BenchError as e:
                table.fail(tree.name, "chain of one program", e)
            try:
                got, no_uninstall = bench_install(tree, msi, big, install_runs)
                t_m, t_nc, t_v = got["msiexec"], got["no-certs"], got["version"]
                # The extraction's own cost: the same launcher's --extract in
                # the same round, less its start-up in the run beside it.
                within_row(table, tree.name, "install %d MiB, no certificates, vs msiexec /i /qn" % big, t_nc, t_m,
                           lambda get: [get(t_m), [max(0.0, x - v) for x, v in zip(get(got["extract"]), get(t_v))]],
                           0.050, "msiexec+extraction")
                table.timed(tree.name, "install %d MiB with the certificate step vs msiexec" % big, got["launcher"],
                            t_m)
                table.timed(tree.name, "install %d MiB, no certificates, with --log FILE vs without" % big,
                            got["log"], t_nc, "<= 1.02x", 1.02, "cpu")
                table.notes.append("%s run logs of the installations with --log: %s KiB"
                                   % (tree.name, ", ".join("%.0f" % (b / 1024) for b in tree.run_log_sizes)))
                measure = "uninstall (/uninstall /quiet) vs msiexec /x {ProductCode} /qn"
                if no_uninstall:
                    table.add(tree.name, measure, goal="<= msiexec+start-up+50 ms", by="median cpu", met="SKIPPED")
                    table.notes.append("%s %s: skipped, %s" % (tree.name, measure, no_uninstall))
                else:
                    within_row(table, tree.name, measure, got["uninstall"], got["msiexec /x"],
                               lambda get: [get(got["msiexec /x"]), get(t_v)], 0.050, "msiexec+start-up")
            except BenchError as e:
                table.fail(tree.name, "install %d MiB" % big, e)
            try:
                progress("[%s] RTStrToUtf16 against a one-pass decoder" % tree.name)
                utf16_rows(table, tree, bench_utf16(tree, 31 if a.quick else 101))
            except BenchError as e:
                table.fail(tree.name, "RTStrToUtf16", e)
            if sizes[0] in tree.peaks and big in tree.peaks:
                (l_small, b_small), (l_big, b_big) = tree.peaks[sizes[0]], tree.peaks[big]
                growth = (l_big - l_small) / 1024
                table.add(tree.name, "peak private memory %d vs %d MiB" % (big, sizes[0]),
                          ("%.1f MiB" % (l_big / 1024), "%.1f MiB" % (l_small / 1024), "%+.1f MiB" % growth),
                          goal="growth <= 1 MiB", by="memory", met="met" if growth <= 1.0 else "MISSED")
                table.notes.append("%s: bare-extract's peak private memory %.1f MiB at %d MiB, %.1f MiB at %d MiB"
                                   % (tree.name, b_small / 1024, sizes[0], b_big / 1024, big))
        finally:
            tree.stop()
        total, icons = stub_sizes(tree.stub)
        product = tree.name == "win32"
        table.add(tree.name, "stub size, all", ("%d B" % total, "-", "-"))
        table.add(tree.name, "stub size without icon images (%d B)" % icons,
                  ("%d B = %.1f KiB" % (total - icons, (total - icons) / 1024), "-", "-"),
                  goal="<= 144 KiB" if product else "-", by="size" if product else "-",
                  met=("met" if total - icons <= PRODUCT_STUB_LIMIT else "MISSED") if product else "")

    stub = trees[-1].stub
    t_k, t_cs, t_c = bench_pack(trees[0].kelb_pack, stub, work, big_payload, pack_runs)
    table.timed("host", "kelb-pack %d MiB vs cp + fsync" % big, t_k, t_cs, "<= 1.5x", 1.5, "wall")
    table.timed("host", "kelb-pack %d MiB vs cp alone" % big, t_k, t_c)

    for tree in trees:
        if len(tree.extract) > 1:
            n_runs = sum(len(r[0]) for r in tree.extract.values())
            for pick, through in ((None, "every run, %d" % n_runs), (min, "each size's fastest run")):
                fits = extract_fits(tree, pick)
                for figure in ("cpu", "wall"):
                    for who, (b, k, se) in zip(("launcher", "bare-extract"), fits[figure]):
                        table.notes.append("%s extract, %s, %s time: %.1f ms + %.3f ms per MiB (+-%.3f; least "
                                           "squares through %s, at %s MiB)"
                                           % (tree.name, who, figure, b * 1000, k * 1000, se * 1000, through,
                                              ",".join(str(s) for s in sizes)))
                    (b_l, k_l, _), (b_b, k_b, _) = fits[figure]
                    table.notes.append("%s extract at %d MiB on those lines, %s time: %.3fx; per MiB %.3fx"
                                       % (tree.name, big, figure, (b_l + k_l * big) / (b_b + k_b * big),
                                          k_l / k_b))
    if all(tree.extract for tree in trees):
        png, err = plot(trees, out)
        table.notes.append("plot: %s" % png if png else err)
    table.notes.append("ratio: median, smallest and largest of the rounds' ratios, each a launcher run over the "
                       "baseline run of its round, the two in turns (the launcher first in even rounds); times are "
                       "medians of %d runs (%d for --version and the chain, %d for install) after a dropped warm-up "
                       "round; the cost per MiB: the ratios of each round's slopes; every goal is decided on the "
                       "median of the rounds' ratios (a limit made of measured parts on the median of each round's "
                       "run over its round's limit: 'of it'); fastest: the fastest launcher run over the fastest "
                       "baseline run (for the cost per MiB: the slopes through each size's fastest run), shown, not "
                       "deciding" % (runs, version_runs, install_runs))
    table.notes.append("cpu: user and kernel time of the whole prefix in the timed span: the program, the "
                       "wineserver and the prefix's other processes (the runner not counted); host rows: the "
                       "program's own")
    table.notes.append("GetProcessTimes of the program, read by the runner once it had ended, was zero in %d of "
                       "%d runs (Wine counts in 10 ms steps and has nothing once the program's host process is "
                       "gone): the program's own times come from the host's kernel"
                       % (sum(t.process_times_zero for t in trees), sum(t.process_times_runs for t in trees)))
    for tree in trees:
        if tree.start_failures:
            table.notes.append("%s: Wine could not start the program in %d run(s), each tried again: %s"
                               % (tree.name, len(tree.start_failures), "; ".join(sorted(set(tree.start_failures)))))
    table.notes.append("the prefixes settled (no process came or went for %d s) in %s before the timed runs"
                       % (settle[0], ", ".join("%.0f s (%s)" % (t.settled, t.name) for t in trees
                                               if t.settled is not None)))
    log.close()
    table.notes.append("every timed run: %s" % os.path.join(out, "runs.tsv"))
    table.notes.append("took %.0f s%s" % (time.monotonic() - started, "; --quick: small payloads, few runs"
                                          if a.quick else ""))
    text = table.text()
    with open(os.path.join(out, "bench.txt"), "w") as f:
        f.write(text)
    print(text, end="")
    shutil.rmtree(work, ignore_errors=True)
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
