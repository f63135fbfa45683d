#!/usr/bin/python3
"""Measures an exported program whose threads solve at once against a plain SciPy program (the
same MIPs through scipy.optimize.milp) in the same threads, for this build's export and a
baseline's:

    bench/threads_against_milp.py [--build build] [--baseline BUILD] [--busy 0]
                                  [--threads 8] [--bursts 30] [--runs 3]

- bursts: --bursts bursts of --threads threads, one burst after another in one process, each
  thread solving a 0/1 knapsack of its own: of 20 items, whose answer dynamic programming
  checks (HiGHS takes a few milliseconds, and the layer's own work in the program weighs
  most); and of 30 items in 5 rows, whose answer must be plain milp's (HiGHS takes some tens
  of milliseconds). Printed: each burst's seconds (median, largest) and their median's ratio
  to plain milp's, and the process's resident memory after the first, the tenth and the last
  burst; then 32 threads in 28 bursts of the knapsacks of 20 items;
- limits: 32 and then 64 threads at once, 4 of them solving a market split MIP that HiGHS does
  not settle, with a TimeLimit of 4 s, the others a knapsack of 20 items each: the seconds
  each limited solve takes from its own optimize() (plain: its milp call), over --runs runs.

With --busy N, N processes that spin on the CPU run beside each program, which runs at nice 10
(a busy machine). Each program runs in a process of its own; a wrong answer ends the bench.
"""


import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile

from keeper_wait import LAYER_END, MODEL, PYTHON, ROOT

# The models, by the layer (`gp`, after its text) or by milp.
BY_LAYER = """
import gurobipy as gp
def knapsack(rows, values, capacities):
    model = gp.Model()
    x = model.addVars(len(values), vtype=gp.GRB.BINARY)
    for weights, capacity in zip(rows, capacities):
        model.addConstr(gp.quicksum(w * x[i] for i, w in enumerate(weights)) <= capacity)
    model.setObjective(gp.quicksum(v * x[i] for i, v in enumerate(values)), gp.GRB.MAXIMIZE)
    model.optimize()
    return round(model.ObjVal)
def market_split(limit):
    model = gp.Model()
    model.setParam('TimeLimit', limit)
    x = model.addVars(30, vtype=gp.GRB.BINARY)
    for a in SPLIT:
        model.addConstr(gp.quicksum(a[j] * x[j] for j in range(30)) == sum(a) // 2)
    model.setObjective(gp.quicksum(x[j] for j in range(30)), gp.GRB.MAXIMIZE)
    model.optimize()
    return model.status == gp.GRB.TIME_LIMIT, model.Runtime
"""
BY_MILP = """
import time
import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp
def knapsack(rows, values, capacities):
    result = milp(-np.array(values, float), integrality=np.ones(len(values)),
                  bounds=Bounds(0, 1), constraints=LinearConstraint(rows, -np.inf, capacities))
    return round(-result.fun)
def market_split(limit):
    sides = [sum(a) // 2 for a in SPLIT]
    started = time.perf_counter()
    result = milp(-np.ones(30), integrality=np.ones(30), bounds=Bounds(0, 1),
                  constraints=LinearConstraint(SPLIT, sides, sides), options={'time_limit': limit})
    return result.status == 1, time.perf_counter() - started
"""
# Run after the models: argv[1:] "bursts SHAPE THREADS BURSTS" (SHAPE "20" or "30x5") or
# "limits THREADS LIMITED"; one JSON line of what it measured, with the answers of the
# knapsacks of 30 items in 5 rows.
DRIVER = """
import json, os, random, sys, threading, time
WEIGHTS = [29, 7, 31, 18, 25, 12, 39, 8, 22, 15, 34, 11, 27, 20, 9, 36, 14, 23, 17, 30]
VALUES = [41, 12, 50, 27, 33, 19, 58, 10, 35, 22, 49, 18, 37, 31, 13, 52, 24, 30, 26, 44]
_rng = random.Random(7)
SPLIT = [[_rng.randrange(100) for _column in range(30)] for _row in range(4)]
def optimum(capacity):
    best = [0] * (capacity + 1)
    for weight, value in zip(WEIGHTS, VALUES):
        for room in range(capacity, weight - 1, -1):
            best[room] = max(best[room], best[room - weight] + value)
    return best[capacity]
def small(capacity):
    return knapsack([WEIGHTS], VALUES, [capacity])
def in_rows(seed):
    rng = random.Random(seed)
    rows = [[rng.randint(10, 100) for _item in range(30)] for _row in range(5)]
    values = [rng.randint(10, 100) for _item in range(30)]
    return knapsack(rows, values, [sum(row) // 2 for row in rows])
def resident_mb():
    with open('/proc/self/statm') as statm:
        return int(statm.read().split()[1]) * os.sysconf('SC_PAGE_SIZE') / 2 ** 20
def together(targets):
    threads = [threading.Thread(target=target) for target in targets]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - started
def bursts(shape, count, times):
    seconds, resident, answers, wrong = [], {}, {}, 0
    for burst in range(times):
        seeds = [burst * count + n for n in range(count)]
        solve = small if shape == '20' else in_rows
        seconds.append(together([lambda s=s: answers.__setitem__(s, solve(100 + s % 96))
                                 for s in seeds]))
        if shape == '20':
            wrong += sum(answers[s] != optimum(100 + s % 96) for s in seeds)
        if burst + 1 in (1, 10, times):
            resident[burst + 1] = resident_mb()
    return {'seconds': seconds, 'resident': resident, 'wrong': wrong,
            'answers': answers if shape != '20' else {}}
def limits(count, limited):
    ends, answers = [], {}
    def limited_solve():
        timed_out, seconds = market_split(4)
        ends.append(seconds if timed_out else None)
    capacities = range(100, 100 + count - limited)
    together([limited_solve] * limited +
             [lambda c=c: answers.__setitem__(c, small(c)) for c in capacities])
    wrong = sum(answers[c] != optimum(c) for c in capacities) + ends.count(None)
    return {'ends': ends, 'wrong': wrong}
if sys.argv[1] == 'bursts':
    print(json.dumps(bursts(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))))
else:
    print(json.dumps(limits(int(sys.argv[2]), int(sys.argv[3]))))
"""
LIMITED = 4


