"""Uninstall: /uninstall (also /x and --uninstall, in any case) removes the
products of this host's .msi packages, the last packed first, by the product
codes kelb-pack packed, without extracting anything; prerequisites stay (a
program, a package with a skip condition, one packed --keep-on-uninstall).
The exit codes are an installation's; the test build's KELB_TEST_MSI_RESULT
gives the results Wine's installer does not."""
import os
import subprocess
import uuid

from cases_prerequisites import Probes, product_code
from cases_secrets import SECRET_KEY, read_log
from harness import REG_KEY, case, expect, expect_clean, expect_code, expect_in, winpath

PRODUCT_KEY = REG_KEY + r"\Uninstall"
PROPS_KEY = REG_KEY + r"\Props"


def own_product(env, name):
    """hello.wxs with a component of its own, in a folder and registry key of
    its own: the fixtures share their component codes between every package
    built from them, and the installer keeps a component's file while another
    product still installed has it."""
    with open(os.path.join(env.a.fixtures, "hello.wxs")) as f:
        text = f.read()
    text = (text.replace("5a3c0f7e-1d2b-4e6a-8c9d-0b1a2c3d4e01", str(uuid.uuid4()))
                .replace("KelbTestHello", "KelbTestUninstall").replace(r"KelbTest\Hello", r"KelbTest\Uninstall"))
    src = os.path.join(env.work, name + ".wxs")
    with open(src, "w") as f:
        f.write(text)
    out = os.path.join(env.work, name + ".msi")
    subprocess.run(["wixl", "-a", "x64", "-o", out, src], cwd=env.a.fixtures, check=True, stdout=subprocess.DEVNULL)
    return out


def product_files(env):
    return os.path.isfile(os.path.join(env.drive_c, "Program Files", "KelbTestUninstall", "hello.txt"))


def installed(env, msi):
    """Whether the Windows Installer has the package's product."""
    res = env.wine_cmd("reg", "query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\%s" % product_code(msi))
    return res.returncode == 0


def remove_products(env, *msis):
    for msi in msis:
        env.wine_cmd("msiexec", "/x", product_code(msi), "/qn")


@case
def uninstall_removes_the_products_and_keeps_prerequisites(env):
    """Installed, then removed with /uninstall /quiet: the product's files and
    registrations are gone; the prerequisites (a program, a package with a
    condition, a package packed to be kept) stay and the program does not run;
    one run log holds the removal's installer log; nothing is extracted. A
    second /x finds nothing installed and exits 0."""
    env.reset_install_state()
    probes = Probes(env)
    kept = env.msi("secret", out_name="kept.msi", defines={"AllUsers": "1", "Hidden": "KELBSECRET"})
    conditional = env.msi("props", out_name="conditional.msi")
    product = own_product(env, "product")
    exe = env.pack([("all", probes.make("setup-prereq.exe")),
                    ("amd64", kept, ["--keep-on-uninstall"]),
                    ("amd64", conditional, ["--skip-if", r"file:C:\KelbNoSuchDir\never.dll"]),
                    ("amd64", product)])
    try:
        res = env.run(exe, ["/quiet"], env=probes.env_vars())
        expect_code(res, 3010)  # the conditional package asks for a restart
        expect(all(installed(env, m) for m in (kept, conditional, product)), "not everything was installed")
        expect(product_files(env) and env.reg_value(PRODUCT_KEY, "Greeting") == "none",
               "the product's file or registry value is missing after the installation")
        probes.clear()

        log = os.path.join(env.work, "uninstall.log")
        res = env.run(exe, ["/UNINSTALL", "/quiet", "--log", winpath(log)], env=probes.env_vars())
        expect_code(res, 0)
        expect(not installed(env, product), "the product is still registered")
        expect(not product_files(env), "the product's file is still there")
        expect(env.reg_value(PRODUCT_KEY, "Greeting") is None, "the product's registry value is still there")
        expect(installed(env, kept) and env.reg_value(SECRET_KEY, "AllUsers") == "1",
               "the package packed --keep-on-uninstall was removed")
        expect(installed(env, conditional) and env.reg_value(PROPS_KEY, "UILevel") is not None,
               "the package with a condition was removed")
        expect(probes.runs("setup-prereq.exe") == [], "the program ran during the uninstall")
        text = read_log(log)
        expect_in(text, "Settings: uninstall, silent", "the run log")
        expect_in(text, "Removing '%s'" % product_code(product), "the run log")
        expect(text.count("Removing '") == 1, "more than the product was removed:\n" + text[-3000:])
        expect_in(text, "'kept.msi' is not removed: packed to be kept", "the run log")
        expect_in(text, "'conditional.msi' is not removed: a prerequisite with a condition", "the run log")
        expect_in(text, "----- The Windows Installer log of 'product.msi' follows -----", "the run log")
        expect_in(text, "Property(S): ProductName = Kelb Test Hello", "the appended installer log")
        expect("Extracting" not in text and "extracted" not in text.lower().replace("extracted files", ""),
               "the uninstall extracted:\n" + text[-3000:])

        res = env.run(exe, ["/x", "/quiet", "--log", winpath(log)])
        expect_code(res, 0)
        expect_in(read_log(log), "None of the products is installed: nothing to remove", "the second run log")
    finally:
        remove_products(env, kept, conditional, product)
    expect_clean(env)


@case
def uninstall_results_and_refusals(env):
    """A removal's result is the launcher's exit code as an installation's
    (3010, and the installer's number with --installer-exit-codes);
    --uninstall with --reinstall or --extract is refused with 2."""
    env.reset_install_state()
    product = env.msi("hello", out_name="product.msi")
    exe = env.pack([("amd64", product)], test_build=True)
    try:
        for args in (["/uninstall", "--reinstall"], ["--extract", "--Uninstall"]):
            res = env.run(exe, ["--silent"] + args)
            expect_code(res, 2)
        for result, extra, code in ((3010, [], 3010), (1603, [], 1), (1603, ["--installer-exit-codes"], 1603)):
            expect_code(env.run(exe, ["/quiet"]), 0)
            res = env.run(exe, ["--uninstall", "/quiet"] + extra, env={"KELB_TEST_MSI_RESULT": str(result)})
            expect_code(res, code)
            remove_products(env, product)
    finally:
        remove_products(env, product)
    expect_clean(env)
