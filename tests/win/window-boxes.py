#!/usr/bin/env python3
"""The launcher's message boxes as a user sees them: interactive runs under
Xvfb, where every box is a real X window.

  window-boxes.py --case NAME --work DIR --shots DIR --stub EXE --test-stub EXE
                  --kelb-pack EXE --wine WINE --prefix DIR --runner EXE --wine-run SH

Each case starts an Xvfb of its own (on a display number Xvfb picks itself,
-displayfd) and its own Wine prefix's server with that display, runs the
launcher without --silent, finds the box's X window by its title, checks the
title is exactly "Corvane Installer", saves a screenshot of the window as
SHOTS/<case>.png, presses Return on it and checks the launcher's exit code
afterwards. Wine's window text cannot be read through X, so the box's text,
style and answer come from the relay trace of the box calls: one box with the
expected text and style that returned IDOK, the button Return pressed (a box
that could not be shown returns at once with another value). Xvfb and the
prefix's Wine processes, its desktop included, are stopped at the end, also
when a case fails.

Exits 0 when everything matched, 1 on a mismatch (WINDOW-MISMATCH), 77 when
this machine cannot show a window (no Xvfb, xdotool or ImageMagick, or a Wine
built without its X11 driver).
"""
import argparse
import ctypes
import glob
import importlib.util
import os
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("check_run", os.path.join(HERE, "check-run.py"))
check_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_run)

