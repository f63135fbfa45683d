#!/usr/bin/python3
"""The differential run of tests/e2e/random_mips.py at benchmark size: small random logic
models with large coefficients (with --family integer, the integer family; with --family
not-equal, logic models of mostly not-equal statements), each solved end to end and judged by
enumerating every point.

    bench/random_logic_mips.py [--zendro build/bin/zendro] [--count 2000] [--seed S]
                               [--family logic|integer|not-equal]

Prints the models whose answers differ from the enumeration and one line of figures: right,
not proven optimal (with their share), refused (run-time errors) and wrong answers, and the
wall time. The fixed models of past wrong answers are judged first.
"""

import argparse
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
    args = parser.parse_args()
    done = subprocess.run(
        ["/usr/bin/python3", "-B", str(ROOT / "tests" / "e2e" / "random_mips.py"),
         "--zendro", args.zendro, "--layer-dir", str(ROOT / "zendro" / "python"),
         "--family", args.family, "--seed", str(args.seed), "--count", str(args.count),
         "--fixed"], check=False)
    return 0 if done.returncode in (0, 1) else done.returncode


if __name__ == "__main__":
    sys.exit(main())