def programs(builds, folder):
    """{name: path} of the program for each build (by its layer) and of the plain one."""
    found = {"plain": folder / "plain.py"}
    found["plain"].write_text(BY_MILP + DRIVER)
    for name, build in builds:
        exported = folder / f"{name}-exported.py"
        subprocess.run([str(pathlib.Path(build) / "bin" / "zendro"), "export", str(MODEL),
                        "--solver", "scipy", "-o", str(exported)], check=True,
                       capture_output=True)
        text = exported.read_text()
        found[name] = folder / f"{name}.py"
        found[name].write_text(text[:text.index("\n", text.index(LAYER_END)) + 1] + BY_LAYER +
                               DRIVER)
    return found


def measured(program, busy, *arguments):
    """What `program` printed for `arguments`, beside `busy` spinning processes at nice 10."""
    spinners = [subprocess.Popen([PYTHON, "-c", "while True: pass"]) for _n in range(busy)]
    try:
        done = subprocess.run(["nice", "-n", "10" if busy else "0", PYTHON, str(program),
                               *map(str, arguments)], capture_output=True, text=True,
                              timeout=1800, check=True)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
    result = json.loads(done.stdout.splitlines()[-1])
    if result["wrong"]:
        sys.exit(f"{program.name}: {result['wrong']} wrong answers")
    return result


def print_bursts(found, busy, shape, threads, count):
    print(f"\n{threads} threads x {count} bursts, knapsacks of {shape}   burst s p50   max   "
          f"/plain   MB after 1, 10, {count}")
    plain = None
    for name, program in found.items():
        result = measured(program, busy, "bursts", shape, threads, count)
        median = statistics.median(result["seconds"])
        plain = plain or (median, result["answers"])
        if result["answers"] != plain[1]:
            sys.exit(f"{name}: answers other than plain milp's")
        resident = ", ".join(f"{mb:.0f}" for mb in result["resident"].values())
        print(f"  {name:<36} {median:9.3f} {max(result['seconds']):6.3f} "
              f"{median / plain[0]:8.2f}   {resident}", flush=True)


def print_limits(found, busy, threads, runs):
    print(f"\n{threads} threads, {LIMITED} with TimeLimit 4 s      ends of the limited solves, s")
    for name, program in found.items():
        ends = sorted(end for _run in range(runs)
                      for end in measured(program, busy, "limits", threads, LIMITED)["ends"])
        print(f"  {name:<36} min {ends[0]:.1f}  median {statistics.median(ends):.1f}  "
              f"max {ends[-1]:.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--baseline")
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--bursts", type=int, default=30)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    builds = [("build", options.build)] + ([("baseline", options.baseline)]
                                           if options.baseline else [])
    print(f"beside {options.busy} busy processes" if options.busy else "on the machine as it is")
    with tempfile.TemporaryDirectory() as scratch:
        found = programs(builds, pathlib.Path(scratch))
        found = {"plain": found.pop("plain"), **found}
        for shape in ("20", "30x5"):
            print_bursts(found, options.busy, shape, options.threads, options.bursts)
        print_bursts(found, options.busy, "20", 32, 28)
        for threads in (32, 64):
            print_limits(found, options.busy, threads, options.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
