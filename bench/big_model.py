#!/usr/bin/python3
"""Times zendro's parse, export and solve of a model of 100,000 labelled constraints, and
glpsol's whole solve of the same model in MathProg, side by side.

    bench/big_model.py [--zendro build/bin/zendro] [--reference OTHER_ZENDRO] [--runs 3]

The model (3.4 MB, fixed seed) has one constraint per line, `c17: x[12] + 3 * x[40] >= 4.5;`,
over 50 variables. Each step is run --runs times; the table gives the shortest wall time and
the shortest processor time (user and system, of the process and the processes it waited
for: on a shared machine the steadier figure) and the largest peak resident memory (as
/usr/bin/time counts it), also as a multiple of the model text's size. With --reference the
same steps are timed for a second zendro (an older build) and its printed tree and generated
program are checked byte for byte against this one's. Both solvers' optima are compared.
"""

import argparse
import json
import os
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
SEED = 32
FIRST_LINES = 99995


def write_opl_model(path):
    rng = random.Random(SEED)
    with open(path, "w") as f:
        f.write("int n = 50;\nrange R = 1..n;\ndvar float+ x[R];\nminimize sum(i in R) x[i];\n"
                "subject to {\n")
        for k in range(1, FIRST_LINES):
            f.write(f"  c{k}: x[{rng.randint(1, 50)}] + {rng.randint(1, 9)} * "
                    f"x[{rng.randint(1, 50)}] >= {rng.randint(1, 9)}.5;\n")
        f.write("}\n")


def write_mathprog_model(path):
    """The same model, constraint for constraint, in GNU MathProg."""
    rng = random.Random(SEED)
    with open(path, "w") as f:
        f.write("param n := 50;\nset R := 1..n;\nvar x{R} >= 0;\nminimize total: sum{i in R} x[i];\n")
        for k in range(1, FIRST_LINES):
            f.write(f"s.t. c{k}: x[{rng.randint(1, 50)}] + {rng.randint(1, 9)} * "
                    f"x[{rng.randint(1, 50)}] >= {rng.randint(1, 9)}.5;\n")
        f.write("end;\n")


def run_measured(argv, stdout_path):
    """Wall seconds, processor seconds and peak resident kilobytes of one run; its standard
    output to the file."""
    with open(stdout_path, "wb") as out:
        started = time.perf_counter()
        process = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{' '.join(map(str, argv))} failed ({process.returncode}):\n"
                 f"{process.stderr.read().decode()[-2000:]}")
    process.stderr.close()
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def best_of(runs, argv, stdout_path):
    results = [run_measured(argv, stdout_path) for _ in range(runs)]
    return min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results)


def zendro_steps(zendro, folder, tag):
    model = folder / "big.mod"
    return {
        "parse": ([zendro, "parse", model], folder / f"{tag}.tree"),
        "export": ([zendro, "export", model, "-o", folder / f"{tag}.py"], folder / f"{tag}.out"),
        "solve": ([zendro, "solve", model, "--solver", "scipy", "--json"],
                  folder / f"{tag}.json"),
    }


def glpk_objective(path):
    return float(re.search(r"Objective:\s+\w+\s+=\s+(\S+)", path.read_text()).group(1))


def print_row(name, measured, text_size):
    seconds, processor, kilobytes = measured
    print(f"{name:<28} {seconds:8.2f} s {processor:8.2f} s {kilobytes / 1024:9.1f} MB "
          f"{kilobytes * 1024 / text_size:7.1f}x")


def measure_zendro(zendro, folder, tag, runs, text_size):
    for step, (argv, out) in zendro_steps(zendro, folder, tag).items():
        print_row(f"{tag}: zendro {step}", best_of(runs, argv, out), text_size)
    return json.loads((folder / f"{tag}.json").read_text())["objective_value"]


def same_bytes(folder, suffix):
    return (folder / f"new{suffix}").read_bytes() == (folder / f"reference{suffix}").read_bytes()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zendro", default=str(ROOT / "build" / "bin" / "zendro"))
    parser.add_argument("--reference", help="a second zendro to time and compare against")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="big-model-") as name:
        folder = pathlib.Path(name)
        write_opl_model(folder / "big.mod")
        write_mathprog_model(folder / "big.gmpl")
        text_size = (folder / "big.mod").stat().st_size
        print(f"model: {text_size / 1e6:.2f} MB; best of {args.runs} runs, largest peak RSS")
        print(f"{'step':<28} {'wall':>10} {'processor':>10} {'peak RSS':>12} {'x text':>8}")
        objective = measure_zendro(args.zendro, folder, "new", args.runs, text_size)
        if args.reference:
            measure_zendro(args.reference, folder, "reference", args.runs, text_size)
        glpk_out = folder / "glpk.txt"
        glpsol = ["/usr/bin/glpsol", "--math", folder / "big.gmpl", "--output", glpk_out]
        print_row("glpsol whole solve", best_of(args.runs, glpsol, folder / "glpk.log"),
                  text_size)
        glpk_value = glpk_objective(glpk_out)
        print(f"objective: zendro {objective}, glpsol {glpk_value}")
        if abs(objective - glpk_value) > 1e-6 * max(1.0, abs(glpk_value)):
            sys.exit("the optima differ")
        if args.reference:
            for what, suffix in (("printed tree", ".tree"), ("generated program", ".py")):
                print(f"{what}: {'identical' if same_bytes(folder, suffix) else 'DIFFERENT'}")


if __name__ == "__main__":
    main()
