#!/usr/bin/env python3
"""tvsfx extract on a terminal: an existing file is asked about,
"[y]es, [n]o, [A]ll, [N]one, [r]ename", through a pseudo-terminal, one
question at a time in entry order whatever -j says; natively or, with
--wine, the Windows build under wine.

usage: tvsfx_prompt_test.py TVSFX [--wine]
"""
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import time
import unittest
import zipfile

TVSFX = None
WINE = False
QUESTION = re.compile(rb"replace (\S+)\? \[y\]es, \[n\]o, \[A\]ll, \[N\]one, \[r\]ename:")
# Wine's console draws on the terminal with escape sequences: a space as
# "erase to the end, one column forward", the cursor hidden and shown. What
# the terminal shows is the text with the moves as spaces and the rest gone.
FORWARD = re.compile(rb"\x1b\[(\d*)C")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def shown(data):
    data = FORWARD.sub(lambda m: b" " * int(m.group(1) or b"1"), data)
    return ESCAPE.sub(b"", data)


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


class Terminal:
    """tvsfx run with a pseudo-terminal as its terminal (stdin, stdout, stderr)."""

    def __init__(self, *args, cwd):
        cmd = (["wine", TVSFX] if WINE else [TVSFX]) + list(args)
        env = dict(os.environ, WINEDEBUG="-all", TERM="dumb")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(cmd[0], cmd, env)
        self.seen = b""
        self.seen_before = b""
        self.raw = b""

    def _read(self, deadline):
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    return False
                if not data:
                    return False
                self.raw += data
                self.seen = self.seen_before + shown(self.raw)
                return True
        return True

    def expect(self, pattern, timeout=60):
        """Reads until pattern shows in what is new; gives its match."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            m = pattern.search(self.seen)
            if m:
                self.consume(m.end())
                return m
            if not self._read(deadline):
                m = pattern.search(self.seen)
                if m:
                    self.consume(m.end())
                return m
        return None

    def consume(self, end):
        """What is shown up to end has been looked at."""
        self.seen_before = self.seen[end:]
        self.raw = b""
        self.seen = self.seen_before

    def send(self, line):
        # Wine's console puts the terminal in raw mode only once it reads;
        # keys typed before would be taken in the terminal's cooked mode,
        # Enter as a line feed that wine's line input does not end on.
        if WINE:
            time.sleep(1)
        os.write(self.fd, line.encode() + b"\r")

    def finish(self, timeout=60):
        """The rest of the output and the exit status."""
        deadline = time.monotonic() + timeout
        status = None
        while time.monotonic() < deadline:
            done, st = os.waitpid(self.pid, os.WNOHANG)
            if done:
                status = st
                break
            self._read(time.monotonic() + 0.2)
        while self._read(time.monotonic() + 0.3) and self.raw:
            if not select.select([self.fd], [], [], 0)[0]:
                break
        if status is None:  # still waiting for something: it fails the case
            os.kill(self.pid, 9)
            _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return self.seen.decode("utf-8", "replace").replace("\r\n", "\n"), os.waitstatus_to_exitcode(status)


class PromptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tvx-prompt-")
        cls.archive = os.path.join(cls.base, "z.zip")
        cls.names = ["d%d/f%02d.txt" % (i % 3, i) for i in range(12)]
        with zipfile.ZipFile(cls.archive, "w") as z:
            for i, name in enumerate(cls.names):
                # Sizes that differ, so the threads finish out of order.
                z.writestr(name, ("entry %d\n" % i).encode() * (1 + (11 - i) * 20000))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def dest_with_old_files(self, names):
        dest = tempfile.mkdtemp(dir=self.base)
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
            with open(os.path.join(dest, name), "w") as f:
                f.write("mine\n")
        return dest

    def content(self, dest, name):
        with open(os.path.join(dest, name)) as f:
            return f.read()

    def new(self, name):
        return "entry %d\n" % self.names.index(name)

    def test_each_answer(self):
        old = self.names[:3]
        dest = self.dest_with_old_files(old)
        t = Terminal("extract", "-j", "1", "-o", win(dest), win(self.archive), *old, cwd=self.base)
        for name, answers in zip(old, (["y"], ["n"], ["r", "renamed.txt"])):
            m = t.expect(QUESTION)
            self.assertIsNotNone(m, t.seen)
            self.assertEqual(m.group(1).decode(), name)
            t.send(answers[0])
            if len(answers) > 1:
                self.assertIsNotNone(t.expect(re.compile(rb"new name:")), t.seen)
                t.send(answers[1])
        out, status = t.finish()
        self.assertEqual(status, 0, out)
        self.assertNotIn("replace ", out)
        self.assertIn("1 file kept, 2 extracted", out)
        self.assertTrue(self.content(dest, old[0]).startswith(self.new(old[0])))
        self.assertEqual(self.content(dest, old[1]), "mine\n")
        self.assertEqual(self.content(dest, old[2]), "mine\n")
        self.assertTrue(self.content(dest, "d2/renamed.txt").startswith(self.new(old[2])))

    def test_all_and_none_answer_every_later_question(self):
        for answer, expect_old in (("A", False), ("N", True)):
            with self.subTest(answer=answer):
                dest = self.dest_with_old_files(self.names)
                t = Terminal("extract", "-o", win(dest), win(self.archive), cwd=self.base)
                m = t.expect(QUESTION)
                self.assertIsNotNone(m, t.seen)
                t.send(answer)
                out, status = t.finish()
                self.assertEqual(status, 0, out)
                self.assertNotIn("replace ", out, "asked once only")
                for name in self.names:
                    self.assertEqual(self.content(dest, name) == "mine\n", expect_old, name)

    def test_questions_come_one_at_a_time_in_entry_order_with_threads(self):
        dest = self.dest_with_old_files(self.names)
        t = Terminal("extract", "-j", "4", "-o", win(dest), win(self.archive), cwd=self.base)
        asked = []
        for _ in self.names:
            m = t.expect(QUESTION)
            self.assertIsNotNone(m, t.seen)
            # The next question waits for this answer.
            self.assertIsNone(QUESTION.search(t.seen))
            asked.append(m.group(1).decode())
            t.send("y" if len(asked) % 2 else "n")
        out, status = t.finish()
        self.assertEqual(status, 0, out)
        self.assertEqual(asked, self.names)
        self.assertIn("6 files kept, 6 extracted", out)
        for i, name in enumerate(self.names):
            self.assertEqual(self.content(dest, name) == "mine\n", i % 2 == 1, name)

    def test_y_and_n_ask_nothing(self):
        for flag, expect_old in (("-y", False), ("-n", True)):
            with self.subTest(flag=flag):
                dest = self.dest_with_old_files(self.names[:2])
                t = Terminal("extract", flag, "-o", win(dest), win(self.archive), *self.names[:2], cwd=self.base)
                out, status = t.finish()
                self.assertEqual(status, 0, out)
                self.assertNotIn("replace ", out)
                self.assertEqual(self.content(dest, self.names[0]) == "mine\n", expect_old)


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
