"""Prerequisite cases: executable packages with their own arguments, exit
codes and skip conditions, in a chain with Windows Installer packages.

The programs are copies of prereq-probe.exe (tests/win/prereq-probe.c), built
in the test tree: each run appends to PROBE_DIR\\NAME.record what it got (its
command line as Windows gave it, its current directory, its own path, its
arguments as the C runtime splits them) and exits with the number in
PROBE_DIR\\NAME.exit. hello.msi writes HKLM\\Software\\KelbTest\\Hello values
(Greeting is the GREETING property) and C:\\Program Files\\KelbTestHello;
its ProductCode is new with each build and read with msiinfo.
"""
import os
import re
import shutil
import subprocess

from harness import (HELLO_KEY, REG_KEY, Skip, case, expect, expect_clean, expect_code, expect_in, expect_line,
                     expect_tampering_refused, header, manifest, paused_run, win_to_unix, winpath)

PROBE_KEY = REG_KEY + r"\Probe"
STAMP_RE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ")


class Probes:
    """Copies of the probe program and what their runs recorded."""

    def __init__(self, env):
        self.env = env
        self.dir = os.path.join(env.work, "probe")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def make(self, name):
        path = os.path.join(self.env.work, name)
        shutil.copy(self.env.a.prereq_probe, path)
        return path

    def exit_code(self, name, code):
        with open(os.path.join(self.dir, name + ".exit"), "w") as f:
            f.write("%d\n" % code)

    def env_vars(self):
        return {"PREREQ_PROBE_DIR": winpath(self.dir)}

    def runs(self, name):
        """Every run of NAME recorded so far: a dict per run, "args" a list."""
        path = os.path.join(self.dir, name + ".record")
        if not os.path.exists(path):
            return []
        found, cur = [], {}
        for line in open(path, "rb").read().decode("utf-8").split("\n"):
            if line == "end":
                cur["args"] = [cur.pop("arg%d" % i) for i in range(int(cur["argc"]))]
                found.append(cur)
                cur = {}
            elif "=" in line:
                key, value = line.split("=", 1)
                cur[key] = re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), value)
        return found

    def clear(self):
        for name in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, name))


def product_code(msi):
    out = subprocess.run(["msiinfo", "export", msi, "Property"], stdout=subprocess.PIPE, check=True).stdout
    for row in out.decode("utf-8").splitlines():
        if row.startswith("ProductCode\t"):
            return row.split("\t", 1)[1].strip()
    raise AssertionError("no ProductCode in " + msi)


def run_log(env, exe, args, probes, extra_env=None):
    """Runs the launcher with a run log; returns the result and the log's
    lines without their time stamps."""
    log = os.path.join(env.work, "run.log")
    if os.path.exists(log):
        os.unlink(log)
    res = env.run(exe, args + ["--log", winpath(log)], env=dict(probes.env_vars(), **(extra_env or {})))
    text = open(log, "rb").read().decode("utf-8") if os.path.exists(log) else ""
    return res, [STAMP_RE.sub("", l) for l in text.split("\r\n") if STAMP_RE.match(l)]


def expect_logged(lines, pattern, what):
    expect(any(re.search(pattern, l) for l in lines), "the run log has no line for %s (%r):\n%s"
           % (what, pattern, "\n".join(lines)))


# ---------------------------------------------------------------------------

