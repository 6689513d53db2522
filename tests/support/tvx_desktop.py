"""The windows of Windows programs under wine on a virtual X display, for the tests that drive them.

Windows are read with tvx_win_probe.exe (run in the same wine prefix: titles, classes, places, control
texts and states); keys and clicks go through the X server with xdotool, as a user's would. A test
makes one Desktop and runs its programs with start().

    desk = tvx_desktop.Desktop(probe_exe, check=check, shots=folder_or_None)
    main = desk.wait_window("Title")          # the window's record, or None after the timeout
    desk.click(child(main, id=1002))
    desk.keys("Title", "Return", typed="secret", at=box)

A window's record: {"handle", "x", "y", "w", "h", "cls", "title", "children": [control records]}; a
control's: {"id", "visible", "enabled", "checked", "x", "y", "w", "h", "cls", "text"}, in screen pixels.
"""
import os
import re
import subprocess
import time

IDC_EDIT_TARGET = 1000  # the main dialog's destination box: what tells it from a message box of its title


def child(window, cls=None, id=None, text=None):
    """The first control of window that has this class, identifier and text (each when given)."""
    for c in window["children"]:
        if (cls is None or c["cls"].lower() == cls.lower()) and (id is None or c["id"] == id) and \
                (text is None or c["text"] == text):
            return c
    return None


def system_box_text(box):
    """The message of a message box, or None: the system's (its static text control) or the program's own
    (which draws its text and holds it in a hidden static control too)."""
    texts = [c["text"] for c in box["children"] if c["cls"].lower() == "static" and c["text"]]
    return texts[0] if texts else None


def parse_windows(out):
    """The probe's listing as window records (see the probe's own description of its lines)."""
    wins, by = [], {}
    for line in out.splitlines():
        head, _, text = line.partition("\t")
        f = head.split(" ")
        if f[0] == "W" and len(f) >= 8:
            w = {"handle": f[1], "x": int(f[3]), "y": int(f[4]), "w": int(f[5]), "h": int(f[6]),
                 "cls": " ".join(f[7:]), "title": text, "children": []}
            wins.append(w)
            by[f[1]] = w
        elif f[0] == "C" and len(f) >= 11 and f[1] in by:
            by[f[1]]["children"].append({
                "id": int(f[2]), "visible": f[3] == "1", "enabled": f[4] == "1", "checked": f[5] == "1",
                "x": int(f[6]), "y": int(f[7]), "w": int(f[8]), "h": int(f[9]), "cls": " ".join(f[10:]),
                "text": text.replace("\\n", "\n").replace("\\r", "\r")})
    return wins


class Desktop:
    def __init__(self, probe, check=None, shots=None):
        """probe: tvx_win_probe.exe; check(ok, what): the test's own record of a check (keys() reports a
        window that never comes through it); shots: a folder for screenshots, or None for none."""
        self.probe_exe = probe
        self.check = check or (lambda ok, what: ok)
        self.shots = shots

    def start(self, exe, *argv, env=None):
        """The Windows program exe with argv, in a session of its own (finish() may kill it whole)."""
        e = dict(os.environ)
        e.update(env or {})
        return subprocess.Popen(["wine", exe, *argv], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, start_new_session=True)

    def probe(self, *argv, timeout=30):
        """The probe run with argv: its standard output as text, or None when it did not end in time."""
        try:
            out = subprocess.run(["wine", self.probe_exe, *argv], capture_output=True, timeout=timeout).stdout
        except subprocess.TimeoutExpired:
            return None
        return out.decode("utf-8", "replace")

    def start_probe(self, *argv):
        """The probe started with argv, its output on a pipe: for a probe that waits for something while the
        test goes on."""
        return subprocess.Popen(["wine", self.probe_exe, *argv], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, text=True, start_new_session=True)

    def windows(self):
        """Every visible top-level window with its controls."""
        return parse_windows(self.probe() or "")  # a probe that hung is asked again at the next poll

    def _wait(self, title, timeout, gone, keep=lambda w: True):
        """The first visible window with this title that keep accepts, or with gone its absence;
        None when the time runs out first."""
        end = time.time() + timeout
        while time.time() < end:
            found = [w for w in self.windows() if w["title"] == title and keep(w)]
            if gone and not found:
                return True
            if found and not gone:
                return found[0]
            time.sleep(0.2)
        return None

    def wait_window(self, title, timeout=30, gone=False):
        """The visible window with this title (or, with gone, its absence)."""
        return self._wait(title, timeout, gone)

    def box(self, title, timeout=30, gone=False):
        """The visible window with this title that is not the main dialog (which has the same title
        when the settings give one: it is the window with the destination box), or its absence."""
        return self._wait(title, timeout, gone, lambda w: not child(w, id=IDC_EDIT_TARGET))

    def system_box(self, timeout=30):
        """The system's message box, whatever its title: a window with a text control and no edit box."""
        end = time.time() + timeout
        while time.time() < end:
            for w in self.windows():
                if system_box_text(w) and not any(c["cls"].lower() == "edit" for c in w["children"]):
                    return w
            time.sleep(0.2)
        return None

    def xwindow(self, title, at=None):
        """The X window of the visible window with this title (with at, the one at that window's place:
        a message box shares the main dialog's title). The search's pattern stands for every
        run of non-ASCII letters with '.*' (the window name may be held in an encoding that the search
        cannot match, depending on the program's locale); the name each candidate gives back is exact."""
        ere = "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in title)
        pattern = re.sub(r"[^\x20-\x7e]+", ".*", ere)
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % pattern],
                           capture_output=True, text=True, timeout=30)
        for xw in r.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", xw], capture_output=True, timeout=30).stdout
            if name.decode("utf-8", "replace").strip("\n") != title:
                continue
            if at is not None:
                g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xw], capture_output=True, text=True,
                                   timeout=30).stdout
                v = dict(line.split("=", 1) for line in g.split() if "=" in line)
                if abs(int(v.get("X", -9999)) - at["x"]) > 2 or abs(int(v.get("Y", -9999)) - at["y"]) > 2:
                    continue
            return xw
        return None

    def keys(self, title, *keys, typed=None, at=None):
        """Focuses the window with this title (at: the one at that window's place), types text and
        presses keys; false (and a failed check) when no such window is mapped within 15 s."""
        end = time.time() + 15
        xw = self.xwindow(title, at)
        while not xw and time.time() < end:
            time.sleep(0.2)
            xw = self.xwindow(title, at)
        if xw is None:
            return self.check(False, "the X window '%s' is there for the keyboard" % title)
        subprocess.run(["xdotool", "windowfocus", "--sync", xw], timeout=30)
        time.sleep(0.2)
        if typed is not None:
            subprocess.run(["xdotool", "type", "--delay", "30", typed], timeout=60)
        for k in keys:
            subprocess.run(["xdotool", "key", k], timeout=30)
            time.sleep(0.1)
        return True

    def click(self, control):
        """A left click at the centre of the control."""
        x, y = control["x"] + control["w"] // 2, control["y"] + control["h"] // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], timeout=30)

    def shot(self, window, name):
        """A screenshot of the window into the shots folder as name.png (nothing without a folder)."""
        if not self.shots or not window:
            return
        os.makedirs(self.shots, exist_ok=True)
        time.sleep(0.4)
        geometry = "%dx%d+%d+%d" % (window["w"], window["h"], window["x"], window["y"])
        subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage",
                        os.path.join(self.shots, name + ".png")], timeout=60)
