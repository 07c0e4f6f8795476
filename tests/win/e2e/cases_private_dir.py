"""Cases of the launcher's private directory: the directory a run makes, in
the temporary directory or where --path names one that does not exist yet,
gets an access list of its own instead of its parent's; a --path directory
that exists keeps the list it has. The lists are read from another process
(tamper.exe acl) while the launcher waits before installing, and after an
extract-only run, whose directory stays.

What Wine can show: it keeps no access list on a Unix file system. It turns
the list a directory is created with into a Unix mode (the owner, SYSTEM and
Administrators only: 750) and derives the list it reports from that mode:
full control (FA) for SYSTEM and the owner, inherited by files and
directories (OICI), and an Everyone (WD) entry only when the mode lets others
in. The protected flag and the Administrators entry are not kept, so the
private list reads back as SYSTEM and owner alone; a directory that takes its
parent's list instead (mode 755 under Wine) reads back with an Everyone read
entry, (A;OICI;0x1200a9;;;WD).
"""
import os

from harness import case, expect, expect_clean, expect_code, paused_run, win_to_unix, winpath


def acl(env, path_win):
    """(access list as text, the SID of the user the tamper program and the
    launcher run as)."""
    ok, text = env.tamper("acl", path_win)
    lines = text.splitlines()
    expect(ok and len(lines) == 2 and lines[0].startswith("D:"), "reading the list of %s: %r" % (path_win, text))
    return lines[0], lines[1]


def private_list(user):
    """The private list as Wine reports it (see above)."""
    return "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;%s)" % user


def expect_private(env, path_win, what):
    dacl, user = acl(env, path_win)
    expect(dacl == private_list(user), "%s has the list %s, expected %s" % (what, dacl, private_list(user)))


@case
def private_extraction_directory(env):
    """The unique directory in the temporary directory is private while the
    installer runs, although its parent lets everyone in."""
    env.as_user()
    env.reset_install_state()
    parent, _ = acl(env, winpath(env.tmp))
    # Without a list of its own the directory would show this entry too.
    expect(parent.endswith("(A;OICI;0x1200a9;;;WD)"), "the temporary directory's list: %s" % parent)
    seen = []

    def body(msi):
        extract_dir = msi.rsplit("\\", 1)[0]
        expect(os.path.dirname(win_to_unix(extract_dir)) == env.tmp, "extracted into %s" % extract_dir)
        seen.append(acl(env, extract_dir))

    res = paused_run(env, "install", [("amd64", env.msi("hello"))], ["--silent"], body)
    expect_code(res, 0)
    expect(res.stderr == "", "standard error: %r" % res.stderr)
    expect(env.hello_installed(), "the package was not installed")
    expect(seen, "the launcher never reached the installation")
    dacl, user = seen[0]
    expect(dacl == private_list(user), "the extraction directory has the list %s, expected %s"
           % (dacl, private_list(user)))
    expect_clean(env)


@case
def private_path_directory(env):
    """--path: a directory the run makes gets the private list, in an
    installing run (which removes it afterwards) and in an extract-only run
    (whose directory stays with the packages); a directory that exists keeps
    its own list, whatever it is, and stays."""
    rows = (
        # name, mode of an existing directory (None: the run makes it), extract only
        ("made-for-install", None, False),
        ("made-for-extract", None, True),
        ("existing-777", 0o777, False),
        ("existing-755", 0o755, False),
    )
    msi = env.msi("hello")
    for name, mode, extract_only in rows:
        env.reset_install_state()
        dest = os.path.join(env.work, "path " + name)
        dest_win = winpath(dest)
        before = None
        if mode is not None:
            os.mkdir(dest)
            os.chmod(dest, mode)
            before, _ = acl(env, dest_win)
        args = ["--silent", "--path", dest_win] + (["--extract"] if extract_only else [])
        if extract_only:
            res = env.run(env.pack([("amd64", msi)]), args)
            expect_code(res, 0)
            expect(os.listdir(dest) == ["hello.msi"], "%s: extracted %r" % (name, os.listdir(dest)))
            expect_private(env, dest_win, name + " after the run")
            continue

        seen = []

        def body(held):
            seen.append((held.rsplit("\\", 1)[0], acl(env, dest_win)))

        res = paused_run(env, "install", [("amd64", msi)], args, body)
        expect_code(res, 0)
        expect(res.stderr == "", "%s: standard error: %r" % (name, res.stderr))
        expect(env.hello_installed(), "%s: the package was not installed" % name)
        expect(seen and seen[0][0] == dest_win, "%s: the package was extracted into %r" % (name, seen))
        dacl, user = seen[0][1]
        if mode is None:
            expect(dacl == private_list(user), "%s has the list %s, expected %s" % (name, dacl, private_list(user)))
            expect(not os.path.exists(dest), "%s: the directory the run made is still there" % name)
        else:
            expect(dacl == before, "%s: the list changed from %s to %s" % (name, before, dacl))
            expect(os.path.isdir(dest) and os.listdir(dest) == [], "%s: left %r" % (name, os.listdir(dest)))
            after, _ = acl(env, dest_win)
            expect(after == before, "%s: the list is %s after the run, %s before" % (name, after, before))
            expect((os.stat(dest).st_mode & 0o777) == mode, "%s: mode %o after the run" % (name, os.stat(dest).st_mode))
    expect_clean(env)
