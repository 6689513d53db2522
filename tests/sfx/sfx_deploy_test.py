#!/usr/bin/env python3
"""End-to-end tests under wine of the real stub run as a deployment script
runs it: the unattended switches, the statuses a script branches on, the log,
and a branded build's windows.

Made at test time: a small tree zipped by 7zz (plain and WinZip AES-256),
turned into self-extractors with scripts/make-sfx.py; the program RUN starts
is a copy of tvx_win_probe.exe extracted with the files (it lists the windows
and ends with 0).

- /S and /VERYSILENT extract as /silent does: status 0, no window.
- An unknown switch: under /silent status 2, nothing written, no window;
  without it the usage alone, in the program's box under the build's TITLE,
  then status 2; the dialog never opens.
- A relative /D= (started in a folder of the test's): the files go below
  the folder the program was started in, and RUN, extracted there, starts.
- /log= (relative too): every entry's line, RUN's, the final status; the
  password given with /p= is not in it.
- RUN that names nothing, and RUN naming an extracted setup.exe that is no
  program: one box under TITLE naming it with the system's reason for each
  (not found; not a valid program), the log the same, no completion
  message, status 4.
- A damaged entry: the error box names the entry and says "damaged".
- A Korean build: the completion and the error box say the Korean [LANG]
  texts, and their button the Korean MB_OK; a Korean volume set missing a
  volume says MSG_MISSING_VOLUME naming the file, under TITLE, with the
  Korean MB_OK (its first file carries them: the settings are in the last
  volume).
- WAIT=1 with a setup program that sleeps, writes into the destination and
  exits 7: the self-extractor ends after it, with 7. CLEANUP=1: what the run
  extracted is gone afterwards, what was there before and what the setup
  program wrote stays; a destination the run made and left empty is gone.
- The dialog before extracting: Open Folder disabled while the destination
  does not exist; the empty progress bar drawn as a bar (on the screen: its
  track neither the dialog's colour nor the white of the text box, inside
  a frame).
- The manifest of a plain and of a branded build, read back through the
  system's activation context: the supportedOS of Vista to 11.
- A branded build: no window title or control text of any run says
  "Torvanix" (the message boxes' texts included).

usage: tvx_wine.sh run PREFIX --display sfx_deploy_test.py --stub torvanix-sfx.exe
           --probe tvx_win_probe.exe --run-probe tvx_run_probe.exe --make-sfx scripts/make-sfx.py
           --tvsfx tvsfx.exe --work DIR
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sfx_e2e_test as e2e  # noqa: E402

check = e2e.check
winpath = e2e.winpath
ROOT = e2e.ROOT
BRAND = "Acme Setup"
IDC_BTN_OPEN_FOLDER = 1004
IDC_PROGRESS = 1008
PASSWORD = "deploy-Pa55word"
seen_texts = []  # every window title and control text seen in the branded runs


def settings(target_win, run=None, autoclose=1, lang=None, extra=()):
    lines = ["[CONFIG]", "TARGET=" + target_win, "TITLE=" + BRAND, "AUTOCLOSE=%d" % autoclose]
    if run:
        lines.append("RUN=" + run)
    lines += list(extra)
    lines.append("[LANG]")
    lines += ["%s=%s" % kv for kv in (lang or e2e.LANG_EN).items()]
    return "\r\n".join(lines) + "\r\n"


def start(exe, *argv, cwd=None):
    return subprocess.Popen(["wine", exe, *argv], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def watch_windows(desk, proc, seconds):
    """The windows of the desktop while proc runs (at most seconds), every title and text kept."""
    end = time.time() + seconds
    seen = []
    while proc.poll() is None and time.time() < end:
        for w in desk.windows():
            seen.append(w)
            seen_texts.append(w["title"])
            seen_texts.extend(c["text"] for c in w["children"])
        time.sleep(0.2)
    return seen


def box_buttons(box):
    return [c["text"] for c in box["children"] if c["cls"].lower() == "button" and c["visible"]]


def message_box(desk, timeout=60):
    """The message box titled BRAND (the main dialog has the same title, and a target box); its title and
    every text of it are kept for the brand check."""
    end = time.time() + timeout
    while time.time() < end:
        boxes = [w for w in desk.windows() if w["title"] == BRAND and e2e.system_box_text(w) and
                 not e2e.child(w, id=e2e.IDC_EDIT_TARGET)]
        if boxes:
            seen_texts.append(boxes[0]["title"])
            seen_texts.extend(c["text"] for c in boxes[0]["children"])
            return boxes[0]
        time.sleep(0.2)
    return None


def dismiss(desk, box):
    """Clicks the box's first button (its title is shared with the main dialog, so no keys by title)."""
    buttons = [c for c in box["children"] if c["cls"].lower() == "button" and c["visible"]]
    if buttons:
        desk.click(buttons[0])