@case
def prerequisite_arguments_arrive_exactly(env):
    """The program runs by its full path in the extraction directory, with
    the quoted path and the packed arguments as its command line, byte for
    byte (quotes, spaces, non-ASCII); /passive gives it its passive
    arguments, and one packed without arguments gets its path alone."""
    env.as_user()
    probes = Probes(env)
    args = '/install /quiet "C:\\Program Files\\J\u00f6rg \u65e5\u672c" --name="a ""b"" c" \u00e9t\u00e9'
    passive = "/install /passive /norestart"
    plain, tagged = probes.make("plain.exe"), probes.make("Pr\u00e9req.exe")
    exe = env.pack([("all", tagged, ["--args", args, "--args-passive", passive]), ("all", plain)])
    for switch, want in (("--silent", args), ("/passive", passive)):
        probes.clear()
        res, lines = run_log(env, exe, [switch], probes)
        expect_code(res, 0)
        expect(res.stderr == "", "standard error: %r" % res.stderr)
        runs = probes.runs("Pr\u00e9req.exe")
        expect(len(runs) == 1, "%s: the program ran %d times" % (switch, len(runs)))
        run = runs[0]
        extract = run["cwd"]
        expect(extract.startswith(winpath(env.tmp) + "\\") and len(extract) == len(winpath(env.tmp)) + 25,
               "%s: the program ran in %r, not in the extraction directory" % (switch, extract))
        expect(run["exe"] == extract + "\\Pr\u00e9req.exe", "%s: the program was %r" % (switch, run["exe"]))
        expect(run["cmdline"] == '"%s" %s' % (run["exe"], want),
               "%s: the command line was\n%r, expected\n%r" % (switch, run["cmdline"], '"%s" %s' % (run["exe"], want)))
        plain_runs = probes.runs("plain.exe")
        expect(len(plain_runs) == 1 and plain_runs[0]["cmdline"] == '"%s"' % plain_runs[0]["exe"]
               and plain_runs[0]["args"] == [plain_runs[0]["exe"]],
               "%s: the program without arguments got %r" % (switch, plain_runs))
        expect_logged(lines, r"^Package #0 'Pr\u00e9req\.exe': running " + re.escape('"%s" %s' % (run["exe"], want)) + "$",
                      "the command line")
        expect_logged(lines, r"^The program exited with 0 after \d+ ms: success$", "the exit code")
        expect_clean(env)
    # The C runtime's split of the silent run's command line.
    expect(probes.runs("Pr\u00e9req.exe")[0]["args"][1:] == ["/install", "/passive", "/norestart"],
           "the passive arguments were split as %r" % probes.runs("Pr\u00e9req.exe")[0]["args"])
    probes.clear()
    res = env.run(exe, ["--silent"], env=probes.env_vars())
    expect_code(res, 0)
    expect(probes.runs("Pr\u00e9req.exe")[0]["args"][1:] ==
           ["/install", "/quiet", "C:\\Program Files\\J\u00f6rg \u65e5\u672c", '--name=a "b" c', "\u00e9t\u00e9"],
           "the arguments were split as %r" % probes.runs("Pr\u00e9req.exe")[0]["args"])
    expect_clean(env)


