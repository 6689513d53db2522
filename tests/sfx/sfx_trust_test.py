#!/usr/bin/env python3
"""End-to-end tests under wine of what the real stub trusts: only the signed
bytes of its own file, only the volumes its signed part names, and no program
or DLL placed beside it.

Made at test time: self-extractors built with `tvsfx make` (the Windows
build's tvsfx.exe) and signed with osslsigncode and a throwaway certificate;
a marker-writing program and a marker-writing DLL built with the MinGW
compiler. Every run is /auto with AUTOCLOSE=1 into a fresh folder.

- A second ZIP, and separately an end record with the attacker's comment,
  planted inside the certificate table (the signature still verifies): the
  publisher's files are extracted, the attacker's RUN is not started.
- A setup.e01 beside a complete setup.exe: ignored, also when the MESSAGE
  holds an end record that names a later disk.
- A signed volume set with a volume replaced, cut short or added: the fixed
  failure text, nothing written; the intact set extracts whole.
- The marker DLL beside the stub as riched20.dll, uxtheme.dll, version.dll and
  msimg32.dll, with NAME=n,b overrides (native first, the order Windows
  searches DLLs that are not KnownDLLs): never loaded, the run still works
  (version.dll: see below, wine's own user32 imports it).
- A marker cmd.exe and setup.exe beside the stub: not started; RUN=setup.exe
  starts the extracted one, RUN=cmd /c ... the system's.
- RUN starts only what the extraction wrote: without TARGET the files go
  into a new folder named after the self-extractor, and a cmd.exe planted
  beside it or in that folder is not started; a relative TARGET or /D= is
  taken from the current folder and RUN starts from there; a link among
  RUN's arguments does not make RUN a link; RUN=..\\x.exe is refused.

usage: sfx_trust_test.py --stub torvanix-sfx.exe --probe tvx_win_probe.exe
                         --tvsfx tvsfx.exe --work DIR
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import sfx_e2e_test as e2e  # noqa: E402
from tvsfx_trust_test import attacker_zip, comment_only_end_record, grow_table  # noqa: E402

check = e2e.check
winpath = e2e.winpath
PLANTED_DLLS = ("riched20", "uxtheme", "version", "msimg32")

# Appends "<its own path>\n" to TVX_MARKER_DIR\markers.txt when it runs (a
# program) or is loaded (a DLL), so a test sees exactly which copy ran.
MARKER_C = r"""
#include <windows.h>
static void mark(HMODULE self) {
  wchar_t dir[MAX_PATH], path[MAX_PATH], file[MAX_PATH + 16];
  char line[3 * MAX_PATH + 2];
  DWORD n = GetEnvironmentVariableW(L"TVX_MARKER_DIR", dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  GetModuleFileNameW(self, path, MAX_PATH);
  lstrcpyW(file, dir);
  lstrcatW(file, L"\\markers.txt");
  HANDLE h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  int k = WideCharToMultiByte(CP_UTF8, 0, path, -1, line, sizeof line - 2, NULL, NULL);
  if (k > 0) {
    line[k - 1] = '\n';
    DWORD w;
    WriteFile(h, line, (DWORD)k, &w, NULL);
  }
  CloseHandle(h);
}
#ifdef MARKER_DLL
BOOL WINAPI DllMain(HINSTANCE self, DWORD why, LPVOID reserved) {
  (void)reserved;
  if (why == DLL_PROCESS_ATTACH) mark(self);
  return TRUE;
}
#else
int main(void) {
  mark(NULL);
#ifdef MARKER_LOADER
  /* A DLL that is no system DLL, looked for where Windows looks: the
     program's own folder first. */
  LoadLibraryW(L"tvxplant.dll");
#endif
  return 0;
}
#endif
"""


def build_markers(work):
    src = os.path.join(work, "marker.c")
    with open(src, "w") as f:
        f.write(MARKER_C)
    exe, dll = os.path.join(work, "marker.exe"), os.path.join(work, "marker.dll")
    cc = shutil.which("i686-w64-mingw32-gcc-posix") or "i686-w64-mingw32-gcc"
    subprocess.run([cc, "-O2", "-o", exe, src], check=True)
    subprocess.run([cc, "-O2", "-shared", "-DMARKER_DLL", "-o", dll, src], check=True)
    subprocess.run([cc, "-O2", "-DMARKER_LOADER", "-o", os.path.join(work, "loader.exe"), src], check=True)
    return exe, dll


def markers(folder, expected):
    """The marker lines written so far, once `expected` of them are there (a
    program started by RUN runs after the stub has ended) or 5 s have passed;
    the file is removed for the next case."""
    p = os.path.join(folder, "markers.txt")
    lines = []
    deadline = time.time() + 5
    while True:
        if os.path.exists(p):
            with open(p, encoding="utf-8", errors="replace") as f:
                lines = [line.strip() for line in f if line.strip()]
        if len(lines) > expected or (expected and len(lines) == expected) or time.time() > deadline:
            break
        time.sleep(0.2)
    time.sleep(0.5)  # a late second line would show as well
    if os.path.exists(p):
        with open(p, encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
        os.remove(p)
    return lines


def settings(target, run=None, message=None):
    """target: a folder, a relative TARGET as it stands (str starting with "rel:"), or None for no TARGET."""
    lines = ["[CONFIG]", "AUTOCLOSE=1", "TITLE=Trust " + os.path.basename(target or "none")]
    if target and target.startswith("rel:"):
        lines.append("TARGET=" + target[4:])
    elif target:
        lines.append("TARGET=" + winpath(target))
    if run:
        lines.append("RUN=" + run)
    if message:
        lines.append('MESSAGE="%s"' % message)
    lines.append("[LANG]")
    lines += ["%s=%s" % kv for kv in e2e.LANG_EN.items()]
    return "\r\n".join(lines) + "\r\n"


def sign(exe, work):
    """Signs exe in place; true when osslsigncode verifies the result. The
    certificate stays for later verifications."""
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Torvanix trust e2e"], check=True, capture_output=True)
    signed = exe + ".signed"
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "trust", "-in", exe, "-out", signed],
                   check=True, capture_output=True)
    os.replace(signed, exe)
    return verifies(exe, work)


def verifies(exe, work):
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(work, "cert.pem"), "-in", exe],
                       capture_output=True)
    return b"Signature verification: ok" in r.stdout + r.stderr


def run_silent(exe, what, code, args=(), cwd=None, env=None):
    """exe /silent ARGS, started in cwd; its exit status checked."""
    e = dict(os.environ)
    e.update(env or {})
    proc = subprocess.Popen(["wine", exe, "/silent", *args], env=e, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    e2e.finish(proc, what, timeout=120, code=code)


def run_rules(maker, work, source, marker_exe, marker_dll, marks, env):
    """RUN starts only what this extraction wrote, from an absolute destination."""
    # No TARGET: the new folder beside the self-extractor; neither the cmd.exe
    # planted beside it nor one planted in that folder beforehand is started.
    exe = maker.make("no-target", source, settings(None, run="cmd /c echo system cmd> cmd-ran.txt"),
                     method="store")
    folder = os.path.dirname(exe)
    made = os.path.join(folder, "no-target")
    os.makedirs(made)
    shutil.copy(marker_exe, os.path.join(folder, "cmd.exe"))
    shutil.copy(marker_exe, os.path.join(made, "cmd.exe"))
    run_silent(exe, "no TARGET, RUN=cmd /c ...", 0, env=env)
    ran_file = os.path.join(made, "cmd-ran.txt")
    deadline = time.time() + 30
    while time.time() < deadline and not os.path.exists(ran_file):
        time.sleep(0.3)
    check(os.path.exists(ran_file), "no TARGET: the system's cmd.exe ran in the new folder 'no-target'")
    check(markers(marks, 0) == [], "no TARGET: neither planted cmd.exe ran")
    check(sorted(e2e.tree(source)) == sorted(k for k in e2e.tree(made) if k not in ("cmd-ran.txt", "cmd.exe")),
          "no TARGET: the tree was extracted into the new folder")
    check(sorted(os.listdir(folder)) == ["cmd.exe", "no-target", "no-target.exe"],
          "no TARGET: nothing extracted beside the self-extractor %s" % sorted(os.listdir(folder)))

    # No TARGET, RUN=setup.exe beside a planted setup.exe: the extracted one, in the new folder.
    exe = maker.make("no-target-setup", source, settings(None, run="setup.exe"), method="store")
    folder = os.path.dirname(exe)
    shutil.copy(marker_exe, os.path.join(folder, "setup.exe"))
    run_silent(exe, "no TARGET, RUN=setup.exe", 0, env=env)
    check(markers(marks, 1) == [winpath(os.path.join(folder, "no-target-setup", "setup.exe"))],
          "no TARGET: RUN=setup.exe started the extracted one in the new folder")

    # No TARGET: the packed program, started in the new folder, does not load
    # a DLL planted beside the self-extractor (its own folder comes first in
    # the DLL search).
    loading = os.path.join(work, "src-loader")
    shutil.copytree(source, loading)
    shutil.copy(os.path.join(work, "loader.exe"), os.path.join(loading, "setup.exe"))
    exe = maker.make("no-target-dll", loading, settings(None, run="setup.exe"), method="store")
    folder = os.path.dirname(exe)
    shutil.copy(marker_dll, os.path.join(folder, "tvxplant.dll"))
    run_silent(exe, "no TARGET, a DLL planted beside", 0, env=env)
    check(markers(marks, 1) == [winpath(os.path.join(folder, "no-target-dll", "setup.exe"))],
          "no TARGET: the packed program ran from the new folder without the DLL planted beside")

    # A relative TARGET, and a relative /D=, from the current folder.
    exe = maker.make("relative", source, settings("rel:App", run="setup.exe"), method="store")
    folder = os.path.dirname(exe)
    run_silent(exe, "TARGET=App", 0, cwd=folder, env=env)
    check(markers(marks, 1) == [winpath(os.path.join(folder, "App", "setup.exe"))],
          "TARGET=App: RUN started App\\setup.exe under the current folder")
    check(sorted(e2e.tree(source)) == sorted(e2e.tree(os.path.join(folder, "App"))), "TARGET=App: the tree")
    run_silent(exe, "/D=Given", 0, args=("/D=Given",), cwd=folder, env=env)
    check(markers(marks, 1) == [winpath(os.path.join(folder, "Given", "setup.exe"))],
          "/D=Given: RUN started Given\\setup.exe under the current folder")

    # A link among the arguments: still the program.
    target = os.path.join(work, "out-link-arg")
    exe = maker.make("link-arg", source, settings(target, run="setup.exe --from=https://example.com/a"),
                     method="store")
    run_silent(exe, "RUN=setup.exe --from=https://...", 0, env=env)
    check(markers(marks, 1) == [winpath(os.path.join(target, "setup.exe"))],
          "RUN=setup.exe --from=https://...: the program started")

    # ".." out of the destination: refused, with RUN's failure status.
    target = os.path.join(work, "out-dotdot")
    exe = maker.make("dotdot", source, settings(target, run="..\\evil.exe"), method="store")
    shutil.copy(marker_exe, os.path.join(work, "evil.exe"))
    run_silent(exe, "RUN=..\\evil.exe", 4, env=env)  # 4: RUN could not be started
    check(markers(marks, 0) == [], "RUN=..\\evil.exe: the program outside the destination did not run")
    check(sorted(e2e.tree(source)) == sorted(e2e.tree(target)), "RUN=..\\evil.exe: the tree was extracted")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--stub", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--tvsfx", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    args.screenshots = None
    args.make_sfx = None

    e2e.require_display("sfx trust")
    e2e.tvx_env.require_programs("wine", "xdotool", "openssl", "osslsigncode")
    if not (shutil.which("i686-w64-mingw32-gcc-posix") or shutil.which("i686-w64-mingw32-gcc")):
        e2e.tvx_env.missing("the MinGW C compiler")
    for a in ("stub", "probe", "tvsfx"):
        setattr(args, a, os.path.abspath(getattr(args, a)))
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    desk = e2e.Desktop(args)
    maker = e2e.Maker(args, work)
    started = time.time()
    marker_exe, marker_dll = build_markers(work)
    # Outside the work folder, in which the runs must write nothing but their destinations.
    marks = work + "-markers"
    shutil.rmtree(marks, ignore_errors=True)
    os.makedirs(marks)
    env = {"TVX_MARKER_DIR": winpath(marks)}

    source = e2e.make_source(os.path.join(work, "src"))
    shutil.copy(marker_exe, os.path.join(source, "setup.exe"))  # the publisher's program

    # ---- signed bytes only ----
    target = os.path.join(work, "out-signed")
    exe = maker.make("signed", source, settings(target, run="setup.exe"), method="store")
    check(sign(exe, work), "osslsigncode signs and verifies the self-extractor")
    with open(exe, "rb") as f:
        signed = f.read()
    attacks = (("a second zip in the certificate table", attacker_zip(len(signed))),
               ("a comment-only end record in the certificate table", comment_only_end_record(signed, len(signed))))
    for n, (what, planted) in enumerate(attacks):
        folder = os.path.join(work, "attack%d" % n)
        os.makedirs(folder)
        attacked = os.path.join(folder, "setup-attacked.exe")
        with open(attacked, "wb") as f:
            f.write(grow_table(signed, planted))
        check(verifies(attacked, work), what + ": the signature still verifies")
        shutil.copy(marker_exe, os.path.join(folder, "evil.exe"))  # the attacker's RUN, if it were used
        e2e.run_auto(desk, attacked, source, target, "/auto " + what, env=env)
        ran = markers(marks, 1)
        check(ran == [winpath(os.path.join(target, "setup.exe"))],
              what + ": the publisher's RUN ran from the destination, nothing of the attacker's %s" % ran)
        shutil.rmtree(target, ignore_errors=True)

    # ---- no volume unless one is needed ----
    planted_e01 = os.path.join(os.path.dirname(exe), "signed.e01")
    with open(planted_e01, "wb") as f:
        f.write(attacker_zip(len(signed)))
    e2e.run_auto(desk, exe, source, target, "/auto with a planted setup.e01", env=env)
    check(markers(marks, 1) == [winpath(os.path.join(target, "setup.exe"))], "planted setup.e01: the publisher's RUN")
    os.remove(planted_e01)
    shutil.rmtree(target, ignore_errors=True)

    # An end record in the MESSAGE that names a later disk: the signed file is
    # still whole, and a planted .e01 is not joined to it.
    placeholder = "Q" * 40
    exe = maker.make("false-end", source, settings(target, run="setup.exe", message=placeholder), method="store")
    with open(exe, "rb") as f:
        data = f.read()
    false_record = struct.pack("<IHHHHIIH", 0x06054B50, 1, 1, 3, 3, 46, 0, 0)
    at = data.index(placeholder.encode())
    with open(exe, "wb") as f:
        f.write(data[:at] + false_record + b"Q" * (40 - len(false_record)) + data[at + 40:])
    check(sign(exe, work), "osslsigncode signs the self-extractor with an end record in its MESSAGE")
    with open(exe[:-4] + ".e01", "wb") as f:
        f.write(attacker_zip(os.path.getsize(exe)))
    shutil.copy(marker_exe, os.path.join(os.path.dirname(exe), "evil.exe"))
    e2e.run_auto(desk, exe, source, target, "/auto with an end record in the MESSAGE and a planted .e01", env=env)
    check(markers(marks, 1) == [winpath(os.path.join(target, "setup.exe"))],
          "an end record in the MESSAGE: the publisher's RUN, nothing of the planted .e01")
    shutil.rmtree(target, ignore_errors=True)

    # ---- signed volume sets ----
    target = os.path.join(work, "out-set")
    exe = maker.make("set", source, settings(target), method="store", volume_size="256K")
    base = exe[:-4]
    check(sign(exe, work), "osslsigncode signs OUT.exe of a volume set")
    check([os.path.exists(base + e) for e in (".e01", ".e02", ".e03")] == [True, True, False],
          "the set is OUT.exe, OUT.e01 and OUT.e02")
    with open(base + ".e01", "rb") as f:
        e01 = f.read()

    def put(name, data):
        with open(base + name, "wb") as f:
            f.write(data)

    spoils = (("a replaced volume", lambda: put(".e01", e01[:1000] + bytes([e01[1000] ^ 1]) + e01[1001:])),
              ("a truncated volume", lambda: put(".e01", e01[:-1])),
              ("an extra volume", lambda: put(".e03", e01)))
    for what, spoil in spoils:
        spoil()
        e2e.bad_input(desk, exe, "signed set with " + what, "failure", 2, target=target)
        check(not os.path.exists(target), "signed set with %s: no destination folder made" % what)
        put(".e01", e01)
        if os.path.exists(base + ".e03"):
            os.remove(base + ".e03")
    e2e.run_auto(desk, exe, source, target, "/auto the intact signed set")

    # ---- planted DLLs and programs ----
    target = os.path.join(work, "out-planted")
    exe = maker.make("planted", source, settings(target, run="setup.exe", message="A message in the rich-edit view"),
                     method="lzma")
    folder = os.path.dirname(exe)
    for name in PLANTED_DLLS:
        shutil.copy(marker_dll, os.path.join(folder, name + ".dll"))
    shutil.copy(marker_exe, os.path.join(folder, "setup.exe"))
    shutil.copy(marker_exe, os.path.join(folder, "cmd.exe"))
    for dll in PLANTED_DLLS:
        overrides = os.environ["WINEDLLOVERRIDES"] + ";" + dll + "=n,b"
        what = "/auto beside a planted %s.dll (%s=n,b), setup.exe and cmd.exe" % (dll, dll)
        e2e.run_auto(desk, exe, source, target, what, env=dict(env, WINEDLLOVERRIDES=overrides))
        ran = markers(marks, 1)
        planted = winpath(os.path.join(folder, dll + ".dll"))
        if dll == "version":
            # Wine's own user32.dll imports version.dll (Windows' does not, and
            # there user32 is a KnownDLL whose imports come from the system
            # folder): it is loaded while the process starts, before the first
            # instruction of any program that imports user32. What is checked
            # here is that the run still works and runs the right program.
            ran = [r for r in ran if r != planted]
        check(ran == [winpath(os.path.join(target, "setup.exe"))],
              what + ": only the extracted setup.exe ran, no planted DLL or program %s" % ran)
        shutil.rmtree(target, ignore_errors=True)

    target = os.path.join(work, "out-cmd")
    exe = maker.make("run-cmd", source, settings(target, run="cmd /c echo system cmd> cmd-ran.txt"), method="store")
    shutil.copy(marker_exe, os.path.join(os.path.dirname(exe), "cmd.exe"))
    before = e2e.tree(source)
    proc = desk.start(exe, "/auto", env=env)
    e2e.finish(proc, "RUN=cmd beside a planted cmd.exe", timeout=120)
    deadline = time.time() + 30
    ran_file = os.path.join(target, "cmd-ran.txt")
    while time.time() < deadline and not os.path.exists(ran_file):
        time.sleep(0.3)
    check(os.path.exists(ran_file), "RUN=cmd /c ...: the system's cmd.exe ran in the destination")
    check(markers(marks, 0) == [], "RUN=cmd /c ...: the planted cmd.exe did not run")
    check(sorted(before) == sorted(k for k in e2e.tree(target) if k != "cmd-ran.txt"),
          "RUN=cmd /c ...: the tree was extracted")

    run_rules(maker, work, source, marker_exe, marker_dll, marks, env)

    print("%d checks failed; %.0f s" % (len(e2e.failures), time.time() - started))
    if not e2e.failures:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(marks, ignore_errors=True)
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
