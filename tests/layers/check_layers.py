#!/usr/bin/env python3
"""Checks every #include "folder/..." of the product's code against the table
of allowed folder edges (allowed_edges.txt beside this script).

    check_layers.py [--root DIR] [--edges FILE] [--graph]

Prints one line per include outside the table, as FILE:LINE: ..., and one
for an include of each folder edge that closes a cycle between folders (a
folder that, through its includes, includes itself), whatever the table
says; exits 1 when there is any (2 when the table cannot be read). --graph
prints the folder graph found (edge and number of includes) as well.
"""

import argparse
import os
import re
import sys
from collections import Counter

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_edges(path):
    """{folder: set of folders and header paths it may include}; the folders
    named on the left are the product's code."""
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            left, arrow, right = line.partition("->")
            source = left.strip()
            if not arrow or not source or "/" in source:
                raise ValueError(f"{path}:{number}: expected 'FOLDER -> TARGET ...'")
            allowed.setdefault(source, set()).update(right.split())
    return allowed


def includes_of(root, folders):
    """(path relative to root, line number, included path) for every quoted
    include in the source files under the given folders, in a stable order."""
    for folder in sorted(folders):
        top = os.path.join(root, folder)
        for directory, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield os.path.relpath(path, root).replace(os.sep, "/"), number, m.group(1)


def check(root, allowed):
    """(violations as printable lines, Counter of folder edges)."""
    top_dirs = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    violations = []
    graph = Counter()
    first = {}  # the first include of each folder edge
    for path, number, included in includes_of(root, allowed):
        head, slash, _ = included.partition("/")
        if not slash or head not in top_dirs:
            continue  # beside the including file, or a library's own header
        source = path.split("/", 1)[0]
        if head == source:
            continue
        graph[(source, head)] += 1
        first.setdefault((source, head), (path, number, included))
        if head in allowed[source] or included in allowed[source]:
            continue
        violations.append(f'{path}:{number}: includes "{included}": {source} -> {head} is not an allowed edge')
    return violations + cycles(graph, first), graph


def cycles(graph, first):
    """A line for each folder edge that lies on a cycle (its head reaches its
    source again), naming the edge's first include."""
    targets = {}
    for source, head in graph:
        targets.setdefault(source, set()).add(head)

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in targets.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    lines = []
    for source, head in sorted(graph):
        if source in reach(head):
            path, number, included = first[(source, head)]
            lines.append(f'{path}:{number}: includes "{included}": {source} -> {head} closes a cycle of '
                         f'includes between folders ({head} leads back to {source})')
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--edges", default=os.path.join(here, "allowed_edges.txt"))
    parser.add_argument("--graph", action="store_true")
    args = parser.parse_args()
    try:
        allowed = read_edges(args.edges)
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 2
    violations, graph = check(args.root, allowed)
    if args.graph:
        for (source, head), count in sorted(graph.items()):
            print(f"{source} -> {head}  ({count})")
    for v in violations:
        print(v, file=sys.stderr)
    if violations:
        print(f"{len(violations)} include(s) outside the allowed folder edges of {args.edges}"
              " or on a cycle between folders", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
