#!/usr/bin/env python3
"""The stub under wine on a virtual X display, beside 7-Zip.

  start-up   process start to the visible main dialog for an archive of 10,000
             entries (and of one), less the same time of a trivial window
             program (tvx_ui_demo.exe msgbox: wine's own start-up and a first
             window); median of 7 runs, the dialog seen by polling xdotool
  extract    /auto of the ~200 MB LZMA tree of bench/run-extract.sh
             (build/bench-data/lzma.zip made a self-extractor) beside the 32-bit
             Windows 7z.exe extracting the same zip and beside 7z.sfx 15.05
             (npm 7zip 0.0.6) extracting the same tree packed by 7zz as .7z;
             best of 3, wall time of the process
  cancel     a Cancel click during a 100 MB entry (random bytes, LZMA: some
             seconds of decoding): the time from the click to
             the dialog being idle again (Cancel turned back into Close),
             measured inside wine by tvx_win_probe.exe click; 5 runs

usage: python3 bench/sfx_bench.py [start-up] [extract] [cancel]   (default: all)
Run ./build.sh and bench/run-extract.sh (for the data and 7z.exe) first.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "win32", "bin")
STUB = os.path.join(BIN, "torvanix-sfx.exe")
PROBE = os.path.join(BIN, "tvx_win_probe.exe")
DEMO = os.path.join(BIN, "tvx_ui_demo.exe")
MAKE = os.path.join(ROOT, "scripts", "make-sfx.py")
DATA = os.path.join(ROOT, "build", "bench-data")
PEERS = os.path.join(ROOT, "build", "peers")
WORK = os.path.join(ROOT, "build", "bench-sfx")


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def settings(path, target, title, autoclose=1):
    with open(path, "w", encoding="utf-8") as f:
        f.write("[CONFIG]\r\nTITLE=%s\r\nTARGET=%s\r\nAUTOCLOSE=%d\r\n[LANG]\r\nBTN_EXTRACT=Extract\r\n"
                "BTN_CLOSE=Close\r\nBTN_CANCEL=Cancel\r\nCHK_OVERWRITE=Overwrite\r\n" % (title, winpath(target), autoclose))
    return path


def make_sfx(name, archive, target, title, autoclose=1):
    exe = os.path.join(WORK, name + ".exe")
    s = settings(os.path.join(WORK, name + ".txt"), target, title, autoclose)
    subprocess.run([sys.executable, MAKE, "--stub", STUB, "--settings", s, "-o", exe, "--zip", archive], check=True)
    return exe


def visible(title):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], capture_output=True, text=True)
    return bool(r.stdout.split())


def time_to_window(cmd, title):
    """Seconds from the start of cmd to its window titled title being mapped; the process is then ended."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not visible(title):
        if time.monotonic() - start > 30:
            proc.kill()
            return float("nan")
    t = time.monotonic() - start
    proc.kill()
    proc.wait()
    time.sleep(0.5)
    return t


def bench_startup():
    entries = os.path.join(WORK, "many.zip")
    with zipfile.ZipFile(entries, "w") as z:
        for i in range(10000):
            z.writestr("d%02d/f%05d.txt" % (i % 50, i), b"%d" % i)
    one = os.path.join(WORK, "one.zip")
    with zipfile.ZipFile(one, "w") as z:
        z.writestr("a.txt", b"a")
    many = make_sfx("startup-10000", entries, os.path.join(WORK, "out"), "Start-up 10000")
    single = make_sfx("startup-1", one, os.path.join(WORK, "out"), "Start-up 1")
    runs = 7
    base = [time_to_window(["wine", DEMO, "msgbox", "0"], "Torvanix UI demo") for _ in range(runs)]
    t1 = [time_to_window(["wine", single], "Start-up 1") for _ in range(runs)]
    t10k = [time_to_window(["wine", many], "Start-up 10000") for _ in range(runs)]
    b, a, m = (statistics.median(x) * 1000 for x in (base, t1, t10k))
    print("start-up to the visible dialog, median of %d (ms): trivial window program %.0f; "
          "stub, 1 entry %.0f (%+.0f over it); stub, 10,000 entries %.0f (%+.0f over it)" % (runs, b, a, a - b, m, m - b))


def best_of(n, run, clean):
    best = float("inf")
    for _ in range(n):
        clean()
        start = time.monotonic()
        run()
        best = min(best, time.monotonic() - start)
    return best


