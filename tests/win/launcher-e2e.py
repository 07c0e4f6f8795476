#!/usr/bin/env python3
"""End-to-end cases of the launcher under Wine, with launchers made by
kelb-pack (or, for launchers kelb-pack refuses to make, by kelb-pack-raw) and
Windows Installer packages built by wixl for each case.

  launcher-e2e.py --case NAME --work DIR --stub EXE --test-stub EXE
                  --kelb-pack EXE --kelb-pack-raw EXE --wine WINE --prefix DIR
                  --runner EXE --tamper EXE --wine-run SH --fixtures DIR
                  --cert-publisher1 DER --cert-publisher2 DER --cert-timestamp-ca DER
                  --winver-prefix DIR --planted-dlls DIR --naive-loader EXE
                  --fault-env EXE --prereq-probe EXE [--record DIR]

The harness is e2e/harness.py; the cases live beside it in files by theme,
e2e/cases_*.py, each registered by @case under its function name with '_'
written '-'. A new theme is its file, its line in CASE_MODULES below and its
case names in launcher-e2e.cmake.
"""
import importlib
import os
import sys

CASE_MODULES = (
    "cases_install",
    "cases_certificates",
    "cases_custom_dir",
    "cases_faults_temp",
    "cases_faults_processes",
    "cases_faults_packages",
    "cases_deployment",
    "cases_private_dir",
    "cases_prerequisites",
    "cases_logs",
    "cases_elevated",
    "cases_secrets",
    "cases_uninstall",
    "cases_jobs",
    "cases_arm64",
)


def main(argv):
    # The source tree stays free of compiled files; CTest runs the cases from
    # the build tree and may run several at once.
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
    import harness
    for name in CASE_MODULES:
        importlib.import_module(name)
    return harness.main(argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
