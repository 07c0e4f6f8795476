"""Fault cases of the temporary directory: it fills up during the write, is
read-only or missing, its paths go past 260 characters, its name is outside
the ANSI code page; and which of TULO_TMPDIR, TMP, TEMP and USERPROFILE
names it. The cases on a tmpfs of their own need root.
"""
import os
import re
import shutil
import subprocess

from harness import (case, expect, expect_clean, expect_code, expect_line, need_root, paused_run, win_to_unix,
                     winpath)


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


@case
def temp_fills_during_the_write(env):
    env.as_user()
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
    env.as_user()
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
    env.as_user()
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


# The system's text for ERROR_FILENAME_EXCED_RANGE (206) as Wine gives it (Windows:
# "The filename or extension is too long.").
FILENAME_TOO_LONG = "File name is too long."


@case
def temp_path_over_260(env):
    """A temporary directory whose paths go past the classic 260 characters.
    The runtime passes such paths in their extended form, so extraction and
    cleanup work; the Windows Installer takes no package path of 260
    characters or more, so that installation fails with the system's text for
    a name too long, and the run leaves nothing. One character less installs.
    A value too long for the launcher's path buffer stops the run at once."""
    env.as_user()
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
    env.as_user()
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
    env.as_user()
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
