#!/usr/bin/python3
"""Times each statement of a generated transportation program with the HiGHS layer's native
parts and without them.

    bench/layer_native.py [--build build] [--size 250000] [--repeat 5]

The program is what `zendro export --solver gurobi` writes for the model of solve_vs_glpk.py;
it runs with the layer staged in the build tree (share/kelvane/python) as its gurobipy, once
as it loads (native parts from lib/kelvane/python) and once with them blocked (sys.modules
holding None for them), in turns, each run in a Python of its own. Every top-level statement
that takes more than a millisecond is listed with its median seconds both ways, then the
process's CPU time (user + system) and the whole program's wall time; the runs' printed outputs
are checked to be equal.
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import solve_vs_glpk as base  # noqa: E402  (the model texts and the data, shared)

DRIVER = r"""
import ast, hashlib, importlib.util, json, os, resource, sys, time
layer, program, output, blocked = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
if blocked:
    sys.modules["gurobipy_highs_native"] = None
started, cpu_started = time.perf_counter(), time.process_time()
spec = importlib.util.spec_from_file_location("gurobipy", layer)
gp = importlib.util.module_from_spec(spec)
sys.modules["gurobipy"] = gp
spec.loader.exec_module(gp)
assert gp._NATIVE is not blocked, "the native parts did not load"
timings = [("layer import", time.process_time() - cpu_started)]
tree = ast.parse(open(program).read())
namespace = {"__name__": "__main__", "results_container": {}}
sys.stdout = open(output, "w")
for statement in tree.body:
    code = compile(ast.Module(body=[statement], type_ignores=[]), program, "exec")
    began = time.process_time()
    exec(code, namespace)
    timings.append((f"line {statement.lineno}", time.process_time() - began))
sys.stdout.close()
usage = resource.getrusage(resource.RUSAGE_SELF)
print(json.dumps({"timings": timings, "cpu": usage.ru_utime + usage.ru_stime,
                  "wall": time.perf_counter() - started,
                  "output": hashlib.sha256(open(output, "rb").read()).hexdigest()}),
      file=sys.stderr)
"""


def run_once(layer, program, folder, blocked):
    driver = folder / "driver.py"
    driver.write_text(DRIVER)
    done = subprocess.run([base.PYTHON, driver, layer, program, folder / "output.txt",
                           "1" if blocked else "0"], capture_output=True, text=True, check=True)
    return json.loads(done.stderr.strip().splitlines()[-1])


def statement_texts(program):
    lines = program.read_text().splitlines()
    return {f"line {number}": lines[number - 1].strip()[:60]
            for number in range(1, len(lines) + 1)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(base.ROOT / "build"))
    parser.add_argument("--size", type=int, default=250000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    layer = build / "share" / "kelvane" / "python" / "gurobipy_highs.py"
    with tempfile.TemporaryDirectory(prefix="zendro-native-") as name:
        folder = pathlib.Path(name)
        program = base.export_transport_program(build / "bin" / "zendro", folder, args.size)
        runs = {False: [], True: []}
        for _turn in range(args.repeat):
            for blocked in (True, False):
                runs[blocked].append(run_once(layer, program, folder, blocked))
        texts = statement_texts(program)
    outputs = {run["output"] for both in runs.values() for run in both}
    if len(outputs) != 1:
        sys.exit("the programs' outputs differ with and without the native parts")
    texts["layer import"] = "(loading the layer)"

    def median(blocked, pick):
        return statistics.median(pick(run) for run in runs[blocked])

    print(f"{args.size} variables, median CPU seconds of {args.repeat} runs: "
          "pure Python | native | saved")
    for position, (label, _seconds) in enumerate(runs[True][0]["timings"]):
        pure = median(True, lambda run: run["timings"][position][1])
        native = median(False, lambda run: run["timings"][position][1])
        if max(pure, native) >= 0.001:
            print(f"  {pure:6.3f} | {native:6.3f} | {pure - native:6.3f}  {texts[label]}")
    for what in ("cpu", "wall"):
        pure, native = median(True, lambda run: run[what]), median(False, lambda run: run[what])
        print(f"  {pure:6.3f} | {native:6.3f} | {pure - native:6.3f}  ({what} seconds)")


if __name__ == "__main__":
    main()