def read_log(path):
    with open(path, "rb") as f:
        data = f.read()
    data.decode("utf-8")  # fails the test when the log is not UTF-8
    return data.decode("utf-8").split("\r\n")


def silent_spellings(desk, maker, work, source, archive):
    # Names that differ in more than case: the Windows side does not tell case apart.
    for name, spelling in (("s", "/S"), ("verysilent", "/VERYSILENT"), ("hyphen", "-verysilent")):
        target = os.path.join(work, "out-spelling-" + name)
        exe = maker.sfx("spelling-" + name, archive, settings(winpath(target)))
        proc = start(exe, spelling)
        seen = watch_windows(desk, proc, 60)
        e2e.finish(proc, spelling, code=0)
        check(not seen, spelling + ": no window %s" % [w["title"] for w in seen])
        e2e.compare_trees(source, target, spelling)


def refused_switches(desk, maker, work, archive):
    target = os.path.join(work, "out-refused")
    exe = maker.sfx("refused", archive, settings(winpath(target)))
    for argv in (("/silent", "/bogus"), ("/VERYSILENT", "/SUPPRESSMSGBOXES"), ("/S", "/LOG")):
        proc = start(exe, *argv)
        seen = watch_windows(desk, proc, 60)
        e2e.finish(proc, "%s: refused" % " ".join(argv), code=2)
        check(not seen, "%s: no window" % " ".join(argv))
    check(not os.path.exists(target), "refused switches under /silent: nothing extracted")

    for argv in (("/bogus",), ("/auto", "setup")):
        what = "%s: the usage" % " ".join(argv)
        proc = start(exe, *argv)
        box = desk.wait_window(BRAND, timeout=60)
        if check(box is not None, what + ": a box titled '%s'" % BRAND):
            seen_texts.append(box["title"])
            seen_texts.extend(c["text"] for c in box["children"])
            check(box_buttons(box) == ["OK"], what + ": one OK button %s" % box_buttons(box))
            check(e2e.drawn_text(box), what + ": the program's own box")
            others = [w["title"] for w in desk.windows() if w["title"] != BRAND]
            check(not others, what + ": the only window (%s)" % others)
            desk.keys(BRAND, "Return")
        e2e.finish(proc, what, timeout=30, code=2)
    check(not os.path.exists(target), "refused switches: nothing extracted")


def relative_destination_and_log(desk, maker, work, source, archive, probe):
    """/D=.\\q7 and /log=setup.log from a start folder; RUN is the extracted probe."""
    tree_with_run = os.path.join(work, "src-run")
    shutil.copytree(source, tree_with_run)
    shutil.copy(probe, os.path.join(tree_with_run, "post-install.exe"))
    zipped = e2e.zip_7zz(tree_with_run, os.path.join(work, "run-aes.zip"), "-mm=LZMA", "-mem=AES256",
                         "-p" + PASSWORD)
    exe = maker.sfx("relative", zipped, settings(winpath(os.path.join(work, "out-unused")), run="post-install.exe"))
    begin = os.path.join(work, "start here")
    os.makedirs(begin)
    proc = start(exe, "/silent", "/p=" + PASSWORD, "/log=setup.log", "/D=.\\q7", cwd=begin)
    e2e.finish(proc, "relative /D= and /log=", timeout=120, code=0)
    e2e.compare_trees(tree_with_run, os.path.join(begin, "q7"), "relative /D=: below the start folder")
    check(not os.path.exists(os.path.join(work, "out-unused")), "relative /D=: TARGET is not used")
    log = os.path.join(begin, "setup.log")
    if not check(os.path.exists(log), "relative /log=: the log is in the start folder"):
        return
    lines = read_log(log)
    extracted = sorted(l[len("extracted: "):].replace("\\", "/") for l in lines if l.startswith("extracted: "))
    files = sorted(k + "/" if v[0] == "dir" else k for k, v in e2e.tree(tree_with_run).items())
    check(extracted == files, "the log names every entry (%s)" % [f for f in files if f not in extracted])
    check("run: post-install.exe: started" in lines, "the log tells RUN started")
    check(lines[-2:] == ["status: 0", ""], "the log ends with the status %s" % lines[-3:])
    check(PASSWORD not in "\n".join(lines), "the log never holds the password")


