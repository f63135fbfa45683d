#!/usr/bin/python3
"""The differential run of tests/e2e/random_mips.py at benchmark size: random small models of
one or more families, each solved end to end and judged by enumerating every point, judged by
several processes at once.

    bench/random_logic_mips.py [--zendro build/bin/zendro] [--count 2000] [--seed S]
                               [--family logic | NAME,NAME,... | all] [--jobs N]

--count is per family. Prints the models whose answers differ from the enumeration, a table of
right, not proven optimal, refused (run-time errors) and wrong answers per family, and one line
of totals with the wall time. The fixed models of past wrong answers are judged first.
"""

import argparse
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", default=str(ROOT / "build" / "bin" / "zendro"))
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--family", default="logic")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()
    # The layer the build staged beside this zendro (PREFIX/share/kelvane/python).
    layer = pathlib.Path(args.zendro).resolve().parents[1] / "share" / "kelvane" / "python"
    done = subprocess.run(
        ["/usr/bin/python3", "-B", str(ROOT / "tests" / "e2e" / "random_mips.py"),
         "--zendro", args.zendro, "--layer-dir", str(layer),
         "--family", args.family, "--seed", str(args.seed), "--count", str(args.count),
         "--jobs", str(args.jobs), "--fixed"], check=False)
    return 0 if done.returncode in (0, 1) else done.returncode


if __name__ == "__main__":
    sys.exit(main())
