#!/usr/bin/env python3
"""Runs the commands README.md shows, so that the README cannot drift from
the tools.

Fenced blocks are chosen by their language:
  sh          run on the host, one command at a time (a line ending in a
              backslash continues), in a scratch directory that holds the
              inputs the example names; each must exit with 0. The packing
              example (the block with the first "kelb-pack build") must
              leave what the text says; so must the release pipeline (the
              block with "kelb-pack manifest"): every file the launcher
              writes and the launcher signed, the JSON record showing the
              products that went in, the winget manifest true to the launcher
              and winget's schema, and a second build of the same bytes. The
              prerequisites example (the block whose build gives --args) must
              pack what it says: list --json shows each package's settings as
              the build gave them; and its x86-64 twin, with the program a
              copy of prereq-probe.exe, runs under Wine: the program gets its
              --args, its success code counts, the product installs, and once
              the registry holds what --skip-if asks for the program is
              skipped.
  cmd         each line is one launcher run, "LAUNCHER ARGS", run under
              Wine with an x86-64 launcher packed from the same inputs under
              the name the packing example gives it (the 32-bit product needs
              a WoW64 Wine); each must exit with 0.
  powershell  PowerShell does not run here. What can be checked is: the
              launcher options the block passes are in the launcher's --help
              text, the exit codes it handles are in the README's exit-code
              table (and include 0 and 3010), it waits for the launcher and
              reads its exit code; and the command line Start-Process makes
              of its -ArgumentList (the items joined with spaces, nothing
              quoted) is run under Wine like a cmd line.
Blocks without a language are not run; the ./kelb commands the README names
must be ones the kelb script accepts.

readme-commands.py --readme FILE --work DIR --kelb-pack EXE --fixtures DIR
                   --icon-maker PY --wine WINE --prefix DIR --runner EXE
                   --wine-run SH --prereq-probe EXE
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import zipfile

FAILURES = []
# The kinds of host a launcher serves, by winget's and Intune's name, and the
# selectors of the packages each installs.
HOSTS = [("x86", ("x86", "all")), ("x64", ("amd64", "all"))]


def fail(msg):
    FAILURES.append(msg)
    print("README-MISMATCH: " + msg, flush=True)


def note_if_slow(started, cmd, rc=None):
    """Every step here takes seconds; one that took more than 20 s is named,
    so that a run that took minutes shows where they went."""
    took = time.monotonic() - started
    if took > 20:
        status = "" if rc is None else ", status %d," % rc
        print("(%.0f s%s for %s)" % (took, status, " ".join(cmd)[-300:]), flush=True)


def run(cmd, cwd, env=None, check=True, **kw):
    started = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300,
                          **kw)
    note_if_slow(started, cmd)
    out = proc.stdout.decode("utf-8", "replace")
    if check and proc.returncode != 0:
        sys.exit("setup step failed (%d): %s\n%s" % (proc.returncode, cmd, out))
    return proc.returncode, out


def quiet(cmd, env, timeout):
    """A Wine command whose output does not matter (its own processes may
    hold a pipe open); its status, named when it is slow."""
    started = time.monotonic()
    rc = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode
    note_if_slow(started, cmd, rc)
    return rc


def blocks(text):
    """(language, body) of every fenced block."""
    return [(m.group(1), m.group(2)) for m in re.finditer(r"^```(\w*)\n(.*?)^```\s*$", text, re.M | re.S)]


def commands(body):
    """The commands of a block: lines joined at a trailing backslash."""
    out, cur = [], ""
    for line in body.splitlines():
        if line.rstrip().endswith("\\"):
            cur += line.rstrip()[:-1] + " "
            continue
        cur += line
        if cur.strip():
            out.append(cur.strip())
        cur = ""
    return out


def make_inputs(a, work):
    """The files the README's example names, made here: packages from the
    test fixture, an icon, and a certificate with a password-protected key
    (made anew, never kept)."""
    src = os.path.join(work, "src")
    os.makedirs(src)
    wxs = open(os.path.join(a.fixtures, "hello.wxs")).read()
    shutil.copy(os.path.join(a.fixtures, "hello.txt"), src)
    open(os.path.join(src, "x64.wxs"), "w").write(wxs)
    open(os.path.join(src, "x86.wxs"), "w").write(
        wxs.replace("ProgramFiles64Folder", "ProgramFilesFolder").replace(' Win64="yes"', ""))
    run(["wixl", "-a", "x64", "-o", os.path.join(work, "Product-amd64.msi"), "x64.wxs"], src)
    run(["wixl", "-a", "x86", "-o", os.path.join(work, "Product-x86.msi"), "x86.wxs"], src)
    run([sys.executable, a.icon_maker, os.path.join(work, "Product.ico")], work)
    # The prerequisite the README packs: a program that records its runs.
    shutil.copy(a.prereq_probe, os.path.join(work, "vc_redist.x64.exe"))
    open(os.path.join(work, "codesign.pass"), "w").write("readme-test-password\n")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=Kelb README test",
         "-addext", "extendedKeyUsage=codeSigning", "-keyout", "codesign.key", "-out", "codesign.pem",
         "-passout", "file:codesign.pass"], work)


def run_sh(a, work, cmds, env):
    for cmd in cmds:
        rc, out = run(["/bin/sh", "-c", cmd], work, env=env, check=False)
        print("$ %s\n%s(exit %d)" % (cmd, out, rc), flush=True)
        if rc != 0:
            fail("sh command exited with %d: %s" % (rc, cmd))


def option_value(cmd, option):
    """The value of OPTION in a command line, or None."""
    words = shlex.split(cmd)
    for i, word in enumerate(words[:-1]):
        if word == option:
            return words[i + 1]
    return None


def launcher_name(build_cmd):
    """The launcher's file name, from the build command's --out."""
    return os.path.basename(option_value(build_cmd, "--out") or "")


def check_pack_results(work, env, build_cmd):
    """What the README says the packing example leaves."""
    launcher = option_value(build_cmd, "--out") or ""
    if not launcher or not os.path.isfile(os.path.join(work, launcher)):
        fail("the packing example made no launcher (--out %r)" % launcher)
        return
    if os.path.basename(launcher).lower() == "setup.exe":
        fail("the packing example names its launcher setup.exe")
    rc, out = run(["kelb-pack", "list", launcher], work, env=env, check=False)
    names = re.findall(r"--package\s+\w+:(\S+)", build_cmd)
    if not names:
        fail("the packing example has no --package")
    for name in names:
        if rc != 0 or name not in out:
            fail("kelb-pack list does not show %s:\n%s" % (name, out))
    if "--arch x86" in build_cmd and not re.search(r"\bx86\b", out):
        fail("kelb-pack list does not show the x86 architecture:\n" + out)
    rc, out = run(["osslsigncode", "verify", "-CAfile", "codesign.pem", "-in", launcher], work, check=False)
    if rc != 0:
        fail("osslsigncode does not accept the signed %s:\n%s" % (launcher, out))
    for name in names:
        if not os.path.isfile(os.path.join(work, "unpacked", name)):
            fail("kelb-pack extract wrote no unpacked/" + name)


def msi_properties(path):
    """A package's Property table as msiinfo exports it."""
    out = subprocess.run(["msiinfo", "export", path, "Property"], stdout=subprocess.PIPE, check=True).stdout
    rows = out.decode("utf-8").splitlines()[3:]
    return dict(r.rstrip("\r").split("\t", 1) for r in rows if "\t" in r)


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def check_pipeline(a, work, env, cmds):
    """What the release pipeline leaves: the launcher and every package in
    it signed, the JSON record of the products that went in, the winget
    manifest, and the same bytes from a second build."""
    builds = [c for c in cmds if "kelb-pack build" in c]
    manifests = [c for c in cmds if "kelb-pack manifest" in c]
    if len(builds) != 1 or len(manifests) != 1:
        fail("the release pipeline has %d builds and %d manifests, not one each" % (len(builds), len(manifests)))
        return
    build, manifest = builds[0], manifests[0]
    for option in ("--sign-packages", "--sign-cert"):
        if option not in build:
            fail("the release pipeline's build does not use " + option)
    if not re.match(r"^SOURCE_DATE_EPOCH=\S+ kelb-pack build ", build):
        fail("the release pipeline's build does not set SOURCE_DATE_EPOCH")
    launcher = os.path.join(work, option_value(build, "--out") or "-")
    if not os.path.isfile(launcher):
        fail("the release pipeline made no launcher " + launcher)
        return
    packages = {}
    for arg in re.findall(r"--package\s+(\S+)", build):
        selector, path = arg.split(":", 1)
        packages[os.path.basename(path)] = (selector, os.path.join(work, path))

    # Every file the launcher writes is signed, and the inputs were not.
    def verify(path):
        return run(["osslsigncode", "verify", "-CAfile", "codesign.pem", "-in", path], work, check=False)
    rc, out = verify(launcher)
    if rc != 0:
        fail("osslsigncode does not accept the pipeline's launcher:\n" + out)
    unpacked = os.path.join(work, "pipeline-unpacked")
    rc, out = run(["kelb-pack", "extract", launcher, unpacked], work, env=env, check=False)
    if rc != 0:
        fail("kelb-pack extract of the pipeline's launcher failed:\n" + out)
    for name, (_, path) in packages.items():
        rc, out = verify(os.path.join(unpacked, name))
        if rc != 0:
            fail("osslsigncode does not accept the package %s the launcher writes:\n%s" % (name, out))
        rc, _ = run(["osslsigncode", "extract-signature", "-in", path, "-out", os.path.join(work, "sig.der")], work,
                    check=False)
        if rc == 0:
            fail("the input %s was signed in place" % name)
        if os.path.exists(os.path.join(work, "sig.der")):
            os.remove(os.path.join(work, "sig.der"))

    # The record: exactly the products and versions that went in.
    records = [c for c in cmds if "kelb-pack list --json" in c and ">" in c]
    if not records:
        fail("the release pipeline keeps no list --json record")
    else:
        record = os.path.join(work, records[0].split(">", 1)[1].strip())
        doc = json.load(open(record)) if os.path.isfile(record) else {"packages": []}
        listed = {p["file_name"]: p for p in doc["packages"]}
        if sorted(listed) != sorted(packages):
            fail("the record lists %s, not %s" % (sorted(listed), sorted(packages)))
        for name, (_, path) in packages.items():
            props = msi_properties(path)
            product = (listed.get(name) or {}).get("product") or {}
            for key, prop in (("product_code", "ProductCode"), ("version", "ProductVersion"), ("name", "ProductName")):
                if product.get(key) != props[prop]:
                    fail("the record gives %s %s %r, the package %r" % (name, key, product.get(key), props[prop]))
            if (listed.get(name) or {}).get("sha256") != sha256(os.path.join(unpacked, name)):
                fail("the record's SHA-256 of %s is not that of the package the launcher writes" % name)

    # The manifest: winget's rules and the launcher's facts.
    yaml_path = os.path.join(work, option_value(manifest, "--out") or "-")
    installers = []
    for arch, selectors in HOSTS:
        msis = [path for _, (sel, path) in sorted(packages.items()) if sel in selectors]
        entries = []
        for path in msis:
            props = msi_properties(path)
            entries.append({"DisplayName": props["ProductName"], "Publisher": props["Manufacturer"],
                            "DisplayVersion": props["ProductVersion"], "ProductCode": props["ProductCode"],
                            "UpgradeCode": props["UpgradeCode"], "InstallerType": "msi"})
        scopes = set("machine" if msi_properties(p).get("ALLUSERS") == "1" else "user" for p in msis)
        installers.append({"architecture": arch, "scope": scopes.pop() if len(scopes) == 1 else None,
                           "product_code": entries[0]["ProductCode"] if len(entries) == 1 else None,
                           "install_location": True, "custom": True, "entries": entries})
    versions = set(msi_properties(p)["ProductVersion"] for _, p in packages.values())
    expected = {"id": option_value(manifest, "--id"), "url": option_value(manifest, "--url"),
                "version": versions.pop() if len(versions) == 1 else None, "sha256": sha256(launcher),
                "installers": installers}
    json.dump(expected, open(os.path.join(work, "manifest-expected.json"), "w"))
    repo = os.path.dirname(a.readme)
    rc, out = run([sys.executable, os.path.join(repo, "tests", "host", "winget-manifest-check.py"), yaml_path,
                   os.path.join(work, "manifest-expected.json"), os.path.join(repo, "tests", "fixtures", "KelbStub-help.txt")],
                  work, check=False)
    print(out, flush=True)
    if rc != 0:
        fail("the release pipeline's winget manifest does not pass the check:\n" + out)

    intunes = [c for c in cmds if "kelb-pack intune" in c]
    if len(intunes) != 1:
        fail("the release pipeline has %d kelb-pack intune steps, not one" % len(intunes))
    else:
        check_intune(work, intunes[0], launcher, packages)

    # Reproducible: the same build again gives the same bytes.
    again = build.replace(option_value(build, "--out"), "pipeline-again.exe")
    rc, out = run(["/bin/sh", "-c", again], work, env=env, check=False)
    if rc != 0 or open(os.path.join(work, "pipeline-again.exe"), "rb").read() != open(launcher, "rb").read():
        fail("a second build of the release pipeline did not give the same bytes (%d):\n%s" % (rc, out))


