"""Job cases: every process an executable package starts is in a job of its
own, so the launcher knows what the program left running when it exited.

The programs are copies of prereq-probe.exe (see cases_prerequisites.py).
Packed with --args "--spawn CHILD MS GREAT MS2", the program starts CHILD
(another copy), which starts GREAT in turn, and exits as soon as both run;
each of them writes PROBE_DIR\\NAME.started (its process id) when it runs
and PROBE_DIR\\NAME.ended (its process id and the UTC time, as the run log
writes it) when it ends, MS milliseconds later. Comparing those times with
the run log's time stamps says whether the launcher went on before or after
they ended, whatever the test's own view of the launcher's end (Wine may
keep the launcher's output open while a descendant lives).

--verbose needs a working console, which under Wine only a program on a
terminal has: job-decisions-on-the-console reads what such runs of the test
build showed (the "console" seam, as cases_install.py does) and is skipped
where this Wine's console holds no text.
"""
import os
import re
import time

from harness import Skip, case, expect, expect_clean, expect_code, paused_run, winpath
from cases_prerequisites import STAMP_RE, Probes, expect_logged

# How long the program's descendants outlive it: long enough for a launcher
# that does not wait to be gone well before they end.
CHILD_MS = 3000
GREAT_MS = 3500
CONHOST = "c:\\windows\\system32\\conhost.exe"


def timed_log(env, exe, args, probes, extra_env=None):
    """Runs the launcher with a run log: its result and the log's lines as
    (time stamp, text)."""
    log = os.path.join(env.work, "run.log")
    if os.path.exists(log):
        os.unlink(log)
    res = env.run(exe, args + ["--log", winpath(log)], env=dict(probes.env_vars(), **(extra_env or {})))
    text = open(log, "rb").read().decode("utf-8") if os.path.exists(log) else ""
    return res, [(l[:24], STAMP_RE.sub("", l)) for l in text.split("\r\n") if STAMP_RE.match(l)]


class Family:
    """The program's two descendants: their copies and what they wrote."""

    def __init__(self, probes):
        self.probes = probes
        self.child = probes.make("child.exe")
        self.great = probes.make("great.exe")

    def args(self):
        return "--spawn %s %d %s %d" % (winpath(self.child), CHILD_MS, winpath(self.great), GREAT_MS)

    def marker(self, name, what):
        path = os.path.join(self.probes.dir, "%s.%s" % (name, what))
        return open(path).read().split() if os.path.exists(path) else None

    def pids(self):
        """{name: process id} of the descendants that ran."""
        found = {}
        for name in ("child.exe", "great.exe"):
            started = self.marker(name, "started")
            expect(started, "%s never ran" % name)
            found[name] = int(started[0])
        return found

    def ended(self, wait):
        """{name: the time it ended}; with WAIT, waits until both have."""
        deadline = time.time() + (60 if wait else 0)
        while True:
            found = {n: self.marker(n, "ended") for n in ("child.exe", "great.exe")}
            if all(found.values()) or time.time() >= deadline:
                break
            time.sleep(0.1)
        expect(all(found.values()), "not every descendant has ended: %r" % found)
        return {n: v[1] for n, v in found.items()}


def left_running(lines):
    """(process id, image) of each process the log says the program left running."""
    found = []
    for _, text in lines:
        m = re.match(r"^The program left process (\d+) '(.*)' running$", text)
        if m:
            found.append((int(m.group(1)), m.group(2)))
    return found


def expect_named(family, lines, pids):
    """The run log names both descendants, by id and image, and nothing
    else but the console hosts that serve them: each is a console program,
    and its conhost.exe runs in the job beside it."""
    want = sorted([(pids["child.exe"], winpath(family.child).lower()), (pids["great.exe"], winpath(family.great).lower())])
    got = left_running(lines)
    # Windows keeps a path's case as it was given; compare as Windows does.
    hosts = [p for p, i in got if i.lower() == CONHOST]
    named = sorted((p, i.lower()) for p, i in got if i.lower() != CONHOST)
    expect(named == want and len(hosts) <= 2,
           "the run log names %r as left running, expected %r and their console hosts:\n%s"
           % (got, want, "\n".join(t for _, t in lines)))


