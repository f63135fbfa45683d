#!/usr/bin/python3
"""Times how long an exported program's first presolved solve waits for the HiGHS layer's
keeper, and counts the runs that answer right, in each setting a user may run the program in,
for this build's export and a baseline's, and counts those of a plain SciPy program.

    bench/keeper_wait.py [--build build] [--baseline BUILD] [--runs 12] [--threaded-blas DIR]

(as root, for the setting of an ordinary user's process limit)

The program: the model whose presolve HiGHS restarts (its optimum -20), exported by each build's
`zendro export --solver scipy`, with its layer's exchanges with the workers timed. The wait:
the first exchange's seconds less those of the same request sent again at the program's end, to
a worker kept ready, warmed up (the keeper loads NumPy and HiGHS's wrapper and forks its
workers while the program builds its model). "none" where no keeper served the run. The runs
of a setting are made one after another. Printed per setting and build: right answers out of
--runs, and the wait's median and largest in milliseconds over the runs that had a keeper.
"plain" is the same MIP through scipy.optimize.milp, the floor: where it answers right, so
should the programs.

Then the two-thread time limit: a market split MIP that HiGHS does not settle (TimeLimit 20)
solves in one thread and, a second later, a 0/1 knapsack of 20 items (TimeLimit 2, a tenth of
a second alone) in another, after the layer of each build and through plain milp. Printed per
build: the knapsack's right answers (optimal, its optimum) out of --limit-runs, and its seconds'
median and largest.
"""

import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"

PROGRAMS = ROOT / "tests" / "zendro" / "python" / "programs"
MODEL = PROGRAMS / "busiest_slot_restart.mod"
# Stands in for an application that embeds Python and names itself as sys.executable.
APPLICATION = PROGRAMS / "embedding_application.py"
LAYER_END = "del _highs_types, _highs_source, _highs_layer\n"

# After the layer: a setting's code (BENCH_AFTER_LOAD, run in globals of its own) and the
# layer's exchanges with the keeper, the first one timed.
TIMING = """
import os as _bench_os, signal as _bench_signal, sys as _bench_sys, time as _bench_time
exec(_bench_os.environ.get('BENCH_AFTER_LOAD', ''), {})
_bench_worker = _bench_sys.modules['gurobipy']._MIP_WORKER
_bench_exchanged = _bench_worker.exchanged
_bench_first = []
def _bench_timed(request):
    started = _bench_time.perf_counter()
    reply = _bench_exchanged(request)
    if not _bench_first:
        _bench_first.append((_bench_time.perf_counter() - started, request))
    return reply
_bench_worker.exchanged = _bench_timed
"""
# After the program: the first request again, to a warmed-up worker.
WAIT = """
if _bench_first and _bench_worker.keeper is not None:
    _bench_seconds, _bench_request = _bench_first[0]
    _bench_started = _bench_time.perf_counter()
    _bench_exchanged(_bench_request)
    print('keeper wait', _bench_seconds - (_bench_time.perf_counter() - _bench_started))
else:
    print('keeper wait none')
"""
RUN = ("import os, runpy, signal, sys, threading\n"
       "def run():\n"
       "    runpy.run_path(PROGRAM, run_name='__main__')\n")

