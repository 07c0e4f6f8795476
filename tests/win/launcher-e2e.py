#!/usr/bin/env python3
"""End-to-end cases of the launcher under Wine, with launchers made by
kelb-pack (or, for launchers kelb-pack refuses to make, by kelb-pack-raw) and
Windows Installer packages built by wixl for each case.

  launcher-e2e.py --case NAME --work DIR --stub EXE --test-stub EXE
                  --kelb-pack EXE --kelb-pack-raw EXE --wine WINE --prefix DIR
                  --runner EXE --tamper EXE --wine-run SH --fixtures DIR
                  --cert-publisher1 DER --cert-publisher2 DER --cert-timestamp-ca DER
                  --winver-prefix DIR --planted-dlls DIR --naive-loader EXE
                  --fault-env EXE [--record DIR]

Each case packs a launcher named Setup.exe, runs it with its own temporary
directory (TULO_TMPDIR), and checks the exit code, what it said, what the
Windows Installer did (files and registry values the test packages write) and
that nothing of the run is left in the temporary directory. Prints what
differs and exits 1 on any mismatch.

With --record, the case also writes DIR/NAME.started when it begins and
DIR/NAME.json when it ends: its result and what was left in each temporary
directory it used, for fault-summary.py.
"""
import argparse
import contextlib
import hashlib
import importlib.util
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("check_run", os.path.join(HERE, "check-run.py"))
check_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_run)

REG_KEY = r"HKLM\Software\KelbTest"
HELLO_KEY = REG_KEY + r"\Hello"
CERT_STORES_KEY = r"HKLM\Software\Microsoft\SystemCertificates"
# winecfg's names and the NT versions they give.
WINDOWS_VERSIONS = {"win7": "6.1.", "win81": "6.3.", "win10": "10.0."}