def check_intune(work, cmd, launcher, packages):
    """The Intune package and one definition for all hosts, or one per kind
    of host when their products differ, each naming the launcher and the
    product codes of that host's packages."""
    out = os.path.join(work, option_value(cmd, "--out") or os.path.dirname(launcher))
    stem = os.path.splitext(os.path.basename(launcher))[0]
    package = os.path.join(out, stem + ".intunewin")
    if not os.path.isfile(package):
        fail("kelb-pack intune wrote no " + package)
        return
    names = zipfile.ZipFile(package).namelist()
    if names != ["IntuneWinPackage/Contents/IntunePackage.intunewin", "IntuneWinPackage/Metadata/Detection.xml"]:
        fail("the Intune package holds %s" % names)
    codes = {}
    for arch, selectors in HOSTS:
        found = sorted(msi_properties(p)["ProductCode"] for sel, p in packages.values() if sel in selectors)
        if found:
            codes[arch] = found
    if len(set(tuple(c) for c in codes.values())) == 1:
        wanted = {stem + ".intune.json": (",".join(codes), next(iter(codes.values())))}
    else:
        wanted = {"%s.%s.intune.json" % (stem, arch): (arch, found) for arch, found in codes.items()}
    for name, (arches, found) in wanted.items():
        path = os.path.join(out, name)
        if not os.path.isfile(path):
            fail("kelb-pack intune wrote no " + path)
            continue
        doc = json.load(open(path))
        rules = sorted(r.get("productCode") for r in doc.get("rules", []))
        for key, value, want in (("setupFilePath", doc.get("setupFilePath"), os.path.basename(launcher)),
                                 ("fileName", doc.get("fileName"), stem + ".intunewin"),
                                 ("applicableArchitectures", doc.get("applicableArchitectures"), arches),
                                 ("rules", rules, found)):
            if value != want:
                fail("%s gives %s %r, expected %r" % (name, key, value, want))