def run_cannot_start(desk, maker, work, source):
    """RUN naming nothing, and RUN naming an extracted setup.exe that is no program: each one box naming
    it with the system's reason (file not found; not a valid program), no completion message, status 4."""
    tree = os.path.join(work, "src-not-a-program")
    shutil.copytree(source, tree)
    with open(os.path.join(tree, "setup.exe"), "wb") as f:
        f.write(b"This text is no program.\r\n" * 40)
    archive = e2e.zip_7zz(tree, os.path.join(work, "not-a-program.zip"), "-mm=LZMA")
    reasons = {}
    for name, run in (("missing", "missing-setup.exe /q"), ("not-a-program", "setup.exe /q")):
        what = "RUN %s" % name
        program = run.split()[0]
        target = os.path.join(work, "out-run-" + name)
        log = os.path.join(work, "run-%s.log" % name)
        exe = maker.sfx("run-" + name, archive, settings(winpath(target), run=run, autoclose=0))
        proc = start(exe, "/auto", "/log=" + winpath(log))
        box = message_box(desk)
        if check(box is not None, what + ": a box titled '%s'" % BRAND):
            text = e2e.system_box_text(box) or ""
            lines = text.split("\r\n")
            check(len(lines) == 4 and lines[0].startswith("The program to run after extracting could not") and
                  lines[2] == " - " + program, what + ": the box names it (%r)" % text)
            reasons[name] = lines[-1]
            check(e2e.drawn_text(box) and box_buttons(box) == ["OK"], what + ": the program's own box, OK")
            dismiss(desk, box)
        # No completion message follows: the run ends with status 4.
        seen = watch_windows(desk, proc, 30)
        texts = [e2e.system_box_text(w) for w in seen if e2e.system_box_text(w)]
        check(e2e.LANG_EN["MSG_COMPLETED"] not in texts, what + ": no completion message %s" % texts)
        e2e.finish(proc, what, timeout=30, code=4)
        check(os.path.exists(os.path.join(target, "readme.txt")), what + ": the files were extracted")
        lines = read_log(log) if os.path.exists(log) else []
        said = "run: %s: could not be started: %s" % (program, reasons.get(name))
        check(said in lines, what + ": the log gives the same reason %s" % lines[-4:])
    missing, bad = reasons.get("missing", ""), reasons.get("not-a-program", "")
    print("reasons: missing %r, not a program %r" % (missing, bad))
    check("not found" in missing.lower(), "RUN missing: the reason is that the file is not there (%r)" % missing)
    check(bad and "not found" not in bad.lower() and "%1" not in bad,
          "RUN not a program: the reason is the system's for a file that is no program (%r)" % bad)