class Failure(Exception):
    pass


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Env:
    """What a case works with: the tools, the Wine prefix and its own folder."""

    def __init__(self, args):
        self.a = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        self.drive_c = os.path.join(args.prefix, "drive_c")
        # The temporary directories the case's launchers were given, what was
        # left in each when the case ended, and what a case expected to be
        # left (and removed itself after checking it): {what: bytes}.
        self.temps = [self.tmp]
        self.left = {}
        self.expected_left = {}

    # -- packages and launchers -------------------------------------------
    def msi(self, name, out_name=None):
        """Builds the fixture package NAME.wxs; a new product code each time."""
        out = os.path.join(self.work, out_name or name + ".msi")
        subprocess.run(["wixl", "-a", "x64", "-o", out, os.path.join(self.a.fixtures, name + ".wxs")],
                       cwd=self.a.fixtures, check=True, stdout=subprocess.DEVNULL)
        return out

    def data(self, name, size):
        """A file of SIZE bytes whose content shows where each byte sits."""
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(size)))
        return path

    def pack(self, packages, test_build=False):
        """packages: [(selector, file)]; returns the launcher's path."""
        out = os.path.join(self.work, "Setup.exe")
        cmd = [self.a.kelb_pack, "--stub", self.a.test_stub if test_build else self.a.stub, "--out", out]
        for sel, path in packages:
            cmd += ["--package", "%s:%s" % (sel, path)]
        subprocess.run(cmd, check=True)
        return out

    def pack_raw(self, resources, test_build=False):
        """resources: {name: bytes}; exact resource bytes, no checks."""
        out = os.path.join(self.work, "Setup.exe")
        cmd = [self.a.kelb_pack_raw, "--stub", self.a.test_stub if test_build else self.a.stub, "--out", out]
        for i, (name, blob) in enumerate(resources.items()):
            path = os.path.join(self.work, "res%03d.bin" % i)
            with open(path, "wb") as f:
                f.write(blob)
            cmd += ["--rcdata", "%s=%s" % (name, path)]
        subprocess.run(cmd, check=True)
        return out

    # -- running ----------------------------------------------------------
    def wine_env(self, extra=None, relay=False):
        env = dict(os.environ)
        env.update({"WINEPREFIX": self.a.prefix, "WINEARCH": "win64",
                    "WINEDEBUG": "-all,+relay" if relay else "-all", "TULO_TMPDIR": winpath(self.tmp)})
        if relay == "loaddll":
            env["WINEDEBUG"] = "-all,+loaddll"
        env.update(extra or {})
        return env

    def command(self, exe, args):
        return ["/bin/sh", self.a.wine_run, "--wine=" + self.a.wine, "--prefix=" + self.a.prefix,
                "--runner=" + self.a.runner, "--report", exe] + list(args)

    def run(self, exe, args, env=None, relay=False):
        proc = subprocess.run(self.command(exe, args), env=self.wine_env(env, relay), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        return Result(proc.stdout, proc.stderr)

    def start(self, exe, args, env=None, terminal=False):
        """Starts the launcher in the background. terminal=True starts it
        from Wine itself on a pseudo terminal (script(1)), which gives it a
        working console; its exit code then has only the low 8 bits."""
        if terminal:
            cmd = ["script", "-qec", shlex.join([self.a.wine, exe] + list(args)), "/dev/null"]
        else:
            cmd = self.command(exe, args)
        return subprocess.Popen(cmd, env=self.wine_env(env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def tamper(self, *args):
        """Runs the tamper program; True when the operation was allowed."""
        res = self.run(self.a.tamper, args)
        return res.code == 0, res.stdout.strip()

    def wine_cmd(self, *args):
        return subprocess.run([self.a.wine] + list(args), env=self.wine_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=120)

    # -- what the installer did -------------------------------------------
    def reset_install_state(self):
        shutil.rmtree(os.path.join(self.drive_c, "Program Files", "KelbTestHello"), ignore_errors=True)
        shutil.rmtree(os.path.join(self.drive_c, "Some Dir"), ignore_errors=True)
        self.wine_cmd("reg", "delete", REG_KEY, "/f")

    def reg_value(self, key, name):
        out = self.wine_cmd("reg", "query", key, "/v", name).stdout.decode("utf-8", "replace")
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) >= 2 and parts[0] == name and parts[1] == "REG_SZ":
                return parts[2] if len(parts) == 3 else ""
        return None

    def hello_installed(self, folder=("Program Files", "KelbTestHello")):
        return os.path.isfile(os.path.join(self.drive_c, *folder, "hello.txt"))

    # -- certificate stores ----------------------------------------------
    def thumbprints(self):
        """The SHA-1 thumbprints of publisher 1, publisher 2, timestamp CA."""
        return [hashlib.sha1(open(p, "rb").read()).hexdigest().upper()
                for p in (self.a.cert_publisher1, self.a.cert_publisher2, self.a.cert_timestamp_ca)]

    def cert_key(self, store, thumb):
        return "%s\\%s\\Certificates\\%s" % (CERT_STORES_KEY, store, thumb)

    def in_store(self, store, thumb):
        """Wine's crypt32 keeps the machine stores in the registry, one key
        per certificate named by its thumbprint."""
        return self.wine_cmd("reg", "query", self.cert_key(store, thumb)).returncode == 0

    def remove_our_certs(self):
        for thumb in self.thumbprints():
            for store in ("Root", "TrustedPublisher"):
                self.wine_cmd("reg", "delete", self.cert_key(store, thumb), "/f")
                expect(not self.in_store(store, thumb), "could not remove %s from %s" % (thumb, store))

    def store_state(self):
        """(publisher 1 trusted, publisher 2 trusted, timestamp CA in Root)."""
        pub1, pub2, tsca = self.thumbprints()
        return (self.in_store("TrustedPublisher", pub1), self.in_store("TrustedPublisher", pub2),
                self.in_store("Root", tsca))

    def wine_run_tool(self, *args):
        subprocess.run(["/bin/sh", self.a.wine_run, "--wine=" + self.a.wine, "--prefix=" + self.a.prefix] + list(args),
                       env=self.wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

    @contextlib.contextmanager
    def winver_prefix(self):
        """Switches the case to the prefix whose Windows version it may
        change, and back; that prefix is left at Windows 7 and its server
        stopped, as the case found it."""
        main_prefix = self.a.prefix
        self.a.prefix = self.a.winver_prefix
        try:
            self.wine_run_tool("--init")
            yield
        finally:
            # Unchecked: a failure here must not hide the case's own.
            self.wine_cmd("winecfg", "/v", "win7")
            self.wine_run_tool("--shutdown")
            self.a.prefix = main_prefix

    def set_windows_version(self, version):
        self.wine_cmd("winecfg", "/v", version)
        # What a program is told now (winecfg's own answer goes to the
        # console, and where it keeps the setting differs between Wines).
        shown = self.wine_cmd("cmd", "/c", "ver").stdout.decode("utf-8", "replace").strip()
        expect(shown.startswith("Microsoft Windows " + WINDOWS_VERSIONS[version]),
               "the prefix reports %r after setting %r" % (shown, version))

    def tmp_left(self, path=None):
        top = path or self.tmp
        found = []
        for root, dirs, files in os.walk(top):
            found += [os.path.relpath(os.path.join(root, n), top) for n in dirs + files]
        return sorted(found)

    # -- what stays behind ------------------------------------------------
    def use_temp(self, path):
        """Registers another temporary directory given to a launcher."""
        if path not in self.temps:
            self.temps.append(path)
        return path

    def measure(self, path):
        """Records what is in the temporary directory PATH now (a mount is
        measured before it goes); a later measurement of PATH replaces it."""
        entries, size = [], 0
        if os.path.lexists(path) and not os.path.isdir(path):
            entries, size = [path], os.lstat(path).st_size
        for root, dirs, files in os.walk(path):
            for n in dirs + files:
                full = os.path.join(root, n)
                entries.append(full)
                if not os.path.isdir(full):
                    size += os.lstat(full).st_size
        self.left[path] = (size, sorted(entries))

    def expect_left_and_remove(self, what, path):
        """A leftover the case checked and expects (a killed launcher's
        directory): counted on its own, then removed."""
        size = 0
        for root, _, files in os.walk(path):
            size += sum(os.lstat(os.path.join(root, n)).st_size for n in files)
        self.expected_left[what] = self.expected_left.get(what, 0) + size
        shutil.rmtree(path)


class Result:
    def __init__(self, stdout, stderr):
        out = stdout.decode("utf-8", "replace")
        lines = out.splitlines(True)
        self.code = None
        if lines and lines[-1].startswith("exit code: "):
            self.code = int(lines[-1][len("exit code: "):])
            lines = lines[:-1]
        self.stdout = "".join(lines)
        self.stderr_raw = stderr.decode("utf-8", "replace")
        self.stderr = "".join(l for l in self.stderr_raw.splitlines(True) if not l.startswith("wine-run:"))
        # The launcher writes its standard streams in the ANSI code page (1252).
        self.stderr_ansi = "".join(l for l in stderr.decode("cp1252", "replace").splitlines(True)
                                   if not l.startswith("wine-run:"))

    def boxes(self):
        """The launcher's own message boxes (its caption), as (text, style)."""
        found = []
        for m in check_run.CALL_RE.finditer(self.stderr_raw):
            if check_run.decode_trace_string(m.group(5)) == "Corvane Installer":
                found.append((check_run.decode_trace_string(m.group(3)), int(m.group(7), 16)))
        return found


# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------

def expect(cond, what):
    if not cond:
        raise Failure(what)


def expect_code(res, code):
    expect(res.code == code, "exit code %r, expected %d\nstdout: %r\nstderr: %r" % (res.code, code, res.stdout,
                                                                                  res.stderr[-2000:]))


def expect_in(text, part, where):
    expect(part in text, "%s does not contain %r:\n%s" % (where, part, text[-3000:]))


def expect_line(text, line, where):
    """LINE is one whole line of TEXT."""
    expect(line in [l.rstrip("\r\n") for l in text.splitlines()], "%s has no line %r:\n%s" % (where, line, text[-3000:]))


def expect_clean(env):
    left = env.tmp_left()
    expect(not left, "left in the temporary directory: %r" % left)


def header(arch, resource, filename):
    """A package header of exact bytes; str fields are padded with zeros."""
    def field(value, size):
        raw = value.encode("utf-8") if isinstance(value, str) else value
        return raw[:size].ljust(size, b"\0")
    return arch.to_bytes(4, "little") + field(resource, 28) + field(filename, 224)


def manifest(count):
    return b"KelbInstV1".ljust(15, b"\0") + bytes([count])


# ---------------------------------------------------------------------------
# The cases
# ---------------------------------------------------------------------------

CASES = {}


def case(fn):
    CASES[fn.__name__.replace("_", "-")] = fn
    return fn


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
    exe = env.pack([("all", env.msi("hello"))])
    res = env.run(exe, ["--silent", "--msi-prop", "INSTALLDIR", r"C:\Some Dir", "--msiparams", "EXTRA=op1",
                        "GREETING=operand"])
    expect_code(res, 0)
    expect(env.hello_installed(("Some Dir",)), "INSTALLDIR did not reach the installer")
    expect(env.reg_value(HELLO_KEY, "Greeting") == "operand", "an operand did not reach the installer")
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
    exe = env.pack([("all", env.msi("reboot")), ("amd64", env.msi("hello"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 3010)
    expect(env.hello_installed(), "the package after the reboot request was not installed")
    expect_clean(env)


@case
def failure_stops_the_loop(env):
    env.reset_install_state()
    exe = env.pack([("amd64", env.msi("fail")), ("all", env.msi("hello"))])
    res = env.run(exe, ["--silent"])
    expect_code(res, 1)
    expect_in(res.stderr, "Setup.exe: error: Installation failed! Error: ", "standard error")
    expect(not env.hello_installed(), "a package after a failed one was installed")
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
    exe = env.pack([("amd64", env.msi("hello")), ("all", env.msi("reboot"))])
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
            (0, "zero.msi"), (4, "four.msi")]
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
def missing_and_empty_payloads(env):
    for blob, status in ((None, "VERR_GENERAL_FAILURE"), (b"", "VERR_NO_DATA")):
        res_map = {"MANIFEST": manifest(1), "HDR_00": header(1, "BIN_00", "p.cab")}
        if blob is not None:
            res_map["BIN_00"] = blob
        exe = env.pack_raw(res_map)
        res = env.run(exe, ["--silent"])
        expect_code(res, 1)
        expect_line(res.stderr, "error: #0: Failed to locate resource 'BIN_00': %s" % status, "standard error")
        expect_line(res.stderr, "Setup.exe: error: Error extracting package #0 (p.cab): %s" % status, "standard error")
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
def count_disagrees_with_headers(env):
    exe = env.pack_raw({"MANIFEST": manifest(2), "HDR_00": header(1, "BIN_00", "a.cab"), "BIN_00": b"x"})
    res = env.run(exe, ["--silent"])
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Internal error: Could not find package header #1: VERR_GENERAL_FAILURE",
                "standard error")
    expect_clean(env)


@case
def damaged_headers(env):
    separator, colon, device = "contains a path separator", "contains a colon (drive or stream)", \
        "is a reserved device name"
    rows = [
        (header(1, "BIN_00", b"n" * 224), "the file name has no terminator within its field"),
        (header(1, b"B" * 28, "a.cab"), "the payload name has no terminator within its field"),
        (header(1, "BIN_00", "..\\evil.cab"), "the file name '..\\evil.cab' " + separator),
        (header(1, "BIN_00", "sub/evil.cab"), "the file name 'sub/evil.cab' " + separator),
        (header(1, "BIN_00", "C:evil.cab"), "the file name 'C:evil.cab' " + colon),
        (header(1, "BIN_00", "a.cab:evil.cab"), "the file name 'a.cab:evil.cab' " + colon),
        (header(1, "BIN_00", "a.msi::$DATA"), "the file name 'a.msi::$DATA' " + colon),
        (header(1, "BIN_00", "NUL.cab"), "the file name 'NUL.cab' " + device),
        (header(1, "BIN_00", "com1.msi"), "the file name 'com1.msi' " + device),
        (header(1, "BIN_00", "Aux .cab"), "the file name 'Aux .cab' " + device),
        (header(1, "BIN_00", "CONOUT$.msi"), "the file name 'CONOUT$.msi' " + device),
        (header(1, "BIN_00", "lpt\u00b9.cab"), "the file name 'lpt\u00b9.cab' " + device),
        (header(1, "BIN_00", ".."), "the file name '..' is '.' or '..'"),
        (header(1, "BIN_00", "short"), None),  # a header shorter than its record
    ]
    for hdr, text in rows:
        if text is None:
            hdr = hdr[:100]
        exe = env.pack_raw({"MANIFEST": manifest(1), "HDR_00": hdr, "BIN_00": b"payload"})
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(os.path.join(env.work, "x"))]):
            res = env.run(exe, args)
            expect_code(res, 1)
            if text is None:
                expect_line(res.stderr, "Setup.exe: error: Internal error: Could not find package header #0: "
                            "VERR_GENERAL_FAILURE", "standard error")
            else:
                expect_line(res.stderr_ansi, "Setup.exe: error: Internal error: Package header #0 is damaged: "
                            + text, "standard error")
        expect_clean(env)
        expect(not os.listdir(os.path.join(env.work, "x")), "an extract-only run wrote a damaged package")
        expect(not os.path.exists(os.path.join(env.work, "evil.cab")), "a file was written outside")


def wait_for(path, proc, seconds=120):
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if proc.poll() is not None:
            out, err = proc.communicate()
            raise Failure("the launcher ended before %s: %r %r" % (os.path.basename(path), out, err))
        if time.time() > deadline:
            proc.kill()
            raise Failure("the launcher never reached " + os.path.basename(path))
        time.sleep(0.05)


def paused_run(env, point, packages, args, body, terminal=False, settings=None):
    """Starts the test build, waits at POINT, runs body(held path), lets the
    launcher go on and returns its result. SETTINGS, a list of fault-env
    settings, starts it through fault-env with them."""
    pause_dir = os.path.join(env.work, "pause")
    os.makedirs(pause_dir, exist_ok=True)
    # A case that pauses more than once must not find the last run's files.
    for suffix in (".ready", ".go"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(pause_dir, point + suffix))
    exe = env.pack(packages, test_build=True)
    if settings is not None:
        exe, args = env.a.fault_env, settings + ["--", exe] + list(args)
    proc = env.start(exe, args, env={"KELB_TEST_PAUSE": point, "KELB_TEST_PAUSE_DIR": winpath(pause_dir)},
                     terminal=terminal)
    try:
        ready = os.path.join(pause_dir, point + ".ready")
        wait_for(ready, proc)
        held = open(ready, "rb").read().decode("utf-8").rsplit("\n", 1)[0]
        body(held)
    finally:
        open(os.path.join(pause_dir, point + ".go"), "w").close()
    out, err = proc.communicate(timeout=300)
    if terminal:
        out += b"\nexit code: %d\n" % proc.returncode
    return Result(out, err)


@case
def second_instance(env):
    second = os.path.join(env.work, "Second.exe")

    def body(_):
        shutil.copy(env.pack([("all", env.data("b.cab", 10))]), second)
        res = env.run(second, ["--silent"])
        expect_code(res, 1)
        expect_line(res.stderr, "Second.exe: error: Another installer is already running", "standard error")
        box = env.run(second, [], relay=True)
        expect_code(box, 1)
        expect(box.boxes() == [("Another installer is already running", 0x10)], "boxes: %r" % box.boxes())

    res = paused_run(env, "install", [("amd64", env.msi("hello"))], ["--silent"], body)
    expect_code(res, 0)
    expect_clean(env)


def win_to_unix(path):
    expect(path.startswith("Z:"), "not a Z: path: " + path)
    return path[2:].replace("\\", "/")


def held_files_case(env, point):
    """From a second process, while the launcher holds its files at POINT:
    no write, delete or rename of the package file or its directory, and no
    write through a new hard link, is allowed, and the package file is
    still its payload afterwards."""
    seen = []
    msi = env.msi("hello")
    env.reset_install_state()

    def body(held):
        held_dir = os.path.dirname(win_to_unix(held))
        dir_win = held.rsplit("\\", 1)[0]
        link = winpath(os.path.join(env.tmp, "link.msi"))
        for op in (("write", held), ("delete", held), ("rename", held, held + ".moved"),
                   ("rename", dir_win, dir_win + "-moved"), ("delete", dir_win), ("hardlink", held, link)):
            allowed, text = env.tamper(*op)
            seen.append((op[0], allowed, text))
        # Wine may make the link although the write through it is denied;
        # what must hold is that the package is unchanged.
        if os.path.exists(win_to_unix(link)):
            os.unlink(win_to_unix(link))
        expect(os.path.isdir(held_dir), "the extraction directory is gone")
        expect(open(win_to_unix(held), "rb").read() == open(msi, "rb").read(), "the held package file changed")

    res = paused_run(env, point, [("amd64", msi)], ["--silent"], body)
    expect(len(seen) == 6, "not every tampering was tried: %r" % seen)
    for op, allowed, text in seen:
        print("%s: %s" % (op, text))
        expect(not allowed, "%s on a held file or directory was allowed (%s)" % (op, text))
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    expect_clean(env)


@case
def held_files_cannot_be_changed(env):
    """Once extracted and verified, while the installer is about to run."""
    held_files_case(env, "install")


@case
def held_files_during_verification(env):
    """Between the handle hand-over and the read-back."""
    held_files_case(env, "verify")


@case
def file_added_to_the_extraction_directory(env):
    """Another process of the same user may add a file to the extraction
    directory while the launcher holds its own (the held handles guard only
    the launcher's files). The installation goes on; cleanup removes the
    launcher's files, leaves the stranger's and the directory that holds it,
    and says so."""
    seen = []
    msi = env.msi("hello")
    env.reset_install_state()

    def body(held):
        dir_win = held.rsplit("\\", 1)[0]
        seen.append(dir_win)
        seen.append(env.tamper("create", dir_win + "\\stranger.txt"))

    res = paused_run(env, "install", [("amd64", msi)], ["--silent"], body)
    expect(seen and seen[1] == (True, "allowed"), "adding a file to the extraction directory: %r" % seen[1:])
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    name = seen[0].rsplit("\\", 1)[1]
    stranger = os.path.join(env.tmp, name, "stranger.txt")
    expect(env.tmp_left() == [name, os.path.join(name, "stranger.txt")]
           and open(stranger, "rb").read() == b"planted\r\n", "left: %r" % env.tmp_left())
    env.expect_left_and_remove("a file another process added to the extraction directory", os.path.join(env.tmp, name))


@case
def changed_during_verification(env):
    """A byte of the written file changed behind the launcher's back (from
    Linux, which Windows sharing modes do not stop) in the first word, in a
    later block, and among the bytes after the last whole machine word: the
    read-back finds each, names its block, and the launcher fails."""
    size = 2 * 65536 + 13
    for offset in (0, 65536 + 4099, size - 1):
        def body(held, offset=offset):
            with open(win_to_unix(held), "r+b") as f:
                f.seek(offset)
                old = f.read(1)[0]
                f.seek(offset)
                f.write(bytes([old ^ 0x40]))

        dest = os.path.join(env.work, "out-%d" % offset)
        # The last run's ready and go files would let this one run through.
        shutil.rmtree(os.path.join(env.work, "pause"), ignore_errors=True)
        res = paused_run(env, "verify", [("all", env.data("v.cab", size))],
                         ["--silent", "--extract", "--path", winpath(dest)], body)
        expect_code(res, 1)
        block = offset // 65536 * 65536
        expect_in(res.stderr, "has change (mismatch in %#x byte block at %#x)" % (min(65536, size - block), block),
                  "standard error at offset %d" % offset)
        expect("Files were extracted" not in res.stdout, "success reported at offset %d" % offset)
    expect_clean(env)


@case
def file_held_at_cleanup(env):
    holder = []
    held_dir = []

    def body(extract_dir):
        held_dir.append(extract_dir)
        names = os.listdir(win_to_unix(extract_dir))
        expect(len(names) == 1, "expected one package file, found %r" % names)
        target = extract_dir + "\\" + names[0]
        proc = subprocess.Popen(env.command(env.a.tamper, ["hold", target, "12000"]), env=env.wine_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        holder.append(proc)
        time.sleep(2)

    start = time.time()
    res = paused_run(env, "cleanup", [("all", env.data("held.cab", 100))], ["--silent"], body)
    took = time.time() - start
    out, _ = holder[0].communicate(timeout=60)
    expect_in(out.decode(), "holding", "the holder's output")
    expect_code(res, 0)
    expect_line(res.stderr, "Setup.exe: error: Failed to delete temporary file '%s\\held.cab': VERR_SHARING_VIOLATION"
                % held_dir[0], "standard error")
    expect(took >= 9, "cleanup gave up after %.1f s, before its five passes" % took)
    # The held file stays, and the directory that holds it; once the holder
    # has let go they are ours to remove.
    left = env.tmp_left()
    expect(len(left) == 2 and left[1] == os.path.join(left[0], "held.cab")
           and os.path.getsize(os.path.join(env.tmp, left[1])) == 100, "left after the held cleanup: %r" % left)
    env.expect_left_and_remove("the file another process held through cleanup", os.path.join(env.tmp, left[0]))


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


# -- certificates --------------------------------------------------------

@case
def publisher_certificates_in_silent_runs_only(env):
    """Silent runs trust both publisher certificates, interactive runs and
    --no-silent-cert never do; --no-install-timestamp-ca keeps Root alone."""
    env.reset_install_state()
    exe = env.pack([("amd64", env.msi("hello"))])
    rows = [
        # args, relay (interactive), publishers expected
        (["--silent", "--no-install-timestamp-ca"], False, True),
        (["--silent", "--no-silent-cert", "--no-install-timestamp-ca"], False, False),
        (["--no-install-timestamp-ca"], True, False),
    ]
    try:
        for args, relay, trusted in rows:
            env.remove_our_certs()
            env.reset_install_state()
            res = env.run(exe, args, relay=relay)
            expect_code(res, 0)
            expect(env.hello_installed(), "%r: the package was not installed" % args)
            expect(env.store_state() == (trusted, trusted, False),
                   "%r: stores (publisher 1, publisher 2, timestamp CA) are %r" % (args, env.store_state()))
            if relay:
                expect(res.boxes() == [], "%r: boxes: %r" % (args, res.boxes()))
            expect_clean(env)
    finally:
        env.remove_our_certs()


def timestamp_rows(env, rows):
    """rows: (Windows version, extra args, test environment, timestamp CA
    expected); silent runs without publisher certificates, in the prefix of
    its own Windows version."""
    exe = env.pack([("all", env.data("a.cab", 100))], test_build=True)
    with env.winver_prefix():
        for version, args, test_env, added in rows:
            env.set_windows_version(version)
            env.remove_our_certs()
            res = env.run(exe, ["--silent", "--no-silent-cert"] + args, env=test_env)
            expect_code(res, 0)
            expect(res.stderr == "", "%s %r %r: standard error: %r" % (version, args, test_env, res.stderr))
            expect(env.store_state() == (False, False, added), "%s %r %r: stores (publisher 1, publisher 2, "
                   "timestamp CA) are %r" % (version, args, test_env, env.store_state()))
            expect_clean(env)
        env.remove_our_certs()


@case
def timestamp_ca_by_windows_version(env):
    timestamp_rows(env, [
        ("win7", [], {}, True),
        ("win81", [], {}, True),
        ("win10", [], {}, False),
        ("win10", ["--force-install-timestamp-ca"], {}, True),
        ("win7", ["--no-install-timestamp-ca"], {}, False),
        ("win10", ["--force-install-timestamp-ca", "--no-install-timestamp-ca"], {}, False),
        ("win10", ["--no-install-timestamp-ca", "--force-install-timestamp-ca"], {}, True),
    ])


@case
def timestamp_ca_on_servers(env):
    """Windows 10 as a domain controller or a server gets the timestamp CA;
    as a workstation it does not (the test build plays the product type)."""
    timestamp_rows(env, [
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "2"}, True),
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "3"}, True),
        ("win10", [], {"KELB_TEST_PRODUCT_TYPE": "1"}, False),
        ("win81", [], {"KELB_TEST_PRODUCT_TYPE": "1"}, True),
        ("win10", ["--no-install-timestamp-ca"], {"KELB_TEST_PRODUCT_TYPE": "3"}, False),
    ])


