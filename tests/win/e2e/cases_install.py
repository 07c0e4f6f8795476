"""Cases of ordinary runs: a silent installation with properties and an
installation directory, the installer's reboot and failure codes and the box
for a failure, logging, extraction into the temporary directory or a path of
its own, packages chosen by the host's architecture, package counts and
headers that are unusual but valid, comctl32 loaded only to install, and the
console of a --verbose run.
"""
import os

from harness import (HELLO_KEY, HELLO_KEY_32, Skip, case, expect, expect_clean, expect_code, expect_in, header, manifest,
                     paused_run, winpath)


@case
def silent_install_with_properties(env):
    env.reset_install_state()
    exe = env.pack([("amd64", env.msi("hello"))])
    res = env.run(exe, ["--silent", "--msi-prop", "GREETING", "Hello World", "--msiparams", "EXTRA=x1",
                        "GREETING2=unused"])
    expect_code(res, 0)
    expect(env.hello_installed(), "hello.txt was not installed")
    expect(env.reg_value(HELLO_KEY, "Greeting") == "Hello World", "GREETING did not reach the installer: %r"
           % env.reg_value(HELLO_KEY, "Greeting"))
    expect(env.reg_value(HELLO_KEY, "Extra") == "x1", "--msiparams did not reach the installer")
    expect_clean(env)


@case
def install_dir_with_space(env):
    env.reset_install_state()
    exe = env.pack([("all", env.msi("hello", arch="x86"))])
    res = env.run(exe, ["--silent", "--msi-prop", "INSTALLDIR", r"C:\Some Dir", "--msiparams", "EXTRA=op1",
                        "GREETING=operand"])
    expect_code(res, 0)
    expect(env.hello_installed(("Some Dir",)), "INSTALLDIR did not reach the installer")
    expect(env.reg_value(HELLO_KEY_32, "Greeting") == "operand", "an operand did not reach the installer")
    expect_clean(env)


@case
def comctl32_only_when_installing(env):
    """comctl32 comes in through the delay-load mechanism: not at start, not
    in a run that installs nothing, and from the system's own folders when
    the installer runs."""
    def own_loads(res):
        """The modules the launcher's own thread loaded (Wine's helper
        processes, started with the prefix, load comctl32 too)."""
        lines = res.stderr_raw.splitlines()
        tids = [l.split(":", 1)[0] for l in lines if "Loaded" in l and "Setup.exe" in l]
        expect(tids, "the loader trace does not show the launcher")
        return [l for l in lines if l.startswith(tids[0] + ":") and "Loaded" in l]

    exe = env.pack([("amd64", env.msi("hello"))])
    res = env.run(exe, ["--silent", "--extract", "--path", winpath(os.path.join(env.work, "x"))], relay="loaddll")
    expect_code(res, 0)
    early = [l for l in own_loads(res) if "\\comctl32.dll\"" in l.lower()]
    expect(not early, "an extract-only run loaded comctl32: %r" % early)
    res = env.run(exe, ["--silent"], relay="loaddll")
    expect_code(res, 0)
    loads = [l for l in own_loads(res) if "\\comctl32.dll\"" in l.lower()]
    expect(loads and all('L"C:\\\\windows\\\\' in l for l in loads),
           "comctl32 was not loaded from the system's folders: %r" % loads)
    expect_clean(env)


