#!/usr/bin/env python3
"""Extraction benchmark of the launcher under Wine.

  extract-bench.py --build build/win64 [--wine WINE] [--sizes 1,10,50,105] [--runs 5]

For each payload size (MiB of random bytes) it packs a launcher with kelb-pack
(one package for every host) and the baseline program bare-extract.exe with
the same payload, then times, in one go and alternating, the launcher's
`--silent --extract --path DIR` against the baseline (write with one call,
read back in 64 KiB blocks, compare). Both start from Wine with the prefix's
server kept alive, so Wine's own start-up is in both. It also samples the
peak anonymous (private) memory of each launcher run from /proc.

Prints one row per size: medians (min-max) of both, their ratio, and the peak
private memory of the launcher, then the memory growth between the smallest
and the largest payload.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class PeakAnon(threading.Thread):
    """Samples RssAnon of the Wine process running EXE_NAME until stopped."""

    def __init__(self, exe_name):
        super().__init__(daemon=True)
        self.exe_name = exe_name.encode()
        self.peak_kib = 0
        self.stop = False

    def find(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if self.exe_name in f.read():
                        return pid
            except OSError:
                pass
        return None

    def run(self):
        pid = None
        while not self.stop:
            pid = pid or self.find()
            if pid:
                try:
                    with open("/proc/%s/status" % pid) as f:
                        for line in f:
                            if line.startswith("RssAnon:"):
                                self.peak_kib = max(self.peak_kib, int(line.split()[1]))
                except OSError:
                    pid = None
            time.sleep(0.002)


def timed(cmd, env, sample_name=None):
    sampler = PeakAnon(sample_name) if sample_name else None
    if sampler:
        sampler.start()
    start = time.perf_counter()
    proc = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if sampler:
        sampler.stop = True
        sampler.join()
    if proc.returncode != 0:
        sys.exit("extract-bench: %s failed (%d): %s" % (cmd[1], proc.returncode, proc.stderr.decode()[-500:]))
    return took, (sampler.peak_kib if sampler else 0)


def fmt(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True, help="the Windows build tree (build/win64 or build/win32)")
    p.add_argument("--wine", default="/usr/lib/wine/wine64")
    p.add_argument("--sizes", default="1,10,50,105")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--csv", help="also write the rows here (size, launcher, baseline, ratio, peak KiB)")
    a = p.parse_args(argv)

    build = os.path.abspath(a.build)
    stub = os.path.join(build, "KelbStub.exe")
    bare = os.path.join(build, "bench", "bare-extract.exe")
    kelb_pack = os.path.join(build, "kelb-pack-host", "kelb-pack")
    kelb_pack_raw = os.path.join(build, "kelb-pack-host", "kelb-pack-raw")
    for path in (stub, bare, kelb_pack, kelb_pack_raw):
        if not os.path.exists(path):
            sys.exit("extract-bench: %s is missing; build the tree first (./kelb build)" % path)
    prefix = os.path.join(build, "wineprefix")
    work = os.path.join(build, "bench-extract")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all")
    wine_run = ["/bin/sh", os.path.join(ROOT, "cmake", "wine-run.sh"), "--wine=" + a.wine, "--prefix=" + prefix]
    subprocess.run(wine_run + ["--init"], check=True)

    rows = []
    try:
        for mib in [int(x) for x in a.sizes.split(",")]:
            print("extract-bench: %d MiB payload, %d runs each ..." % (mib, a.runs), file=sys.stderr, flush=True)
            payload = os.path.join(work, "payload.cab")
            with open(payload, "wb") as f:
                for _ in range(mib):
                    f.write(os.urandom(1 << 20))
            launcher = os.path.join(work, "Setup-%d.exe" % mib)
            baseline = os.path.join(work, "bare-%d.exe" % mib)
            subprocess.run([kelb_pack, "--stub", stub, "--out", launcher, "--package", "all:" + payload], check=True)
            subprocess.run([kelb_pack_raw, "--stub", bare, "--out", baseline, "--rcdata", "BIN_00=" + payload],
                           check=True)
            dest = os.path.join(work, "out")
            t_launcher, t_bare, peaks, bare_peaks = [], [], [], []
            for _ in range(a.runs + 1):  # the first round warms the page cache and is dropped
                shutil.rmtree(dest, ignore_errors=True)
                took, peak = timed([a.wine, launcher, "--silent", "--extract", "--path", winpath(dest)], env,
                                   os.path.basename(launcher))
                t_launcher.append(took)
                peaks.append(peak)
                os.makedirs(dest, exist_ok=True)
                took, peak = timed([a.wine, baseline, winpath(os.path.join(dest, "bare.cab"))], env,
                                   os.path.basename(baseline))
                t_bare.append(took)
                bare_peaks.append(peak)
            t_launcher, t_bare, peaks, bare_peaks = t_launcher[1:], t_bare[1:], peaks[1:], bare_peaks[1:]
            ratio = statistics.median(t_launcher) / statistics.median(t_bare)
            rows.append((mib, t_launcher, t_bare, ratio, max(peaks), max(bare_peaks)))
            os.unlink(payload)
    finally:
        subprocess.run(wine_run + ["--shutdown"])

    print("%-8s %-24s %-24s %-7s %-14s %s" % ("payload", "launcher s", "baseline s", "ratio", "peak private",
                                             "baseline's"))
    for mib, tl, tb, ratio, peak, bare_peak in rows:
        print("%-8s %-24s %-24s %-7.3f %-14s %.1f MiB" % ("%d MiB" % mib, fmt(tl), fmt(tb), ratio,
                                                       "%.1f MiB" % (peak / 1024), bare_peak / 1024))
    if len(rows) > 1:
        print("peak private memory grows by %.1f MiB from %d MiB to %d MiB of payload (the baseline's by %.1f MiB)"
              % ((rows[-1][4] - rows[0][4]) / 1024, rows[0][0], rows[-1][0], (rows[-1][5] - rows[0][5]) / 1024))
    if a.csv:
        with open(a.csv, "w") as f:
            for mib, tl, tb, ratio, peak, bare_peak in rows:
                f.write("%d,%.4f,%.4f,%.4f,%d,%d\n" % (mib, statistics.median(tl), statistics.median(tb), ratio, peak,
                                                      bare_peak))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