# The system's text for ERROR_FILENAME_EXCED_RANGE (206) as Wine gives it (Windows:
# "The filename or extension is too long.").
FILENAME_TOO_LONG = "File name is too long."
ROOT_FAILED = "Failed add the legacy Windows timestamp CA to the root certificate store."
PUBLISHER_FAILED = "Failed to add our certificate(s) to trusted publisher store."


@case
def certificate_store_failures(env):
    """A store operation that fails (through the test build's seam) stops
    the run with exit code 1 before any package is installed; the
    operation's own line goes to standard error in every mode."""
    exe = env.pack([("amd64", env.msi("hello"))], test_build=True)
    rows = [
        # KELB_TEST_CERT_FAIL, args, detail line, user message, stores afterwards
        ("context", ["--silent", "--force-install-timestamp-ca"], "Unable to get certificate context: ",
         ROOT_FAILED, (False, False, False)),
        ("open", ["--silent", "--force-install-timestamp-ca"], "Unable to open certificates store: 5",
         ROOT_FAILED, (False, False, False)),
        ("add", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         ROOT_FAILED, (False, False, False)),
        ("context", ["--silent", "--no-install-timestamp-ca"], "Unable to get certificate context: ",
         PUBLISHER_FAILED, (False, False, False)),
        ("open", ["--silent", "--no-install-timestamp-ca"], "Unable to open certificates store: 5",
         PUBLISHER_FAILED, (False, False, False)),
        # The first failure stops the adding: the second publisher is not tried.
        ("add", ["--silent", "--no-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (False, False, False)),
        ("add:2", ["--silent", "--no-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (True, False, False)),
        ("add:1", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         ROOT_FAILED, (False, False, False)),
        ("add:2", ["--silent", "--force-install-timestamp-ca"], "Unable to install certificate: 5",
         PUBLISHER_FAILED, (False, False, True)),
        # Interactive: the detail still on standard error, the message in a box.
        ("open", ["--force-install-timestamp-ca"], "Unable to open certificates store: 5", ROOT_FAILED,
         (False, False, False)),
    ]
    try:
        for fail, args, detail, message, stores in rows:
            env.remove_our_certs()
            env.reset_install_state()
            interactive = "--silent" not in args
            res = env.run(exe, args, env={"KELB_TEST_CERT_FAIL": fail}, relay=interactive)
            what = "%s %r" % (fail, args)
            expect_code(res, 1)
            expect_in(res.stderr, "Setup.exe: error: " + detail, what + ": standard error")
            if detail.endswith(": "):
                # The system's own error number, whatever it is: a number.
                rest = res.stderr.split("Setup.exe: error: " + detail, 1)[1].split("\n", 1)[0].strip()
                expect(rest.lstrip("-").isdigit() and rest != "0", what + ": error number %r" % rest)
            if interactive:
                expect(res.boxes() == [(message, 0x10)], what + ": boxes %r" % res.boxes())
                expect("error: " + message not in res.stderr, what + ": the user message went to standard error")
            else:
                expect_in(res.stderr, "Setup.exe: error: " + message, what + ": standard error")
            expect(not env.hello_installed(), what + ": the package was installed")
            expect(env.store_state() == stores, what + ": stores (publisher 1, publisher 2, timestamp CA) are %r"
                   % (env.store_state(),))
            expect_clean(env)
    finally:
        env.remove_our_certs()


# -- the .custom directory -----------------------------------------------

CUSTOM_TREE = {
    "settings.ini": b"[Corvane]\r\nServer=example\r\n",
    "J\u00f6rg \u00e9t\u00e9 \u65e5\u672c.txt": b"non-ASCII name\n",
    os.path.join("sub", "deeper", "data.bin"): bytes(range(256)) * 300,
    os.path.join("sub", "empty.txt"): b"",
    os.path.join("sub", "deeper", "deepest", "last.txt"): b"the bottom\n",
}


def make_custom_tree(root):
    for rel, content in CUSTOM_TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def read_tree(root):
    """{relative path: content} of files, {relative path: None} of directories."""
    found = {}
    for cur, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(cur, d), root)] = None
        for n in files:
            found[os.path.relpath(os.path.join(cur, n), root)] = open(os.path.join(cur, n), "rb").read()
    return found


def expected_tree():
    want = dict(CUSTOM_TREE)
    for rel in CUSTOM_TREE:
        d = os.path.dirname(rel)
        while d:
            want[d] = None
            d = os.path.dirname(d)
    return want


@case
def custom_directory_copied(env):
    """The .custom tree beside the launcher is inside the extraction
    directory when the installer starts; the copy stays in the temporary
    directory after the run, and nothing else does."""
    env.reset_install_state()
    make_custom_tree(os.path.join(env.work, ".custom"))
    seen = {}

    def body(msi):
        extract_dir = os.path.dirname(win_to_unix(msi))
        seen["dir"] = extract_dir
        seen["tree"] = read_tree(os.path.join(extract_dir, ".custom"))

    res = paused_run(env, "install", [("amd64", env.msi("hello"))], ["--silent"], body)
    expect_code(res, 0)
    expect(env.hello_installed(), "the package was not installed")
    expect(seen.get("tree") == expected_tree(), "the extraction directory's .custom holds %r"
           % sorted(seen.get("tree", {})))
    name = os.path.basename(seen["dir"])
    want_left = sorted([name, os.path.join(name, ".custom")]
                       + [os.path.join(name, ".custom", rel) for rel in expected_tree()])
    expect(env.tmp_left() == want_left, "left in the temporary directory: %r" % env.tmp_left())
    expect(read_tree(os.path.join(env.tmp, name, ".custom")) == expected_tree(), "the copy left behind differs")


@case
def custom_file_ignored(env):
    """A file named .custom is no directory to copy: the run goes on and
    leaves nothing behind."""
    exe = env.pack([("all", env.data("a.cab", 100))])
    with open(os.path.join(env.work, ".custom"), "wb") as f:
        f.write(b"not a directory\n")
    res = env.run(exe, ["--silent", "--no-install-timestamp-ca", "--no-silent-cert"])
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect_clean(env)


PLANTED_DLLS = ("MSI.DLL", "CRYPT32.DLL", "SHELL32.DLL", "COMCTL32.DLL", "USER32.DLL", "WS2_32.DLL", "WSOCK32.DLL")
PLANTED_MARKER = 0x0badd11


@case
def planted_dlls_never_loaded(env):
    """msi, crypt32, shell32 and comctl32 (and user32), and the socket
    library the runtime loads at initialisation, ws2_32, with its stand-in
    wsock32, planted beside the launcher and in its extraction directory,
    with Wine told to prefer such native files: a full silent installation with certificates and a .custom
    copy loads none of them. The careless loader beside the same files shows
    that each would be picked up by a bare-name load."""
    env.reset_install_state()
    planted_here = os.path.join(env.work, "planted")
    extract_dir = os.path.join(env.work, "extract here")
    for d in (planted_here, extract_dir):
        os.makedirs(d)
        for dll in PLANTED_DLLS:
            shutil.copy(os.path.join(env.a.planted_dlls, dll), d)
    overrides = {"WINEDLLOVERRIDES": ",".join(d.split(".")[0].lower() for d in PLANTED_DLLS) + "=n,b"}

    loader = os.path.join(planted_here, "naive-loader.exe")
    shutil.copy(env.a.naive_loader, loader)
    for dll in PLANTED_DLLS:
        res = env.run(loader, [dll], env=overrides)
        expect(res.code == PLANTED_MARKER, "the careless loader did not pick up the planted %s: exit %r"
               % (dll, res.code))

    exe = os.path.join(planted_here, "Setup.exe")
    shutil.copy(env.pack([("amd64", env.msi("hello"))]), exe)
    make_custom_tree(os.path.join(planted_here, ".custom"))
    try:
        env.remove_our_certs()
        res = env.run(exe, ["--silent", "--force-install-timestamp-ca", "--path", winpath(extract_dir)],
                      env=overrides)
        expect(res.code != PLANTED_MARKER, "a planted DLL was loaded (the marker exit code)")
        expect_code(res, 0)
        expect(env.hello_installed(), "the package was not installed")
        expect(env.store_state() == (True, True, True), "stores (publisher 1, publisher 2, timestamp CA) are %r"
               % (env.store_state(),))
        expect(read_tree(os.path.join(extract_dir, ".custom")) == expected_tree(), ".custom was not copied")
        for dll in PLANTED_DLLS:
            expect(os.path.isfile(os.path.join(extract_dir, dll)), dll + " is gone from the extraction directory")
    finally:
        env.remove_our_certs()
    expect_clean(env)


class Mount:
    """A small tmpfs of our own, for a temporary directory that fills up or
    cannot be written (root only; Wine sees it through Z:). What is left on it
    is recorded before it goes, also when the case fails."""

    def __init__(self, env, path, options):
        self.env = env
        self.path = env.use_temp(path)
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], check=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.env.measure(self.path)
        finally:
            subprocess.run(["umount", "-l", self.path], check=False)


def need_root():
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs needs root")


class Skip(Exception):
    pass


@case
def temp_fills_during_the_write(env):
    need_root()
    exe = env.pack([("amd64", env.data("big.cab", 3 * 1024 * 1024))])
    full = os.path.join(env.work, "full")
    with Mount(env, full, "size=1m,mode=1777"):
        res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(full)})
        left = os.listdir(full)
    expect_code(res, 1)
    written = r"error: #0: RTFileWrite\('%s\\[0-9a-z]{24}\\[0-9a-z]{24}\.cab',, 0x300000,\) failed: VERR_DISK_FULL" \
        % re.escape(winpath(full))
    expect(any(re.fullmatch(written, l) for l in res.stderr.splitlines()), "standard error has no line %r:\n%s"
           % (written, res.stderr))
    expect_line(res.stderr, "Setup.exe: error: Error extracting package #0 (big.cab): VERR_DISK_FULL", "standard error")
    expect(not left, "left on the full disk: %r" % left)


