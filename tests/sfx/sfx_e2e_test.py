#!/usr/bin/env python3
"""End-to-end tests of torvanix-sfx.exe under wine on a virtual X display.

Self-extractors are made at test time from real archives (7zz: LZMA, XZ,
WinZip AES-256; Info-ZIP zip: Deflate, traditional PKWARE encryption; continuation
volumes X.exe, X.e01, X.e02) with settings texts in English and in Korean,
turned into self-extractors with scripts/make-sfx.py. Each is run with /auto
and AUTOCLOSE=1 into a fresh folder and the extracted tree is compared with
the source (bytes and modification times). One interactive run is driven
with xdotool: the password typed, Extract pressed, an overwrite question
(Yes, Yes to all, No, No to all, Cancel) answered with Y and with N, a long
extraction cancelled with the Cancel button. Bad input (no payload, no
comment, damaged archives, a wrong password, a missing volume) must end with
the message the program is meant to show, and the process must exit by itself
once it is dismissed, with its exit status. The same endings under /silent
(and a cancel, and an unreachable destination) end with their statuses and no
window at all. No run may write
outside its destination, and every wait has a time limit.

Self-extractors built by `tvsfx make` (the Windows build's tvsfx.exe, under
wine) go through the same runs: every method with every cipher, a build in
three volumes (whole, and with one missing), and one signed with
osslsigncode and a throwaway certificate.

Windows are read with tvx_win_probe.exe (titles, classes, control texts and
states); the message box that the program draws itself has no text control,
so for it the title, the single OK button and the box's size are checked.

usage: tvx_wine.sh run PREFIX --display sfx_e2e_test.py --section SECTION
                       --stub torvanix-sfx.exe --probe tvx_win_probe.exe
                       --make-sfx scripts/make-sfx.py --tvsfx tvsfx.exe --work DIR
                       [--screenshots DIR]

The sections, each a CTest test of its own (sfx_e2e_SECTION): auto (every
kind of archive under /auto), made and made_lzma (what tvsfx make builds:
Store and Deflate, volumes, a signature; LZMA and XZ), bad (bad input and
the exit statuses), interactive (the dialog driven by the keyboard and the
mouse), windows (the DPI runs and the README's screenshots).
"""
import argparse
import contextlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_desktop  # noqa: E402
import tvx_env  # noqa: E402
from tvx_desktop import child, system_box_text  # noqa: E402,F401

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAILURE_EN = ("The compressed data can not be opened. The compressed files are corrupted or "
              "splitted files are missing.")
TITLE_EN = "Torvanix SFX"
TITLE_KO = "토르바닉스 SFX"
PASSWORD = "e2e-Pa55word"
LARGE_MIB = 256  # the entry that is cancelled: XZ and AES, seconds of decoding to click Cancel in

LANG_EN = {
    "STATIC_TARGET_PATH": "Destination folder",
    "BTN_SELECT_FOLDER": "Browse...",
    "BTN_EXTRACT": "Extract",
    "BTN_CLOSE": "Close",
    "BTN_CANCEL": "Cancel",
    "BTN_OPEN_FOLDER": "Open",
    "CHK_OVERWRITE": "Overwrite files",
    "ERR_INVALID_PASSWORD": "The password is not correct.",
    "ERR_ERROR_OCCURRED": "Some files could not be extracted.",
    "ASK_OVERWRITE": "Replace the existing file?",
    "MSG_COMPLETED": "All files were extracted.",
    "IDD_PASSWORD": "Password",
    "IDC_STATIC_PASSWORD_MSG": "Enter the password:",
    "IDC_CHECK_HIDE_PASSWORD": "Hide the password",
    "MB_OK": "OK",
    "MB_YES": "Yes",
    "MB_NO": "No",
    "MB_YES_ALL": "Yes to all",
    "MB_NO_ALL": "No to all",
    "MB_CANCEL": "Cancel",
}
LANG_KO = {
    "STATIC_TARGET_PATH": "대상 폴더",
    "BTN_SELECT_FOLDER": "찾아보기...",
    "BTN_EXTRACT": "압축 풀기",
    "BTN_CLOSE": "닫기",
    "BTN_CANCEL": "취소",
    "BTN_OPEN_FOLDER": "열기",
    "CHK_OVERWRITE": "덮어쓰기",
    "ERR_INVALID_PASSWORD": "암호가 틀렸습니다.",
    "ERR_ERROR_OCCURRED": "오류가 발생했습니다.",
    "ASK_OVERWRITE": "기존 파일을 바꾸시겠습니까?",
    "MSG_COMPLETED": "압축 풀기를 마쳤습니다.",
    "IDD_PASSWORD": "암호",
    "IDC_STATIC_PASSWORD_MSG": "암호를 입력하십시오:",
    "IDC_CHECK_HIDE_PASSWORD": "암호 숨기기",
    "MB_OK": "확인",
    "MB_YES": "예",
    "MB_NO": "아니요",
    "MB_YES_ALL": "모두 예",
    "MB_NO_ALL": "모두 아니요",
    "MB_CANCEL": "취소",
}

IDC_EDIT_TARGET, IDC_BTN_EXTRACT, IDC_CHK_OVERWRITE, IDCANCEL = 1000, 1002, 1003, 2
DEMO_TARGET = "C:\\Users\\Public\\Documents\\Demo"  # where a publisher would point TARGET

failures = []


def check(ok, what):
    if ok:
        print("ok: " + what)
    else:
        print("FAIL: " + what)
        failures.append(what)
    return ok


def require_display(what):
    """The tests on a virtual display run under tests/support/tvx_wine.sh run DIR --display, which
    gives them their own X server and wine prefix."""
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        tvx_env.missing("%s: a display and a wine prefix (run it under tests/support/tvx_wine.sh run DIR --display)"
                        % what)


def winpath(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


# ---- fixtures ---------------------------------------------------------------------------------

def write(path, data, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def pattern(n, seed):
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += struct.pack("<I", x)
    return bytes(out[:n])


def make_source(top):
    """A small tree: text, binary, nested folders, a Korean name, an empty folder."""
    t = 1700000000  # even seconds: a DOS time holds them exactly
    write(os.path.join(top, "readme.txt"), b"Torvanix SFX end-to-end test\r\n" * 40, t)
    write(os.path.join(top, "data", "pattern.bin"), pattern(300000, 7), t + 2 * 3600)
    write(os.path.join(top, "data", "deep", "zeros.bin"), bytes(100000), t + 86400 * 30)
    write(os.path.join(top, "문서", "안내.txt"), "토르바닉스 SFX 시험입니다.\n".encode() * 20, t - 86400 * 365)
    os.makedirs(os.path.join(top, "empty"), exist_ok=True)
    return top


def tree(top):
    """{relative path: (kind, bytes, mtime)} for everything below top."""
    out = {}
    for root, dirs, files in os.walk(top):
        for d in dirs:
            p = os.path.join(root, d)
            out[os.path.relpath(p, top)] = ("dir", None, None)
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, top)] = ("file", fh.read(), os.stat(p).st_mtime)
    return out


