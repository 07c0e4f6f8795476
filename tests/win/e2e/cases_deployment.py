"""Deployment cases: msiexec's switches, the Windows Installer's own result
numbers as exit codes (by option and packed into the launcher), a restart
the installer started, and the run log of a whole run.

Packages come from wixl: hello.msi installs and records properties, fail.msi
always fails with 1603, reboot.msi asks for a restart (3010), props.msi asks
for one and records how the installer ran it (REBOOT, REBOOTPROMPT, UILevel).
Results Wine's installer never gives (1641, 1618, 1625, 1638, 1602) come from
the test build's seam KELB_TEST_MSI_RESULT, which replaces the number a real
installation returned; the cases that use it say so.
"""
import hashlib
import os
import re
import shutil
import subprocess

from harness import (HELLO_KEY, REG_KEY, Env, Failure, case, expect, expect_clean, expect_code, expect_in,
                     expect_line, header, manifest, winpath)

PROPS_KEY = REG_KEY + r"\Props"
STAMP_RE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ")


def props_state(env):
    return {name: env.reg_value(PROPS_KEY, name) for name in ("Reboot", "RebootPrompt", "UILevel")}


# A package for all hosts is an Intel one, which installs into the 32-bit
# Program Files of a 64-bit host.
PROGRAM_FILES = ("Program Files", "Program Files (x86)")


def installed(env, folder, name):
    return any(os.path.isfile(os.path.join(env.drive_c, pf, folder, name)) for pf in PROGRAM_FILES)


def reset_reboot_package(env):
    env.reset_install_state()
    for folder in ("KelbTestReboot", "KelbTestProps"):
        for pf in PROGRAM_FILES:
            shutil.rmtree(os.path.join(env.drive_c, pf, folder), ignore_errors=True)


def options_record(flags, version=1, size=16, magic=b"KelbOpt\0", tail=b""):
    """The launcher's options resource, as kelb-pack writes it (or not)."""
    return magic + version.to_bytes(2, "little") + size.to_bytes(2, "little") + flags.to_bytes(4, "little") + tail


@case
def msiexec_quiet_switches(env):
    """/quiet, /qn and /q in any case and with either prefix are --silent:
    the package installs without a user interface, and a failure is told on
    standard error instead of in a box."""
    exe = env.pack([("amd64", env.msi("hello"))])
    for switch in ("/QUIET", "/qn", "-Q", "-quiet"):
        env.reset_install_state()
        res = env.run(exe, [switch, "--msi-prop", "GREETING", switch])
        expect_code(res, 0)
        expect(env.hello_installed(), "%s: hello.txt was not installed" % switch)
        expect(env.reg_value(HELLO_KEY, "Greeting") == switch, "%s: the properties did not reach the installer" % switch)
        expect_clean(env)
    failing = env.pack([("amd64", env.msi("fail"))])
    res = env.run(failing, ["/QN"], relay=True)
    expect_code(res, 1)
    expect(res.boxes() == [], "a quiet run showed boxes: %r" % res.boxes())
    expect_in(res.stderr, "Setup.exe: error: Installation failed! Error: ", "standard error")
    expect_clean(env)


@case
def norestart_and_passive_reach_the_package(env):
    """/norestart hands the installer REBOOT=ReallySuppress and 3010 still
    comes back; /passive runs it with the basic interface and REBOOTPROMPT=S
    and never waits for a click; without them neither property is set."""
    exe = env.pack([("amd64", env.msi("props"))])
    rows = [
        # args, Reboot, RebootPrompt, UILevel
        (["/quiet"], "", "", "2"),
        (["/quiet", "/norestart"], "ReallySuppress", "", "2"),
        (["/passive"], "", "S", "3"),
        (["/PASSIVE", "/NoRestart"], "ReallySuppress", "S", "3"),
        (["--no-restart", "--silent", "--msiparams", "REBOOT=Force"], "ReallySuppress", "", "2"),
    ]
    for args, reboot, prompt, level in rows:
        reset_reboot_package(env)
        res = env.run(exe, args, relay=True)
        expect_code(res, 3010)
        expect(res.boxes() == [], "%r showed boxes: %r" % (args, res.boxes()))
        expect_in(res.stdout, "info: Reboot required (by ", "standard output of %r" % args)
        got = props_state(env)
        expect(got == {"Reboot": reboot, "RebootPrompt": prompt, "UILevel": level},
               "%r: the package got %r" % (args, got))
        expect_clean(env)


