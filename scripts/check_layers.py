#!/usr/bin/env python3
"""Checks that each product folder includes only itself and the folders listed before it.

The list below is the order the libraries depend on each other (the README's layout table and
ARCHITECTURE.md describe the same order). Every `#include "..."` line of the product sources is
mapped, with the file holding it, to its folder by the longest matching prefix; an include
found beside the including file counts as that file's path.

Usage: check_layers.py [--root DIR]
  Exits 1 and names the file, the line and the two folders for every include of a later
  folder, and every product source that sits in no listed folder.
"""

import argparse
import re
import sys
from pathlib import Path

LAYERS = [
    "zendro/values",
    "zendro/posix",
    "zendro/opl",
    "solverscript",
    "zendro/python",
    "zendro/compiler",
    "zendro/genai",
    "zendro/cli",
    "kelvane_app/core",
    "kelvane_app/tk",
    "kelvane_app",
]

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The index in LAYERS of the folder that holds `path` (relative, '/'-separated), or None."""
    best = None
    for index, folder in enumerate(LAYERS):
        if path.startswith(folder + "/") and (best is None or len(folder) > len(LAYERS[best])):
            best = index
    return best


def product_sources(root):
    tops = sorted({folder.split("/")[0] for folder in LAYERS})
    for top in tops:
        for path in sorted((root / top).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                yield path


def included_path(root, source, target):
    """The included file as a path relative to `root`: beside `source` when it is there."""
    beside = (source.parent / target).resolve()
    if beside.is_file() and beside.is_relative_to(root.resolve()):
        return beside.relative_to(root.resolve()).as_posix()
    return target


def problems(root):
    """Every include of a later folder, and every source outside the listed folders."""
    found = []
    for source in product_sources(root):
        name = source.relative_to(root).as_posix()
        own = layer_of(name)
        if own is None:
            found.append(f"{name}: sits in no folder of the layer list")
            continue
        lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            other = layer_of(included_path(root, source, match.group(1)))
            if other is not None and other > own:
                found.append(f"{name}:{number}: {LAYERS[own]} includes {LAYERS[other]}, "
                             f"which is listed after it (\"{match.group(1)}\")")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[1])
    args = parser.parse_args(argv)
    found = problems(args.root)
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print("layer order: " + str(len(found)) + " problem(s); the order is " +
              " < ".join(LAYERS), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
