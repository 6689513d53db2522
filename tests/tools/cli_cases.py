#!/usr/bin/env python3
"""Golden-file cases of tvsfx's command line: each case is a shell script in
tests/tools/cli-cases/GROUP/, run in a fresh folder, with its exit status,
stdout and stderr beside it as files (see cli-cases/README.md). Natively, or
with --wine the Windows build under wine.

usage: cli_cases.py TVSFX [--wine] [CASE-PATTERN...]
"""
import concurrent.futures
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cli-cases")


def wrapper(folder, tvsfx, wine):
    """A `tvsfx` on PATH that runs the binary under test."""
    path = os.path.join(folder, "tvsfx")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec %s'%s' \"$@\"\n" % ("wine " if wine else "", tvsfx))
    os.chmod(path, 0o755)


def glob_regex(text):
    """'*' stands for any run of characters (line ends included); the rest is literal."""
    return re.compile("".join(".*" if c == "*" else re.escape(c) for c in text) + r"\Z", re.S)


def expectation(case, stream, wine):
    """(kind, text) for stream ('stdout' or 'stderr'): the .win file first under wine."""
    for system in ((".win", "") if wine else ("",)):
        for kind in ("exp", "glob"):
            path = "%s.%s%s.%s" % (case, stream, system, kind)
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    return kind, f.read()
    return "exp", ""


def check(label, kind, expected, actual):
    if kind == "exp" and actual == expected:
        return None
    if kind == "glob" and glob_regex(expected).match(actual):
        return None
    return "%s differs (%s):\n--- expected\n%s--- actual\n%s---" % (label, kind, expected, actual)


def run_case(case, env, wine):
    work = tempfile.mkdtemp(prefix="tvx-case-")
    try:
        setup = os.path.join(os.path.dirname(case), "setup")
        if os.path.exists(setup):
            p = subprocess.run(["sh", "-eu", setup], cwd=work, env=env, capture_output=True, timeout=300)
            if p.returncode != 0:
                return "setup failed (%d):\n%s%s" % (p.returncode, p.stdout.decode(), p.stderr.decode())
        p = subprocess.run(["sh", "-eu", case], cwd=work, env=env, capture_output=True, timeout=300,
                           stdin=subprocess.DEVNULL)
        out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        problems = []
        exit_file = case + (".win.exit" if wine and os.path.exists(case + ".win.exit") else ".exit")
        if not os.path.exists(exit_file):
            problems.append("no %s beside the case" % os.path.basename(exit_file))
        else:
            with open(exit_file) as f:
                status = int(f.read().strip())
            if p.returncode != status:
                problems.append("exit status %d, expected %d" % (p.returncode, status))
        for stream, actual in (("stdout", out), ("stderr", err)):
            kind, expected = expectation(case, stream, wine)
            problem = check(stream, kind, expected, actual)
            if problem:
                problems.append(problem)
        return "\n".join(problems) or None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    tvsfx = os.path.abspath(sys.argv[1])
    wine = "--wine" in sys.argv[2:]
    picks = [a for a in sys.argv[2:] if a != "--wine"]
    if not os.path.exists(tvsfx):
        print("no binary at " + tvsfx)
        return 1
    cases = []
    for group in sorted(os.listdir(CASES)):
        folder = os.path.join(CASES, group)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            rel = group + "/" + name
            if name.endswith(".sh") and (not picks or any(fnmatch.fnmatch(rel, p) for p in picks)):
                cases.append(os.path.join(folder, name))
    if not cases:
        print("no case found")
        return 1
    bindir = tempfile.mkdtemp(prefix="tvx-cases-bin-")
    try:
        wrapper(bindir, tvsfx, wine)
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""), TZ="UTC",
                   LC_ALL="C.UTF-8", WINEDEBUG="-all", CASES=CASES)
        failed = 0
        # Wine starts slowly: cases run side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = pool.map(lambda c: (c, run_case(c, env, wine)), cases)
            for case, problem in results:
                rel = os.path.relpath(case, CASES)
                if problem:
                    failed += 1
                    print("FAIL %s\n%s\n" % (rel, problem))
                else:
                    print("ok   %s" % rel)
        print("%d of %d cases failed" % (failed, len(cases)))
        return 1 if failed else 0
    finally:
        shutil.rmtree(bindir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
