#!/usr/bin/env python3
"""End-to-end tests of `tvsfx make`: self-extractors built from real files,
extracted by tvsfx itself and by 7zz, bsdtar and Python's zipfile, in volumes,
reproducibly, signed with osslsigncode; natively or, with --wine, the Windows
build under wine. The stub's own runs of what tvsfx make builds are in
tests/sfx/sfx_e2e_test.py.

usage: tvsfx_make_test.py TVSFX [--wine] [--large] [TEST...]

The stub is torvanix-sfx.exe of the Windows build (TVX_WIN32_BIN).
The large cases (Zip64: 70,000 entries, an entry beyond 4 GiB) run with
--large, and only then: CTest runs them as a test of their own (label large).
"""
import hashlib
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from tvx_pe import pe_checksum, pe_image, pe_resources, version_info
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tvx_env  # noqa: E402

TVSFX = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
WINE = "--wine" in sys.argv[2:]
if not TVSFX or not os.path.isfile(TVSFX):
    tvx_env.missing("the program %s (with --large: the release build's, TVX_RELEASE_BIN)" % TVSFX)
STUB = tvx_env.given_file("TVX_WIN32_BIN", "torvanix-sfx.exe")
tvx_env.require_programs("7zz", "bsdtar", "unzip", "openssl", "osslsigncode")
PW = "Secret-pass_1"
METHODS = ("store", "deflate", "lzma", "xz")
CIPHERS = (None, "zipcrypto", "aes128", "aes192", "aes256")
KOREAN_NAME = "\ud55c\uae00 \U0001F600.txt"


def win(path):
    return "Z:" + path.replace("/", "\\") if WINE else path


def run(*args, env=None, exe=None, timeout=900):
    exe = exe or TVSFX
    cmd = (["wine", exe] if WINE else [exe]) + list(args)
    full = dict(os.environ, WINEDEBUG="-all")
    if env:
        full.update(env)
    # Output into files, not pipes: the wine server inherits a pipe and holds
    # it open for seconds after the program has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(cmd, stdout=out, stderr=err, env=full, timeout=timeout, stdin=subprocess.DEVNULL)
        out.seek(0)
        err.seek(0)
        o = out.read().decode("utf-8", "replace").replace("\r\n", "\n")
        e = err.read().decode("utf-8", "replace").replace("\r\n", "\n")
    return p.returncode, o, e


def tool(*args, cwd=None):
    return subprocess.run(list(args), capture_output=True, cwd=cwd, timeout=900, stdin=subprocess.DEVNULL)


def have(program):
    return shutil.which(program) is not None


def real_stub():
    return STUB