@case
def temp_read_only(env):
    need_root()
    exe = env.pack([("amd64", env.data("a.cab", 10))])
    ro = os.path.join(env.work, "ro")
    with Mount(env, ro, "size=1m,ro"):
        res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(ro)})
        left = os.listdir(ro)
    expect_code(res, 1)
    # Wine reports a read-only mount as access denied.
    expect_line(res.stderr, "Setup.exe: error: Failed to create extraction path: VERR_ACCESS_DENIED", "standard error")
    expect(not left, "left on the read-only disk: %r" % left)


@case
def temp_missing(env):
    exe = env.pack([("amd64", env.data("a.cab", 10))])
    missing = env.use_temp(os.path.join(env.work, "no such dir"))
    res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(missing)})
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Failed to create extraction path: VERR_PATH_NOT_FOUND", "standard error")
    expect(not os.path.exists(missing), "the missing temporary directory was created")


def dir_of_length(base, length):
    """Makes a directory under BASE whose Windows path is exactly LENGTH
    characters, in components of at most 100."""
    path = base
    while len(winpath(path)) < length:
        room = length - len(winpath(path)) - 1
        # Never leave a last component too short to make.
        part = min(100, room if room <= 100 else min(room - 2, 100))
        path = os.path.join(path, ("c%d-" % len(path)).ljust(part, "x")[:part])
    expect(len(winpath(path)) == length, "could not make a path of %d characters" % length)
    os.makedirs(path)
    return path


