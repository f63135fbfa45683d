"""Runs one program for the C++ runner and writes back its results_container.

    python3 -P -B run_program.py --solver scipy|gurobi --program FILE --result FILE
                                 --error FILE [--time-limit SECONDS] [--lifeline-fd N]
                                 [--wait-for-program]

The program text is executed unchanged under its own file name, with `results_container`
bound to a dict. For "scipy" the HiGHS layer beside this file is the module `gurobipy`; for
"gurobi" the installed gurobipy is. On success the container is written to the result file in
the lossless record form (exit status 0). When the program raises, its type, message and
traceback are written to the error file in the same form (exit status 1). When the solver's
module cannot be imported the exit status is 3. With --lifeline-fd the process is killed the
moment the runner that started it has gone, however it ended.

With --wait-for-program the solver's module is imported first and the process then waits for
one line on standard input: a JSON list of the arguments still to come (--program, and
--time-limit if any). The process ends without the interpreter's shutdown work once its
answer is written.
"""

import atexit
import contextlib
import dis
import fcntl
import functools
import gc
import importlib.util
import json
import marshal
import math
import os
import re
import select
import signal
import sys
import types
import warnings

LAYER = os.path.join(os.path.dirname(os.path.realpath(__file__)), "gurobipy_highs.py")
MAX_DEPTH = 1000
INT64 = range(-2**63, 2**63)
SOLVER_MODULE_MISSING = 3


def end_with_parent(fd):
    """The kernel sends SIGKILL to this process once no process holds the pipe's write end,
    even while HiGHS holds the interpreter."""
    fcntl.fcntl(fd, fcntl.F_SETSIG, signal.SIGKILL)
    fcntl.fcntl(fd, fcntl.F_SETOWN, os.getpid())
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_ASYNC | os.O_NONBLOCK)
    watched = select.poll()
    watched.register(fd, select.POLLIN)
    if any(events & select.POLLHUP for _fd, events in watched.poll(0)):
        os.kill(os.getpid(), signal.SIGKILL)


def write_output_in_blocks():
    """The runner reads the program's output once it has ended, so it is written in blocks,
    also where PYTHONUNBUFFERED would make every print a system call of its own."""
    sys.stdout.reconfigure(line_buffering=False, write_through=False)


@contextlib.contextmanager
def collector_held_off():
    """Holds off the cyclic garbage collector for work that makes many objects and no cyclic
    garbage; the collector is as it was afterwards."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if enabled:
            gc.enable()


def load_solver_module(solver):
    """The solver's module, loaded with the collector held off: NumPy and SciPy make many
    objects while they load and none of them is garbage, so the collector's passes over them
    would only add to the start-up time."""
    with collector_held_off():
        return import_solver_module(solver)


def import_solver_module(solver):
    if solver == "gurobi":
        import gurobipy
        return gurobipy
    spec = importlib.util.spec_from_file_location("gurobipy", LAYER)
    module = importlib.util.module_from_spec(spec)
    sys.modules["gurobipy"] = module
    spec.loader.exec_module(module)
    return module


def _describe(path):
    """results_container['a'][0] from the path of links (parent, step) kept while encoding."""
    steps = []
    while path is not None:
        path, step = path
        steps.append(step)
    return "results_container" + "".join(reversed(steps))


def _scalar_text(value, path):
    kind = type(value)
    if value is None:
        return "null"
    if kind is bool:
        return "true" if value else "false"
    if kind is int:
        if value not in INT64:
            raise OverflowError(f"{_describe(path)} holds an int outside 64 bits: {value}")
        return repr(value)
    if kind is float:
        if math.isnan(value):
            return "NaN"
        if math.isinf(value):
            return "Infinity" if value > 0 else "-Infinity"
        return repr(value)
    if kind is str:
        return json.dumps(value)
    raise TypeError(f"{_describe(path)} holds a value of type {kind.__module__}."
                    f"{kind.__qualname__}, which cannot be sent back; use int, float, str, "
                    "bool, None, list, tuple or dict")


def _container_tokens(value, path, depth):
    """The container's text as literal pieces and (value, path, depth) items, in order."""
    kind = type(value)
    if kind is dict:
        tokens = ["{"]
        for key, item in value.items():
            if len(tokens) > 1:
                tokens.append(", ")
            tokens += [(key, (path, " (a key)"), depth), ": ", (item, (path, f"[{key!r}]"), depth)]
        return tokens + ["}"]
    opening, closing = ("[", "]") if kind is list else ("(", ",)" if len(value) == 1 else ")")
    tokens = [opening]
    for index, item in enumerate(value):
        if index:
            tokens.append(", ")
        tokens.append((item, (path, f"[{index}]"), depth))
    return tokens + [closing]