@case
def prerequisite_exit_codes_map_as_packed(env):
    """Each exit code means what the package's lists say: success and restart
    needed go on to the next program, a restart the program started (1641)
    ends the chain, anything else fails it with the code told; the
    launcher's exit code follows, with and without --installer-exit-codes."""
    probes = Probes(env)
    first, second = probes.make("first.exe"), probes.make("second.exe")
    rows = [
        # settings, the first program's exit, launcher args, launcher exit, second runs, message
        ([], 0, [], 0, True, None),
        ([], 3010, [], 3010, True, "info: Reboot required (by "),
        ([], 3010, ["--ignore-reboot"], 0, True, "info: Reboot required (by "),
        ([], 1641, [], 1641, False, "info: Reboot initiated (by "),
        ([], 1603, [], 1, False, "error: Installation failed! Error: 1603"),
        ([], 1603, ["--installer-exit-codes"], 1603, False, "error: Installation failed! Error: 1603"),
        ([], 3221225781, ["--installer-exit-codes"], 3221225781, False, "error: Installation failed! Error: 3221225781"),
        (["--success-codes", "0,1638"], 1638, [], 0, True, None),
        (["--success-codes", "0,-1"], 4294967295, [], 0, True, None),
        (["--reboot-codes", "1,1641"], 1, [], 3010, True, "info: Reboot required (by "),
        (["--reboot-codes", "1"], 1641, [], 1, False, "error: Installation failed! Error: 1641"),
        # A restart code the lists do not name is a failure, never told as installed.
        (["--reboot-codes", "1"], 1641, ["--installer-exit-codes"], 1603, False, "error: Installation failed! Error: 1641"),
        (["--reboot-codes", "1"], 3010, ["--installer-exit-codes", "--ignore-reboot"], 1603, False,
         "error: Installation failed! Error: 3010"),
        (["--success-codes", "5"], 5, [], 0, True, None),
        (["--success-codes", "5"], 0, [], 1, False, "error: Installation failed! Error: 0"),
        (["--success-codes", "5"], 0, ["--installer-exit-codes"], 1603, False, "error: Installation failed! Error: 0"),
        (["--success-codes", "5"], 2, ["--installer-exit-codes"], 1603, False, "error: Installation failed! Error: 2"),
        # 259 is STILL_ACTIVE: a caller that polls takes it for "still running", cmd for 0.
        ([], 259, [], 1, False, "error: Installation failed! Error: 259"),
        ([], 259, ["--installer-exit-codes"], 1603, False, "error: Installation failed! Error: 259"),
    ]
    for settings, code, args, want, second_runs, message in rows:
        what = "%r, exit %d, %r" % (settings, code, args)
        probes.clear()
        probes.exit_code("first.exe", code)
        exe = env.pack([("all", first, settings), ("all", second)])
        res = env.run(exe, ["--silent"] + args, env=probes.env_vars())
        expect_code(res, want)
        expect(len(probes.runs("first.exe")) == 1, "%s: the first program ran %d times" % (what, len(probes.runs("first.exe"))))
        expect(len(probes.runs("second.exe")) == (1 if second_runs else 0),
               "%s: the second program ran %d times" % (what, len(probes.runs("second.exe"))))
        if message:
            expect_in(res.stdout + res.stderr, "Setup.exe: " + message, what)
        else:
            expect(res.stderr == "" and "Reboot" not in res.stdout, "%s: said %r %r" % (what, res.stdout, res.stderr))
        expect_clean(env)


@case
def prerequisite_restart_under_norestart(env):
    """/norestart reaches the Windows Installer, not a program: a program
    that starts a restart anyway (1641) is installed and ends the chain as
    before, and the run log says it restarted against /norestart, naming
    the README names its own switch as the cure; without /norestart nothing
    of that is said."""
    probes = Probes(env)
    first = probes.make("first.exe")
    probes.exit_code("first.exe", 1641)
    exe = env.pack([("all", first)])
    for args, said in (([], False), (["/norestart"], True)):
        probes.clear()
        probes.exit_code("first.exe", 1641)
        res, lines = run_log(env, exe, ["--silent"] + args, probes)
        expect_code(res, 1641)
        found = [l for l in lines if "started a restart although /norestart was given" in l]
        expect(bool(found) == said, "%r: the run log says %r" % (args, found))
        if said:
            expect(found[0].startswith("Package #0 'first.exe' started a restart although /norestart was given"),
                   "the line: %r" % found[0])
        expect_clean(env)


@case
def failing_prerequisite_stops_the_chain(env):
    """A prerequisite runs before the product's package that follows it: one
    that fails stops the chain before the Windows Installer runs; one that
    succeeds, or needs a restart, lets the product install, and the restart
    is the launcher's result at the end."""
    probes = Probes(env)
    runtime = probes.make("runtime.exe")
    hello = env.msi("hello")
    exe = env.pack([("all", runtime, ["--args", "/install /quiet /norestart"]), ("amd64", hello)])
    for code, want, installed in ((1603, 1, False), (0, 0, True), (3010, 3010, True)):
        env.reset_install_state()
        probes.clear()
        probes.exit_code("runtime.exe", code)
        res, lines = run_log(env, exe, ["/quiet"], probes)
        expect_code(res, want)
        expect(env.hello_installed() == installed, "exit %d: the product was %sinstalled" % (code, "" if env.hello_installed() else "not "))
        meaning = {1603: "failure", 0: "success", 3010: "success, a restart is needed"}[code]
        expect_logged(lines, r"^The program exited with %d after \d+ ms: %s$" % (code, meaning), "the exit code")
        order = [i for i, l in enumerate(lines) if l.startswith("Package #0 'runtime.exe': running ")
                 or l.startswith("Installing '")]
        expect(len(order) == (2 if installed else 1) and lines[order[0]].startswith("Package #0"),
               "exit %d: the run log's order: %r" % (code, [lines[i] for i in order]))
        expect(lines[-1] == "Exit code: %d" % want, "the run log ends %r" % lines[-1:])
        expect_clean(env)


