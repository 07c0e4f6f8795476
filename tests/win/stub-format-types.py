#!/usr/bin/env python3
"""The launcher links the runtime's lean %R printer table, which prints
"<missing:%R...>" for dumps, sizes, escaped and named texts, network
addresses, UUIDs, error information, far pointers, x86 control registers and
time specs; and its names-only status table gives the message of no status
code but the option parser's (whose report, getopt-error.cpp, is the one
place allowed %Rrs). This check fails when a format string of the launcher,
or of any runtime source the launcher could link, uses one of those types:
the lean table would then print that marker, or a name, instead.

  stub-format-types.py --source-dir DIR

Prints each use found (file, line, conversion) and exits 1 when there is one.
"""
import argparse
import os
import re
import sys

# The conversions the lean table leaves out, after "%" and its flags, width,
# precision and size letters.
MISSING = re.compile(r"%[-+ #0'.*0-9]*[lhjztLqI]*R(hx|hX|hc|hu|M[aejp]|bn|fn|bs|Tnaipv4|Tnaipv6|Tmac|Tnaddr|Tuuid"
                     r"|Tei[cm]|Tfp(16|32|64)|Ax86|Dtimespec)")
# Status messages (%Rrs, %Rrf, %Rra), but where the parser reports its own codes.
STATUS_MESSAGE = re.compile(r"%[-+ #0'.*0-9]*[lhjztLqI]*Rr[sfa]")
PARSER_REPORT = re.compile(r"Runtime/common/misc/getopt-error\.cpp$")
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# The format types' own sources name every keyword in tables and comments.
SKIP = re.compile(r"Runtime/common/string/format-rt[^/]*\.(cpp|h)$")


def scan(path, status_messages):
    found = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            for literal in STRING.findall(line):
                text = literal.replace("%%", "")
                for pattern in (MISSING, STATUS_MESSAGE) if status_messages else (MISSING,):
                    for m in pattern.finditer(text):
                        found.append((lineno, m.group(0)))
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source-dir", required=True)
    a = p.parse_args()
    roots = [os.path.join(a.source_dir, "Installer", "win", "Stub"), os.path.join(a.source_dir, "Runtime"),
             os.path.join(a.source_dir, "include")]
    files = 0
    uses = []
    for root in roots:
        for cur, _, names in os.walk(root):
            for name in sorted(names):
                path = os.path.join(cur, name)
                rel = os.path.relpath(path, a.source_dir).replace(os.sep, "/")
                if not name.endswith((".cpp", ".c", ".h")) or SKIP.search(rel):
                    continue
                files += 1
                uses += [(rel, lineno, conv) for lineno, conv in scan(path, not PARSER_REPORT.search(rel))]
    for rel, lineno, conv in uses:
        print("%s:%d: %s is not printed by the launcher's lean %%R printer table" % (rel, lineno, conv))
    if files < 50:
        print("stub-format-types: only %d sources found under %s" % (files, a.source_dir))
        return 1
    print("stub-format-types: %d sources, %d uses of %%R types the launcher does not link" % (files, len(uses)))
    return 1 if uses else 0


if __name__ == "__main__":
    sys.exit(main())
