#!/usr/bin/env python3
"""The stub on one thread and on workers gives the same result: an equivalence table under wine.

Every case is one self-extractor, made at test time from a real archive (Info-ZIP zip: Store, Deflate,
traditional PKWARE encryption; 7zz: LZMA, WinZip AES-256; XZ entries of several blocks written record
by record; Python's zipfile: DOS attributes; continuation volumes cut by scripts/make-sfx.py; damaged
data; a wrong password; 128 entries of both ciphers in one archive). It runs three times, each into a fresh destination: with /j=1 (one entry
after another on the dialog's thread), with /j=4 and with the default (as many workers as
processors). The three must leave the same tree (names, bytes, modification times of files and
folders, permission bits and the DOS attributes wine keeps) and end with the same exit status; where
the run succeeds, the tree is the source's. The runs are unattended (/silent), and under /auto where a
message box ends them (its text must be the same too).

On a virtual X display the overwrite question is answered with the keyboard (the overwrite box
cleared, some files already there): "Yes to all", "No to all", No then "Yes to all", single answers;
each way the same questions, the same tree and status. A Cancel, in the question or with the Cancel
button while every worker is inside a large entry, ends with status 3 and leaves no file half written:
every file there is either the old one or the archive's whole. The password typed into the dialog
over the entries of both ciphers: a wrong one reported once, Extract asking again, the right one
asked once.

usage: tests/support/tvx_wine.sh run PREFIX --display \\
         sfx_jobs_test.py --stub torvanix-sfx.exe --probe tvx_win_probe.exe --make-sfx scripts/make-sfx.py
                          --work DIR
"""
import argparse
import hashlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_desktop  # noqa: E402
import tvx_env  # noqa: E402
from tvx_desktop import child, system_box_text  # noqa: E402

PASSWORD = "jobs-Pa55word"
JOBS = (("/j=1",), ("/j=4",), ())  # one thread, four workers, the default
LANG = {
    "BTN_EXTRACT": "Extract", "BTN_CLOSE": "Close", "BTN_CANCEL": "Cancel", "CHK_OVERWRITE": "Overwrite",
    "ERR_INVALID_PASSWORD": "The password is not correct.", "ERR_ERROR_OCCURRED": "Some files failed.",
    "ASK_OVERWRITE": "Replace it?", "MSG_COMPLETED": "All done.", "MB_OK": "OK", "MB_YES": "Yes",
    "MB_NO": "No", "MB_YES_ALL": "Yes to all", "MB_NO_ALL": "No to all", "MB_CANCEL": "Cancel",
    "IDD_PASSWORD": "Password needed", "IDC_STATIC_PASSWORD_MSG": "Enter the password:",
}
IDC_EDIT_TARGET, IDC_BTN_EXTRACT, IDC_CHK_OVERWRITE, IDC_PROGRESS, IDCANCEL = 1000, 1002, 1003, 1008, 2

failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def jobs_name(jobs):
    return jobs[0] if jobs else "default"


# ---- the source tree and its archives -------------------------------------------------------------

def pattern(n, seed):
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += struct.pack("<I", x)
    return bytes(out[:n])


def text(n, seed):
    words = [b"torvanix", b"worker", b"entry", b"block", b"folder", b"archive", b"stub", b"queue"]
    out = bytearray()
    i = seed
    while len(out) < n:
        out += words[i % len(words)] + (b"\n" if i % 11 == 0 else b" ")
        i = i * 7 + 3
    return bytes(out[:n])


def write(path, data, mtime, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))
    if mode is not None:
        os.chmod(path, mode)


def make_source(top):
    """Large files that each get a worker of their own, folders of small files that share one, an empty
    file, an empty folder, a Korean name and a read-only file; every time different (even seconds)."""
    t = 1700000000
    write(os.path.join(top, "readme.txt"), text(3000, 1), t)
    write(os.path.join(top, "big", "one.bin"), pattern(1500000, 2), t + 2)
    write(os.path.join(top, "big", "two.txt"), text(900000, 3), t + 4)
    write(os.path.join(top, "big", "three.bin"), pattern(700000, 4) + bytes(300000), t + 6)
    for d in range(5):
        for f in range(6):
            data = text(1000 + 5000 * f, d * 10 + f) if f % 2 else pattern(2000 + 3000 * d, d * 10 + f)
            write(os.path.join(top, "d%d" % d, "f%d.dat" % f), data, t + 100 + 10 * d + 2 * f)
    write(os.path.join(top, "d0", "empty.txt"), b"", t + 300)
    write(os.path.join(top, "문서", "안내.txt"), "토르바닉스 시험\n".encode() * 50, t + 302)
    write(os.path.join(top, "d1", "readonly.txt"), b"read only\n" * 10, t + 304, mode=0o444)
    os.makedirs(os.path.join(top, "empty"))
    for folder in ("big", "d0", "d1", "d2", "d3", "d4", "문서", "empty"):
        os.utime(os.path.join(top, folder), (t + 400, t + 400))
    return top