# The launcher's package path is the temporary directory, a separator, the
# 24-character directory, a separator and a 24-character name with ".msi".
PACKAGE_PATH_EXTRA = 1 + 24 + 1 + 24 + 4


@case
def temp_path_over_260(env):
    """A temporary directory whose paths go past the classic 260 characters.
    The runtime passes such paths in their extended form, so extraction and
    cleanup work; the Windows Installer takes no package path of 260
    characters or more, so that installation fails with the system's text for
    a name too long, and the run leaves nothing. One character less installs.
    A value too long for the launcher's path buffer stops the run at once."""
    env.reset_install_state()
    msi = env.msi("hello")
    cab = env.data("a.cab", 70000)
    cab_only = os.path.join(env.work, "CabOnly.exe")
    shutil.copy(env.pack([("all", cab), ("amd64", env.data("b.cab", 65537))]), cab_only)
    exe = env.pack([("amd64", msi), ("all", cab)])
    over = env.use_temp(dir_of_length(os.path.join(env.work, "t1"), 260 - PACKAGE_PATH_EXTRA))
    res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(over)})
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Installation failed! Error: " + FILENAME_TOO_LONG, "standard error")
    expect(not env.hello_installed(), "the package was installed")
    expect(not env.tmp_left(over), "left in the long temporary directory: %r" % env.tmp_left(over))

    under = env.use_temp(dir_of_length(os.path.join(env.work, "t2"), 259 - PACKAGE_PATH_EXTRA))
    res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(under)})
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed from a path of 259 characters")
    expect(not env.tmp_left(under), "left in the temporary directory: %r" % env.tmp_left(under))

    # Without a package for the installer, a temporary directory far longer works.
    far = env.use_temp(dir_of_length(os.path.join(env.work, "t3"), 400))
    res = env.run(cab_only, ["--silent", "--no-silent-cert", "--no-install-timestamp-ca"],
                  env={"TULO_TMPDIR": winpath(far)})
    expect_code(res, 0)
    expect(res.stdout == "", "standard output: %r" % res.stdout)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(not env.tmp_left(far), "left in the long temporary directory: %r" % env.tmp_left(far))

    dest = dir_of_length(os.path.join(env.work, "x"), 400)
    res = env.run(exe, ["--silent", "--extract", "--path", winpath(dest)], env={"TULO_TMPDIR": winpath(far)})
    expect_code(res, 0)
    expect_line(res.stdout, "Files were extracted to: " + winpath(dest), "standard output")
    for name, src in (("hello.msi", msi), ("a.cab", cab)):
        expect(open(os.path.join(dest, name), "rb").read() == open(src, "rb").read(), name + " differs")

    too_long = "Z:\\" + "\\".join(["y" * 200] * 25)
    res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": too_long})
    expect_code(res, 1)
    expect_line(res.stderr, "Setup.exe: error: Failed to find temporary directory: VERR_BUFFER_OVERFLOW",
                "standard error")
    expect_clean(env)