@case
def skip_if_msi_product(env):
    """msi-product:{GUID}: a product an earlier package of the same launcher
    installed makes the program skip; one that is not installed lets it run.
    A skip counts as success and is logged with the installer's answer."""
    probes = Probes(env)
    hello = env.msi("hello")
    other = env.msi("hello", out_name="other.msi")
    code, other_code = product_code(hello), product_code(other)
    expect(code != other_code, "two builds gave one ProductCode")
    skipped, runs = probes.make("skipped.exe"), probes.make("runs.exe")
    exe = env.pack([("amd64", hello), ("all", skipped, ["--skip-if", "msi-product:" + code.lower()]),
                    ("all", runs, ["--skip-if", "msi-product:" + other_code])])
    env.reset_install_state()
    res, lines = run_log(env, exe, ["--silent"], probes)
    expect_code(res, 0)
    expect(env.hello_installed(), "the product was not installed")
    expect(probes.runs("skipped.exe") == [], "the program ran although its product is installed")
    expect(len(probes.runs("runs.exe")) == 1, "the program whose product is not installed did not run")
    expect_logged(lines, r"^Package #1 'skipped\.exe' skipped: its condition msi-product:%s holds \(the Windows Installer "
                  r"reports state 5\)$" % re.escape(code.lower()), "the skip")
    expect_logged(lines, r"^Package #2 'runs\.exe': its condition msi-product:%s does not hold \(the Windows Installer "
                  r"reports state -1\)$" % re.escape(other_code), "the condition that does not hold")
    expect_clean(env)


@case
def skip_if_registry(env):
    """reg: and reg32: conditions on values hello.msi writes in the same run
    (its Greeting is the GREETING property) and on values the test writes:
    a key, a value, a version at least, data equal; each both holds (the
    program is skipped) and does not (it runs). The x64 package writes the
    64-bit view: reg: finds it in both launchers, reg32: does not."""
    probes = Probes(env)
    hello = env.msi("hello")
    rows = [
        # condition, GREETING, skipped
        (r"reg:HKLM\Software\KelbTest\Hello", "hi", True),
        (r"reg:HKLM\Software\KelbTest\Nothing", "hi", False),
        (r"reg32:HKLM\Software\KelbTest\Hello", "hi", False),
        (r"reg:hklm\SOFTWARE\KelbTest\Hello:Greeting", "hi", True),
        (r"reg:HKLM\Software\KelbTest\Hello:Nothing", "hi", False),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting=hi there", "hi there", True),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting=hi there", "Hi there", False),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting>=14.30", "14.38.33135.00", True),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting>=14.30", "v14.30", True),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting>=14.30", "14.29.30139", False),
        (r"reg:HKLM\Software\KelbTest\Hello:Greeting>=14.30", "fourteen", False),
        (r"reg:HKLM\Software\KelbTest\Probe:Installed=1", "hi", True),
        (r"reg:HKLM\Software\KelbTest\Probe:Installed=01", "hi", False),
        (r"reg:HKLM\Software\KelbTest\Probe:Installed>=1.0", "hi", True),
        (r"reg:HKLM\Software\KelbTest\Probe:Installed>=2", "hi", False),
        (r"reg32:HKLM\Software\KelbTest\Probe32:Version>=3.2.1", "hi", True),
        (r"reg:HKLM\Software\KelbTest\Probe32:Version>=3.2.1", "hi", False),
    ]
    for condition, greeting, skipped in rows:
        what = "%s with Greeting %r" % (condition, greeting)
        env.reset_install_state()
        # Beside the package's values: a DWORD in the 64-bit view, a text in the 32-bit one.
        env.wine_cmd("reg", "add", PROBE_KEY, "/v", "Installed", "/t", "REG_DWORD", "/d", "1", "/f", "/reg:64")
        env.wine_cmd("reg", "add", REG_KEY + r"\Probe32", "/v", "Version", "/t", "REG_SZ", "/d", "3.2.1.0", "/f",
                     "/reg:32")
        probes.clear()
        prog = probes.make("prog.exe")
        exe = env.pack([("amd64", hello), ("all", prog, ["--skip-if", condition])])
        res, lines = run_log(env, exe, ["--silent", "--msi-prop", "GREETING", greeting], probes)
        expect_code(res, 0)
        expect(env.reg_value(HELLO_KEY, "Greeting") == greeting, "%s: the package wrote %r" % (what,
               env.reg_value(HELLO_KEY, "Greeting")))
        expect(len(probes.runs("prog.exe")) == (0 if skipped else 1), "%s: the program ran %d times"
               % (what, len(probes.runs("prog.exe"))))
        verdict = "' skipped: its condition %s holds" if skipped else "': its condition %s does not hold"
        expect_logged(lines, "^Package #1 'prog\\.exe" + re.escape(verdict % condition) + r" \(.+\)$", what)
        expect_clean(env)
    env.wine_cmd("reg", "delete", PROBE_KEY, "/f", "/reg:64")
    env.reset_install_state()