def compare_trees(source, target, what):
    a, b = tree(source), tree(target) if os.path.isdir(target) else {}
    if not check(sorted(a) == sorted(b), what + ": the same names (missing %s, extra %s)" %
                 (sorted(set(a) - set(b)), sorted(set(b) - set(a)))):
        return
    bad_bytes = [k for k in a if a[k][1] != b[k][1]]
    check(not bad_bytes, what + ": the same bytes %s" % bad_bytes)
    bad_times = [(k, a[k][2], b[k][2]) for k in a if a[k][0] == "file" and abs(a[k][2] - b[k][2]) > 2]
    check(not bad_times, what + ": the same modification times %s" % bad_times)


def snapshot(top, skip):
    """Names, sizes and times below top, leaving out the folder skip."""
    out = {}
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.join(root, d) != skip]
        for f in files:
            p = os.path.join(root, f)
            st = os.stat(p)
            out[p] = (st.st_size, st.st_mtime_ns)
        for d in dirs:
            out[os.path.join(root, d)] = "dir"
    return out


def settings(lang, target, autoclose=1, title=None, message=None, env_target=False, target_win=None):
    """A settings text; the title defaults to one made from the target's name, so that the main
    dialog never shares its title with the message boxes. target_win, when given, is TARGET as written."""
    title = title or ("토르바닉스 시험 " if lang is LANG_KO else "Torvanix e2e ") + os.path.basename(target)
    lines = ["[CONFIG]"]
    if target_win:
        lines.append("TARGET=" + target_win)
    else:
        lines.append("TARGET=" + ("%TVX_E2E_OUT%\\" + os.path.basename(target) if env_target else winpath(target)))
    lines.append("AUTOCLOSE=%d" % autoclose)
    lines.append("TITLE=" + title)
    if message:
        lines.append('MESSAGE="%s"' % message)
    lines.append("[LANG]")
    lines += ["%s=%s" % kv for kv in lang.items()]
    return "\r\n".join(lines) + "\r\n"


class Maker:
    """Self-extractors, each in a folder of its own: from a zip made by any tool (make-sfx.py), or built
    by `tvsfx make` from a folder (make)."""

    def __init__(self, args, work):
        self.args = args
        self.work = work

    def _settings(self, name, text):
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        s = os.path.join(folder, "settings.txt")
        with open(s, "w", encoding="utf-8") as f:
            f.write(text)
        return folder, s, os.path.join(folder, name + ".exe")

    def sfx(self, name, archive, text, split=None):
        _, s, exe = self._settings(name, text)
        cmd = [sys.executable, self.args.make_sfx, "--stub", self.args.stub, "--settings", s, "-o", exe,
               "--zip", archive]
        if split:
            cmd += ["--split", split]
        subprocess.run(cmd, check=True)
        os.remove(s)
        return exe

    def make(self, name, source, text, method="lzma", cipher=None, volume_size=None, extra=()):
        folder, s, exe = self._settings(name, text)
        cmd = ["wine", self.args.tvsfx, "make", "-q", "--stub", winpath(self.args.stub), "--settings", winpath(s),
               "--method", method, "-o", winpath(exe)] + list(extra)
        pw = os.path.join(folder, "password.txt")
        if cipher:
            with open(pw, "w") as f:
                f.write(PASSWORD + "\n")
            cmd += ["--encrypt", cipher, "--password-file", winpath(pw)]
        if volume_size:
            cmd += ["--volume-size", str(volume_size)]
        # Messages into a file, not a pipe: the wine server inherits a pipe and holds it open after the end.
        with tempfile.TemporaryFile() as err:
            r = subprocess.run(cmd + [winpath(source) + "\\."], stdout=subprocess.DEVNULL, stderr=err,
                               stdin=subprocess.DEVNULL, timeout=300)
            err.seek(0)
            check(r.returncode == 0, "tvsfx make %s: exit code %d %s" % (name, r.returncode, err.read().decode()[-300:]))
        for f in (s, pw):
            if os.path.exists(f):
                os.remove(f)
        return exe


def zip_7zz(src, out, *switches):
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["7zz", "a", "-bd", "-tzip", *switches, out, "."], cwd=src, check=True,
                   stdout=subprocess.DEVNULL)
    return out


def zip_infozip(src, out, *switches):
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["zip", "-qr", *switches, out, "."], cwd=src, check=True)
    return out


def zip_records(out, entries):
    """A zip written record by record, for methods no archiver here writes by choice: entries are
    (name, plain bytes, mtime, method, the entry's data as stored)."""
    body, central = bytearray(), bytearray()
    for name, plain, mtime, method, stored in entries:
        t = time.localtime(mtime)
        dos_time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)
        dos_date = ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday
        n = name.encode()
        # version needed 6.3 (XZ), flags, method, time, date, CRC-32, sizes
        fields = struct.pack("<HHHHHIII", 63, 0, method, dos_time, dos_date, zlib.crc32(plain), len(stored), len(plain))
        central += b"PK\x01\x02" + struct.pack("<H", 63) + fields + struct.pack("<HHHHHII", len(n), 0, 0, 0, 0, 0, len(body)) + n
        body += b"PK\x03\x04" + fields + struct.pack("<HH", len(n), 0) + n + stored
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(body), 0)
    with open(out, "wb") as f:
        f.write(body + central + end)
    return out


def xz_blocks(data, check, wrong_check=False):
    """data as one XZ stream of 64 KiB blocks (xz --check=CHECK); wrong_check flips a bit of the
    first block's check value. The first record of the index (behind the blocks; the footer gives its
    size) holds that block's unpadded size, which ends with the check value."""
    xz = bytearray(subprocess.run(["xz", "-c", "--check=" + check, "--block-size=65536"], input=data,
                                  stdout=subprocess.PIPE, check=True).stdout)
    if wrong_check:
        def vli(at):
            value = shift = 0
            while True:
                value |= (xz[at] & 0x7F) << shift
                shift += 7
                at += 1
                if xz[at - 1] < 0x80:
                    return value, at
        check_size = {"crc32": 4, "crc64": 8, "sha256": 32}[check]
        index = len(xz) - 12 - (struct.unpack_from("<I", xz, len(xz) - 8)[0] + 1) * 4
        _, at = vli(index + 1)  # the number of records
        unpadded, _ = vli(at)
        xz[12 + ((unpadded - check_size + 3) & ~3) + check_size - 1] ^= 0x01
    return bytes(xz)