@case
def temp_non_ansi_path(env):
    """A temporary directory named with characters outside the ANSI code
    page: installation and cleanup work there, and an extraction into such
    a directory names it in full."""
    env.reset_install_state()
    odd = env.use_temp(os.path.join(env.work, "J\u00f6rg \u0141ukasz \u4e2d\u6587"))
    os.makedirs(odd)
    msi = env.msi("hello")
    exe = env.pack([("amd64", msi), ("all", env.data("\u0141\u00f3d\u017a.cab", 1000))])
    res = env.run(exe, ["--silent"], env={"TULO_TMPDIR": winpath(odd)})
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    expect(not env.tmp_left(odd), "left in the temporary directory: %r" % env.tmp_left(odd))

    # Standard output carries the ANSI code page, which has no 中 or 文: the
    # text there has a "?" for each; the message box has the name in full.
    dest = os.path.join(env.work, "\u4e2d\u6587 out")
    res = env.run(exe, ["--silent", "--extract", "--path", winpath(dest)], env={"TULO_TMPDIR": winpath(odd)})
    expect_code(res, 0)
    expect_line(res.stdout, "Files were extracted to: " + winpath(env.work) + "\\?? out", "standard output")
    expect(sorted(os.listdir(dest)) == sorted(["hello.msi", "\u0141\u00f3d\u017a.cab"]), "extracted: %r"
           % os.listdir(dest))
    shutil.rmtree(dest)
    res = env.run(exe, ["--extract", "--path", winpath(dest)], env={"TULO_TMPDIR": winpath(odd)}, relay=True)
    expect_code(res, 0)
    expect(res.boxes() == [("Files were extracted to: " + winpath(dest), 0x40)], "boxes: %r" % res.boxes())
    expect(sorted(os.listdir(dest)) == sorted(["hello.msi", "\u0141\u00f3d\u017a.cab"]), "extracted: %r"
           % os.listdir(dest))
    expect(not env.tmp_left(odd), "left in the temporary directory: %r" % env.tmp_left(odd))
    expect_clean(env)