_JSON_SCALARS = frozenset((str, float, bool, type(None)))
# Nesting up to which json.dumps is used; deeper records take the step-by-step encoder.
_JSON_DEPTH = 100


def _plain_json(value):
    """True when json.dumps(value, allow_nan=True) writes the lossless form: only str keys,
    only exact built-in types, ints within 64 bits and shallow nesting."""
    todo = [(value, 0)]
    while todo:
        value, depth = todo.pop()
        if depth > _JSON_DEPTH:
            return False
        kind = type(value)
        if kind is dict:
            if not all(type(key) is str for key in value):
                return False
            items = value.values()
        elif kind is list:
            items = value
        else:
            return False
        kinds = set(map(type, items))
        if int in kinds and not all(item in INT64 for item in items if type(item) is int):
            return False
        for container_kind in kinds - _JSON_SCALARS - {int}:
            if container_kind not in (dict, list):
                return False
            todo.extend((item, depth + 1) for item in items if type(item) is container_kind)
    return True


def encode(value):
    """The lossless record form: JSON with NaN/Infinity, tuples in parentheses, any hashable
    key. Only exact built-in types are accepted: a NumPy number or any other foreign value
    raises instead of being turned into text."""
    if _plain_json(value):
        return json.dumps(value, allow_nan=True)
    parts = []
    todo = [(value, None, 0)]
    while todo:
        item = todo.pop()
        if type(item) is str:
            parts.append(item)
            continue
        value, path, depth = item
        if type(value) in (list, tuple, dict):
            if depth >= MAX_DEPTH:
                raise ValueError(f"{_describe(path)} is nested more than {MAX_DEPTH} levels deep")
            todo.extend(reversed(_container_tokens(value, path, depth + 1)))
        else:
            parts.append(_scalar_text(value, path))
    return "".join(parts)


def program_traceback(error, program):
    """The traceback from the program's own frames on (this file's frames left out)."""
    import traceback

    tb = error.__traceback__
    while tb is not None and tb.tb_frame.f_code.co_filename != program:
        tb = tb.tb_next
    return "".join(traceback.format_exception(type(error), error, tb))


# Lines per piece of a long program: CPython compiles a module of 100,000 statements several
# times slower than the same statements in modules of a few hundred.
PIECE_LINES = 200
# A line where a top-level statement may begin: a name at the left margin that neither starts
# a string (which could read as a docstring) nor continues the statement above it.
_PIECE_START = re.compile(r"(?!(?:else|elif|except|finally)\b)[A-Za-z_]\w*(?![\w'\"])")


def piece_starts(lines):
    """Where the pieces begin: the first line that may start a statement at or after every
    PIECE_LINES lines."""
    starts = [0]
    at = PIECE_LINES
    while at < len(lines):
        if _PIECE_START.match(lines[at]):
            starts.append(at)
            at += PIECE_LINES
        else:
            at += 1
    return starts


# Line ends that str.splitlines takes and the compiler does not (it takes \n, \r\n and \r).
_OTHER_LINE_ENDS = "\v\f\x1c\x1d\x1e\x85\u2028\u2029"
_COMPILERS_LINE = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z")


def source_lines(source):
    """The program's lines as the compiler numbers them, each with its end."""
    if any(end in source for end in _OTHER_LINE_ENDS):
        return _COMPILERS_LINE.findall(source)
    return source.splitlines(keepends=True)