def zip_infozip(src, out, *switches):
    subprocess.run(["zip", "-qr", "-X", *switches, out, "."], cwd=src, check=True)
    return out


def zip_7zz(src, out, *switches):
    subprocess.run(["7zz", "a", "-bd", "-tzip", *switches, out, "."], cwd=src, check=True, stdout=subprocess.DEVNULL)
    return out


def make_cipher_source(top):
    """Many small entries in many folders (so that every worker has several to decrypt): half for
    traditional PKWARE encryption, half for AES-256."""
    t = 1700000000
    for d in range(16):
        for f in range(8):
            n = 500 + 7919 * ((d * 8 + f) % 9)
            data = text(n, d * 8 + f) if f % 2 else pattern(n, d * 8 + f)
            write(os.path.join(top, ("p%d" if d < 8 else "a%d") % (d % 8), "f%d.dat" % f), data, t + 2 * (d * 8 + f))
    return top


def zip_two_ciphers(src, out):
    """src's p* folders encrypted by Info-ZIP zip (traditional PKWARE), then its a* folders added by 7zz
    with AES-256 and LZMA: one archive, both ciphers, one password."""
    subprocess.run(["zip", "-qr", "-X", "-P", PASSWORD, out] + sorted(d for d in os.listdir(src) if d[0] == "p"),
                   cwd=src, check=True)
    subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=LZMA", "-mem=AES256", "-p" + PASSWORD, out] +
                   sorted(d for d in os.listdir(src) if d[0] == "a"), cwd=src, check=True, stdout=subprocess.DEVNULL)
    return out


def dos_datetime(mtime):
    t = time.localtime(mtime)
    return ((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2),
            ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday)


def zip_xz(src, out):
    """Every file of src as an XZ entry (method 95) of 64 KiB blocks, written record by record (no
    archiver here writes XZ entries by choice)."""
    body, central, count = bytearray(), bytearray(), 0

    def record(n, plain, stored, method, mtime, attributes):
        nonlocal body, central, count
        dos_time, dos_date = dos_datetime(mtime)
        fields = struct.pack("<HHHHHIII", 63, 0x800, method, dos_time, dos_date, zlib.crc32(plain), len(stored),
                             len(plain))
        central += (b"PK\x01\x02" + struct.pack("<H", 63) + fields +
                    struct.pack("<HHHHHII", len(n), 0, 0, 0, 0, attributes, len(body)) + n)
        body += b"PK\x03\x04" + fields + struct.pack("<HH", len(n), 0) + n + stored
        count += 1

    for root, dirs, files in sorted(os.walk(src)):
        dirs.sort()
        rel = os.path.relpath(root, src).replace(os.sep, "/")
        if rel != ".":
            record((rel + "/").encode(), b"", b"", 0, os.stat(root).st_mtime, 0x10)
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                plain = f.read()
            stored = subprocess.run(["xz", "-c", "--check=crc64", "--block-size=65536"], input=plain,
                                    stdout=subprocess.PIPE, check=True).stdout
            record(os.path.relpath(path, src).replace(os.sep, "/").encode(), plain, stored, 95,
                   os.stat(path).st_mtime, 0x20)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(body), 0)
    with open(out, "wb") as f:
        f.write(body + central + end)
    return out