@case
def reboot_gives_3010(env):
    exe = env.pack([("amd64", env.msi("reboot"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 3010)
    expect_in(res.stdout, "info: Reboot required (by ", "standard output")
    expect_clean(env)


@case
def reboot_ignored(env):
    exe = env.pack([("amd64", env.msi("reboot"))])
    res = env.run(exe, ["--silent", "--ignore-reboot"])
    expect_code(res, 0)
    expect_clean(env)


@case
def reboot_then_success_keeps_3010(env):
    env.reset_install_state()
    exe = env.pack([("all", env.msi("reboot", arch="x86")), ("amd64", env.msi("hello"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 3010)
    expect(env.hello_installed(), "the package after the reboot request was not installed")
    expect_clean(env)


@case
def failure_stops_the_loop(env):
    env.reset_install_state()
    exe = env.pack([("amd64", env.msi("fail")), ("all", env.msi("hello", arch="x86"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 1)
    expect_in(res.stderr, "Setup.exe: error: Installation failed! Error: ", "standard error")
    # A package for all hosts is an Intel one: it would go to the 32-bit Program Files.
    expect(not env.hello_installed() and not env.hello_installed(("Program Files (x86)", "KelbTestHello")),
           "a package after a failed one was installed")
    expect_clean(env)


@case
def failure_box(env):
    exe = env.pack([("amd64", env.msi("fail"))])
    res = env.run(exe, [], relay=True)
    expect_code(res, 1)
    # The installer's own interface shows its message first; then the
    # launcher's box gives the system's text for 1603, line end and all.
    boxes = res.boxes()
    expect(len(boxes) == 1 and boxes[0][0].startswith("Installation failed! Error: ") and boxes[0][0].endswith("\r\n")
           and boxes[0][1] == 0x10, "expected one error box 'Installation failed! Error: <text>\\r\\n', got %r" % boxes)
    expect_clean(env)


@case
def logging_into_the_extraction_directory(env):
    env.as_user()
    exe = env.pack([("amd64", env.msi("hello"))])
    res = env.run(exe, ["--silent", "--logging"])
    expect_code(res, 0)
    # The log stays, and the directory that holds it; nothing else does.
    left = env.tmp_left()
    expect(len(left) == 2 and left[1] == os.path.join(left[0], "KelbInstallLog.txt"),
           "expected only <dir>/KelbInstallLog.txt, found %r" % left)
    expect(os.path.getsize(os.path.join(env.tmp, left[1])) > 0, "the log is empty")


@case
def log_file_named(env):
    exe = env.pack([("amd64", env.msi("hello")), ("all", env.msi("reboot", arch="x86"))])
    log = os.path.join(env.work, "log dir", "install.log")
    os.makedirs(os.path.dirname(log))
    res = env.run(exe, ["--silent", "--msi-log-file", winpath(log)])
    expect_code(res, 3010)
    expect(os.path.getsize(log) > 0, "no log was written")
    expect_clean(env)


@case
def extract_into_temp(env):
    a = env.data("a.cab", 1000)
    b = env.data("b.cab", 70000)
    exe = env.pack([("amd64", a), ("x86", b)])
    res = env.run(exe, ["--silent", "--extract"])
    expect_code(res, 0)
    expect_in(res.stdout, "Files were extracted to: " + winpath(env.tmp), "standard output")
    expect(env.tmp_left() == ["a.cab", "b.cab"], "extracted: %r" % env.tmp_left())
    for name, src in (("a.cab", a), ("b.cab", b)):
        expect(open(os.path.join(env.tmp, name), "rb").read() == open(src, "rb").read(), name + " differs")


@case
def extract_into_new_and_existing_path(env):
    a = env.data("a.cab", 65536)
    b = env.data("b.cab", 65537)
    exe = env.pack([("all", a), ("amd64", b)])
    for sub, make in (("new dir", False), ("existing", True)):
        dest = os.path.join(env.work, sub)
        if make:
            os.makedirs(dest)
            open(os.path.join(dest, "a.cab"), "wb").write(b"old content to be replaced")
        res = env.run(exe, ["--silent", "--extract", "--path", winpath(dest)])
        expect_code(res, 0)
        expect_in(res.stdout, "Files were extracted to: " + winpath(dest), "standard output")
        for name, src in (("a.cab", a), ("b.cab", b)):
            expect(open(os.path.join(dest, name), "rb").read() == open(src, "rb").read(), name + " differs")
    expect_clean(env)


def selector_case(env, host, expect_installed):
    """Packages of every selector on a host of the given kind (through the
    test build's seam): only the matching ones are extracted and installed."""
    env.reset_install_state()
    hello = env.msi("hello")
    fail = env.msi("fail")
    other = "x86" if host == "amd64" else "amd64"
    hdrs = [(1, "all.cab"), (2 if host == "x86" else 3, "hello.msi"), (3 if host == "x86" else 2, "fail.msi"),
            (0, "zero.msi"), (5, "five.msi")]
    blobs = {"all.cab": b"cabinet", "hello.msi": open(hello, "rb").read()}
    res_map = {"MANIFEST": manifest(len(hdrs))}
    for i, (arch, name) in enumerate(hdrs):
        res_map["HDR_%02d" % i] = header(arch, "BIN_%02d" % i, name)
        res_map["BIN_%02d" % i] = blobs.get(name, open(fail, "rb").read())
    exe = env.pack_raw(res_map, test_build=True)
    res = env.run(exe, ["--silent"], env={"KELB_TEST_HOST": host})
    expect_code(res, 0)
    expect(env.hello_installed() == expect_installed, "the package for %s hosts was %sinstalled (other: %s)"
           % (host, "not " if expect_installed else "", other))
    expect_clean(env)


@case
def selectors_on_a_64_bit_host(env):
    selector_case(env, "amd64", True)


@case
def selectors_on_a_32_bit_host(env):
    selector_case(env, "x86", True)


@case
def interactive_on_a_32_bit_host(env):
    exe = env.pack([("x86", env.data("a.cab", 10))], test_build=True)
    res = env.run(exe, [], env={"KELB_TEST_HOST": "x86"}, relay=True)
    expect_code(res, 1)
    expect(res.boxes() == [("32-bit Windows hosts are not supported by this Corvane release.", 0x10)],
           "boxes: %r" % res.boxes())
    expect_clean(env)


@case
def count_zero(env):
    exe = env.pack_raw({"MANIFEST": manifest(0), "HDR_00": header(1, "BIN_00", "never.cab"), "BIN_00": b"x"})
    res = env.run(exe, ["--silent"])
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect_clean(env)


@case
def header_123(env):
    res_map = {"MANIFEST": manifest(124), "BIN_00": b"shared payload"}
    for i in range(124):
        res_map["HDR_%02d" % i] = header(1, "BIN_00", "f%03d.cab" % i)
    exe = env.pack_raw(res_map)
    res = env.run(exe, ["--silent", "--extract"])
    expect_code(res, 0)
    expect(len(env.tmp_left()) == 124 and open(os.path.join(env.tmp, "f123.cab"), "rb").read() == b"shared payload",
           "HDR_123 was not used: %d files" % len(env.tmp_left()))


@case
def verbose_console(env):
    """--verbose, given twice: one console with the summary and the notice,
    non-ASCII path included (the test build reads its own screen back). Under
    Wine only a program on a terminal has a working console: there
    AllocConsole fails (a console is there already) and the launcher uses the
    one it has."""
    dest = os.path.join(env.work, "Jörg été")
    shown = []
    res = paused_run(env, "console", [("all", env.data("a.cab", 10))],
                     ["--silent", "--verbose", "--verbose", "--extract", "--path", winpath(dest)], shown.append,
                     terminal=True)
    expect_code(res, 0)
    if shown and shown[0] == "<no working console>":
        raise Skip("this Wine gives a program on a terminal a console that holds no text (no display)")
    want = ("Extraction path          : %s\n"
            "Silent installation      : true\n"
            "Certificate installation : true\n"
            "Additional MSI parameters: <None>\n"
            "Logging to file          : <None>\n"
            "Files were extracted to: %s\n") % (winpath(dest), winpath(dest))
    # The row the cursor rests on, after the last line end, is empty.
    expect(shown and shown[0].rstrip("\n") + "\n" == want, "the console shows:\n%s\nexpected:\n%s\n(the terminal got %r)"
           % (shown[0] if shown else "", want, res.stdout))