CAPTION = "Corvane Installer"
IDOK = 1
MB_ICONERROR = 0x10
MB_ICONINFORMATION = 0x40
# The relay trace's line for a box call's return, as it is for both widths.
RET_MARK = "Ret  user32.MessageBox"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def tool(*cmd, timeout=30):
    """Runs an X tool; (exit status, standard output)."""
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def die_with_parent():
    """Xvfb ends when this script does, even when it is killed (a CTest
    timeout, say). PR_SET_PDEATHSIG is 1."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


def missing_x11_driver(wine):
    """Why this Wine cannot show a window, or None when it has an X11 driver
    (or when its files are not where we look: then the case finds out)."""
    root = os.path.dirname(os.path.dirname(os.path.realpath(wine)))
    for pattern in ("lib/x86_64-unix", "lib/wine/x86_64-unix", "*/wine/x86_64-unix", "lib/*/wine/x86_64-unix"):
        for unix_dir in glob.glob(os.path.join(root, pattern)):
            if os.path.isfile(os.path.join(unix_dir, "win32u.so")) and \
                    not os.path.isfile(os.path.join(unix_dir, "winex11.so")):
                return ("%s has no X11 display driver (%s holds win32u.so but no winex11.so: it was built "
                        "without X), so its message boxes cannot appear as windows" % (wine, unix_dir))
    return None


class Xvfb:
    """An X server on a free display of its own choosing."""

    def __init__(self, log):
        self.log = log
        self.proc = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                          "-screen", "0", "1024x768x24"],
                                         pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.time() + 30
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise Failure("Xvfb did not report its display (see %s)" % self.log)
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Run:
    """A launcher started in the background; its output goes to files."""

    def __init__(self, env, name, exe, args, extra_env):
        self.out_path = os.path.join(env.work, name + ".out")
        self.err_path = os.path.join(env.work, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(env.wine_run("--runner=" + env.a.runner, "--report", exe, *args),
                                         env=env.wine_env(extra_env), stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=err)
        env.runs.append(self)

    def output(self):
        with open(self.out_path, "rb") as out, open(self.err_path, "rb") as err:
            return out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")

    def finish(self, timeout=120):
        """(exit code, standard output, standard error) once it has ended."""
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s after its box was closed" % (self.out_path, timeout))
        out, err = self.output()
        code = None
        lines = out.splitlines()
        if lines and lines[-1].startswith("exit code: "):
            code = int(lines[-1][len("exit code: "):])
        return code, out, err

    def describe(self):
        out, err = self.output()
        return "standard output %r, standard error %r" % (out[-1000:], err[-2000:])


class Env:
    def __init__(self, args):
        self.a = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        os.makedirs(args.shots, exist_ok=True)
        self.xvfb = Xvfb(os.path.join(self.work, "xvfb.log"))
        self.runs = []

    def wine_run(self, *args):
        return ["/bin/sh", self.a.wine_run, "--wine=" + self.a.wine, "--prefix=" + self.a.prefix] + list(args)

    def wine_env(self, extra=None, display=True):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({"WINEPREFIX": self.a.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                    "TULO_TMPDIR": winpath(self.tmp)})
        if display:
            env["DISPLAY"] = self.xvfb.display
        env.update(extra or {})
        return env

    def x_env(self):
        return {"DISPLAY": self.xvfb.display}

    def xtool(self, *cmd, timeout=30):
        proc = subprocess.run(cmd, env=dict(os.environ, **self.x_env()), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    # -- the display and the prefix ---------------------------------------
    def start(self):
        # A server of this prefix left by a run that was killed may still
        # hold a desktop on a display that is gone: start afresh.
        subprocess.run(self.wine_run("--shutdown"), env=self.wine_env(display=False), timeout=60)
        self.xvfb.start()
        # The prefix's server and desktop start with the display, so the
        # desktop that wine-run.sh keeps for the run can show windows.
        init = subprocess.run(self.wine_run("--init"), env=self.wine_env(), timeout=300)
        expect(init.returncode == 0, "the prefix could not be started")
        # Wine draws the frame and the title bar itself (there is no window
        # manager), so the screenshot shows the caption as well.
        subprocess.run([self.a.wine, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated",
                        "/t", "REG_SZ", "/d", "N", "/f"], env=self.wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def stop(self):
        for run in self.runs:
            if run.proc.poll() is None:
                run.proc.kill()
        # Ends every process of the prefix, its desktop (explorer) included.
        subprocess.run(self.wine_run("--shutdown"), env=self.wine_env(display=False), timeout=60)
        for run in self.runs:
            try:
                run.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        self.xvfb.stop()

    # -- launchers --------------------------------------------------------
    def data(self, name, size):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(size)))
        return path

    def pack(self, name, stub, packages):
        out = os.path.join(self.work, name)
        cmd = [self.a.kelb_pack, "--stub", stub, "--out", out]
        for sel, path in packages:
            cmd += ["--package", "%s:%s" % (sel, path)]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        return out

    def tmp_left(self):
        found = []
        for root, dirs, files in os.walk(self.tmp):
            found += [os.path.relpath(os.path.join(root, n), self.tmp) for n in dirs + files]
        return sorted(found)

    # -- the box ----------------------------------------------------------
    def find_box(self, run, seconds=120):
        """The X window of the launcher's box, once it is on the screen."""
        deadline = time.time() + seconds
        while True:
            if run.proc.poll() is not None:
                raise Failure("the launcher ended before a box appeared: " + run.describe())
            # xdotool matches names without regard to case: the exact title
            # is checked below.
            status, out = self.xtool("xdotool", "search", "--onlyvisible", "--name", "^%s$" % CAPTION)
            ids = out.split()
            if status == 0 and ids:
                break
            if time.time() > deadline:
                raise Failure("no window titled %r appeared within %d s: %s" % (CAPTION, seconds, run.describe()))
            time.sleep(0.25)
        expect(len(ids) == 1, "%d windows titled %r, expected one" % (len(ids), CAPTION))
        window = ids[0]
        _, title = self.xtool("xdotool", "getwindowname", window)
        expect(title.rstrip("\n") == CAPTION, "the box's window is titled %r, expected %r" % (title, CAPTION))
        _, info = self.xtool("xwininfo", "-id", window)
        expect("Map State: IsViewable" in info, "the box's window is not viewable:\n" + info)
        return window

    def screenshot(self, window, name):
        """Saves the window as SHOTS/NAME.png once its picture is steady
        (Wine paints it after mapping it)."""
        path = os.path.join(self.a.shots, name + ".png")
        last, colours = None, 0
        for _ in range(40):
            if os.path.exists(path):
                os.unlink(path)
            status, _ = self.xtool("import", "-window", window, path)
            expect(status == 0 and os.path.isfile(path), "import could not save the box's window")
            _, info = tool("identify", "-format", "%k %#", path)
            colours, digest = int(info.split()[0]), info.split()[1]
            # An icon, a text and a button make far more than a few colours;
            # a window not painted yet is one or two.
            if colours >= 16 and digest == last:
                return path
            last = digest
            time.sleep(0.25)
        raise Failure("the box's window shows no steady picture (%d colours)" % colours)

    def dismiss(self, window):
        """Presses Return in the box: its default button, OK."""
        for _ in range(5):
            self.xtool("xdotool", "windowfocus", window)
            time.sleep(0.3)
            self.xtool("xdotool", "key", "Return")
            deadline = time.time() + 5
            while time.time() < deadline:
                if self.xtool("xwininfo", "-id", window)[0] != 0:
                    return
                time.sleep(0.2)
        raise Failure("pressing Return did not close the box")

    def interactive(self, name, exe, args, text, style, extra_env=None):
        """Runs EXE without --silent: one box with TEXT and STYLE, captured
        and closed with Return. Returns the launcher's exit code."""
        run = Run(self, name, exe, args, dict({"WINEDEBUG": "-all,+relay"}, **(extra_env or {})))
        window = self.find_box(run)
        shot = self.screenshot(window, name)
        print("%s: window %s titled %r, screenshot %s" % (name, window, CAPTION, shot))
        self.dismiss(window)
        code, _, trace = run.finish()
        boxes = [(check_run.decode_trace_string(m.group(3)), check_run.decode_trace_string(m.group(5)),
                  int(m.group(7), 16), m.group(4)) for m in check_run.CALL_RE.finditer(trace)]
        answers = [line.split("retval=", 1)[1].split()[0] for line in trace.splitlines() if RET_MARK in line]
        expect(len(boxes) == 1, "%d boxes in the relay trace, expected one: %r" % (len(boxes), boxes))
        got_text, caption, got_style, cut = boxes[0]
        # The trace cuts a long text short: then what it kept must start the text.
        expect(text.startswith(got_text) if cut else got_text == text, "box text %r, expected %r" % (got_text, text))
        expect(caption == CAPTION, "box caption %r" % caption)
        expect(got_style == style, "box style %#x, expected %#x" % (got_style, style))
        expect(len(answers) == 1 and int(answers[0], 16) == IDOK,
               "the box returned %r, expected IDOK (1): it was not shown and closed with OK" % answers)
        return code


