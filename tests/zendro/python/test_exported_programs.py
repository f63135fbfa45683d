"""Tests of exported programs (`zendro export --solver scipy`, the HiGHS layer inlined) run as a
user runs them: their hidden worker processes hold in every setting and belong to the program."""

import concurrent.futures
import contextlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from test_gurobipy_highs import children_of, process_state

HERE = pathlib.Path(__file__).resolve().parent
ZENDRO = os.environ.get("ZENDRO_CLI", str(HERE.parents[2] / "build" / "bin" / "zendro"))
PYTHON = "/usr/bin/python3"

# HiGHS restarts its presolve; its optimum is -20.
RESTART_MODEL = HERE / "programs" / "busiest_slot_restart.mod"
# Stands in for an application that embeds Python and names itself as sys.executable.
APPLICATION = HERE / "programs" / "embedding_application.py"
ANSWER = "Objective value: -20.0"

# Runs argv[3:] as a child in a process group of its own, killing that group after argv[2]
# seconds and, as the child subreaper of all it leaves, reaps each process left; writes its exit
# status ("timed out" where it was killed) and the processes that outlived it by more than a
# minute as JSON to the descriptor argv[1].
WATCHER = """
import ctypes, json, os, signal, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1)  # PR_SET_CHILD_SUBREAPER
child = subprocess.Popen(sys.argv[3:], process_group=0)
try:
    status = child.wait(timeout=float(sys.argv[2]))
except subprocess.TimeoutExpired:
    os.killpg(child.pid, signal.SIGKILL)
    child.wait()
    status = "timed out"
deadline = time.monotonic() + 60
left = []
while True:
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if pid == 0 and time.monotonic() > deadline:
        left = open(f"/proc/self/task/{os.getpid()}/children").read().split()
        for pid in left:
            os.kill(int(pid), signal.SIGKILL)
        break
    if pid == 0:
        time.sleep(0.02)
with os.fdopen(int(sys.argv[1]), "w") as report:
    json.dump({"status": status, "left": left}, report)
"""

# Code a case's process runs around the program, in its -c: `run()` runs the program.
RUN = ("import os, runpy, signal, sys\n"
       "def run():\n"
       "    runpy.run_path(PROGRAM, run_name='__main__')\n")
# Appended to the program: whether a keeper served its layer.
KEEPER_SHOWN = ("print('keeper', sys.modules['gurobipy']._MIP_WORKER.keeper is not None)\n")


# Code around programs run in threads of one process: COUNT of them started together, and a
# thread of the user's own that imports scipy.optimize as soon as a layer starts to load it.
THREADS = """
import threading, time
barrier = threading.Barrier(COUNT + 1)
objectives, imported = [], []
def program():
    barrier.wait()
    objectives.append(runpy.run_path(PROGRAM, run_name='__main__')['model'].ObjVal)
def users_own():
    barrier.wait()
    while 'scipy.optimize' not in sys.modules:
        time.sleep(0.001)
    from scipy.optimize import minimize
    imported.append(minimize.__name__)
threads = [threading.Thread(target=program) for _thread in range(COUNT)]
threads.append(threading.Thread(target=users_own))
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print('objectives', objectives, 'imported', imported)
"""

# A market-split MIP that HiGHS does not settle within its time limit; the program writes its
# process id to the file MARKER as it starts the solve.
HARD_MIP = """
import random
rng = random.Random(7)
hard = gp.Model()
hard.setParam('TimeLimit', 10)
x = hard.addVars(30, vtype=GRB.BINARY)
for _row in range(4):
    a = [rng.randrange(100) for _column in range(30)]
    hard.addConstr(gp.quicksum(a[j] * x[j] for j in range(30)) == sum(a) // 2)
hard.setObjective(gp.quicksum(x[j] for j in range(30)), GRB.MAXIMIZE)
with open(MARKER, 'w') as marker:
    marker.write(str(os.getpid()))
hard.optimize()
print('hard status', hard.status)
"""


# The market split above, in a function: its TimeLimit `limit`.
MARKET_SPLIT = """
import random
def market_split(limit):
    rng = random.Random(7)
    hard = gp.Model()
    hard.setParam('TimeLimit', limit)
    x = hard.addVars(30, vtype=GRB.BINARY)
    for _row in range(4):
        a = [rng.randrange(100) for _column in range(30)]
        hard.addConstr(gp.quicksum(a[j] * x[j] for j in range(30)) == sum(a) // 2)
    hard.setObjective(gp.quicksum(x[j] for j in range(30)), GRB.MAXIMIZE)
    hard.optimize()
    return hard
"""
# A 0/1 knapsack of 20 items (WEIGHTS, VALUES, and CAPACITY or another capacity) in a model of
# its own: a tenth of a second alone.
KNAPSACK = """
def knapsack(limit, capacity=CAPACITY):
    small = gp.Model()
    small.setParam('TimeLimit', limit)
    x = small.addVars(len(WEIGHTS), vtype=GRB.BINARY)
    small.addConstr(gp.quicksum(w * x[i] for i, w in enumerate(WEIGHTS)) <= capacity)
    small.setObjective(gp.quicksum(v * x[i] for i, v in enumerate(VALUES)), GRB.MAXIMIZE)
    small.optimize()
    return small
"""
WEIGHTS = [29, 7, 31, 18, 25, 12, 39, 8, 22, 15, 34, 11, 27, 20, 9, 36, 14, 23, 17, 30]
VALUES = [41, 12, 50, 27, 33, 19, 58, 10, 35, 22, 49, 18, 37, 31, 13, 52, 24, 30, 26, 44]
CAPACITY = 200