TEMP_VARIABLES = ("TULO_TMPDIR", "TMP", "TEMP", "USERPROFILE")


@case
def temp_variable_order(env):
    """The temporary directory is the first of TULO_TMPDIR, TMP, TEMP and
    USERPROFILE that is set (set inside Windows by fault-env: Wine keeps the
    Linux TMP, TEMP and USERPROFILE from Windows programs). The test build
    names its extraction directory at the cleanup point."""
    dirs = {}
    for var in TEMP_VARIABLES:
        dirs[var] = env.use_temp(os.path.join(env.work, "tmp-" + var.lower()))
        os.makedirs(dirs[var])
    for i, winner in enumerate(TEMP_VARIABLES):
        settings = ["-" + v for v in TEMP_VARIABLES[:i]] + ["%s=%s" % (v, winpath(dirs[v])) for v in TEMP_VARIABLES[i:]]
        seen = []

        def body(extract_dir):
            seen.append((extract_dir, sorted(os.listdir(win_to_unix(extract_dir)))))

        res = paused_run(env, "cleanup", [("all", env.data("a.cab", 100))],
                         ["--silent", "--no-silent-cert", "--no-install-timestamp-ca"], body, settings=settings)
        expect_code(res, 0)
        expect(res.stderr == "", "%s: standard error: %r" % (winner, res.stderr))
        expect(seen and seen[0][1] == ["a.cab"], "%s: the extraction directory held %r" % (winner, seen))
        parent, name = seen[0][0].rsplit("\\", 1)
        expect(parent == winpath(dirs[winner]) and len(name) == 24,
               "with %s first, the extraction directory was %r" % (" ".join(settings), seen[0][0]))
        for var in TEMP_VARIABLES:
            expect(not env.tmp_left(dirs[var]), "%s: left in %s's directory: %r" % (winner, var, env.tmp_left(dirs[var])))
    expect_clean(env)