# ---------------------------------------------------------------------------
# The cases
# ---------------------------------------------------------------------------

def second_instance(env):
    """A launcher started while another one runs (the test build, held at
    its verification point) shows the error box and exits with 1; the first
    then completes."""
    cab = env.data("a.cab", 100)
    first = env.pack("First.exe", env.a.test_stub, [("all", cab)])
    second = env.pack("Setup.exe", env.a.stub, [("all", cab)])
    pause = os.path.join(env.work, "pause")
    os.makedirs(pause)
    holder = Run(env, "first", first, ["--silent"],
                 {"KELB_TEST_PAUSE": "verify", "KELB_TEST_PAUSE_DIR": winpath(pause)})
    try:
        ready = os.path.join(pause, "verify.ready")
        deadline = time.time() + 120
        while not os.path.exists(ready):
            expect(holder.proc.poll() is None, "the first launcher ended before its pause: " + holder.describe())
            expect(time.time() < deadline, "the first launcher never reached its pause: " + holder.describe())
            time.sleep(0.1)
        code = env.interactive("second-instance", second, [], "Another installer is already running", MB_ICONERROR)
        expect(code == 1, "the second launcher's exit code is %r, expected 1" % code)
    finally:
        open(os.path.join(pause, "verify.go"), "w").close()
    code, out, err = holder.finish()
    expect(code == 0, "the first launcher's exit code is %r, expected 0: %r %r" % (code, out, err))
    expect(not env.tmp_left(), "left in the temporary directory: %r" % env.tmp_left())


def extract_done(env):
    """--extract without --silent tells where the files went in an
    information box and exits with 0 once it is closed."""
    a = env.data("a.cab", 1000)
    b = env.data("b.cab", 70000)
    exe = env.pack("Setup.exe", env.a.stub, [("all", a), ("x86", b)])
    dest = os.path.join(env.work, "Product files")
    code = env.interactive("extract-done", exe, ["--extract", "--path", winpath(dest)],
                           "Files were extracted to: " + winpath(dest), MB_ICONINFORMATION)
    expect(code == 0, "exit code %r, expected 0" % code)
    for name, src in (("a.cab", a), ("b.cab", b)):
        path = os.path.join(dest, name)
        expect(os.path.isfile(path) and open(path, "rb").read() == open(src, "rb").read(),
               name + " was not extracted as packed")
    expect(not env.tmp_left(), "left in the temporary directory: %r" % env.tmp_left())


CASES = {"second-instance": second_instance, "extract-done": extract_done}


def main(argv):
    p = argparse.ArgumentParser()
    for opt in ("case", "work", "shots", "stub", "test-stub", "kelb-pack", "wine", "prefix", "runner", "wine-run"):
        p.add_argument("--" + opt, required=True)
    args = p.parse_args(argv)
    if args.case not in CASES:
        print("unknown case %r; cases: %s" % (args.case, " ".join(sorted(CASES))), file=sys.stderr)
        return 2
    missing = [t for t in ("Xvfb", "xdotool", "xwininfo", "import", "identify") if not shutil.which(t)]
    if missing:
        print("skipped %s: %s not installed (Debian xvfb, xdotool, x11-utils, imagemagick)"
              % (args.case, ", ".join(missing)))
        return 77
    why = missing_x11_driver(args.wine)
    if why:
        print("skipped %s: %s" % (args.case, why))
        return 77
    # A CTest timeout or a ^C still stops Xvfb and the prefix.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("window-boxes: terminated"))
    env = Env(args)
    try:
        env.start()
        CASES[args.case](env)
    except Failure as e:
        print("WINDOW-MISMATCH in %s: %s" % (args.case, e))
        return 1
    finally:
        env.stop()
    print("ok: " + args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
