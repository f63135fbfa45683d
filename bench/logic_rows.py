#!/usr/bin/env python3
"""Rows and variables that logical constructs add, against the size of the set they range over.

For n = 250 .. 2000 the script writes a model with a forall over n elements whose body is a
count of comparisons, a reified comparison and a not-equal row, exports the program with
`zendro export`, and runs it on the HiGHS layer with the model-building calls counted (the
solve itself is skipped). Rows and variables per element must stay constant: linear growth.

Usage: logic_rows.py [--zendro build/bin/zendro]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

MODEL = """int n = ...;
range I = 1..n;
range J = 1..5;
float w[I] = ...;
dvar float x[I][J];
dvar boolean b[I];
dvar int k[I];

maximize sum(i in I, j in J) x[i][j] + sum(i in I) b[i];

subject to {
  forall(i in I, j in J) x[i][j] >= 0;
  forall(i in I, j in J) x[i][j] <= 10;
  forall(i in I) k[i] >= 0;
  forall(i in I) k[i] <= 4;
  forall(i in I) {
    sum(j in J) (x[i][j] >= w[i]) >= 2;
    b[i] == (x[i][1] + x[i][2] <= w[i]);
    k[i] != 2;
  }
}
"""

# A gurobipy stand-in: the HiGHS layer with its model-building calls counted.
SHIM = """import os
import sys
sys.path.insert(0, {layer!r})
from gurobipy_highs import *  # noqa: F401,F403
import gurobipy_highs as _layer


class Model(_layer.Model):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.counts = {{"vars": 0, "rows": 0, "indicators": 0}}

    def addVar(self, *args, **kwargs):
        self.counts["vars"] += 1
        return super().addVar(*args, **kwargs)

    def addVars(self, *args, **kwargs):
        made = super().addVars(*args, **kwargs)
        self.counts["vars"] += len(made)
        return made

    def addConstr(self, *args, **kwargs):
        self.counts["rows"] += 1
        return super().addConstr(*args, **kwargs)

    def addGenConstrIndicator(self, *args, **kwargs):
        self.counts["indicators"] += 1
        return super().addGenConstrIndicator(*args, **kwargs)

    def optimize(self, *args, **kwargs):
        print("COUNTS", self.counts["vars"], self.counts["rows"], self.counts["indicators"])
        sys.stdout.flush()
        os._exit(0)
"""


def data_text(n):
    weights = ", ".join(str(1 + (i * 7) % 9) for i in range(n))
    return f"n = {n};\nw = [{weights}];\n"


def measure(zendro, folder, n):
    model = os.path.join(folder, "logic.mod")
    data = os.path.join(folder, f"logic_{n}.dat")
    program = os.path.join(folder, f"logic_{n}.py")
    with open(model, "w", encoding="utf-8") as handle:
        handle.write(MODEL)
    with open(data, "w", encoding="utf-8") as handle:
        handle.write(data_text(n))
    started = time.perf_counter()
    subprocess.run([zendro, "export", model, data, "--solver", "gurobi", "-o", program],
                   check=True)
    generated = time.perf_counter() - started
    started = time.perf_counter()
    env = dict(os.environ, PYTHONPATH=folder)
    run = subprocess.run([sys.executable, program], capture_output=True, text=True, env=env,
                         check=False)
    built = time.perf_counter() - started
    line = next((l for l in run.stdout.splitlines() if l.startswith("COUNTS")), None)
    if line is None:
        raise SystemExit(f"n={n}: the program did not reach optimize()\n{run.stderr}")
    variables, rows, indicators = (int(v) for v in line.split()[1:])
    return variables, rows, indicators, generated, built


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zendro", default=os.path.join(ROOT, "build", "bin", "zendro"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "gurobipy.py"), "w", encoding="utf-8") as handle:
            # The layer the build staged beside this zendro (PREFIX/share/kelvane/python).
            layer = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.zendro))),
                                 "share", "kelvane", "python")
            handle.write(SHIM.format(layer=layer))
        print(f"{'n':>6} {'vars':>8} {'rows':>8} {'indic.':>8} {'vars/n':>7} {'rows/n':>7} "
              f"{'export s':>9} {'build s':>8}")
        for n in (250, 500, 1000, 2000):
            variables, rows, indicators, generated, built = measure(args.zendro, folder, n)
            print(f"{n:>6} {variables:>8} {rows:>8} {indicators:>8} {variables / n:>7.2f} "
                  f"{rows / n:>7.2f} {generated:>9.3f} {built:>8.3f}")


if __name__ == "__main__":
    main()