@case
def property_text_cannot_swallow_norestart(env):
    """A value with a double quote reaches the package exactly, and the
    properties /norestart and /passive add stay properties of their own;
    property text whose quotes do not pair up is refused before anything is
    extracted."""
    exe = env.pack([("amd64", env.msi("props"))])
    rows = [
        # args, Greeting, Reboot, RebootPrompt
        (["--msi-prop", "GREETING", 'x"y', "/norestart"], 'x"y', "ReallySuppress", ""),
        (["--msi-prop", "GREETING", 'say "hi" twice', "/passive", "/norestart"], 'say "hi" twice', "ReallySuppress", "S"),
        # Wine's installer misreads a run of quotes at either end of a quoted
        # value (GREETING="a""" gives 'a" REBOOT=ReallySuppress', GREETING=""""
        # an empty value); Windows reads each pair as one quote. The launcher
        # writes the documented form either way, so those values are not rows.
        (["--msiparams", 'GREETING="a ""b"" c"', "/norestart"], 'a "b" c', "ReallySuppress", ""),
    ]
    for args, greeting, reboot, prompt in rows:
        reset_reboot_package(env)
        res = env.run(exe, ["/quiet"] + args)
        expect_code(res, 3010)
        got = dict(props_state(env), Greeting=env.reg_value(PROPS_KEY, "Greeting"))
        want = {"Reboot": reboot, "RebootPrompt": prompt, "UILevel": "3" if prompt else "2", "Greeting": greeting}
        expect(got == want, "%r: the package got %r, expected %r" % (args, got, want))
        expect_clean(env)

    refused = [
        (["--msiparams", 'GREETING="x', "/norestart"], 'GREETING="x'),
        (["--msiparams", "A=1", 'GREETING="x y', "/norestart"], 'GREETING="x y'),
        (["--msi-prop", 'GREE"TING', "x"], None),
    ]
    for args, text in refused:
        reset_reboot_package(env)
        res = env.run(exe, ["/quiet"] + args)
        expect_code(res, 2)
        lines = res.stderr.strip().splitlines()
        expect(len(lines) == 1, "%r: expected one line, got %r" % (args, res.stderr))
        if text:
            expect(lines[0] == "Setup.exe: error: The quotes in the MSI parameters do not pair up: " + text,
                   "%r: %r" % (args, lines[0]))
        expect(env.reg_value(PROPS_KEY, "Reboot") is None, "%r: the package was installed" % args)
        expect(env.tmp_left() == [], "%r left %r" % (args, env.tmp_left()))
    expect_clean(env)


