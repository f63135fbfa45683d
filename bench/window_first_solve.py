#!/usr/bin/env python3
"""Times a Solve in fresh kelvane windows, pressed at different moments of the window's start.

    xvfb-run -a bench/window_first_solve.py [--build build] [--windows 8] [--size 100]

Needs an X display that allows Tk's `send` (xvfb-run gives one). Each window starts in a
folder of its own; the probe cache is shared, warmed by one window first. The model is the
transportation model of solve_vs_glpk.py with `size` variables, typed into the editors through
`send`, and Solve is the Solve menu's first entry. Moments:

  ready       the window has run 3 s: its standby worker has Python ready
  at start    the first event the window handles (the solver check may still run)
  first start at start, with an empty probe cache (a first launch: the check takes longest)
  importing   as soon as the standby worker exists (its Python is still importing)
  changed     ready, then Solver > Gurobi and back to Scipy (HiGHS): a new standby

Reported per moment, over the windows: median and slowest time from pressing Solve to the
answer in the console, and the longest the window took to handle one `send` (the Solve call
itself, or the look at the Solve entry every 10 ms while the solve runs) — a blocked window
shows there. Every answer is checked (OPTIMAL, the known objective), and every worker process
the window started must be gone once the window is.

The windows find Python on this process's PATH. Started through a pyenv shim, Python puts its
own folder first there, so run the bench with the interpreter itself to time what users get.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time
import tkinter

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from solve_vs_glpk import OPL_MODEL, opl_data, transportation_data  # noqa: E402

EDITORS = ".editor_output_paned.top_row.editor_frame.notebook"
MODEL_EDITOR = EDITORS + ".model.editor.text"
DATA_EDITOR = EDITORS + ".data.editor.text"
CONSOLE = ".editor_output_paned.bottom_row.output_frame.inner.holder.console.text"
RUN_MENU = ".menubar.run"
SOLVER_MENU = RUN_MENU + ".solver"
READY_SECONDS = 3.0
REGISTER_SECONDS = 5.0
REGISTER_ATTEMPTS = 3
ANSWER_LIMIT_SECONDS = 60.0
WORKER_MARKER = "--kelvane-internal-solver-"


class NotRegistered(RuntimeError):
    """The window's name was lost from Tk's registry; another window is started instead."""


class Window:
    """One kelvane process, driven through Tk's send."""

    def __init__(self, tk, kelvane, folder, cache):
        self.tk = tk
        home = pathlib.Path(folder)
        environment = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                           XDG_CACHE_HOME=cache)
        self.process = subprocess.Popen([kelvane], cwd=folder, env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.workers = set()
        self.app = self._wait_for_app()

    def _wait_for_app(self):
        """The name whose application has this process's id ("kelvane", or "kelvane #2" while
        an earlier window's name is still listed). Asked too often, Tk's registry of names can
        drop a name being registered."""
        deadline = time.perf_counter() + REGISTER_SECONDS
        while time.perf_counter() < deadline:
            time.sleep(0.05)
            for name in self.tk.splitlist(self.tk.call("winfo", "interps")):
                if name.startswith("kelvane") and self._pid_of(name) == self.process.pid:
                    return name
        self.process.kill()
        self.process.wait()
        raise NotRegistered()

    def _pid_of(self, name):
        try:
            return int(self.tk.call("send", name, "pid"))
        except tkinter.TclError:
            return None  # a window that has gone

    def send(self, *words):
        return self.tk.call("send", self.app, self.tk.call("list", *words))

    def timed_send(self, *words):
        started = time.perf_counter()
        result = self.send(*words)
        return result, time.perf_counter() - started

    def worker_pids(self):
        found = set()
        for line in subprocess.run(["ps", "-o", "pid=,args=", "--ppid", str(self.process.pid)],
                                   capture_output=True, text=True).stdout.splitlines():
            pid, _, args = line.strip().partition(" ")
            if WORKER_MARKER in args:
                found.add(int(pid))
        self.workers |= found
        return found

    def close(self):
        try:
            self.send("destroy", ".")
        except tkinter.TclError:
            pass  # the window went while answering
        self.process.wait(timeout=10)
        deadline = time.perf_counter() + 5
        while any(os.path.exists(f"/proc/{pid}") for pid in self.workers):
            if time.perf_counter() > deadline:
                raise RuntimeError(f"worker processes outlived the window: {self.workers}")
            time.sleep(0.01)


def type_files(window, model, data):
    window.send(MODEL_EDITOR, "insert", "1.0", model)
    window.send(DATA_EDITOR, "insert", "1.0", data)


def solve_and_time(window, expected_objective):
    """Presses Solve; seconds to the answer and the longest single send."""
    started = time.perf_counter()
    _, longest = window.timed_send(RUN_MENU, "invoke", 0)
    while True:
        label, took = window.timed_send(RUN_MENU, "entrycget", 0, "-label")
        longest = max(longest, took)
        if label == "Solve Model":
            break
        if time.perf_counter() - started > ANSWER_LIMIT_SECONDS:
            raise RuntimeError("no answer within the limit")
        time.sleep(0.01)
    elapsed = time.perf_counter() - started
    window.worker_pids()
    check_answer(window, expected_objective)
    return elapsed, longest


def check_answer(window, expected_objective):
    """The console follows the session when the window is next idle."""
    deadline = time.perf_counter() + 2
    while True:
        console = window.send(CONSOLE, "get", "1.0", "end")
        if "Status: OPTIMAL" in console and f"Objective: {expected_objective}" in console:
            return
        if time.perf_counter() > deadline:
            raise RuntimeError("unexpected answer:\n" + console[-800:])
        time.sleep(0.01)


def wait_for_standby(window):
    deadline = time.perf_counter() + 10
    while not window.worker_pids():
        if time.perf_counter() > deadline:
            raise RuntimeError("no standby worker appeared")
        time.sleep(0.002)


def press_when_ready(window):
    time.sleep(READY_SECONDS)


def press_at_start(window):
    pass


def press_after_change(window):
    time.sleep(READY_SECONDS)
    window.worker_pids()
    window.send(SOLVER_MENU, "invoke", "Gurobi")
    window.send(SOLVER_MENU, "invoke", "Scipy (HiGHS)")


# name, when to press Solve, whether the window starts with an empty probe cache
MOMENTS = [("ready", press_when_ready, False), ("at start", press_at_start, False),
           ("first start", press_at_start, True), ("importing", wait_for_standby, False),
           ("changed", press_after_change, False)]


def open_window(tk, kelvane, folder, cache):
    for _ in range(REGISTER_ATTEMPTS - 1):
        try:
            return Window(tk, kelvane, folder, cache)
        except NotRegistered:
            pass
    return Window(tk, kelvane, folder, cache)


def run_window(tk, kelvane, cache, files, moment, expected_objective):
    with tempfile.TemporaryDirectory() as folder:
        if cache is None:
            cache = os.path.join(folder, "cache")
        window = open_window(tk, kelvane, folder, cache)
        try:
            type_files(window, *files)
            moment(window)
            return solve_and_time(window, expected_objective)
        finally:
            window.close()


def expected_objective_of(zendro, files):
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("m.mod", "d.dat")]
        for path, text in zip(paths, files):
            pathlib.Path(path).write_text(text)
        out = subprocess.run([zendro, "solve", *paths, "--solver", "scipy"], check=True,
                             capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Objective: "):
            return line.removeprefix("Objective: ")
    raise RuntimeError("zendro solve printed no objective")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--windows", default=8, type=int)
    parser.add_argument("--size", default=100, type=int)
    args = parser.parse_args()
    kelvane = str((args.build / "bin" / "kelvane").resolve())
    zendro = str((args.build / "bin" / "zendro").resolve())
    side = int(round(args.size ** 0.5))
    files = (OPL_MODEL, opl_data(*transportation_data(side)))
    tk = tkinter.Tk()
    tk.withdraw()
    with tempfile.TemporaryDirectory() as cache:
        os.environ["XDG_CACHE_HOME"] = cache
        objective = expected_objective_of(zendro, files)
        run_window(tk, kelvane, cache, files, press_when_ready, objective)  # warms the cache
        print(f"{side * side} variables, {args.windows} windows per moment, load average "
              f"{os.getloadavg()[0]:.1f}")
        for name, moment, empty_cache in MOMENTS:
            runs = [run_window(tk, kelvane, None if empty_cache else cache, files, moment,
                               objective) for _ in range(args.windows)]
            answers = [answer for answer, _ in runs]
            blocked = max(longest for _, longest in runs)
            print(f"{name:<12} answer median {statistics.median(answers):.3f} s  slowest "
                  f"{max(answers):.3f} s   longest send {blocked * 1000:.0f} ms")


if __name__ == "__main__":
    main()
