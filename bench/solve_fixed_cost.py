#!/usr/bin/python3
"""Times the fixed cost of one solve of a tiny model, from the command line and from the window.

    bench/solve_fixed_cost.py [--build build] [--runs 15] [--size 100] [--baseline BUILD]

The model is the transportation model of solve_vs_glpk.py with `size` variables. Reported
per route, over `runs` solves: median and fastest wall time, in seconds. The routes take turns
run by run, so that a change in the machine's load reaches them all alike.

  zendro solve        the whole `zendro solve MODEL DATA --solver scipy`
  worker, cold        the window's solver worker started for the solve (the kelvane program
                      in its worker role): start to answer
  worker, standby     a standby worker started ahead (as the window keeps one after a solve),
                      left to prepare its Python, then handed the files: hand-over to answer
  python + layer      Python starting and importing the HiGHS layer alone, for comparison
  baseline solve      with --baseline: `zendro solve` of another build (say, before a change)

A route the build does not offer (an older build without standby workers) is reported as
not available. The worker is driven the way the window drives it: its answer pipe at descriptor 3, its
lifeline at 4, for a standby worker its files as one frame on standard input.
"""

import argparse
import os
import pathlib
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from solve_vs_glpk import OPL_MODEL, opl_data, transportation_data  # noqa: E402

PYTHON = "/usr/bin/python3"
STANDBY_SETTLE_SECONDS = 2.0


def frame(tag, payload):
    """The worker's frame: eight bytes of big-endian length, then the codec's tuple text."""
    strings = ", ".join('"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
                        for text in payload)
    body = f'("{tag}", ({strings}))'.encode()
    return struct.pack(">Q", len(body)) + body


def read_answer(fd):
    """Reads one answer frame from the worker's pipe; its text."""
    data = b""
    while len(data) < 8 or len(data) - 8 < struct.unpack(">Q", data[:8])[0]:
        select.select([fd], [], [])
        chunk = os.read(fd, 65536)
        if not chunk:
            raise RuntimeError("the worker ended without an answer")
        data += chunk
    return data[8:].decode()


def start_worker(kelvane, arguments, standby):
    answer_read, answer_write = os.pipe()
    lifeline_read, lifeline_write = os.pipe()

    def route():
        os.dup2(answer_write, 3)
        os.dup2(lifeline_read, 4)

    process = subprocess.Popen([kelvane, *arguments], stdin=subprocess.PIPE if standby else
                               subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               pass_fds=(3, 4), preexec_fn=route)
    os.close(answer_write)
    os.close(lifeline_read)
    return process, answer_read, lifeline_write


def finish_worker(process, answer_read, lifeline_write):
    """Waits for the worker's answer and its exit; the answer's text, a success, and the
    moment it arrived (the window shows the answer then, not when the worker has exited)."""
    answer = read_answer(answer_read)
    answered = time.perf_counter()
    process.wait()
    os.close(answer_read)
    os.close(lifeline_write)
    if not answer.startswith('("success"'):
        raise RuntimeError(answer[:500])
    return answer, answered


def time_cold_worker(kelvane, model, data):
    started = time.perf_counter()
    worker = start_worker(kelvane, ["--kelvane-internal-solver-worker", model, data, "scipy"],
                          standby=False)
    _answer, answered = finish_worker(*worker)
    return answered - started


def time_standby_worker(kelvane, model, data):
    """Seconds from handing the files to a standby worker that has had time to prepare its
    Python, to its answer; and the answer's text."""
    worker = start_worker(kelvane, ["--kelvane-internal-solver-standby", "scipy"], standby=True)
    time.sleep(STANDBY_SETTLE_SECONDS)
    started = time.perf_counter()
    worker[0].stdin.write(frame("files", (model, data)))
    worker[0].stdin.close()
    answer, answered = finish_worker(*worker)
    return answered - started, answer


def time_command(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def report(name, seconds):
    print(f"{name:<18} median {statistics.median(seconds):.3f} s   fastest {min(seconds):.3f} s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--runs", default=15, type=int)
    parser.add_argument("--size", default=100, type=int)
    parser.add_argument("--baseline", type=pathlib.Path,
                        help="another build whose `zendro solve` takes turns with this one's")
    args = parser.parse_args()
    zendro = str((args.build / "bin" / "zendro").resolve())
    kelvane = str((args.build / "bin" / "kelvane").resolve())
    layer_dir = (args.build / "share" / "kelvane" / "python").resolve()
    folder = tempfile.TemporaryDirectory()
    # The programs it starts run in the temporary folder, whatever folder the bench started in.
    os.chdir(folder.name)
    os.environ.setdefault("XDG_CACHE_HOME", os.path.join(folder.name, "cache"))
    model = os.path.join(folder.name, "tiny.mod")
    data = os.path.join(folder.name, "tiny.dat")
    pathlib.Path(model).write_text(OPL_MODEL)
    side = int(round(args.size ** 0.5))
    pathlib.Path(data).write_text(opl_data(*transportation_data(side)))
    layer_import = [PYTHON, "-P", "-B", "-c",
                    f"import sys; sys.path.insert(0, {str(layer_dir)!r}); import gurobipy_highs"]
    cli = [zendro, "solve", model, data, "--solver", "scipy"]
    time_command(cli)  # the interpreter probe's answer is cached by the first run
    routes = [("zendro solve", lambda: time_command(cli)),
              ("worker, cold", lambda: time_cold_worker(kelvane, model, data)),
              ("worker, standby", lambda: time_standby_worker(kelvane, model, data)[0]),
              ("python + layer", lambda: time_command(layer_import))]
    if args.baseline:
        baseline_cli = [str((args.baseline / "bin" / "zendro").resolve()), *cli[1:]]
        routes.append(("baseline solve", lambda: time_command(baseline_cli)))
    print(f"{side * side} variables, {args.runs} runs each, load average "
          f"{os.getloadavg()[0]:.1f}")
    seconds = {name: [] for name, _run in routes}
    failures = {}
    for _turn in range(args.runs):
        for name, run in routes:
            if name in failures:
                continue
            try:
                seconds[name].append(run())
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                failures[name] = error
    for name, _run in routes:
        if name in failures:
            print(f"{name:<18} not available: {str(failures[name])[:200]}")
        else:
            report(name, seconds[name])
    print(f"load average at the end {os.getloadavg()[0]:.1f}")

if __name__ == "__main__":
    main()
