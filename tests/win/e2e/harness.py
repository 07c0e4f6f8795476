"""The harness of the launcher's end-to-end cases under Wine: everything but
the cases themselves. Env is what a case works with (the tools, the Wine
prefix, its own folder), Result what one run printed and returned; the
expect* checks raise Failure, Skip ends a case that cannot run here; header()
and manifest() build exact resource records for launchers kelb-pack would
refuse to make. The cases, in the cases_*.py files beside this one, register
with @case; main() runs the one named on the command line.

Each case packs a launcher named Setup.exe, runs it with its own temporary
directory (TULO_TMPDIR), and checks the exit code, what it said, what the
Windows Installer did (files and registry values the test packages write) and
that nothing of the run is left in the temporary directory, nor in the
prefix's C:\windows\temp and C:\windows\SystemTemp, where an elevated run
works. Prints what differs and exits 1 on any mismatch.

Which token a launcher gets depends on the Wine: Debian's Wine 8 (the x86-64
tree) elevates every process, the WoW64 Wine 10 (the x86 tree) only one whose
manifest asks for administrator rights. A case about the unelevated run (the
user's temporary directory) says so with env.as_user(): where the tree's
launcher would run elevated, it then runs the test build, which
KELB_TEST_TOKEN=limited sends down the unelevated path.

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
import shlex
import shutil
import subprocess
import sys
import time

# check-run.py, which reads message boxes out of relay traces, sits one
# folder up, beside launcher-e2e.py.
WIN_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("check_run", os.path.join(WIN_TESTS, "check-run.py"))
check_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_run)

REG_KEY = r"HKLM\Software\KelbTest"
HELLO_KEY = REG_KEY + r"\Hello"
# Where an Intel package's registry values land on a 64-bit host.
REG_KEY_32 = r"HKLM\Software\Wow6432Node\KelbTest"
HELLO_KEY_32 = REG_KEY_32 + r"\Hello"
CERT_STORES_KEY = r"HKLM\Software\Microsoft\SystemCertificates"
# winecfg's names and the NT versions they give.
WINDOWS_VERSIONS = {"win7": "6.1.", "win81": "6.3.", "win10": "10.0."}


class Failure(Exception):
    pass


class Skip(Exception):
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
        global DRIVE_C
        DRIVE_C = self.drive_c
        # The temporary directories the case's launchers were given, what was
        # left in each when the case ended, and what a case expected to be
        # left (and removed itself after checking it): {what: bytes}.
        self.temps = [self.tmp]
        self.left = {}
        self.expected_left = {}
        # The system's temporary directories, as they were before the case:
        # what an elevated run leaves shows as a new entry.
        self.system_temps = [os.path.join(self.drive_c, "windows", n) for n in ("temp", "SystemTemp")]
        self.system_temp_before = {p: set(os.listdir(p)) if os.path.isdir(p) else set() for p in self.system_temps}
        self.user_token = False
        self.tree_elevated = None

    # -- tokens -----------------------------------------------------------
    def elevated_by_default(self):
        """Whether a program without an elevating manifest gets an elevated
        token in this tree, asked of the tamper program (same manifest kind
        as the launcher) once per case."""
        if self.tree_elevated is None:
            proc = subprocess.run(self.command(self.a.tamper, ["token"]), env=self.wine_env(seam=False),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            res = Result(proc.stdout, proc.stderr)
            expect(res.code == 0 and res.stdout.strip() in ("elevated", "limited"),
                   "the token query: %r %r" % (res.stdout, res.stderr))
            self.tree_elevated = res.stdout.strip() == "elevated"
        return self.tree_elevated

    def as_user(self):
        """The case is about an unelevated run (see the module's text)."""
        self.user_token = True

    def system_temp_left(self):
        """What appeared in the system's temporary directories since the case began."""
        found = []
        for path, before in self.system_temp_before.items():
            if os.path.isdir(path):
                found += [os.path.join(path, n) for n in sorted(set(os.listdir(path)) - before)]
        return found

    # -- packages and launchers -------------------------------------------
    def msi(self, name, out_name=None, arch="x64", defines=None):
        """Builds the fixture package NAME.wxs; a new product code each time.
        arch "x86" makes an Intel package (32-bit Program Files, no 64-bit
        components), the kind kelb-pack packs for all hosts. DEFINES: the
        fixture's variables, {name: value}."""
        out = os.path.join(self.work, out_name or name + ".msi")
        wxs = os.path.join(self.a.fixtures, name + ".wxs")
        if arch == "x86":
            src = os.path.join(self.work, name + "-x86.wxs")
            with open(wxs) as f:
                text = f.read().replace("ProgramFiles64Folder", "ProgramFilesFolder").replace(' Win64="yes"', "")
            with open(src, "w") as f:
                f.write(text)
            wxs = src
        variables = [arg for key, value in (defines or {}).items() for arg in ("-D", "%s=%s" % (key, value))]
        subprocess.run(["wixl", "-a", arch] + variables + ["-o", out, wxs], cwd=self.a.fixtures, check=True,
                       stdout=subprocess.DEVNULL)
        return out

    def data(self, name, size):
        """A file of SIZE bytes whose content shows where each byte sits."""
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(size)))
        return path

    def pack(self, packages, test_build=False):
        """packages: [(selector, file)] or [(selector, file, [settings...])],
        the settings being kelb-pack's options for that package (--args ...);
        returns the launcher's path."""
        out = os.path.join(self.work, "Setup.exe")
        cmd = [self.a.kelb_pack, "--stub", self.stub_for(test_build), "--out", out]
        for sel, path, *settings in packages:
            cmd += ["--package", "%s:%s" % (sel, path)] + (settings[0] if settings else [])
        subprocess.run(cmd, check=True)
        return out

    def pack_raw(self, resources, test_build=False):
        """resources: {name: bytes}; exact resource bytes, no checks."""
        out = os.path.join(self.work, "Setup.exe")
        cmd = [self.a.kelb_pack_raw, "--stub", self.stub_for(test_build), "--out", out]
        for i, (name, blob) in enumerate(resources.items()):
            path = os.path.join(self.work, "res%03d.bin" % i)
            with open(path, "wb") as f:
                f.write(blob)
            cmd += ["--rcdata", "%s=%s" % (name, path)]
        subprocess.run(cmd, check=True)
        return out

    def stub_for(self, test_build):
        if test_build or (self.user_token and self.elevated_by_default()):
            return self.a.test_stub
        return self.a.stub

    # -- running ----------------------------------------------------------
    def wine_env(self, extra=None, relay=False, seam=True):
        """SEAM=False leaves out what env.as_user() adds."""
        env = dict(os.environ)
        env.update({"WINEPREFIX": self.a.prefix, "WINEARCH": "win64",
                    "WINEDEBUG": "-all,+relay" if relay else "-all", "TULO_TMPDIR": winpath(self.tmp)})
        if seam and self.user_token and self.elevated_by_default():
            env["KELB_TEST_TOKEN"] = "limited"
        if relay == "loaddll":
            env["WINEDEBUG"] = "-all,+loaddll"
        env.update(extra or {})
        return env

    def command(self, exe, args, admin=False):
        """admin=True starts EXE through the runner that asks for
        administrator rights, whose token the launcher inherits."""
        return ["/bin/sh", self.a.wine_run, "--wine=" + self.a.wine, "--prefix=" + self.a.prefix,
                "--runner=" + (self.a.admin_runner if admin else self.a.runner), "--report", exe] + list(args)

    def run(self, exe, args, env=None, relay=False, cwd=None, admin=False):
        """CWD: the directory the launcher is started in (Wine maps it)."""
        proc = subprocess.run(self.command(exe, args, admin), env=self.wine_env(env, relay), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300, cwd=cwd)
        return Result(proc.stdout, proc.stderr)

    def start(self, exe, args, env=None, terminal=False, admin=False):
        """Starts the launcher in the background. terminal=True starts it
        from Wine itself on a pseudo terminal (script(1)), which gives it a
        working console; its exit code then has only the low 8 bits."""
        if terminal:
            cmd = ["script", "-qec", shlex.join([self.a.wine, exe] + list(args)), "/dev/null"]
        else:
            cmd = self.command(exe, args, admin)
        return subprocess.Popen(cmd, env=self.wine_env(env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def tamper(self, *args):
        """Runs the tamper program; True when the operation was allowed."""
        res = self.run(self.a.tamper, args)
        return res.code == 0, res.stdout.strip()

    def tamper_held(self, held, link_name, original):
        """From a second process, every change to a held file HELD (a Windows
        path) and its directory: write, delete, rename of either, and a write
        through a new hard link LINK_NAME in the temporary directory. The
        file must still hold the bytes of ORIGINAL (a Unix path) afterwards.
        Returns [(operation, allowed, the tamper program's text)]."""
        seen = []
        dir_win = held.rsplit("\\", 1)[0]
        link = winpath(os.path.join(self.tmp, link_name))
        for op in (("write", held), ("delete", held), ("rename", held, held + ".moved"),
                   ("rename", dir_win, dir_win + "-moved"), ("delete", dir_win), ("hardlink", held, link)):
            allowed, text = self.tamper(*op)
            seen.append((op[0], allowed, text))
        # Wine may make the link although the write through it is denied;
        # what must hold is that the file is unchanged.
        if os.path.exists(win_to_unix(link)):
            os.unlink(win_to_unix(link))
        expect(open(win_to_unix(held), "rb").read() == open(original, "rb").read(), "the held file changed")
        return seen

    def wine_cmd(self, *args):
        return subprocess.run([self.a.wine] + list(args), env=self.wine_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=120)

    # -- what the installer did -------------------------------------------
    def reset_install_state(self):
        for folder in ("Program Files", "Program Files (x86)"):
            shutil.rmtree(os.path.join(self.drive_c, folder, "KelbTestHello"), ignore_errors=True)
        shutil.rmtree(os.path.join(self.drive_c, "Some Dir"), ignore_errors=True)
        self.wine_cmd("reg", "delete", REG_KEY, "/f")
        self.wine_cmd("reg", "delete", REG_KEY_32, "/f")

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
                # On a loaded machine a reg.exe run now and then does nothing
                # (seen once in a full test run): try again before failing.
                for _ in range(3):
                    self.wine_cmd("reg", "delete", self.cert_key(store, thumb), "/f")
                    if not self.in_store(store, thumb):
                        break
                    time.sleep(1)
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
    left = env.system_temp_left()
    expect(not left, "left in the system's temporary directory: %r" % left)


def header(arch, resource, filename):
    """A package header of exact bytes; str fields are padded with zeros."""
    def field(value, size):
        raw = value.encode("utf-8") if isinstance(value, str) else value
        return raw[:size].ljust(size, b"\0")
    return arch.to_bytes(4, "little") + field(resource, 28) + field(filename, 224)


def manifest(count):
    return b"KelbInstV1".ljust(15, b"\0") + bytes([count])


# ---------------------------------------------------------------------------
# The registry of cases
# ---------------------------------------------------------------------------

CASES = {}


def case(fn):
    name = fn.__name__.replace("_", "-")
    # The theme files share one namespace of names: a second case of the
    # same name must not quietly replace the first.
    if name in CASES:
        raise ValueError("case %r is defined in %s and in %s" % (name, CASES[name].__module__, fn.__module__))
    CASES[name] = fn
    return fn


# ---------------------------------------------------------------------------
# Helpers several themes share
# ---------------------------------------------------------------------------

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


def paused_run(env, point, packages, args, body, terminal=False, settings=None, extra_env=None, admin=False):
    """Starts the test build, waits at POINT, runs body(held path), lets the
    launcher go on and returns its result. SETTINGS, a list of fault-env
    settings, starts it through fault-env with them; EXTRA_ENV adds to the
    launcher's environment; ADMIN starts it through the runner that asks for
    administrator rights."""
    pause_dir = os.path.join(env.work, "pause")
    os.makedirs(pause_dir, exist_ok=True)
    # A case that pauses more than once must not find the last run's files.
    for suffix in (".ready", ".go"):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(pause_dir, point + suffix))
    exe = env.pack(packages, test_build=True)
    if settings is not None:
        exe, args = env.a.fault_env, settings + ["--", exe] + list(args)
    proc = env.start(exe, args, env=dict(extra_env or {}, KELB_TEST_PAUSE=point, KELB_TEST_PAUSE_DIR=winpath(pause_dir)),
                     terminal=terminal, admin=admin)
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


def expect_tampering_refused(seen, what):
    """Every change tamper_held tried was refused."""
    expect(len(seen) == 6, "not every tampering was tried: %r" % seen)
    for op, allowed, text in seen:
        print("%s: %s" % (op, text))
        expect(not allowed, "%s on %s was allowed (%s)" % (op, what, text))


# The prefix's drive_c, for C: paths (set by Env).
DRIVE_C = None


def win_to_unix(path):
    """The Unix path of a Z: path, or of a C: path in the prefix (where an
    elevated run works); the names of C: are matched without case, as
    Windows does (C:\\windows\\Temp is drive_c/windows/temp)."""
    if path[:3].upper() == "C:\\" and DRIVE_C:
        cur = DRIVE_C
        for part in [p for p in path[3:].split("\\") if p]:
            if not os.path.exists(os.path.join(cur, part)) and os.path.isdir(cur):
                part = next((n for n in os.listdir(cur) if n.lower() == part.lower()), part)
            cur = os.path.join(cur, part)
        return cur
    expect(path.startswith("Z:"), "not a Z: or C: path: " + path)
    return path[2:].replace("\\", "/")


def need_root():
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs needs root")


# The exit code a case gives a launcher it kills.
KILL_CODE = 9


# -- the .custom tree: copied by the launcher, and beside planted DLLs -----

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


# ---------------------------------------------------------------------------
# Running one case
# ---------------------------------------------------------------------------

def main(argv):
    p = argparse.ArgumentParser()
    for opt in ("case", "work", "stub", "test-stub", "kelb-pack", "kelb-pack-raw", "wine", "prefix", "runner",
                "tamper", "wine-run", "fixtures", "cert-publisher1", "cert-publisher2", "cert-timestamp-ca",
                "winver-prefix", "planted-dlls", "naive-loader", "fault-env", "prereq-probe", "admin-runner"):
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