# The model's MIP through scipy.optimize.milp: x[c, t] says course c is in slot t, y[k] that
# the k-th pair of courses shares a slot. A setting's code runs after the imports.
PLAIN = """
import os, signal
import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp
exec(os.environ.get('BENCH_AFTER_LOAD', ''), {})
courses, slots, pairs = 7, 3, [(5, 7, 2.0), (5, 6, 4.0), (2, 6, 0.5), (4, 3, 4.0)]
busiest = courses * slots
columns = busiest + 1 + len(pairs)
def x(course, slot):
    return (course - 1) * slots + slot - 1
rows, upper, lower = [], [], []
def row(entries, low, high):
    coefficients = np.zeros(columns)
    for column, value in entries:
        coefficients[column] += value
    rows.append(coefficients)
    lower.append(low)
    upper.append(high)
for course in range(1, courses + 1):
    row([(x(course, slot), 1) for slot in range(1, slots + 1)], 1, 1)
for slot in range(1, slots + 1):
    row([(x(course, slot), 1) for course in range(1, courses + 1)] + [(busiest, -1)], -np.inf, 0)
for k, (a, b, _weight) in enumerate(pairs):
    for slot in range(1, slots + 1):
        for sign in (1, -1):
            row([(busiest + 1 + k, 1), (x(a, slot), -sign), (x(b, slot), sign)], -np.inf, 1)
cost = np.zeros(columns)
cost[busiest] = 10
for k, (_a, _b, weight) in enumerate(pairs):
    cost[busiest + 1 + k] = -weight
high = np.ones(columns)
high[busiest] = courses * slots
high[x(1, 3)] = 0
integral = np.ones(columns)
integral[busiest] = 0
result = milp(cost, constraints=LinearConstraint(np.array(rows), lower, upper),
              bounds=Bounds(np.zeros(columns), high), integrality=integral)
print(f'Objective value: {-result.fun}')
"""

# The two-thread time limit's models, by a gurobipy-like module `gp` or by milp: the market split
# in a thread, and the knapsack (WEIGHTS, VALUES, CAPACITY) a second later.
LIMITS = """
import random, threading, time
import numpy as np
rng = random.Random(7)
split = [[rng.randrange(100) for _column in range(30)] for _row in range(4)]
WEIGHTS = [29, 7, 31, 18, 25, 12, 39, 8, 22, 15, 34, 11, 27, 20, 9, 36, 14, 23, 17, 30]
VALUES = [41, 12, 50, 27, 33, 19, 58, 10, 35, 22, 49, 18, 37, 31, 13, 52, 24, 30, 26, 44]
CAPACITY = 200
long = threading.Thread(target=market_split)
long.start()
started = time.perf_counter() + 1  # what holds the GIL may start the knapsack later
time.sleep(1)
status, objective = knapsack()
print('knapsack', status, objective, time.perf_counter() - started)
long.join()
"""
LIMITS_BY_LAYER = """
def market_split():
    hard = gp.Model()
    hard.setParam('TimeLimit', 20)
    x = hard.addVars(30, vtype=gp.GRB.BINARY)
    for a in split:
        hard.addConstr(gp.quicksum(a[j] * x[j] for j in range(30)) == sum(a) // 2)
    hard.setObjective(gp.quicksum(x[j] for j in range(30)), gp.GRB.MAXIMIZE)
    hard.optimize()
def knapsack():
    small = gp.Model()
    small.setParam('TimeLimit', 2)
    x = small.addVars(len(WEIGHTS), vtype=gp.GRB.BINARY)
    small.addConstr(gp.quicksum(w * x[i] for i, w in enumerate(WEIGHTS)) <= CAPACITY)
    small.setObjective(gp.quicksum(v * x[i] for i, v in enumerate(VALUES)), gp.GRB.MAXIMIZE)
    small.optimize()
    optimal = small.status == gp.GRB.OPTIMAL
    return ('optimal' if optimal else small.status), (small.ObjVal if optimal else None)
"""
LIMITS_BY_MILP = """
from scipy.optimize import Bounds, LinearConstraint, milp
def market_split():
    milp(-np.ones(30), integrality=np.ones(30), bounds=Bounds(0, 1),
         constraints=LinearConstraint(split, [sum(a) // 2 for a in split],
                                      [sum(a) // 2 for a in split]),
         options={'time_limit': 20})
def knapsack():
    result = milp(-np.array(VALUES, float), integrality=np.ones(len(VALUES)),
                  bounds=Bounds(0, 1), constraints=LinearConstraint([WEIGHTS], -np.inf, CAPACITY),
                  options={'time_limit': 2})
    return ('optimal' if result.status == 0 else result.status), \
        (-result.fun if result.status == 0 else None)
"""
KNAPSACK_OPTIMUM = 313.0  # by dynamic programming over the capacity

