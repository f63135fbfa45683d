#!/usr/bin/python3
"""Times `zendro solve --solver scipy` against GLPK's glpsol on one transportation model.

    bench/solve_vs_glpk.py [--zendro build/bin/zendro] [--sizes 100,10000,250000]

For each size (the number of variables, a square number: sources x destinations) the script
writes the model and its data twice, in OPL for zendro and in GNU MathProg for glpsol, with
the same random costs (fixed seed). It times the whole `zendro solve` and the whole glpsol
run, checks that both find the same optimum, and splits the zendro time into its parts:

  parse+generate  `zendro export ... --solver gurobi`: reading, checking, generating
  Python load     starting Python and importing the HiGHS layer (NumPy, SciPy)
  model build     running the generated program up to and after the solver call
  HiGHS           inside scipy.optimize.milp / linprog (a presolved MIP with its exchange
                  with the worker process that solves it)
  other           the rest of the total: the runner finding a Python with SciPy, its
                  temporary files, and the record's way back

The first four are timed in separate runs.
"""

import argparse
import json
import math
import pathlib
import random
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
PYTHON = "/usr/bin/python3"
SEED = 7

OPL_MODEL = """int sources = ...;
int destinations = ...;
range S = 1..sources;
range D = 1..destinations;
float supply[S] = ...;
float demand[D] = ...;
float cost[S][D] = ...;

dvar float+ ship[S][D];

minimize sum(s in S, d in D) cost[s][d] * ship[s][d];

subject to {
  forall(s in S)
    out: sum(d in D) ship[s][d] <= supply[s];
  forall(d in D)
    into: sum(s in S) ship[s][d] >= demand[d];
}
"""

MATHPROG_MODEL = """param sources;
param destinations;
set S := 1..sources;
set D := 1..destinations;
param supply{S};
param demand{D};
param cost{S, D};

var ship{S, D} >= 0;

minimize total: sum{s in S, d in D} cost[s, d] * ship[s, d];

s.t. out{s in S}: sum{d in D} ship[s, d] <= supply[s];
s.t. into{d in D}: sum{s in S} ship[s, d] >= demand[d];

end;
"""

# Runs the exported gurobipy program with the layer as gurobipy and reports where time went.
DRIVER = r"""
import importlib.util, json, sys, time
started = time.perf_counter()
spec = importlib.util.spec_from_file_location("gurobipy", sys.argv[1])
layer = importlib.util.module_from_spec(spec)
sys.modules["gurobipy"] = layer
spec.loader.exec_module(layer)
loaded = time.perf_counter()
highs = [0.0]
def timed(solver):
    def call(*args, **kwargs):
        begun = time.perf_counter()
        try:
            return solver(*args, **kwargs)
        finally:
            highs[0] += time.perf_counter() - begun
    return call
layer._milp_solved = timed(layer._milp_solved)
layer.linprog = timed(layer.linprog)
program = open(sys.argv[2], encoding="utf-8").read()
namespace = {"__name__": "__main__", "results_container": {}}
exec(compile(program, sys.argv[2], "exec"), namespace)
finished = time.perf_counter()
print(json.dumps({"load": loaded - started, "build": finished - loaded - highs[0],
                  "highs": highs[0],
                  "objective": namespace["results"].get("objective_value")}))
"""


