#!/usr/bin/python3
"""Times `zendro solve --solver scipy` on MIPs with 100 to 1,000 integer variables against one
scipy.optimize.milp call on the same matrices.

    bench/solve_mip_scale.py [--build build] [--repeat 3] [--only NAME,...] [--baseline BUILD]

Instances (fixed seeds): a knapsack, multi-dimensional knapsacks and a facility location
model with binary assignments. For each, the model and data are written in OPL for zendro,
and a Python program builds the same matrices with NumPy and calls milp once. The two take
turns `repeat` times, so that a change in the machine's load reaches both alike; the
objectives are checked to agree. Reported: median wall times of

  zendro      the whole `zendro solve MODEL DATA --solver scipy --json`
  window      what a Solve in the window waits: the window's standby worker (the kelvane
              program in its standby role, its Python prepared ahead) from the hand-over of
              the files to its answer; left out when the build has no kelvane program
  milp        the whole Python program: its start, NumPy and SciPy imports, the matrices
              and the one milp call
  milp call   the milp call alone, inside that program
  baseline    with --baseline: `zendro solve` of another build (say, before a change), timed in
              the same turns

and the ratios of zendro and of the window to each of the two milp figures.
"""

import argparse
import ast
import json
import math
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from solve_fixed_cost import time_standby_worker  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[1]
PYTHON = "/usr/bin/python3"

KNAPSACK_MODEL = """int n = ...;
int m = ...;
range I = 1..n;
range R = 1..m;
float value[I] = ...;
float weight[R][I] = ...;
float capacity[R] = ...;
dvar boolean take[I];
maximize sum(i in I) value[i] * take[i];
subject to {
  forall(r in R) sum(i in I) weight[r][i] * take[i] <= capacity[r];
}
"""

FACILITY_MODEL = """int f = ...;
int c = ...;
range F = 1..f;
range C = 1..c;
float opening[F] = ...;
float cost[F][C] = ...;
float demand[C] = ...;
float capacity[F] = ...;
dvar boolean open[F];
dvar boolean assign[F][C];
minimize sum(j in F) opening[j] * open[j] + sum(j in F, k in C) cost[j][k] * assign[j][k];
subject to {
  forall(k in C) sum(j in F) assign[j][k] == 1;
  forall(j in F, k in C) assign[j][k] <= open[j];
  forall(j in F) sum(k in C) demand[k] * assign[j][k] <= capacity[j] * open[j];
}
"""

MILP_ALONE = r"""
import json, sys, time
started = time.perf_counter()
import numpy as np
import scipy.sparse as sp
from scipy.optimize import milp, LinearConstraint, Bounds
data = json.load(open(sys.argv[1]))
c = np.array(data["c"], dtype=float)
A = sp.csr_matrix((data["vals"], (data["rows"], data["cols"])), shape=(len(data["lo"]), len(c)))
lo = np.array(data["lo"], dtype=float)
hi = np.array(data["hi"], dtype=float)
call = time.perf_counter()
result = milp(c, integrality=np.ones(len(c)), bounds=Bounds(0, 1),
              constraints=LinearConstraint(A, lo, hi), options={"mip_rel_gap": 1e-9})
done = time.perf_counter()
print(json.dumps({"objective": data["sense"] * result.fun, "call": done - call,
                  "seconds": done - started}))
"""


def numbers(values):
    return "[" + ", ".join(f"{v:.6g}" for v in values) + "]"


def knapsack(name, n, m, seed):
    """Multi-dimensional knapsack with random weights and values (m = 1: an ordinary one)."""
    rng = random.Random(seed)
    weight = [[rng.randint(10, 100) for _ in range(n)] for _ in range(m)]
    value = [rng.randint(10, 100) for _ in range(n)]
    capacity = [sum(row) / 2 for row in weight]
    data = (f"n = {n};\nm = {m};\nvalue = {numbers(value)};\n"
            f"weight = [{', '.join(numbers(row) for row in weight)}];\n"
            f"capacity = {numbers(capacity)};\n")
    rows = [r for r in range(m) for _ in range(n)]
    cols = [i for _ in range(m) for i in range(n)]
    vals = [weight[r][i] for r in range(m) for i in range(n)]
    matrices = {"c": [-v for v in value], "sense": -1, "rows": rows, "cols": cols, "vals": vals,
                "lo": [-math.inf] * m, "hi": capacity}
    return name, KNAPSACK_MODEL, data, matrices


