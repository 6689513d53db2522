#!/usr/bin/env python3
"""End-to-end tests of what `tvsfx info/list/extract` trust in a self-extractor:
only its signed bytes, only the volumes its signed part names, and a set opened
from any of its pieces. Natively or, with --wine, the Windows build under wine.

Self-extractors are built with `tvsfx make` on the Windows build's stub
(TVX_WIN32_BIN) and signed with
osslsigncode and a throwaway certificate made here. The attacks: a second ZIP,
and separately an end record with a comment of its own, planted inside the
certificate table with the table grown over them (the signature still
verifies), also in another tool's signed self-extractor (no marker); a
setup.e01 beside a complete setup.exe, also when the comment holds an end
record that names a later disk; a volume of a signed set replaced, cut short
or added.

usage: tvsfx_trust_test.py TVSFX [--wine]
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

from tvx_pe import pe_image
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

TVSFX = None
WINE = False
STUB = tvx_env.given_file("TVX_WIN32_BIN", "torvanix-sfx.exe")
tvx_env.require_programs("openssl", "osslsigncode", "zip")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = b"DIZEROZUVER\0"
SETTINGS = "[CONFIG]\nTITLE=Publisher\nRUN=setup.exe\n"
EVIL = "[CONFIG]\nTITLE=Attacker\nRUN=evil.exe\n"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(*args):
    cmd = (["wine", TVSFX] if WINE else [TVSFX]) + list(args)
    env = dict(os.environ, WINEDEBUG="-all")
    # Output into files, not pipes: the wine server holds an inherited pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(cmd, stdout=out, stderr=err, env=env, timeout=300, stdin=subprocess.DEVNULL)
        out.seek(0)
        err.seek(0)
        return (p.returncode, out.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                err.read().decode("utf-8", "replace").replace("\r\n", "\n"))


def have(program):
    return shutil.which(program) is not None


def real_stub():
    return STUB


def security_directory(data):
    """(offset of the directory entry, table offset, table size) of a PE32 image."""
    lfanew = struct.unpack_from("<i", data, 0x3C)[0]
    opt = lfanew + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    entry = opt + (112 if magic == 0x20B else 96) + 8 * 4
    offset, size = struct.unpack_from("<II", data, entry)
    return entry, offset, size


def grow_table(data, planted):
    """Puts `planted` inside the certificate table: appended behind it, the
    table's WIN_CERTIFICATE and the security directory grown over it."""
    entry, offset, size = security_directory(data)
    assert offset + size == len(data), "the table ends the file"
    planted += b"\0" * (-len(planted) % 8)
    out = bytearray(data + planted)
    length = struct.unpack_from("<I", out, offset)[0]
    struct.pack_into("<I", out, offset, length + len(planted))
    struct.pack_into("<II", out, entry, offset, size + len(planted))
    return bytes(out)


def attacker_zip(at):
    """A ZIP whose offsets are absolute for a file in which it starts at `at`."""
    buf = io.BytesIO()
    buf.write(b"\0" * at)
    with zipfile.ZipFile(buf, "a") as z:
        z.writestr("evil.exe", b"MZ the attacker's program")
        z.writestr("setup.exe", b"MZ the attacker's setup")
        z.comment = EVIL.encode()
    return buf.getvalue()[at:]


def comment_only_end_record(data, at):
    """An end record equal to the file's last one but with the attacker's comment."""
    eocd = data.rfind(b"PK\x05\x06")
    fixed = bytearray(data[eocd:eocd + 22])
    comment = EVIL.encode()
    struct.pack_into("<H", fixed, 20, len(comment))
    return bytes(fixed) + comment


def files_under(top):
    found = []
    for root, _, files in os.walk(top):
        found += [os.path.relpath(os.path.join(root, f), top) for f in files]
    return sorted(found)


