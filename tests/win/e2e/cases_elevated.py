"""Cases of the elevated run's private directory. An elevated launcher (and
one as the system account) works in a directory under the system's own
temporary directory, C:\\windows\\temp (C:\\windows\\SystemTemp for the
system account, where it can make one there), whatever the user's
environment names; the directory is made and opened in one step and held
without delete sharing until cleanup, so no other process can rename, remove
or replace it. An unelevated run keeps the user's temporary directory, and
--path and --extract keep their directories.

Tokens here: the elevated token is real in both trees (Debian's Wine 8
elevates every process; in the WoW64 Wine the launcher is started by the
runner whose manifest asks for administrator rights, and inherits its
token). The system account cannot be had under Wine: those rows use the test
build's KELB_TEST_TOKEN=system, as does the unelevated run in the x86-64 tree
(KELB_TEST_TOKEN=limited).

What stays unproven under Wine: it maps access lists to one Unix user's mode
bits and runs every process of the test as that user, so a second process is
never refused by an access list, only by sharing modes. That an unelevated
process cannot add a file to the directory (version.dll beside a program,
say) rests on the list and the mandatory label the directory is created
with; the cases read back what Wine keeps of them and say which parts it
drops. Renaming and removing the directory are refused through the handle
the launcher holds, which Wine enforces, and those the cases prove.
"""
import os
import re
import shutil

from harness import case, expect, expect_clean, expect_code, expect_in, paused_run, win_to_unix, winpath

# The 24-character name of a private directory.
PRIVATE_NAME = re.compile(r"[0-9a-z]{24}", re.IGNORECASE)
# The pause points at which the launcher's directory exists, in run order.
PAUSE_POINTS = ("private-dir", "verify", "install", "cleanup")


def windows_dir(env, name):
    return os.path.join(env.drive_c, "windows", name)


def user_environment(env):
    """A user environment that names a directory of its own everywhere the
    unelevated run looks (all writable by any process of the user)."""
    user_temp = os.path.join(env.work, "user temp")
    os.makedirs(user_temp, exist_ok=True)
    env.use_temp(user_temp)
    w = winpath(user_temp)
    return user_temp, {"TULO_TMPDIR": w, "TMP": w, "TEMP": w, "USERPROFILE": w}


def expect_under(env, path_win, parent_unix, what):
    """PATH_WIN is a private directory directly in PARENT_UNIX (under the
    prefix's drive_c; Windows names are compared without case)."""
    expect(path_win[:3].upper() == "C:\\", "%s: not on C: %r" % (what, path_win))
    head, name = path_win[3:].rsplit("\\", 1)
    want = os.path.relpath(parent_unix, env.drive_c).replace("/", "\\")
    expect(head.lower() == want.lower() and PRIVATE_NAME.fullmatch(name),
           "%s: the directory is %r, expected a private directory in C:\\%s" % (what, path_win, want))


def try_swap(env, dir_win):
    """A second process's tries to take the directory away: rename it, and
    remove it (which, were it allowed, would let a directory of its own
    take the name). Returns [(what, allowed, text)]."""
    seen = []
    for op in (("rename", dir_win, dir_win + "-moved"), ("delete", dir_win)):
        allowed, text = env.tamper(*op)
        seen.append((op[0], allowed, text))
    return seen