def console_text(env, packages, probes, extra_env=None):
    """The result of a --silent --verbose run of the test build and what
    its console showed at the end."""
    shown = []
    res = paused_run(env, "console", packages, ["--silent", "--verbose"], shown.append, terminal=True,
                     extra_env=dict(probes.env_vars(), **(extra_env or {})))
    expect(shown, "the console was not read: %r %r" % (res.stdout, res.stderr))
    if shown[0] == "<no working console>":
        raise Skip("this Wine gives a program on a terminal a console that holds no text (no display)")
    return res, shown[0]


def expect_on_console(text, line):
    """LINE was shown: the seam joins a row that fills the screen's width
    with the next, but a blank where a row wraps may show as a line end."""
    pattern = "[ \n]".join(re.escape(part) for part in line.split(" "))
    expect(re.search(pattern, text), "the console does not show %r:\n%s" % (line, text))


def stamp_of(lines, pattern):
    hits = [s for s, t in lines if re.search(pattern, t)]
    expect(len(hits) == 1, "%d lines match %r" % (len(hits), pattern))
    return hits[0]


@case
def children_left_running_are_named(env):
    """A program that exits while processes it started (and one they
    started) still run: the run log names each by process id and image,
    after the program's exit line; the launcher's exit code is the
    program's own, and the launcher ends before they do. A program that
    leaves nothing running gets no such line."""
    probes = Probes(env)
    family = Family(probes)
    prog = probes.make("spawner.exe")
    rows = [
        # the program's exit, launcher args, launcher exit
        (3010, [], 3010),
        (1603, ["--installer-exit-codes"], 1603),
    ]
    for code, args, want in rows:
        probes.clear()
        probes.exit_code("spawner.exe", code)
        exe = env.pack([("all", prog, ["--args", family.args()])])
        res, lines = timed_log(env, exe, ["--silent"] + args, probes)
        expect_code(res, want)
        expect(len(probes.runs("spawner.exe")) == 1, "the program ran %d times" % len(probes.runs("spawner.exe")))
        expect_named(family, lines, family.pids())
        texts = [t for _, t in lines]
        exited = [i for i, t in enumerate(texts) if t.startswith("The program exited with %d after " % code)]
        named = [i for i, t in enumerate(texts) if t.startswith("The program left process ")]
        expect(len(exited) == 1 and min(named) > exited[0], "the run log's order:\n%s" % "\n".join(texts))
        expect(not any(t.startswith("Waited until") for t in texts), "a launcher without the flag waited")
        ended = family.ended(wait=True)
        last = stamp_of(lines, r"^Exit code: %d$" % want)
        expect(all(last < t for t in ended.values()),
               "the launcher ended at %s, not before its program's descendants (%r)" % (last, ended))
        expect_clean(env)

    # Nothing left running, nothing said.
    probes.clear()
    exe = env.pack([("all", prog)])
    res, lines = timed_log(env, exe, ["--silent"], probes)
    expect_code(res, 0)
    expect(len(probes.runs("spawner.exe")) == 1, "the program did not run")
    expect_logged([t for _, t in lines], r"^The program exited with 0 after \d+ ms: success$", "the exit code")
    expect(left_running(lines) == [], "a program that started nothing left %r" % left_running(lines))
    expect_clean(env)


@case
def wait_for_children_packed(env):
    """--wait-for-children: the launcher goes on only when the last process
    of the program's job has ended, a grandchild of the program included.
    When it has exited, both descendants have written their end; the run
    log names them, then says it waited, at a time after both ended, and
    the package after it runs after that; the exit code stays the program's.
    A program that leaves nothing running is not waited for."""
    probes = Probes(env)
    family = Family(probes)
    prog, after = probes.make("spawner.exe"), probes.make("after.exe")
    probes.exit_code("spawner.exe", 3010)
    packages = [("all", prog, ["--args", family.args(), "--wait-for-children"]), ("all", after)]
    exe = env.pack(packages)
    res, lines = timed_log(env, exe, ["--silent"], probes)
    # At once: the launcher's end must already come after theirs.
    ended = family.ended(wait=False)
    expect_code(res, 3010)
    expect_named(family, lines, family.pids())
    texts = [t for _, t in lines]
    waited = [i for i, t in enumerate(texts) if t == "Waited until the program's processes had ended"]
    named = [i for i, t in enumerate(texts) if t.startswith("The program left process ")]
    following = [i for i, t in enumerate(texts) if t.startswith("Package #1 'after.exe': running ")]
    expect(len(waited) == 1 and len(following) == 1 and max(named) < waited[0] < following[0],
           "the run log's order:\n%s" % "\n".join(texts))
    waited_at = lines[waited[0]][0]
    expect(all(t <= waited_at for t in ended.values()),
           "the launcher stopped waiting at %s, before its program's descendants ended (%r)" % (waited_at, ended))
    expect(len(probes.runs("after.exe")) == 1, "the package after it did not run")
    expect_clean(env)

    # Flag packed, nothing left running: no wait, no names.
    probes.clear()
    probes.exit_code("spawner.exe", 3010)
    exe = env.pack([("all", prog, ["--wait-for-children"])])
    res, lines = timed_log(env, exe, ["--silent"], probes)
    expect_code(res, 3010)
    expect(len(probes.runs("spawner.exe")) == 1, "the program did not run")
    expect(not any(t.startswith("Waited") or t.startswith("The program left") for _, t in lines),
           "a program that started nothing was waited for:\n%s" % "\n".join(t for _, t in lines))
    expect_clean(env)


