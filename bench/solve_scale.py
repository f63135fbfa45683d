#!/usr/bin/python3
"""Times `zendro solve --solver scipy` on large transportation models against HiGHS alone.

    bench/solve_scale.py [--zendro build/bin/zendro] [--sizes 250000,1000000] [--glpk]
                         [--repeat N] [--baseline OTHER/bin/zendro]

For each size (variables: sources x destinations, a square number) the same random data
(fixed seed) is solved three ways, in one run so that the ratios share the machine's load:

  zendro      the whole `zendro solve MODEL DATA --solver scipy`, wall time and peak memory
              (the largest process: zendro or its Python)
  HiGHS alone a Python program that builds the same LP with NumPy/SciPy in vectorised form
              and solves it with scipy.optimize.linprog(method="highs")
  glpsol      GLPK's glpsol on the same model in MathProg (with --glpk)

and the objectives are checked to agree. With --repeat N the zendro and HiGHS runs take turns
N times; the median times and the largest peak memory are shown, which steadies the ratio on a
loaded machine. With --baseline another zendro (say, the build before a change) takes its turn
in the same loop and gets a line of its own. Prints one line per size.
"""

import argparse
import json
import math
import pathlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import solve_vs_glpk as base  # noqa: E402  (the model texts and the data, shared)

HIGHS_ALONE = r"""
import json, sys, time
import numpy as np
import scipy.sparse as sp
from scipy.optimize import linprog
started = time.perf_counter()
data = json.load(open(sys.argv[1]))
cost = np.array(data["cost"], dtype=float)
supply = np.array(data["supply"], dtype=float)
demand = np.array(data["demand"], dtype=float)
m, n = cost.shape
cols = np.arange(m * n)
out_rows = sp.csr_matrix((np.ones(m * n), (cols // n, cols)), shape=(m, m * n))
into_rows = sp.csr_matrix((-np.ones(m * n), (cols % n, cols)), shape=(n, m * n))
A = sp.vstack([out_rows, into_rows]).tocsr()
b = np.concatenate([supply, -demand])
result = linprog(cost.ravel(), A_ub=A, b_ub=b, bounds=(0, None), method="highs")
print(json.dumps({"objective": result.fun, "seconds": time.perf_counter() - started}))
"""


def timed_with_memory(argv):
    """Wall seconds, peak resident megabytes and standard output of one run."""
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M", *map(str, argv)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, argv))} failed:\n{done.stdout[-2000:]}{done.stderr}")
    seconds, kilobytes = done.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kilobytes) / 1024, done.stdout


def summary(runs):
    """Median wall seconds and largest peak megabytes of timed_with_memory results."""
    return (statistics.median(seconds for seconds, _mb, _out in runs),
            max(mb for _seconds, mb, _out in runs))


def measure(size, zendro, folder, with_glpk, repeat, baseline=None):
    side = math.isqrt(size)
    cost, supply, demand = base.transportation_data(side)
    model, data = folder / "transport.mod", folder / "transport.dat"
    model.write_text(base.OPL_MODEL)
    data.write_text(base.opl_data(cost, supply, demand))
    raw, driver = folder / "data.json", folder / "highs_alone.py"
    raw.write_text(json.dumps({"cost": cost, "supply": supply, "demand": demand}))
    driver.write_text(HIGHS_ALONE)

    zendros = {"zendro": zendro, **({"baseline": baseline} if baseline else {})}
    zendro_runs = {name: [] for name in zendros}
    highs_runs = []
    for _turn in range(repeat):
        for name, program in zendros.items():
            zendro_runs[name].append(timed_with_memory([program, "solve", model, data, "--solver",
                                                        "scipy", "--json"]))
        highs_runs.append(timed_with_memory([base.PYTHON, driver, raw]))
    for name, runs in zendro_runs.items():
        for (_s, _mb, z_out), (_hs, _hmb, h_out) in zip(runs, highs_runs):
            z_objective = json.loads(z_out)["objective_value"]
            h_objective = json.loads(h_out)["objective"]
            if not math.isclose(z_objective, h_objective, rel_tol=1e-6):
                sys.exit(f"objectives differ at {size}: {name} {z_objective}, HiGHS {h_objective}")
    h_seconds, h_mb = summary(highs_runs)
    for name in zendros:
        if name != "zendro":
            b_seconds, b_mb = summary(zendro_runs[name])
            print(f"{side * side:>9} variables: {name} {b_seconds:6.2f} s {b_mb:7.0f} MB | "
                  f"ratio {b_seconds / h_seconds:5.2f}", flush=True)
    z_seconds, z_mb = summary(zendro_runs["zendro"])
    line = (f"{side * side:>9} variables: zendro {z_seconds:6.2f} s {z_mb:7.0f} MB | "
            f"HiGHS alone {h_seconds:6.2f} s {h_mb:7.0f} MB | ratio {z_seconds / h_seconds:5.2f}")
    if with_glpk:
        gmpl_model, gmpl_data = folder / "transport.gmpl", folder / "transport.gdat"
        gmpl_model.write_text(base.MATHPROG_MODEL)
        gmpl_data.write_text(base.mathprog_data(cost, supply, demand))
        g_seconds, _mb, _out = timed_with_memory(["glpsol", "--math", gmpl_model, "--data",
                                                  gmpl_data, "--output", folder / "glpk.txt"])
        line += f" | glpsol {g_seconds:6.2f} s, zendro/glpsol {z_seconds / g_seconds:5.2f}"
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", default=str(base.ROOT / "build" / "bin" / "zendro"))
    parser.add_argument("--sizes", default="250000,1000000")
    parser.add_argument("--glpk", action="store_true")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--baseline", help="another zendro that takes turns with --zendro")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zendro-scale-") as folder:
        for size in map(int, args.sizes.split(",")):
            measure(size, args.zendro, pathlib.Path(folder), args.glpk, args.repeat,
                    args.baseline)


if __name__ == "__main__":
    main()
