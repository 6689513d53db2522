#!/usr/bin/env python3
"""End-to-end tests of `tvsfx extract -j N` and `tvsfx test -j N`: with
several threads the run gives what one thread gives (the same tree, bytes,
times and modes, the same stderr lines in the same order, the same stdout and
exit status), on the fixture archives (TVX_FIXTURES/extract) and on damaged,
incomplete and password-protected archives made here; Ctrl-C and a full disk
leave no partly written file. Natively or, with --wine, the Windows build
under wine.

usage: tvsfx_parallel_test.py TVSFX [--wine] [--large]

--large runs the 70,000-entry archive, and only that (CTest runs it as a
test of its own, label large; natively only, as it takes minutes under wine).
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

from tvx_pe import pe_image
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

TVSFX = None
WINE = False
LARGE = False
FIX = tvx_env.given_dir("TVX_FIXTURES", "extract")
PW = "Secret-pass_1"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def command(*args):
    return (["wine", TVSFX] if WINE else [TVSFX]) + list(args)


def run(*args, cwd=None):
    env = dict(os.environ, WINEDEBUG="-all")
    p = subprocess.run(command(*args), capture_output=True, env=env, timeout=600, stdin=subprocess.DEVNULL,
                       cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8").replace("\r\n", "\n"), p.stderr.decode("utf-8").replace("\r\n", "\n")


def snapshot(top):
    """Everything a run left under top: each folder and file with its mode
    bits and modification time, and each file's bytes."""
    seen = {}
    if not os.path.isdir(top):
        return seen
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, top)
            if stat.S_ISDIR(st.st_mode):
                # A folder that is no entry has the time its last file was
                # made: only "just now" is compared.
                recent = st.st_mtime > time.time() - 3600
                seen[rel + "/"] = (stat.S_IMODE(st.st_mode), "just now" if recent else st.st_mtime_ns)
            else:
                with open(path, "rb") as f:
                    seen[rel] = (stat.S_IMODE(st.st_mode), st.st_mtime_ns, f.read())
    return seen