def sign(exe, work):
    """Signs exe in place with a certificate made for the purpose."""
    key, cert = os.path.join(work, "sign-key.pem"), os.path.join(work, "sign-cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Torvanix e2e publisher"], check=True, capture_output=True)
    signed = exe + ".signed"
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "e2e", "-in", exe, "-out", signed],
                   check=True, capture_output=True)
    os.replace(signed, exe)
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe], capture_output=True)
    for f in (key, cert):
        os.remove(f)
    return b"Signature verification: ok" in r.stdout + r.stderr


XZ_CHECKS = ("none", "crc32", "crc64", "sha256")


def xz_checks(desk, maker, work):
    """XZ entries of several blocks under each integrity check the format has: every one extracts,
    and one whose first block has a wrong check value (its bytes intact) fails, its decoding ended
    there."""
    source = os.path.join(work, "src-xz")
    t = 1700000000
    entries = {}
    for check in XZ_CHECKS:
        data = b"".join(b"%s line %d\n" % (check.encode(), i) for i in range(20000)) + pattern(200000, len(check))
        write(os.path.join(source, check + ".bin"), data, t)
        entries[check] = (check + ".bin", data, t, 95)
    archive = zip_records(os.path.join(work, "xz-checks.zip"),
                          [entries[c] + (xz_blocks(entries[c][1], c),) for c in XZ_CHECKS])
    target = os.path.join(work, "out-xz-checks")
    run_auto(desk, maker.sfx("xz-checks", archive, settings(LANG_EN, target)), source, target,
             "/auto XZ under every check")
    for check in XZ_CHECKS[1:]:
        archive = zip_records(os.path.join(work, "xz-wrong-%s.zip" % check),
                              [entries[check] + (xz_blocks(entries[check][1], check, wrong_check=True),)])
        target = os.path.join(work, "out-xz-wrong-" + check)
        exe = maker.sfx("xz-wrong-" + check, archive, settings(LANG_EN, target))
        bad_input(desk, exe, "an XZ entry with a wrong %s check" % check, "ERR_ERROR_OCCURRED", 1, target=target)


def made_by_tvsfx(desk, maker, work, source, methods):
    """What `tvsfx make` builds, run by the stub: the methods with every cipher."""
    for method in methods:
        for cipher in (None, "zipcrypto", "aes128", "aes192", "aes256"):
            name = "make-%s-%s" % (method, cipher or "plain")
            target = os.path.join(work, "out-" + name)
            exe = maker.make(name, source, settings(LANG_EN, target), method=method, cipher=cipher)
            run_auto(desk, exe, source, target, "/auto %s" % name, password=PASSWORD if cipher else None)


def made_volumes_signed(desk, maker, work, source):
    """What `tvsfx make` builds, run by the stub: Store and Deflate with every cipher, volumes, a
    signature."""
    made_by_tvsfx(desk, maker, work, source, ("store", "deflate"))

    # Stored, the tree is about 400 KB: in 256 KiB volumes that is OUT.exe (the stub), OUT.e01, OUT.e02.
    target = os.path.join(work, "out-make-volumes")
    exe = maker.make("make-volumes", source, settings(LANG_EN, target), method="store", volume_size="256K")
    base = exe[:-4]
    check([os.path.exists(base + e) for e in (".e01", ".e02", ".e03")] == [True, True, False],
          "tvsfx make volumes: OUT.exe, OUT.e01 and OUT.e02")
    run_auto(desk, exe, source, target, "/auto tvsfx make volumes")
    shutil.rmtree(target)
    os.remove(base + ".e02")
    # The box has the settings' TITLE: the first file carries it for this message.
    bad_input(desk, exe, "tvsfx make volumes, OUT.e02 missing", "failure", 2, target=target,
              title="Torvanix e2e out-make-volumes")
    check(not os.path.exists(target), "tvsfx make volumes, OUT.e02 missing: no destination folder made")

    # Branded (the publisher's icon, version information, administrator rights asked for) and signed.
    target = os.path.join(work, "out-make-signed")
    brand = ["--icon", winpath(os.path.join(ROOT, "resources", "icons", "app-107.ico")), "--admin",
             "--version-info", "ProductName=E2E Product", "--version-info", "FileVersion=2.5.0.1"]
    exe = maker.make("make-signed", source, settings(LANG_EN, target), cipher="aes256", extra=brand)
    if check(sign(exe, work), "osslsigncode signs and verifies the branded self-extractor"):
        run_auto(desk, exe, source, target, "/auto a branded, signed self-extractor", password=PASSWORD)


# ---- wine and the windows -----------------------------------------------------------------------

def Desktop(args):
    """The shared desktop driver with this test's checks (the deploy and trust tests make theirs here too)."""
    return tvx_desktop.Desktop(args.probe, check=check, shots=getattr(args, "screenshots", None))


def finish(proc, what, timeout=60, code=0):
    """Waits for the process; kills it (and says so) when it hangs."""
    try:
        rc = proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return check(False, what + ": the process ended within %d s" % timeout)
    return check(rc == code, what + ": exit code %d (expected %d)" % (rc, code))


def drawn_text(box):
    """True when the box draws its text itself: no visible text control (the program's own box)."""
    return not any(c["cls"].lower() == "static" and c["visible"] for c in box["children"])


def box_buttons(box):
    return [c["text"] for c in box["children"] if c["cls"].lower() == "button" and c["visible"]]


def own_failure_box(box, title, what):
    """The program's own box with the fixed failure text: the title, one OK button, no text control,
    and wide or tall enough for that long text (it wraps it in lines no wider than the work area)."""
    buttons = [c for c in box["children"] if c["cls"].lower() == "button" and c["visible"]]
    check(box["title"] == title, what + ": box title '%s'" % box["title"])
    check([b["text"] for b in buttons] in (["OK"], ["확인"]), what + ": one OK button %s" % [b["text"] for b in buttons])
    check(drawn_text(box), what + ": the box is the program's own (no visible text control)")
    check(box["w"] * box["h"] >= 300 * 90, what + ": the box has room for the failure text (%dx%d)" % (box["w"], box["h"]))


