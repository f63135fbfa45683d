#!/usr/bin/env python3
"""Times a kelvane window's start in a folder whose session file holds a long history.

    xvfb-run -a bench/window_start_sessions.py [--build build] [--sessions 40000 100000]

Needs an X display that allows Tk's `send` (xvfb-run gives one). For each count, writes a
.zendro_session of that many short sessions, in the layout the window writes it, into a
folder of its own, starts the window there and reports the seconds from the launch to the
window answering a `send`: the time a user waits for a window that responds. The sessions
list must then hold every session.
"""

import argparse
import datetime
import json
import os
import pathlib
import subprocess
import tempfile
import time
import tkinter

ANSWER_LIMIT_SECONDS = 600.0
BULLET = " \u2022 "
MODEL = "dvar float+ x;\nminimize x;\nsubject to { x >= 1; }\n"
CONSOLE = ("Solve: Solving model...\nSolver: scipy (HiGHS)\nStatus: OPTIMAL\n"
           "Objective: 1.0\nSolution:\n  x = 1.0\n")

# The sessions list: the one listbox of the window.
FIND_LISTBOX = """
proc kelvane_bench_listboxes {w} {
  set found {}
  foreach child [winfo children $w] {
    if {[winfo class $child] eq "Listbox"} { lappend found $child }
    lappend found {*}[kelvane_bench_listboxes $child]
  }
  return $found
}
kelvane_bench_listboxes .
"""


def session_document(count):
    """The session file's members, in the order and form the window writes them."""
    start = datetime.datetime(2026, 1, 1, 8, 0, 0)
    ids, display, label, stamp, output, artifacts = [], {}, {}, {}, {}, {}
    for n in range(count):
        when = start + datetime.timedelta(seconds=n, microseconds=n % 1000000)
        session = when.strftime("%Y-%m-%d %H:%M:%S.%f")
        ids.insert(0, session)
        stamp[session] = when.strftime("%Y-%m-%d %H:%M:%S")
        label[session] = "Solve"
        display[session] = stamp[session] + BULLET + "Solve"
        output[session] = CONSOLE
        artifacts[session] = {"model_text_key": "model", "data_text_key": "data"}
    return {
        "output_sessions": output,
        "output_session_ids": ids,
        "output_session_display": display,
        "output_session_label": label,
        "output_session_timestamp": stamp,
        "output_session_artifacts": artifacts,
        "snapshot_texts": {"model": MODEL, "data": ""} if count else {},
        "current_output_session_id": ids[0] if ids else None,
        "viewing_output_session_id": ids[0] if ids else None,
        "model_file": None,
        "data_file": None,
        "saved_at": "2026-01-02T08:00:00+00:00",
    }


def write_history(folder, count):
    text = json.dumps(session_document(count), indent=2, ensure_ascii=False)
    path = folder / ".zendro_session"
    path.write_text(text, encoding="utf-8")
    return path.stat().st_size


class Window:
    """One kelvane process, asked through Tk's send whether it answers."""

    def __init__(self, tk, kelvane, folder):
        self.tk = tk
        environment = dict(os.environ, HOME=str(folder), XDG_CONFIG_HOME=str(folder / "config"),
                           XDG_CACHE_HOME=str(folder / "cache"))
        self.started = time.perf_counter()
        self.process = subprocess.Popen([kelvane], cwd=folder, env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.app = self._wait_for_answer()
        self.answered = time.perf_counter() - self.started

    def _wait_for_answer(self):
        """The name of this process's window once it answers a send."""
        while time.perf_counter() - self.started < ANSWER_LIMIT_SECONDS:
            if self.process.poll() is not None:
                raise RuntimeError(f"the window ended with status {self.process.returncode}")
            for name in self.tk.splitlist(self.tk.call("winfo", "interps")):
                if name.startswith("kelvane") and self._pid_of(name) == self.process.pid:
                    return name
            time.sleep(0.02)
        self.process.kill()
        raise RuntimeError("the window did not answer within the limit")

    def _pid_of(self, name):
        try:
            return int(self.tk.call("send", name, "pid"))
        except tkinter.TclError:
            return None  # not answering yet, or a window that has gone

    def send(self, script):
        return self.tk.call("send", self.app, script)

    def listed_sessions(self):
        listboxes = self.tk.splitlist(self.send(FIND_LISTBOX))
        return sum(int(self.send(f"{listbox} size")) for listbox in listboxes)

    def close(self):
        try:
            self.send("destroy .")
        except tkinter.TclError:
            pass  # the window went while answering
        self.process.wait(timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build", type=pathlib.Path)
    parser.add_argument("--sessions", default=[40000, 100000], type=int, nargs="+")
    args = parser.parse_args()
    kelvane = str((args.build / "bin" / "kelvane").resolve())
    tk = tkinter.Tk()
    tk.withdraw()
    print(f"load average {os.getloadavg()[0]:.1f}")
    for count in args.sessions:
        with tempfile.TemporaryDirectory() as folder:
            size = write_history(pathlib.Path(folder), count)
            window = Window(tk, kelvane, pathlib.Path(folder))
            listed = window.listed_sessions()
            window.close()
            if listed != count:
                raise RuntimeError(f"{listed} sessions listed of {count}")
            print(f"{count:>7} sessions ({size / 1e6:.1f} MB): answers after "
                  f"{window.answered:.2f} s")


if __name__ == "__main__":
    main()