def knapsack_optimum(capacity=CAPACITY):
    """The knapsack's optimum, by dynamic programming over its capacity."""
    best = [0] * (capacity + 1)
    for weight, value in zip(WEIGHTS, VALUES):
        for room in range(capacity, weight - 1, -1):
            best[room] = max(best[room], best[room - weight] + value)
    return best[capacity]


# After the knapsack: together(targets) runs the targets each in a thread of its own, all at
# once; small_solve(capacity) notes the knapsack's optimum at `capacity` in `answers`, which
# ANSWERS prints.
TOGETHER = """
import functools, threading
answers = {}
def small_solve(capacity):
    answers[capacity] = knapsack(100, capacity).ObjVal
def together(targets):
    threads = [threading.Thread(target=target) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
"""
ANSWERS = "print('answers', sorted(answers.items()))\n"

# The keeper of the program's layer and its workers.
KEEPER = """
keeper = sys.modules['gurobipy']._MIP_WORKER.keeper
def workers():
    return [int(pid) for pid in open(f'/proc/{keeper}/task/{keeper}/children').read().split()]
def ended(pid):
    try:
        return open(f'/proc/{pid}/stat').read().rsplit(')', 1)[1].split()[0] == 'Z'
    except FileNotFoundError:
        return True
"""

def exported_program(folder):
    """The restart model exported as a program in `folder`, its path."""
    program = folder / "p.py"
    subprocess.run([ZENDRO, "export", str(RESTART_MODEL), "--solver", "scipy", "-o",
                    str(program)], check=True, capture_output=True)
    return program


TIME_LIMIT = 9  # gurobipy's status of a solve ended by its time limit


def hidden_processes(program):
    """The processes that the watcher of `program` (its parent) adopted, its keepers, and their
    children."""
    watcher = int(pathlib.Path(f"/proc/{program}/stat").read_text().rsplit(")", 1)[1].split()[1])
    adopted = [pid for pid in children_of(watcher) if pid != program]
    return adopted + [child for pid in adopted for child in children_of(pid)]


def cpu_seconds(pids):
    """The CPU seconds that the processes `pids` still there have used."""
    ticks = 0
    for pid in pids:
        with contextlib.suppress(FileNotFoundError, ProcessLookupError):
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK")


class ProgramRun:
    """One run of a command under the watcher: its exit status, output, errors and the processes
    it left."""

    def __init__(self, command, env=None, timeout=300):
        report_read, report_write = os.pipe()
        try:
            child = subprocess.Popen(
                [PYTHON, "-c", WATCHER, str(report_write), str(timeout), *command], text=True,
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, pass_fds=(report_write,))
        finally:
            os.close(report_write)
        with os.fdopen(report_read) as report:
            self.output, self.errors = child.communicate()
            done = json.loads(report.read())
        self.status, self.left = done["status"], done["left"]

    def answers(self):
        return self.output.splitlines().count(ANSWER)


# Runs the gurobipy program argv[2] on the layer in the folder argv[1] and prints, for each
# presolved solve it hands a worker, whether HiGHS's log of that solve, made again here, shows a
# restart.
RESTARTS_SHOWN = """
import contextlib, io, os, pickle, runpy, sys, tempfile
sys.path.insert(0, sys.argv[1])
import gurobipy_highs
sys.modules["gurobipy"] = gurobipy_highs
requests = []
exchanged = gurobipy_highs._MipWorker.exchanged
def recorded(worker, request):
    requests.append(bytes(request))
    return exchanged(worker, request)
gurobipy_highs._MipWorker.exchanged = recorded
with contextlib.redirect_stdout(io.StringIO()):
    runpy.run_path(sys.argv[2], run_name="__main__")
highs = gurobipy_highs._highs_alone()
for request in requests:
    _deadline, (*arrays, options) = pickle.loads(request)
    with tempfile.TemporaryFile() as log:
        sys.stdout.flush()
        saved = os.dup(1)
        os.dup2(log.fileno(), 1)
        try:
            highs(*arrays, dict(options, output_flag=True, log_to_console=True))
            gurobipy_highs._HighsLog().libc.fflush(None)
        finally:
            os.dup2(saved, 1)
        log.seek(0)
        print("restarted", b"estart" in log.read())
"""