def compile_program(source, program):
    """The program's code objects, to be run in order in one namespace. A long program is
    compiled in pieces that end where a top-level statement ends: each piece must compile on
    its own (so no statement, bracket or string runs past it), and the line after it starts a
    new statement at the left margin; each keeps its lines' numbers. A piece that does not
    compile takes in the pieces after it, twice as many each time. When the rest of the text
    does not compile either, or a piece fails otherwise than by its syntax or warns, the
    whole text is compiled, failing and warning as it would have. A very long program's
    pieces are first compiled each alone by several processes at once."""
    lines = source_lines(source)
    if len(lines) > PIECE_LINES and not module_wide(source):
        try:
            return compiled_in_pieces(lines, program)
        except WholeTextNeeded:
            pass
    return [compiled_as_run(source, program)]


# A global or nonlocal statement, found by its word alone: a string or a comment holding it
# only costs the whole text's compile. The words are sought as literals (which the regular
# expression engine finds fast) and the character before each is looked at here.
_DECLARATION = re.compile(r"(?:global|nonlocal)(?!\w)")
_WORD_CHARACTER = re.compile(r"\w")


def module_wide(source):
    """Whether the program may hold module-wide declarations that a piece alone would not see:
    a future import, or a global or nonlocal statement anywhere, which may name what another
    piece binds."""
    return "__future__" in source or any(
        match.start() == 0 or not _WORD_CHARACTER.match(source, match.start() - 1)
        for match in _DECLARATION.finditer(source))


# compile() called through a partial: the interpreter specializes a call of the builtin itself
# once it has run a few times, and then the call counts one level of depth fewer.
_compile = functools.partial(compile)


def compiled_as_run(text, program):
    """compile(text, program, "exec") with the nesting Python allows a program it runs itself.
    Python 3.11 counts the calls the compile is nested in against its limit of nesting (three
    levels each): the limit is raised by them for the compile."""
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(limit + builtin_call_depth())
    try:
        return _compile(text, program, "exec")
    finally:
        sys.setrecursionlimit(limit)


def builtin_call_depth():
    """The interpreter's depth of calls in a builtin that the caller calls, counted as the
    recursion limit counts them (calls from C code too, which leave no frame): one below the
    lowest limit that can be set here, less this function's frame."""
    limit = sys.getrecursionlimit()
    lowest, settable = 1, limit
    try:
        while lowest < settable:
            middle = (lowest + settable) // 2
            try:
                sys.setrecursionlimit(middle)
                settable = middle
            except RecursionError:
                lowest = middle + 1
    finally:
        sys.setrecursionlimit(limit)
    return lowest - 2


class WholeTextNeeded(Exception):
    """Only the whole text's compile tells what the program's compile says."""


def compiled_in_pieces(lines, program):
    """The program's code in pieces; raises WholeTextNeeded where only the whole text will do."""
    starts = piece_starts(lines)
    texts = ["".join(lines[start:end]) for start, end in zip(starts, starts[1:] + [len(lines)])]
    ready = compiled_alone(texts, starts, program, compiling_processes(len(lines)))
    pieces = []
    first = 0
    while first < len(texts):
        code = ready.pop(first, None) or compiled_piece(texts[first], starts[first], program)
        taken = 1
        while code is None:
            if first + taken >= len(texts):
                raise WholeTextNeeded
            taken *= 2
            text = "".join(texts[first:first + taken])
            code = compiled_piece(text, starts[first], program)
        pieces.append(code)
        first += taken
    return pieces


def compiled_piece(text, first_line, program):
    """The code of a piece that starts at the program's line first_line + 1, numbered to its
    own lines; None when the text's syntax keeps it from compiling alone. Raises
    WholeTextNeeded when the compile fails otherwise or warns: its warnings, here numbered to
    the piece, are held back, whatever the filters say, and those of the whole text's compile
    are the program's."""
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        try:
            code = compiled_as_run(text, program)
        except SyntaxError:
            return None
        except Exception as error:
            raise WholeTextNeeded from error
    if warned:
        raise WholeTextNeeded
    return moved_down(code, first_line)


# Lines of program per process compiling it (a program of fewer than twice as many is
# compiled by this process alone): each process forked costs some 20 ms of forking, copying
# the pages it and this process write to, and reading its code back.
LINES_PER_PROCESS = 10000