def zip_attributes(src, out):
    """src with DOS attributes on some entries (read-only, hidden, system), written by Python's zipfile
    as an MS-DOS archive (the attributes in the low byte of the external attributes)."""
    attrs = {"readme.txt": 0x21, "d0/f1.dat": 0x23, "d2/f2.dat": 0x22, "d3/f3.dat": 0x24, "big/two.txt": 0x01}
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in sorted(os.walk(src)):
            dirs.sort()
            rel = os.path.relpath(root, src).replace(os.sep, "/")
            if rel != ".":
                info = zipfile.ZipInfo(rel + "/", time.localtime(os.stat(root).st_mtime)[:6])
                info.create_system = 0
                info.external_attr = 0x10
                z.writestr(info, b"")
            for name in sorted(files):
                path = os.path.join(root, name)
                arc = os.path.relpath(path, src).replace(os.sep, "/")
                info = zipfile.ZipInfo(arc, time.localtime(os.stat(path).st_mtime)[:6])
                info.create_system = 0
                info.external_attr = attrs.get(arc, 0x20)
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read())
    return out


def damage(exe, stub_size, name):
    """Flips bytes inside the data of the entry whose local header names name."""
    data = bytearray(open(exe, "rb").read())
    at = data.find(name.encode(), stub_size)
    for i in range(at + 2000, at + 2040):
        data[i] ^= 0x5A
    open(exe, "wb").write(data)


# ---- the runs -------------------------------------------------------------------------------------

def settings(title, autoclose=1):
    lines = ["[CONFIG]", "TARGET=C:\\unused-target", "AUTOCLOSE=%d" % autoclose, "TITLE=" + title, "[LANG]"]
    lines += ["%s=%s" % kv for kv in LANG.items()]
    return "\r\n".join(lines) + "\r\n"


def make_exe(args, work, name, archive, title=None, autoclose=1, split=None):
    folder = os.path.join(work, "sfx", name)
    os.makedirs(folder, exist_ok=True)
    s = os.path.join(folder, "settings.txt")
    with open(s, "w", encoding="utf-8") as f:
        f.write(settings(title or "Torvanix jobs " + name, autoclose))
    exe = os.path.join(folder, name + ".exe")
    cmd = [sys.executable, args.make_sfx, "--stub", args.stub, "--settings", s, "-o", exe, "--zip", archive]
    if split:
        cmd += ["--split", split]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
    return exe


def finish(proc, timeout=180):
    """The exit status, or None when the program had to be killed."""
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None


def dos_attributes(path):
    try:
        return os.getxattr(path, "user.DOSATTRIB", follow_symlinks=False).decode("ascii", "replace")
    except OSError:
        return None


def tree(top):
    """{relative path: (kind, bytes, mtime in ns, permission bits, DOS attributes)} below top."""
    out = {}
    if not os.path.isdir(top):
        return out
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            p = os.path.join(root, name)
            st = os.lstat(p)
            data = None
            if name in files:
                with open(p, "rb") as f:
                    data = f.read()
            out[os.path.relpath(p, top)] = ("file" if data is not None else "dir", data, st.st_mtime_ns,
                                            st.st_mode & 0o7777, dos_attributes(p))
    return out


def describe_difference(a, b):
    names = sorted(set(a) | set(b))
    missing = [n for n in names if n not in b]
    extra = [n for n in names if n not in a]
    fields = ("kind", "bytes", "mtime", "mode", "DOS attributes")
    changed = ["%s (%s)" % (n, ", ".join(f for f, x, y in zip(fields, a[n], b[n]) if x != y))
               for n in names if n in a and n in b and a[n] != b[n]]
    return "missing %s, extra %s, differing %s" % (missing[:5], extra[:5], changed[:5])