# Run around the program: two copies started together in threads, and a thread of the user's
# own that imports scipy.optimize as soon as one starts to load it.
TWO_THREADS = """
import time
barrier = threading.Barrier(3)
def program():
    barrier.wait()
    run()
def users_own():
    barrier.wait()
    while 'scipy.optimize' not in sys.modules:
        time.sleep(0.001)
    from scipy.optimize import minimize
threads = [threading.Thread(target=target) for target in (program, program, users_own)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
"""
# Run around the program: descriptors open until `left` are free of the limit.
BUSY = """
import resource
held = []
limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
while len(os.listdir('/proc/self/fd')) - 1 < limit - {left}:
    held.append(os.open(os.devnull, os.O_RDONLY))
run()
"""
# After the load: descriptors closed as daemonising code closes them, and files of the
# program's own that take their numbers; what the program writes there must stay its own.
CLOSED = """
import atexit, os, tempfile
os.closerange(3, 4096)
_bench_logs = [tempfile.TemporaryFile('w+') for _bench_log in range(8)]
def _bench_logs_intact():
    try:
        for _bench_log in _bench_logs:
            _bench_log.write('line')
            _bench_log.seek(0)
            assert _bench_log.read() == 'line'
    except (AssertionError, OSError):
        os._exit(3)
atexit.register(_bench_logs_intact)
"""


def timed_program(zendro, folder):
    """The model's program exported by `zendro`, its layer's first exchange timed."""
    exported = folder / "exported.py"
    subprocess.run([zendro, "export", str(MODEL), "--solver", "scipy", "-o", str(exported)],
                   check=True, capture_output=True)
    text = exported.read_text()
    cut = text.index("\n", text.index(LAYER_END)) + 1
    program = folder / "p.py"
    program.write_text(text[:cut] + TIMING + text[cut:] + WAIT)
    return program


def limits_program(zendro, folder):
    """The two-thread time limit's program after the layer exported by `zendro`, or through
    plain milp where `zendro` is None."""
    program = folder / "limits.py"
    if zendro is None:
        program.write_text(LIMITS_BY_MILP + LIMITS)
        return program
    exported = folder / "exported.py"
    subprocess.run([zendro, "export", str(MODEL), "--solver", "scipy", "-o", str(exported)],
                   check=True, capture_output=True)
    text = exported.read_text()
    cut = text.index("\n", text.index(LAYER_END)) + 1
    program.write_text(text[:cut] + "import gurobipy as gp\n" + LIMITS_BY_LAYER + LIMITS)
    return program


def knapsack_timed(program, runs):
    """(right answers of the knapsack, its seconds) over `runs` runs of `program`."""
    right, seconds = 0, []
    for _run in range(runs):
        done = subprocess.run([PYTHON, str(program)], capture_output=True, text=True,
                              timeout=600, start_new_session=True)
        for line in done.stdout.splitlines():
            if line.startswith("knapsack "):
                _word, status, objective, spent = line.split()
                right += status == "optimal" and float(objective) == KNAPSACK_OPTIMUM
                seconds.append(float(spent))
    return right, seconds


def plain_program(folder):
    program = folder / "plain.py"
    program.write_text(PLAIN)
    return program