class TrustBase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-trust-")
        self.src = self.path("payload")
        os.makedirs(os.path.join(self.src, "docs"))
        for name, data in (("setup.exe", b"MZ the publisher's setup"), ("docs/readme.txt", b"read me\n" * 500),
                           ("docs/big.bin", os.urandom(700000))):
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)
        self.stub = real_stub()
        if not self.stub:
            self.stub = self.path("stub.exe")
            with open(self.stub, "wb") as f:
                f.write(pe_image([(".text", 0x400, 0x200)]))
        with open(self.path("settings.txt"), "w") as f:
            f.write(SETTINGS + "[LANG]\nBTN_EXTRACT=Extract\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make(self, out, *extra):
        rc, o, e = run("make", "-q", "-o", win(out), "--stub", win(self.stub), "--settings",
                       win(self.path("settings.txt")), "--method", "store", *extra, win(self.src + "/."))
        self.assertEqual(rc, 0, e)

    def expect_publishers(self, exe, what):
        """info, list and extract all see the publisher's archive and settings."""
        rc, o, e = run("info", win(exe))
        self.assertEqual(rc, 0, what + ": " + e)
        self.assertIn("setting: [CONFIG] RUN = setup.exe\n", o, what)
        self.assertNotIn("evil", o, what)
        rc, o, e = run("list", win(exe))
        self.assertEqual(rc, 0, what + ": " + e)
        self.assertIn("docs/readme.txt", o, what)
        self.assertNotIn("evil.exe", o, what)
        dest = self.path("x-" + what.replace(" ", "-"))
        rc, o, e = run("extract", "-o", win(dest), win(exe))
        self.assertEqual(rc, 0, what + ": " + e)
        self.assertEqual(files_under(dest), ["docs/big.bin", "docs/readme.txt", "setup.exe"], what)
        with open(os.path.join(dest, "setup.exe"), "rb") as f:
            self.assertEqual(f.read(), b"MZ the publisher's setup", what)


class SignedBytes(TrustBase):
    def sign(self, unsigned, signed):
        key, cert = self.path("key.pem"), self.path("cert.pem")
        if not os.path.exists(cert):
            p = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                cert, "-days", "2", "-subj", "/CN=Torvanix trust test"], capture_output=True)
            self.assertEqual(p.returncode, 0, p.stderr.decode())
        p = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "trust", "-in", unsigned,
                            "-out", signed], capture_output=True)
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())

    def verifies(self, exe):
        p = subprocess.run(["osslsigncode", "verify", "-CAfile", self.path("cert.pem"), "-in", exe],
                           capture_output=True)
        return b"Signature verification: ok" in p.stdout + p.stderr

    def setUp(self):
        super().setUp()

    def test_archive_and_end_record_planted_in_the_certificate_table(self):
        self.make(self.path("unsigned.exe"))
        signed = self.path("setup.exe")
        self.sign(self.path("unsigned.exe"), signed)
        self.assertTrue(self.verifies(signed))
        self.expect_publishers(signed, "signed")
        rc, o, e = run("info", win(signed))
        with open(signed, "rb") as f:
            _, offset, size = security_directory(f.read())
        self.assertIn("certificate table: %d bytes at %d\n" % (size, offset), o)
        self.assertNotIn("warning", o)

        with open(signed, "rb") as f:
            data = f.read()
        for what, planted in (("a second zip", attacker_zip(len(data))),
                              ("a comment-only end record", comment_only_end_record(data, len(data)))):
            with self.subTest(what):
                attacked = self.path(what.replace(" ", "-") + ".exe")
                with open(attacked, "wb") as f:
                    f.write(grow_table(data, planted))
                self.assertTrue(self.verifies(attacked), what + ": the signature still verifies")
                self.expect_publishers(attacked, what)
                rc, o, e = run("info", win(attacked))
                self.assertIn("warning: an end record lies inside or behind the certificate table", o)

        # Bytes behind the table are named and ignored.
        behind = self.path("behind.exe")
        with open(behind, "wb") as f:
            f.write(data + attacker_zip(len(data)))
        rc, o, e = run("info", win(behind))
        self.assertEqual(rc, 0, e)
        self.assertIn("bytes follow the certificate table; they are not archive data", o)
        self.expect_publishers(behind, "bytes behind the table")

    def test_another_tools_signed_self_extractor(self):
        # No marker: the archive is appended behind the image as any tool
        # appends one. Signed, then a zip planted in the certificate table:
        # only the bytes in front of the table are read.
        with open(self.stub, "rb") as f:
            buf = io.BytesIO(f.read())
        buf.seek(0, io.SEEK_END)
        with zipfile.ZipFile(buf, "a") as z:
            for name in ("setup.exe", "docs/readme.txt", "docs/big.bin"):
                z.write(os.path.join(self.src, name), name)
            z.comment = SETTINGS.encode()
        with open(self.path("other-unsigned.exe"), "wb") as f:
            f.write(buf.getvalue())
        signed = self.path("other.exe")
        self.sign(self.path("other-unsigned.exe"), signed)
        with open(signed, "rb") as f:
            data = f.read()
        attacked = self.path("other-attacked.exe")
        with open(attacked, "wb") as f:
            f.write(grow_table(data, attacker_zip(len(data))))
        self.assertTrue(self.verifies(attacked), "the signature still verifies")
        for exe, what in ((signed, "another tool's signed self-extractor"), (attacked, "a zip in its table")):
            with self.subTest(what):
                self.expect_publishers(exe, what)

    def test_a_false_end_record_in_the_comment_joins_no_planted_volume(self):
        # A MESSAGE holding an end record that says "a later disk" (make refuses
        # such bytes now; another tool may write them): the file is still
        # whole, and a planted setup.e01 is not joined to it.
        placeholder = "Q" * 40
        with open(self.path("settings.txt"), "w") as f:
            f.write(SETTINGS + "MESSAGE=" + placeholder + "\n[LANG]\nBTN_EXTRACT=Extract\n")
        self.make(self.path("unsigned.exe"))
        with open(self.path("unsigned.exe"), "rb") as f:
            data = f.read()
        false_record = struct.pack("<IHHHHIIH", 0x06054B50, 1, 1, 3, 3, 46, 0, 0)
        at = data.index(placeholder.encode())
        patched = data[:at] + false_record + b"Q" * (40 - len(false_record)) + data[at + 40:]
        with open(self.path("unsigned.exe"), "wb") as f:
            f.write(patched)
        signed = self.path("setup.exe")
        self.sign(self.path("unsigned.exe"), signed)
        self.assertTrue(self.verifies(signed))
        with open(self.path("setup.e01"), "wb") as f:
            f.write(attacker_zip(os.path.getsize(signed)))
        self.expect_publishers(signed, "a false end record in the comment")
        rc, o, e = run("info", win(signed))
        self.assertIn("volumes: none (the file holds the whole archive)", o)

    def test_tables_that_do_not_add_up_are_refused(self):
        self.make(self.path("unsigned.exe"))
        self.sign(self.path("unsigned.exe"), self.path("signed.exe"))
        with open(self.path("signed.exe"), "rb") as f:
            data = f.read()
        entry, offset, size = security_directory(data)
        cases = {
            "beyond the file": (offset, size + 8),
            "over the image": (0x200, len(data) - 0x200),
            "entries not filling it": (offset - 8, size + 8),
        }
        for what, (o_, s_) in cases.items():
            with self.subTest(what):
                bad = bytearray(data)
                struct.pack_into("<II", bad, entry, o_, s_)
                exe = self.path("bad.exe")
                with open(exe, "wb") as f:
                    f.write(bad)
                for command in ("info", "list", "extract"):
                    args = [command] + (["-o", win(self.path("x-bad"))] if command == "extract" else [])
                    rc, o, e = run(*args, win(exe))
                    self.assertEqual(rc, 2, command)
                    self.assertIn("certificate table or the volume record does not add up", e, command)
                self.assertFalse(os.path.exists(self.path("x-bad")))

    def test_signed_volume_set_checked_before_anything_is_written(self):
        self.make(self.path("unsigned.exe"), "--volume-size", "260000")
        base = self.path("set")
        self.sign(self.path("unsigned.exe"), base + ".exe")
        for n in ("e01", "e02", "e03"):
            os.rename(self.path("unsigned." + n), base + "." + n)
        self.assertFalse(os.path.exists(base + ".e04"))
        self.expect_publishers(base + ".exe", "intact set")
        rc, o, e = run("info", win(base + ".exe"))
        self.assertIn("volume record: at", o)
        self.assertIn("volumes: 4,", o)
        # Counted as make counts them ("... in 4 volumes"): this file and its three continuations.
        self.assertRegex(o, r"volume record: at \d+, 4 volumes \(this file and 3 continuation volumes")

        # Checked once, then read by several workers: the same entries pass.
        for jobs in ("1", "4"):
            rc, o, e = run("test", "-j", jobs, win(base + ".exe"))
            self.assertEqual(rc, 0, "-j " + jobs + ": " + e)
            self.assertIn("0 failed", o, "-j " + jobs)

        with open(base + ".e02", "rb") as f:
            e02 = f.read()

        def put(name, data):
            with open(base + name, "wb") as f:
                f.write(data)

        cases = (
            ("replaced", "set.e02", lambda: put(".e02", e02[:100] + bytes([e02[100] ^ 1]) + e02[101:]),
             "ZEM_ERR_CHECK"),
            ("truncated", "set.e02", lambda: put(".e02", e02[:-1]), "ZEM_ERR_TRUNCATED"),
            ("extra", "set.e04", lambda: put(".e04", e02), "ZEM_ERR_STRUCTURE"),
            ("missing", "set.e02", lambda: os.remove(base + ".e02"), "ZEM_ERR_MISSING_VOLUME"),
        )
        for what, volume, spoil, code in cases:
            with self.subTest(what):
                spoil()
                dest = self.path("x-" + what)
                for command in ("list", "extract", "test"):
                    args = [command] + (["-j", "4", "-o", win(dest)] if command == "extract" else
                                        ["-j", "4"] if command == "test" else [])
                    rc, o, e = run(*args, win(base + ".exe"))
                    self.assertEqual(rc, 2, command + ": " + e)
                    self.assertIn(volume, e, command)
                    self.assertIn(code, e, command)
                self.assertFalse(os.path.exists(dest), what + ": nothing written")
                put(".e02", e02)
                if os.path.exists(base + ".e04"):
                    os.remove(base + ".e04")