def damaged_entry(desk, maker, work, archive, stub_size):
    target = os.path.join(work, "out-damaged")
    exe = maker.sfx("damaged", archive, settings(winpath(target)))
    data = bytearray(open(exe, "rb").read())
    at = data.find(b"pattern.bin", stub_size)
    for i in range(at + 400, at + 420):
        data[i] ^= 0x5A
    open(exe, "wb").write(data)
    log = os.path.join(work, "damaged.log")
    proc = start(exe, "/auto", "/log=" + winpath(log))
    box = message_box(desk)
    if check(box is not None, "damaged entry: a box titled '%s'" % BRAND):
        text = e2e.system_box_text(box) or ""
        check(text.startswith(e2e.LANG_EN["ERR_ERROR_OCCURRED"] + "\r\n\r\n - data\\pattern.bin\r\n"),
              "damaged entry: the box names the entry (%r)" % text)
        check(text.endswith("The data are damaged."), "damaged entry: and says why (%r)" % text)
        check(e2e.drawn_text(box) and box_buttons(box) == ["OK"], "damaged entry: the program's own box, OK")
        dismiss(desk, box)
    e2e.finish(proc, "damaged entry", timeout=30, code=1)
    lines = read_log(log) if os.path.exists(log) else []
    check("failed: data\\pattern.bin: The data are damaged." in lines, "damaged entry: the log says it %s" % lines)
    check("status: 1" in lines, "damaged entry: the log's status")


def korean_boxes(desk, maker, work, source, archive, stub_size):
    """A Korean, branded build run by a user of another language: the completion and the error box say
    the [LANG] texts, their one button the settings' MB_OK."""
    ko = e2e.LANG_KO
    target = os.path.join(work, "out-korean")
    exe = maker.sfx("korean-done", archive, settings(winpath(target), lang=ko, autoclose=0))
    proc = start(exe, "/auto")
    box = message_box(desk)
    if check(box is not None, "Korean completion: a box titled '%s'" % BRAND):
        check(e2e.system_box_text(box) == ko["MSG_COMPLETED"], "Korean completion: MSG_COMPLETED (%r)" %
              e2e.system_box_text(box))
        check(box_buttons(box) == [ko["MB_OK"]], "Korean completion: its button %s" % box_buttons(box))
        dismiss(desk, box)
    main = desk.wait_window(BRAND, timeout=30)
    if main is not None:
        seen_texts.extend(c["text"] for c in main["children"])
        desk.keys(BRAND, "Escape")
    e2e.finish(proc, "Korean completion", timeout=30, code=0)
    e2e.compare_trees(source, target, "Korean completion")

    exe = maker.sfx("korean-damaged", archive, settings(winpath(os.path.join(work, "out-korean-damaged")), lang=ko))
    data = bytearray(open(exe, "rb").read())
    at = data.find(b"pattern.bin", stub_size)
    for i in range(at + 400, at + 420):
        data[i] ^= 0x5A
    open(exe, "wb").write(data)
    proc = start(exe, "/auto")
    box = message_box(desk)
    if check(box is not None, "Korean error: a box titled '%s'" % BRAND):
        text = e2e.system_box_text(box) or ""
        check(text.startswith(ko["ERR_ERROR_OCCURRED"] + "\r\n\r\n - data\\pattern.bin\r\n"),
              "Korean error: ERR_ERROR_OCCURRED naming the entry (%r)" % text)
        check(box_buttons(box) == [ko["MB_OK"]], "Korean error: its button %s" % box_buttons(box))
        dismiss(desk, box)
    e2e.finish(proc, "Korean error", timeout=30, code=1)


def missing_volume(desk, maker, work, source):
    """A Korean, branded volume set by tvsfx make whose OUT.e02 is gone: the message its first file
    carries for this (the settings are at the end of the last volume), in Korean, under TITLE, with the
    Korean OK, naming the file; status 2, nothing extracted."""
    ko = dict(e2e.LANG_KO, MSG_MISSING_VOLUME="설치 파일의 일부가 없습니다.")
    target = os.path.join(work, "out-missing-volume")
    exe = maker.make("missing-volume", source, settings(winpath(target), lang=ko), method="store",
                     volume_size="256K")
    base = exe[:-4]
    if not check(os.path.exists(base + ".e02"), "missing volume: the set has OUT.e02"):
        return
    os.remove(base + ".e02")
    proc = start(exe, "/auto")
    box = message_box(desk)
    if check(box is not None, "missing volume: a box titled '%s'" % BRAND):
        text = e2e.system_box_text(box) or ""
        check(text == ko["MSG_MISSING_VOLUME"] + "\r\n\r\n - " + winpath(base + ".e02"),
              "missing volume: the Korean text naming the file (%r)" % text)
        check(box_buttons(box) == [ko["MB_OK"]], "missing volume: its button %s" % box_buttons(box))
        dismiss(desk, box)
    e2e.finish(proc, "missing volume", timeout=30, code=2)
    check(not os.path.exists(target), "missing volume: nothing extracted")