@case
def job_refused_program_runs_anyway(env):
    """Where the program cannot have a job (on Windows 7, which nests no
    jobs, when the launcher runs in one), it runs as it would without one:
    its exit code is the launcher's, the run log says which call failed and
    the Windows error, and with nothing to count, --wait-for-children does
    not wait. Wine has no way to refuse a job, so the test build's
    KELB_TEST_JOB_FAIL stands in for that, at the job's creation and at the
    program's assignment to it; without it, the same build has its job."""
    probes = Probes(env)
    family = Family(probes)
    prog = probes.make("spawner.exe")
    packages = [("all", prog, ["--args", family.args(), "--wait-for-children"])]
    exe = env.pack(packages, test_build=True)
    steps = (("create", "CreateJobObjectW"), ("assign", "AssignProcessToJobObject"))
    for step, call in steps:
        probes.clear()
        probes.exit_code("spawner.exe", 3010)
        res, lines = timed_log(env, exe, ["--silent"], probes, {"KELB_TEST_JOB_FAIL": step})
        expect_code(res, 3010)
        runs = probes.runs("spawner.exe")
        expect(len(runs) == 1 and runs[0]["args"][1:2] == ["--spawn"], "%s: the program's runs: %r" % (step, runs))
        texts = [t for _, t in lines]
        expect_logged(texts, "^" + re.escape("The program runs outside a job: %s failed (Windows error 5)" % call) + "$",
                      "the refused job")
        expect(not any(t.startswith("Waited") or t.startswith("The program left") for t in texts),
               "%s: a launcher without a job named or waited for processes:\n%s" % (step, "\n".join(texts)))
        family.pids()
        ended = family.ended(wait=True)
        last = stamp_of(lines, r"^Exit code: 3010$")
        expect(all(last < t for t in ended.values()),
               "%s: the launcher ended at %s, not before the descendants (%r)" % (step, last, ended))
        expect_clean(env)

    # The same test build without the seam: the program has its job.
    probes.clear()
    res, lines = timed_log(env, exe, ["--silent"], probes)
    expect_code(res, 0)
    expect_named(family, lines, family.pids())
    expect(not any("outside a job" in t for _, t in lines) and
           any(t == "Waited until the program's processes had ended" for _, t in lines),
           "the test build without the seam:\n%s" % "\n".join(t for _, t in lines))
    family.ended(wait=False)
    expect_clean(env)


@case
def job_decisions_on_the_console(env):
    """--verbose shows on the console what the run log says of the job: each
    process the program left running, by id and image, that the launcher
    waited for them, and why a program runs outside a job."""
    probes = Probes(env)
    family = Family(probes)
    prog = probes.make("spawner.exe")
    packages = [("all", prog, ["--args", family.args(), "--wait-for-children"])]
    _, text = console_text(env, packages, probes)
    pids = family.pids()
    family.ended(wait=False)
    for name, path in (("child.exe", family.child), ("great.exe", family.great)):
        expect_on_console(text, "The program left process %d '%s' running" % (pids[name], winpath(path)))
    expect_on_console(text, "Waited until the program's processes had ended")
    expect_clean(env)

    probes.clear()
    _, text = console_text(env, packages, probes, {"KELB_TEST_JOB_FAIL": "assign"})
    expect_on_console(text, "The program runs outside a job: AssignProcessToJobObject failed (Windows error 5)")
    expect(len(probes.runs("spawner.exe")) == 1, "the program outside a job did not run")
    family.ended(wait=True)
    expect_clean(env)