class RestartModelTest(unittest.TestCase):
    """The programs below are a test of the workers only while HiGHS restarts this model's
    presolve in the problem the layer hands it."""

    def test_highs_restarts_the_models_presolve(self):
        layer = os.environ.get("ZENDRO_PYTHON_DIR", str(pathlib.Path(ZENDRO).parents[1] / "share"
                                                         / "kelvane" / "python"))
        with tempfile.TemporaryDirectory() as folder:
            program = pathlib.Path(folder) / "p.py"
            subprocess.run([ZENDRO, "export", str(RESTART_MODEL), "--solver", "gurobi", "-o",
                            str(program)], check=True, capture_output=True)
            run = subprocess.run([PYTHON, "-c", RESTARTS_SHOWN, layer, str(program)],
                                 capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("restarted True", run.stdout.splitlines())


class ExportedProgramTest(unittest.TestCase):
    """The restart model's program run in each setting: every run gives -20 and leaves no
    process behind."""

    RUNS = 4  # of each setting, at once

    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp())
        cls.folder.chmod(0o755)  # an unprivileged user runs it too
        cls.program = exported_program(cls.folder)
        cls.program.chmod(0o644)
        text = cls.program.read_text()
        cls.with_keeper_shown = cls.folder / "shown.py"
        cls.with_keeper_shown.write_text(text + "\nimport sys\n" + KEEPER_SHOWN)
        cls.with_keeper_shown.chmod(0o644)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def program_with(self, name, code):
        """The program with `code` after it, in the test's folder."""
        path = self.folder / name
        path.write_text(self.program.read_text() + "\nimport os, signal, sys\n" + code)
        path.chmod(0o644)
        return str(path)

    def runs(self, command_for_run, env=None):
        """ProgramRun of command_for_run(run number) for each of RUNS runs made at once."""
        with concurrent.futures.ThreadPoolExecutor(self.RUNS) as pool:
            return list(pool.map(lambda run: ProgramRun(command_for_run(run), env),
                                 range(self.RUNS)))

    def check(self, runs, answers, keeper=True):
        """Each run ended well with `answers` answers of -20 (not counted where None: programs
        in threads may print theirs into one line), a keeper serving it at its end as `keeper`
        says (where not None), and left no process."""
        for number, run in enumerate(runs):
            with self.subTest(run=number):
                self.assertEqual(run.status, 0, run.errors)
                if answers is not None:
                    self.assertEqual(run.answers(), answers, run.output)
                if keeper is not None:
                    self.assertIn(f"keeper {keeper}", run.output.splitlines())
                self.assertEqual(run.left, [], "processes outlived the program")

    def program_after_layer(self, name, code, tail=""):
        """The program with `code` right after its layer and `tail` after it, in the test's
        folder."""
        text = self.program.read_text()
        cut = text.index("\n", text.index("del _highs_types, _highs_source, _highs_layer\n")) + 1
        path = self.folder / name
        path.write_text(text[:cut] + "import os, sys\n" + code + text[cut:] + tail)
        path.chmod(0o644)
        return str(path)

    def python_running(self, program, around="run()\n"):
        """A command that runs `program` by `around`'s code in a Python process."""
        return [PYTHON, "-c", RUN + f"PROGRAM = {program!r}\n" + around]

    def test_settings_of_the_program_process(self):
        shown = str(self.with_keeper_shown)
        twice = self.program_with("twice.py", KEEPER_SHOWN + "model.optimize()\n"
                                  "print(f'Objective value: {model.ObjVal}')\n" + KEEPER_SHOWN)
        cases = [
            # (name, command, answers, whether a keeper serves at the end)
            ("a script", [PYTHON, shown], 1, True),
            ("in a thread, as in a notebook's kernel",
             self.python_running(shown, "import threading\nthread = threading.Thread("
                                 "target=run)\nthread.start()\nthread.join()\n"), 1, True),
            ("two programs in one process", self.python_running(shown, "run()\nrun()\n"), 2,
             True),
            ("standard input closed", ["sh", "-c", f"exec {PYTHON} {shown} <&-"], 1, True),
            ("standard error closed", ["sh", "-c", f"exec {PYTHON} {shown} 2>&-"], 1, True),
            ("SIGCHLD ignored, two restarts",
             self.python_running(twice, "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                                 "run()\n"), 2, True),
        ]
        for name, command, answers, keeper in cases:
            with self.subTest(name):
                self.check(self.runs(lambda _run, command=command: command), answers, keeper)

    def test_a_threaded_blas(self):
        # NumPy starts the BLAS's threads as it loads. THREADED_BLAS may name a folder with
        # another threaded libblas.so.3.
        folder = pathlib.Path(os.environ.get("THREADED_BLAS",
                                             "/usr/lib/x86_64-linux-gnu/openblas-pthread"))
        if not (folder / "libblas.so.3").exists():
            self.skipTest("no threaded BLAS here (Debian's libopenblas0-pthread)")
        env = dict(os.environ, LD_LIBRARY_PATH=str(folder))
        self.check(self.runs(lambda _run: [PYTHON, str(self.with_keeper_shown)], env), 1, True)

    def test_the_keeper_is_forked_before_numpy_loads(self):
        # A threaded BLAS starts its threads as NumPy loads; the keeper is forked while the
        # process has one thread.
        hook = ("loaded = []\nparent = os.getpid()\n"
                "sys.addaudithook(lambda event, _args: event == 'os.fork' and "
                "os.getpid() == parent and loaded.append('numpy' in sys.modules))\n"
                "run()\nprint('NumPy loaded at the first fork:', loaded[0])\n")
        run = ProgramRun(self.python_running(str(self.program), hook))
        self.assertEqual(run.status, 0, run.errors)
        self.assertIn("NumPy loaded at the first fork: False", run.output.splitlines())

    def test_a_loop_that_reaps_every_child_ends(self):
        wait_all = ("run()\nwhile True:\n    try:\n        os.wait()\n"
                    "    except ChildProcessError:\n        break\nprint('all reaped')\n")
        runs = self.runs(lambda _run: self.python_running(str(self.program), wait_all))
        self.check(runs, 1, None)
        for run in runs:
            self.assertIn("all reaped", run.output.splitlines())

    def test_signals_to_the_programs_group_reach_the_program_alone(self):
        # A terminal that hangs up, `kill -TERM -PGID`: the program's handlers run once, in
        # it, and its keeper serves on.
        handled = self.folder / "handled"
        for name in ("SIGHUP", "SIGTERM"):
            with self.subTest(name):
                handled.write_text("")
                handled.chmod(0o666)
                handler = (f"signal.signal(signal.{name}, lambda *_: open({str(handled)!r}, 'a')"
                           ".write(f'{os.getpid()}\\n'))\nrun()\n")
                program = self.program_with(
                    f"{name}.py", f"os.killpg(0, signal.{name})\nmodel.optimize()\n"
                    "print(f'Objective value: {model.ObjVal}')\n" + KEEPER_SHOWN +
                    "print('program', os.getpid())\n")
                runs = self.runs(lambda _run: self.python_running(program, handler))
                self.check(runs, 2, True)
                programs = sorted(line.split()[1] for run in runs
                                  for line in run.output.splitlines()
                                  if line.startswith("program "))
                self.assertEqual(sorted(handled.read_text().split()), programs)

    def test_few_processes_allowed_to_an_ordinary_user(self):
        # Root is not held to the limit; a user id of its own for each run. HiGHS's threads
        # count: at 6 and 12 there is room for this process's solves but not for the
        # keeper's workers, at 40 for both.
        loaded = self.folder / "loaded.py"
        text = self.program.read_text()
        layer_end = text.index("del _highs_types, _highs_source, _highs_layer\n")
        loaded.write_text(text[:text.index("\n", layer_end) + 1] + "print('loaded')\n")
        loaded.chmod(0o644)
        cases = [(1, str(loaded), 0, None), (6, str(self.with_keeper_shown), 1, False),
                 (12, str(self.with_keeper_shown), 1, False),
                 (40, str(self.with_keeper_shown), 1, True)]
        for limit, program, answers, keeper in cases:
            with self.subTest(limit=limit):
                def command(run, limit=limit, program=program):
                    user = str(60000 + (os.getpid() * self.RUNS + run) % 5000)
                    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
                            "prlimit", f"--nproc={limit}", PYTHON, program]
                runs = self.runs(command, dict(os.environ, HOME="/nonexistent"))
                self.check(runs, answers, keeper)
                if answers == 0:
                    self.assertTrue(all(run.output == "loaded\n" for run in runs))

    def test_workers_are_not_forked_ahead_into_the_room_a_near_limit_leaves(self):
        # At 16 the keeper and two workers kept ready, with HiGHS's threads, would take 9, and
        # 2 of the program's 8 threads would not start. The program waits until the keeper has
        # forked what it keeps ready (at most a few seconds where it forks none), then starts
        # its threads, then solves.
        wait = ("import threading, time\n"
                "keeper = sys.modules['gurobipy']._MIP_WORKER.keeper\n"
                "def threads_of_workers():\n"
                "    children = open(f'/proc/{keeper}/task/{keeper}/children').read().split()\n"
                "    return [len(os.listdir(f'/proc/{pid}/task')) for pid in children]\n"
                "deadline = time.monotonic() + 5\n"
                "while time.monotonic() < deadline and threads_of_workers().count(4) < 2:\n"
                "    time.sleep(0.05)\n"
                "done, started = threading.Event(), []\n"
                "for _thread in range(8):\n"
                "    with contextlib.suppress(RuntimeError):\n"
                "        thread = threading.Thread(target=done.wait)\n"
                "        thread.start()\n"
                "        started.append(thread)\n"
                "done.set()\n"
                "print('threads started', len(started))\n")
        program = self.program_after_layer("near_limit.py", "import contextlib\n" + wait,
                                           KEEPER_SHOWN)

        def command(run):
            user = str(60000 + (os.getpid() * self.RUNS + run) % 5000)
            return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
                    "prlimit", "--nproc=16", PYTHON, program]
        runs = self.runs(command, dict(os.environ, HOME="/nonexistent"))
        self.check(runs, 1, True)
        for run in runs:
            self.assertIn("threads started 8", run.output.splitlines())

    def test_fork_pools_after_the_program_solved(self):
        # The pool's processes are forked after the program's solve: they solve its model again,
        # or run the program again, each then starting a keeper of its own; each answers, and
        # nothing is left once the program ends.
        again = self.program_with("pool_again.py", (
            "import multiprocessing\n"
            "def again(_job):\n"
            "    model.optimize()\n"
            "    return model.ObjVal\n"
            "with multiprocessing.Pool(4) as pool:\n"
            "    print('pool', pool.map(again, range(4)))\n"))
        runs = ("import contextlib, io, multiprocessing\n"
                "def objective(_job):\n"
                "    with contextlib.redirect_stdout(io.StringIO()):\n"
                "        return runpy.run_path(PROGRAM, run_name='__main__')['model'].ObjVal\n"
                "run()\n"
                "with multiprocessing.Pool(4) as pool:\n"
                "    print('pool', pool.map(objective, range(4)))\n")
        cases = [("its model solved again", [PYTHON, again]),
                 ("the program run again", self.python_running(str(self.program), runs))]
        for name, command in cases:
            with self.subTest(name):
                runs = self.runs(lambda _run, command=command: command)
                self.check(runs, 1, None)
                for run in runs:
                    self.assertIn(f"pool {[-20.0] * 4}", run.output.splitlines())

    def test_programs_started_together_in_threads(self):
        # A threaded server, a pool running models: each layer that loads while another does,
        # and a thread of the user's own that imports scipy.optimize meanwhile, get whole
        # modules.
        for count in (2, 4):
            with self.subTest(programs=count):
                around = f"COUNT = {count}\n" + THREADS
                runs = self.runs(lambda _run, around=around: self.python_running(
                    str(self.program), around))
                self.check(runs, None, None)
                for run in runs:
                    self.assertIn(f"objectives {[-20.0] * count} imported ['minimize']",
                                  run.output.splitlines())

    def test_descriptors_closed_after_the_layer_loads(self):
        # As daemonising code does; the program's files then take the numbers the layer's
        # pipes had. It solves without presolve, and its files are the program's alone.
        logs = ("os.closerange(3, 4096)\n"
                f"logs = [open(f'{self.folder}/log-{{os.getpid()}}-{{n}}', 'a+') "
                "for n in range(8)]\n")
        written = ("for n, log in enumerate(logs):\n    log.write(f'line {n}\\n')\n"
                   "    log.close()\n"
                   "print('logs', all(open(log.name).read() == f'line {n}\\n' "
                   "for n, log in enumerate(logs)))\n" + KEEPER_SHOWN)
        program = self.program_after_layer("closed.py", logs, written)
        runs = self.runs(lambda _run: [PYTHON, program])
        self.check(runs, 1, False)
        for run in runs:
            self.assertIn("logs True", run.output.splitlines())

    def test_few_descriptors_left(self):
        # Plain SciPy answers with two descriptors free. A keeper's start that runs out of
        # them closes what it made, and the program solves without presolve.
        shown = str(self.with_keeper_shown)
        busy = ("import resource\nheld = []\n"
                "limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]\n"
                "while len(os.listdir('/proc/self/fd')) - 1 < limit - LEFT:\n"
                "    held.append(os.open(os.devnull, os.O_RDONLY))\nrun()\n")
        cases = [(limit, [PYTHON, shown]) for limit in (5, 6, 7, 8)]
        cases += [(1024, self.python_running(shown, busy.replace("LEFT", str(left))))
                  for left in (4, 5)]
        for limit, command in cases:
            with self.subTest(limit=limit, command=command[-1][-40:]):
                self.check(self.runs(lambda _run, limit=limit, command=command: [
                    "prlimit", f"--nofile={limit}", *command]), 1, None)

    def test_runs_in_one_process_share_one_keeper(self):
        # A notebook's cell run again and again, in a kernel with threads of its own: the
        # keepers are adopted by the watcher, the parent of the program.
        again = ("import threading\n"
                 "threading.Thread(target=threading.Event().wait, daemon=True).start()\n"
                 "for _run in range(6):\n    run()\n"
                 "def children(pid):\n"
                 "    return [int(child) for task in os.listdir(f'/proc/{pid}/task') for child\n"
                 "            in open(f'/proc/{pid}/task/{task}/children').read().split()]\n"
                 "keepers = [pid for pid in children(os.getppid()) if pid != os.getpid()]\n"
                 "print('keepers', len(keepers))\n"
                 "print('workers at most 2', sum(len(children(pid)) for pid in keepers) <= 2)\n")
        runs = self.runs(lambda _run: self.python_running(str(self.with_keeper_shown), again))
        self.check(runs, 6, True)
        for run in runs:
            self.assertIn("keepers 1", run.output.splitlines())
            self.assertIn("workers at most 2 True", run.output.splitlines())

    def test_a_stopped_program_stops_its_solve(self):
        # Ctrl-Z stops the program's group; the worker, in the keeper's session, stops with
        # the program and continues with it (the solve ends at its time limit).
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(stop.name):
                marker = self.folder / f"solving-{stop.name}"
                program = self.program_with(f"{stop.name}.py",
                                            f"MARKER = {str(marker)!r}\n" + HARD_MIP)
                with concurrent.futures.ThreadPoolExecutor(1) as pool:
                    running = pool.submit(ProgramRun, [PYTHON, program])
                    used, states = self.stopped_for(marker, stop)
                    run = running.result()
                self.check([run], 1, None)
                self.assertIn(f"hard status {TIME_LIMIT}", run.output.splitlines())
                self.assertIn("T", states)  # the worker that solves
                self.assertLess(used, 0.25, "CPU seconds of the hidden processes while stopped")

    def stopped_for(self, marker, stop, seconds=2, settle=1):
        """(CPU seconds used by the hidden processes of the program that writes its process id
        to `marker`, their states) over `seconds` from half a second after `stop` to its group,
        sent once a worker solves (they have used a fifth of a second since `settle` seconds
        after the marker); the program is continued then."""
        deadline = time.monotonic() + 120
        while not marker.exists() or not marker.read_text():
            self.assertLess(time.monotonic(), deadline, "the solve did not start")
            time.sleep(0.05)
        program = int(marker.read_text())
        time.sleep(settle)  # the program hands the solve to a worker
        hidden = hidden_processes(program)
        start = cpu_seconds(hidden)
        while cpu_seconds(hidden) < start + 0.2:  # the worker solves
            self.assertLess(time.monotonic(), deadline, "no worker solves")
            time.sleep(0.05)
            hidden = hidden_processes(program)
        os.killpg(program, stop)
        try:
            time.sleep(0.5)
            start = cpu_seconds(hidden)
            time.sleep(seconds)
            return cpu_seconds(hidden) - start, [process_state(pid) for pid in hidden]
        finally:
            os.killpg(program, signal.SIGCONT)

    def test_an_application_whose_executable_is_not_python(self):
        # The program solves in a thread, where the keeper comes from a fresh interpreter:
        # the installation's Python, not the application, which is not started again.
        starts = [self.folder / f"starts-{run}" for run in range(self.RUNS)]
        runs = self.runs(lambda run: ["env", f"STARTS={starts[run]}",
                                      f"PROGRAM={self.with_keeper_shown}", str(APPLICATION)])
        self.check(runs, 1, True)
        for run in range(self.RUNS):
            self.assertEqual(starts[run].read_text(), "started\n")

    def program_solving(self, name, code):
        """The program with the market split, the knapsack and `code` after it."""
        knapsack = f"WEIGHTS, VALUES, CAPACITY = {WEIGHTS}, {VALUES}, {CAPACITY}\n" + KNAPSACK
        return self.program_with(name, MARKET_SPLIT + knapsack + code)

    def test_a_solve_in_a_thread_has_its_own_time_limit(self):
        # The knapsack starts a second into the market split's solve: it answers within its
        # own TimeLimit, as plain SciPy does, and does not wait for the market split's.
        threads = ("import threading, time\n"
                   "long = threading.Thread(target=market_split, args=(20,))\nlong.start()\n"
                   "time.sleep(1)\nsmall = knapsack(5)\n"
                   "print('knapsack', small.status, small.ObjVal)\nlong.join()\n")
        run = ProgramRun([PYTHON, self.program_solving("threads.py", threads)])
        self.check([run], 1, None)
        self.assertIn(f"knapsack 2 {float(knapsack_optimum())}", run.output.splitlines())

    def test_time_limits_of_32_threads_count_from_their_own_optimize(self):
        # 4 threads solve the market split (TimeLimit 4), 28 a knapsack of its own capacity,
        # all at once, while the keeper gets no CPU for 1.5 s (as on a busy machine): the time
        # a request waits to reach HiGHS counts against its limit.
        limits = (KEEPER + TOGETHER + "import time\nlimited = []\n"
                  "def limited_solve():\n"
                  "    hard = market_split(4)\n"
                  "    limited.append((hard.status, hard.Runtime < 4 + 1.5))\n"
                  "os.kill(keeper, signal.SIGSTOP)\n"
                  "threading.Timer(1.5, os.kill, (keeper, signal.SIGCONT)).start()\n"
                  "together([limited_solve] * 4 + [functools.partial(small_solve, capacity) "
                  "for capacity in range(100, 128)])\n"
                  "print('limited', limited)\n" + ANSWERS)
        run = ProgramRun([PYTHON, self.program_solving("limits.py", limits)])
        self.check_answers(run, range(100, 128))
        self.assertIn(f"limited {[(TIME_LIMIT, True)] * 4}", run.output.splitlines())

    def test_bursts_of_threads_give_back_the_memory_they_freed(self):
        # Each thread allocates from an arena of the C library's own, which keeps what is
        # freed there: after 12 bursts of 8 threads, each solving a knapsack of its own
        # capacity, a trim of the arenas finds next to nothing left to give back.
        bursts = (TOGETHER + "import ctypes\n"
                  "def resident_mb():\n"
                  "    return int(open('/proc/self/statm').read().split()[1]) * "
                  "os.sysconf('SC_PAGE_SIZE') / 2 ** 20\n"
                  "for burst in range(12):\n"
                  "    together([functools.partial(small_solve, 100 + 8 * burst + n) "
                  "for n in range(8)])\n" + ANSWERS +
                  "before = resident_mb()\nctypes.CDLL(None).malloc_trim(0)\n"
                  "print('kept', before - resident_mb())\n")
        run = ProgramRun([PYTHON, self.program_solving("bursts.py", bursts)])
        self.check_answers(run, range(100, 196))
        kept = float(run.output.split("kept ")[1].split()[0])
        self.assertLess(kept, 2, "megabytes freed but kept")

    def check_answers(self, run, capacities):
        """The run ended well, its threads' knapsacks of `capacities` each at its optimum."""
        self.check([run], 1, None)
        optima = [(capacity, float(knapsack_optimum(capacity))) for capacity in capacities]
        self.assertIn(f"answers {optima}", run.output.splitlines())

    def test_a_solve_after_a_lost_worker_has_what_is_left_of_its_time_limit(self):
        # The workers are killed (as the OOM killer would) 7 s into a solve of TimeLimit 12:
        # the program solves on here for the 5 s left, not for 12 more.
        lost = (KEEPER + "import threading\n"
                "threading.Timer(7, lambda: [os.kill(pid, signal.SIGKILL) "
                "for pid in workers()]).start()\n"
                "hard = market_split(12)\nprint('status', hard.status)\n"
                "print('within', hard.Runtime < 16)\n")
        run = ProgramRun([PYTHON, self.program_solving("lost.py", lost)])
        self.check([run], 1, None)
        self.assertIn(f"status {TIME_LIMIT}", run.output.splitlines())
        self.assertIn("within True", run.output.splitlines())

    def test_a_lost_keeper_leaves_the_solve_here_whatever_the_signal_settings(self):
        # Command-line tools set SIGPIPE to its default action, so that `| head` ends them
        # quietly.
        settings = {"SIGPIPE at its default": "signal.signal(signal.SIGPIPE, signal.SIG_DFL)",
                    "SIGPIPE handled": "signal.signal(signal.SIGPIPE, lambda *_: None)",
                    "SIGCHLD ignored": "signal.signal(signal.SIGCHLD, signal.SIG_IGN)"}
        lost = (KEEPER + "os.kill(keeper, signal.SIGKILL)\n"
                "while not ended(keeper):\n    time.sleep(0.01)\nmodel.optimize()\n"
                "print(f'Objective value: {model.ObjVal}')\n")
        program = self.program_with("lost_keeper.py", "import time\n" + lost)
        for name, setting in settings.items():
            with self.subTest(name):
                runs = self.runs(lambda _run, setting=setting: self.python_running(
                    program, setting + "\nrun()\n"))
                self.check(runs, 2, None)

    def test_a_stop_during_a_restart_does_not_stretch_the_solve(self):
        # HiGHS restarts this model's presolve and never gets past it (1 to 3 s unstopped):
        # the 6 s the program is stopped do not count toward the worker's grace.
        text = self.program.read_text()
        cut = text.index("\n", text.index("del _highs_types, _highs_source, _highs_layer\n")) + 1
        marker = self.folder / "restarting"
        program = self.folder / "restart_stopped.py"
        program.write_text(
            text[:cut] + "import gurobipy as gp, os, time\nfrom gurobipy import GRB\n"
            "time.sleep(2)  # its workers warm up\n" +
            (HERE / "programs" / "restart_without_end.py").read_text() +
            f"open({str(marker)!r}, 'w').write(str(os.getpid()))\nmodel.optimize()\n"
            "print('objective', model.ObjVal, 'within', model.Runtime < 40)\n")
        program.chmod(0o644)
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            running = pool.submit(ProgramRun, [PYTHON, str(program)])
            self.stopped_for(marker, signal.SIGSTOP, seconds=6, settle=0)
            run = running.result()
        self.check([run], None, None)
        self.assertIn("objective -501.5 within True", run.output.splitlines())

    def test_a_keeper_let_go_of_ends(self):
        # The program puts a file of its own over the channel's descriptor, or closes it, and
        # goes on: the keeper and its workers end meanwhile.
        ends = {"replaced": "os.dup2(os.open(os.devnull, os.O_RDONLY), channel)",
                "closed": "os.close(channel)"}
        for name, end in ends.items():
            with self.subTest(name):
                let_go = (KEEPER + "import time\nhidden = [keeper] + workers()\n"
                          "channel = sys.modules['gurobipy']._MIP_WORKER.channel.fd\n" +
                          end + "\nmodel.optimize()\nprint(f'Objective value: {model.ObjVal}')\n"
                          "deadline = time.monotonic() + 60\n"
                          "while not all(map(ended, hidden)) and time.monotonic() < deadline:\n"
                          "    time.sleep(0.05)\n"
                          "print('hidden processes ended', all(map(ended, hidden)))\n")
                runs = self.runs(lambda _run, let_go=let_go: [
                    PYTHON, self.program_with(f"let_go_{name}.py", let_go)])
                self.check(runs, 2, None)
                for run in runs:
                    self.assertIn("hidden processes ended True", run.output.splitlines())

    def test_stopped_hidden_processes_leave_the_solve_here(self):
        # SIGSTOP to the keeper or to its workers, never continued: the program answers and
        # ends all the same.
        stop_keeper = "os.kill(keeper, signal.SIGSTOP)\n"
        stop_workers = "for pid in workers():\n    os.kill(pid, signal.SIGSTOP)\n"
        solve = "model.optimize()\nprint(f'Objective value: {model.ObjVal}')\n"
        cases = {
            "keeper, between solves": (stop_keeper + solve, 2),
            "workers, between solves": (stop_workers + solve, 2),
            "keeper, as the program ends": (stop_keeper, 1),
            "workers, while one solves": (
                "import threading\nthreading.Timer(2, lambda: [os.kill(pid, signal.SIGSTOP) "
                "for pid in workers()]).start()\n"
                "print('hard status', market_split(10).status)\n", 1),
        }
        for name, (code, answers) in cases.items():
            with self.subTest(name):
                program = self.program_solving(f"stopped_{name.split(',')[0]}_{answers}.py",
                                               KEEPER + code)
                self.check([ProgramRun([PYTHON, program], timeout=120)], answers, None)

    def test_a_start_mark_ends_only_the_process_launched_with_it(self):
        # The mark a keeper's start is launched with, "<descriptor>:<token>", copied from a
        # process's environment or set to other values: the program answers as ever. A process
        # given the descriptor whose file begins with the token ends, and says why.
        token = os.urandom(16)
        launch, other = self.folder / "launch", self.folder / "other"
        launch.write_bytes(token + b"the layer's text")
        other.write_bytes(os.urandom(16) + b"the layer's text")
        mark = f"7:{token.hex()}"
        cases = [
            # (name, the mark, the file on descriptor 7, whether the program answers)
            ("set to 1", "1", None, True),
            ("without a descriptor", token.hex(), None, True),
            ("copied, its descriptor not open", mark, None, True),
            ("copied, its descriptor another file", mark, other, True),
            ("its token's bytes wrong", f"7:{token.hex()[:-2]}", launch, True),
            ("given with the launch's descriptor", mark, launch, False),
        ]
        for name, value, opened, answers in cases:
            with self.subTest(name):
                redirect = f" 7<{opened}" if opened else ""
                command = ["sh", "-c", f"exec {PYTHON} {self.with_keeper_shown}{redirect}"]
                run = ProgramRun(command, dict(os.environ, _GUROBIPY_HIGHS_KEEPER_START=value))
                if answers:
                    self.check([run], 1, True)
                else:
                    self.assertEqual((run.status, run.output, run.left), (1, "", []))
                    self.assertIn("launched to start the HiGHS layer's keeper", run.errors)

    def test_an_embedding_application_named_python(self):
        # An application that embeds Python, installed as python3, runs its program in a thread
        # whatever its arguments: it starts once, the program runs once, and the keeper comes
        # from the Python it embeds.
        host = self.folder / "host" / "python3"
        host.parent.mkdir(exist_ok=True)
        flags = subprocess.run([PYTHON + "-config", "--cflags", "--ldflags", "--embed"],
                               capture_output=True, text=True)
        if flags.returncode != 0 or shutil.which("cc") is None:
            self.skipTest("no C compiler or no python3-config to build the application with")
        subprocess.run(["cc", "-o", str(host), str(HERE / "programs" / "embedding_host.c"),
                        *flags.stdout.split()], check=True, capture_output=True)
        program = self.program_with("ran.py", KEEPER_SHOWN +
                                    "open(os.environ['RAN'], 'a').write('ran\\n')\n")
        ran = [self.folder / f"ran-{run}" for run in range(self.RUNS)]
        starts = [self.folder / f"host-starts-{run}" for run in range(self.RUNS)]
        runs = self.runs(lambda run: ["env", f"STARTS={starts[run]}", f"RAN={ran[run]}",
                                      f"PROGRAM={program}", str(host)])
        self.check(runs, 1, True)
        for run in range(self.RUNS):
            self.assertEqual(starts[run].read_text(), "started\n")
            self.assertEqual(ran[run].read_text(), "ran\n")


if __name__ == "__main__":
    unittest.main()
