#!/usr/bin/python3
"""Measures what an exported program's hidden processes (the HiGHS layer's keeper and its
workers) cost the process that runs it, for this build's export, a baseline's and a plain SciPy
program (the same MIP through scipy.optimize.milp):

    bench/keeper_footprint.py [--build build] [--baseline BUILD] [--stopped-seconds 5]

- after 6 runs of the program in one Python process (as a notebook's cell run 6 times, in a
  kernel with a thread of its own): the hidden processes left while the process lives, and the
  memory of the process and of them (RSS and PSS, in MB);
- while the program's process group is stopped (SIGTSTP, as Ctrl-Z), with a solve of a
  market-split MIP under way that HiGHS does not settle: the CPU seconds its processes use
  over --stopped-seconds; then the group is continued and the program must end.

Each program runs under this process as a child subreaper, which adopts the hidden processes.
"""

import argparse
import ctypes
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

from keeper_wait import MODEL, PLAIN, PYTHON, ROOT

PR_SET_CHILD_SUBREAPER = 36

# Run in one process: the program 6 times, then "done" once the runs are over; the process
# lives until its input closes.
SIX_RUNS = """
import runpy, sys, threading
threading.Thread(target=threading.Event().wait, daemon=True).start()
for _run in range(6):
    runpy.run_path(sys.argv[1], run_name='__main__')
print('done', flush=True)
sys.stdin.read()
"""

# After an exported program: the market-split MIP through the layer, with "hard solve" printed
# as it starts.
HARD_LAYER = """
import random
rng = random.Random(7)
hard = gp.Model()
hard.setParam('TimeLimit', {seconds})
x = hard.addVars(30, vtype=GRB.BINARY)
for _row in range(4):
    a = [rng.randrange(100) for _column in range(30)]
    hard.addConstr(gp.quicksum(a[j] * x[j] for j in range(30)) == sum(a) // 2)
hard.setObjective(gp.quicksum(x[j] for j in range(30)), GRB.MAXIMIZE)
print('hard solve', flush=True)
hard.optimize()
"""
# After the plain program: the same MIP through milp.
HARD_PLAIN = """
import random
rng = random.Random(7)
rows = [[rng.randrange(100) for _column in range(30)] for _row in range(4)]
sides = [sum(row) // 2 for row in rows]
print('hard solve', flush=True)
milp(-np.ones(30), constraints=LinearConstraint(rows, sides, sides), integrality=np.ones(30),
     bounds=Bounds(0, 1), options={{'time_limit': {seconds}}})
"""


def programs(build, baseline, folder):
    """{name: program's text} of each build's export and of the plain program."""
    found = {}
    for name, path in (("build", build), ("baseline", baseline)):
        if path:
            exported = folder / f"{name}.py"
            subprocess.run([str(pathlib.Path(path) / "bin" / "zendro"), "export", str(MODEL),
                            "--solver", "scipy", "-o", str(exported)], check=True,
                           capture_output=True)
            found[name] = exported.read_text()
    found["plain"] = PLAIN
    return found


def descendants(pid):
    """The process ids of the descendants of process `pid`."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as children:
            for child in map(int, children.read().split()):
                found += [child] + descendants(child)
    return found


def hidden(program):
    """The processes this process adopted besides `program`, and their descendants."""
    return [pid for pid in descendants(os.getpid())
            if pid != program and pid not in descendants(program)]


def megabytes(pid, field):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        return int(rollup.read().split(f"\n{field}:")[1].split()[0]) / 1024


def cpu_seconds(pids):
    ticks = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


def after_six_runs(program):
    """(hidden processes, MB of RSS and of PSS of the process, the same of the hidden ones)
    after 6 runs of `program` in one process."""
    child = subprocess.Popen([PYTHON, "-c", SIX_RUNS, str(program)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    try:
        for line in child.stdout:
            if line == "done\n":
                break
        time.sleep(2)  # a keeper forks its workers after a reply
        left = hidden(child.pid)
        return (len(left), megabytes(child.pid, "Rss"), megabytes(child.pid, "Pss"),
                sum(megabytes(pid, "Rss") for pid in left),
                sum(megabytes(pid, "Pss") for pid in left))
    finally:
        child.stdin.close()
        child.wait()


def while_stopped(program, seconds):
    """(CPU seconds of the program's processes over `seconds` while its group is stopped, a
    second into its hard solve; whether it ended with status 0 once continued)."""
    child = subprocess.Popen([PYTHON, str(program)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, process_group=0)
    for line in child.stdout:
        if line == "hard solve\n":
            break
    time.sleep(1)
    os.killpg(child.pid, signal.SIGTSTP)
    time.sleep(0.5)
    processes = [child.pid] + descendants(child.pid) + hidden(child.pid)
    start = cpu_seconds(processes)
    time.sleep(seconds)
    used = cpu_seconds(processes) - start
    os.killpg(child.pid, signal.SIGCONT)
    child.stdout.read()
    return used, child.wait() == 0


def reap_adopted():
    while True:
        try:
            os.wait()
        except ChildProcessError:
            return


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--baseline")
    parser.add_argument("--stopped-seconds", type=float, default=5.0)
    options = parser.parse_args()
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)
    print(f"{'program':<9} {'hidden':>6} {'RSS MB':>14} {'PSS MB':>14} {'CPU-s stopped':>14}"
          f" {'ended':>6}")
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for name, text in programs(options.build, options.baseline, folder).items():
            plain = name == "plain"
            hard = (HARD_PLAIN if plain else HARD_LAYER).format(
                seconds=options.stopped_seconds + 10)
            program, hard_program = folder / f"{name}-run.py", folder / f"{name}-hard.py"
            program.write_text(text)
            hard_program.write_text(text + hard)
            count, rss, pss, hidden_rss, hidden_pss = after_six_runs(program)
            reap_adopted()
            used, ended = while_stopped(hard_program, options.stopped_seconds)
            reap_adopted()
            print(f"{name:<9} {count:>6} {rss:>6.0f} + {hidden_rss:>5.0f} {pss:>6.0f} + "
                  f"{hidden_pss:>5.0f} {used:>14.2f} {str(ended):>6}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