def wait_and_cleanup(desk, maker, work, source, run_probe):
    tree_with_setup = os.path.join(work, "src-setup")
    shutil.copytree(source, tree_with_setup)
    shutil.copy(run_probe, os.path.join(tree_with_setup, "setup.exe"))
    zipped = e2e.zip_7zz(tree_with_setup, os.path.join(work, "setup.zip"), "-mm=LZMA")
    names = sorted(e2e.tree(tree_with_setup))

    # WAIT: the setup program takes its time, leaves a file, and fails with 7.
    target = os.path.join(work, "out-wait")
    exe = maker.sfx("wait", zipped, settings(winpath(target), run="setup.exe sleep=2000 write=setup.log exit=7",
                                             extra=("WAIT=1",)))
    started = time.time()
    e2e.finish(start(exe, "/silent"), "WAIT=1: the setup program's status", timeout=120, code=7)
    check(time.time() - started >= 2, "WAIT=1: the self-extractor ended after its setup program")
    check(os.path.exists(os.path.join(target, "setup.log")), "WAIT=1: the setup program ran in the destination")
    check(sorted(k for k in e2e.tree(target) if k != "setup.log") == names, "WAIT=1: the extracted files stay")

    # CLEANUP into a folder that was there, with a file of its own and one the archive replaces.
    target = os.path.join(work, "out-cleanup")
    os.makedirs(os.path.join(target, "data"))
    with open(os.path.join(target, "mine.txt"), "wb") as f:
        f.write(b"the user's")
    with open(os.path.join(target, "readme.txt"), "wb") as f:
        f.write(b"an older readme")
    exe = maker.sfx("cleanup", zipped, settings(winpath(target), run="setup.exe write=setup.log exit=0",
                                                extra=("WAIT=1", "CLEANUP=1")))
    e2e.finish(start(exe, "/silent"), "CLEANUP=1 in a folder that was there", timeout=120, code=0)
    left = sorted(e2e.tree(target)) if os.path.isdir(target) else []
    # readme.txt and data/ were there before (readme.txt replaced): they stay.
    check(left == ["data", "mine.txt", "readme.txt", "setup.log"],
          "CLEANUP=1: only what the run made is gone %s" % left)

    # CLEANUP into a folder the run makes: nothing is left.
    target = os.path.join(work, "temp", "Product-setup")
    exe = maker.sfx("bootstrap", zipped, settings(winpath(target), run="setup.exe exit=0",
                                                  extra=("WAIT=1", "CLEANUP=1")))
    e2e.finish(start(exe, "/auto"), "CLEANUP=1 in a new folder", timeout=120, code=0)
    check(not os.path.exists(os.path.join(work, "temp")), "CLEANUP=1: the folders it made are gone")


def screen_pixels(points):
    """The screen's colours (r, g, b) at the given (x, y) points, read from the display."""
    colours = []
    for x, y in points:
        rgb = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=60).stdout
        colours.append(tuple(rgb[:3]))
    return colours