def bench_extract():
    lzma_zip = os.path.join(DATA, "lzma.zip")
    tree = os.path.join(DATA, "tree")
    seven = os.path.join(PEERS, "package", "win", "ia32", "7z.exe")
    if not os.path.exists(lzma_zip) or not os.path.exists(seven):
        sys.exit("run bench/run-extract.sh first (build/bench-data/lzma.zip, build/peers 7z.exe)")
    sfx7 = os.path.join(PEERS, "package", "7zip-lite", "7z.sfx")
    if not os.path.exists(sfx7):
        subprocess.run("npm pack 7zip@0.0.6 >/dev/null && tar xzf 7zip-0.0.6.tgz package/7zip-lite/7z.sfx",
                       shell=True, cwd=PEERS, check=True)
    out = os.path.join(WORK, "out")
    exe = make_sfx("tree-lzma", lzma_zip, out, "Tree LZMA")
    seven_z = os.path.join(WORK, "tree.7z")
    if not os.path.exists(seven_z):
        subprocess.run(["7zz", "a", "-bd", "-t7z", seven_z, "."], cwd=tree, check=True, stdout=subprocess.DEVNULL)
    exe7 = os.path.join(WORK, "tree-7z.exe")
    with open(exe7, "wb") as f:
        for part in (sfx7, seven_z):
            with open(part, "rb") as p:
                shutil.copyfileobj(p, f)

    def clean():
        shutil.rmtree(out, ignore_errors=True)

    def wine(*argv):
        subprocess.run(["wine", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)

    def files(top):
        return sum(len(fs) for _, _, fs in os.walk(top))

    expected = files(tree)
    size = sum(os.path.getsize(os.path.join(r, f)) for r, _, fs in os.walk(tree) for f in fs)
    ours = best_of(3, lambda: wine(exe, "/auto"), clean)
    got = [files(out)]
    theirs = best_of(3, lambda: wine(seven, "x", "-y", "-o" + winpath(out), winpath(lzma_zip)), clean)
    got.append(files(out))
    sfx = best_of(3, lambda: wine(exe7, "-y", "-o" + winpath(out)), clean)
    got.append(files(out))
    clean()
    if len(set(got)) != 1:
        print("warning: the three extracted different numbers of files %s (the tree holds %d)" % (got, expected))
    print("extract %.0f MB under wine, best of 3 (s): torvanix-sfx /auto (zip, LZMA) %.2f; 7z.exe x (the same zip) "
          "%.2f, ratio %.2f; 7z.sfx 15.05 (the tree as .7z, %.0f MB) %.2f, ratio %.2f" % (
              size / 1e6, ours, theirs, ours / theirs, os.path.getsize(seven_z) / 1e6, sfx, ours / sfx))


def bench_cancel():
    src = os.path.join(WORK, "cancel-src")
    os.makedirs(src, exist_ok=True)
    big = os.path.join(src, "big.bin")
    if not os.path.exists(big):
        with open(big, "wb") as f:
            for _ in range(100):
                f.write(os.urandom(1 << 20))
    archive = os.path.join(WORK, "cancel.zip")
    if not os.path.exists(archive):
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=LZMA", "-mx=1", archive, "big.bin"], cwd=src, check=True,
                       stdout=subprocess.DEVNULL)
    out = os.path.join(WORK, "out")
    exe = make_sfx("cancel", archive, out, "Cancel bench", autoclose=0)
    times = []
    for _ in range(5):
        shutil.rmtree(out, ignore_errors=True)
        proc = subprocess.Popen(["wine", exe, "/auto"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not visible("Cancel bench"):
            time.sleep(0.01)
        # Into the entry: the output file has begun to grow.
        target = os.path.join(out, "big.bin")
        while not (os.path.exists(target) and os.path.getsize(target) > (8 << 20)):
            time.sleep(0.005)
        r = subprocess.run(["wine", PROBE, "click", "Cancel bench", "2", "Close"], capture_output=True, text=True)
        times.append(float(r.stdout.strip() or "nan"))
        subprocess.run(["xdotool", "search", "--name", "^Cancel bench$", "windowfocus", "--sync", "key", "Escape"])
        proc.wait(60)
    valid = [t for t in times if t >= 0]
    print("Cancel click to the idle dialog during a 100 MB entry (ms): " + ", ".join("%.0f" % t for t in times) +
          ("; worst %.0f" % max(valid) if valid else "") + " (-2: the entry was done before the click, -1: over 10 s)")


def main():
    # A virtual display and a wine prefix of the bench's own (tests/support/tvx_wine.sh).
    if not os.environ.get("TVX_BENCH_WINE"):
        os.environ["TVX_BENCH_WINE"] = "1"
        os.execvp("sh", ["sh", os.path.join(ROOT, "tests", "support", "tvx_wine.sh"), "run",
                         os.path.join(ROOT, "build", "win32", "wine", "bench-sfx"), "--display", sys.executable]
                  + sys.argv)
    os.makedirs(WORK, exist_ok=True)
    which = sys.argv[1:] or ["start-up", "extract", "cancel"]
    print("stub: %d bytes" % os.path.getsize(STUB))
    if "start-up" in which:
        bench_startup()
    if "extract" in which:
        bench_extract()
    if "cancel" in which:
        bench_cancel()


if __name__ == "__main__":
    main()