# ---- the cases -----------------------------------------------------------------------------------

def run_auto(desk, exe, source, target, what, password=None, lang=LANG_EN, env=None, completed=None):
    """/auto into target: the password typed when asked; completed names the main dialog's title
    when AUTOCLOSE is 0 and the completion message is expected."""
    before = snapshot(os.path.dirname(os.path.dirname(exe)), target)
    proc = desk.start(exe, "/auto", env=env)
    if password is not None:
        box = desk.wait_window(lang["IDD_PASSWORD"])
        if check(box is not None, what + ": the password dialog appears"):
            desk.keys(lang["IDD_PASSWORD"], "Return", typed=password)
            check(desk.wait_window(lang["IDD_PASSWORD"], gone=True, timeout=15), what + ": the password dialog closes")
    if completed:
        # Under the settings' TITLE, as the main dialog.
        box = desk.box(completed, timeout=60)
        if check(box is not None, what + ": the completion message appears"):
            check(system_box_text(box) == lang["MSG_COMPLETED"], what + ": it reads MSG_COMPLETED")
            check(drawn_text(box) and box_buttons(box) == [lang["MB_OK"]],
                  what + ": in the program's own box, its button MB_OK %s" % box_buttons(box))
            desk.keys(completed, "Return", at=box)
            desk.box(completed, gone=True, timeout=10)
            desk.keys(completed, "Escape")
    finish(proc, what, timeout=120)
    compare_trees(source, target, what)
    after = snapshot(os.path.dirname(os.path.dirname(exe)), target)
    check(before == after, what + ": nothing written outside the destination")


def bad_input(desk, exe, what, expect, status, lang=LANG_EN, password=None, env=None, title=TITLE_EN,
              target=None, args=()):
    """Runs exe with /auto and expects expect ("failure": the fixed text under the product's title, the
    settings being unread; else a [LANG] key shown by the system message box under the settings' TITLE);
    dismisses the box with a key, and checks that the program then ends by itself with status."""
    top = os.path.dirname(os.path.dirname(exe))
    before = snapshot(top, target)
    proc = desk.start(exe, "/auto", *args, env=env)
    if password is not None:
        p = desk.wait_window(lang["IDD_PASSWORD"])
        if check(p is not None, what + ": the password dialog appears"):
            desk.keys(lang["IDD_PASSWORD"], "Return", typed=password)
    box = desk.wait_window(title, timeout=60) if expect == "failure" else desk.system_box(timeout=60)
    if box is not None and expect != "failure":
        title = box["title"]
        check(title not in (TITLE_EN, TITLE_KO), what + ": the box has the settings' TITLE ('%s')" % title)
    if check(box is not None, what + ": a message box titled '%s' appears" % title):
        if expect == "failure":
            own_failure_box(box, title, what)
        else:
            # An entry's failure goes on with the entry's name and the reason.
            text = system_box_text(box) or ""
            check(text == lang[expect] or text.startswith(lang[expect] + "\r\n\r\n - "),
                  what + ": it reads %s ('%s')" % (expect, text))
            check(drawn_text(box) and box_buttons(box) == [lang["MB_OK"]],
                  what + ": in the program's own box, its button MB_OK %s" % box_buttons(box))
        desk.keys(title, "Return", at=box)
    # A failed unattended run ends after its message: no click on the dialog.
    finish(proc, what, timeout=30, code=status)
    check(snapshot(top, target) == before, what + ": nothing written outside the destination")
    return box


def silent(desk, exe, what, status, args=(), env=None, target=None):
    """Runs exe with /silent: no window waits for anyone, the exit status is the whole result."""
    top = os.path.dirname(os.path.dirname(exe))
    before = snapshot(top, target)
    finish(desk.start(exe, "/silent", *args, env=env), what, timeout=60, code=status)
    check(snapshot(top, target) == before, what + ": nothing written outside the destination")


def exit_statuses(desk, maker, work, source, archives):
    """Every ending of an unattended run and its exit status, under /auto and under /silent."""
    # Success, with the destination given on the command line: an unquoted path with blanks (it
    # arrives as three arguments) and an environment reference.
    target = os.path.join(work, "status out with blanks")
    exe = maker.sfx("status-ok", archives["aes256"], settings(LANG_EN, os.path.join(work, "out-unused")))
    env = {"TVX_E2E_OUT": winpath(work)}
    silent(desk, exe, "/silent /p= /D= with blanks", 0, args=("/p=" + PASSWORD, "/D=%TVX_E2E_OUT%\\status",
                                                                "out", "with", "blanks"), env=env, target=target)
    compare_trees(source, target, "/silent /D= with blanks")
    check(not os.path.exists(os.path.join(work, "out-unused")), "/silent /D=: TARGET is not used")
    shutil.rmtree(target)
    target = os.path.join(work, "out-status-auto")
    finish(desk.start(exe, "-AUTO", "/P=" + PASSWORD, "/d=" + winpath(target)), "-AUTO /P= /d=: done",
           timeout=120, code=0)
    compare_trees(source, target, "-AUTO /P= /d=")

    # An existing file under /silent: replaced, as the overwrite box's default says.
    with open(os.path.join(target, "readme.txt"), "wb") as f:
        f.write(b"old")
    silent(desk, exe, "/silent over existing files", 0, args=("/p=" + PASSWORD, "/D=" + winpath(target)),
           target=target)
    compare_trees(source, target, "/silent over existing files")

    # Encrypted without /p=: nothing to ask under /silent; a dismissed password dialog under /auto.
    target = os.path.join(work, "out-unused")
    silent(desk, exe, "/silent, encrypted, no /p=", 3, target=target)
    proc = desk.start(exe, "/auto")
    if check(desk.wait_window(LANG_EN["IDD_PASSWORD"]) is not None, "/auto cancelled: the password dialog"):
        desk.keys(LANG_EN["IDD_PASSWORD"], "Escape")
    finish(proc, "/auto, password dialog dismissed", timeout=30, code=3)
    check(not os.path.exists(target), "cancelled runs extract nothing")
    silent(desk, exe, "/silent, wrong password", 1, args=("/p=not-it",), target=target)

    # The destination cannot be made: a file stands where its parent folder should be.
    blocker = os.path.join(work, "blocker")
    with open(blocker, "wb") as f:
        f.write(b"a file, not a folder")
    target = os.path.join(blocker, "out")
    exe = maker.sfx("status-unreachable", archives["lzma"], settings(LANG_EN, target))
    silent(desk, exe, "/silent, unreachable destination", 1)
    bad_input(desk, exe, "/auto, unreachable destination", "ERR_ERROR_OCCURRED", 1)

    # A damaged entry, a missing volume, no payload: the self-extractors of /auto's bad input.
    for name, status in (("damaged-data", 1), ("missing-volume", 2)):
        silent(desk, os.path.join(work, name, name + ".exe"), "/silent, " + name, status,
               target=os.path.join(work, "out-" + name))
    silent(desk, os.path.join(work, "bad", "plain", "plain.exe"), "/silent, no payload", 2)