def read_log(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


@case
def elevated_directory_in_the_system_temp(env):
    """Where an elevated and a system run make their directory, with the
    user's TULO_TMPDIR, TMP, TEMP and USERPROFILE all naming another; the
    directory's owner, list and label as Wine reports them; nothing left."""
    env.reset_install_state()
    msi = env.msi("hello")
    user_temp, user_env = user_environment(env)
    system_temp = windows_dir(env, "SystemTemp")
    rows = (
        # what, KELB_TEST_TOKEN (None: the real token, through the runner that asks for administrator
        # rights), make SystemTemp, where the directory goes, the run log's reason
        ("elevated", None, False, "temp", "elevated"),
        ("elevated with a SystemTemp", "elevated", True, "temp", "elevated"),
        ("system", "system", True, "SystemTemp", "the system account"),
        ("system without a SystemTemp", "system", False, "temp", "the system account"),
    )
    try:
        for what, token, make_system_temp, base, reason in rows:
            env.reset_install_state()
            if make_system_temp:
                os.makedirs(system_temp, exist_ok=True)
            else:
                shutil.rmtree(system_temp, ignore_errors=True)
            seen = {}

            def body(dir_win):
                seen["dir"] = dir_win
                seen["sd"] = env.tamper("sd", dir_win)
                seen["swap"] = try_swap(env, dir_win)

            log = os.path.join(env.work, "run.log")
            extra = dict(user_env)
            if token:
                extra["KELB_TEST_TOKEN"] = token
            res = paused_run(env, "private-dir", [("amd64", msi)], ["--silent", "--log", winpath(log)], body,
                             extra_env=extra, admin=token is None)
            # The directory first: a swap that worked makes the run fail.
            expect_under(env, seen["dir"], windows_dir(env, base), what)
            for op, allowed, out in seen["swap"]:
                expect(not allowed, "%s: %s of the directory was allowed (%s)" % (what, op, out))
            expect_code(res, 0)
            expect(env.hello_installed(), "%s: the package was not installed" % what)
            text = read_log(log)
            expect_in(text, "Private directory: %s (%s: the system's temporary directory" % (seen["dir"], reason),
                      "%s: the run log" % what)
            if token is None:
                expect_in(text, "Account: elevated", "%s: the run log" % what)
            ok, sd = seen["sd"]
            expect(ok, "%s: reading the descriptor: %r" % (what, sd))
            check_descriptor(sd.splitlines()[0], sd.splitlines()[1], what)
            expect(not os.listdir(user_temp), "%s: the user's directory was used: %r" % (what, os.listdir(user_temp)))
            expect(not os.path.exists(win_to_unix(seen["dir"])), "%s: the directory is still there" % what)
            os.unlink(log)
    finally:
        shutil.rmtree(system_temp, ignore_errors=True)
    expect_clean(env)


def check_descriptor(sddl, user, what):
    """The directory's owner and list as Wine reports them. Wine keeps no
    owner, protected flag or label on a Unix file system: it turns the list
    into a mode (the owner's entry, Administrators, gives the owner bits)
    and reports the user as owner and the list it derives from the mode,
    SYSTEM and the user, whatever the list named. What it can show is that
    nobody else got anything: no entry for Everyone, authenticated users or
    the Users group, which a directory that took the user's temporary
    directory's list would have. That the user's own SID gets nothing, the
    Administrators owner and entry and the high label stay unproven here
    (tstw-dir checks the descriptor the runtime hands the system)."""
    expect(sddl.startswith("O:"), "%s: no owner in %r" % (what, sddl))
    dacl = sddl[sddl.index("D:"):]
    if "S:" in dacl:
        dacl = dacl[:dacl.index("S:")]
    entries = re.findall(r"\(([^)]*)\)", dacl)
    expect("A;OICI;FA;;;SY" in entries, "%s: SYSTEM has no inherited full control in %s" % (what, sddl))
    for entry in entries:
        sid = entry.rsplit(";", 1)[-1]
        expect(sid in ("SY", "BA", user), "%s: the list names %s: %s" % (what, sid, sddl))


@case
def elevated_directory_cannot_be_swapped(env):
    """At each point from its creation to cleanup, a second process can
    neither rename nor remove the elevated run's directory: the launcher
    holds it without delete sharing (the first point comes before any file
    is in it, where removing it would otherwise work)."""
    env.reset_install_state()
    msi = env.msi("hello")
    for point in PAUSE_POINTS:
        env.reset_install_state()
        seen = {}

        def body(held):
            # Every point but the first and the last gives a file inside.
            dir_win = held if point in ("private-dir", "cleanup") else held.rsplit("\\", 1)[0]
            seen["dir"] = dir_win
            seen["swap"] = try_swap(env, dir_win)

        res = paused_run(env, point, [("amd64", msi)], ["--silent"], body, admin=True)
        expect_under(env, seen["dir"], windows_dir(env, "temp"), point)
        for op, allowed, out in seen["swap"]:
            print("%s at %s: %s" % (op, point, out))
            expect(not allowed, "%s of the directory at %s was allowed (%s)" % (op, point, out))
        expect_code(res, 0)
        expect(env.hello_installed(), "%s: the package was not installed" % point)
    expect_clean(env)


@case
def elevated_path_and_extract_keep_their_directories(env):
    """An elevated run with --path installs from the directory named, and
    with --extract alone extracts into the user's temporary directory, as
    before: both are the administrator's choice."""
    env.reset_install_state()
    msi = env.msi("hello")
    dest = os.path.join(env.work, "chosen")
    seen = []
    res = paused_run(env, "install", [("amd64", msi)], ["--silent", "--path", winpath(dest)],
                     lambda held: seen.append(held), admin=True)
    expect_code(res, 0)
    expect(env.hello_installed(), "the package was not installed from --path")
    expect(len(seen) == 1 and seen[0].rsplit("\\", 1)[0] == winpath(dest),
           "installed %r, expected from %s" % (seen, winpath(dest)))
    expect(not os.path.exists(dest), "the directory --path made is still there")

    res = env.run(env.pack([("amd64", msi)]), ["--extract"], admin=True)
    expect_code(res, 0)
    expect(os.listdir(env.tmp) == ["hello.msi"], "extracted %r into the temporary directory" % os.listdir(env.tmp))
    os.unlink(os.path.join(env.tmp, "hello.msi"))
    expect_clean(env)


@case
def unelevated_run_keeps_the_user_directory(env):
    """An unelevated run (real in the x86 tree, the test build's seam in the
    x86-64 one) makes its directory in the user's temporary directory with
    the private list naming the user, as before, and holds no handle that
    stops its removal there before a file is in it."""
    env.as_user()
    env.reset_install_state()
    msi = env.msi("hello")
    seen = {}

    def body(dir_win):
        seen["dir"] = dir_win
        seen["acl"] = env.tamper("acl", dir_win)

    log = os.path.join(env.work, "run.log")
    res = paused_run(env, "private-dir", [("amd64", msi)], ["--silent", "--log", winpath(log)], body)
    expect_code(res, 0)
    expect(env.hello_installed(), "the package was not installed")
    expect(os.path.dirname(win_to_unix(seen["dir"])) == env.tmp, "made %r, not in the user's directory" % seen["dir"])
    ok, text = seen["acl"]
    dacl, user = text.splitlines()
    # As cases_private_dir reads the private list back under Wine.
    expect(ok and dacl == "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;%s)" % user, "the list %r" % text)
    log_text = read_log(log)
    expect_in(log_text, "Private directory: %s (not elevated: the user's temporary directory)" % seen["dir"], "run log")
    expect_clean(env)
