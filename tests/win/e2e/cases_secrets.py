"""Secrets and the system account: the values of hidden properties (a
package's MsiHiddenProperties, or --hidden-prop) kept out of the run log, the
console and the installer logs it takes in, while the package still gets
them; and per-user packages under the system account.

The package secret.msi records what it received in the registry (the hidden
KELBSECRET, the plain KELBPLAIN, ALLUSERS and MSIINSTALLPERUSER), so a case
sees that the installer got the real value. Wine's installer writes hidden
values into its own log (Windows' does not), so the installer log the
launcher appends really holds the secret until the launcher masks it.

Wine cannot run a program as the system account (LocalSystem): those cases
use the test build, whose KELB_TEST_TOKEN=system makes the launcher take its
token for the system account's; everything after that decision is real.
"""
import os
import subprocess

from harness import REG_KEY, Skip, case, expect, expect_clean, expect_code, expect_in, paused_run, winpath

SECRET_KEY = REG_KEY + r"\Secret"
MASK = "**********"


def secret_msi(env, all_users, hidden="KELBSECRET", name="secret", per_user_default=False):
    """secret.wxs with ALLUSERS as given ("none": absent, a per-user
    package); a new product each time, so that every run installs anew.
    per_user_default adds MSIINSTALLPERUSER=1, which makes a dual-purpose
    package install per user unless the command line says otherwise."""
    out = env.msi("secret", out_name=name + ".msi", defines={"AllUsers": all_users, "Hidden": hidden})
    if per_user_default:
        subprocess.run(["msibuild", out, "-q",
                        "INSERT INTO `Property` (`Property`, `Value`) VALUES ('MSIINSTALLPERUSER', '1')"], check=True)
    return out


def reset_secret(env):
    env.wine_cmd("reg", "delete", SECRET_KEY, "/f")


def received(env):
    return {name: env.reg_value(SECRET_KEY, name) for name in ("Secret", "Plain", "AllUsers", "InstallPerUser")}