@case
def manifest_missing_or_short(env):
    """A manifest that is missing, empty or shorter than its record has no
    package count: the run stops before extracting anything."""
    for blob, status in ((None, "VERR_GENERAL_FAILURE"), (b"", "VERR_NO_DATA"),
                         (manifest(1)[:15], "VERR_GENERAL_FAILURE")):
        res_map = {"HDR_00": header(1, "BIN_00", "p.cab"), "BIN_00": b"payload"}
        if blob is not None:
            res_map["MANIFEST"] = blob
        exe = env.pack_raw(res_map)
        for args in (["--silent"], ["--silent", "--extract", "--path", winpath(os.path.join(env.work, "x"))]):
            res = env.run(exe, args)
            expect_code(res, 1)
            expect_line(res.stderr, "Setup.exe: error: Internal package error: Manifest not found (%s)" % status,
                        "standard error")
            expect_clean(env)
        x = os.path.join(env.work, "x")
        expect(not os.path.exists(x) or not os.listdir(x), "an extract-only run wrote a package")


KILL_CODE = 9


@case
def killed_during_extraction(env):
    """A launcher killed in the middle of its extraction runs no cleanup:
    its directory stays in the temporary directory with the packages written
    so far. The next run makes a fresh directory of its own, installs, cleans
    up after itself and leaves the old one as it was."""
    small = env.data("small.cab", 5000)
    big = env.data("big.cab", 4 * 1024 * 1024)
    exe = env.pack([("all", small), ("amd64", big)], test_build=True)
    pause_dir = os.path.join(env.work, "pause")
    os.makedirs(pause_dir)
    args = ["--silent", "--no-silent-cert", "--no-install-timestamp-ca"]
    # Killed after writing the first package, before reading it back.
    proc = env.start(exe, args, env={"KELB_TEST_PAUSE": "verify", "KELB_TEST_PAUSE_DIR": winpath(pause_dir)})
    ready = os.path.join(pause_dir, "verify.ready")
    try:
        wait_for(ready, proc)
        held, pid = open(ready, "rb").read().decode("utf-8").rsplit("\n", 1)
        killed, text = env.tamper("kill", pid, str(KILL_CODE))
    finally:
        if proc.poll() is None and not os.path.exists(os.path.join(pause_dir, "verify.go")):
            open(os.path.join(pause_dir, "verify.go"), "w").close()
    out, err = proc.communicate(timeout=120)
    expect(killed, "the launcher could not be killed: " + text)
    res = Result(out, err)
    expect_code(res, KILL_CODE)
    old = os.path.basename(os.path.dirname(win_to_unix(held)))
    left = env.tmp_left()
    expect(left == [old, os.path.join(old, "small.cab")], "the killed run left %r" % left)
    old_file = os.path.join(env.tmp, old, "small.cab")
    expect(open(old_file, "rb").read() == open(small, "rb").read(), "the killed run's small.cab is not its payload")

    seen = []

    def body(extract_dir):
        seen.append((extract_dir, sorted(os.listdir(win_to_unix(extract_dir)))))

    res = paused_run(env, "cleanup", [("all", small), ("amd64", big)], args, body)
    expect_code(res, 0)
    expect(res.stderr == "", "standard error of the next run: %r" % res.stderr)
    expect(seen, "the next run never reached its cleanup")
    new = seen[0][0].rsplit("\\", 1)[1]
    expect(new != old and len(new) == 24, "the next run used %r after the killed run's %r" % (new, old))
    expect(len(seen[0][1]) == 2 and "small.cab" in seen[0][1], "the next run extracted %r" % seen[0][1])
    expect(env.tmp_left() == left and open(old_file, "rb").read() == open(small, "rb").read(),
           "the next run changed what the killed one left: %r" % env.tmp_left())
    env.expect_left_and_remove("the killed launcher's extraction directory", os.path.join(env.tmp, old))
    expect_clean(env)


def main(argv):
    p = argparse.ArgumentParser()
    for opt in ("case", "work", "stub", "test-stub", "kelb-pack", "kelb-pack-raw", "wine", "prefix", "runner",
                "tamper", "wine-run", "fixtures", "cert-publisher1", "cert-publisher2", "cert-timestamp-ca",
                "winver-prefix", "planted-dlls", "naive-loader", "fault-env"):
        p.add_argument("--" + opt, required=True)
    p.add_argument("--record")
    args = p.parse_args(argv)
    if args.case not in CASES:
        print("unknown case %r; cases: %s" % (args.case, " ".join(sorted(CASES))), file=sys.stderr)
        return 2
    if args.record:
        os.makedirs(args.record, exist_ok=True)
        open(os.path.join(args.record, args.case + ".started"), "w").close()
    start = time.time()
    env = Env(args)
    result, code = "failed: the case stopped with an error of its own", 1
    try:
        CASES[args.case](env)
        print("ok: " + args.case)
        result, code = "passed", 0
    except Failure as e:
        print("KELB-E2E-MISMATCH in %s: %s" % (args.case, e))
        result = "failed: " + str(e).split("\n", 1)[0][:300]
    except Skip as e:
        print("skipped %s: %s" % (args.case, e))
        result, code = "skipped", 77
    finally:
        if args.record:
            write_record(env, args, result, time.time() - start)
    return code


def write_record(env, args, result, seconds):
    for path in env.temps:
        if path not in env.left:
            env.measure(path)
    left = sorted(e for _, entries in env.left.values() for e in entries)
    record = {"case": args.case, "result": result, "seconds": round(seconds, 1),
              "bytes_left": sum(size for size, _ in env.left.values()), "left": left,
              "expected_left": env.expected_left}
    with open(os.path.join(args.record, args.case + ".json"), "w") as f:
        json.dump(record, f, indent=1)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