def same_source(source_tree, got):
    """The extracted tree holds the source's names, bytes and file times."""
    def key(t):
        return {n: (v[0], v[1], v[2] // 1000000000 if v[0] == "file" else None) for n, v in t.items()}
    a, b = key(source_tree), key(got)
    return a == b, describe_difference(a, b) if a != b else ""


def unattended(desk, exe, work, name, extra, auto_box=False):
    title = "Torvanix jobs " + name
    """Runs exe once per way of JOBS into fresh folders: {jobs: (status, tree, box text)}."""
    got = {}
    for jobs in JOBS:
        target = os.path.join(work, "out", name, jobs_name(jobs).replace("/", "").replace("=", ""))
        shutil.rmtree(target, ignore_errors=True)
        text = None
        if auto_box:
            proc = desk.start(exe, "/auto", *jobs, *extra, "/D=" + winpath(target))
            box = desk.box(title, timeout=120)
            if box is not None:
                text = system_box_text(box)
                desk.keys(title, "Return", at=box)
        else:
            proc = desk.start(exe, "/silent", *jobs, *extra, "/D=" + winpath(target))
        got[jobs] = (finish(proc), tree(target), text)
    return got


def equivalent(name, got, status, source_tree=None):
    one = got[JOBS[0]]
    check(one[0] == status, "%s at /j=1: exit status %s (expected %d)" % (name, one[0], status))
    if source_tree is not None:
        ok, why = same_source(source_tree, one[1])
        check(ok, "%s at /j=1: the source's tree %s" % (name, why))
    for jobs in JOBS[1:]:
        other = got[jobs]
        check(other[0] == one[0], "%s %s: exit status %s as at /j=1 (%s)" % (name, jobs_name(jobs), other[0], one[0]))
        check(other[1] == one[1], "%s %s: the tree of /j=1 %s" % (name, jobs_name(jobs),
                                                                   describe_difference(one[1], other[1])))
        check(other[2] == one[2], "%s %s: the message '%s' as at /j=1 ('%s')" % (name, jobs_name(jobs), other[2],
                                                                                  one[2]))


# ---- the interactive cases ------------------------------------------------------------------------

EXISTING = ("readme.txt", "big/two.txt", "d1/f3.dat", "d3/f0.dat", "d4/f5.dat")


def prepare_existing(target):
    shutil.rmtree(target, ignore_errors=True)
    for i, name in enumerate(EXISTING):
        write(os.path.join(target, name), b"old %d\n" % i, 1600000000 + 2 * i)


def wait_idle(desk, title, timeout=30):
    """The main dialog once it is idle again (its Cancel button reads Close), or the last one seen."""
    main = None
    end = time.time() + timeout
    while time.time() < end:
        main = desk.wait_window(title, timeout=5)
        if main and child(main, id=IDCANCEL)["text"] == LANG["BTN_CLOSE"]:
            break
        time.sleep(0.2)
    return main


def answered(desk, exe, work, name, answers, jobs):
    """The overwrite box cleared, Extract pressed, each question answered with the next key. Gives
    (status, tree, the number of questions, the questions left when the program ended)."""
    title = "Torvanix jobs " + name
    target = os.path.join(work, "out", "ask-" + name, jobs_name(jobs).replace("/", "").replace("=", ""))
    prepare_existing(target)
    proc = desk.start(exe, *jobs, "/D=" + winpath(target))
    asked = 0
    main = desk.wait_window(title)
    if check(main is not None, "%s %s: the dialog appears" % (name, jobs_name(jobs))):
        desk.click(child(main, id=IDC_CHK_OVERWRITE))
        time.sleep(0.3)
        main = desk.wait_window(title)
        check(not child(main, id=IDC_CHK_OVERWRITE)["checked"], "%s %s: the overwrite box cleared" % (name,
                                                                                                  jobs_name(jobs)))
        desk.click(child(main, id=IDC_BTN_EXTRACT))
        for key in answers:
            q = desk.box(title, timeout=30)
            if q is None:
                break
            asked += 1
            desk.keys(title, key, at=q)
            desk.box(title, gone=True, timeout=15)
        if answers and answers[-1] == "c":
            # Cancelled: the dialog stays, idle, until it is closed.
            main = wait_idle(desk, title)
            desk.keys(title, "Escape", at=main)
    status = finish(proc, timeout=60)
    return status, tree(target), asked


def overwrite_answers(desk, args, work, archive, source_tree):
    """The same answers give the same questions, tree and status on one thread and on workers."""
    cases = (
        ("yes-to-all", ["a"], 0),
        ("no-to-all", ["l"], 0),
        ("no-then-yes-to-all", ["n", "a"], 0),
        ("one-by-one", ["y", "n", "n", "y", "y"], 0),
        ("yes-no-then-no-to-all", ["y", "n", "l"], 0),
    )
    for name, answers, status in cases:
        exe = make_exe(args, work, name, archive)
        got = {jobs: answered(desk, exe, work, name, answers, jobs) for jobs in JOBS}
        one = got[JOBS[0]]
        check(one[0] == status, "%s at /j=1: exit status %s" % (name, one[0]))
        check(one[2] == len(answers), "%s at /j=1: %d questions (%d answers)" % (name, one[2], len(answers)))
        kept = [n for n in EXISTING if one[1].get(n.replace("/", os.sep), (0, None))[1] != source_tree[
            n.replace("/", os.sep)][1]]
        print("  %s keeps %s" % (name, kept))
        for jobs in JOBS[1:]:
            other = got[jobs]
            check(other[0] == one[0], "%s %s: exit status %s as at /j=1" % (name, jobs_name(jobs), other[0]))
            check(other[2] == one[2], "%s %s: %d questions as at /j=1" % (name, jobs_name(jobs), other[2]))
            check(other[1] == one[1], "%s %s: the tree of /j=1 %s" % (name, jobs_name(jobs),
                                                                       describe_difference(one[1], other[1])))


def whole_or_old(name, got, source_tree):
    """Every file is the source's whole, or one that was there before; none half written."""
    old = {n.replace("/", os.sep): b"old %d\n" % i for i, n in enumerate(EXISTING)}
    bad = [n for n, v in got.items() if v[0] == "file" and v[1] != source_tree.get(n, (0, None))[1] and
           v[1] != old.get(n)]
    check(not bad, "%s: no file half written %s" % (name, bad[:5]))


def cancels(desk, args, work, archive, source_tree):
    """Cancel in the question: status 3, no partial file, no later question."""
    exe = make_exe(args, work, "cancel-answer", archive)
    for jobs in JOBS:
        what = "Cancel in the question " + jobs_name(jobs)
        status, got, asked = answered(desk, exe, work, "cancel-answer", ["y", "c"], jobs)
        check(status == 3, "%s: exit status %s" % (what, status))
        check(asked == 2, "%s: two questions" % what)
        whole_or_old(what, got, source_tree)
        # The question after the Cancel is never asked: its file stays the old one.
        check(got.get(EXISTING[2].replace("/", os.sep), (0, None))[1] == b"old 2\n", what + ": the third kept")



LARGE_MIB = 96  # each of the four entries the Cancel button stops mid-way
NIBBLES = bytes(range(16)) * 16


def in_flight(target, least):
    """The files below target that have at least least bytes: the entries being written."""
    found = []
    for root, _, files in os.walk(target):
        for name in files:
            try:
                if os.path.getsize(os.path.join(root, name)) >= least:
                    found.append(name)
            except OSError:
                pass  # removed meanwhile
    return found


def cancel_button(desk, args, work):
    """The Cancel button while every worker is inside a large entry (with /j=1: the dialog's thread is):
    status 3, no file half written, none of the large entries left.

    The state is waited for, not guessed by time: the test sees each large file begun (its first MiBs
    on the disk), then lets the probe click; the probe, started before the program, has waited in wine
    all along for the Cancel caption and a moving bar, and clicks within a millisecond of the word."""
    big = os.path.join(work, "src-cancel")
    os.makedirs(big, exist_ok=True)
    digests = {}
    for i in range(4):
        path = os.path.join(big, "large%d.bin" % i)
        h = hashlib.sha256()
        with open(path, "wb") as f:
            for _ in range(LARGE_MIB):
                # Four bits of every byte random: LZMA keeps it to half its size and decodes it literal by
                # literal, slowly: seconds for each entry.
                chunk = os.urandom(1 << 20).translate(NIBBLES)
                h.update(chunk)
                f.write(chunk)
        digests[os.path.basename(path)] = h.hexdigest()
    write(os.path.join(big, "small.txt"), b"small\n", 1700000000)
    digests["small.txt"] = hashlib.sha256(b"small\n").hexdigest()
    archive = zip_7zz(big, os.path.join(work, "cancel.zip"), "-mm=LZMA", "-mx=1")
    shutil.rmtree(big)
    title = "Torvanix jobs cancel-button"
    exe = make_exe(args, work, "cancel-button", archive, title=title, autoclose=0)
    os.remove(archive)
    os.sync()  # the large files on disk before wine starts: a long write-back stalls wine's server
    for jobs, busy in ((("/j=1",), 1), (("/j=4",), 4)):
        what = "the Cancel button " + jobs_name(jobs)
        target = os.path.join(work, "out", "cancel-button", jobs_name(jobs).replace("/", "").replace("=", ""))
        shutil.rmtree(target, ignore_errors=True)
        go = os.path.join(work, "go" + jobs_name(jobs).replace("/", "").replace("=", ""))
        if os.path.exists(go):
            os.remove(go)
        probe = desk.start_probe("click-when", title, str(IDCANCEL), LANG["BTN_CANCEL"], winpath(go),
                                 str(IDC_PROGRESS))
        proc = desk.start(exe, "/auto", *jobs, "/D=" + winpath(target))
        end = time.time() + 120
        while time.time() < end and len(in_flight(target, 4 << 20)) < busy and proc.poll() is None:
            time.sleep(0.01)
        check(len(in_flight(target, 4 << 20)) >= busy,
              "%s: %d large entries written at once %s" % (what, busy, in_flight(target, 4 << 20)))
        open(go, "w").close()
        try:
            said, _ = probe.communicate(timeout=150)
        except subprocess.TimeoutExpired:
            os.killpg(probe.pid, signal.SIGKILL)
            said, _ = probe.communicate()
        fields = (said or "").split()
        check(probe.returncode == 0 and len(fields) == 2,
              "%s: clicked at a moving bar, and the caption changed ('%s')" % (what, (said or "").strip()))
        if len(fields) == 2:
            print("  %s: the bar at %s%%, Close again %s ms after the click" % (what, fields[0], fields[1]))
        status = finish(proc, timeout=60)  # /auto: a cancelled run ends by itself
        check(status == 3, "%s: exit status %s" % (what, status))
        partial, written = [], []
        for root, _, files in os.walk(target):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                written.append(name)
                if digests.get(name) != digest:
                    partial.append(name)
        check(not partial, "%s: no file half written %s" % (what, partial))
        check(not [n for n in written if n.startswith("large")],
              what + ": every large entry, stopped mid-way, is gone %s" % written)
        shutil.rmtree(target, ignore_errors=True)
    os.remove(exe)


def passwords(desk, args, work, archive, source_tree):
    """The password dialog with many workers over many encrypted entries of both ciphers: a wrong
    password is asked once and reported once (one box, whatever the number of workers), the dialog
    goes back to idle, and Extract asks again; the right one is asked once and every entry decrypts.
    A wait between the dialog's thread and the workers would hang the run: the test's time limits
    fail it then."""
    name = "passwords"
    title = "Torvanix jobs " + name
    exe = make_exe(args, work, name, archive, title=title)
    pw_title = LANG["IDD_PASSWORD"]
    for jobs in JOBS:
        what = "the password dialog " + jobs_name(jobs)
        target = os.path.join(work, "out", name, jobs_name(jobs).replace("/", "").replace("=", ""))
        shutil.rmtree(target, ignore_errors=True)
        proc = desk.start(exe, *jobs, "/D=" + winpath(target))
        main = desk.wait_window(title)
        if not check(main is not None, what + ": the dialog appears"):
            finish(proc, timeout=5)
            continue
        asked = 0
        for password, outcome in (("not-" + PASSWORD, "wrong"), (PASSWORD, "done")):
            desk.click(child(main, id=IDC_BTN_EXTRACT))
            if not check(desk.wait_window(pw_title, timeout=60) is not None, "%s: asked (%s)" % (what, outcome)):
                break
            asked += 1
            desk.keys(pw_title, "Return", typed=password)
            check(desk.wait_window(pw_title, gone=True, timeout=15), "%s: the dialog closes (%s)" % (what, outcome))
            if outcome == "done":
                break
            box = desk.box(title, timeout=120)
            if not check(box is not None, what + ": the wrong password is reported"):
                break
            check(system_box_text(box) == LANG["ERR_INVALID_PASSWORD"],
                  "%s: it reads ERR_INVALID_PASSWORD ('%s')" % (what, system_box_text(box)))
            desk.keys(title, "Return", at=box)
            # Once: after the box the dialog is idle, with no other box and no password dialog.
            main = wait_idle(desk, title)
            time.sleep(1)
            shown = [w["title"] for w in desk.windows()]
            check(shown.count(title) == 1 and pw_title not in shown,
                  "%s: one report, then the idle dialog alone %s" % (what, shown))
            check(not [n for n, v in tree(target).items() if v[0] == "file" and v[1]],
                  what + ": nothing written with the wrong password")
        status = finish(proc, timeout=120)  # AUTOCLOSE: done, the dialog ends by itself
        check(status == 0, "%s: exit status %s" % (what, status))
        check(asked == 2, "%s: asked twice, once for each Extract (%d)" % (what, asked))
        ok, why = same_source(source_tree, tree(target))
        check(ok, "%s: every entry decrypted %s" % (what, why))


# ---- the table ----------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--make-sfx", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        tvx_env.missing("sfx jobs: a display and a wine prefix (run it under tests/support/tvx_wine.sh run DIR "
                        "--display)")
    tvx_env.require_programs("xdotool", "wine", "7zz", "zip", "xz")
    os.environ.setdefault("WINEDEBUG", "-all")
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    for a in ("stub", "probe", "make_sfx"):
        setattr(args, a, os.path.abspath(getattr(args, a)))
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    started = time.time()
    desk = tvx_desktop.Desktop(args.probe, check=check)

    source = make_source(os.path.join(work, "src"))
    source_tree = tree(source)
    cipher_source = make_cipher_source(os.path.join(work, "src-ciphers"))
    cipher_tree = tree(cipher_source)
    z = lambda name: os.path.join(work, name)
    archives = {
        "store": zip_infozip(source, z("store.zip"), "-0"),
        "deflate": zip_infozip(source, z("deflate.zip"), "-9"),
        "lzma": zip_7zz(source, z("lzma.zip"), "-mm=LZMA"),
        "xz": zip_xz(source, z("xz.zip")),
        "zipcrypto": zip_infozip(source, z("zipcrypto.zip"), "-P", PASSWORD),
        "aes256": zip_7zz(source, z("aes256.zip"), "-mm=LZMA", "-mem=AES256", "-p" + PASSWORD),
        "attributes": zip_attributes(source, z("attributes.zip")),
        "ciphers": zip_two_ciphers(cipher_source, z("ciphers.zip")),
    }
    stub_size = os.path.getsize(args.stub) + 12
    # name, archive, switches, exit status, the source's tree expected, damage, split, under /auto
    table = [
        ("store", "store", (), 0, True, None, None, False),
        ("deflate", "deflate", (), 0, True, None, None, False),
        ("lzma", "lzma", (), 0, True, None, None, False),
        ("xz multi-block", "xz", (), 0, True, None, None, False),
        ("zipcrypto", "zipcrypto", ("/p=" + PASSWORD,), 0, True, None, None, False),
        ("aes256", "aes256", ("/p=" + PASSWORD,), 0, True, None, None, False),
        ("attributes", "attributes", (), 0, False, None, None, False),
        ("volumes", "lzma", (), 0, True, None, "%d,%d" % (stub_size + 700000, 500000), False),
        ("damaged entries", "lzma", (), 1, False, ("big/one.bin", "d2/f4.dat"), None, False),
        ("damaged entries /auto", "deflate", (), 1, False, ("big/two.txt",), None, True),
        ("wrong password", "aes256", ("/p=not-it",), 1, False, None, None, False),
        ("wrong password /auto", "zipcrypto", ("/p=not-it",), 1, False, None, None, True),
        ("both ciphers", "ciphers", ("/p=" + PASSWORD,), 0, True, None, None, False),
        ("both ciphers wrong password", "ciphers", ("/p=not-it",), 1, False, None, None, False),
        ("both ciphers wrong password /auto", "ciphers", ("/p=not-it",), 1, False, None, None, True),
    ]
    for name, kind, extra, status, whole, damaged, split, auto in table:
        exe = make_exe(args, work, name.replace(" ", "-").replace("/", ""), archives[kind], split=split)
        for entry in damaged or ():
            damage(exe, stub_size, entry)
        got = unattended(desk, exe, work, name.replace(" ", "-").replace("/", ""), extra, auto_box=auto)
        equivalent(name, got, status, (cipher_tree if kind == "ciphers" else source_tree) if whole else None)
        if damaged:
            t = got[JOBS[0]][1]
            whole = [e for e in damaged if t.get(e, (0, None))[1] == source_tree[e][1]]
            check(not whole and t.get("readme.txt", (0, None))[1] == source_tree["readme.txt"][1],
                  name + ": the damaged entries fail alone %s" % whole)
        if "wrong password" in name:
            files = [n for n, v in got[JOBS[0]][1].items() if v[0] == "file" and v[1]]
            check(not files, name + ": no file written %s" % files[:3])
        if kind == "attributes":
            ro = got[JOBS[0]][1].get("readme.txt")
            check(ro is not None and not ro[3] & 0o222, name + ": the read-only attribute arrives")

    overwrite_answers(desk, args, work, archives["lzma"], source_tree)
    cancels(desk, args, work, archives["lzma"], source_tree)
    cancel_button(desk, args, work)
    passwords(desk, args, work, archives["ciphers"], cipher_tree)

    print("%d checks failed; %.0f s" % (len(failures), time.time() - started))
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