def facility(name, f, c, seed):
    """Capacitated facility location with single-sourced customers."""
    rng = random.Random(seed)
    opening = [rng.randint(300, 600) for _ in range(f)]
    cost = [[rng.randint(5, 60) for _ in range(c)] for _ in range(f)]
    demand = [rng.randint(5, 20) for _ in range(c)]
    capacity = [sum(demand) * 3 / f for _ in range(f)]
    data = (f"f = {f};\nc = {c};\nopening = {numbers(opening)};\n"
            f"cost = [{', '.join(numbers(row) for row in cost)}];\n"
            f"demand = {numbers(demand)};\ncapacity = {numbers(capacity)};\n")
    # Columns: open[j] at j, assign[j][k] at f + j * c + k.
    rows, cols, vals, lo, hi = [], [], [], [], []

    def row(entries, low, high):
        for col, val in entries:
            rows.append(len(lo))
            cols.append(col)
            vals.append(val)
        lo.append(low)
        hi.append(high)

    for k in range(c):
        row([(f + j * c + k, 1.0) for j in range(f)], 1.0, 1.0)
    for j in range(f):
        for k in range(c):
            row([(f + j * c + k, 1.0), (j, -1.0)], -math.inf, 0.0)
    for j in range(f):
        row([(f + j * c + k, demand[k]) for k in range(c)] + [(j, -capacity[j])], -math.inf, 0.0)
    objective = opening + [cost[j][k] for j in range(f) for k in range(c)]
    matrices = {"c": objective, "sense": 1, "rows": rows, "cols": cols, "vals": vals, "lo": lo,
                "hi": hi}
    return name, FACILITY_MODEL, data, matrices


INSTANCES = [
    knapsack("knapsack 200", 200, 1, 1),
    knapsack("knapsack 1000", 1000, 1, 2),
    knapsack("multi-knapsack 120x5", 120, 5, 3),
    knapsack("multi-knapsack 400x3", 400, 3, 4),
    facility("facility 8x40", 8, 40, 5),
    facility("facility 12x60", 12, 60, 6),
]


def timed(argv):
    started = time.perf_counter()
    done = subprocess.run(list(map(str, argv)), capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, argv))} failed:\n{done.stdout[-2000:]}{done.stderr}")
    return seconds, json.loads(done.stdout)


def window_solve(kelvane, model, data):
    """Seconds a Solve in the window waits, and the results record."""
    seconds, answer = time_standby_worker(kelvane, str(model), str(data))
    _tag, record = ast.literal_eval(answer)
    return seconds, record


def check_agrees(name, route, record, objective):
    if record.get("status") != "OPTIMAL" or not math.isclose(
            record["objective_value"], objective, rel_tol=1e-6):
        sys.exit(f"{name}: {route} {record.get('status')} {record.get('objective_value')}, "
                 f"milp {objective}")


def measure(instance, zendro, kelvane, folder, repeat, baseline=None):
    name, model_text, data_text, matrices = instance
    model, data = folder / "model.mod", folder / "model.dat"
    model.write_text(model_text)
    data.write_text(data_text)
    raw, driver = folder / "matrices.json", folder / "milp_alone.py"
    raw.write_text(json.dumps(matrices).replace("Infinity", "1e300"))
    driver.write_text(MILP_ALONE.replace("np.array(data[\"lo\"], dtype=float)",
                                         "np.where(np.array(data[\"lo\"]) <= -1e300, -np.inf, "
                                         "np.array(data[\"lo\"], dtype=float))"))
    zendro_seconds, window_seconds, milp_seconds, call_seconds = [], [], [], []
    baseline_seconds = []
    for turn in range(repeat):
        seconds, alone = timed([PYTHON, driver, raw])
        milp_seconds.append(seconds)
        call_seconds.append(alone["call"])
        builds = [(zendro, "zendro", zendro_seconds)]
        if baseline:
            builds.append((baseline, "baseline", baseline_seconds))
        # Each build goes first in every other turn: the first run after the window's carries
        # what that run's processes leave to the machine.
        for program, route, times in builds[turn % len(builds):] + builds[:turn % len(builds)]:
            seconds, record = timed([program, "solve", model, data, "--solver", "scipy",
                                     "--json"])
            times.append(seconds)
            check_agrees(name, route, record, alone["objective"])
        if kelvane:
            seconds, record = window_solve(kelvane, model, data)
            window_seconds.append(seconds)
            check_agrees(name, "window", record, alone["objective"])
    z, m, call = (statistics.median(s) for s in (zendro_seconds, milp_seconds, call_seconds))
    line = (f"{name:<24} {len(matrices['c']):>5} integers | milp {m:6.2f} s (call {call:6.2f} s)"
            f" | zendro {z:6.2f} s, ratio {z / m:5.2f} (to the call {z / call:5.2f})")
    if window_seconds:
        w = statistics.median(window_seconds)
        line += f" | window {w:6.2f} s, ratio {w / m:5.2f} (to the call {w / call:5.2f})"
    if baseline_seconds:
        b = statistics.median(baseline_seconds)
        line += f" | baseline {b:6.2f} s, zendro / baseline {z / b:5.2f}"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=ROOT / "build", type=pathlib.Path)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--only", help="comma-separated instance names")
    parser.add_argument("--baseline", type=pathlib.Path,
                        help="another build whose zendro solve is timed in the same turns")
    args = parser.parse_args()
    baseline = (args.baseline / "bin" / "zendro").resolve() if args.baseline else None
    zendro = (args.build / "bin" / "zendro").resolve()
    kelvane = (args.build / "bin" / "kelvane").resolve()
    kelvane = str(kelvane) if kelvane.exists() else None
    chosen = [i for i in INSTANCES if not args.only or i[0] in args.only.split(",")]
    with tempfile.TemporaryDirectory(prefix="zendro-mip-scale-") as folder:
        for instance in chosen:
            measure(instance, zendro, kelvane, pathlib.Path(folder), args.repeat, baseline)


if __name__ == "__main__":
    main()
