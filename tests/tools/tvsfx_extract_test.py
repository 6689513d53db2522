#!/usr/bin/env python3
"""End-to-end tests of `tvsfx list` and `tvsfx extract` on the archives of the
fixture folder (TVX_FIXTURES/extract), natively or, with --wine, the Windows
build under wine.

usage: tvsfx_extract_test.py TVSFX [--wine]
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from tvx_pe import pe_image
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

TVSFX = None
WINE = False
FIX = tvx_env.given_dir("TVX_FIXTURES", "extract")
PW = "Secret-pass_1"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(*args, stdin=None):
    cmd = (["wine", TVSFX] if WINE else [TVSFX]) + list(args)
    env = dict(os.environ, WINEDEBUG="-all")
    p = subprocess.run(cmd, capture_output=True, env=env, timeout=300, stdin=subprocess.DEVNULL)
    out = p.stdout.decode("utf-8").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8").replace("\r\n", "\n")
    return p.returncode, out, err


def same_tree(a, b):
    """Lists the differences between two folders (files and their bytes)."""
    diffs = []
    for root, dirs, files in os.walk(a):
        rel = os.path.relpath(root, a)
        for d in dirs:
            if not os.path.isdir(os.path.join(b, rel, d)):
                diffs.append("missing folder " + os.path.join(rel, d))
        for f in files:
            other = os.path.join(b, rel, f)
            if not os.path.isfile(other):
                diffs.append("missing " + os.path.join(rel, f))
            elif not filecmp.cmp(os.path.join(root, f), other, shallow=False):
                diffs.append("differs " + os.path.join(rel, f))
    return diffs


class ExtractTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-extract-")

    def tearDown(self):
        for root, dirs, files in os.walk(self.dir):
            for f in files:
                if not os.path.islink(os.path.join(root, f)):
                    os.chmod(os.path.join(root, f), 0o644)
        shutil.rmtree(self.dir, ignore_errors=True)

    def out(self, name="out"):
        return os.path.join(self.dir, name)

    def test_list(self):
        rc, out, err = run("list", win(os.path.join(FIX, "7zz-lzma.zip")))
        self.assertEqual(rc, 0, err)
        # A header and its dashes, the entries, dashes and the totals line.
        lines = out.strip().split("\n")[2:-2]
        with zipfile.ZipFile(os.path.join(FIX, "7zz-lzma.zip")) as z:
            self.assertEqual(len(lines), len(z.infolist()))
            self.assertTrue(out.strip().endswith(" %d entries" % len(z.infolist())), out)
        blob = [l for l in lines if l.endswith("docs/deep/er/blob.bin")]
        self.assertEqual(len(blob), 1, out)
        self.assertIn("300000", blob[0])
        notes = [l for l in lines if l.endswith("docs/notes.md")]
        self.assertIn("LZMA", notes[0])  # random data stays stored; text is compressed
        self.assertTrue(any(l.endswith("한글 이름.txt") for l in lines), out)

    def test_extract_each_method_and_cipher(self):
        for name, pw in (("7zz-store.zip", None), ("7zz-lzma.zip", None), ("7zz-xz.zip", None),
                         ("7zz-aes256.zip", PW), ("infozip-crypt.zip", PW), ("python-lzma.zip", None)):
            with self.subTest(name):
                dest = self.out(name)
                args = ["extract", "-o", win(dest)] + (["-p", pw] if pw else []) + [win(os.path.join(FIX, name))]
                rc, out, err = run(*args)
                self.assertEqual(rc, 0, err)
                self.assertEqual(err, "")
                self.assertEqual(same_tree(os.path.join(FIX, "src"), dest) if name != "python-lzma.zip"
                                 else [d for d in same_tree(os.path.join(FIX, "src"), dest)
                                       if "empty-folder" not in d], [])

    def test_encrypted_without_password_fails_each_entry(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(os.path.join(FIX, "7zz-aes128.zip")))
        self.assertEqual(rc, 1)
        lines = err.strip().split("\n")
        self.assertGreaterEqual(len(lines), 5)
        for line in lines:
            self.assertIn("ZEM_ERR_NO_PASSWORD", line)
        self.assertTrue(any("docs/deep/er/blob.bin" in l for l in lines), err)

    def test_password_file(self):
        # The first line only; a byte-order mark and a CRLF line end are no part of it.
        for content in (PW.encode() + b"\nsecond line\n", b"\xef\xbb\xbf" + PW.encode() + b"\r\n"):
            with self.subTest(content):
                pw = os.path.join(self.dir, "pw.txt")
                with open(pw, "wb") as f:
                    f.write(content)
                dest = self.out("pwfile")
                rc, out, err = run("extract", "--password-file", win(pw), "-o", win(dest),
                                   win(os.path.join(FIX, "7zz-aes256.zip")))
                self.assertEqual(rc, 0, err)
                self.assertEqual(same_tree(os.path.join(FIX, "src"), dest), [])
        rc, out, err = run("extract", "--password-file", win(os.path.join(self.dir, "missing.txt")),
                           "-o", win(self.out("none")), win(os.path.join(FIX, "7zz-aes256.zip")))
        self.assertEqual(rc, 2)
        self.assertIn("missing.txt", err)

    def test_links_in_the_destination_are_never_followed(self):
        # Under wine the same symbolic links stand for what a junction or a
        # symbolic link planted in a shared destination would be on Windows.
        archive = os.path.join(self.dir, "links.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a/x.txt", "through the folder link")
            z.writestr("f.txt", "the new file")
        cases = (("folder link", "a", "elsewhere", []),
                 ("file link, overwriting", "f.txt", "elsewhere/victim.txt", []),
                 ("file link, keeping", "f.txt", "elsewhere/victim.txt", ["--no-overwrite"]),
                 ("dangling link, overwriting", "f.txt", "elsewhere/new.txt", []),
                 ("dangling link, keeping", "f.txt", "elsewhere/new.txt", ["--no-overwrite"]))
        for what, name, target, flags in cases:
            with self.subTest(what):
                base = os.path.join(self.dir, what.replace(" ", "-").replace(",", ""))
                dest, elsewhere = os.path.join(base, "dest"), os.path.join(base, "elsewhere")
                os.makedirs(dest)
                os.makedirs(elsewhere)
                with open(os.path.join(elsewhere, "victim.txt"), "w") as f:
                    f.write("the victim")
                link = os.path.join(dest, name)
                os.symlink(os.path.join(base, target), link)
                rc, out, err = run("extract", *flags, "-o", win(dest), win(archive))
                self.assertEqual(os.listdir(elsewhere), ["victim.txt"], "nothing written through the link")
                with open(os.path.join(elsewhere, "victim.txt")) as f:
                    self.assertEqual(f.read(), "the victim")
                if name == "a":
                    self.assertEqual(rc, 1)
                    self.assertIn("a/x.txt", err)
                    self.assertIn("ZEM_ERR_LINK_IN_PATH", err)
                    self.assertTrue(os.path.islink(link))
                else:
                    self.assertEqual(rc, 0, err)
                    # (wine shows a link that points nowhere as no name to a
                    # path's attributes; opened in its folder it is found.)
                    self.assertEqual(os.path.islink(link), bool(flags), "replaced, or left alone")
                    if not flags:
                        with open(link) as f:
                            self.assertEqual(f.read(), "the new file")

    def test_a_folder_swapped_for_a_link_meanwhile_is_never_followed(self):
        # Another process swaps the entries' folder for a link to a folder
        # outside, and back, again and again while the entries are written
        # (one thread, thousands of small files): whichever the entry meets,
        # it goes into the folder that was walked or fails, never through
        # the link.
        archive = os.path.join(self.dir, "race.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for i in range(3000):
                z.writestr("a/f%04d.txt" % i, "x" * 100)
        dest, elsewhere = self.out("dest"), self.out("elsewhere")
        os.makedirs(os.path.join(dest, "a"))
        os.makedirs(elsewhere)
        folder, kept = os.path.join(dest, "a"), os.path.join(dest, "a.real")
        done = threading.Event()
        swaps = []

        def swap():
            while not done.is_set():
                try:
                    os.rename(folder, kept)
                    os.symlink(elsewhere, folder)
                    time.sleep(0.0005)
                    os.unlink(folder)
                    os.rename(kept, folder)
                    swaps.append(1)
                except OSError:
                    pass
                time.sleep(0.0005)

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            rc, out, err = run("extract", "-j", "1", "-o", win(dest), win(archive))
        finally:
            done.set()
            swapper.join()
        self.assertEqual(os.listdir(elsewhere), [], "nothing written through the link")
        self.assertGreater(len(swaps), 0, "the folder was swapped")
        # Every entry is written inside or reported as failed.
        written = sum(len(files) for _, _, files in os.walk(dest))
        self.assertIn(rc, (0, 1), err)
        self.assertIn("%d files, 0 folders" % written, out, err[-500:])
        self.assertIn("; %d failed" % (3000 - written), out, err[-500:])

    def test_wrong_password(self):
        rc, out, err = run("extract", "-o", win(self.out()), "-p", "nope", win(os.path.join(FIX, "7zz-zipcrypto.zip")))
        self.assertEqual(rc, 1)
        self.assertIn("ZEM_ERR_WRONG_PASSWORD", err)

    def test_no_overwrite_keeps_existing_files(self):
        dest = self.out()
        os.makedirs(dest)
        with open(os.path.join(dest, "readme.txt"), "w") as f:
            f.write("mine")
        rc, out, err = run("extract", "--no-overwrite", "-o", win(dest), win(os.path.join(FIX, "7zz-store.zip")))
        self.assertEqual(rc, 0, err)
        with open(os.path.join(dest, "readme.txt")) as f:
            self.assertEqual(f.read(), "mine")
        rc, out, err = run("extract", "-o", win(dest), win(os.path.join(FIX, "7zz-store.zip")))
        self.assertEqual(rc, 0, err)
        self.assertTrue(filecmp.cmp(os.path.join(dest, "readme.txt"), os.path.join(FIX, "src", "readme.txt"),
                                    shallow=False))

    def test_split_set_and_self_extractor(self):
        rc, out, err = run("extract", "-o", win(self.out("split")), win(os.path.join(FIX, "infozip-split.zip")))
        self.assertEqual(rc, 0, err)
        self.assertTrue(filecmp.cmp(os.path.join(self.out("split"), "big.bin"),
                                    os.path.join(FIX, "split-src", "big.bin"), shallow=False))
        sfx = os.path.join(self.dir, "demo.exe")
        with open(sfx, "wb") as f:
            f.write(pe_image([(".text", 0x400, 0x200)]) + b"DIZEROZUVER\0")
        with zipfile.ZipFile(sfx, "a") as z:
            z.writestr("inside/hello.txt", "hello from the payload")
            z.comment = b"\xef\xbb\xbf[CONFIG]\nTITLE=t\n"
        rc, out, err = run("extract", "-o", win(self.out("sfx")), win(sfx))
        self.assertEqual(rc, 0, err)
        with open(os.path.join(self.out("sfx"), "inside", "hello.txt")) as f:
            self.assertEqual(f.read(), "hello from the payload")
        rc, out, err = run("list", win(sfx))
        self.assertEqual(rc, 0, err)
        self.assertIn("inside/hello.txt", out)

    def test_unopenable_files(self):
        rc, out, err = run("extract", "-o", win(self.out()), win(os.path.join(self.dir, "missing.zip")))
        self.assertEqual(rc, 2)
        self.assertIn("ZEM_ERR_OPEN_FILE", err)
        junk = os.path.join(self.dir, "junk.zip")
        with open(junk, "wb") as f:
            f.write(os.urandom(4000))
        rc, out, err = run("list", win(junk))
        self.assertEqual(rc, 2)
        self.assertIn("ZEM_ERR_NOT_ZIP", err)
        self.assertEqual(len(err.strip().split("\n")), 1)


if __name__ == "__main__":
    TVSFX = sys.argv[1]
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