PKG_SETTINGS = {"--args": "arguments", "--args-passive": "passive_arguments", "--success-codes": "success_codes",
                "--reboot-codes": "reboot_codes", "--skip-if": "skip_if"}


def package_settings(build_cmd):
    """{file name: {json key: value}} of the settings each --package is given."""
    words = shlex.split(build_cmd)
    found, cur = {}, None
    for i, word in enumerate(words[:-1]):
        if word == "--package":
            cur = found.setdefault(os.path.basename(words[i + 1].split(":", 1)[1]), {})
        elif word in PKG_SETTINGS and cur is not None:
            value = words[i + 1]
            cur[PKG_SETTINGS[word]] = [int(c) for c in value.split(",")] if word.endswith("-codes") else value
    return found


def check_prerequisites(a, work, env, cmds):
    """The prerequisites example: the settings list shows, and a run of its
    x86-64 twin under Wine with the program a probe."""
    builds = [c for c in cmds if c.startswith("kelb-pack build")]
    if len(builds) != 1 or "--args" not in builds[0]:
        fail("the prerequisites example has no build with --args")
        return
    build = builds[0]
    launcher = option_value(build, "--out")
    settings = package_settings(build)
    rc, out = run(["kelb-pack", "list", "--json", launcher], work, env=env, check=False)
    listed = {p["file_name"]: p for p in json.loads(out)["packages"]} if rc == 0 else {}
    for name, given in settings.items():
        shown = (listed.get(name) or {}).get("settings") or {}
        for key, value in given.items():
            if shown.get(key) != value:
                fail("kelb-pack list shows %s %s %r, the build gave %r" % (name, key, shown.get(key), value))
    exe = [n for n in settings if n.endswith(".exe")]
    cond = settings.get(exe[0], {}).get("skip_if", "") if exe else ""
    m = re.match(r"^reg:HKLM\\(.+):([^:=>]+)>=([0-9.]+)$", cond)
    if not exe or not m or "success_codes" not in settings[exe[0]]:
        fail("the prerequisites example's program has no success codes or no reg:HKLM version condition: %r" % cond)
        return
    key, value, version = m.groups()

    twin = os.path.join(work, "prereq-wine")
    probe_dir = os.path.join(twin, "probe")
    tmp = os.path.join(twin, "tmp")
    os.makedirs(probe_dir)
    os.makedirs(tmp)
    name = os.path.basename(launcher)
    cmd = build.replace("--arch x86", "--arch amd64").replace("--out " + launcher, "--out prereq-wine/" + name)
    rc, out = run(["/bin/sh", "-c", cmd], work, env=env, check=False)
    if rc != 0:
        fail("packing the x86-64 twin of the prerequisites example failed:\n" + out)
        return
    wenv = dict(wine_env(a, tmp), PREREQ_PROBE_DIR="Z:" + probe_dir.replace("/", "\\"))
    wrun = ["/bin/sh", a.wine_run, "--wine=" + a.wine, "--prefix=" + a.prefix]
    reg = [a.wine, "reg"]
    # A package for one kind of host runs under a name of its own, random.
    records = lambda: [os.path.join(probe_dir, n) for n in os.listdir(probe_dir) if n.endswith(".exe.record")]
    run(wrun + ["--init"], work)
    try:
        quiet(reg + ["delete", "HKLM\\" + key, "/f", "/reg:64"], wenv, 120)
        # The prefix outlives the run, and the README's other examples install
        # the same product: only this run may leave the file the check looks for.
        for msi in [n for n in settings if n.endswith(".msi") and os.path.isfile(os.path.join(work, n))]:
            quiet([a.wine, "msiexec", "/x", "Z:" + os.path.join(work, msi).replace("/", "\\"), "/qn"], wenv, 300)
        shutil.rmtree(drive_c(a, "C:\\Program Files\\KelbTestHello"), ignore_errors=True)
        # A success code other than 0, then the condition met by the registry.
        success = [c for c in settings[exe[0]]["success_codes"] if c != 0]
        with open(os.path.join(probe_dir, "default.exit"), "w") as f:
            f.write("%d\n" % (success[0] if success else 0))
        for step in ("runs", "skipped"):
            rc, out = run(wrun + ["--runner=" + a.runner, "--report", os.path.join(twin, name), "/quiet"], work,
                          env=wenv, check=False)
            print("> %s /quiet (%s)\n%s" % (name, step, out), flush=True)
            if not re.search(r"^exit code: 0$", out, re.M):
                fail("the prerequisites example's launcher did not exit with 0 (%s)" % step)
            lines = [l for r in records() for l in open(r, "rb").read().decode("utf-8").split("\n")
                     if l.startswith("cmdline=")]
            want = 1
            if step == "runs":
                args = settings[exe[0]].get("arguments", "")
                if len(lines) != 1 or not lines[0].endswith('.exe" ' + args):
                    fail("the prerequisite did not run with %r: %r" % (args, lines))
                if not os.path.isfile(drive_c(a, "C:\\Program Files\\KelbTestHello\\hello.txt")):
                    fail("the product was not installed after its prerequisite")
                quiet(reg + ["add", "HKLM\\" + key, "/v", value, "/d", "v" + version + ".0", "/f", "/reg:64"], wenv,
                      120)
            elif len(lines) != want:
                fail("the prerequisite ran again although %s holds: %r" % (cond, lines))
            if os.listdir(tmp):
                fail("left in the temporary directory: %s" % os.listdir(tmp))
    finally:
        quiet(reg + ["delete", "HKLM\\" + key, "/f", "/reg:64"], wenv, 120)
        run(wrun + ["--shutdown"], work, check=False)