def text(n):
    s = "".join("line %d of a text that compresses well enough\n" % (i % 997) for i in range(n // 40 + 1))
    return s[:n].encode()


def make_tree(root):
    """The input: text and random data, an empty file and folder, a read-only
    file, a name in Korean with an emoji, a file larger than one read."""
    os.makedirs(os.path.join(root, "docs", "deep"))
    os.makedirs(os.path.join(root, "empty folder"))
    files = {
        "readme.txt": b"Hello from the payload.\n",
        "docs/text.txt": text(200000),
        "docs/deep/random.bin": os.urandom(150000),
        "docs/big.txt": text(1200000),
        "empty.txt": b"",
        KOREAN_NAME: "\ud55c\uae00".encode(),
        "ro.txt": b"read only\n",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    os.chmod(os.path.join(root, "ro.txt"), 0o444)
    # Times of their own, apart from the build's, in the past and to the nanosecond.
    t = time.time_ns() - 86400 * 10**9 * 3
    for i, name in enumerate(sorted(files)):
        os.utime(os.path.join(root, name), ns=(t + i * 1234567891, t + i * 1234567891))
    return root


def compare(testcase, src, dst, times="exact", readonly=True):
    """Every file and folder of src is in dst with its bytes; times exact to
    the 100 ns of a FILETIME, to the two seconds of an MS-DOS time, or not
    compared."""
    n = 0
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        for d in dirs:
            testcase.assertTrue(os.path.isdir(os.path.join(dst, rel, d)), os.path.join(rel, d))
        for f in files:
            n += 1
            a, b = os.path.join(root, f), os.path.join(dst, rel, f)
            testcase.assertTrue(os.path.isfile(b), os.path.join(rel, f))
            with open(a, "rb") as x, open(b, "rb") as y:
                testcase.assertTrue(x.read() == y.read(), "bytes of " + os.path.join(rel, f))
            sa, sb = os.stat(a), os.stat(b)
            if times == "exact":
                testcase.assertEqual(sb.st_mtime_ns // 100, sa.st_mtime_ns // 100, "time of " + os.path.join(rel, f))
            elif times == "dos":
                d = sa.st_mtime - sb.st_mtime
                testcase.assertTrue(0 <= d < 2, "time of %s: %s" % (os.path.join(rel, f), d))
            if readonly:
                testcase.assertEqual(bool(sb.st_mode & stat.S_IWUSR), bool(sa.st_mode & stat.S_IWUSR),
                                     "read-only flag of " + os.path.join(rel, f))
    testcase.assertGreater(n, 0)


def make_writable(path):
    for root, dirs, files in os.walk(path):
        for f in files:
            if not os.path.islink(os.path.join(root, f)):  # chmod would follow it
                os.chmod(os.path.join(root, f), 0o644)


class MakeTestBase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-make-")
        self.stub = real_stub()
        with open(self.path("pw.txt"), "w") as f:
            f.write(PW + "\n")

    def tearDown(self):
        make_writable(self.dir)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make(self, out, *inputs, method=None, cipher=None, extra=(), env=None, expect=0):
        args = ["make", "-o", win(out), "--stub", win(self.stub)]
        if method:
            args += ["--method", method]
        if cipher:
            args += ["--encrypt", cipher, "--password-file", win(self.path("pw.txt"))]
        args += list(extra) + [win(i) for i in inputs]
        rc, o, e = run(*args, env=env)
        self.assertEqual(rc, expect, e)
        return o, e

    def extract(self, sfx, dest, password=None, expect=0):
        args = ["extract", "-o", win(dest)] + (["-p", password] if password else []) + [win(sfx)]
        rc, o, e = run(*args)
        self.assertEqual(rc, expect, e)
        return e


class RoundTrips(MakeTestBase):
    def test_every_method_and_cipher(self):
        src = make_tree(self.path("payload"))
        for method in METHODS:
            for cipher in CIPHERS:
                with self.subTest(method=method, cipher=cipher):
                    out = self.path("%s-%s.exe" % (method, cipher))
                    self.make(out, src + "/.", method=method, cipher=cipher, extra=["-q"])
                    pw = PW if cipher else None
                    dest = self.path("x-tvsfx")
                    self.assertEqual(self.extract(out, dest, pw), "")
                    compare(self, src, dest)
                    make_writable(dest)
                    shutil.rmtree(dest)
                    # 7zz reads every combination; with --wine these are the Windows build's bytes.
                    if have("7zz"):
                        dest = self.path("x-7zz")
                        p = tool("7zz", "x", "-y", "-p" + PW, "-o" + dest, out)
                        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
                        compare(self, src, dest)
                        make_writable(dest)
                        shutil.rmtree(dest)
                    if WINE:
                        continue
                    if cipher is None and have("bsdtar"):
                        dest = self.path("x-bsdtar")
                        os.makedirs(dest)
                        p = tool("bsdtar", "-xf", out, "-C", dest)
                        self.assertEqual(p.returncode, 0, p.stderr.decode())
                        compare(self, src, dest, times="dos")
                        make_writable(dest)
                        shutil.rmtree(dest)
                    # Info-ZIP's unzip reads Deflate, stored and the traditional cipher.
                    if method in ("store", "deflate") and cipher in (None, "zipcrypto") and have("unzip"):
                        dest = self.path("x-unzip")
                        p = tool("unzip", "-q", "-P", PW, out, "-d", dest)
                        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
                        compare(self, src, dest, times="dos", readonly=False)
                        make_writable(dest)
                        shutil.rmtree(dest)
                    if cipher is None and method in ("store", "deflate", "lzma"):
                        dest = self.path("x-python")
                        with zipfile.ZipFile(out) as z:
                            z.extractall(dest)
                            for info in z.infolist():
                                if info.is_dir():
                                    continue
                                t = time.localtime(os.stat(os.path.join(src, info.filename)).st_mtime)
                                want = t[:5] + (t.tm_sec // 2 * 2,)
                                self.assertEqual(info.date_time, want, info.filename)
                        compare(self, src, dest, times=None, readonly=False)
                        shutil.rmtree(dest)

    def test_reproducible_with_source_date_epoch(self):
        src = make_tree(self.path("payload"))
        env = {"SOURCE_DATE_EPOCH": "1577880000"}
        digests = set()
        for threads in ("1", "4", "8"):
            out = self.path("r%s.exe" % threads)
            self.make(out, src, extra=["-q", "--threads", threads], env=env)
            with open(out, "rb") as f:
                digests.add(hashlib.sha256(f.read()).hexdigest())
        self.assertEqual(len(digests), 1)
        with zipfile.ZipFile(self.path("r1.exe")) as z:
            for info in z.infolist():
                self.assertEqual(info.date_time, (2020, 1, 1, 12, 0, 0), info.filename)
        rc, o, e = run("make", "-o", win(self.path("bad.exe")), "--stub", win(self.stub), win(src),
                       env={"SOURCE_DATE_EPOCH": "yesterday"})
        self.assertEqual(rc, 1)
        self.assertIn("SOURCE_DATE_EPOCH", e)


@tvx_env.only(not WINE, "70,000 files and 4 GiB through wine take minutes; the Zip64 code is the same in both builds")
class Zip64(MakeTestBase):
    def test_more_than_65535_entries(self):
        src = self.path("many")
        for i in range(70000):
            d = os.path.join(src, "d%02d" % (i % 50))
            if i < 50:
                os.makedirs(d)
            with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
                f.write(str(i))
        out = self.path("many.exe")
        self.make(out, src, method="store", extra=["-q"])
        rc, o, e = run("list", out)
        self.assertEqual(rc, 0, e)
        # The entries between the header (two lines) and the totals (two lines).
        self.assertEqual(len(o.strip().split("\n")), 2 + 70051 + 2)
        rc, o, e = run("info", out)
        self.assertIn("zip64 end record: version needed 45", o)
        with zipfile.ZipFile(out) as z:
            self.assertEqual(len(z.infolist()), 70051)
            self.assertEqual(z.read("many/d49/f69999.txt"), b"69999")
        if have("7zz"):
            p = tool("7zz", "t", out)
            self.assertEqual(p.returncode, 0, p.stdout.decode())
            self.assertIn("Files: 70000", p.stdout.decode())
        dest = self.path("x")
        self.extract(out, dest)
        with open(os.path.join(dest, "many", "d07", "f12357.txt")) as f:
            self.assertEqual(f.read(), "12357")
        self.assertEqual(sum(len(fs) for _, _, fs in os.walk(dest)), 70000)

    def test_entry_above_4_gib(self):
        size = (4 << 30) + (1 << 20) + 123
        self.assertGreaterEqual(shutil.disk_usage(self.dir).free, 3 * size,
                                "13 GiB free for the sparse input, its copy and the output")
        src = self.path("large")
        os.makedirs(src)
        big = os.path.join(src, "sparse.bin")
        pieces = {0: b"start", (1 << 32) - 3: b"across 4 GiB", size - 4: b"end!"}
        with open(big, "wb") as f:
            f.truncate(size)
            for at, data in pieces.items():
                f.seek(at)
                f.write(data)
        with open(os.path.join(src, "zz-after.txt"), "wb") as f:
            f.write(b"an entry whose local header lies beyond 4 GiB\n")
        out = self.path("large.exe")
        self.make(out, src, method="store", extra=["-q"])
        self.assertGreater(os.path.getsize(out), 1 << 32)
        with zipfile.ZipFile(out) as z:
            info = z.getinfo("large/sparse.bin")
            self.assertEqual(info.file_size, size)
            self.assertGreater(z.getinfo("large/zz-after.txt").header_offset, 1 << 32)
            self.assertEqual(z.read("large/zz-after.txt"), b"an entry whose local header lies beyond 4 GiB\n")
        dest = self.path("x")
        self.extract(out, dest)
        got = os.path.join(dest, "large", "sparse.bin")
        self.assertEqual(os.path.getsize(got), size)
        with open(got, "rb") as f:
            for at, data in pieces.items():
                f.seek(at)
                self.assertEqual(f.read(len(data)), data)
        with open(os.path.join(dest, "large", "zz-after.txt"), "rb") as f:
            self.assertIn(b"beyond 4 GiB", f.read())


class Volumes(MakeTestBase):
    def test_three_pieces_and_a_missing_one(self):
        src = self.path("payload")
        os.makedirs(src)
        with open(os.path.join(src, "random.bin"), "wb") as f:
            f.write(os.urandom(1500000))
        with open(os.path.join(src, "notes.txt"), "wb") as f:
            f.write(text(300000))
        stub_size = os.path.getsize(self.stub)
        size = max(1 << 20, stub_size + 64)
        out = self.path("set.exe")
        o, e = self.make(out, src, method="lzma", extra=["--volume-size", str(size)])
        self.assertIn("in 3 volumes", o)
        pieces = [self.path(n) for n in ("set.exe", "set.e01", "set.e02")]
        for p in pieces:
            self.assertLessEqual(os.path.getsize(p), size, p)
        self.assertFalse(os.path.exists(self.path("set.e03")))
        # The stub alone, then the size and SHA-256 of the two volumes.
        self.assertEqual(os.path.getsize(out), stub_size + 32 + 2 * 40 + 16)
        self.extract(out, self.path("x"))
        compare(self, src, self.path("x", "payload"))
        for gone in pieces[1:]:
            with self.subTest(missing=os.path.basename(gone)):
                keep = gone + ".keep"
                os.rename(gone, keep)
                rc, o, e = run("extract", "-o", win(self.path("y")), win(out))
                self.assertEqual(rc, 2)
                self.assertIn("ZEM_ERR_", e)
                self.assertFalse(os.path.exists(self.path("y", "payload", "random.bin")))
                os.rename(keep, gone)


class Signing(MakeTestBase):
    def sign(self, unsigned, signed):
        key, cert = self.path("key.pem"), self.path("cert.pem")
        if not os.path.exists(cert):
            p = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                     "-days", "2", "-subj", "/CN=Torvanix test publisher")
            self.assertEqual(p.returncode, 0, p.stderr.decode())
        p = tool("osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "test", "-in", unsigned, "-out", signed)
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
        p = tool("osslsigncode", "verify", "-CAfile", cert, "-in", signed)
        self.assertIn("Signature verification: ok", p.stdout.decode() + p.stderr.decode())

    def test_signed_self_extractor_extracts_whole(self):
        src = make_tree(self.path("payload"))
        out = self.path("unsigned.exe")
        self.make(out, src, cipher="aes256", extra=["-q", "--title", "Signed"])
        self.sign(out, self.path("signed.exe"))
        self.assertGreater(os.path.getsize(self.path("signed.exe")), os.path.getsize(out))
        self.extract(self.path("signed.exe"), self.path("x"), PW)
        compare(self, src, self.path("x", "payload"))
        # In volumes the signature lies between OUT.exe and OUT.e01.
        self.make(self.path("set.exe"), src, method="store", extra=["-q", "--volume-size", "1500000"])
        os.rename(self.path("set.exe"), self.path("set-unsigned.exe"))
        self.sign(self.path("set-unsigned.exe"), self.path("set.exe"))
        self.extract(self.path("set.exe"), self.path("y"))
        compare(self, src, self.path("y", "payload"))


class Settings(MakeTestBase):
    def info(self, sfx):
        rc, o, e = run("info", win(sfx))
        self.assertEqual(rc, 0, e)
        return o

    def test_captions_keys_and_findings(self):
        src = make_tree(self.path("payload"))
        out = self.path("plain.exe")
        self.make(out, src, extra=["-q"])
        o = self.info(out)
        self.assertIn("setting: [LANG] BTN_EXTRACT = Extract", o)
        self.make(out, src, extra=["-q", "--lang", "ko", "--title", "  Setup \"1\"  ", "--autoclose",
                                   "--target", "%TEMP%\\demo", "--message", "line one\nline two"])
        o = self.info(out)
        self.assertIn("setting: [LANG] MB_OK = \ud655\uc778", o)
        self.assertIn("setting: [CONFIG] TITLE =   Setup \"1\"  ", o)
        self.assertIn("setting: [CONFIG] AUTOCLOSE = 1", o)
        self.assertIn("setting: [CONFIG] TARGET = %TEMP%\\demo", o)
        self.assertIn("setting: [CONFIG] MESSAGE = line one\\nline two", o)
        settings = self.path("settings.txt")
        with open(settings, "w", encoding="utf-8") as f:
            f.write("[CONFIG]\nTITEL=typo\nTITLE=Mine\n[LANG]\nBTN_EXTRACT=Go\n[Other]\n")
        o, e = self.make(out, src, extra=["--settings", win(settings), "--title", "Command line"])
        self.assertIn("unknown key TITEL in [CONFIG]: did you mean TITLE?", e)
        self.assertIn("unknown section [Other]", e)
        # One caption given (BTN_EXTRACT): every other one is filled in.
        lacks = re.search(r"\[LANG\] lacks (\d+) of the (\d+) captions", e)
        self.assertTrue(lacks, e)
        self.assertEqual(int(lacks.group(1)), int(lacks.group(2)) - 1)
        self.assertIn("setting: [LANG] BTN_CLOSE = Close", self.info(out))
        o = self.info(out)
        self.assertIn("setting: [CONFIG] TITLE = Command line", o)
        self.assertNotIn("Mine", o)
        template = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                                "settings-template.txt")
        o, e = self.make(out, src, extra=["--settings", win(os.path.abspath(template))])
        self.assertEqual(e, "")
        with open(settings, "w", encoding="utf-8") as f:
            f.write("[LANG]\n;" + "x" * 66000 + "\n")
        o, e = self.make(self.path("long.exe"), src, extra=["--settings", win(settings)], expect=1)
        self.assertIn("at most 65513", e)
        self.assertFalse(os.path.exists(self.path("long.exe")))


ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "icons")


def ico_images(path):
    """The (16-byte directory entry, image bytes) pairs of an .ico file."""
    with open(path, "rb") as f:
        d = f.read()
    _, _, n = struct.unpack_from("<HHH", d, 0)
    out = []
    for i in range(n):
        e = d[6 + 16 * i:22 + 16 * i]
        size, at = struct.unpack_from("<II", e, 8)
        out.append((e, d[at:at + size]))
    return out


def write_ico(path, images):
    head = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    body = b""
    for e, data in images:
        head += e[:8] + struct.pack("<II", len(data), at + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + body)


class Branding(MakeTestBase):
    def test_icon_version_manifest_signed(self):
        src = make_tree(self.path("payload"))
        # Ten images: the large icon's six, then its 16 to 32 pixel ones again.
        large = ico_images(os.path.join(ICONS, "app-107.ico"))
        images = large + large[:4]
        ico = self.path("brand.ico")
        write_ico(ico, images)
        out = self.path("branded.exe")
        self.make(out, src, extra=["-q", "--icon", win(ico), "--admin", "--version-info", "ProductName=Demo \ud55c\uae00",
                                   "--version-info", "fileversion=1.2.3.4", "--version-info", "ProductVersion=2024.1",
                                   "--version-info", "CompanyName=First", "--version-info", "CompanyName=Example Ltd"])
        with open(out, "rb") as f:
            data = f.read()
        r = pe_resources(data)
        icons = sorted((k[1], v) for k, v in r.items() if k[0] == 3)
        self.assertEqual([v for _, v in icons], [img for _, img in images])
        groups = [v for k, v in r.items() if k[0] == 14]
        self.assertEqual(sorted(k[1] for k in r if k[0] == 14), [107, 130])
        for g in groups:
            self.assertEqual(struct.unpack_from("<HHH", g, 0), (0, 1, len(images)))
            for i, (e, _) in enumerate(images):
                entry = g[6 + 14 * i:20 + 14 * i]
                self.assertEqual(entry[:12], e[:8] + struct.pack("<I", len(images[i][1])))
                self.assertEqual(struct.unpack_from("<H", entry, 12)[0], icons[i][0])
        numbers, strings = version_info([v for k, v in r.items() if k[0] == 16][0])
        self.assertEqual(strings, {"ProductName": "Demo \ud55c\uae00", "FileVersion": "1.2.3.4",
                                   "ProductVersion": "2024.1", "CompanyName": "Example Ltd"})
        self.assertEqual(numbers, (0x10002, 0x30004, 2024 << 16 | 1, 0))
        manifest = [v for k, v in r.items() if k[0] == 24][0].decode()
        self.assertIn('level="requireAdministrator"', manifest)
        self.assertNotIn("asInvoker", manifest)
        # The dialogs are untouched; the image ends where its last section does, the checksum covers it.
        with open(real_stub(), "rb") as f:
            stub = pe_resources(f.read())
        for k in (k for k in stub if k[0] == 5):
            self.assertEqual(r[k], stub[k])
        rc, o, e = run("info", win(out))
        self.assertEqual(rc, 0, e)
        end = int(re.search(r"^image end: (\d+)$", o, re.M).group(1))
        self.assertEqual(struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 88)[0],
                         pe_checksum(data[:end]))
        self.extract(out, self.path("x"))
        compare(self, src, self.path("x", "payload"))
        # Signed, it verifies and still extracts.
        Signing.sign(self, out, self.path("signed.exe"))
        self.extract(self.path("signed.exe"), self.path("y"))
        compare(self, src, self.path("y", "payload"))
        # Without options the stub's own resources stay as they are.
        self.make(self.path("plain.exe"), src, extra=["-q"])
        with open(self.path("plain.exe"), "rb") as f:
            self.assertEqual(pe_resources(f.read()), stub)

    def test_stub_version_is_the_tool_version(self):
        # One product version: the stub's own VERSIONINFO, which a build without
        # --version-info keeps, says what tvsfx --version says.
        rc, o, e = run("--version")
        self.assertEqual(rc, 0, e)
        major, minor, patch = (int(n) for n in re.fullmatch(r"tvsfx (\d+)\.(\d+)\.(\d+)\n", o).groups())
        src = make_tree(self.path("payload"))
        out = self.path("plain.exe")
        self.make(out, src, extra=["-q"])
        for exe in (real_stub(), out):
            with open(exe, "rb") as f:
                r = pe_resources(f.read())
            numbers, strings = version_info([v for k, v in r.items() if k[0] == 16][0])
            self.assertEqual(strings["ProductVersion"], "%d.%d.%d" % (major, minor, patch))
            self.assertEqual(strings["FileVersion"], "%d.%d.%d.0" % (major, minor, patch))
            self.assertEqual(strings["ProductName"], "Torvanix SFX")
            quad = (major << 16 | minor, patch << 16)
            self.assertEqual(numbers, quad + quad)

    def test_refused_branding(self):
        src = make_tree(self.path("payload"))
        bad = self.path("bad.ico")
        with open(bad, "wb") as f:
            f.write(b"\0\0\1\0\1\0" + b"\x10" * 8 + struct.pack("<II", 4000, 22))
        out = self.path("b.exe")
        cases = [(["--icon", win(bad)], 1, "bad.ico' is cut short"),
                 (["--icon", win(self.path("none.ico"))], 1, "none.ico': cannot read: not found"),
                 (["--version-info", "Version=1"], 2, "unknown version key 'Version'"),
                 (["--version-info", "ProductName"], 2, "--version-info takes KEY=VALUE")]
        for extra, status, message in cases:
            o, e = self.make(out, src, extra=extra, expect=status)
            self.assertIn(message, e)
            self.assertFalse(os.path.exists(out))
        # A bare image, without the stub's resources, takes no manifest.
        self.stub = self.path("bare.exe")
        with open(self.stub, "wb") as f:
            f.write(pe_image([(".text", 0x400, 0x200)]))
        o, e = self.make(out, src, extra=["--admin"], expect=1)
        self.assertIn("the stub is no Windows executable", e)
        self.assertFalse(os.path.exists(out))


class Failures(MakeTestBase):
    def leftovers(self, folder, expected):
        return sorted(set(os.listdir(folder)) - set(expected))

    def test_refusals_leave_no_output(self):
        src = make_tree(self.path("payload"))
        folder = self.path("o")
        os.makedirs(folder)
        out = os.path.join(folder, "out.exe")
        with open(out, "w") as f:
            f.write("the earlier build")
        o, e = self.make(out, src, self.path("missing.txt"), expect=1)
        self.assertIn("missing.txt': not found", e)
        os.makedirs(self.path("other"))
        with open(self.path("other", "readme.txt"), "w") as f:
            f.write("another readme")
        o, e = self.make(out, src + "/.", self.path("other", "readme.txt"), expect=1)
        self.assertIn("'readme.txt' is given twice", e)
        o, e = self.make(out, src, extra=["--stub", win(self.path("none.exe"))], expect=1)
        self.assertIn("none.exe", e)
        rc, o, e = run("make", "-o", win(out), "--stub", win(self.stub), "--encrypt", "aes256", win(src))
        self.assertEqual(rc, 1)
        self.assertIn("no password", e)
        with open(self.path("pw2.txt"), "wb") as f:
            f.write("p\u00e4ss\n".encode())
        rc, o, e = run("make", "-o", win(out), "--stub", win(self.stub), "--encrypt", "zipcrypto",
                       "--password-file", win(self.path("pw2.txt")), win(src))
        self.assertEqual(rc, 1)
        self.assertIn("printable ASCII", e)
        rc, o, e = run("make", "-o", win(out), "-p", PW, win(src))
        self.assertEqual(rc, 2)
        rc, o, e = run("make", "-o", win(os.path.join(folder, "out.zip")), "--stub", win(self.stub),
                       "--volume-size", "1M", win(src))
        self.assertEqual(rc, 1)
        self.assertIn("*.exe", e)
        o, e = self.make(self.path("other"), src, expect=1)
        self.assertIn("other' is a folder: -o names the self-extractor to write", e)
        self.assertEqual(self.leftovers(folder, ["out.exe"]), [])
        with open(out) as f:
            self.assertEqual(f.read(), "the earlier build")

    def test_interrupted_build_leaves_nothing(self):
        # Random data that xz takes seconds over, more than the spools' memory: the build is well
        # under way, its temporary output open beside OUT, when the signal comes. Wine hands SIGINT
        # to the program as Ctrl-C; SIGTERM ends a wine process without a console event (Windows
        # has no such signal: closing the console is the event there).
        src = self.path("big")
        os.makedirs(src)
        for i in range(6):
            with open(os.path.join(src, "part%d.bin" % i), "wb") as f:
                f.write(os.urandom(8 << 20))
        for signum, status, earlier in ((signal.SIGINT, 130, None), (signal.SIGTERM, 143, b"the earlier build")):
            if WINE and signum == signal.SIGTERM:
                continue
            with self.subTest(signal=signum.name):
                folder = self.path("o-" + signum.name)
                os.makedirs(folder)
                out = os.path.join(folder, "out.exe")
                if earlier:
                    with open(out, "wb") as f:
                        f.write(earlier)
                # The build's own temporary name: out.exe, 16 random hex digits, .tvsfx-tmp.
                temp_name = re.compile(r"out\.exe\.[0-9a-f]{16}\.tvsfx-tmp$")

                def temp_exists():
                    return any(temp_name.match(n) for n in os.listdir(folder))
                args = ["make", "-q", "-o", win(out), "--stub", win(self.stub), "--method", "xz", "--level", "9",
                        "--threads", "4", "--encrypt", "aes256", "--password-file", win(self.path("pw.txt")),
                        win(src)]
                p = subprocess.Popen((["wine", TVSFX] if WINE else [TVSFX]) + args, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, WINEDEBUG="-all"))
                try:
                    for _ in range(600):
                        if temp_exists() or p.poll() is not None:
                            break
                        time.sleep(0.05)
                    self.assertTrue(temp_exists(), "the build under way writes its temporary output")
                    p.send_signal(signum)
                    rc = p.wait(60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                self.assertEqual(rc, status)
                self.assertEqual(self.leftovers(folder, []), ["out.exe"] if earlier else [])
                if earlier:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), earlier)

    def test_dry_run_writes_nothing(self):
        src = make_tree(self.path("payload"))
        out = self.path("dry.exe")
        o, e = self.make(out, src, method="xz", extra=["--dry-run", "--run", "readme.txt"])
        self.assertFalse(os.path.exists(out))
        self.assertIn("     1200000  xz      payload/docs/big.txt\n", o)
        self.assertIn("           -  folder  payload/empty folder/\n", o)
        self.assertIn("           0  store   payload/empty.txt\n", o)
        self.assertIn("dry run: 7 files, 4 folders", o)
        self.assertIn("RUN starts 'readme.txt'", e)
        self.assertIn("RUN=payload\\readme.txt would start it", e)

    @tvx_env.only(not WINE, "Windows keeps such names off its disks")
    def test_names_the_self_extractor_changes(self):
        src = self.path("names")
        os.makedirs(src)
        for n in ("con.txt", "trail ", "a:b.txt", "ok.txt"):
            with open(os.path.join(src, n), "w") as f:
                f.write(n)
        o, e = self.make(self.path("n.exe"), src)
        self.assertIn("'names/con.txt' is extracted as 'names/co_.txt'", e)
        self.assertIn("'names/trail ' is extracted as 'names/trail'", e)
        self.assertIn("'names/a:b.txt' is extracted as 'names/a_b.txt'", e)
        self.assertNotIn("ok.txt", e)
        # A dry run lists the names the user gets.
        o, e = self.make(self.path("n.exe"), src, extra=["--dry-run"])
        self.assertIn("  names/co_.txt\n", o)
        self.assertIn("  names/a_b.txt\n", o)

    def test_default_stub_beside_the_program(self):
        # A copy of tvsfx in a folder of its own has no stub beside it.
        folder = self.path("bin")
        os.makedirs(folder)
        exe = os.path.join(folder, os.path.basename(TVSFX))
        shutil.copy(TVSFX, exe)
        src = make_tree(self.path("payload"))
        rc, o, e = run("make", "-o", win(self.path("d.exe")), win(src), exe=exe)
        self.assertEqual(rc, 1)
        self.assertIn("no stub: torvanix-sfx.exe is not beside tvsfx", e)
        shutil.copy(self.stub, os.path.join(folder, "torvanix-sfx.exe"))
        rc, o, e = run("make", "-q", "-o", win(self.path("d.exe")), win(src), exe=exe)
        self.assertEqual(rc, 0, e)
        self.extract(self.path("d.exe"), self.path("x"))

    def test_help(self):
        rc, o, e = run("make", "--help")
        self.assertEqual(rc, 0)
        for option in ("--method", "--level", "--encrypt", "--password-file", "--settings", "--lang", "--stub",
                       "--volume-size", "--symlinks", "SOURCE_DATE_EPOCH"):
            self.assertIn(option, o)
        rc, o, e = run("--help")
        self.assertIn("tvsfx make", o)


