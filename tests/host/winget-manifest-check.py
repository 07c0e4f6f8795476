#!/usr/bin/env python3
"""Checks an installer manifest kelb-pack wrote for winget: parsed as YAML
(PyYAML), every field against the rules of winget's installer manifest
schema 1.6.0 (field names, types, allowed values, patterns, lengths), every
switch against the launcher's own --help text, and every value against what
the test packed (EXPECTED, a JSON file the test writes from independent
readers: msiinfo for the packages, sha256sum for the launcher).

  winget-manifest-check.py MANIFEST EXPECTED.json LAUNCHER-HELP.txt

Prints "winget-manifest-check: OK" or one line per fault, and exits 1 then.
"""
import json
import re
import sys

import yaml

FAULTS = []


def fault(msg):
    FAULTS.append(msg)
    print("winget-manifest-check: " + msg)


# The schema's rules, for the fields an installer manifest may have.
ID_PATTERN = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION_PATTERN = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
URL_PATTERN = r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$'
SHA256_PATTERN = r'^[A-Fa-f0-9]{64}$'
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
SCOPES = {"user", "machine"}
INSTALL_MODES = {"interactive", "silent", "silentWithProgress"}
SWITCHES = {"Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade", "Custom"}
RESPONSES = {"packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
             "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
             "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
             "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
ARP_FIELDS = {"DisplayName": 256, "Publisher": 256, "DisplayVersion": 128, "ProductCode": 255, "UpgradeCode": 255}
TOP_FIELDS = {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"}
INSTALLER_FIELDS = {"Architecture", "InstallerType", "InstallerUrl", "InstallerSha256", "Scope", "InstallModes",
                    "InstallerSwitches", "ExpectedReturnCodes", "ProductCode", "AppsAndFeaturesEntries"}


def string(where, value, lo, hi, pattern=None):
    if not isinstance(value, str):
        fault("%s is a %s, not a string: %r" % (where, type(value).__name__, value))
        return
    if not lo <= len(value) <= hi:
        fault("%s has %d characters, not %d to %d" % (where, len(value), lo, hi))
    if pattern and not re.match(pattern, value):
        fault("%s %r does not match %s" % (where, value, pattern))


def check_schema(doc):
    if not isinstance(doc, dict):
        fault("the manifest is not a mapping")
        return
    for key in doc:
        if key not in TOP_FIELDS:
            fault("unexpected top-level field " + key)
    for key in TOP_FIELDS:
        if key not in doc:
            fault("the required field %s is missing" % key)
    string("PackageIdentifier", doc.get("PackageIdentifier"), 1, 128, ID_PATTERN)
    string("PackageVersion", doc.get("PackageVersion"), 1, 128, VERSION_PATTERN)
    if doc.get("ManifestType") != "installer":
        fault("ManifestType is %r" % doc.get("ManifestType"))
    if doc.get("ManifestVersion") != "1.6.0":
        fault("ManifestVersion is %r, not the string 1.6.0" % doc.get("ManifestVersion"))
    installers = doc.get("Installers")
    if not isinstance(installers, list) or not 1 <= len(installers) <= 1024:
        fault("Installers is not a list of 1 to 1024 items: %r" % installers)
        return
    for i, inst in enumerate(installers):
        w = "Installers[%d]" % i
        if not isinstance(inst, dict):
            fault(w + " is not a mapping")
            continue
        for key in inst:
            if key not in INSTALLER_FIELDS:
                fault("%s has the unexpected field %s" % (w, key))
        for key in ("Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"):
            if key not in inst:
                fault("%s lacks %s" % (w, key))
        if inst.get("Architecture") not in ARCHITECTURES:
            fault("%s.Architecture is %r" % (w, inst.get("Architecture")))
        if inst.get("InstallerType") not in INSTALLER_TYPES:
            fault("%s.InstallerType is %r" % (w, inst.get("InstallerType")))
        string(w + ".InstallerUrl", inst.get("InstallerUrl"), 1, 2048, URL_PATTERN)
        string(w + ".InstallerSha256", inst.get("InstallerSha256"), 64, 64, SHA256_PATTERN)
        if isinstance(inst.get("InstallerSha256"), str) and inst["InstallerSha256"] != inst["InstallerSha256"].upper():
            fault(w + ".InstallerSha256 is not upper case")
        if "Scope" in inst and inst["Scope"] not in SCOPES:
            fault("%s.Scope is %r" % (w, inst["Scope"]))
        modes = inst.get("InstallModes", [])
        if not isinstance(modes, list) or len(set(modes)) != len(modes) or not set(modes) <= INSTALL_MODES:
            fault("%s.InstallModes is %r" % (w, modes))
        switches = inst.get("InstallerSwitches", {})
        if not isinstance(switches, dict):
            fault(w + ".InstallerSwitches is not a mapping")
            switches = {}
        for key, value in switches.items():
            if key not in SWITCHES:
                fault("%s.InstallerSwitches has the unexpected field %s" % (w, key))
            string("%s.InstallerSwitches.%s" % (w, key), value, 1, 512)
        if "Log" in switches and "<LOGPATH>" not in switches["Log"]:
            fault(w + ".InstallerSwitches.Log lacks <LOGPATH>")
        if "InstallLocation" in switches and "<INSTALLPATH>" not in switches["InstallLocation"]:
            fault(w + ".InstallerSwitches.InstallLocation lacks <INSTALLPATH>")
        # winget warns about an exe installer without these.
        if inst.get("InstallerType") == "exe" and not {"Silent", "SilentWithProgress"} <= set(switches):
            fault(w + " is an exe installer without Silent and SilentWithProgress switches")
        codes = inst.get("ExpectedReturnCodes", [])
        seen = set()
        for j, item in enumerate(codes if isinstance(codes, list) else [None]):
            c = "%s.ExpectedReturnCodes[%d]" % (w, j)
            if not isinstance(item, dict) or set(item) != {"InstallerReturnCode", "ReturnResponse"}:
                fault("%s is %r" % (c, item))
                continue
            code = item["InstallerReturnCode"]
            if not isinstance(code, int) or isinstance(code, bool) or code == 0:
                fault("%s.InstallerReturnCode is %r" % (c, code))
            if code in seen:
                fault("%s.InstallerReturnCode %r is listed twice" % (c, code))
            seen.add(code)
            if item["ReturnResponse"] not in RESPONSES:
                fault("%s.ReturnResponse is %r" % (c, item["ReturnResponse"]))
        if "ProductCode" in inst:
            string(w + ".ProductCode", inst["ProductCode"], 1, 255)
        for j, entry in enumerate(inst.get("AppsAndFeaturesEntries", [])):
            e = "%s.AppsAndFeaturesEntries[%d]" % (w, j)
            if not isinstance(entry, dict) or not entry:
                fault("%s is %r" % (e, entry))
                continue
            for key, value in entry.items():
                if key == "InstallerType":
                    if value not in INSTALLER_TYPES:
                        fault("%s.InstallerType is %r" % (e, value))
                elif key in ARP_FIELDS:
                    string("%s.%s" % (e, key), value, 1, ARP_FIELDS[key])
                else:
                    fault("%s has the unexpected field %s" % (e, key))


def check_switches(doc, help_text):
    """Every word of a switch that starts with / or -- is an option the
    launcher's help lists."""
    for inst in doc.get("Installers", []):
        for key, value in inst.get("InstallerSwitches", {}).items():
            for word in value.split():
                if word.startswith("/") or word.startswith("--"):
                    if not re.search(r"(^|, )" + re.escape(word) + r"\b", help_text, re.M):
                        fault("the %s switch uses %s, which the launcher's --help does not list" % (key, word))


def check_values(doc, exp):
    if doc.get("PackageIdentifier") != exp["id"]:
        fault("PackageIdentifier %r, expected %r" % (doc.get("PackageIdentifier"), exp["id"]))
    if doc.get("PackageVersion") != exp["version"]:
        fault("PackageVersion %r, expected %r" % (doc.get("PackageVersion"), exp["version"]))
    installers = doc.get("Installers", [])
    if [i.get("Architecture") for i in installers] != [e["architecture"] for e in exp["installers"]]:
        fault("architectures %r, expected %r" % ([i.get("Architecture") for i in installers],
                                                  [e["architecture"] for e in exp["installers"]]))
        return
    for inst, e in zip(installers, exp["installers"]):
        w = "the %s installer" % e["architecture"]
        want = {
            "InstallerType": "exe",
            "InstallerUrl": exp["url"],
            "InstallerSha256": exp["sha256"].upper(),
            "InstallModes": ["interactive", "silent", "silentWithProgress"],
        }
        for key, value in want.items():
            if inst.get(key) != value:
                fault("%s: %s is %r, expected %r" % (w, key, inst.get(key), value))
        if inst.get("Scope") != e["scope"]:
            fault("%s: Scope is %r, expected %r" % (w, inst.get("Scope"), e["scope"]))
        switches = {"Silent": "/quiet /norestart", "SilentWithProgress": "/passive /norestart",
                    "Log": '/log "<LOGPATH>"'}
        if e["install_location"]:
            switches["InstallLocation"] = '--msi-prop INSTALLDIR "<INSTALLPATH>"'
        if e["custom"]:
            switches["Custom"] = "--installer-exit-codes"
        if inst.get("InstallerSwitches") != switches:
            fault("%s: InstallerSwitches %r, expected %r" % (w, inst.get("InstallerSwitches"), switches))
        codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in inst.get("ExpectedReturnCodes", [])}
        want_codes = {1602: "cancelledByUser", 1618: "installInProgress", 1625: "blockedByPolicy",
                      1638: "alreadyInstalled", 1641: "rebootInitiated", 3010: "rebootRequiredToFinish"}
        if codes != want_codes:
            fault("%s: ExpectedReturnCodes %r, expected %r" % (w, codes, want_codes))
        if inst.get("ProductCode") != e["product_code"]:
            fault("%s: ProductCode %r, expected %r" % (w, inst.get("ProductCode"), e["product_code"]))
        if inst.get("AppsAndFeaturesEntries") != e["entries"]:
            fault("%s: AppsAndFeaturesEntries %r, expected %r" % (w, inst.get("AppsAndFeaturesEntries"),
                                                                  e["entries"]))


def main():
    manifest, expected, help_file = sys.argv[1:4]
    text = open(manifest, encoding="utf-8").read()
    if not text.startswith("# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.1.6.0.schema.json"):
        fault("the manifest does not name its schema in its first line")
    doc = yaml.safe_load(text)
    check_schema(doc)
    if isinstance(doc, dict):
        check_switches(doc, open(help_file, encoding="utf-8").read())
        check_values(doc, json.load(open(expected, encoding="utf-8")))
    if FAULTS:
        return 1
    print("winget-manifest-check: OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
