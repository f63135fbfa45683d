"""Tests of the runner's Python side (zendro/python/run_program.py)."""

import functools
import gc
import importlib.util
import json
import marshal
import math
import os
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import types
import unittest
import unittest.mock
import warnings

HERE = pathlib.Path(__file__).resolve().parent
LAYER_DIR = pathlib.Path(os.environ.get("ZENDRO_PYTHON_DIR",
                                        HERE.parents[2] / "zendro" / "python"))
GOLDEN = HERE.parents[1] / "zendro_values" / "codec_golden.json"


def load_runner():
    spec = importlib.util.spec_from_file_location("run_program", LAYER_DIR / "run_program.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


runner = load_runner()


def children():
    """This process's children, running or not yet reaped (the layer's keeper among them once
    a test here has solved)."""
    return set(pathlib.Path(f"/proc/self/task/{os.getpid()}/children").read_text().split())


def ended(pid):
    """Whether process `pid` has ended (gone, or a zombie) or does within a minute."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except FileNotFoundError:
            return True
        if stat.rsplit(")", 1)[1].split()[0] == "Z":
            return True
        time.sleep(0.02)
    return False


class EncodeTest(unittest.TestCase):
    def test_json_records_are_written_as_json_dumps_writes_them(self):
        text = GOLDEN.read_text(encoding="ascii").rstrip("\n")
        record = json.loads(text)
        self.assertEqual(runner.encode(record), text)
        # Inside a tuple the record takes the step-by-step encoder, which must agree.
        self.assertEqual(runner.encode((record,)), "(" + text + ",)")

    def test_what_json_cannot_carry(self):
        cases = [
            ((1, "a"), '(1, "a")'),
            ((None,), "(null,)"),
            ((), "()"),
            ({1: "int key", (1, 2): True, None: 0.5}, '{1: "int key", (1, 2): true, null: 0.5}'),
            ([-0.0, 1e16, float("-inf")], "[-0.0, 1e+16, -Infinity]"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(runner.encode(value), text)

    def test_foreign_values_are_refused_not_stringified(self):
        class Number(float):
            pass

        cases = [
            ({"x": Number(1.5)}, TypeError, "results_container\\['x'\\] holds a value of type"),
            ({"s": {1, 2}}, TypeError, "builtins.set"),
            ([2 ** 63], OverflowError, "outside 64 bits"),
            ([-2 ** 63 - 1], OverflowError, "outside 64 bits"),
        ]
        for value, error, message in cases:
            with self.subTest(value=value):
                with self.assertRaisesRegex(error, message):
                    runner.encode(value)
        self.assertEqual(runner.encode([-2 ** 63, 2 ** 63 - 1]),
                         "[-9223372036854775808, 9223372036854775807]")

    def test_nesting_deeper_than_the_codec_reads_is_refused(self):
        value = []
        for _ in range(runner.MAX_DEPTH + 1):
            value = [value]
        with self.assertRaisesRegex(ValueError, "nested more than"):
            runner.encode(value)


class CollectorHeldOffTest(unittest.TestCase):
    def test_the_collector_is_off_inside_and_as_it_was_afterwards(self):
        self.addCleanup(gc.enable)
        for enabled in (True, False):
            for failing in (False, True):
                with self.subTest(enabled=enabled, failing=failing):
                    (gc.enable if enabled else gc.disable)()
                    try:
                        with runner.collector_held_off():
                            self.assertFalse(gc.isenabled())
                            if failing:
                                raise KeyError("inside")
                    except KeyError:
                        pass
                    self.assertEqual(gc.isenabled(), enabled)


def failing_lines(pieces):
    """The program's lines in the traceback of the error that running its pieces raises."""
    try:
        runner.execute(pieces, {})
    except Exception as error:
        return [frame.lineno for frame in traceback.extract_tb(error.__traceback__)
                if frame.filename == "p.py"]
    raise AssertionError("the program ran to its end")


def filler(count):
    return "".join(f"a{i} = {i}\n" for i in range(count))


LONG_SUM = "x = " + "+".join(["1"] * 4000) + "\n"  # compiling it overflows the stack


def chained_sum(terms):
    return "x = " + " + ".join(["1"] * terms) + "\n"


@functools.cache
def longest_sum_python_runs():
    """The most terms of a chained sum that Python compiles when it runs the program itself."""
    with tempfile.TemporaryDirectory() as folder:
        program = pathlib.Path(folder) / "p.py"

        def runs(terms):
            program.write_text(chained_sum(terms))
            return subprocess.run([sys.executable, "-P", "-B", str(program)],
                                  capture_output=True, timeout=60).returncode == 0

        runs_up_to, fails_from = 100, 100_000
        while fails_from - runs_up_to > 1:
            middle = (runs_up_to + fails_from) // 2
            runs_up_to, fails_from = (middle, fails_from) if runs(middle) else (runs_up_to, middle)
        return runs_up_to


def compile_outcome(compiling, text, action):
    """What compiling the text says with the warnings filter's action: its error as (type,
    text, line, file) or None, and the warnings shown as (category, text, file, line)."""
    with warnings.catch_warnings(record=True) as shown:
        warnings.simplefilter(action)
        try:
            compiling(text)
            error = None
        except Exception as failure:
            error = (type(failure).__name__, str(failure), getattr(failure, "lineno", None),
                     getattr(failure, "filename", None))
    return error, [(warning.category.__name__, str(warning.message), warning.filename,
                    warning.lineno) for warning in shown]


class CompileInPiecesTest(unittest.TestCase):
    """A long program is compiled in pieces; it must run as the whole text would."""

    PROGRAM = """events = ['__annotations__' in globals()]
def f(a,
b):
    return a + b
events.append(f(1, 2))
if events:
    events.append('if')
else:
    events.append('else')
try:
    events.append(1 / 0)
except ZeroDivisionError:
    events.append('except')
finally:
    events.append('finally')
@staticmethod
def g():
    pass
text = '''
events = 'inside a string'
'''
numbers = [1,
2,
3]
'a bare string, not a docstring'
limit: int = 4
events.append(sum(numbers) + limit)
class K:
    '''its own docstring'''
events.append(K.__doc__)
"""

    def namespaces(self, text):
        whole = {}
        exec(compile(text, "p.py", "exec"), whole)
        with unittest.mock.patch.object(runner, "PIECE_LINES", 2):
            pieces = runner.compile_program(text, "p.py")
        pieced = {}
        runner.execute(pieces, pieced)
        for namespace in (whole, pieced):
            del namespace["__builtins__"]
        return whole, pieced, pieces

    def test_pieces_run_as_the_whole_program(self):
        whole, pieced, pieces = self.namespaces(self.PROGRAM)
        self.assertGreater(len(pieces), 5)
        self.assertEqual(whole.keys(), pieced.keys())
        self.assertEqual(whole["events"], pieced["events"])
        self.assertEqual(pieced["events"][0], True)
        self.assertEqual((pieced["__annotations__"], pieced["text"]),
                         ({"limit": int}, whole["text"]))
        self.assertNotIn("__doc__", pieced)

    def test_module_wide_declarations_keep_the_program_whole(self):
        cases = [  # (text, compiled whole)
            ("from __future__ import annotations\n" + self.PROGRAM, True),
            (self.PROGRAM + "def h():\n    global events\n", True),
            (self.PROGRAM + "def h():\n    x = 1\n    def k(): nonlocal x\n", True),
            (self.PROGRAM + "global_events = events\nevents_global = 1\n", False)]
        for text, whole in cases:
            with self.subTest(text=text[-40:]), \
                    unittest.mock.patch.object(runner, "PIECE_LINES", 2):
                self.assertEqual(len(runner.compile_program(text, "p.py")) == 1, whole)
        # A piece alone would take them; the whole module refuses them.
        for declaration in ("global v3\n", "if 1: global v3\n", "x = 1; global v3\n",
                            "try: global v3\nfinally: pass\n", "print(v3)\nglobal v3\n"):
            text = "v3 = 3\n" + self.PROGRAM + declaration
            with self.subTest(declaration=declaration), \
                    unittest.mock.patch.object(runner, "PIECE_LINES", 2):
                self.assertEqual(compile_outcome(lambda t: runner.compile_program(t, "p.py"),
                                                 text, "default"),
                                 compile_outcome(lambda t: compile(t, "p.py", "exec"), text,
                                                 "default"))

    def test_errors_keep_their_lines(self):
        failing = self.PROGRAM + "x = 1\ny = 2\ndef h():\n    return f(1)\nh()\n"
        broken = self.PROGRAM + "x = (\ny = 2\n"
        with unittest.mock.patch.object(runner, "PIECE_LINES", 2):
            lines = failing_lines(runner.compile_program(failing, "p.py"))
            with self.assertRaises(SyntaxError) as in_pieces:
                runner.compile_program(broken, "p.py")
        self.assertEqual(lines, [failing.count("\n"), failing.count("\n") - 1])
        with self.assertRaises(SyntaxError) as whole:
            compile(broken, "p.py", "exec")
        self.assertEqual((in_pieces.exception.msg, in_pieces.exception.lineno),
                         (whole.exception.msg, whole.exception.lineno))

    def test_lines_are_counted_as_the_compiler_counts_them(self):
        """str.splitlines also ends lines at form feeds and other separators, which the
        compiler reads as characters of the line."""
        for separator in ("\f", "\v", "\x1c", "\x85", "\u2028"):
            text = f"s = 'a{separator}b'\n\fx = 1\n" + "y = 2\n" * 6 + "z = 1 / 0\n"
            with self.subTest(separator=separator):
                with unittest.mock.patch.object(runner, "PIECE_LINES", 2):
                    pieced = runner.compile_program(text, "p.py")
                self.assertGreater(len(pieced), 2)
                self.assertEqual(failing_lines(pieced),
                                 failing_lines([compile(text, "p.py", "exec")]))


class CompileInParallelTest(unittest.TestCase):
    """Forked processes compile a long program's pieces; the code must be what this process
    alone compiles, whatever becomes of them."""

    LONG = CompileInPiecesTest.PROGRAM * 12 + "def h():\n    return f(1)\nh()\n"

    def compiled(self, text, processes):
        with unittest.mock.patch.object(runner, "PIECE_LINES", 2), \
                unittest.mock.patch.object(runner, "compiling_processes",
                                           lambda _lines: processes):
            return runner.compile_program(text, "p.py")

    def setUp(self):
        self.children = children()

    def assert_no_child_left(self):
        self.assertEqual(children(), self.children)

    def test_one_process_per_ten_thousand_lines_on_the_cpus_the_load_leaves_idle(self):
        cases = [  # (cpus, load, lines, processes)
            (8, 0.3, 100_000, 8), (8, 0.3, 35_000, 3), (8, 0.3, 9_999, 1),
            (8, 5.6, 100_000, 3), (8, 12.0, 100_000, 1), (2, 0.0, 100_000, 2)]
        for cpus, load, lines, processes in cases:
            with self.subTest(cpus=cpus, load=load, lines=lines), \
                    unittest.mock.patch.object(runner.os, "sched_getaffinity",
                                               lambda _pid, n=cpus: set(range(n))), \
                    unittest.mock.patch.object(runner.os, "getloadavg",
                                               lambda l=load: (l, l, l)):
                self.assertEqual(runner.compiling_processes(lines), processes)

    def test_the_processes_give_the_code_one_process_gives(self):
        compiled_piece = runner.compiled_piece
        parent = os.getpid()
        in_parent = []

        def counted(text, first_line, program):
            if os.getpid() == parent:
                in_parent.append(first_line)
            return compiled_piece(text, first_line, program)

        with unittest.mock.patch.object(runner, "compiled_piece", counted):
            alone = self.compiled(self.LONG, 1)
            compiled_alone = len(in_parent)
            in_parent.clear()
            pieces = self.compiled(self.LONG, 4)
        self.assert_no_child_left()
        self.assertEqual(pieces, alone)
        self.assertLess(len(in_parent), compiled_alone * 0.6)
        self.assertEqual(failing_lines(pieces),
                         [self.LONG.count("\n"), self.LONG.count("\n") - 1])

    def test_a_syntax_error_in_the_middle_is_the_whole_texts(self):
        half = CompileInPiecesTest.PROGRAM * 6
        for broken in ("x = (\ny = 2\n", "def g(:\n    pass\n", "  indented = 1\n",
                       "text = '''\n"):
            text = half + broken + half
            with self.subTest(broken=broken), self.assertRaises(SyntaxError) as in_pieces:
                self.compiled(text, 4)
            with self.assertRaises(SyntaxError) as whole:
                compile(text, "p.py", "exec")
            self.assertEqual((in_pieces.exception.msg, in_pieces.exception.lineno),
                             (whole.exception.msg, whole.exception.lineno))
        self.assert_no_child_left()

    def test_pieces_that_fail_otherwise_fail_as_the_whole_text(self):
        """Pieces 1 and 4 fail otherwise than by their syntax; with 4 processes this process
        compiles piece 4 itself, but the error is the whole text's."""
        lines = ["x = 1\n"] * 40
        lines[2] = "s = 'a\0b'\n"
        lines[8] = "y = " + "-" * 100000 + "1\n"
        text = "".join(lines)
        whole = compile_outcome(lambda t: compile(t, "p.py", "exec"), text, "default")
        for processes in (1, 4):
            with self.subTest(processes=processes):
                self.assertEqual(compile_outcome(lambda t: self.compiled(t, processes), text,
                                                 "default"), whole)
        self.assert_no_child_left()

    def test_pieces_a_process_does_not_send_are_compiled_here(self):
        """A process that ends before sending, is interrupted, is killed or sends part of its
        bytes, and one that cannot be forked."""
        compiled_piece = runner.compiled_piece
        parent = os.getpid()

        def ending(end):
            def compiled(text, first_line, program):
                if os.getpid() != parent and first_line > 100:
                    end()
                return compiled_piece(text, first_line, program)
            return unittest.mock.patch.object(runner, "compiled_piece", compiled)

        def interrupted():
            raise KeyboardInterrupt

        cut_short = types.SimpleNamespace(dumps=lambda value: marshal.dumps(value)[:-9],
                                          loads=marshal.loads)
        endings = {
            "ends before sending": ending(lambda: os._exit(0)),
            "is interrupted": ending(interrupted),
            "is killed": ending(lambda: os.kill(os.getpid(), signal.SIGKILL)),
            "sends part of its bytes": unittest.mock.patch.object(runner, "marshal", cut_short),
            "cannot be forked": unittest.mock.patch.object(os, "fork", side_effect=OSError),
        }
        alone = self.compiled(self.LONG, 1)
        for name, end in endings.items():
            with self.subTest(name), end:
                self.assertEqual(self.compiled(self.LONG, 4), alone)
            self.assert_no_child_left()


class CompileAsTheWholeTextTest(unittest.TestCase):
    """Whatever its pieces meet, the runner's compile fails and warns as the whole text's."""

    CASES = {  # name: a program of several 200-line pieces
        "a stack overflow before a syntax error":
            LONG_SUM + filler(300) + "y = = 1\n" + filler(300),
        "a stack overflow before a null byte": LONG_SUM + filler(300) + "s = 'a\0b'\n",
        "a syntax warning": filler(250) + "z = 1 is 1\n" + filler(300),
        "a deprecation warning": filler(250) + "z = '\\d'\n" + filler(300),
        "warnings in two pieces":
            filler(250) + "z = 1 is 1\n" + filler(300) + "assert (z, 1)\n" + filler(300),
        "a warning before a syntax error": filler(250) + "z = 1 is 1\n" + filler(300) + "y = = 1\n",
        "a warning before a null byte": filler(250) + "z = 1 is 1\n" + filler(300) + "\0\n",
    }

    def assert_compiles_as_whole(self, text, processes, action):
        whole = compile_outcome(lambda t: compile(t, "p.py", "exec"), text, action)
        before = children()
        with unittest.mock.patch.object(runner, "compiling_processes",
                                        lambda _lines: processes):
            pieced = compile_outcome(lambda t: runner.compile_program(t, "p.py"), text, action)
        self.assertEqual(pieced, whole)
        self.assertEqual(children(), before)

    def test_errors_and_warnings_are_the_whole_texts(self):
        for name, text in self.CASES.items():
            for processes in (1, 4):
                for action in ("default", "error"):
                    with self.subTest(name, processes=processes, action=action):
                        self.assert_compiles_as_whole(text, processes, action)

    def test_broken_programs_compile_as_the_whole_text(self):
        """One to three faults put at random lines of a long program."""
        program = (CompileInPiecesTest.PROGRAM * 4).splitlines(keepends=True)
        faults = ["y = = 1\n", "x = (\n", "  indented = 1\n", "s = '''\n", "s = 'a\0b'\n",
                  LONG_SUM, "y = " + "-" * 100000 + "1\n", "z = 1 is 1\n", "z = '\\d'\n",
                  "assert (1, 2)\n", "return 1\n", "def f():\n", "else:\n"]
        chance = random.Random(48)
        for attempt in range(40):
            lines = list(program)
            for _fault in range(chance.randint(1, 3)):
                lines.insert(chance.randrange(len(lines)), chance.choice(faults))
            for processes in (1, 3):
                with self.subTest(attempt=attempt, processes=processes), \
                        unittest.mock.patch.object(runner, "PIECE_LINES", 20):
                    self.assert_compiles_as_whole("".join(lines), processes, "default")


class NestingLimitTest(unittest.TestCase):
    """Python 3.11 counts the calls a compile is nested in against its limit of nesting; the
    runner's compile must take what Python takes running the program itself."""

    def test_a_chained_sum_compiles_as_when_python_runs_it(self):
        longest = longest_sum_python_runs()
        layouts = {"short": lambda line: line,
                   "in a piece": lambda line: filler(4200) + line + filler(300)}
        for terms, error in ((longest, None), (longest + 1, "RecursionError")):
            for layout, program in layouts.items():
                for processes in (1, 4):
                    for depth in (0, 50):
                        with self.subTest(terms=terms, layout=layout, processes=processes,
                                          depth=depth):
                            self.assertEqual(
                                self.compile_error(program(chained_sum(terms)), processes, depth),
                                error)

    def compile_error(self, text, processes, depth):
        """The type of the error compiling the text raises, called from `depth` more frames."""
        if depth:
            return self.compile_error(text, processes, depth - 1)
        with unittest.mock.patch.object(runner, "compiling_processes",
                                        lambda _lines: processes):
            try:
                runner.compile_program(text, "p.py")
            except Exception as error:
                return type(error).__name__
        return None


class RunTest(unittest.TestCase):
    def run_program(self, text, *extra, env=None):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = pathlib.Path(folder.name)
        (path / "prog.py").write_text(text, encoding="utf-8")
        done = subprocess.run(
            [sys.executable, "-P", "-B", str(LAYER_DIR / "run_program.py"), "--solver", "scipy",
             "--program", "prog.py", "--result", "result.txt", "--error", "error.txt", *extra],
            cwd=path, capture_output=True, text=True, timeout=120, env=env)
        files = {name: (path / name).read_text() for name in ("result.txt", "error.txt")
                 if (path / name).exists()}
        return done, files

    def test_success_writes_the_container(self):
        done, files = self.run_program("results_container['n'] = 1\nprint('hello')\n")
        self.assertEqual((done.returncode, done.stdout), (0, "hello\n"))
        self.assertEqual(files, {"result.txt": '{"n": 1}'})

    def test_failure_writes_the_programs_own_traceback(self):
        done, files = self.run_program("def f():\n    return 1 / 0\n\nf()\n")
        self.assertEqual(done.returncode, 1)
        failure = json.loads(files["error.txt"])
        self.assertEqual((failure["type"], failure["message"]),
                         ("ZeroDivisionError", "division by zero"))
        trace = failure["traceback"]
        self.assertTrue(trace.startswith('Traceback (most recent call last):\n  File "prog.py", '
                                         'line 4, in <module>\n'), trace)
        self.assertIn('File "prog.py", line 2, in f\n    return 1 / 0', trace)
        self.assertNotIn("run_program.py", trace)

    def test_the_layer_is_gurobipy_and_gets_the_time_limit(self):
        done, files = self.run_program(
            "import gurobipy\nresults_container['layer'] = gurobipy.__file__.endswith("
            "'gurobipy_highs.py')\nresults_container['limit'] = gurobipy.Model()._params["
            "'TimeLimit']\n", "--time-limit", "2.5")
        self.assertEqual(files, {"result.txt": '{"layer": true, "limit": 2.5}'}, done.stderr)

    def test_what_runs_at_exit_runs_and_the_layers_processes_end_with_the_run(self):
        done, files = self.run_program(
            "import atexit, gurobipy as gp\n"
            "atexit.register(print, 'at exit')\n"
            "m = gp.Model()\nx = m.addVar(vtype=gp.GRB.INTEGER, ub=3)\n"
            "m.addConstr(2 * x <= 5)\nm.setObjective(x, gp.GRB.MAXIMIZE)\nm.optimize()\n"
            "results_container['keeper'] = gp._MIP_WORKER.keeper\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.endswith("at exit\n"), done.stdout)
        keeper = json.loads(files["result.txt"])["keeper"]
        self.assertIsInstance(keeper, int)
        # The run waited for the keeper to end; whoever adopted it reaps it.
        self.assertTrue(ended(keeper), "the keeper outlived the run")

    def test_the_program_runs_with_the_garbage_collector_on(self):
        done, files = self.run_program(
            "import gc\nresults_container['collecting'] = gc.isenabled()\n")
        self.assertEqual(files, {"result.txt": '{"collecting": true}'}, done.stderr)

    def test_output_is_written_in_blocks_and_whole_however_the_program_ends(self):
        unbuffered = dict(os.environ, PYTHONUNBUFFERED="1")
        start = ("import sys\nfor i in range(3):\n    print(i)\nresults_container['blocks'] = "
                 "not (sys.stdout.write_through or sys.stdout.line_buffering)\n")
        cases = [("", 0), ("sys.exit(0)\n", 0), ("raise ValueError('late')\n", 1)]
        for ending, status in cases:
            with self.subTest(ending=ending):
                done, files = self.run_program(start + ending, env=unbuffered)
                self.assertEqual((done.returncode, done.stdout), (status, "0\n1\n2\n"))
                if status == 0:
                    self.assertEqual(files["result.txt"], '{"blocks": true}')

    def test_a_prepared_run_waits_for_its_program_line(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = pathlib.Path(folder.name)
        (path / "prog.py").write_text(
            "import gurobipy\nresults_container['limit'] = gurobipy.Model()._params["
            "'TimeLimit']\n", encoding="utf-8")
        command = [sys.executable, "-P", "-B", str(LAYER_DIR / "run_program.py"), "--solver",
                   "scipy", "--result", "result.txt", "--error", "error.txt",
                   "--wait-for-program"]
        cases = [('["--program", "prog.py", "--time-limit", "2.5"]\n', 0, ""),
                 ("", 2, "no program was sent"),
                 ('{"--program": "prog.py"}\n', 2, "not a list of texts"),
                 ('["--program"]\n', 2, "unexpected argument '--program'"),
                 ('["--solver", "gurobi", "--program", "prog.py"]\n', 2,
                  "unexpected argument '--solver'")]
        for line, status, error in cases:
            with self.subTest(line=line):
                done = subprocess.run(command, cwd=path, input=line, capture_output=True,
                                      text=True, timeout=120)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(error, done.stderr)
        self.assertEqual((path / "result.txt").read_text(), '{"limit": 2.5}')

    def test_a_record_that_cannot_be_sent_is_the_programs_failure(self):
        done, files = self.run_program("results_container['s'] = {1, 2}\n")
        self.assertEqual((done.returncode, list(files)), (1, ["error.txt"]))
        failure = json.loads(files["error.txt"])
        self.assertEqual(failure["type"], "TypeError")
        self.assertIn("results_container['s'] holds a value of type builtins.set",
                      failure["message"])

    def test_a_compile_warning_names_the_programs_line_once(self):
        text = filler(250) + "z = 1 is 1\n" + filler(300)
        done, files = self.run_program(text)
        self.assertEqual(files, {"result.txt": "{}"}, done.stderr)
        self.assertEqual(done.stderr.count("SyntaxWarning"), 1, done.stderr)
        self.assertIn('prog.py:251: SyntaxWarning: "is" with a literal', done.stderr)
        done, files = self.run_program(text, env=dict(os.environ, PYTHONWARNINGS="error"))
        failure = json.loads(files["error.txt"])
        self.assertEqual((failure["type"], failure["message"]),
                         ("SyntaxError", '"is" with a literal. Did you mean "=="? (prog.py, '
                                         'line 251)'))

    def test_a_sum_python_compiles_runs(self):
        longest = longest_sum_python_runs()
        done, files = self.run_program(filler(250) + chained_sum(longest) + filler(300) +
                                       "results_container['x'] = x\n")
        self.assertEqual(files, {"result.txt": f'{{"x": {longest}}}'}, done.stderr)
        done, files = self.run_program(chained_sum(longest + 1))
        self.assertEqual(json.loads(files["error.txt"])["type"], "RecursionError")

    def test_exit_zero_counts_as_finished(self):
        done, files = self.run_program("import sys\nresults_container['a'] = 1\nsys.exit(0)\n")
        self.assertEqual((done.returncode, files), (0, {"result.txt": '{"a": 1}'}))


if __name__ == "__main__":
    unittest.main()
