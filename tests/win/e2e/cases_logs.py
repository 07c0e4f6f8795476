"""Log file cases: the run log (--log) and the installer's log
(--msi-log-file) are files of the run's own, never a file that stood at
their path; the private installer log a run log takes its packages' logs
from goes with the cleanup; an installer log is copied into the run log
whole, in whatever encoding the installer wrote it, and only for a package
whose installer ran.

What Wine cannot show: a Unix symbolic link is no reparse point to Wine, so
the launcher's refusal of a link at a log's path is not exercised here (and
Wine's DeleteFileW on such a link removes the file it points to); a hard link
is, and a file that stood there before is the case that matters.
"""
import os
import subprocess
import time

from harness import (case, expect, expect_clean, expect_code, expect_in, expect_line, paused_run, winpath)


def read_log(path):
    return open(path, "rb").read().decode("utf-8")


@case
def log_files_are_the_runs_own(env):
    """A file at the path of --log or --msi-log-file, here a hard link to a
    file of someone else's, is removed and a new file made: the other file
    keeps its bytes. A directory there fails the run before anything is
    extracted; so does a file another process holds without delete
    sharing."""
    exe = env.pack([("amd64", env.msi("hello"))])
    for option, what in (("--log", "log file"), ("--msi-log-file", "MSI log file")):
        env.reset_install_state()
        victim = os.path.join(env.work, "victim.txt")
        with open(victim, "wb") as f:
            f.write(b"someone else's file\n")
        path = os.path.join(env.work, "run-%s.log" % option.strip("-"))
        if os.path.exists(path):
            os.unlink(path)
        os.link(victim, path)
        res = env.run(exe, ["--silent", option, winpath(path)])
        expect_code(res, 0)
        expect(open(victim, "rb").read() == b"someone else's file\n",
               "%s wrote into the file that stood at its path: %r" % (option, open(victim, "rb").read()[:200]))
        expect(os.stat(path).st_ino != os.stat(victim).st_ino, "%s: the path is still the other file" % option)
        text = read_log(path) if option == "--log" else open(path, "rb").read().decode("latin-1")
        expect_in(text, "Kelb Test Hello", "the new %s" % what)
        expect(env.hello_installed(), "%s: the package was not installed" % option)
        expect_clean(env)

        # A directory at the path: refused before anything is extracted.
        env.reset_install_state()
        os.unlink(path)
        os.mkdir(path)
        res = env.run(exe, ["--silent", option, winpath(path)])
        expect_code(res, 1)
        expect_line(res.stderr, "Setup.exe: error: The %s '%s' is a directory" % (what, winpath(path)), "standard error")
        expect(not env.hello_installed(), "%s naming a directory: the package was installed" % option)
        expect(os.path.isdir(path) and os.listdir(path) == [], "%s: the directory changed" % option)
        expect(env.tmp_left() == [], "%s naming a directory: left %r" % (option, env.tmp_left()))
        os.rmdir(path)

        # A file another process holds without sharing delete cannot be
        # replaced: the run stops rather than writing into it.
        with open(path, "wb") as f:
            f.write(b"held\n")
        holder = subprocess.Popen(env.command(env.a.tamper, ["hold", winpath(path), "8000"]), env=env.wine_env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            time.sleep(2)
            res = env.run(exe, ["--silent", option, winpath(path)])
        finally:
            out, _ = holder.communicate(timeout=60)
        expect_in(out.decode(), "holding", "the holder's output")
        expect_code(res, 1)
        expect_line(res.stderr, "Setup.exe: error: Cannot replace the %s '%s': VERR_SHARING_VIOLATION"
                    % (what, winpath(path)), "standard error")
        expect(open(path, "rb").read() == b"held\n", "%s: the held file changed" % option)
        expect(not env.hello_installed(), "%s held: the package was installed" % option)
        expect(env.tmp_left() == [], "%s held: left %r" % (option, env.tmp_left()))
        os.unlink(path)
    expect_clean(env)


@case
def private_installer_log_held_after_the_installation(env):
    """With only a run log, each package's installer log is written into the
    private directory and removed after it was copied. One that another
    process (a scanner, say) still holds for a moment then is removed by the
    cleanup's retries, and the directory with it."""
    env.reset_install_state()
    run_log = os.path.join(env.work, "run.log")
    holder = []

    def body(msi_log):
        expect(msi_log.endswith("\\KelbMsiLog.txt"), "the private log: %r" % msi_log)
        proc = subprocess.Popen(env.command(env.a.tamper, ["hold", msi_log, "2500"]), env=env.wine_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        holder.append(proc)
        time.sleep(1.5)

    res = paused_run(env, "installed", [("amd64", env.msi("hello"))], ["--silent", "--log", winpath(run_log)], body)
    out, _ = holder[0].communicate(timeout=60)
    expect_in(out.decode(), "holding", "the holder's output")
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect_in(read_log(run_log), "Property(S): ProductName = Kelb Test Hello", "the run log")
    expect_clean(env)


# An installer log as the installer might leave it, and what the run log
# must hold for it: (name, bytes, [texts the run log holds]).
MSI_LOGS = (
    ("UTF-16 with half a surrogate pair and a NUL",
     b"\xff\xfe" + "first line\r\nhalf \ud800 pair\r\nzero ".encode("utf-16-le", "surrogatepass") + b"\0\0"
     + "here\r\npair \U0001f600 ok\r\nlast line\r\n".encode("utf-16-le"),
     ["first line\r\n", "half \ufffd pair\r\n", "zero \ufffdhere\r\n", "pair \U0001f600 ok\r\n", "last line\r\n"]),
    ("the ANSI code page with a NUL",
     b"caf\xe9 cr\xe8me \x80 5\r\nnul \0 inside\r\nthe end",
     ["caf\u00e9 cr\u00e8me \u20ac 5\r\n", "nul \ufffd inside\r\n", "the end\r\n"]),
)


@case
def installer_log_appended_whole(env):
    """The installer's log is copied into the run log whole: UTF-16 with a
    unit that does not convert, a NUL in it, 8-bit text in the ANSI code page
    (1252 in a Wine prefix), each converted to UTF-8 to its last line. The
    log is rewritten while the launcher waits after the installation."""
    msi_log = os.path.join(env.work, "msi.log")
    run_log = os.path.join(env.work, "run.log")
    for name, blob, texts in MSI_LOGS:
        env.reset_install_state()

        def body(path):
            expect(path == winpath(msi_log), "the installer log at the pause: %r" % path)
            with open(msi_log, "wb") as f:
                f.write(blob)

        res = paused_run(env, "installed", [("amd64", env.msi("hello"))],
                         ["--silent", "--log", winpath(run_log), "--msi-log-file", winpath(msi_log)], body)
        expect_code(res, 0)
        text = read_log(run_log)
        start = text.index("----- The Windows Installer log of 'hello.msi' follows -----\r\n")
        end = text.index("----- The end of the Windows Installer log of 'hello.msi' -----")
        copied = text[start:end]
        at = 0
        for want in texts:
            found = copied.find(want, at)
            expect(found >= 0, "%s: the run log lacks %r (in order) in:\n%r" % (name, want, copied))
            at = found + len(want)
        expect_clean(env)


@case
def installer_log_only_of_a_package_that_ran(env):
    """A package whose installer never ran (its path is too long for the
    installer) gets no installer log in the run log: the file --msi-log-file
    names still holds the package before it, which must not be told again
    under the later package's name."""
    env.reset_install_state()
    long_name = "L" * (223 - len(".msi")) + ".msi"
    long_msi = env.msi("fail", out_name=long_name, arch="x86")
    exe = env.pack([("amd64", env.msi("hello")), ("all", long_msi)])
    msi_log = os.path.join(env.work, "msi.log")
    run_log = os.path.join(env.work, "run.log")
    res = env.run(exe, ["--silent", "--log", winpath(run_log), "--msi-log-file", winpath(msi_log)])
    expect_code(res, 1)
    expect(env.hello_installed(), "the first package was not installed")
    text = read_log(run_log)
    expect(text.count("Property(S): ProductName = Kelb Test Hello") == 1,
           "the first package's installer log is in the run log %d times"
           % text.count("Property(S): ProductName = Kelb Test Hello"))
    expect("The Windows Installer log of '%s' follows" % long_name not in text,
           "the package that never ran got an installer log")
    expect_in(text, "Not installed: the package path is 260 characters or longer", "the run log")
    # Nor is the log begun for it, which would have emptied the file.
    expect_in(open(msi_log, "rb").read().decode("latin-1"), "Kelb Test Hello", "the installer's own log")
    expect_clean(env)