def flip_byte(archive, member):
    """Spoils one byte in the middle of the member's data."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(member)
    with open(archive, "r+b") as f:
        f.seek(info.header_offset + 26)
        n, m = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
        at = info.header_offset + 30 + n + m + info.compress_size // 2
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x55]))


class ParallelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tvx-parallel-")
        # A damaged copy: one stored and one LZMA entry spoilt.
        cls.damaged = os.path.join(cls.work, "damaged.zip")
        shutil.copy(os.path.join(FIX, "7zz-lzma.zip"), cls.damaged)
        flip_byte(cls.damaged, "docs/deep/er/blob.bin")
        flip_byte(cls.damaged, "docs/notes.md")
        # A split set with its second piece missing.
        cls.broken_set = os.path.join(cls.work, "set", "infozip-split.zip")
        os.makedirs(os.path.dirname(cls.broken_set))
        for piece in ("infozip-split.z01", "infozip-split.z03", "infozip-split.z04", "infozip-split.zip"):
            shutil.copy(os.path.join(FIX, piece), os.path.dirname(cls.broken_set))
        # A self-extractor whose entries share folders.
        cls.sfx = os.path.join(cls.work, "demo.exe")
        with open(cls.sfx, "wb") as f:
            f.write(pe_image([(".text", 0x400, 0x200)]) + b"DIZEROZUVER\0")
        with zipfile.ZipFile(cls.sfx, "a", zipfile.ZIP_LZMA) as z:
            for i in range(40):
                z.writestr("inside/%d/hello-%d.txt" % (i % 4, i), "hello %d from the payload\n" % i * (i + 1))
            z.comment = b"\xef\xbb\xbf[CONFIG]\nTITLE=t\n"
        # The same output name twice (the later entry wins on one thread),
        # and names that differ in case only.
        cls.twice = os.path.join(cls.work, "twice.zip")
        with zipfile.ZipFile(cls.twice, "w") as z:
            for i in range(6):
                z.writestr("same.txt", "version %d\n" % i)
                z.writestr("other-%d.txt" % i, "x" * (1000 * i))
            z.writestr("Case.TXT", "upper\n")
            z.writestr("case.txt", "lower\n")
        # Names that differ as stored and meet as one file once created: a
        # '?' that becomes '_', letters that differ in case only (Windows
        # takes "É" and "é" for one), a file named as a folder of another
        # entry once cleaned up. Large enough that each would be a worker's
        # share of its own.
        cls.meet = os.path.join(cls.work, "meet.zip")
        with zipfile.ZipFile(cls.meet, "w") as z:
            for i in range(6):
                z.writestr("dup%d?.bin" % i, b"question %d\n" % i * 20000)
                z.writestr("dup%d_.bin" % i, b"underscore %d\n" % i * 9000)
                z.writestr("\u00c9t\u00e9%d.bin" % i, b"upper %d\n" % i * 30000)
                z.writestr("\u00e9t\u00e9%d.bin" % i, b"lower %d\n" % i * 11000)
        cls.file_and_folder = os.path.join(cls.work, "file-and-folder.zip")
        with zipfile.ZipFile(cls.file_and_folder, "w") as z:
            z.writestr("x?", b"a file\n" * 20000)
            z.writestr("x_/", "")
            z.writestr("x_/in.txt", b"inside\n" * 20000)
            for i in range(4):
                z.writestr("other-%d.bin" % i, b"other\n" * 20000)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=self.work)

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)
        shutil.rmtree(self.dir, ignore_errors=True)

    def fixture(self, name):
        return os.path.join(FIX, name)

    def test_threads_give_what_one_thread_gives(self):
        pre_mine = {"readme.txt": b"mine\n", "docs/notes.md": b"my notes\n"}
        cases = (
            # what, archive, extra arguments, files in the destination beforehand
            ("store", self.fixture("7zz-store.zip"), [], {}),
            ("lzma", self.fixture("7zz-lzma.zip"), [], {}),
            ("xz", self.fixture("7zz-xz.zip"), [], {}),
            ("aes-256", self.fixture("7zz-aes256.zip"), ["-p", PW], {}),
            ("zipcrypto, Info-ZIP", self.fixture("infozip-crypt.zip"), ["-p", PW], {}),
            ("lzma with end markers", self.fixture("python-lzma.zip"), [], {}),
            ("utf-8 names", self.fixture("infozip-utf8.zip"), [], {}),
            ("70,000 entries", self.fixture("python-many.zip"), [], {}),
            ("split set", self.fixture("infozip-split.zip"), [], {}),
            ("split set, a later piece named", self.fixture("infozip-split.z03"), [], {}),
            ("self-extractor", self.sfx, [], {}),
            ("a pattern", self.fixture("7zz-lzma.zip"), ["docs/*", "nothing*"], {}),
            ("wrong password", self.fixture("7zz-zipcrypto.zip"), ["-p", "nope"], {}),
            ("wrong password, aes", self.fixture("7zz-aes128.zip"), ["-p", "nope"], {}),
            ("no password", self.fixture("7zz-aes192.zip"), [], {}),
            ("damaged entries", self.damaged, [], {}),
            ("missing volume", self.broken_set, [], {}),
            ("no-overwrite", self.fixture("7zz-lzma.zip"), ["--no-overwrite"], pre_mine),
            ("overwrite", self.fixture("7zz-lzma.zip"), [], pre_mine),
            ("wrong password over old files", self.fixture("7zz-zipcrypto.zip"), ["-p", "nope"], pre_mine),
            ("one name twice", self.twice, [], {}),
            ("one name twice, no-overwrite", self.twice, ["--no-overwrite"], {"same.txt": b"old\n"}),
            ("names that meet once created", self.meet, [], {}),
            ("names that meet once created, no-overwrite", self.meet, ["--no-overwrite"], {}),
            ("a file named as a folder once created", self.file_and_folder, [], {}),
        )
        for what, archive, extra, before in cases:
            if ("70,000" in what) != LARGE:
                continue
            for command_name in ("extract", "test"):
                if command_name == "test" and before:
                    continue
                with self.subTest(what=what, command=command_name):
                    results = {}
                    for jobs in ("1", "4", None):
                        base = os.path.join(self.dir, "%s-%s-%s" % (what.replace(" ", "_"), command_name, jobs))
                        dest = os.path.join(base, "out")
                        os.makedirs(base)
                        for rel, data in before.items():
                            os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
                            with open(os.path.join(dest, rel), "wb") as f:
                                f.write(data)
                            os.utime(os.path.join(dest, rel), (1000000000, 1000000000))
                        for root, dirs, files in os.walk(dest):
                            os.utime(root, (1000000000, 1000000000))
                        args = [command_name] + (["-j", jobs] if jobs else [])
                        if command_name == "extract":
                            args += ["-o", win(dest)]
                        options = [a for a in extra if "*" not in a]
                        patterns = [a for a in extra if "*" in a]
                        args += options + [win(archive)] + patterns
                        rc, out, err = run(*args, cwd=base)
                        results[jobs] = (rc, out, err, snapshot(base))
                    one = results["1"]
                    self.assertNotIn("Traceback", one[2])
                    for jobs in ("4", None):
                        other = results[jobs]
                        self.assertEqual(other[0], one[0], "exit status, -j %s" % jobs)
                        self.assertEqual(other[2].split("\n"), one[2].split("\n"), "stderr, -j %s" % jobs)
                        self.assertEqual(other[1], one[1], "stdout, -j %s" % jobs)
                        a, b = one[3], other[3]
                        self.assertEqual(sorted(b), sorted(a), "the names in the tree, -j %s" % jobs)
                        for rel in a:
                            self.assertEqual(b[rel], a[rel], "%s, -j %s" % (rel, jobs))
                    if command_name == "test":
                        self.assertEqual(one[3], {}, "test writes nothing")

    def test_folder_times_are_those_of_the_archive(self):
        # Folders get their times after their contents are written, on one
        # thread and on several.
        archive = os.path.join(self.dir, "folders.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for d in ("a/", "a/b/", "c/"):
                z.writestr(zipfile.ZipInfo(d, (2020, 1, 2, 3, 4, 6)), "")
            for i in range(20):
                z.writestr(zipfile.ZipInfo("a/b/f%d.txt" % i, (2021, 5, 6, 7, 8, 10)), "data %d\n" % i)
                z.writestr(zipfile.ZipInfo("c/g%d.txt" % i, (2021, 5, 6, 7, 8, 10)), "data %d\n" % i)
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                dest = os.path.join(self.dir, "out" + jobs)
                rc, out, err = run("extract", "-j", jobs, "-o", win(dest), win(archive))
                self.assertEqual(rc, 0, err)
                want = time.mktime((2020, 1, 2, 3, 4, 6, 0, 0, -1))
                for d in ("a", "a/b", "c"):
                    self.assertEqual(os.stat(os.path.join(dest, d)).st_mtime, want, d)

    def test_bad_thread_counts(self):
        for value in ("0", "-3", "x", "65", ""):
            with self.subTest(value):
                rc, out, err = run("extract", "-j", value, "-o", win(self.dir), win(self.fixture("7zz-lzma.zip")))
                self.assertEqual(rc, 2)
                self.assertIn("-j", err)
                self.assertEqual(os.listdir(self.dir), [])

    def test_help_names_the_option(self):
        for command_name in ("extract", "test"):
            rc, out, err = run(command_name, "--help")
            self.assertEqual(rc, 0)
            self.assertIn("-j, --jobs N", out)


def big_archive(folder):
    """Four entries of 24 MB of text each, LZMA: seconds of decoding."""
    path = os.path.join(folder, "big.zip")
    if os.path.exists(path):
        return path
    src = os.path.join(folder, "big-src")
    os.makedirs(src)
    for i in range(4):
        with open(os.path.join(src, "part-%d.txt" % i), "w") as f:
            f.write(os.urandom(12 << 20).hex())
    subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=LZMA", "-mx=1", "-mmt=4", path, "."], cwd=src, check=True,
                   capture_output=True)
    return path


def check_left_only_whole_files(test, dest, src, old):
    """Every file under dest is a whole extracted file or an untouched old one."""
    for root, dirs, files in os.walk(dest):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), dest)
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            if rel in old and data == old[rel]:
                continue
            test.assertTrue(os.path.isfile(os.path.join(src, rel)), "a stray file: " + rel)
            with open(os.path.join(src, rel), "rb") as f:
                test.assertTrue(data == f.read(), "a partly written file: " + rel)


class StopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tvx-parallel-stop-")
        cls.archive = big_archive(cls.work)
        cls.src = os.path.join(cls.work, "big-src")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_ctrl_c_stops_every_worker(self):
        # Under wine SIGINT reaches the program as the console's Ctrl-C; SIGTERM
        # (a kill, a shutdown) ends a wine program at once, so it is asked natively.
        signals = [signal.SIGINT] + ([] if WINE else [signal.SIGTERM])
        for sig, jobs in [(s, j) for s in signals for j in ("4", "1")]:
            with self.subTest(signal=sig.name, jobs=jobs):
                dest = os.path.join(self.work, "%s-%s" % (sig.name, jobs))
                os.makedirs(dest)
                old = {"part-3.txt": b"the old part 3\n"}
                with open(os.path.join(dest, "part-3.txt"), "wb") as f:
                    f.write(old["part-3.txt"])
                env = dict(os.environ, WINEDEBUG="-all")
                p = subprocess.Popen(command("extract", "-j", jobs, "-o", win(dest), win(self.archive)),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     env=env)
                # Once the first output file exists, the run is under way.
                deadline = time.monotonic() + 120
                while len(os.listdir(dest)) < 2 and p.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.005)
                p.send_signal(sig)
                out, err = p.communicate(timeout=120)
                err = err.decode("utf-8")
                self.assertNotEqual(p.returncode, 0, err)
                self.assertIn("ZEM_ERR_CANCELLED", err)
                check_left_only_whole_files(self, dest, self.src, old)
                self.assertLess(len(os.listdir(dest)), 4, "stopped before the end")

    def test_full_disk_stops_every_worker(self):
        mount = os.path.join(self.work, "small-disk")
        os.makedirs(mount)
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=40m", "tmpfs", mount], capture_output=True)
        self.assertEqual(p.returncode, 0, "a tmpfs of 40 MB mounted: %s" % p.stderr.decode())
        try:
            for jobs in ("4", "1"):
                with self.subTest(jobs=jobs):
                    dest = os.path.join(mount, "out-" + jobs)
                    rc, out, err = run("extract", "-j", jobs, "-o", win(dest), win(self.archive))
                    self.assertEqual(rc, 1, err)
                    self.assertIn("ZEM_ERR_DISK_FULL", err)
                    self.assertEqual(len([l for l in err.split("\n") if "ZEM_ERR_DISK_FULL" in l]), 1, err)
                    check_left_only_whole_files(self, dest, self.src, {})
                    shutil.rmtree(dest, ignore_errors=True)
        finally:
            subprocess.run(["umount", mount])


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    LARGE = "--large" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"] + (["ParallelTest.test_threads_give_what_one_thread_gives"] if LARGE else []))