def interactive(desk, maker, work, lang=LANG_EN):
    """Password typed, Extract clicked, overwrite questions answered Y and N, a long entry cancelled."""
    what = "interactive run"
    src = os.path.join(work, "src-interactive")
    t = 1700000000
    write(os.path.join(src, "a-keep.txt"), b"new a\n", t)
    write(os.path.join(src, "b-keep.txt"), b"new b\n", t)
    # Random letters of 16 kinds: half the size under XZ, and slow to decode (literals nearly all).
    letters = bytes(0x41 + (b & 15) for b in range(256))
    write(os.path.join(src, "c-large.bin"), os.urandom(LARGE_MIB << 20).translate(letters), t)
    write(os.path.join(src, "d-after.txt"), b"after the large entry\n", t)
    # XZ on four threads writes it in seconds (LZMA took a minute); the stub decodes it on one.
    archive = zip_7zz(src, os.path.join(work, "interactive.zip"), "-mm=XZ", "-mx=1", "-mmt=4", "-mem=AES256",
                      "-p" + PASSWORD)
    target = os.path.join(work, "out-interactive")
    write(os.path.join(target, "a-keep.txt"), b"old a\n", t - 10)
    write(os.path.join(target, "b-keep.txt"), b"old b\n", t - 10)
    title = "Torvanix e2e interactive"
    exe = maker.sfx("interactive", archive, settings(lang, target, autoclose=0, title=title))
    shutil.rmtree(src)
    os.remove(archive)
    os.sync()  # the large files on disk before wine starts: a long write-back stalls wine's server
    top = os.path.dirname(os.path.dirname(exe))
    before = snapshot(top, target)

    # One thread, entry after entry: the large entry comes after the questions, so the Cancel meets it
    # half written (on workers it is written while the questions are asked: sfx_jobs_test.py covers
    # the questions and Cancel there).
    proc = desk.start(exe, "/j=1")
    main = desk.wait_window(title, timeout=60)
    if not check(main is not None, what + ": the main dialog appears"):
        finish(proc, what, timeout=5)
        return
    check(child(main, id=IDC_CHK_OVERWRITE)["checked"], what + ": the overwrite box starts ticked")
    check(child(main, id=IDC_EDIT_TARGET)["text"] == winpath(target), what + ": the target box holds TARGET")
    check(child(main, id=IDC_BTN_EXTRACT)["text"] == lang["BTN_EXTRACT"], what + ": the Extract caption")
    desk.click(child(main, id=IDC_CHK_OVERWRITE))
    time.sleep(0.3)
    main = desk.wait_window(title)
    check(not child(main, id=IDC_CHK_OVERWRITE)["checked"], what + ": the overwrite box cleared by a click")
    desk.click(child(main, id=IDC_BTN_EXTRACT))

    pw = desk.wait_window(lang["IDD_PASSWORD"])
    if check(pw is not None, what + ": Extract asks for the password"):
        desk.keys(lang["IDD_PASSWORD"], typed=PASSWORD)
        desk.shot(desk.wait_window(lang["IDD_PASSWORD"]), "password-dialog")
        desk.keys(lang["IDD_PASSWORD"], "Return")

    answers = [("a-keep.txt", "y"), ("b-keep.txt", "n")]
    for name, key in answers:
        q = desk.box(title, timeout=30)
        if not check(q is not None, what + ": the overwrite question for %s" % name):
            break
        buttons = [c["text"] for c in q["children"] if c["cls"].lower() == "button" and c["visible"]]
        check(buttons == [lang["MB_YES"], lang["MB_YES_ALL"], lang["MB_NO"], lang["MB_NO_ALL"], lang["MB_CANCEL"]],
              what + ": Yes, Yes to all, No, No to all and Cancel buttons %s" % buttons)
        if name == "a-keep.txt":
            desk.shot(q, "overwrite-question")
        desk.keys(title, key, at=q)
        desk.box(title, gone=True, timeout=10)

    # The large entry is being written now: Cancel stops it.
    end = time.time() + 30
    cancel = None
    while time.time() < end:
        main = desk.wait_window(title, timeout=5)
        cancel = main and child(main, id=IDCANCEL)
        if cancel and cancel["text"] == lang["BTN_CANCEL"]:
            break
        time.sleep(0.1)
    if check(cancel is not None and cancel["text"] == lang["BTN_CANCEL"], what + ": Cancel shown while extracting"):
        check(not child(main, id=IDC_BTN_EXTRACT)["enabled"], what + ": Extract disabled while extracting")
        desk.click(cancel)
        end = time.time() + 20
        idle = False
        while time.time() < end and not idle:
            main = desk.wait_window(title, timeout=5)
            idle = main is not None and child(main, id=IDCANCEL)["text"] == lang["BTN_CLOSE"]
            time.sleep(0.1)
        check(idle, what + ": after Cancel the dialog is idle again (Close caption)")
        check(desk.box(title, timeout=1) is None, what + ": a cancelled extraction shows no message")
    desk.keys(title, "Escape")
    finish(proc, what, timeout=30, code=3)  # the status of the last extraction: cancelled

    def content(name):
        p = os.path.join(target, name)
        return open(p, "rb").read() if os.path.exists(p) else None
    check(content("a-keep.txt") == b"new a\n", what + ": Y replaced a-keep.txt")
    check(content("b-keep.txt") == b"old b\n", what + ": N kept b-keep.txt")
    large = os.path.join(target, "c-large.bin")
    check(not os.path.exists(large) or os.path.getsize(large) < LARGE_MIB << 20,
          what + ": the cancelled entry was not written whole")
    check(content("d-after.txt") is None, what + ": nothing was extracted after the cancel")
    check(snapshot(top, target) == before, what + ": nothing written outside the destination")


