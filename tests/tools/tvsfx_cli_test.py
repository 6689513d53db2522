#!/usr/bin/env python3
"""End-to-end tests of tvsfx's command line: options, help and version, the
messages on stderr, `tvsfx test`, patterns, and what extract restores of
Unix archives (permission bits, exact times), on archives made at test time
by Info-ZIP zip, 7zz and Python; natively or, with --wine, the Windows build
under wine.

usage: tvsfx_cli_test.py TVSFX [--wine]
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

TVSFX = None
WINE = "--wine" in sys.argv[2:]
PW = "Secret-pass_1"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(*args, cwd=None):
    cmd = (["wine", TVSFX] if WINE else [TVSFX]) + list(args)
    env = dict(os.environ, WINEDEBUG="-all")
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=300, stdin=subprocess.DEVNULL, cwd=cwd)
    out = p.stdout.decode("utf-8").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8").replace("\r\n", "\n")
    return p.returncode, out, err


def lines(text):
    return [l for l in text.split("\n") if l]


def listing(folder):
    """Every path under folder, relative, folders with a trailing '/'."""
    found = []
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        for d in dirs:
            found.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(found)


def all_refuse(archive, password):
    """Whether every encrypted entry's check byte refuses password."""
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if not info.flag_bits & 1:
                continue
            try:
                with z.open(info, pwd=password):
                    return False
            except RuntimeError:
                pass
    return True


class CliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tvx-cli-")
        src = cls.src = os.path.join(cls.base, "src")
        os.makedirs(os.path.join(src, "docs", "deep"))
        os.makedirs(os.path.join(src, "bin"))
        files = {
            "readme.txt": (b"read me\n" * 40, 0o644, 1600000001),
            "docs/a.txt": (b"alpha\n", 0o600, 1600000003),
            "docs/b.md": (b"# b\n" * 10, 0o640, 1600000005),
            "docs/deep/c.txt": (b"gamma\n" * 7, 0o664, 1600000007),
            "bin/run.sh": (b"#!/bin/sh\necho hi\n", 0o755, 1600000009),
            "bin/only-owner": (b"x\n", 0o700, 1600000011),
            "bin/setuid": (b"s\n", 0o4755, 1600000013),
        }
        cls.files = files
        for name, (data, mode, when) in files.items():
            p = os.path.join(src, name)
            with open(p, "wb") as f:
                f.write(data)
            os.chmod(p, mode)
            os.utime(p, (when, when))
        os.symlink("readme.txt", os.path.join(src, "link"))
        cls.link_time = 1600000015
        os.utime(os.path.join(src, "link"), (cls.link_time, cls.link_time), follow_symlinks=False)
        cls.infozip = os.path.join(cls.base, "infozip.zip")
        # -y stores the link as a link; -0 keeps every method readable.
        subprocess.run(["zip", "-q", "-r", "-y", "-0", cls.infozip, "."], cwd=src, check=True)
        cls.crypt = os.path.join(cls.base, "crypt.zip")
        # zip draws each entry's encryption header at random, and one header
        # in 256 lets a wrong password pass its check byte: made again until
        # "wrong-one" fails every entry's check, as the cases below expect.
        for _ in range(50):
            if os.path.exists(cls.crypt):
                os.remove(cls.crypt)
            subprocess.run(["zip", "-q", "-r", "-0", "-P", PW, cls.crypt, "docs"], cwd=src, check=True)
            if all_refuse(cls.crypt, b"wrong-one"):
                break
        else:
            raise AssertionError("zip kept writing headers that pass a wrong password's check")
        cls.deflate64 = os.path.join(cls.base, "deflate64.zip")
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=Deflate64", cls.deflate64, "readme.txt"], cwd=src,
                       check=True, stdout=subprocess.DEVNULL)
        cls.bzip2 = os.path.join(cls.base, "bzip2.zip")
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=BZip2", cls.bzip2, "readme.txt"], cwd=src,
                       check=True, stdout=subprocess.DEVNULL)
        # One damaged stored entry between two intact ones.
        cls.damaged = os.path.join(cls.base, "damaged.zip")
        with zipfile.ZipFile(cls.damaged, "w") as z:
            z.writestr("first.txt", b"first\n" * 100)
            z.writestr("middle.bin", b"M" * 5000)
            z.writestr("last.txt", b"last\n" * 100)
        with open(cls.damaged, "r+b") as f:
            data = f.read()
            f.seek(data.index(b"MMMM") + 2000)
            f.write(b"!")
        old = os.umask(0)
        os.umask(old)
        cls.umask = old

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=self.base)

    def out(self, name="out"):
        return os.path.join(self.dir, name)

    # ---- the command line itself ----

    def test_help_on_every_command(self):
        for command in ("info", "list", "extract", "test", "make"):
            for args in ([command, "--help"], [command, "-h"], ["help", command]):
                with self.subTest(args=args):
                    rc, out, err = run(*args)
                    self.assertEqual(rc, 0, err)
                    self.assertEqual(err, "")
                    self.assertTrue(out.startswith("usage: tvsfx " + command), out)
        rc, out, err = run("extract", "--help")
        self.assertIn("--no-overwrite", out)
        self.assertIn("symbolic link", out)
        for args in (["help"], ["--help"]):
            rc, out, err = run(*args)
            self.assertEqual(rc, 0, err)
            for command in ("info", "list", "extract", "test", "make", "help"):
                self.assertIn("tvsfx " + command + " ", out)

    def test_version(self):
        rc, first, err = run("--version")
        self.assertEqual(rc, 0, err)
        self.assertRegex(first, r"^tvsfx \d+\.\d+\.\d+\n$")
        # Every command answers --version alike, whatever else is on the line.
        for command in ("info", "list", "extract", "test", "make"):
            for args in ([command, "--version"], [command, "a.zip", "--version"]):
                with self.subTest(args=args):
                    rc, out, err = run(*args)
                    self.assertEqual((rc, out, err), (0, first, ""))
            rc, out, err = run(command, "--help")
            self.assertIn("--version", out)

    def test_bad_command_lines(self):
        cases = [
            (["extract", "--frobnicate", "a.zip"], "tvsfx: extract: unknown option --frobnicate\n"),
            (["test", "-k", "a.zip"], "tvsfx: test: unknown option -k\n"),
            (["make", "--frobnicate"], "tvsfx: make: unknown option --frobnicate\n"),
            (["make", "--version=2"], "tvsfx: make: --version takes no value\n"),
            (["make", "in"], "tvsfx: make: no output: give -o OUT.exe\n"),
            (["info", "a.zip", "b.zip"], "tvsfx: info: unexpected argument 'b.zip'"),
            (["info"], "tvsfx: info: no FILE given"),
            (["extract", "a.zip", "-o"], "tvsfx: extract: -o needs a value"),
            (["extract", "--no-overwrite=1", "a.zip"], "tvsfx: extract: --no-overwrite takes no value"),
            (["frobnicate"], "tvsfx: unknown command 'frobnicate'"),
            (["--frobnicate"], "tvsfx: unknown option --frobnicate\n"),
            (["help", "frobnicate"], "tvsfx: help: unknown command 'frobnicate'"),
        ]
        for args, first in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2, err)
                self.assertEqual(out, "")
                self.assertTrue(err.startswith(first), err)

    def test_old_options_still_work(self):
        rc, out, err = run("extract", "-o", win(self.out()), "--no-overwrite", "-p", PW, win(self.crypt))
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "")
        self.assertEqual(out, "3 files, 2 folders, 88 bytes; 0 failed\n")
        rc, out, err = run("extract", "--output=" + win(self.out("b")), "--password", PW, "-q", win(self.crypt))
        self.assertEqual((rc, out, err), (0, "", ""))
        self.assertEqual(listing(self.out()), listing(self.out("b")))

    # ---- messages ----

    def test_messages_say_what_happened(self):
        cases = [
            (["extract", "-o", win(self.out()), win(self.deflate64)],
             "tvsfx: readme.txt: Deflate64 (method 9) is not supported (ZEM_ERR_METHOD)"),
            (["test", win(self.bzip2)], "tvsfx: readme.txt: bzip2 (method 12) is not supported (ZEM_ERR_METHOD)"),
            (["test", "-p", "wrong-one", win(self.crypt), "docs/a.txt"],
             "tvsfx: docs/a.txt: skipped, the password is wrong (ZEM_ERR_WRONG_PASSWORD)"),
            (["test", win(self.crypt), "docs/a.txt"],
             "tvsfx: docs/a.txt: skipped, the entry is encrypted and no password was given (ZEM_ERR_NO_PASSWORD)"),
            (["test", win(self.damaged)],
             "tvsfx: middle.bin: the data is damaged: its checksum does not match (ZEM_ERR_CHECK)"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 1, err)
                self.assertEqual(lines(err), [line])
        junk = self.out("setup.zip")
        with open(junk, "wb") as f:
            f.write(b"this is no archive\n" * 300)
        for command in ("list", "extract", "test"):
            rc, out, err = run(command, win(junk))
            self.assertEqual(rc, 2)
            self.assertEqual(lines(err), ["tvsfx: %s: not a zip archive (ZEM_ERR_NOT_ZIP)" % win(junk)])

    def test_system_errors_in_the_systems_words(self):
        missing = self.out("missing.zip")
        rc, out, err = run("list", win(missing))
        self.assertEqual(rc, 2)
        [line] = lines(err)
        self.assertTrue(line.startswith("tvsfx: %s: cannot open: " % win(missing)), line)
        self.assertTrue(line.endswith(" (ZEM_ERR_OPEN_FILE)"), line)
        self.assertNotIn("system error", line)
        if not WINE:
            self.assertIn("No such file or directory", line)
        # A folder where a file of the archive goes.
        os.makedirs(os.path.join(self.out(), "readme.txt"))
        rc, out, err = run("extract", "-o", win(self.out()), win(self.infozip), "readme.txt")
        self.assertEqual(rc, 1)
        [line] = lines(err)
        self.assertTrue(line.startswith("tvsfx: readme.txt: cannot be created: "), line)
        self.assertNotIn("system error", line)
        if not WINE:
            self.assertIn("Permission denied", line)

    def test_every_failed_entry_has_its_line_and_the_summary_counts(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(self.crypt))
        self.assertEqual(rc, 1)
        self.assertEqual(len(lines(err)), 3, err)
        for line in lines(err):
            self.assertRegex(line, r"^tvsfx: docs/\S+: skipped, .* \(ZEM_ERR_NO_PASSWORD\)$")
        self.assertEqual(out, "0 files, 2 folders, 0 bytes; 3 failed\n")
        rc, out, err = run("extract", "-q", "-o", win(self.out("q")), win(self.crypt))
        self.assertEqual(rc, 1)
        self.assertEqual(out, "")
        self.assertEqual(len(lines(err)), 3, err)

    # ---- tvsfx test ----

    def test_test_checks_everything_and_writes_nothing(self):
        cases = [
            (self.infozip, [], 0, "0 failed"),
            (self.crypt, ["-p", PW], 0, "3 files, 2 folders, 88 bytes checked; 0 failed"),
            (self.damaged, [], 1, "2 files, 0 folders, 1100 bytes checked; 1 failed"),
            (self.crypt, ["-p", "wrong-one"], 1, "3 failed"),
        ]
        for archive, extra, status, summary in cases:
            with self.subTest(archive=os.path.basename(archive), extra=extra):
                work = tempfile.mkdtemp(dir=self.dir)
                rc, out, err = run("test", *extra, win(archive), cwd=work)
                self.assertEqual(rc, status, err)
                self.assertIn(summary, out)
                self.assertEqual(os.listdir(work), [])
        # Nothing beside the archive either.
        before = sorted(os.listdir(self.base))
        run("test", win(self.damaged), cwd=self.base)
        self.assertEqual(sorted(os.listdir(self.base)), before)

    # ---- patterns ----

    def test_patterns_pick_entries(self):
        cases = [
            (["docs/*.txt"], ["docs/", "docs/a.txt", "docs/deep/", "docs/deep/c.txt"]),
            (["*.md", "bin/run.sh"], ["bin/", "bin/run.sh", "docs/", "docs/b.md"]),
            (["docs/?.*"], ["docs/", "docs/a.txt", "docs/b.md"]),
            (["[rl]*"], ["link", "readme.txt"]),
            (["bin/[!r]*"], ["bin/", "bin/only-owner", "bin/setuid"]),
        ]
        for patterns, expect in cases:
            with self.subTest(patterns=patterns):
                dest = tempfile.mkdtemp(dir=self.dir)
                rc, out, err = run("extract", "-q", "-o", win(dest), win(self.infozip), *patterns)
                self.assertEqual(rc, 0, err)
                self.assertEqual(listing(dest), expect)

    def test_a_pattern_that_matches_nothing_fails(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(self.infozip), "docs/a.txt", "nothing*")
        self.assertEqual(rc, 1)
        self.assertEqual(lines(err), ["tvsfx: nothing*: no entry matches this pattern"])
        self.assertEqual(listing(self.out()), ["docs/", "docs/a.txt"])
        rc, out, err = run("test", win(self.infozip), "nothing*")
        self.assertEqual(rc, 1)

    # ---- what Unix archives bring along ----

    def test_times_are_exact(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(self.infozip))
        self.assertEqual(rc, 0, err)
        for name, (data, mode, when) in self.files.items():
            with self.subTest(name):
                st = os.stat(os.path.join(self.out(), name))
                self.assertEqual(st.st_mtime, when)  # odd seconds: from the extended timestamp
        self.assertEqual(os.stat(os.path.join(self.out(), "link")).st_mtime, self.link_time)

    @tvx_env.only(not WINE, "Windows files have no permission bits")
    def test_permission_bits_as_unzip_restores_them(self):
        # The second run replaces every file: the bits go with the new copy.
        for run_ in ("new files", "replacing them"):
            rc, out, err = run("extract", "-o", win(self.out()), win(self.infozip))
            self.assertEqual(rc, 0, err)
            for name, (data, mode, when) in self.files.items():
                with self.subTest(run_, name=name):
                    got = stat.S_IMODE(os.stat(os.path.join(self.out(), name)).st_mode)
                    self.assertEqual(got, mode & 0o777 & ~self.umask)
        # The link is a plain file holding its target, not executable.
        link = os.path.join(self.out(), "link")
        self.assertFalse(os.path.islink(link))
        with open(link, "rb") as f:
            self.assertEqual(f.read(), b"readme.txt")
        self.assertEqual(stat.S_IMODE(os.stat(link).st_mode) & 0o111, 0)


class StopStatusTest(unittest.TestCase):
    """A run stopped by a signal cleans up and ends with the status a shell
    gives a process the signal ended: 130 SIGINT (Ctrl-C), 143 SIGTERM,
    129 SIGHUP."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tvx-cli-stop-")
        src = os.path.join(cls.work, "src")
        os.makedirs(src)
        # Random hex in LZMA: seconds of decoding, so the signal comes mid-run.
        for i in range(4):
            with open(os.path.join(src, "part-%d.txt" % i), "w") as f:
                f.write(os.urandom(12 << 20).hex())
        cls.archive = os.path.join(cls.work, "big.zip")
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=LZMA", "-mx=1", cls.archive, "."], cwd=src, check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_a_signal_ends_the_run_with_its_status(self):
        # Under wine SIGINT reaches the program as the console's Ctrl-C; the
        # other two end a wine program at once, as Windows has no such signal.
        signals = [(signal.SIGINT, 130)] + ([] if WINE else [(signal.SIGTERM, 143), (signal.SIGHUP, 129)])
        for (sig, status), jobs in [(s, j) for s in signals for j in ("1", "4")]:
            with self.subTest(signal=sig.name, jobs=jobs):
                dest = os.path.join(self.work, "%s-%s" % (sig.name, jobs))
                os.makedirs(dest)
                cmd = (["wine", TVSFX] if WINE else [TVSFX]) + ["extract", "-j", jobs, "-o", win(dest),
                                                                 win(self.archive)]
                p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=dict(os.environ, WINEDEBUG="-all"))
                deadline = time.monotonic() + 120
                while not os.listdir(dest) and p.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.005)
                p.send_signal(sig)
                out, err = p.communicate(timeout=120)
                err = err.decode("utf-8")
                self.assertEqual(p.returncode, status, err)
                self.assertIn("ZEM_ERR_CANCELLED", err)
                # The cleanup came first: no partly written file is left.
                for name in os.listdir(dest):
                    self.assertEqual(os.path.getsize(os.path.join(dest, name)), 24 << 20, name)


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