def transportation_data(side):
    rng = random.Random(SEED)
    cost = [[rng.randint(1, 100) for _ in range(side)] for _ in range(side)]
    supply = [rng.randint(50, 150) for _ in range(side)]
    demand = [sum(supply) * 9 // 10 // side] * side
    return cost, supply, demand


def opl_arrays(cost, supply, demand):
    """The supply, demand and cost arrays in OPL data syntax."""
    rows = ",\n".join("  [" + ", ".join(map(str, row)) + "]" for row in cost)
    return (f"supply = [{', '.join(map(str, supply))}];\n"
            f"demand = [{', '.join(map(str, demand))}];\n"
            f"cost = [\n{rows}];\n")


def opl_data(cost, supply, demand):
    return (f"sources = {len(supply)};\ndestinations = {len(demand)};\n"
            + opl_arrays(cost, supply, demand))


def export_transport_program(zendro, folder, size):
    """The gurobipy program `zendro export` writes for a transport model of `size` variables
    (a square number) with the fixed-seed data; its path."""
    side = math.isqrt(size)
    cost, supply, demand = transportation_data(side)
    model, data, program = folder / "t.mod", folder / "t.dat", folder / "program.py"
    model.write_text(OPL_MODEL)
    data.write_text(opl_data(cost, supply, demand))
    subprocess.run([zendro, "export", model, data, "--solver", "gurobi", "-o", program],
                   check=True)
    return program


def mathprog_data(cost, supply, demand):
    lines = [f"param sources := {len(supply)};", f"param destinations := {len(demand)};",
             "param supply := " + " ".join(f"{i + 1} {v}" for i, v in enumerate(supply)) + ";",
             "param demand := " + " ".join(f"{i + 1} {v}" for i, v in enumerate(demand)) + ";",
             "param cost : " + " ".join(str(d + 1) for d in range(len(demand))) + " :="]
    lines += [f"{s + 1} " + " ".join(map(str, row)) for s, row in enumerate(cost)]
    lines[-1] += ";"
    return "\n".join(lines) + "\nend;\n"


def timed_run(argv):
    started = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, argv))} failed:\n{done.stdout[-2000:]}{done.stderr}")
    return elapsed, done.stdout


def glpk_objective(solution_file):
    match = re.search(r"Objective:\s+\w+\s+=\s+(\S+)", solution_file.read_text())
    return float(match.group(1))


def measure(size, zendro, folder):
    side = math.isqrt(size)
    cost, supply, demand = transportation_data(side)
    model, data = folder / "transport.mod", folder / "transport.dat"
    model.write_text(OPL_MODEL)
    data.write_text(opl_data(cost, supply, demand))
    gmpl_model, gmpl_data = folder / "transport.gmpl", folder / "transport.gdat"
    gmpl_model.write_text(MATHPROG_MODEL)
    gmpl_data.write_text(mathprog_data(cost, supply, demand))
    program, driver, glpk_solution = folder / "program.py", folder / "driver.py", folder / "glpk.txt"
    driver.write_text(DRIVER)

    zendro_total, out = timed_run([zendro, "solve", model, data, "--solver", "scipy", "--json"])
    zendro_objective = json.loads(out)["objective_value"]
    generate, _ = timed_run([zendro, "export", model, data, "--solver", "gurobi", "-o", program])
    # The layer the build staged beside this zendro (PREFIX/share/kelvane/python).
    layer = pathlib.Path(zendro).resolve().parents[1] / "share" / "kelvane" / "python"
    layer = layer / "gurobipy_highs.py"
    _, parts_out = timed_run([PYTHON, "-P", driver, layer, program])
    parts = json.loads(parts_out.strip().splitlines()[-1])
    glpk_total, _ = timed_run(["glpsol", "--math", gmpl_model, "--data", gmpl_data,
                               "--output", glpk_solution])
    glpk_value = glpk_objective(glpk_solution)
    if not math.isclose(zendro_objective, glpk_value, rel_tol=1e-6):
        sys.exit(f"objectives differ at {size}: zendro {zendro_objective}, glpsol {glpk_value}")
    return {"size": side * side, "zendro": zendro_total, "generate": generate,
            "load": parts["load"], "build": parts["build"], "highs": parts["highs"],
            "glpk": glpk_total, "objective": zendro_objective}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zendro", default=str(ROOT / "build" / "bin" / "zendro"))
    parser.add_argument("--sizes", default="100,10000,250000")
    args = parser.parse_args()
    header = (f"{'variables':>10} {'zendro s':>9} {'glpsol s':>9} {'ratio':>7} | "
              f"{'parse+gen':>9} {'py load':>8} {'build':>8} {'HiGHS':>8} {'other':>8} | objective")
    print(header)
    for size in map(int, args.sizes.split(",")):
        with tempfile.TemporaryDirectory(prefix="solve-vs-glpk-") as folder:
            r = measure(size, args.zendro, pathlib.Path(folder))
        other = r["zendro"] - r["generate"] - r["load"] - r["build"] - r["highs"]
        print(f"{r['size']:>10,} {r['zendro']:>9.3f} {r['glpk']:>9.3f} "
              f"{r['zendro'] / r['glpk']:>7.2f} | {r['generate']:>9.3f} {r['load']:>8.3f} "
              f"{r['build']:>8.3f} {r['highs']:>8.3f} {other:>8.3f} | {r['objective']}",
              flush=True)


if __name__ == "__main__":
    main()
