#!/usr/bin/python3
"""Times the phases of a generated transportation program as `zendro solve` runs it, with the
cyclic garbage collector's share of each.

    bench/program_phases.py [--build build] [--size 250000] [--repeat 5]
                            [--baseline OTHER/share/kelvane/python]

The program is what `zendro export` writes for the model of solve_vs_glpk.py, with a time mark
before each top-level statement; it runs through the staged runner (run_program.py and the
layer from share/kelvane/python, which loads its native parts from lib/kelvane/python) in a
Python of its own. The last phase, "after
the program", runs from the program's last statement until the runner's process has ended: the
record's encoding and writing and Python's exit (the collector is not watched there). With --baseline another staged folder (say, of
the build before a change) takes turns with this one. Prints the median wall seconds of each
phase that takes more than a millisecond, and the collector's seconds and passes in it.
"""

import argparse
import ast
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import solve_vs_glpk as base  # noqa: E402  (the model texts and the data, shared)

MARKS_HEADER = r"""
import gc as _phases_gc, json as _phases_json, os as _phases_os, time as _phases_time
_phases_collected = [0.0, 0, 0.0]
def _phases_collector(phase, _info):
    if phase == "start":
        _phases_collected[2] = _phases_time.time()
    else:
        _phases_collected[0] += _phases_time.time() - _phases_collected[2]
        _phases_collected[1] += 1
_phases_gc.callbacks.append(_phases_collector)
_phases_marks = []
def _phases_mark(label):
    _phases_marks.append((label, _phases_time.time(), *_phases_collected[:2]))
"""

MARKS_FOOTER = r"""
_phases_mark("after the program")
_phases_gc.callbacks.remove(_phases_collector)
with open(_phases_os.environ["PHASES_FILE"], "w") as _phases_file:
    _phases_json.dump(_phases_marks, _phases_file)
"""


def marked_program(text):
    """The program with a mark before each top-level statement, named by its first line."""
    lines = text.splitlines()
    starts = {statement.lineno - 1 for statement in ast.parse(text).body}
    marked = [MARKS_HEADER]
    for number, line in enumerate(lines):
        if number in starts:
            marked.append(f"_phases_mark({line.strip()[:60]!r})")
        marked.append(line)
    marked.append(MARKS_FOOTER)
    return "\n".join(marked) + "\n"


def export_program(zendro, folder, size):
    program = base.export_transport_program(zendro, folder, size)
    # The exported program leaves out the line that hands the results to the runner.
    return program.read_text() + "results_container['gurobi_output'] = results\n"


def run_once(layer_folder, program, folder):
    """[(phase, wall seconds, collector seconds, collector passes)] of one run."""
    marks_file = folder / "marks.json"
    started = time.time()
    subprocess.run([base.PYTHON, "-P", "-B", layer_folder / "run_program.py", "--solver", "scipy",
                    "--program", program, "--result", folder / "result.txt", "--error",
                    folder / "error.txt"], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, PHASES_FILE=str(marks_file)))
    ended = time.time()
    marks = json.loads(marks_file.read_text())
    first_time, (last_label, last_time) = marks[0][1], marks[-1][:2]
    phases = [("Python start and the layer's import", first_time - started, 0.0, 0)]
    for (label, begun, collected, passes), (_next, done, collected_then, passes_then) in zip(
            marks, marks[1:]):
        phases.append((label, done - begun, collected_then - collected, passes_then - passes))
    phases.append((last_label, ended - last_time, 0.0, 0))
    return phases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(base.ROOT / "build"))
    parser.add_argument("--size", type=int, default=250000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--baseline", help="another staged share/kelvane/python folder")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    layers = {"this build": build / "share" / "kelvane" / "python"}
    if args.baseline:
        layers["baseline"] = pathlib.Path(args.baseline)
    with tempfile.TemporaryDirectory(prefix="zendro-phases-") as name:
        folder = pathlib.Path(name)
        program = folder / "marked.py"
        program.write_text(marked_program(export_program(build / "bin" / "zendro", folder,
                                                         args.size)))
        runs = {layer: [] for layer in layers}
        for _turn in range(args.repeat):
            for layer, layer_folder in layers.items():
                runs[layer].append(run_once(layer_folder, program, folder))
    for layer, layer_runs in runs.items():
        print(f"{layer}, {args.size} variables, median of {args.repeat} runs: "
              "wall s | collector s (passes)")
        for position, (label, *_rest) in enumerate(layer_runs[0]):
            wall, collected, passes = (statistics.median(run[position][index] for run in layer_runs)
                                       for index in (1, 2, 3))
            if wall >= 0.001:
                print(f"  {wall:6.3f} | {collected:6.3f} ({passes:4.0f})  {label}")
        print(f"  {statistics.median(sum(p[1] for p in run) for run in layer_runs):6.3f}"
              " | (whole run)")


if __name__ == "__main__":
    main()