def compiling_processes(line_count):
    """One process per LINES_PER_PROCESS lines, up to the CPUs this process may run on that
    the machine's load leaves idle: on a busy machine more processes only take turns."""
    cpus = len(os.sched_getaffinity(0))
    idle = cpus - int(os.getloadavg()[0])
    return max(1, min(idle, line_count // LINES_PER_PROCESS))


def compiled_alone(texts, starts, program, processes):
    """The code of the pieces that compile alone, by index, compiled by that many processes
    at once; pieces a process failed to send are missing, and all of them for one process."""
    if processes < 2:
        return {}

    def compile_share(share, parent=None):
        """Compiles the pieces of the share; in a forked process (given the parent's pid) no
        more of them once the parent has gone. A piece that fails otherwise than by its
        syntax, or warns, is left to be compiled in order, where it has the whole text
        compiled."""
        pieces = []
        for index in share:
            if parent is not None and os.getppid() != parent:
                break
            try:
                code = compiled_piece(texts[index], starts[index], program)
            except Exception:
                continue
            if code is not None:
                pieces.append((index, code))
        return pieces

    shares = [range(process, len(texts), processes) for process in range(processes)]
    in_child = functools.partial(compile_share, parent=os.getpid())
    ready = {}
    with contextlib.ExitStack() as children:
        forked = []
        for share in shares[1:]:
            try:
                forked.append(children.enter_context(ForkedWork(in_child, share)))
            except OSError:
                break
        ready.update(compile_share(shares[0]))
        for child in forked:
            ready.update(child.result() or ())
    return ready


class ForkedWork:
    """A forked process that runs work(argument) and sends its result, written by marshal,
    back through a pipe. On leaving the context the pipe is closed and the process reaped."""

    def __init__(self, work, argument):
        read_end, write_end = os.pipe()
        self._pipe = open(read_end, "rb")
        try:
            self._pid = os.fork()
            if self._pid == 0:
                send_and_exit(write_end, work, argument)
        except BaseException:
            self._pipe.close()
            raise
        finally:
            os.close(write_end)
        self._status = None

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self._pipe.close()
        if self._status is None:
            self._status = exit_status(self._pid)

    def result(self):
        """What the work returned; None when the process did not send all of it."""
        data = self._pipe.read()
        self._pipe.close()
        self._status = exit_status(self._pid)
        if self._status != 0:
            return None
        try:
            return marshal.loads(data)
        except (EOFError, ValueError, TypeError):
            return None


def send_and_exit(pipe_end, work, argument):
    """In a forked process: writes marshal's bytes of work(argument) to the pipe and ends
    (status 1 where that failed) without the clean-up its parent does. Only the pipe and the
    standard streams stay open: a sibling's pipe held open here would not tell the sibling
    that the parent has gone."""
    status = 1
    try:
        gc.disable()  # its passes would visit, and so copy, every page of the parent's heap
        os.closerange(3, pipe_end)
        os.closerange(pipe_end + 1, os.sysconf("SC_OPEN_MAX"))
        with open(pipe_end, "wb") as pipe:
            pipe.write(marshal.dumps(work(argument)))
        status = 0
    finally:
        os._exit(status)


def exit_status(pid):
    """The process's wait status once it has ended; -1 where another waiter reaped it."""
    try:
        return os.waitpid(pid, 0)[1]
    except ChildProcessError:
        return -1


def moved_down(code, lines):
    """The code, and the code of the functions and classes in it, numbered `lines` further on."""
    constants = tuple(moved_down(constant, lines) if isinstance(constant, types.CodeType)
                      else constant for constant in code.co_consts)
    return code.replace(co_firstlineno=code.co_firstlineno + lines, co_consts=constants)


_SETUP_ANNOTATIONS = dis.opmap["SETUP_ANNOTATIONS"]


def sets_up_annotations(code):
    """Whether one of the code's first 8 instructions sets up annotations, read from the
    opcodes themselves (dis decodes the whole code before its first instruction)."""
    return _SETUP_ANNOTATIONS in code.co_code[:16:2]


def execute(pieces, namespace):
    """Runs the program's pieces in order in the namespace. The whole module would set up its
    annotations before its first statement."""
    if any(sets_up_annotations(code) for code in pieces[1:]):
        namespace["__annotations__"] = {}
    for code in pieces:
        exec(code, namespace)


def run(program, container):
    with open(program, encoding="utf-8") as file:
        source = file.read()
    pieces = compile_program(source, program)
    namespace = {"__name__": "__main__", "__file__": program, "__builtins__": __builtins__,
                 "results_container": container}
    try:
        execute(pieces, namespace)
    except SystemExit as stop:
        if stop.code not in (None, 0):
            raise


class UsageError(Exception):
    pass


_VALUED = {"--solver", "--program", "--result", "--error", "--time-limit", "--lifeline-fd"}
_FLAGS = {"--wait-for-program"}
# What the line a prepared run waits for may carry.
_PROGRAM_OPTIONS = {"--program", "--time-limit"}
_REQUIRED = ("--solver", "--program", "--result", "--error")


def parse_arguments(words, into=None, allowed=_VALUED | _FLAGS):
    """The options as a dict from their names ("--solver") to their texts (True for flags)."""
    options = dict(into or {})
    words = list(words)
    while words:
        name = words.pop(0)
        if name not in allowed:
            raise UsageError(f"unexpected argument {name!r}")
        if name in _FLAGS:
            options[name] = True
        elif name in _VALUED and words:
            options[name] = words.pop(0)
        else:
            raise UsageError(f"unexpected argument {name!r}")
    if options.get("--solver") not in ("gurobi", "scipy"):
        raise UsageError(f"unknown solver {options.get('--solver')!r}")
    return options


def program_arguments(options):
    """With --wait-for-program, the rest of the arguments from the line the runner sends."""
    if not options.get("--wait-for-program"):
        return options
    line = sys.stdin.readline()
    if not line:
        raise UsageError("no program was sent")
    words = json.loads(line)
    if not isinstance(words, list) or not all(isinstance(word, str) for word in words):
        raise UsageError("the program line is not a list of texts")
    return parse_arguments(words, into=options, allowed=_PROGRAM_OPTIONS)


def checked(options):
    missing = [name for name in _REQUIRED if name not in options]
    if missing:
        raise UsageError("missing " + ", ".join(missing))
    try:
        float(options.get("--time-limit", 0))
    except ValueError:
        raise UsageError(f"time limit {options['--time-limit']!r} is not a number") from None
    return options


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def solve(options, module):
    container = {}
    program = options["--program"]
    try:
        if "--time-limit" in options:
            module.setParam("TimeLimit", float(options["--time-limit"]))
        run(program, container)
    except (Exception, SystemExit) as error:
        return write_failure(options, error, program)
    # Encoding a large record makes an object per entry (json's item pairs); with the program's
    # objects still alive, the collector's full passes that these would set off cost more than
    # the encoding itself and find no garbage.
    with collector_held_off():
        try:
            record = encode(container)
        except Exception as error:
            return write_failure(options, error, program)
        write_text(options["--result"], record)
    return 0


def write_failure(options, error, program):
    failure = {"type": type(error).__name__, "message": str(error),
               "traceback": program_traceback(error, program)}
    write_text(options["--error"], encode(failure))
    return 1


def main(argv):
    try:
        options = parse_arguments(argv)
        if "--lifeline-fd" in options:
            end_with_parent(int(options["--lifeline-fd"]))
        write_output_in_blocks()
        try:
            module = load_solver_module(options["--solver"])
        except ImportError as missing:
            print(f"The solver's module cannot be imported: {missing}", file=sys.stderr)
            return SOLVER_MODULE_MISSING
        options = checked(program_arguments(options))
    except (UsageError, ValueError) as error:
        print(f"run_program.py: {error}", file=sys.stderr)
        return 2
    return solve(options, module)


def exit_now(status):
    """Ends without the interpreter's shutdown work (tearing NumPy and SciPy down and joining
    HiGHS's threads takes longer than many solves). What the program and the layer registered
    to run at exit runs first (the layer's worker processes end there), as at the end of
    `python3 program.py`, and what the process wrote is flushed."""
    atexit._run_exitfuncs()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(status)


if __name__ == "__main__":
    exit_now(main(sys.argv[1:]))