def set_dpi(dpi):
    """The DPI wine gives the programs started from now on (LogPixels of HKCU\\Control Panel\\Desktop)."""
    subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def inside(window, what):
    """Every visible control lies inside the window."""
    outside = [c["id"] for c in window["children"] if c["visible"] and not (
        c["x"] >= window["x"] and c["y"] >= window["y"] and c["x"] + c["w"] <= window["x"] + window["w"] and
        c["y"] + c["h"] <= window["y"] + window["h"])]
    return check(not outside, what + ": every control inside the window (outside: %s)" % outside)


def dpi_windows(desk, maker, work, archive):
    """The main dialog with its MESSAGE panel, the password dialog and the overwrite question at 96,
    120, 144 and 192 DPI: each grows with the DPI and keeps its controls inside; a screenshot of each."""
    sizes = {}
    try:
        for dpi in (96, 120, 144, 192):
            what = "%d DPI" % dpi
            set_dpi(dpi)
            # The destination a publisher would set, inside the wine prefix's drive C:.
            target = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "Public", "Documents", "Demo")
            shutil.rmtree(target, ignore_errors=True)
            write(os.path.join(target, "readme.txt"), b"old", 1700000000)
            title = "Torvanix SFX demo %d" % dpi
            text = ("Welcome to the Torvanix SFX demo.\\nThis text comes from the MESSAGE setting. "
                    "https://example.com/torvanix")
            exe = maker.sfx("dpi-%d" % dpi, archive, settings(LANG_EN, target, autoclose=0, title=title,
                                                               message=text, target_win=DEMO_TARGET))
            proc = desk.start(exe)
            main = desk.wait_window(title, timeout=60)
            if check(main is not None, what + ": the main dialog appears"):
                inside(main, what + ", main dialog")
                desk.shot(main, "dpi-%d-main" % dpi)
                desk.click(child(main, id=IDC_CHK_OVERWRITE))
                time.sleep(0.3)
                desk.click(child(main, id=IDC_BTN_EXTRACT))
                pw = desk.wait_window(LANG_EN["IDD_PASSWORD"])
                if check(pw is not None, what + ": the password dialog appears"):
                    inside(pw, what + ", password dialog")
                    desk.keys(LANG_EN["IDD_PASSWORD"], typed=PASSWORD)
                    desk.shot(desk.wait_window(LANG_EN["IDD_PASSWORD"]), "dpi-%d-password" % dpi)
                    desk.keys(LANG_EN["IDD_PASSWORD"], "Return")
                q = desk.box(title, timeout=30)
                if check(q is not None, what + ": the overwrite question appears"):
                    inside(q, what + ", overwrite question")
                    buttons = [c for c in q["children"] if c["visible"]]
                    check(len(buttons) == 5, what + ": five buttons in the question")
                    sizes[dpi] = (main["w"], main["h"], pw["w"] if pw else 0, buttons[0]["h"] if buttons else 0)
                    desk.shot(q, "dpi-%d-question" % dpi)
                    desk.keys(title, "c", at=q)  # Cancel: the extraction ends there
                desk.box(title, gone=True, timeout=10)
                desk.keys(title, "Escape")
            finish(proc, what, timeout=30, code=3)
            shutil.rmtree(target, ignore_errors=True)
    finally:
        set_dpi(96)
    if 96 in sizes:
        for dpi, size in sizes.items():
            ratios = [s / b for s, b in zip(size, sizes[96]) if b]
            check(all(abs(r / (dpi / 96) - 1) < 0.1 for r in ratios),
                  "%d DPI: the windows grow by %.2f (%s)" % (dpi, dpi / 96, ", ".join("%.2f" % r for r in ratios)))


KOREAN_FONT = ("NanumGothic.ttf", "NanumGothic")  # Debian's fonts-nanum (build.sh installs it)
KOREAN_FONT_FILE = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"  # where wine finds it through fontconfig
FONT_LINKS = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"


@contextlib.contextmanager
def korean_fonts():
    """Wine maps the dialogs' font, MS Shell Dlg, to Tahoma, which has no Hangul: Korean captions show
    as boxes (the caption's bold font and the MESSAGE panel even through Tahoma's font link). While this
    holds, wine's Tahoma is out of the prefix's Fonts folder and NanumGothic comes first in Tahoma's font
    link, so the windows are drawn in a Korean font as on a Korean Windows (whose Korean fonts draw the
    backslash as a won sign); afterwards both are put back, and the other pictures keep wine's fonts."""
    if not check(os.path.isfile(KOREAN_FONT_FILE), "screenshot: %s installed (fonts-nanum)" % KOREAN_FONT_FILE):
        yield
        return
    fonts = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "Fonts")
    aside = os.path.join(os.environ["WINEPREFIX"], "fonts-aside")
    os.makedirs(aside, exist_ok=True)
    tahoma = [f for f in os.listdir(fonts) if f.lower().startswith("tahoma")]
    for f in tahoma:
        os.replace(os.path.join(fonts, f), os.path.join(aside, f))
    q = subprocess.run(["wine", "reg", "query", FONT_LINKS, "/v", "Tahoma"], capture_output=True,
                       stdin=subprocess.DEVNULL)
    m = re.search(r"^\s*Tahoma\s+REG_MULTI_SZ\s+(.*?)\s*$", q.stdout.decode("utf-8", "replace"), re.M)
    old = m.group(1) if m else None

    def link(value):
        cmd = ["wine", "reg", "add" if value else "delete", FONT_LINKS, "/v", "Tahoma", "/f"]
        if value:
            cmd += ["/t", "REG_MULTI_SZ", "/d", value]
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    link(",".join(KOREAN_FONT) + ("\\0" + old if old else ""))
    try:
        yield
    finally:
        link(old)
        for f in tahoma:
            os.replace(os.path.join(aside, f), os.path.join(fonts, f))


