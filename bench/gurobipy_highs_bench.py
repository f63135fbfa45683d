#!/usr/bin/python3
"""Times the gurobipy layer on HiGHS on a transportation model of 250,000 variables.

Builds the model the way generated programs do (addVars over itertools.product, quicksum
rows, addConstr with run-time names), then solves it, and prints the time of each phase.
Usage: bench/gurobipy_highs_bench.py [sources] [destinations]
"""

import importlib.util
import itertools
import pathlib
import random
import sys
import time

LAYER = (pathlib.Path(__file__).resolve().parents[1] / "build" / "share" / "kelvane" / "python" /
         "gurobipy_highs.py")


def load_layer():
    spec = importlib.util.spec_from_file_location("gurobipy", LAYER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    sources = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    destinations = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    rng = random.Random(1)
    cost = [[rng.randint(1, 100) for _ in range(destinations)] for _ in range(sources)]
    supply = [rng.randint(50, 150) for _ in range(sources)]
    demand_total = sum(supply) * 9 // 10
    demand = [demand_total // destinations] * destinations
    S, D = range(sources), range(destinations)

    started = time.perf_counter()
    gp = load_layer()
    GRB = gp.GRB
    loaded = time.perf_counter()
    model = gp.Model("OPLModel")
    x = model.addVars(itertools.product(S, D), vtype=GRB.CONTINUOUS, name="x", lb=0)
    model.update()
    model.setObjective(gp.quicksum(cost[i][j] * x[i, j] for i in S for j in D), GRB.MINIMIZE)
    for i in S:
        model.addConstr(gp.quicksum(x[i, j] for j in D) <= supply[i],
                        name=("supply" + "[" + str(i) + "]"))
    for j in D:
        model.addConstr(gp.quicksum(x[i, j] for i in S) >= demand[j],
                        name=("demand" + "[" + str(j) + "]"))
    built = time.perf_counter()
    model.optimize()
    solved = time.perf_counter()
    solution = {v.VarName: v.X for v in model.getVars()}
    read = time.perf_counter()

    print(f"variables: {len(solution)}, rows: {sources + destinations}, status: {model.status}, "
          f"objective: {model.ObjVal}")
    print(f"load layer: {loaded - started:.3f} s")
    print(f"build model: {built - loaded:.3f} s")
    print(f"optimize: {solved - built:.3f} s (HiGHS runtime as reported: {model.Runtime:.3f} s)")
    print(f"read solution: {read - solved:.3f} s")
    print(f"total: {read - started:.3f} s")


if __name__ == "__main__":
    main()