def wine_env(a, tmp):
    env = dict(os.environ)
    env.update({"WINEPREFIX": a.prefix, "WINEARCH": "win64", "WINEDEBUG": "-all",
                "TULO_TMPDIR": "Z:" + tmp.replace("/", "\\")})
    return env


def system_temp_entries(a):
    """What C:\\windows\\temp and C:\\windows\\SystemTemp hold now."""
    found = set()
    for name in ("temp", "SystemTemp"):
        path = os.path.join(a.prefix, "drive_c", "windows", name)
        if os.path.isdir(path):
            found |= {os.path.join(path, n) for n in os.listdir(path)}
    return found


def drive_c(a, path):
    """The Unix path of a C:\\ path in the prefix; Windows ignores case,
    the prefix's directories do not (C:\\Windows is drive_c/windows)."""
    if path[:3].upper() != "C:\\":
        fail("not a path on drive C: " + path)
        return os.path.join(a.prefix, "drive_c", "-")
    here = os.path.join(a.prefix, "drive_c")
    for part in path[3:].split("\\"):
        match = [e for e in (os.listdir(here) if os.path.isdir(here) else []) if e.lower() == part.lower()]
        here = os.path.join(here, match[0] if match else part)
    return here


def split_windows(line):
    """A command line split as the Microsoft C runtime splits it: blanks
    separate arguments outside double quotes, 2n backslashes before a quote
    are n backslashes and the quote delimits, 2n+1 are n and a literal quote,
    other backslashes are literal."""
    args, cur, quoted, have, i = [], "", False, False, 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = len(line[i:]) - len(line[i:].lstrip("\\"))
            if i + n < len(line) and line[i + n] == '"':
                cur += "\\" * (n // 2)
                if n % 2:
                    cur += '"'
                    i += n + 1
                else:
                    i += n
                have = True
                continue
            cur += "\\" * n
            i += n
            have = True
            continue
        if c == '"':
            quoted = not quoted
            have = True
        elif c in " \t" and not quoted:
            if have:
                args.append(cur)
            cur, have = "", False
        else:
            cur += c
            have = True
        i += 1
    if have:
        args.append(cur)
    return args


def run_cmd_lines(a, work, lines, env, build_cmd, where="wine"):
    """Each line under Wine, with an x86-64 launcher packed the same way."""
    twin = os.path.join(work, where)
    os.makedirs(twin)
    name = launcher_name(build_cmd)
    cmd = build_cmd.replace("--arch x86", "--arch amd64").replace("--out " + option_value(build_cmd, "--out"),
                                                                  "--out %s/%s" % (where, name))
    rc, out = run(["/bin/sh", "-c", cmd], work, env=env, check=False)
    if rc != 0:
        fail("packing the x86-64 launcher failed: %s\n%s" % (cmd, out))
        return
    tmp = os.path.join(twin, "tmp")
    os.makedirs(tmp)
    wrun = ["/bin/sh", a.wine_run, "--wine=" + a.wine, "--prefix=" + a.prefix]
    run(wrun + ["--init"], work)
    try:
        for line in lines:
            args = split_windows(line)
            if args[0] != name:
                fail("a cmd line that does not run %s: %s" % (name, line))
                continue
            clear_outputs(a, args[1:])
            before = system_temp_entries(a)
            rc, out = run(wrun + ["--runner=" + a.runner, "--report", os.path.join(twin, name)] + args[1:],
                          work, env=wine_env(a, tmp), check=False)
            print("> %s\n%s" % (line, out), flush=True)
            if rc != 0 or not re.search(r"^exit code: 0$", out, re.M):
                fail("did not exit with 0 under Wine: " + line)
            check_cmd_line(a, args[1:], tmp)
            # An elevated run (every run under Debian's Wine 8) works there;
            # the files and directories the command line names are not leftovers.
            opts = cmd_options(args[1:])
            named = {drive_c(a, p) for p in (opts.get("--path"), opts.get("--msi-log-file"), opts.get("--log"))
                     if p and p[:3].upper() == "C:\\"}
            left = system_temp_entries(a) - before - named
            if left:
                fail("left in the system's temporary directory: %s" % sorted(left))
    finally:
        run(wrun + ["--shutdown"], work, check=False)


def cmd_options(args):
    opts = {}
    i = 0
    while i < len(args):
        if args[i] == "--msi-prop":
            opts.setdefault("props", {})[args[i + 1]] = args[i + 2]
            i += 3
        elif args[i] in ("--msi-log-file", "--path"):
            opts[args[i]] = args[i + 1]
            i += 2
        elif args[i].lower() in ("--log", "/log", "-log", "/l*v", "-l*v"):
            opts["--log"] = args[i + 1]
            i += 2
        else:
            opts[args[i]] = True
            i += 1
    return opts


def clear_outputs(a, args):
    """Removes what an earlier run in the prefix left where this one writes,
    so that only this run can satisfy the checks."""
    opts = cmd_options(args)
    for path in (opts.get("--path"), opts.get("--msi-log-file"), opts.get("--log"),
                 opts.get("props", {}).get("INSTALLDIR")):
        if path:
            unix = drive_c(a, path)
            if os.path.isdir(unix):
                shutil.rmtree(unix)
            elif os.path.exists(unix):
                os.remove(unix)


def check_cmd_line(a, args, tmp):
    """What the README says the run leaves."""
    opts = cmd_options(args)
    if "--extract" in opts:
        out = drive_c(a, opts["--path"])
        for name in ("Product-x86.msi", "Product-amd64.msi"):
            if not os.path.isfile(os.path.join(out, name)):
                fail("--extract wrote no %s into %s" % (name, opts["--path"]))
        return
    installdir = opts.get("props", {}).get("INSTALLDIR")
    if installdir and not os.path.isfile(os.path.join(drive_c(a, installdir), "hello.txt")):
        fail("nothing was installed into " + installdir)
    log = opts.get("--msi-log-file")
    if log and not (os.path.isfile(drive_c(a, log)) and os.path.getsize(drive_c(a, log)) > 0):
        fail("no installer log in " + log)
    run_log = opts.get("--log")
    if run_log:
        text = open(drive_c(a, run_log), "rb").read().decode("utf-8", "replace") \
            if os.path.isfile(drive_c(a, run_log)) else ""
        if "Property(S): ProductName = " not in text or not text.rstrip().endswith("Exit code: 0"):
            fail("the run log %s lacks the installer's log or the exit code:\n%s" % (run_log, text[-2000:]))
    left = os.listdir(tmp)
    if left:
        fail("left in the temporary directory: %s" % left)


def check_powershell(a, body, readme, launcher, work):
    name = os.path.basename(launcher)
    """The options and exit codes the block relies on exist."""
    tmp = os.path.join(work, "tmp-help")
    os.makedirs(tmp, exist_ok=True)  # one for every powershell block
    wrun = ["/bin/sh", a.wine_run, "--wine=" + a.wine, "--prefix=" + a.prefix]
    run(wrun + ["--init"], work)
    try:
        rc, help_text = run(wrun + ["--runner=" + a.runner, "--report", launcher, "--silent", "--help"], work,
                            env=wine_env(a, tmp), check=False)
    finally:
        run(wrun + ["--shutdown"], work, check=False)
    if "Command Line Parameters" not in help_text:
        fail("the launcher's --silent --help printed no help:\n" + help_text)
    options = set(re.findall(r"'(--[a-z-]+|/[a-z*]+)'", body))
    if not options:
        fail("the powershell block passes no options")
    for opt in sorted(options):
        # An option heads its help line, or follows another spelling there.
        if not re.search(r"(^|, )" + re.escape(opt) + r"\b", help_text, re.M):
            fail("the powershell block uses %s, which the launcher's --help does not list" % opt)
    table = set(int(c) for c in re.findall(r"^\| (\d+) \|", readme, re.M))
    if not {0, 1, 2, 3, 1641, 3010} <= table:
        fail("the README's exit-code tables list %s" % sorted(table))
    handled = set(int(c) for c in re.findall(r"^\s*(\d+)\s*\{", body, re.M))
    if 0 not in handled or 3010 not in handled:
        fail("the powershell block does not handle exit codes 0 and 3010: %s" % sorted(handled))
    for code in handled - table:
        fail("the powershell block handles exit code %d, which is not in the table" % code)
    if "-Wait" not in body or "-PassThru" not in body or ".ExitCode" not in body:
        fail("the powershell block does not wait for the launcher and read its exit code")
    # Start-Process joins the -ArgumentList items with spaces and quotes
    # nothing: the launcher gets that command line. Run it so, with the
    # block's own variables ($env:windir is C:\windows).
    m = re.search(r"-ArgumentList\s+@\((.*?)\)\s*$", body, re.S | re.M)
    if not m:
        fail("the powershell block has no -ArgumentList @(...)")
        return
    variables = dict((name, value.replace("$env:windir", "C:\\windows"))
                     for name, value in re.findall(r"^\$(\w+)\s*=\s*[\"']([^\"']*)[\"']\s*$", body, re.M))
    items = []
    for item in re.findall(r"'([^']*)'|\$(\w+)", m.group(1)):
        if item[1] and item[1] not in variables:
            fail("the powershell block passes $%s, which it does not set to a string" % item[1])
        items.append(item[0] if not item[1] else variables.get(item[1], ""))
    if not re.search(r"^\$Setup\s*=.*\\" + re.escape(name) + "'", body, re.M):
        fail("the powershell block does not start %s" % name)
    line = name + " " + " ".join(items)
    print("PowerShell's command line: " + line, flush=True)
    return line


def check_kelb_commands(readme, script):
    """The entry script's commands the README names (./kelb demo, ./kelb
    test, ...) run builds and all tests, so they are not run here; each must
    be one the script accepts."""
    accepted = set(re.findall(r"^  (\w+)\)", open(script).read(), re.M))
    named = set(re.findall(r"\./kelb (\w+)", readme))
    if not {"demo", "test"} <= named:
        fail("the README does not name ./kelb demo and ./kelb test")
    for word in sorted(named - accepted):
        fail("the README names ./kelb %s, which the kelb script does not accept" % word)


def main():
    p = argparse.ArgumentParser()
    for opt in ("readme", "work", "kelb-pack", "fixtures", "icon-maker", "wine", "prefix", "runner", "wine-run",
                "prereq-probe"):
        p.add_argument("--" + opt, required=True)
    a = p.parse_args()
    for opt in ("readme", "work", "kelb_pack", "fixtures", "icon_maker", "prefix", "runner", "wine_run", "prereq_probe"):
        setattr(a, opt, os.path.abspath(getattr(a, opt)))
    readme = open(a.readme, encoding="utf-8").read()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    work = os.path.join(a.work, "product")
    os.makedirs(work)
    make_inputs(a, work)

    env = dict(os.environ)
    env["PATH"] = os.path.dirname(os.path.abspath(a.kelb_pack)) + os.pathsep + env["PATH"]
    found = blocks(readme)
    sh = [c for lang, body in found if lang == "sh" for c in commands(body)]
    cmd = [c for lang, body in found if lang == "cmd" for c in commands(body)]
    ps = [body for lang, body in found if lang == "powershell"]
    if not sh or not cmd or not ps:
        fail("the README has no sh, cmd or powershell block (%d, %d, %d)" % (len(sh), len(cmd), len(ps)))
    check_kelb_commands(readme, os.path.join(os.path.dirname(a.readme), "kelb"))
    run_sh(a, work, sh, env)
    pipelines = [commands(body) for lang, body in found if lang == "sh" and "kelb-pack manifest" in body]
    examples = [commands(body) for lang, body in found if lang == "sh" and "kelb-pack build" in body
                and "kelb-pack manifest" not in body]
    builds = [c for c in (examples[0] if examples else []) if c.startswith("kelb-pack build")]
    if len(pipelines) != 1:
        fail("expected one release pipeline (an sh block with kelb-pack manifest), found %d" % len(pipelines))
    else:
        check_pipeline(a, work, env, pipelines[0])
    prereqs = [commands(body) for lang, body in found if lang == "sh" and "--args" in body]
    if len(prereqs) != 1:
        fail("expected one prerequisites example (an sh block with --args), found %d" % len(prereqs))
    else:
        check_prerequisites(a, work, env, prereqs[0])
    if len(builds) != 1:
        fail("expected one kelb-pack build command in the packing example, found %d" % len(builds))
    else:
        check_pack_results(work, env, builds[0])
        run_cmd_lines(a, work, cmd, env, builds[0])
        lines = []
        for body in ps:
            line = check_powershell(a, body, readme, os.path.join(work, "wine", launcher_name(builds[0])), work)
            if line:
                lines.append(line)
        if lines:
            run_cmd_lines(a, work, lines, env, builds[0], "wine-ps")
    if FAILURES:
        # Once more at the end, where a long output is cut least.
        for msg in FAILURES:
            print("README-MISMATCH (again): " + msg.splitlines()[0][:400])
        print("%d README check(s) failed" % len(FAILURES))
        return 1
    print("every README command ran as the README says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
