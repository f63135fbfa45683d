#!/usr/bin/env python3
"""Peak memory and start threads of a kelvane window through quick Solve/Stop cycles.

    xvfb-run -a bench/window_solve_stop_cycles.py [--build build] [--megabytes 20]
                                                  [--cycles 20] [--gap-ms 20]

Needs an X display that allows Tk's `send` (xvfb-run gives one). The window starts in a
folder of its own; its model editor reads a model of --megabytes (one constraint per line,
as big_model.py writes them) from a file. Then Solve is pressed, Stop --gap-ms later, and
Solve again --gap-ms after that, --cycles times, as a user hammering the Solve menu's first
entry would. Reported: the window process's peak resident memory (VmHWM) before the cycles
and once the window is idle after them, the most threads it had at once above its count
before the cycles (a stopped start that goes on lexing shows there), and how long the window
took to be idle again. Each press is a `send` of the menu entry's invoke, so the window handles
it as it handles a click. Then the window is closed as its close button closes it (the answer
to its unsaved-changes question is yes): reported are how long it took to end, the size of the
session file it left and how many sessions that file holds, which should be every cycle's.
Last, a window is started again in the folder: reported are the rows of its sessions list,
which should be every session on file, whether it set the file aside as unreadable, and its
peak resident memory once it shows them.
"""

import argparse
import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import threading
import time
import tkinter

EDITORS = ".editor_output_paned.top_row.editor_frame.notebook"
SESSIONS_LIST = ".editor_output_paned.bottom_row.sessions_panel.surface.requests"
MODEL_EDITOR = EDITORS + ".model.editor.text"
RUN_MENU = ".menubar.run"
REGISTER_SECONDS = 10.0
IDLE_LIMIT_SECONDS = 600.0


def write_model(path, megabytes):
    rng = random.Random(32)
    size = megabytes * 1024 * 1024
    with open(path, "w") as f:
        f.write("int n = 50;\nrange R = 1..n;\ndvar float+ x[R];\nminimize sum(i in R) x[i];\n"
                "subject to {\n")
        k = 0
        while f.tell() < size:
            k += 1
            f.write(f"  c{k}: x[{rng.randint(1, 50)}] + {rng.randint(1, 9)} * "
                    f"x[{rng.randint(1, 50)}] >= {rng.randint(1, 9)}.5;\n")
        f.write("}\n")


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def kilobytes(value):
    return int(value.split()[0])