@case
def skip_if_file(env):
    """file: conditions with each folder name: %ProgramFiles% is the host's
    own Program Files for both launchers (hello.msi is an x64 package),
    %SystemRoot%\\System32 the host's own System32 (a file the test puts only
    there), and an absolute path; each both holds and does not."""
    probes = Probes(env)
    hello = env.msi("hello")
    sys64 = os.path.join(env.drive_c, "windows", "system32", "kelb-prereq-64.txt")
    common = os.path.join(env.drive_c, "Program Files", "Common Files", "KelbTest")
    marker = os.path.join(env.work, "marker dir", "J\u00f6rg.txt")
    os.makedirs(os.path.dirname(marker))
    open(marker, "w").write("here\n")
    os.makedirs(common, exist_ok=True)
    open(sys64, "w").write("64-bit System32 only\n")
    rows = [
        (r"file:%ProgramFiles%\KelbTestHello\hello.txt", True),
        (r"file:%ProgramFiles%\KelbTestHello\other.txt", False),
        (r"file:%ProgramFiles(x86)%\KelbTestHello\hello.txt", False),
        (r"file:%PROGRAMFILES%\KelbTestHello", True),
        (r"file:%CommonProgramFiles%\KelbTest", True),
        (r"file:%SystemRoot%\System32\kelb-prereq-64.txt", True),
        (r"file:%SystemRoot%\System32\kelb-prereq-none.txt", False),
        ("file:" + winpath(marker), True),
        ("file:" + winpath(marker) + ".not", False),
    ]
    try:
        for condition, skipped in rows:
            env.reset_install_state()
            probes.clear()
            prog = probes.make("prog.exe")
            exe = env.pack([("amd64", hello), ("all", prog, ["--skip-if", condition])])
            res, lines = run_log(env, exe, ["--silent"], probes)
            expect_code(res, 0)
            expect(len(probes.runs("prog.exe")) == (0 if skipped else 1), "%s: the program ran %d times"
                   % (condition, len(probes.runs("prog.exe"))))
            verdict = "' skipped: its condition %s holds" if skipped else "': its condition %s does not hold"
            expect_logged(lines, "^Package #1 'prog\\.exe" + re.escape(verdict % condition) + r" \(.+\)$", condition)
            expect_clean(env)
    finally:
        os.unlink(sys64)
        shutil.rmtree(common, ignore_errors=True)
    env.reset_install_state()