@case
def installer_exit_codes(env):
    """A failing package gives 1 by default and the installer's own 1603
    with --installer-exit-codes, after the same message; the launcher's own
    failures keep their codes."""
    exe = env.pack([("amd64", env.msi("fail"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 1)
    message = [l for l in res.stderr.splitlines() if "Installation failed! Error: " in l]
    expect(message, "no failure message: %r" % res.stderr)
    res = env.run(exe, ["--silent", "--installer-exit-codes"])
    expect_code(res, 1603)
    expect(message == [l for l in res.stderr.splitlines() if "Installation failed! Error: " in l],
           "the message differs with --installer-exit-codes: %r" % res.stderr)
    res = env.run(exe, ["--silent", "--installer-exit-codes", "--bogus"])
    expect_code(res, 2)
    expect_clean(env)


@case
def installer_exit_codes_packed(env):
    """A launcher packed with --installer-exit-codes exits with 1603 without
    the option; one packed without it stays at 1."""
    fail = env.msi("fail")
    out = os.path.join(env.work, "Packed-Setup.exe")
    subprocess.run([env.a.kelb_pack, "build", "--stub", env.a.stub, "--out", out, "--installer-exit-codes",
                    "--package", "amd64:" + fail], check=True)
    res = env.run(out, ["--silent"])
    expect_code(res, 1603)
    expect_in(res.stderr, "Installation failed! Error: ", "standard error")
    res = env.run(env.pack([("amd64", fail)]), ["--silent"])
    expect_code(res, 1)
    expect_clean(env)


@case
def options_resource_read_at_start(env):
    """The options resource as the launcher reads it, written byte by byte:
    the flag makes a failure exit with 1603; a damaged record stops the run
    before anything is extracted, in every mode."""
    fail = open(env.msi("fail"), "rb").read()
    base = {"MANIFEST": manifest(1), "HDR_00": header(3, "BIN_00", "fail.msi"), "BIN_00": fail}
    res = env.run(env.pack_raw(dict(base, OPTIONS=options_record(1))), ["--silent"])
    expect_code(res, 1603)
    res = env.run(env.pack_raw(dict(base, OPTIONS=options_record(0))), ["--silent"])
    expect_code(res, 1)
    damaged = [
        (options_record(1, magic=b"KelbOpx\0"), "does not begin with its magic"),
        (options_record(1, version=2), "has a version this launcher does not know"),
        (options_record(1, size=20), "gives a size other than its own"),
        (options_record(2), "asks for a setting this launcher does not know"),
        (options_record(0, size=20, tail=b"\0\0\1\0"), "asks for a setting this launcher does not know"),
        (options_record(1)[:12], "is shorter than its header"),
    ]
    dest = os.path.join(env.work, "x")
    for blob, why in damaged:
        exe = env.pack_raw(dict(base, OPTIONS=blob))
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(dest)]):
            res = env.run(exe, args)
            expect_code(res, 1)
            expect_line(res.stderr, "Setup.exe: error: Internal error: The launcher's options are damaged: "
                        "the options record " + why, "standard error")
        expect_clean(env)
        expect(not os.path.exists(dest), "a run with damaged options extracted something")
    # Zero bytes behind the known fields are settings left off: accepted.
    res = env.run(env.pack_raw(dict(base, OPTIONS=options_record(1, size=24, tail=bytes(8)))), ["--silent"])
    expect_code(res, 1603)
    expect_clean(env)


@case
def records_that_do_not_load_stop_the_run(env):
    """A launcher's options or a package's settings that are there but do
    not load stop the run before anything is extracted, instead of counting
    as never packed (which would run without the defaults or the settings
    the product maker packed). Wine always loads a resource that is there:
    the test build's seam (KELB_TEST_RESOURCE_FAIL) makes the load fail."""
    hello = env.msi("hello")
    exe = os.path.join(env.work, "Packed-Setup.exe")
    subprocess.run([env.a.kelb_pack, "build", "--stub", env.a.test_stub, "--out", exe, "--installer-exit-codes",
                    "--package", "amd64:" + hello, "--skip-if", r"file:%SystemRoot%\kelb-no-such-file"], check=True)
    rows = (
        ("OPTIONS", "Internal error: Could not read the launcher's options: VERR_READ_ERROR"),
        ("SET_00", "Internal error: Could not read package settings #0: VERR_READ_ERROR"),
        ("set_00", "Internal error: Could not read package settings #0: VERR_READ_ERROR"),
    )
    for name, message in rows:
        env.reset_install_state()
        res = env.run(exe, ["--silent"], env={"KELB_TEST_RESOURCE_FAIL": name})
        expect_code(res, 1)
        expect_line(res.stderr, "Packed-Setup.exe: error: " + message, "standard error with %s" % name)
        expect(not env.hello_installed(), "%s did not load, and the package was installed" % name)
        expect_clean(env)
    # The same launcher with its records loading installs.
    env.reset_install_state()
    res = env.run(exe, ["--silent"])
    expect_code(res, 0)
    expect(env.hello_installed(), "the package was not installed")
    expect_clean(env)


@case
def installer_results_wine_cannot_give(env):
    """Through the test build's seam (Wine's installer gives none of these):
    1641 is a success that ends the chain, 1641 or 0 with --ignore-reboot;
    1602, 1618, 1625 and 1638 exit with 1 by default and with their own
    number on request; only 1602, a cancel, is told with no message."""
    hello, reboot = env.msi("hello"), env.msi("reboot", arch="x86")
    exe = env.pack([("amd64", hello), ("all", reboot)], test_build=True)

    for args, code in ((["--silent"], 1641), (["/quiet", "--ignore-reboot"], 0)):
        reset_reboot_package(env)
        res = env.run(exe, args, env={"KELB_TEST_MSI_RESULT": "1641"})
        expect_code(res, code)
        expect(res.stderr == "", "standard error: %r" % res.stderr)
        lines = [l for l in res.stdout.splitlines() if l.startswith("Setup.exe: info: ")]
        expect(len(lines) == 1 and re.match(r"Setup\.exe: info: Reboot initiated \(by .*\\[A-Za-z0-9]{24}\.msi\)$",
                                            lines[0]), "standard output: %r" % res.stdout)
        expect(env.hello_installed(), "the first package was not installed")
        expect(not installed(env, "KelbTestReboot", "reboot.txt"), "a package after a restart began was installed")
        expect_clean(env)

    for result in (1602, 1618, 1625, 1638):
        for extra, code in (([], 1), (["--installer-exit-codes"], result)):
            reset_reboot_package(env)
            res = env.run(exe, ["--silent"] + extra, env={"KELB_TEST_MSI_RESULT": str(result)})
            expect_code(res, code)
            failures = [l for l in res.stderr.splitlines() if "Installation failed! Error: " in l]
            if result == 1602:
                expect(res.stderr == "", "a cancel was told: %r" % res.stderr)
            else:
                expect(len(failures) == 1, "%d: expected one failure line: %r" % (result, res.stderr))
            expect(not installed(env, "KelbTestReboot", "reboot.txt"), "%d: the chain went on" % result)
            expect_clean(env)

    # An interactive 1641: the installer's own interface told the user.
    reset_reboot_package(env)
    res = env.run(exe, [], env={"KELB_TEST_MSI_RESULT": "1641"}, relay=True)
    expect_code(res, 1641)
    expect(res.boxes() == [], "boxes: %r" % res.boxes())
    expect_clean(env)


def log_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").split("\r\n")


@case
def run_log_of_two_packages(env):
    """--log: one file with the launcher's time-stamped lines and both
    installer logs in order; a relative name is taken from where the launcher
    was started; nothing is left in the temporary directory."""
    env.as_user()
    reset_reboot_package(env)
    hello, reboot = env.msi("hello"), env.msi("reboot", arch="x86")
    exe = env.pack([("amd64", hello), ("all", reboot), ("x86", env.data("other.cab", 10))])
    start_dir = os.path.join(env.work, "started here")
    os.makedirs(start_dir)
    res = env.run(exe, ["/quiet", "/l*v", "run.log"], cwd=start_dir)
    expect_code(res, 3010)
    log = os.path.join(start_dir, "run.log")
    expect(os.path.isfile(log), "no run log in the directory the launcher was started in: %r" % os.listdir(start_dir))
    lines = log_lines(log)
    text = "\n".join(lines)
    ours = [l for l in lines if STAMP_RE.match(l)]
    expect(len(ours) >= 12, "few launcher lines:\n" + text[:3000])
    bare = [STAMP_RE.sub("", l) for l in ours]

    def index_of(prefix):
        for i, l in enumerate(bare):
            if l.startswith(prefix):
                return i
        raise Failure("the run log has no line starting %r:\n%s" % (prefix, "\n".join(bare)))

    index_of("Corvane Installer ")
    expect("/l*v run.log" in bare[index_of("Command line: ")], "the command line is not logged")
    expect(bare[index_of("Host: ")].startswith("Host: 64-bit Windows "), "host line: %r" % bare[index_of("Host: ")])
    expect(bare[index_of("Temporary directory: ")] == "Temporary directory: " + winpath(env.tmp), "temp line")
    extract = bare[index_of("Extraction directory: ")][len("Extraction directory: "):]
    expect(extract.startswith(winpath(env.tmp) + "\\"), "extraction line: %r" % extract)
    for i, (name, path) in enumerate((("hello.msi", hello), ("reboot.msi", reboot))):
        data = open(path, "rb").read()
        want = "Package #%d '%s': %d bytes, SHA-256 %s" % (i, name, len(data), hashlib.sha256(data).hexdigest())
        line = bare[index_of("Package #%d '%s': " % (i, name))]
        expect(line.startswith(want) and "read back" in line, "package line %r, expected it to start %r" % (line, want))
    # The order of the whole run, the installer logs between the launcher's lines.
    positions = [text.index(s) for s in (
        "Installing '" + extract + "\\", "The Windows Installer returned 0 after ",
        "Property(S): ProductName = Kelb Test Hello", "Installing '" + extract + "\\reboot.msi'",
        "The Windows Installer returned 3010 after ", "Property(S): ProductName = Kelb Test Reboot",
        "Cleanup done")]
    expect(positions == sorted(positions), "the run log is out of order: %r" % positions)
    expect("Package #2 'other.cab' is not for this host" in text, "the skipped package is not logged")
    expect(bare[-1] == "Exit code: 3010" and lines[-1] == "", "the log does not end with the exit code: %r" % bare[-1:])
    expect_clean(env)


@case
def run_log_beside_the_msi_log_and_its_failures(env):
    """--log with --msi-log-file: the installer's log goes where it is asked
    and is copied into the run log; a run log that cannot be made fails the
    run before anything is extracted; the launcher's messages are in it."""
    reset_reboot_package(env)
    exe = env.pack([("amd64", env.msi("fail"))])
    run_log = os.path.join(env.work, "run.log")
    msi_log = os.path.join(env.work, "msi.log")
    res = env.run(exe, ["--silent", "--log", winpath(run_log), "--msi-log-file", winpath(msi_log)])
    expect_code(res, 1)
    expect(os.path.getsize(msi_log) > 0, "the installer's log was not written")
    text = "\n".join(log_lines(run_log))
    expect_in(text, "Property(S): ProductName = Kelb Test Fail", "the run log")
    expect(re.search(r"Z Error: Installation failed! Error: ", text), "the failure message is not in the run log")
    expect(text.rstrip().endswith("Exit code: 1"), "the run log's end: %r" % text[-200:])
    expect_clean(env)

    missing = os.path.join(env.work, "no such dir", "run.log")
    res = env.run(exe, ["--silent", "--log", winpath(missing)])
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Cannot create the log file '%s': VERR_PATH_NOT_FOUND" % winpath(missing),
                "standard error")
    expect(env.tmp_left() == [], "a run without its log made %r" % env.tmp_left())