def empty_bar_is_a_bar(main, what):
    """The progress bar at 0 %: a track of its own, neither the dialog's background nor the white of the
    destination box, inside a frame of another colour."""
    bar, edit = e2e.child(main, id=IDC_PROGRESS), e2e.child(main, id=e2e.IDC_EDIT_TARGET)
    if not check(bar is not None and edit is not None, what + ": the bar and the destination box"):
        return
    mid = bar["y"] + bar["h"] // 2
    time.sleep(0.5)  # painted
    track, frame, background, box = screen_pixels([(bar["x"] + bar["w"] // 2, mid), (bar["x"], mid),
                                                   (bar["x"] - 3, mid), (edit["x"] + edit["w"] - 4, mid - (bar["y"] - edit["y"]))])
    print("%s: track %s, frame %s, background %s, destination box %s" % (what, track, frame, background, box))
    check(track != background and track != box and frame != track,
          what + ": the empty bar is drawn as a bar (track %s, frame %s; background %s, text box %s)" %
          (track, frame, background, box))


def dialog_before_extracting(desk, maker, work, archive):
    target = os.path.join(work, "out-not-yet")
    exe = maker.sfx("not-yet", archive, settings(winpath(target), autoclose=0))
    proc = start(exe)
    main = None
    end = time.time() + 60
    while time.time() < end and main is None:
        main = next((w for w in desk.windows() if w["title"] == BRAND and e2e.child(w, id=e2e.IDC_EDIT_TARGET)),
                    None)
        time.sleep(0.2)
    if check(main is not None, "the dialog before extracting"):
        seen_texts.append(main["title"])
        seen_texts.extend(c["text"] for c in main["children"])
        button = e2e.child(main, id=IDC_BTN_OPEN_FOLDER)
        check(button is not None and not button["enabled"], "Open Folder is disabled: the destination is not there")
        empty_bar_is_a_bar(main, "the dialog before extracting")
        desk.click(e2e.child(main, id=e2e.IDCANCEL))
    e2e.finish(proc, "the dialog before extracting, closed", timeout=30, code=0)


# Windows Vista, 7, 8, 8.1 and 10/11, as the system names them in an activation context.
SUPPORTED_OS = ["{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]


def manifest_through_windows(maker, work, source, archive, probe):
    """The manifest of a built self-extractor, plain (the stub's) and branded (tvsfx make writes its own),
    read back as the system reads it when it starts the program: the activation context's compatibility
    information lists the supportedOS of Vista to 11."""
    plain = maker.sfx("manifest-plain", archive, settings(winpath(os.path.join(work, "out-unused"))))
    branded = maker.make("manifest-branded", source, settings(winpath(os.path.join(work, "out-unused"))),
                         extra=["--version-info", "ProductName=" + BRAND,
                                "--version-info", "FileDescription=Acme Setup installer",
                                "--version-info", "FileVersion=3.1.0.4"])
    for what, exe in (("plain", plain), ("branded", branded)):
        r = subprocess.run(["wine", probe, "compat", winpath(exe)], capture_output=True, timeout=120)
        lines = r.stdout.decode("utf-8", "replace").split()
        got = [lines[i + 1] for i in range(0, len(lines) - 1, 2) if lines[i] == "OS"]
        check(r.returncode == 0 and got == SUPPORTED_OS,
              "the %s self-extractor's manifest, as the system reads it, declares Vista to 11 %s" % (what, lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--make-sfx", required=True)
    ap.add_argument("--run-probe", required=True)
    ap.add_argument("--tvsfx", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    e2e.require_display("sfx deploy")
    e2e.tvx_env.require_programs("wine", "xdotool", "7zz", "import")
    for a in ("stub", "probe", "make_sfx", "run_probe", "tvsfx"):
        setattr(args, a, os.path.abspath(getattr(args, a)))
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    desk = e2e.Desktop(argparse.Namespace(probe=args.probe, screenshots=None))
    maker = e2e.Maker(args, work)
    started = time.time()

    source = e2e.make_source(os.path.join(work, "src"))
    archive = e2e.zip_7zz(source, os.path.join(work, "lzma.zip"), "-mm=LZMA")
    silent_spellings(desk, maker, work, source, archive)
    refused_switches(desk, maker, work, archive)
    relative_destination_and_log(desk, maker, work, source, archive, args.probe)
    run_cannot_start(desk, maker, work, source)
    damaged_entry(desk, maker, work, archive, os.path.getsize(args.stub) + 12)
    korean_boxes(desk, maker, work, source, archive, os.path.getsize(args.stub) + 12)
    missing_volume(desk, maker, work, source)
    wait_and_cleanup(desk, maker, work, source, args.run_probe)
    dialog_before_extracting(desk, maker, work, archive)
    manifest_through_windows(maker, work, source, archive, args.probe)

    vendor = sorted({t for t in seen_texts if "torvanix" in t.lower()})
    check(not vendor, "a branded build's windows never say Torvanix %s" % vendor)
    print("%d checks failed; %.0f s" % (len(e2e.failures), time.time() - started))
    if not e2e.failures:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