@case
def skipped_msi_package(env):
    """A Windows Installer package with a condition that holds is not
    installed and the chain goes on; with one that does not, it installs."""
    probes = Probes(env)
    hello = env.msi("hello")
    after = probes.make("after.exe")
    marker = os.path.join(env.work, "installed-already.txt")
    for present in (True, False):
        env.reset_install_state()
        probes.clear()
        if present:
            open(marker, "w").write("x\n")
        elif os.path.exists(marker):
            os.unlink(marker)
        exe = env.pack([("amd64", hello, ["--skip-if", "file:" + winpath(marker)]), ("all", after)])
        res, lines = run_log(env, exe, ["--silent"], probes)
        expect_code(res, 0)
        expect(env.hello_installed() != present, "marker %s: the package was %sinstalled"
               % (present, "" if env.hello_installed() else "not "))
        expect(len(probes.runs("after.exe")) == 1, "marker %s: the program after it did not run" % present)
        expect(any(l.startswith("Installing '") for l in lines) != present, "marker %s: the installer ran" % present)
        expect_clean(env)


@case
def prerequisites_extracted_not_run(env):
    """--extract writes a program like any other package, byte for byte,
    and runs nothing."""
    probes = Probes(env)
    prog = probes.make("vc_redist.x64.exe")
    dest = os.path.join(env.work, "unpacked")
    exe = env.pack([("amd64", prog, ["--args", "/install /quiet", "--skip-if", "file:C:\\nothing.txt"])])
    res = env.run(exe, ["--silent", "--extract", "--path", winpath(dest)], env=probes.env_vars())
    expect_code(res, 0)
    expect(os.listdir(dest) == ["vc_redist.x64.exe"], "extracted: %r" % os.listdir(dest))
    expect(open(os.path.join(dest, "vc_redist.x64.exe"), "rb").read() == open(prog, "rb").read(),
           "the extracted program differs from the packed one")
    expect(probes.runs("vc_redist.x64.exe") == [], "an extraction ran the program")
    expect_clean(env)


def settings_record(args=None, skip_if=None, flags=0, size=None, version=1, tail=b""):
    """A package settings record as the launcher reads it."""
    texts = [t.encode("utf-8") + b"\0" if t is not None else b"" for t in (args, None, skip_if)]
    body = b"".join(texts) + tail
    cb = 24 + len(body) if size is None else size
    return (b"KelbPkg\0" + version.to_bytes(2, "little") + cb.to_bytes(2, "little") + flags.to_bytes(4, "little")
            + bytes(2) + b"".join(len(t).to_bytes(2, "little") for t in texts) + body)


@case
def damaged_settings_stop_the_run(env):
    """A package settings record the launcher cannot use, of any package (one
    for another host too), stops the run before anything is extracted, in
    every mode; a good one and a missing one do not."""
    probes = Probes(env)
    prog = open(probes.make("p.exe"), "rb").read()
    base = {"MANIFEST": manifest(2), "HDR_00": header(1, "BIN_00", "p.exe"), "BIN_00": prog,
            "HDR_01": header(2, "BIN_01", "q.exe"), "BIN_01": prog}
    damaged = [
        ("SET_00", settings_record("/S", size=30)),
        ("SET_00", settings_record("/S")[:20]),
        ("SET_00", settings_record("/S", version=2)),
        ("SET_00", settings_record("/S", flags=2)),
        ("SET_00", settings_record(skip_if="reg:HKXX\\Software")),
        ("SET_00", settings_record("/S", tail=bytes(1))),
        ("SET_00", settings_record("x" * 8192)),
        ("SET_01", settings_record("/S", size=30)),
    ]
    dest = os.path.join(env.work, "x")
    for name, blob in damaged:
        exe = env.pack_raw(dict(base, **{name: blob}))
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(dest)]):
            probes.clear()
            res = env.run(exe, args, env=probes.env_vars())
            expect_code(res, 1)
            expect_line(res.stderr, "Setup.exe: error: Internal error: Package settings #%s are damaged" % int(name[4:]),
                        "standard error")
            expect(probes.runs("p.exe") == [], "a run with damaged settings ran a program")
        expect_clean(env)
        expect(not os.path.exists(dest), "a run with damaged settings extracted something")
    # A good record is used; none at all means no arguments.
    probes.clear()
    res = env.run(env.pack_raw(dict(base, SET_00=settings_record("/good"))), ["--silent"], env=probes.env_vars())
    expect_code(res, 0)
    runs = probes.runs("p.exe")
    expect(len(runs) == 1 and runs[0]["cmdline"].endswith('p.exe" /good'), "the good record's run: %r" % runs)
    expect_clean(env)


