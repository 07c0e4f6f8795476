"""Arm64 machines: which packages the launcher takes on each kind of
machine. Wine runs on x86 machines only, so the test build's KELB_TEST_HOST
plays an Arm64 machine ("arm64": one that runs no x64 programs, as Windows
10 on Arm; "arm64-x64": one that does, as Windows 11 on Arm); without it
the launcher asks Wine, which answers that the machine is an x64 one, and
takes today's packages. The packages are copies of the probe program, one
per selector, so a case sees which of them ran; Wine's installer refuses an
Arm64 .msi on an x86 machine (1633), so the case that installs one takes
the installer's result from the test build's KELB_TEST_MSI_RESULT."""
import os
import subprocess

from cases_prerequisites import Probes
from cases_secrets import read_log
from harness import case, expect, expect_clean, expect_code, expect_in, winpath

SELECTORS = {"all.exe": "all", "x86.exe": "x86", "x64.exe": "amd64", "arm.exe": "arm64", "both.exe": "arm64,amd64"}


def probe_launcher(env, probes, names, test_build=True):
    """Each probe copy packed under its selector, with its own name as its
    argument: packages for some hosts only are written under random names."""
    return env.pack([(SELECTORS[n], probes.make(n), ["--args", n]) for n in names], test_build=test_build)


def ran(probes):
    """The names the runs recorded, whatever file each ran as."""
    names = []
    for record in os.listdir(probes.dir):
        if record.endswith(".record"):
            names += [run["args"][1] for run in probes.runs(record[:-len(".record")])]
    return sorted(names)


@case
def arm64_machines_take_their_own_packages(env):
    """The choice on each kind of machine, for a launcher with arm64
    packages and one without: an Arm64 machine takes its own where there are
    any, else the x64 ones where it runs x64 programs, else the x86 ones; the
    all: package everywhere; x86 and x64 machines as before. The run log
    names the rule."""
    probes = Probes(env)
    everything = ["all.exe", "x86.exe", "x64.exe", "arm.exe", "both.exe"]
    no_arm = ["all.exe", "x86.exe", "x64.exe"]
    rows = (
        (everything, "arm64-x64", ["all.exe", "arm.exe", "both.exe"],
         "Packages for arm64 hosts: an Arm64 machine, and the launcher has arm64 packages"),
        (everything, "arm64", ["all.exe", "arm.exe", "both.exe"],
         "Packages for arm64 hosts: an Arm64 machine, and the launcher has arm64 packages"),
        (no_arm, "arm64-x64", ["all.exe", "x64.exe"], "Packages for amd64 hosts: an Arm64 machine that runs x64 programs"),
        (no_arm, "arm64", ["all.exe", "x86.exe"], "Packages for x86 hosts: an Arm64 machine that runs no x64 programs"),
        (everything, "amd64", ["all.exe", "both.exe", "x64.exe"], "Packages for amd64 hosts: an x64 machine"),
        (everything, "x86", ["all.exe", "x86.exe"], "Packages for x86 hosts: an x86 machine"),
    )
    for names, host, expected, line in rows:
        probes.clear()
        exe = probe_launcher(env, probes, names)
        log = os.path.join(env.work, "run-%s.log" % host)
        extra = dict(probes.env_vars(), KELB_TEST_HOST=host)
        res = env.run(exe, ["--silent", "--log", winpath(log)], env=extra)
        expect_code(res, 0)
        expect(ran(probes) == sorted(expected), "%s, %d packages: ran %s, expected %s"
               % (host, len(names), ran(probes), sorted(expected)))
        expect_in(read_log(log), line, "the run log on %s" % host)
    expect_clean(env)


@case
def arm64_selection_without_the_seam(env):
    """The product launcher asks the system: Wine's machine is an x64 one
    (IsWow64Process2 says AMD64), so it takes the amd64 packages, as it did
    before arm64 packages existed."""
    probes = Probes(env)
    probes.clear()
    exe = probe_launcher(env, probes, ["all.exe", "x86.exe", "x64.exe", "arm.exe", "both.exe"], test_build=False)
    log = os.path.join(env.work, "run.log")
    res = env.run(exe, ["--silent", "--log", winpath(log)], env=probes.env_vars())
    expect_code(res, 0)
    expect(ran(probes) == ["all.exe", "both.exe", "x64.exe"], "ran %s" % ran(probes))
    expect_in(read_log(log), "Packages for amd64 hosts: an x64 machine", "the run log")
    expect_clean(env)


@case
def arm64_msi_on_an_arm64_machine(env):
    """An Arm64 product beside x64 and x86 ones: an Arm64 machine installs
    its own package (the installer's result through the seam), no other."""
    env.reset_install_state()
    arm = env.msi("hello", out_name="Product-arm64.msi")
    subprocess.run(["msibuild", arm, "-s", "Kelb Test Hello", "Corvane", "Arm64;1033"], check=True)
    x64 = env.msi("fail", out_name="Product-x64.msi")
    x86 = env.msi("fail", out_name="Product-x86.msi", arch="x86")
    exe = env.pack([("arm64", arm), ("amd64", x64), ("x86", x86)], test_build=True)
    log = os.path.join(env.work, "arm64.log")
    res = env.run(exe, ["--silent", "--log", winpath(log)],
                  env={"KELB_TEST_HOST": "arm64-x64", "KELB_TEST_MSI_RESULT": "0"})
    expect_code(res, 0)
    text = read_log(log)
    installing = [l for l in text.split("\r\n") if " Installing '" in l]
    expect(len(installing) == 1, "installations: %r" % installing)
    for name in ("Product-x64.msi", "Product-x86.msi"):
        expect_in(text, "'%s' is not for this host: not installed" % name, "the run log")
    expect_clean(env)
