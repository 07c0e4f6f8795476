#!/usr/bin/env python3
"""Benchmarks of the launcher and kelb-pack under Wine, in one table.

  bench.py --tree win64:build/win64[:WINE] [--tree win32:build/win32:WINE] [--quick] [--out build/bench]

Run by `./kelb bench`, never as a test. Every figure is a ratio against a
baseline measured in the same run, alternating with it, as the median of
several runs with the smallest and largest ratio of a launcher run to the
baseline run beside it. Per tree:

  extract   the launcher's `--silent --extract --path DIR` of a payload of
            1, 10, 50 and 105 MiB against bare-extract.exe (writes the same
            resource with one call, reads it back in 64 KiB blocks,
            compares); goal at most 1.10x at 105 MiB. A plot of time against
            payload size goes to OUT/extract.png.
  install   `--silent` installation of a package holding one 105 MiB file
            against `msiexec /i PKG /qn` of the same package; goal: at most
            msiexec + the extraction's own cost (the same launcher's
            --extract, timed in the same rounds, less its start-up, its
            `--silent --version` time) + 50 ms. Each
            installation is removed again (`msiexec /x`) before the next. A
            line without the certificate step (`--no-install-timestamp-ca
            --no-silent-cert`) shows what that step costs.
  start-up  `--silent --version` against bare-exit.exe, a program of the
            launcher's kind (windowed, no C runtime) that only exits; goal at
            most 1.10x.
  memory    peak private (anonymous resident) memory of the launcher's
            extraction at 1 MiB and 105 MiB; goal no growth beyond 1 MiB.
  size      both stubs, in all and without the icon's images (RT_ICON data);
            goal for the x86 stub (the product): at most 136 KiB without them.
And once: kelb-pack writing a launcher with a 105 MiB package against `cp` of
the same file followed by fsync of the copy (kelb-pack syncs its output before
renaming it into place); goal at most 1.5x. The input is read once before, so
both read it from the page cache.

Windows programs are timed by bench-runner.exe inside Wine, from just before
CreateProcessW to the end of the process, so the runner's own start-up is not
in the figures; the prefix's wineserver is kept running. The full 32-bit exit
code of every run is checked. The memory is sampled (from /proc) in runs of
their own, never in timed ones: the sampler costs CPU.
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
MIB = 1 << 20
PRODUCT_STUB_LIMIT = 136 * 1024
RT_ICON = 3


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def progress(msg):
    print("bench: " + msg, file=sys.stderr, flush=True)


class BenchError(Exception):
    pass


class PeakAnon(threading.Thread):
    """Samples RssAnon of the Wine process whose command line holds EXE_NAME
    (not the runner's, which names it too) until stopped."""

    def __init__(self, exe_name, skip_pid):
        super().__init__(daemon=True)
        self.exe_name = exe_name.encode()
        self.skip_pid = str(skip_pid)
        self.peak_kib = 0
        self.found = False
        self.stop = False

    def find(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or pid == self.skip_pid:
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if self.exe_name in cmdline and b"bench-runner" not in cmdline:
                return pid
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
                                self.found = True
                except OSError:
                    pid = None
            time.sleep(0.001)


class Tree:
    """A Windows build tree, its Wine and prefix, and its programs."""

    def __init__(self, spec, work):
        parts = spec.split(":", 2)
        self.name = parts[0]
        self.build = os.path.abspath(parts[1])
        self.wine = parts[2] if len(parts) > 2 and parts[2] else "/usr/lib/wine/wine64"
        self.prefix = os.path.join(self.build, "wineprefix")
        self.stub = os.path.join(self.build, "KelbStub.exe")
        self.bare_extract = os.path.join(self.build, "bench", "bare-extract.exe")
        self.bare_exit = os.path.join(self.build, "bench", "bare-exit.exe")
        self.runner = os.path.join(self.build, "bench", "bench-runner.exe")
        self.kelb_pack = os.path.join(self.build, "kelb-pack-host", "kelb-pack")
        self.kelb_pack_raw = os.path.join(self.build, "kelb-pack-host", "kelb-pack-raw")
        for path in (self.stub, self.bare_extract, self.bare_exit, self.runner, self.kelb_pack, self.kelb_pack_raw):
            if not os.path.exists(path):
                raise SystemExit("bench: %s is missing; build the tree first" % path)
        self.work = os.path.join(work, self.name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win64", WINEDEBUG="-all",
                        TULO_TMPDIR=winpath(self.tmp))
        self.wine_run = ["/bin/sh", os.path.join(ROOT, "cmake", "wine-run.sh"), "--wine=" + self.wine,
                         "--prefix=" + self.prefix]
        self.result = os.path.join(self.work, "result.txt")
        self.extract = {}  # MiB -> (launcher times, baseline times)
        self.version = None
        self.peaks = {}  # MiB -> (launcher KiB, baseline KiB)

    def start(self):
        subprocess.run(self.wine_run + ["--init"], check=True)

    def stop(self):
        subprocess.run(self.wine_run + ["--shutdown"])

    def run(self, program, args, sample=None):
        """Runs PROGRAM (a Windows path) through the runner; returns its time
        in seconds, or the peak private KiB of the program with SAMPLE (a
        name in its command line). Raises BenchError unless it ends with 0."""
        if os.path.exists(self.result):
            os.unlink(self.result)
        cmdline = subprocess.list2cmdline([program] + list(args))
        proc = subprocess.Popen([self.wine, self.runner, winpath(self.result), program, cmdline], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        sampler = PeakAnon(sample, proc.pid) if sample else None
        if sampler:
            sampler.start()
        _, err = proc.communicate(timeout=600)
        if sampler:
            sampler.stop = True
            sampler.join()
        if proc.returncode != 0 or not os.path.exists(self.result):
            raise BenchError("bench-runner failed (%d) on %s: %s" % (proc.returncode, cmdline,
                                                                      err.decode(errors="replace")[-300:]))
        with open(self.result) as f:
            code, seconds = f.read().split()
        if int(code) != 0:
            raise BenchError("exit code %s from %s: %s" % (code, cmdline, err.decode(errors="replace")[-300:]))
        if sampler:
            if not sampler.found:
                raise BenchError("could not sample the memory of %s" % cmdline)
            return sampler.peak_kib
        return float(seconds)


# -- the measurements --------------------------------------------------------

def make_payload(work, mib):
    """Random bytes (incompressible); one file, the smaller sizes its prefix."""
    path = os.path.join(work, "payload-%d.bin" % mib)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(MIB))
    return path


def payload_of(work, big, mib):
    path = os.path.join(work, "payload-%d.bin" % mib)
    if not os.path.exists(path):
        with open(big, "rb") as src, open(path, "wb") as dst:
            dst.write(src.read(mib * MIB))
    return path


def clean_slate(dest):
    """An empty output directory and no dirty pages: neither the removal of
    the last run's file nor the write-back of its data falls into the next
    timed run."""
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    os.sync()


def bench_extract(tree, work, big_payload, sizes, runs):
    for mib in sizes:
        payload = payload_of(work, big_payload, mib)
        launcher = os.path.join(tree.work, "kelb-bench-Setup-%d.exe" % mib)
        baseline = os.path.join(tree.work, "kelb-bench-bare-%d.exe" % mib)
        subprocess.run([tree.kelb_pack, "--stub", tree.stub, "--out", launcher, "--package", "all:%s=payload.cab"
                        % payload], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([tree.kelb_pack_raw, "--stub", tree.bare_extract, "--out", baseline, "--rcdata",
                        "BIN_00=" + payload], check=True, stdout=subprocess.DEVNULL)
        dest = os.path.join(tree.work, "out")
        bare_out = winpath(os.path.join(dest, "bare.cab"))
        ext_args = ["--silent", "--extract", "--path", winpath(dest)]
        t_l, t_b = [], []
        for i in range(runs + 1):  # the first round warms the page cache and is dropped
            progress("[%s] extract %d MiB: round %d of %d" % (tree.name, mib, i, runs))
            clean_slate(dest)
            t_l.append(tree.run(winpath(launcher), ext_args))
            if os.path.getsize(os.path.join(dest, "payload.cab")) != mib * MIB:
                raise BenchError("the launcher extracted a file of the wrong size")
            clean_slate(dest)
            t_b.append(tree.run(winpath(baseline), [bare_out]))
        tree.extract[mib] = (t_l[1:], t_b[1:])
        if mib in (sizes[0], sizes[-1]):
            progress("[%s] extract %d MiB: peak private memory (untimed runs)" % (tree.name, mib))
            p_l, p_b = [], []
            for _ in range(2):
                shutil.rmtree(dest, ignore_errors=True)
                p_l.append(tree.run(winpath(launcher), ext_args, sample=os.path.basename(launcher)))
                os.makedirs(dest, exist_ok=True)
                p_b.append(tree.run(winpath(baseline), [bare_out], sample=os.path.basename(baseline)))
            tree.peaks[mib] = (max(p_l), max(p_b))
        shutil.rmtree(dest, ignore_errors=True)
        os.unlink(baseline)
        if mib != sizes[0]:
            os.unlink(launcher)


def bench_version(tree, sizes, runs):
    launcher = winpath(os.path.join(tree.work, "kelb-bench-Setup-%d.exe" % sizes[0]))
    t_l, t_b = [], []
    for i in range(runs + 1):
        progress("[%s] --silent --version: round %d of %d" % (tree.name, i, runs))
        t_l.append(tree.run(launcher, ["--silent", "--version"]))
        t_b.append(tree.run(winpath(tree.bare_exit), []))
    tree.version = (t_l[1:], t_b[1:])


MSIEXEC = "C:\\windows\\system32\\msiexec.exe"


def installed_file(tree):
    for pf in ("Program Files", "Program Files (x86)"):
        path = os.path.join(tree.prefix, "drive_c", pf, "KelbBenchPayload", "payload.bin")
        if os.path.exists(path):
            return path
    return None


def bench_install(tree, msi, mib, runs):
    launcher = os.path.join(tree.work, "kelb-bench-Install.exe")
    subprocess.run([tree.kelb_pack, "--stub", tree.stub, "--out", launcher, "--package", "amd64:" + msi], check=True,
                   stdout=subprocess.DEVNULL)
    wmsi = winpath(msi)

    def installed(how):
        path = installed_file(tree)
        if not path or os.path.getsize(path) != mib * MIB:
            raise BenchError("%s reported success, but the installed file is missing or wrong" % how)

    def uninstall():
        tree.run(MSIEXEC, ["/x", wmsi, "/qn"])
        if installed_file(tree):
            raise BenchError("msiexec /x left the installed file behind")

    if installed_file(tree):  # left over from an interrupted run
        uninstall()
    t_l, t_m, t_nc, t_x = [], [], [], []
    scratch = os.path.join(tree.work, "install-extract")
    for i in range(runs + 1):
        progress("[%s] install %d MiB: round %d of %d" % (tree.name, mib, i, runs))
        os.sync()
        t_l.append(tree.run(winpath(launcher), ["--silent"]))
        installed("the launcher")
        uninstall()
        os.sync()
        t_m.append(tree.run(MSIEXEC, ["/i", wmsi, "/qn"]))
        installed("msiexec /i")
        uninstall()
        # The same without the certificate step, which msiexec does not have.
        os.sync()
        t_nc.append(tree.run(winpath(launcher), ["--silent", "--no-install-timestamp-ca", "--no-silent-cert"]))
        installed("the launcher")
        uninstall()
        # The same launcher's extraction alone, in the same place of the
        # round: after other programs have run, its first write of the
        # payload costs far more under Wine than in the extraction rows,
        # where the launcher runs back to back.
        shutil.rmtree(scratch, ignore_errors=True)
        os.sync()
        t_x.append(tree.run(winpath(launcher), ["--silent", "--extract", "--path", winpath(scratch)]))
        shutil.rmtree(scratch, ignore_errors=True)
    os.unlink(launcher)
    return t_l[1:], t_m[1:], t_nc[1:], t_x[1:]


def stub_sizes(stub):
    import pefile
    pe = pefile.PE(stub, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    icons = 0
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in root.entries if root else []:
        if entry.id != RT_ICON:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                icons += lang.data.struct.Size
    pe.close()
    return os.path.getsize(stub), icons


def bench_pack(kelb_pack, stub, work, payload, runs):
    out = os.path.join(work, "pack-Setup.exe")
    copy = os.path.join(work, "pack-copy.bin")
    with open(payload, "rb") as f:  # into the page cache, for both
        while f.read(16 * MIB):
            pass

    def timed(cmd):
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    t_k, t_c, t_cs = [], [], []
    for i in range(runs + 1):
        progress("kelb-pack %d MiB: round %d of %d" % (os.path.getsize(payload) // MIB, i, runs))
        for path in (out, copy):
            if os.path.exists(path):
                os.unlink(path)
        subprocess.run(["sync"])  # no dirty pages of the last round left to write back
        t_k.append(timed([kelb_pack, "--stub", stub, "--out", out, "--package", "all:%s=payload.cab" % payload]))
        start = time.perf_counter()
        subprocess.run(["cp", payload, copy], check=True)
        t_c.append(time.perf_counter() - start)
        fd = os.open(copy, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
        t_cs.append(time.perf_counter() - start)
    for path in (out, copy):
        os.unlink(path)
    return t_k[1:], t_cs[1:], t_c[1:]


# -- the table ---------------------------------------------------------------

def med(values):
    return statistics.median(values)


def ratios(launcher, baseline):
    """Each launcher run against the baseline run beside it."""
    r = [a / b for a, b in zip(launcher, baseline)]
    return med(r), min(r), max(r)


def ms(seconds):
    return "%.0f ms" % (seconds * 1000) if seconds >= 0.1 else "%.1f ms" % (seconds * 1000)


class Table:
    HEAD = ("build", "measure", "launcher", "baseline", "ratio med (min-max)", "goal", "")

    def __init__(self):
        self.rows = []
        self.notes = []
        self.failed = False

    def add(self, build, measure, launcher, baseline, ratio, goal, met):
        self.rows.append((build, measure, launcher, baseline, ratio, goal, met))

    def timed(self, build, measure, t_l, t_b, goal=None, limit=None):
        m, lo, hi = ratios(t_l, t_b)
        met = "" if limit is None else ("met" if m <= limit else "MISSED")
        self.add(build, measure, ms(med(t_l)), ms(med(t_b)), "%.3f (%.3f-%.3f)" % (m, lo, hi), goal or "-", met)

    def fail(self, build, measure, why):
        self.failed = True
        self.add(build, measure, "-", "-", "-", "-", "FAILED")
        self.notes.append("%s %s failed: %s" % (build, measure, why))

    def text(self):
        widths = [max(len(str(r[i])) for r in [self.HEAD] + self.rows) for i in range(len(self.HEAD))]
        lines = ["  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip() for r in [self.HEAD] + self.rows]
        lines.insert(1, "  ".join("-" * w for w in widths).rstrip())
        return "\n".join(lines + [""] + self.notes) + "\n"


def fit(points):
    """Least squares line through (x, y): intercept, slope."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0
    return my - slope * mx, slope


def plot(trees, out_dir):
    dat = os.path.join(out_dir, "extract.dat")
    png = os.path.join(out_dir, "extract.png")
    series = []
    with open(dat, "w") as f:
        for tree in trees:
            for who, idx in (("launcher", 0), ("bare-extract", 1)):
                f.write("# %s %s: MiB median min max (ms)\n" % (tree.name, who))
                for mib in sorted(tree.extract):
                    t = tree.extract[mib][idx]
                    f.write("%d %.2f %.2f %.2f\n" % (mib, med(t) * 1000, min(t) * 1000, max(t) * 1000))
                f.write("\n\n")
                series.append("%s %s" % (tree.name, who))
    plots = ", ".join("'%s' index %d using 1:2:3:4 with yerrorlines title '%s'" % (dat, i, title)
                      for i, title in enumerate(series))
    script = "\n".join([
        "set terminal pngcairo size 900,600",
        "set output '%s'" % png,
        "set title 'Extraction and verification under Wine: median of the runs, bars from fastest to slowest'",
        "set xlabel 'payload (MiB)'",
        "set ylabel 'time (ms)'",
        "set key top left",
        "set grid",
        "plot " + plots, ""])
    proc = subprocess.run(["gnuplot"], input=script.encode(), stderr=subprocess.PIPE)
    if proc.returncode != 0:
        return None, "gnuplot failed: " + proc.stderr.decode(errors="replace")[-300:]
    return png, None


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--tree", action="append", required=True, help="NAME:BUILD_DIR[:WINE], e.g. win64:build/win64")
    p.add_argument("--quick", action="store_true", help="fewer runs and small payloads, for development")
    p.add_argument("--out", default=os.path.join(ROOT, "build", "bench"))
    a = p.parse_args(argv)

    if a.quick:
        sizes, runs, version_runs, install_runs, pack_runs = [1, 10], 3, 5, 2, 3
    else:
        sizes, runs, version_runs, install_runs, pack_runs = [1, 10, 50, 105], 9, 31, 7, 7
    big = sizes[-1]
    out = os.path.abspath(a.out)
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    trees = [Tree(spec, work) for spec in a.tree]
    started = time.monotonic()

    progress("payload of %d MiB and a package holding it (wixl)" % big)
    big_payload = make_payload(work, big)
    msi = os.path.join(work, "install-bench.msi")
    shutil.copy(big_payload, os.path.join(work, "payload.bin"))
    subprocess.run(["wixl", "-a", "x64", "-D", "Payload=payload.bin", "-o", msi,
                    os.path.join(ROOT, "bench", "install-bench.wxs")], cwd=work, check=True)
    os.unlink(os.path.join(work, "payload.bin"))

    table = Table()
    for tree in trees:
        progress("[%s] starting Wine (%s)" % (tree.name, tree.wine))
        tree.start()
        try:
            try:
                bench_extract(tree, work, big_payload, sizes, runs)
                for mib in sizes:
                    t_l, t_b = tree.extract[mib]
                    if mib == big:
                        table.timed(tree.name, "extract %d MiB vs bare-extract" % mib, t_l, t_b, "<= 1.10x", 1.10)
                    else:
                        table.timed(tree.name, "extract %d MiB vs bare-extract" % mib, t_l, t_b)
            except BenchError as e:
                table.fail(tree.name, "extract", e)
            try:
                bench_version(tree, sizes, version_runs)
                table.timed(tree.name, "--silent --version vs bare-exit (no CRT)", tree.version[0], tree.version[1],
                            "<= 1.10x", 1.10)
            except BenchError as e:
                table.fail(tree.name, "--silent --version", e)
            try:
                t_l, t_m, t_nc, t_x = bench_install(tree, msi, big, install_runs)
                m, lo, hi = ratios(t_l, t_m)
                if tree.version:
                    # The extraction's own cost: the same launcher's --extract
                    # in the same rounds, less its start-up.
                    extract = max(0.0, med(t_x) - med(tree.version[0]))
                    limit = med(t_m) + extract + 0.050
                    goal = "<= msiexec+%s+50ms = %s" % (ms(extract), ms(limit))
                    met = "met" if med(t_l) <= limit else "MISSED"
                else:
                    goal, met = "no extraction figure", ""
                table.add(tree.name, "install %d MiB vs msiexec /i /qn" % big, ms(med(t_l)), ms(med(t_m)),
                          "%.3f (%.3f-%.3f)" % (m, lo, hi), goal, met)
                table.timed(tree.name, "install %d MiB, no certificates, vs msiexec" % big, t_nc, t_m)
            except BenchError as e:
                table.fail(tree.name, "install %d MiB" % big, e)
            if sizes[0] in tree.peaks and big in tree.peaks:
                (l_small, b_small), (l_big, b_big) = tree.peaks[sizes[0]], tree.peaks[big]
                growth = (l_big - l_small) / 1024
                table.add(tree.name, "peak private memory %d vs %d MiB" % (big, sizes[0]),
                          "%.1f MiB" % (l_big / 1024), "%.1f MiB" % (l_small / 1024), "%+.1f MiB" % growth,
                          "growth <= 1 MiB", "met" if growth <= 1.0 else "MISSED")
                table.notes.append("%s: bare-extract's peak private memory %.1f MiB at %d MiB, %.1f MiB at %d MiB"
                                   % (tree.name, b_small / 1024, sizes[0], b_big / 1024, big))
        finally:
            tree.stop()
        total, icons = stub_sizes(tree.stub)
        product = tree.name == "win32"
        table.add(tree.name, "stub size, all", "%d B" % total, "-", "-", "-", "")
        table.add(tree.name, "stub size without icon images (%d B)" % icons, "%d B = %.1f KiB" % (total - icons,
                  (total - icons) / 1024), "-", "-", "<= 136 KiB" if product else "-",
                  ("met" if total - icons <= PRODUCT_STUB_LIMIT else "MISSED") if product else "")

    stub = trees[-1].stub
    t_k, t_cs, t_c = bench_pack(trees[0].kelb_pack, stub, work, big_payload, pack_runs)
    table.timed("host", "kelb-pack %d MiB vs cp + fsync" % big, t_k, t_cs, "<= 1.5x", 1.5)
    table.timed("host", "kelb-pack %d MiB vs cp alone" % big, t_k, t_c)

    for tree in trees:
        if len(tree.extract) > 1:
            for who, idx in (("launcher", 0), ("bare-extract", 1)):
                b, k = fit([(mib, med(t[idx])) for mib, t in tree.extract.items()])
                table.notes.append("%s extract, %s: %.1f ms + %.2f ms per MiB (least squares over %s MiB)"
                                   % (tree.name, who, b * 1000, k * 1000, ",".join(str(s) for s in sizes)))
    if all(tree.extract for tree in trees):
        png, err = plot(trees, out)
        table.notes.append("plot: %s" % png if png else err)
    table.notes.append("ratio: median, smallest and largest of each launcher run over the baseline run beside it; "
                       "times are medians of %d runs (%d for --version) after a dropped warm-up round"
                       % (runs, version_runs))
    table.notes.append("took %.0f s%s" % (time.monotonic() - started, "; --quick: small payloads, few runs"
                                          if a.quick else ""))
    text = table.text()
    with open(os.path.join(out, "bench.txt"), "w") as f:
        f.write(text)
    print(text, end="")
    shutil.rmtree(work, ignore_errors=True)
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