class Links(MakeTestBase):
    """--symlinks: every link is stored as a Unix link entry (its text, Stored),
    never the bytes it points to, as Info-ZIP and Python's zipfile read it, and
    tvsfx extract --symlinks makes again the links that stay inside."""

    LINKS = {
        "alias.txt": "real/f.txt",
        "loop": "real",
        "notes.txt": "../elsewhere/secret.txt",
        "dangling.txt": "real/gone.txt",
        "away": "/tmp/nowhere-of-tvx",
    }

    def tree(self):
        src = self.path("in")
        os.makedirs(os.path.join(src, "real"))
        os.makedirs(self.path("elsewhere"))
        with open(os.path.join(src, "real", "f.txt"), "wb") as f:
            f.write(b"data of the real file\n")
        with open(self.path("elsewhere", "secret.txt"), "wb") as f:
            f.write(b"SECRET-BYTES-OUTSIDE")
        for name, target in self.LINKS.items():
            os.symlink(target, os.path.join(src, name))
        return src

    @tvx_env.only(not WINE, "wine makes no symbolic links")
    def test_links_stored_as_links(self):
        src = self.tree()
        out = self.path("l.exe")
        o, e = self.make(out, src, method="lzma", extra=["--symlinks"])
        self.assertNotIn("link", e)
        with open(out, "rb") as f:
            self.assertNotIn(b"SECRET-BYTES-OUTSIDE", f.read())
        with zipfile.ZipFile(out) as z:
            infos = {i.filename: i for i in z.infolist()}
            self.assertEqual(sorted(infos), ["in/"] + sorted("in/" + n for n in self.LINKS) +
                             ["in/real/", "in/real/f.txt"])
            for name, target in self.LINKS.items():
                i = infos["in/" + name]
                self.assertEqual(i.create_system, 3, name)
                self.assertEqual(stat.S_IFMT(i.external_attr >> 16), stat.S_IFLNK, name)
                self.assertEqual(i.external_attr >> 16 & 0o777, 0o777, name)
                self.assertEqual(i.compress_type, zipfile.ZIP_STORED, name)
                self.assertEqual(z.read(i), target.encode(), name)
            self.assertEqual(infos["in/real/f.txt"].create_system, 0)
        listing = tool("zipinfo", out).stdout.decode()
        self.assertRegex(listing, r"(?m)^lrwxrwxrwx .* unx .* stor .* in/notes\.txt$")
        self.assertRegex(listing, r"(?m)^lrwxrwxrwx .* unx .* stor .* in/loop$")
        # Info-ZIP unzip makes every link again, with its text.
        unzipped = self.path("unzipped")
        tool("unzip", "-q", out, "-d", unzipped)
        for name, target in self.LINKS.items():
            self.assertEqual(os.readlink(os.path.join(unzipped, "in", name)), target, name)
        # tvsfx makes the links that stay inside the destination (in/notes.txt
        # names x/elsewhere/secret.txt there); the absolute one stays a plain
        # file holding its text, with a note.
        dest = self.path("x")
        rc, o, e = run("extract", "--symlinks", "-o", dest, out)
        self.assertEqual(rc, 0, e)
        for name in ("alias.txt", "loop", "dangling.txt", "notes.txt"):
            self.assertEqual(os.readlink(os.path.join(dest, "in", name)), self.LINKS[name], name)
        with open(os.path.join(dest, "in", "alias.txt"), "rb") as f:
            self.assertEqual(f.read(), b"data of the real file\n")
        away = os.path.join(dest, "in", "away")
        self.assertFalse(os.path.islink(away))
        with open(away, "rb") as f:
            self.assertEqual(f.read(), self.LINKS["away"].encode())
        self.assertIn("in/away", e)
        # Encrypted like every file, and read back with the password.
        out2 = self.path("l2.exe")
        self.make(out2, src, cipher="aes256", extra=["--symlinks"])
        with zipfile.ZipFile(out2) as z:
            i = z.getinfo("in/notes.txt")
            self.assertTrue(i.flag_bits & 1)
            self.assertEqual(stat.S_IFMT(i.external_attr >> 16), stat.S_IFLNK)
        dest2 = self.path("x2")
        rc, o, e = run("extract", "--symlinks", "-p", PW, "-o", dest2, out2)
        self.assertEqual(rc, 0, e)
        self.assertEqual(os.readlink(os.path.join(dest2, "in", "loop")), "real")

    @tvx_env.only(not WINE, "wine makes no symbolic links")
    def test_without_symlinks_nothing_from_outside(self):
        src = self.tree()
        out = self.path("n.exe")
        o, e = self.make(out, src)
        self.assertIn("in/notes.txt': a link to a file outside the inputs", e)
        self.assertIn("in/loop': a link to a folder is not followed", e)
        with zipfile.ZipFile(out) as z:
            self.assertEqual(sorted(z.namelist()), ["in/", "in/alias.txt", "in/real/", "in/real/f.txt"])
            self.assertEqual(z.read("in/alias.txt"), b"data of the real file\n")
            self.assertEqual(z.getinfo("in/alias.txt").create_system, 0)


if __name__ == "__main__":
    names = [a for a in sys.argv[2:] if a not in ("--wine", "--large")]
    if not names:
        large = "--large" in sys.argv[2:]
        names = [n for n, c in sorted(globals().items())
                 if isinstance(c, type) and issubclass(c, MakeTestBase) and c is not MakeTestBase
                 and (n == "Zip64") == large]
    unittest.main(argv=[sys.argv[0], "-v"] + names)