def brand_icon(path):
    """A publisher's icon, unlike ours: an orange disc with a white arrow into a tray, at 16, 32 and 48
    pixels (32-bit images with alpha, four samples a side per pixel)."""
    def cover(x, y):
        if (x - 0.5) ** 2 + (y - 0.5) ** 2 > 0.47 ** 2:
            return None
        arrow = (abs(x - 0.5) < 0.08 and 0.2 < y < 0.5) or (0.46 < y < 0.7 and abs(x - 0.5) < (0.7 - y) * 1.15)
        tray = 0.74 < y < 0.8 and 0.26 < x < 0.74
        return (255, 255, 255) if arrow or tray else (0x00, 0x51, 0xE6)  # BGR: white, orange

    images = []
    for n in (16, 32, 48):
        pixels = bytearray()
        mask = bytearray()
        for row in range(n - 1, -1, -1):  # bottom-up
            bits = 0
            for col in range(n):
                sums, hits = [0, 0, 0], 0
                for sy in range(4):
                    for sx in range(4):
                        c = cover((col + (sx + 0.5) / 4) / n, (row + (sy + 0.5) / 4) / n)
                        if c:
                            hits += 1
                            sums = [a + b for a, b in zip(sums, c)]
                pixels += bytes([v // hits for v in sums] if hits else [0, 0, 0]) + bytes([hits * 255 // 16])
                bits = bits << 1 | (hits == 0)
            mask += (bits << (32 - n % 32) % 32).to_bytes((n + 31) // 32 * 4, "big")
        head = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
        images.append((n, head + bytes(pixels) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), at)
        at += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in images))
    return path


def readme_shots(desk, maker, work, source_zip, source):
    """The README's pictures, with the destination a publisher would set: the main dialog, the MESSAGE
    panel, and a branded self-extractor with Korean captions, built by tvsfx make with the publisher's
    icon and version information."""
    if not desk.shots:
        return
    text_en = ("Welcome to the Torvanix SFX demo.\\nThis text comes from the MESSAGE setting of the archive "
               "comment.\\nhttps://example.com/torvanix")
    for name, title, message in (("main-dialog", "Demo Setup", None),
                                 ("message-panel", "Torvanix SFX demo", text_en)):
        exe = maker.sfx("shot-" + name, source_zip, settings(LANG_EN, os.path.join(work, "out-unused"), autoclose=0,
                                                             title=title, message=message,
                                                             target_win=DEMO_TARGET))
        shoot(desk, exe, name, title)

    title = "토르바닉스 데모 설치"
    text_ko = "토르바닉스 SFX 데모에 오신 것을 환영합니다.\\n이 글은 MESSAGE 설정에서 옵니다.\\nhttps://example.com/torvanix"
    brand = ["--icon", winpath(brand_icon(os.path.join(work, "brand.ico"))),
             "--version-info", "CompanyName=Example Ltd", "--version-info", "ProductName=토르바닉스 데모",
             "--version-info", "FileDescription=토르바닉스 데모 설치", "--version-info", "FileVersion=2.4.0.17",
             "--version-info", "ProductVersion=2.4"]
    exe = maker.make("shot-korean-branded", source, settings(LANG_KO, os.path.join(work, "out-unused"),
                                                             autoclose=0, title=title, message=text_ko,
                                                             target_win=DEMO_TARGET), extra=brand)
    with korean_fonts():
        shoot(desk, exe, "korean-branded", title)


def shoot(desk, exe, name, title):
    """One picture of the main dialog as it starts, then Escape."""
    proc = desk.start(exe)
    main = desk.wait_window(title)
    if check(main is not None, "screenshot %s: the dialog appears" % name):
        check(child(main, id=IDC_EDIT_TARGET)["text"] == DEMO_TARGET, "screenshot %s: TARGET shown" % name)
        desk.shot(main, name)
        desk.keys(title, "Escape")
    finish(proc, "screenshot " + name, timeout=30)


def auto_runs(desk, maker, work, source, archives, args):
    """make-sfx.py's findings, then /auto over every kind of archive in English and in Korean, continuation
    volumes, the completion message, XZ under every check."""
    stub_size = os.path.getsize(args.stub) + 12
    # A method the stub cannot extract: make-sfx.py names the entry.
    bzip2 = zip_7zz(source, os.path.join(work, "bzip2.zip"), "-mm=BZip2")
    r = subprocess.run([sys.executable, args.make_sfx, "--stub", args.stub, "--settings",
                        os.path.join(ROOT, "examples", "demo-settings.txt"), "-o", os.path.join(work, "bzip2.exe"),
                        "--zip", bzip2], capture_output=True, text=True)
    check(r.returncode == 0 and "readme.txt uses bzip2 (method 12)" in r.stderr,
          "make-sfx.py warns about a bzip2 entry: %r" % r.stderr[-200:])
    r = subprocess.run([sys.executable, args.make_sfx, "--stub", args.stub, "--settings",
                        os.path.join(ROOT, "examples", "demo-settings.txt"), "-o", os.path.join(work, "deflate.exe"),
                        "--zip", archives["deflate"]], capture_output=True, text=True)
    check(r.returncode == 0 and r.stderr == "", "make-sfx.py is silent about a Deflate zip: %r" % r.stderr[-200:])

    # /auto runs: every kind of archive, in English and in Korean.
    for kind, archive in archives.items():
        for code, lang in (("en", LANG_EN), ("ko", LANG_KO)):
            name = "%s-%s" % (kind, code)
            target = os.path.join(work, "out-" + name)
            encrypted = kind in ("aes256", "zipcrypto")
            exe = maker.sfx(name, archive, settings(lang, target, env_target=(code == "ko")))
            run_auto(desk, exe, source, target, "/auto %s" % name, password=PASSWORD if encrypted else None,
                     lang=lang, env={"TVX_E2E_OUT": winpath(work)})

    # Continuation volumes: the stub whole in X.exe, entries running across X.e01 into X.e02.
    target = os.path.join(work, "out-volumes")
    exe = maker.sfx("volumes", archives["lzma"], settings(LANG_EN, target), split="%d,%d" % (stub_size + 150000, 60000))
    check(os.path.exists(exe[:-4] + ".e01") and os.path.exists(exe[:-4] + ".e02"), "volumes: X.e01 and X.e02 made")
    run_auto(desk, exe, source, target, "/auto volumes X.exe, X.e01, X.e02")

    # The completion message with AUTOCLOSE=0, in Korean.
    target = os.path.join(work, "out-completed")
    title = "토르바닉스 시험"
    exe = maker.sfx("completed", archives["xz"], settings(LANG_KO, target, autoclose=0, title=title))
    run_auto(desk, exe, source, target, "/auto AUTOCLOSE=0", lang=LANG_KO, completed=title)

    xz_checks(desk, maker, work)


def bad_inputs(desk, maker, work, source, archives, args):
    """Bad input under /auto: each ends with its message and status; then every ending of an unattended
    run under /auto and /silent (exit_statuses, which runs some of these self-extractors again)."""
    stub_size = os.path.getsize(args.stub) + 12
    bad = os.path.join(work, "bad")
    os.makedirs(bad)
    plain = os.path.join(bad, "plain", "plain.exe")
    os.makedirs(os.path.dirname(plain))
    shutil.copy(args.stub, plain)
    bad_input(desk, plain, "a stub with no payload", "failure", 2)
    bad_input(desk, plain, "a stub with no payload, Korean user", "failure", 2, title=TITLE_KO,
              env={"LANG": "ko_KR.UTF-8", "LC_ALL": "ko_KR.UTF-8"})

    nocomment = os.path.join(bad, "nocomment", "nocomment.exe")
    os.makedirs(os.path.dirname(nocomment))
    with zipfile.ZipFile(os.path.join(bad, "nc.zip"), "w") as z:
        z.writestr("a.txt", b"no comment here")
    with open(args.stub, "rb") as f:
        stub = f.read()
    with open(nocomment, "wb") as f:
        f.write(stub + b"DIZEROZUVER\0" + open(os.path.join(bad, "nc.zip"), "rb").read())
    bad_input(desk, nocomment, "a payload without a comment", "failure", 2)

    target = os.path.join(work, "out-damaged-data")
    exe = maker.sfx("damaged-data", archives["lzma"], settings(LANG_EN, target))
    data = bytearray(open(exe, "rb").read())
    at = data.find(b"pattern.bin", stub_size)  # the local header's name; the entry data follow
    for i in range(at + 400, at + 420):
        data[i] ^= 0x5A
    open(exe, "wb").write(data)
    bad_input(desk, exe, "a damaged entry", "ERR_ERROR_OCCURRED", 1, target=target)

    # Dictionaries the 32-bit stub cannot allocate, declared by pattern.bin's LZMA properties
    # (the data, made with a small one, decode under any larger): 4 GiB - 1, beyond what a decoder
    # may take, fails that entry alone; 1 GiB may or may not be had in the address space, and
    # either extracts the file whole or fails it, never the program.
    for dictionary, name in ((0xFFFFFFFF, "dictionary-4g"), (1 << 30, "dictionary-1g")):
        target = os.path.join(work, "out-" + name)
        exe = maker.sfx(name, archives["lzma"], settings(LANG_EN, target))
        data = bytearray(open(exe, "rb").read())
        at = data.find(b"data/pattern.bin", stub_size) - 30  # the local header
        name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
        props = at + 30 + name_length + extra_length + 4  # behind the LZMA version and properties size
        struct.pack_into("<I", data, props + 1, dictionary)
        open(exe, "wb").write(data)
        if dictionary > 1 << 30:
            bad_input(desk, exe, "a 4 GiB dictionary", "ERR_ERROR_OCCURRED", 1, target=target)
            got = tree(target)
            check("data/pattern.bin" not in got and
                  got.get("readme.txt", ("", b""))[1] == tree(source)["readme.txt"][1],
                  "a 4 GiB dictionary: that entry fails alone")
        else:
            proc = desk.start(exe, "/silent")
            try:
                rc = proc.wait(120)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                rc = proc.wait()
            got = tree(target)
            whole = got.get("data/pattern.bin", ("", None))[1] == tree(source)["data/pattern.bin"][1]
            check((rc == 0 and whole) or (rc == 1 and "data/pattern.bin" not in got),
                  "a 1 GiB dictionary: the file whole (status 0) or failed (status 1), status %d" % rc)

    target = os.path.join(work, "out-damaged-directory")
    exe = maker.sfx("damaged-directory", archives["lzma"], settings(LANG_EN, target))
    data = bytearray(open(exe, "rb").read())
    for sig in (b"PK\x01\x02", b"PK\x03\x04"):
        at = data.find(sig, stub_size)
        while at >= 0:
            data[at:at + 4] = b"XXXX"
            at = data.find(sig, at + 4)
    open(exe, "wb").write(data)
    bad_input(desk, exe, "a damaged directory", "failure", 2, target=target)
    check(not os.path.exists(target), "a damaged directory: no destination folder made")

    target = os.path.join(work, "out-wrong-password")
    exe = maker.sfx("wrong-password", archives["aes256"], settings(LANG_EN, target))
    bad_input(desk, exe, "a wrong password", "ERR_INVALID_PASSWORD", 1, password="not-it", target=target)
    written = [k for k, v in tree(target).items() if v[0] == "file"] if os.path.isdir(target) else []
    check(not written, "a wrong password: no file extracted %s" % written)

    target = os.path.join(work, "out-missing-volume")
    exe = maker.sfx("missing-volume", archives["lzma"], settings(LANG_EN, target),
                    split="%d,%d" % (stub_size + 150000, 60000))
    os.remove(exe[:-4] + ".e02")
    bad_input(desk, exe, "a missing continuation volume", "failure", 2, target=target)
    check(not os.path.exists(target), "a missing continuation volume: no destination folder made")

    exit_statuses(desk, maker, work, source, archives)


SECTIONS = {
    "auto": auto_runs,
    "made": lambda desk, maker, work, source, archives, args: made_volumes_signed(desk, maker, work, source),
    "made_lzma": lambda desk, maker, work, source, archives, args: made_by_tvsfx(desk, maker, work, source,
                                                                                 ("lzma", "xz")),
    "bad": bad_inputs,
    "interactive": lambda desk, maker, work, source, archives, args: interactive(desk, maker, work),
    "windows": lambda desk, maker, work, source, archives, args: (
        dpi_windows(desk, maker, work, archives["aes256"]), readme_shots(desk, maker, work, archives["lzma"], source)),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--section", required=True, choices=sorted(SECTIONS))
    ap.add_argument("--stub", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--make-sfx", required=True)
    ap.add_argument("--tvsfx", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--screenshots")
    args = ap.parse_args()
    require_display("sfx e2e")
    tvx_env.require_programs("xdotool", "import", "wine", "7zz", "zip", "xz", "openssl", "osslsigncode")

    for a in ("stub", "probe", "make_sfx", "tvsfx"):
        setattr(args, a, os.path.abspath(getattr(args, a)))
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    desk = Desktop(args)
    maker = Maker(args, work)
    started = time.time()

    source = make_source(os.path.join(work, "src"))
    archives = {
        "lzma": zip_7zz(source, os.path.join(work, "lzma.zip"), "-mm=LZMA"),
        "xz": zip_7zz(source, os.path.join(work, "xz.zip"), "-mm=XZ"),
        "aes256": zip_7zz(source, os.path.join(work, "aes256.zip"), "-mm=LZMA", "-mem=AES256", "-p" + PASSWORD),
        "zipcrypto": zip_infozip(source, os.path.join(work, "zipcrypto.zip"), "-0", "-P", PASSWORD),
        "deflate": zip_infozip(source, os.path.join(work, "deflate.zip")),
    }
    SECTIONS[args.section](desk, maker, work, source, archives, args)

    print("%d checks failed; %.0f s" % (len(failures), time.time() - started))
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