def read_log(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def msi_log_part(text):
    """The installer's log the launcher appended to its run log."""
    start = text.find("----- The Windows Installer log of ")
    expect(start >= 0, "the run log holds no Windows Installer log:\n" + text[-3000:])
    return text[start:]


@case
def hidden_properties_kept_out_of_logs(env):
    """A property the package lists in MsiHiddenProperties, given with
    --msi-prop, with --msiparams (quoted, with blanks) and as an operand after
    the last option: the installer gets the value; the run log (its command
    line, its property line, the installation line and the appended installer
    log) shows ********** instead, and a property that is not hidden stays
    readable beside it."""
    plain = "pla1n-v4lue"
    runs = (
        ("msi-prop", "Zx7s3cr3tQ", ["--msi-prop", "KELBSECRET", "Zx7s3cr3tQ", "--msi-prop", "KELBPLAIN", plain]),
        ("msiparams", "W9 s3cr3t Blank", ["--msiparams", 'KELBSECRET="W9 s3cr3t Blank" KELBPLAIN=' + plain]),
        ("operand", "Op3r4ndS3cret", ["--msi-prop", "KELBPLAIN", plain, "KELBSECRET=Op3r4ndS3cret"]),
    )
    for i, (label, secret, props) in enumerate(runs):
        reset_secret(env)
        exe = env.pack([("amd64", secret_msi(env, "1", name="secret%d" % i))])
        log = os.path.join(env.work, "run-%s.log" % label)
        res = env.run(exe, ["--silent", "--log", winpath(log)] + props)
        expect_code(res, 0)
        got = received(env)
        expect(got["Secret"] == secret and got["Plain"] == plain, "%s: the package received %r" % (label, got))
        text = read_log(log)
        expect(secret not in text, "%s: the run log shows the secret:\n%s" % (label, text[-4000:]))
        expect(secret not in res.stdout + res.stderr, "%s: the console shows the secret" % label)
        lines = text.split("\r\n")
        command = [l for l in lines if " Command line: " in l]
        expect(len(command) == 1 and MASK in command[0], "%s: command line line %r" % (label, command))
        props_line = [l for l in lines if " Windows Installer properties: " in l]
        expect(len(props_line) == 1 and "KELBSECRET=" + MASK in props_line[0].replace('"', "")
               and "KELBPLAIN=" + plain in props_line[0], "%s: property line %r" % (label, props_line))
        installing = [l for l in lines if " Installing '" in l]
        expect(len(installing) == 1 and MASK in installing[0] and plain in installing[0],
               "%s: installation line %r" % (label, installing))
        # Wine's installer log names the property with its value masked, and
        # the plain one as it is: the masking took that line, not the log.
        part = msi_log_part(text)
        expect_in(part, "Property(S): ProductName = Kelb Test Secret", "the appended installer log")
        expect_in(part, "KELBSECRET = " + MASK, "the appended installer log")
        expect_in(part, "KELBPLAIN = " + plain, "the appended installer log")
    expect_clean(env)


@case
def hidden_values_off_the_verbose_console(env):
    """--verbose: the summary's "Additional MSI parameters" shows the hidden
    value as ********** (the test build reads its own console back), while
    the package gets it. Under Wine only a program on a terminal has a
    working console."""
    reset_secret(env)
    secret = "C0ns0leS3cret"
    shown = []
    res = paused_run(env, "console", [("amd64", secret_msi(env, "1"))],
                     ["--silent", "--verbose", "--msi-prop", "KELBSECRET", secret, "--msi-prop", "KELBPLAIN", "p1ain"],
                     shown.append, terminal=True)
    expect_code(res, 0)
    if shown and shown[0] == "<no working console>":
        raise Skip("this Wine gives a program on a terminal a console that holds no text (no display)")
    expect(shown, "the console was not read")
    expect_in(shown[0], "Additional MSI parameters: KELBSECRET=%s KELBPLAIN=p1ain" % MASK, "the console")
    expect(secret not in shown[0] and secret not in res.stdout, "the console shows the secret:\n" + shown[0])
    expect(received(env)["Secret"] == secret, "the package received %r" % received(env))


@case
def hidden_prop_option(env):
    """--hidden-prop NAME hides a property the package does not list: its
    value is masked in the run log and its installer log, the package still
    gets it; without the option the same value is in the run log, as before."""
    plain = "NotListedV4lue"
    for i, hide in enumerate((False, True)):
        reset_secret(env)
        exe = env.pack([("amd64", secret_msi(env, "1", hidden="OTHERNAME", name="listed%d" % i))])
        log = os.path.join(env.work, "run%d.log" % i)
        res = env.run(exe, ["--silent", "--log", winpath(log), "--msi-prop", "KELBPLAIN", plain]
                      + (["--hidden-prop", "KELBPLAIN"] if hide else []))
        expect_code(res, 0)
        expect(received(env)["Plain"] == plain, "the package received %r" % received(env))
        text = read_log(log)
        if hide:
            expect(plain not in text, "the run log shows the hidden value:\n" + text[-4000:])
            expect_in(text, "Windows Installer properties: KELBPLAIN=" + MASK, "the run log")
            expect_in(msi_log_part(text), "KELBPLAIN = " + MASK, "the appended installer log")
        else:
            expect_in(text, "Windows Installer properties: KELBPLAIN=" + plain, "the run log")
            expect_in(msi_log_part(text), plain, "the appended installer log")
    res = env.run(exe, ["--silent", "--hidden-prop", "NOT A NAME"])
    expect_code(res, 2)
    expect_in(res.stderr, "--hidden-prop takes a property name", "standard error")
    expect_clean(env)


SYSTEM = {"KELB_TEST_TOKEN": "system"}


@case
def system_account_refuses_per_user_packages(env):
    """Under the system account (the test build's seam: Wine cannot run as
    LocalSystem) a per-user package is refused before anything is extracted,
    with exit code 1 (also with --installer-exit-codes) and a message that
    says why; ALLUSERS=1 or 2 on the command line, or
    --allow-system-per-user, installs it."""
    reset_secret(env)
    per_user = secret_msi(env, "none", name="peruser")
    exe = env.pack([("amd64", per_user)], test_build=True)
    for extra in ([], ["--installer-exit-codes"]):
        log = os.path.join(env.work, "refused.log")
        res = env.run(exe, ["--silent", "--log", winpath(log)] + extra, env=SYSTEM)
        expect_code(res, 1)
        for part in ("peruser.msi", "installs per user", "system account", "profile, which no person sees",
                     "ALLUSERS=1", "--allow-system-per-user"):
            expect_in(res.stderr, part, "standard error")
        text = read_log(log)
        expect_in(text, "Account: the system account", "the run log")
        expect("Package #0 'peruser.msi'" not in text and "Installing '" not in text,
               "something was extracted or installed:\n" + text)
        expect(received(env)["Secret"] is None, "the package was installed")
        expect_clean(env)

    for i, (args, all_users) in enumerate(((["--msi-prop", "ALLUSERS", "1"], "1"),
                                           (["--msiparams", "ALLUSERS=2"], None),
                                           (["--allow-system-per-user"], ""))):
        reset_secret(env)
        exe = env.pack([("amd64", secret_msi(env, "none", name="peruser%d" % i))], test_build=True)
        res = env.run(exe, ["--silent"] + args, env=SYSTEM)
        expect_code(res, 0)
        got = received(env)
        expect(got["Secret"] is not None, "%r: not installed" % args)
        if all_users is not None:
            expect(got["AllUsers"] == all_users, "%r: the package received ALLUSERS %r" % (args, got["AllUsers"]))
    expect_clean(env)


@case
def system_account_installs_dual_purpose_per_machine(env):
    """Under the system account (the test build's seam) a dual-purpose
    package (ALLUSERS=2, here with MSIINSTALLPERUSER=1 of its own) gets
    MSIINSTALLPERUSER="" and so installs for all users; a package of unknown
    scope is not refused; --allow-system-per-user leaves the package's own
    choice. An unelevated or elevated run adds nothing."""
    for i, (token, extra, added) in enumerate((("system", [], True), ("system", ["--allow-system-per-user"], False),
                                               ("limited", [], False), ("elevated", [], False))):
        reset_secret(env)
        exe = env.pack([("amd64", secret_msi(env, "2", name="dual%d" % i, per_user_default=True))], test_build=True)
        log = os.path.join(env.work, "dual%d.log" % i)
        res = env.run(exe, ["--silent", "--log", winpath(log)] + extra, env={"KELB_TEST_TOKEN": token})
        expect_code(res, 0)
        got = received(env)
        text = read_log(log)
        installing = [l for l in text.split("\r\n") if " Installing '" in l]
        expect(len(installing) == 1, "%s %r: installation lines %r" % (token, extra, installing))
        expect(('MSIINSTALLPERUSER=""' in installing[0]) == added, "%s %r: %r" % (token, extra, installing[0]))
        expect(got["InstallPerUser"] == ("" if added else "1"),
               "%s %r: the package received MSIINSTALLPERUSER %r" % (token, extra, got["InstallPerUser"]))

    # A per-user package in an unelevated or elevated run installs as before.
    for i, token in enumerate(("limited", "elevated")):
        reset_secret(env)
        exe = env.pack([("amd64", secret_msi(env, "none", name="user%d" % i))], test_build=True)
        res = env.run(exe, ["--silent"], env={"KELB_TEST_TOKEN": token})
        expect_code(res, 0)
        expect(received(env)["Secret"] is not None, "%s: not installed" % token)

    # ALLUSERS=3 is no scope the Windows Installer defines: not refused.
    reset_secret(env)
    exe = env.pack([("amd64", secret_msi(env, "3", name="unknown"))], test_build=True)
    res = env.run(exe, ["--silent"], env=SYSTEM)
    expect_code(res, 0)
    expect(received(env)["Secret"] is not None, "the package of unknown scope was not installed")
    expect_clean(env)


@case
def packed_properties_reach_their_package(env):
    """Properties packed for one .msi go to that package alone, before the
    command line's: a property given there wins over a packed one. A packed
    value of a hidden property reaches the installer and no log."""
    secret = "Pack3dS3cret"
    reset_secret(env)
    packed = ["--properties", "KELBPLAIN=packed-plain KELBSECRET=" + secret]
    exe = env.pack([("amd64", secret_msi(env, "1", name="packedA"), packed),
                    ("amd64", secret_msi(env, "1", name="packedB"))])
    log = os.path.join(env.work, "packed.log")
    res = env.run(exe, ["--silent", "--log", winpath(log)])
    expect_code(res, 0)
    text = read_log(log)
    expect(secret not in text and secret not in res.stdout + res.stderr, "the run log shows the packed secret")
    parts = text.split("----- The Windows Installer log of ")
    expect(len(parts) == 3, "two installer logs in the run log, not %d" % (len(parts) - 1))
    expect_in(parts[1], "KELBPLAIN = packed-plain", "the first package's installer log")
    expect_in(parts[1], "KELBSECRET = " + MASK, "the first package's installer log")
    expect("packed-plain" not in parts[2], "the second package received the first one's packed property")
    # The second package wrote last, with nothing packed for it.
    expect(received(env)["Plain"] in (None, ""), "the second package received %r" % received(env))

    # One package: it records what it got; the command line's value wins.
    reset_secret(env)
    exe = env.pack([("amd64", secret_msi(env, "1", name="packedC"), packed)])
    res = env.run(exe, ["--silent", "--msi-prop", "KELBPLAIN", "from-command-line"])
    expect_code(res, 0)
    got = received(env)
    expect(got["Plain"] == "from-command-line" and got["Secret"] == secret, "the package received %r" % got)
    expect_clean(env)
