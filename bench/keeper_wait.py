#!/usr/bin/python3
"""Times how long an exported program's first presolved solve waits for the HiGHS layer's
keeper, and counts the runs that answer right, in each setting a user may run the program in,
for this build's export and a baseline's.

    bench/keeper_wait.py [--build build] [--baseline BUILD] [--runs 12] [--threaded-blas DIR]

(as root, for the setting of an ordinary user's process limit)

The program: the model whose presolve HiGHS restarts (its optimum -20), exported by each build's
`zendro export --solver scipy`, with its layer's exchanges with the keeper timed. The wait: the
first exchange's seconds less those of the same request sent again at the program's end, to
the keeper's spare worker, warmed up (the keeper loads NumPy and HiGHS's wrapper and forks its
workers while the program builds its model). "none" where no keeper served the run. The runs
of a setting are made one after another. Printed per setting and build: right answers out of
--runs, and the wait's median and largest in milliseconds over the runs that had a keeper.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PYTHON = "/usr/bin/python3"

MODEL = ROOT / "tests" / "zendro" / "python" / "programs" / "busiest_slot_restart.mod"
LAYER_END = "del _highs_types, _highs_source, _highs_layer\n"

# After the layer: its exchanges with the keeper, the first one timed; SIGTERM to the program's
# group where BENCH_SIGTERM is set.
TIMING = """
import os as _bench_os, signal as _bench_signal, sys as _bench_sys, time as _bench_time
if _bench_os.environ.get('BENCH_SIGTERM'):
    _bench_os.killpg(0, _bench_signal.SIGTERM)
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


def settings(program, threaded_blas):
    """(name, command, environment) of each setting."""
    def python_running(around):
        return [PYTHON, "-c", RUN + f"PROGRAM = {str(program)!r}\n" + around]
    found = [
        ("a script", [PYTHON, str(program)], None),
        ("in a thread", python_running(
            "thread = threading.Thread(target=run)\nthread.start()\nthread.join()\n"), None),
        ("two programs in one process", python_running("run()\nrun()\n"), None),
        ("standard input closed", ["sh", "-c", f"exec {PYTHON} {program} <&-"], None),
        ("standard error closed", ["sh", "-c", f"exec {PYTHON} {program} 2>&-"], None),
        ("SIGTERM to its group, handled", python_running(
            "signal.signal(signal.SIGTERM, lambda *_: None)\nrun()\n"),
         dict(os.environ, BENCH_SIGTERM="1")),
        ("an ordinary user, 12 tasks", ["setpriv", "--reuid=64999", "--regid=64999",
                                        "--clear-groups", "prlimit", "--nproc=12", PYTHON,
                                        str(program)], None),
        ("SIGCHLD ignored", python_running(
            "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\nrun()\n"), None),
    ]
    if threaded_blas:
        found.append(("a threaded BLAS", [PYTHON, str(program)],
                      dict(os.environ, LD_LIBRARY_PATH=threaded_blas)))
    return found


def measured(command, env, runs):
    """(right answers, waits in seconds of the runs that had a keeper)."""
    right, waits = 0, []
    for _run in range(runs):
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600,
                              start_new_session=True)
        lines = done.stdout.splitlines()
        answers = [line for line in lines if line.startswith("Objective value:")]
        right += done.returncode == 0 and bool(answers) and all(
            line == "Objective value: -20.0" for line in answers)
        waits += [float(line.split()[-1]) for line in lines
                  if line.startswith("keeper wait ") and line.split()[-1] != "none"]
    return right, waits


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--baseline")
    parser.add_argument("--runs", type=int, default=12)
    parser.add_argument("--threaded-blas", help="a folder with a threaded libblas.so.3")
    options = parser.parse_args()
    builds = [("build", options.build)] + ([("baseline", options.baseline)]
                                           if options.baseline else [])
    print(f"{'setting':<28} {'build':<9} {'right':>7} {'wait p50':>9} {'wait max':>9}")
    with tempfile.TemporaryDirectory() as scratch:
        programs = {}
        pathlib.Path(scratch).chmod(0o755)  # an ordinary user runs the programs too
        for name, build in builds:
            folder = pathlib.Path(scratch) / name
            folder.mkdir(mode=0o755)
            programs[name] = timed_program(str(pathlib.Path(build) / "bin" / "zendro"), folder)
        for index, _setting in enumerate(settings(programs["build"], options.threaded_blas)):
            for name, _build in builds:
                setting, command, env = settings(programs[name], options.threaded_blas)[index]
                right, waits = measured(command, env, options.runs)
                p50 = f"{statistics.median(waits) * 1000:.0f} ms" if waits else "none"
                most = f"{max(waits) * 1000:.0f} ms" if waits else "none"
                print(f"{setting:<28} {name:<9} {right:>3}/{options.runs:<3} {p50:>9} {most:>9}",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