def settings(program, threaded_blas):
    """(name, command, environment, answers) of each setting."""
    def python_running(around):
        return [PYTHON, "-c", RUN + f"PROGRAM = {str(program)!r}\n" + around]
    found = [
        ("a script", [PYTHON, str(program)], None, 1),
        ("in a thread", python_running(
            "thread = threading.Thread(target=run)\nthread.start()\nthread.join()\n"), None, 1),
        ("two programs in one process", python_running("run()\nrun()\n"), None, 2),
        ("standard input closed", ["sh", "-c", f"exec {PYTHON} {program} <&-"], None, 1),
        ("standard error closed", ["sh", "-c", f"exec {PYTHON} {program} 2>&-"], None, 1),
        ("SIGTERM to its group, handled", python_running(
            "signal.signal(signal.SIGTERM, lambda *_: None)\nrun()\n"),
         dict(os.environ, BENCH_AFTER_LOAD="import os, signal\nos.killpg(0, signal.SIGTERM)"), 1),
        ("an ordinary user, 12 tasks", ["setpriv", "--reuid=64999", "--regid=64999",
                                        "--clear-groups", "prlimit", "--nproc=12", PYTHON,
                                        str(program)], None, 1),
        ("SIGCHLD ignored", python_running(
            "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\nrun()\n"), None, 1),
        ("two threads load at once", python_running(TWO_THREADS), None, 2),
        ("descriptors closed after load", [PYTHON, str(program)],
         dict(os.environ, BENCH_AFTER_LOAD=CLOSED), 1),
        ("descriptor limit 6", ["prlimit", "--nofile=6", PYTHON, str(program)], None, 1),
        ("1024 descriptors, 4 free", ["prlimit", "--nofile=1024", *python_running(
            BUSY.format(left=4))], None, 1),
        ("executable not Python", [str(APPLICATION)],
         dict(os.environ, PROGRAM=str(program), STARTS=str(program.parent / "starts")), 1),
    ]
    if threaded_blas:
        found.append(("a threaded BLAS", [PYTHON, str(program)],
                      dict(os.environ, LD_LIBRARY_PATH=threaded_blas), 1))
    return found


def measured(command, env, runs, expected):
    """(right answers, waits in seconds of the runs that had a keeper)."""
    right, waits = 0, []
    for _run in range(runs):
        if env and "STARTS" in env:
            pathlib.Path(env["STARTS"]).unlink(missing_ok=True)
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600,
                              start_new_session=True)
        lines = done.stdout.splitlines()
        # Programs in threads may print their answers into one line.
        answers = re.findall(r"Objective value: (.*?)(?=Objective value: |\n)", done.stdout)
        right += done.returncode == 0 and len(answers) == expected and all(
            answer == "-20.0" for answer in answers)
        waits += [float(line.split()[-1]) for line in lines
                  if line.startswith("keeper wait ") and line.split()[-1] != "none"]
    return right, waits


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--baseline")
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--threaded-blas", help="a folder with a threaded libblas.so.3")
    parser.add_argument("--limit-runs", type=int, default=3)
    options = parser.parse_args()
    builds = [("build", options.build)] + ([("baseline", options.baseline)]
                                           if options.baseline else []) + [("plain", None)]
    print(f"{'setting':<28} {'build':<9} {'right':>7} {'wait p50':>9} {'wait max':>9}")
    with tempfile.TemporaryDirectory() as scratch:
        programs = {}
        pathlib.Path(scratch).chmod(0o755)  # an ordinary user runs the programs too
        for name, build in builds:
            folder = pathlib.Path(scratch) / name
            folder.mkdir(mode=0o755)
            programs[name] = (plain_program(folder) if build is None else
                              timed_program(str(pathlib.Path(build) / "bin" / "zendro"), folder))
        for index, _setting in enumerate(settings(programs["build"], options.threaded_blas)):
            for name, _build in builds:
                setting, command, env, expected = settings(programs[name],
                                                           options.threaded_blas)[index]
                right, waits = measured(command, env, options.runs, expected)
                p50 = f"{statistics.median(waits) * 1000:.0f} ms" if waits else "none"
                most = f"{max(waits) * 1000:.0f} ms" if waits else "none"
                print(f"{setting:<28} {name:<9} {right:>3}/{options.runs:<3} {p50:>9} {most:>9}",
                      flush=True)
        print(f"\n{'two threads, TimeLimit':<28} {'build':<9} {'right':>7} {'secs p50':>9} "
              f"{'secs max':>9}")
        for name, build in builds:
            zendro = None if build is None else str(pathlib.Path(build) / "bin" / "zendro")
            program = limits_program(zendro, pathlib.Path(scratch) / name)
            right, seconds = knapsack_timed(program, options.limit_runs)
            p50 = f"{statistics.median(seconds):.1f} s" if seconds else "none"
            most = f"{max(seconds):.1f} s" if seconds else "none"
            print(f"{'knapsack beside a long solve':<28} {name:<9} "
                  f"{right:>3}/{options.limit_runs:<3} {p50:>9} {most:>9}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
