#!/usr/bin/env python3
"""The fault suite's summary: collects the records the fault cases of
launcher-e2e.py wrote and prints one line, also kept in summary.txt for
./kelb test's own summary.

  fault-summary.py --reset --records DIR          start a run: no records
  fault-summary.py --records DIR --cases NAME...  the summary of the run

A case writes NAME.started when it begins and NAME.json when it ends, with its
result and what was left in the temporary directories it used. A case that
started and never finished (killed by CTest's timeout, say) has no record and
fails the summary; a case not started at all was not selected in this run
(ctest -R) and is only named. Bytes left are those of the runs that must leave
nothing; what a case expected to find left (the directory of a killed
launcher) and removed itself is reported on a line of its own.
"""
import argparse
import json
import os
import shutil
import sys


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--records", required=True)
    p.add_argument("--reset", action="store_true")
    p.add_argument("--cases", nargs="*", default=[])
    a = p.parse_args(argv)
    if a.reset:
        shutil.rmtree(a.records, ignore_errors=True)
        os.makedirs(a.records)
        return 0

    run, passed, skipped, left_bytes, left_entries = [], [], [], 0, 0
    problems, not_run, expected = [], [], []
    for name in a.cases:
        started = os.path.exists(os.path.join(a.records, name + ".started"))
        path = os.path.join(a.records, name + ".json")
        if not os.path.exists(path):
            if started:
                run.append(name)
                problems.append("%s: started but left no record (killed or crashed)" % name)
            else:
                not_run.append(name)
            continue
        with open(path) as f:
            rec = json.load(f)
        run.append(name)
        if rec["result"] == "passed":
            passed.append(name)
        elif rec["result"] == "skipped":
            skipped.append(name)
        else:
            problems.append("%s: %s" % (name, rec["result"]))
        left_bytes += rec["bytes_left"]
        left_entries += len(rec["left"])
        if rec["left"]:
            problems.append("%s: left %d bytes in %s" % (name, rec["bytes_left"], ", ".join(rec["left"][:10])))
        for what, size in sorted(rec["expected_left"].items()):
            expected.append("%s: %s, %d bytes" % (name, what, size))

    line = "faults: %d cases run, %d passed, %d bytes left behind" % (len(run), len(passed), left_bytes)
    if left_entries:
        line += " (%d files or directories)" % left_entries
    if skipped:
        line += ", %d skipped" % len(skipped)
    if not_run:
        line += ", %d not run" % len(not_run)
    with open(os.path.join(a.records, "summary.txt"), "w") as f:
        f.write(line + "\n")
    print(line)
    for e in expected:
        print("  expected and removed by the case: " + e)
    if not_run:
        print("  not run in this invocation: " + " ".join(not_run))
    for pr in problems:
        print("  " + pr)
    if problems:
        print("FAULTS-SUMMARY-FAILED")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
