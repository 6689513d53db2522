#!/usr/bin/env python3
"""The include check on small source trees made here: it passes the edges of
its table and names FILE:LINE of every include outside it, and of an include
of each edge of a cycle between folders."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

EDGES = """\
# lowest first
low  ->
mid  -> low
high -> low mid
low  -> high/vocabulary.h
"""

# (what the case shows, {file: text}, the violations expected as FILE:LINE)
CASES = [
    ("edges downwards, within a folder, beside the file and to libraries pass",
     {"mid/a.cpp": '#include "mid/a.h"\n#include "low/b.h"\n#include "a.h"\n#include <lzma.h>\n',
      "high/c.h": '#include "mid/a.h"\n#include "low/sub/d.h"\n'},
     []),
    ("an edge upwards is named with its line",
     {"low/a.cpp": '// low\n\n#include "low/a.h"\n#include "mid/up.h"\n'},
     ["low/a.cpp:4:"]),
    ("a listed header is the only one allowed from its folder",
     {"low/v.cpp": '#include "high/vocabulary.h"\n#include "high/other.h"\n'},
     ["low/v.cpp:2:"]),
    ("files in subfolders belong to the top folder; spaces after the hash count",
     {"low/deep/x.h": '#pragma once\n#  include "mid/y.h"\n'},
     ["low/deep/x.h:2:"]),
    ("a folder outside the table is refused too",
     {"mid/t.cpp": '#include "tests/support/helper.h"\n', "tests/support/helper.h": ""},
     ["mid/t.cpp:1:"]),
    ("a cycle between folders fails even where the table lets each edge pass",
     {"low/a.h": '#include "high/vocabulary.h"\n',
      "high/vocabulary.h": '#pragma once\n#include "mid/m.h"\n',
      "mid/m.h": '#include "low/a.h"\n'},
     ["high/vocabulary.h:2:", "low/a.h:1:", "mid/m.h:1:"]),
    ("folders not in the table are not checked themselves",
     {"tests/t.cpp": '#include "high/c.h"\n#include "low/b.h"\n'},
     []),
]


def run_case(files):
    with tempfile.TemporaryDirectory(prefix="tvx-layers-") as root:
        for d in ("low", "mid", "high"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        edges = os.path.join(root, "edges.txt")
        with open(edges, "w", encoding="utf-8") as f:
            f.write(EDGES)
        return subprocess.run([sys.executable, CHECK, "--root", root, "--edges", edges],
                              capture_output=True, text=True)


def main():
    failures = 0
    for what, files, expected in CASES:
        r = run_case(files)
        lines = [l for l in r.stderr.splitlines() if ": includes " in l]
        found = [l.split(" ", 1)[0] for l in lines]
        want_rc = 1 if expected else 0
        if r.returncode != want_rc or found != expected:
            failures += 1
            print(f"FAIL: {what}: exit {r.returncode} (want {want_rc}), found {found} (want {expected})\n"
                  f"{r.stdout}{r.stderr}")
    # A table line without an arrow is an error of its own, not a pass.
    with tempfile.TemporaryDirectory(prefix="tvx-layers-") as root:
        edges = os.path.join(root, "edges.txt")
        with open(edges, "w", encoding="utf-8") as f:
            f.write("low mid\n")
        r = subprocess.run([sys.executable, CHECK, "--root", root, "--edges", edges], capture_output=True, text=True)
        if r.returncode != 2 or "edges.txt:1:" not in r.stderr:
            failures += 1
            print(f"FAIL: a malformed table: exit {r.returncode}, {r.stderr}")
    print(f"{len(CASES) + 1 - failures} of {len(CASES) + 1} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