class Image(TrustBase):
    def test_no_end_record_inside_the_image(self):
        # A bare stub whose code holds the end record's signature (and a
        # plausible record behind it): no archive is found in it.
        image = bytearray(pe_image([(".text", 0x400, 0x400)]))
        image[0x500:0x516] = b"PK\x05\x06" + bytes(18)
        exe = self.path("bare.exe")
        with open(exe, "wb") as f:
            f.write(image)
        rc, o, e = run("info", win(exe))
        self.assertEqual(rc, 2, o)
        self.assertIn("no ZIP end record", e)
        self.assertNotIn("end record: at", o)
        rc, o, e = run("list", win(exe))
        self.assertEqual(rc, 2, o)


class Volumes(TrustBase):
    def test_planted_volume_beside_a_complete_self_extractor_is_ignored(self):
        exe = self.path("setup.exe")
        self.make(exe)
        with open(self.path("setup.e01"), "wb") as f:
            f.write(attacker_zip(os.path.getsize(exe)))
        self.expect_publishers(exe, "planted setup.e01")
        rc, o, e = run("info", win(exe))
        self.assertIn("volumes: none (the file holds the whole archive)", o)

    def test_a_set_opened_from_any_piece(self):
        base = self.path("set")
        self.make(base + ".exe", "--volume-size", "260000")
        pieces = [base + ".exe"] + [base + ".e%02d" % n for n in (1, 2, 3)]
        self.assertTrue(all(os.path.exists(p) for p in pieces))
        self.assertFalse(os.path.exists(base + ".e04"))
        for piece in pieces:
            with self.subTest(os.path.basename(piece)):
                rc, o, e = run("list", win(piece))
                self.assertEqual(rc, 0, e)
                self.assertIn("docs/big.bin", o)
                rc, o, e = run("info", win(piece))
                self.assertEqual(rc, 0, e)
                self.assertIn("volumes: 4,", o)
                self.assertIn("setting: [CONFIG] RUN = setup.exe", o)
        rc, o, e = run("extract", "-o", win(self.path("x")), win(base + ".e01"))
        self.assertEqual(rc, 0, e)
        self.assertEqual(files_under(self.path("x")), ["docs/big.bin", "docs/readme.txt", "setup.exe"])

    def test_a_missing_piece_is_named(self):
        # A set from another tool (no volume record): the piece after the last one found is missing.
        archive = self.path("payload.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for name in ("setup.exe", "docs/readme.txt", "docs/big.bin"):
                z.write(os.path.join(self.src, name), name)
        exe = self.path("other.exe")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make-sfx.py"), "--stub", self.stub,
                        "--settings", self.path("settings.txt"), "-o", exe, "--zip", archive, "--split",
                        "%d,%d,%d" % (os.path.getsize(self.stub) + 12 + 200000, 200000, 200000)], check=True)
        self.assertTrue(os.path.exists(self.path("other.e03")))
        rc, o, e = run("list", win(exe))
        self.assertEqual(rc, 0, e)
        os.remove(self.path("other.e02"))
        for piece in ("other.exe", "other.e01", "other.e03"):
            with self.subTest(piece):
                rc, o, e = run("extract", "-o", win(self.path("y")), win(self.path(piece)))
                self.assertEqual(rc, 2)
                self.assertIn("other.e02: the volume is missing (ZEM_ERR_MISSING_VOLUME)", e)
                self.assertFalse(os.path.exists(self.path("y")))

    def test_a_split_zip_from_any_piece(self):
        subprocess.run(["zip", "-qr", "-s", "300k", self.path("split.zip"), "."], cwd=self.src, check=True)
        pieces = sorted(p for p in os.listdir(self.dir) if p.startswith("split."))
        self.assertIn("split.z01", pieces)
        for piece in pieces:
            with self.subTest(piece):
                rc, o, e = run("list", win(self.path(piece)))
                self.assertEqual(rc, 0, e)
                self.assertIn("docs/big.bin", o)


if __name__ == "__main__":
    TVSFX = os.path.abspath(sys.argv[1])
    WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[2:] if a != "--wine"], verbosity=2)