@case
def prerequisite_decisions_on_the_console(env):
    """--verbose shows each decision on the console: the skip and why, the
    command line, the exit code and what it means."""
    probes = Probes(env)
    skipped, runs = probes.make("skipped.exe"), probes.make("runs.exe")
    marker = os.path.join(env.work, "m.txt")
    open(marker, "w").write("x\n")
    probes.exit_code("runs.exe", 3010)
    shown = []
    res = paused_run(env, "console", [("all", skipped, ["--skip-if", "file:" + winpath(marker)]),
                                      ("all", runs, ["--args", "/q"])],
                     ["--silent", "--verbose"], shown.append, terminal=True, extra_env=probes.env_vars())
    expect_code(res, 3010 & 0xff)
    if shown and shown[0] == "<no working console>":
        raise Skip("this Wine gives a program on a terminal a console that holds no text (no display)")
    text = shown[0] if shown else ""
    # The seam joins a row that fills the screen's width with the next one,
    # but a row that wraps just where a blank falls cannot be told from one
    # that ends there: a blank of a message may therefore show as a line end
    # (how long the paths are, and so where rows wrap, depends on the tree).
    for pattern in (r"Package #0 'skipped\.exe' skipped: its condition file:%s holds \('%s' is there\)"
                    % (re.escape(winpath(marker)), re.escape(winpath(marker))),
                    r"Package #1 'runs\.exe': running \".*\\runs\.exe\" /q",
                    r"The program exited with 3010 after \d+ ms: success, a restart is needed"):
        expect(re.search(pattern.replace(" ", "[ \n]"), text),
               "the console does not show %r:\n%s" % (pattern, text))
    expect(len(probes.runs("runs.exe")) == 1 and probes.runs("skipped.exe") == [], "the programs ran otherwise")
    expect_clean(env)


# -- faults ------------------------------------------------------------------

@case
def held_prerequisite_cannot_be_changed(env):
    """While the launcher holds the program it is about to run, another
    process may not write, delete or rename it or its directory, nor write
    through a new hard link; the held file is still its payload, and the
    launcher then runs exactly that file (the held handle lets Windows map
    the image). A byte changed behind the launcher's back (from Linux, which
    sharing does not stop) fails the read-back, and nothing runs."""
    probes = Probes(env)
    prog = probes.make("held.exe")
    seen = []

    def body(held):
        seen.extend(env.tamper_held(held, "link.exe", prog))

    res = paused_run(env, "install", [("all", prog, ["--args", "/held"])], ["--silent"], body,
                     extra_env=probes.env_vars())
    expect_tampering_refused(seen, "the held program or its directory")
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    runs = probes.runs("held.exe")
    expect(len(runs) == 1 and runs[0]["cmdline"].endswith('held.exe" /held'), "the held program's runs: %r" % runs)
    expect_clean(env)

    def change(held):
        with open(win_to_unix(held), "r+b") as f:
            f.seek(100)
            old = f.read(1)[0]
            f.seek(100)
            f.write(bytes([old ^ 0x01]))

    probes.clear()
    shutil.rmtree(os.path.join(env.work, "pause"), ignore_errors=True)
    res = paused_run(env, "verify", [("all", prog, ["--args", "/held"])], ["--silent"], change,
                     extra_env=probes.env_vars())
    expect_code(res, 1)
    expect_in(res.stderr, "has change (mismatch in ", "standard error")
    expect(probes.runs("held.exe") == [], "a changed program ran")
    expect_clean(env)