class Sampler(threading.Thread):
    """Reads the window's thread count every few milliseconds until stopped."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.most_threads = 0
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            self.most_threads = max(self.most_threads, int(proc_status(self.pid)["Threads"]))
            time.sleep(0.002)


class Window:
    def __init__(self, tk, kelvane, folder):
        self.tk = tk
        home = pathlib.Path(folder)
        environment = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                           XDG_CACHE_HOME=str(home / "cache"))
        self.process = subprocess.Popen([kelvane], cwd=folder, env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = self._wait_for_app()

    def _wait_for_app(self):
        deadline = time.perf_counter() + REGISTER_SECONDS
        while time.perf_counter() < deadline:
            time.sleep(0.1)
            for name in self.tk.splitlist(self.tk.call("winfo", "interps")):
                if name.startswith("kelvane") and self._pid_of(name) == self.process.pid:
                    return name
        self.process.kill()
        raise RuntimeError("the window did not register with Tk's send")

    def _pid_of(self, name):
        try:
            return int(self.tk.call("send", name, "pid"))
        except tkinter.TclError:
            return None

    def send(self, *words):
        return self.tk.call("send", self.app, self.tk.call("list", *words))

    def eval(self, script):
        return self.tk.call("send", self.app, script)

    def solve_entry(self):
        return self.send(RUN_MENU, "entrycget", 0, "-label")

    def wait_until_idle(self, threads):
        """Until the Solve entry is back and the threads are down to `threads`."""
        deadline = time.perf_counter() + IDLE_LIMIT_SECONDS
        while (self.solve_entry() != "Solve Model" or
               int(proc_status(self.process.pid)["Threads"]) > threads):
            if time.perf_counter() > deadline:
                raise RuntimeError("the window was not idle within the limit")
            time.sleep(0.05)

    def close_as_the_user_does(self):
        """Seconds from the close button until the process ended. Only asynchronous sends from
        here on: one that waits could wait for a window that has gone."""
        started = time.perf_counter()
        self.tk.call("send", "-async", self.app, "eval [wm protocol . WM_DELETE_WINDOW]")
        deadline = started + IDLE_LIMIT_SECONDS
        while self.process.poll() is None:
            try:
                self.tk.call("send", "-async", self.app,
                             "if {[winfo exists .__tk__messagebox]} {.__tk__messagebox.yes invoke}")
            except tkinter.TclError:
                pass  # the window is going
            if time.perf_counter() > deadline:
                raise RuntimeError("the window did not close within the limit")
            time.sleep(0.1)
        return time.perf_counter() - started

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def press_solve_and_stop(window, cycles, gap_ms):
    """The cycles and the wait for the window to be idle again: the figures, as a dict."""
    window.wait_until_idle(int(proc_status(window.process.pid)["Threads"]))
    before = proc_status(window.process.pid)
    base_threads = int(before["Threads"])
    sampler = Sampler(window.process.pid)
    sampler.start()
    started = time.perf_counter()
    for _ in range(cycles):
        window.send(RUN_MENU, "invoke", 0)  # Solve
        time.sleep(gap_ms / 1000)
        if window.solve_entry() == "Stop Model":
            window.send(RUN_MENU, "invoke", 0)  # Stop
        time.sleep(gap_ms / 1000)
    cycles_took = time.perf_counter() - started
    window.wait_until_idle(base_threads)
    idle_after = time.perf_counter() - started
    sampler.stopping.set()
    sampler.join()
    after = proc_status(window.process.pid)
    return {"peak_before": kilobytes(before["VmHWM"]) / 1024,
            "peak_after": kilobytes(after["VmHWM"]) / 1024,
            "rss_after": kilobytes(after["VmRSS"]) / 1024,
            "base_threads": base_threads,
            "extra_threads": sampler.most_threads - base_threads,
            "cycles_took": cycles_took, "idle_after": idle_after}


def reopen(tk, kelvane, folder):
    """The sessions a window started again in the folder lists, whether it set the file
    aside, and its peak memory in MiB."""
    window = Window(tk, kelvane, folder)
    try:
        rows = int(window.send(SESSIONS_LIST, "size"))
        set_aside = any(pathlib.Path(folder).glob(".zendro_session.damaged-*"))
        peak = kilobytes(proc_status(window.process.pid)["VmHWM"]) / 1024
    finally:
        window.kill()
    return rows, set_aside, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--megabytes", type=int, default=20)
    parser.add_argument("--cycles", type=int, default=20)
    parser.add_argument("--gap-ms", type=float, default=20.0)
    args = parser.parse_args()
    kelvane = str(pathlib.Path(args.build).resolve() / "bin" / "kelvane")
    tk = tkinter.Tk()
    tk.withdraw()
    with tempfile.TemporaryDirectory() as folder:
        model = pathlib.Path(folder) / "big.mod"
        write_model(model, args.megabytes)
        model_mb = model.stat().st_size / 1e6
        window = Window(tk, kelvane, folder)
        try:
            window.eval(f"set f [open {{{model}}}]; {MODEL_EDITOR} insert 1.0 [read $f]; "
                        "close $f; update; return")
            lines = int(window.send(MODEL_EDITOR, "count", "-lines", "1.0", "end"))
            time.sleep(2)  # the first colouring passes
            figures = press_solve_and_stop(window, args.cycles, args.gap_ms)
            closing = window.close_as_the_user_does()
            session_file = pathlib.Path(folder) / ".zendro_session"
            session_mb = session_file.stat().st_size / 1e6
            sessions = len(json.loads(session_file.read_text())["output_sessions"])
        finally:
            window.kill()
        rows, set_aside, reopened_peak = reopen(tk, kelvane, folder)
    print(f"kelvane: {kelvane}")
    print(f"model: {model_mb:.0f} MB ({lines} lines in the editor), "
          f"{args.cycles} Solve/Stop cycles {args.gap_ms:g} ms apart")
    print(f"peak RSS before the cycles: {figures['peak_before']:.0f} MiB")
    print(f"peak RSS after the cycles:  {figures['peak_after']:.0f} MiB")
    print(f"RSS once idle again:        {figures['rss_after']:.0f} MiB")
    print(f"most threads above the {figures['base_threads']} before: "
          f"{figures['extra_threads']}")
    print(f"cycles took {figures['cycles_took']:.1f} s; idle again "
          f"{figures['idle_after']:.1f} s after the first press")
    print(f"closing took {closing:.1f} s; the session file: {session_mb:.0f} MB, "
          f"{sessions} sessions")
    print(f"reopened: {rows} sessions listed, file set aside: {'yes' if set_aside else 'no'}, "
          f"peak RSS {reopened_peak:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
