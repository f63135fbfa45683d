# The worker processes of HiGHS's presolved MIP solves (_MipWorker): a keeper forked as the
# layer starts to load, and the workers it forks, each serving solves until one restarts
# HiGHS's presolve; and the loading of SciPy's modules: HiGHS's wrapper alone for the keeper
# and its workers, the solvers for this process.
# It decides nothing about answers: milp's result comes back as HiGHS gave it.
#
# The stage files in highs_layer/ are parts of one module: the build joins them, in the order
# workers, api, matrix, solving, vouching, proving, into gurobipy_highs.py; this file opens
# with the module's docstring. They share one namespace and import nothing from each other;
# each imports the standard, NumPy and SciPy modules it uses.
"""The part of gurobipy that generated programs use, solved by HiGHS through SciPy.

Models, variables, linear expressions and constraints, indicator constraints, parameters,
statuses and results behave as gurobipy's do; the model is handed to HiGHS
(scipy.optimize.milp, or linprog for a pure LP) as one sparse matrix. Indicator constraints
become big-M rows sized from the bounds that the other rows imply; a row of integer variables
with integer coefficients has its right-hand side moved onto the lattice of its values. After
a MIP solve the integer variables are fixed at their rounded values and the LP is solved
again, so the reported point satisfies every row exactly as stated; where that point is worse
than HiGHS's own, the integers HiGHS left off integral are rounded the other way too. Where
HiGHS's answers leave a small MIP unproven, and first of all for most small MIPs, the layer's
own branch and bound over the model's own integer variables (not the binaries a generator adds
for comparisons, which follow from them, through a column per value of each variable) settles
it.

This file is also inlined into exported programs as a module object of its own, so it keeps
its names to itself and imports nothing outside the standard library, NumPy and SciPy. Where
its native parts (gurobipy_highs_native) are built for it and the running Python, quicksum,
Var * number and addVars use them; everything else, and every run without them, is Python.
"""

import atexit
import collections
import contextlib
import ctypes
import functools
import importlib
import importlib.util
import os
import pickle
import signal
import struct
import sys
import threading
import types


def _scipy_solvers():
    """Bounds, LinearConstraint, linprog and milp from SciPy's own modules, loaded without
    running scipy.optimize's __init__, which imports every optimiser SciPy has (a third of
    the time Python needs to start this layer). Any SciPy whose modules are laid out
    differently gets the ordinary import."""
    if "scipy.optimize" not in sys.modules:
        with contextlib.suppress(Exception):
            return _scipy_solvers_alone()
    from scipy.optimize import Bounds, LinearConstraint, linprog, milp
    return Bounds, LinearConstraint, linprog, milp


def _scipy_solvers_alone():
    with _optimize_package_alone() as package:
        package.OptimizeWarning = importlib.import_module("scipy.optimize._optimize").OptimizeWarning
        constraints = importlib.import_module("scipy.optimize._constraints")
        linprog = importlib.import_module("scipy.optimize._linprog").linprog
        milp = importlib.import_module("scipy.optimize._milp").milp
        return constraints.Bounds, constraints.LinearConstraint, linprog, milp


def _highs_alone():
    """SciPy's HiGHS wrapper, loaded with NumPy and nothing else of SciPy's optimisers: the
    keeper is ready in about half the time Python needs to load the solvers."""
    with _optimize_package_alone() as package:
        package.OptimizeWarning = UserWarning  # a worker shows no warning
        return importlib.import_module("scipy.optimize._highs._highs_wrapper")._highs_wrapper


@contextlib.contextmanager
def _optimize_package_alone():
    """scipy.optimize as a package whose __init__ has not run, while the block loads some of
    its modules. The HiGHS wrapper takes OptimizeWarning from the package as it loads."""
    import scipy
    folder = os.path.join(os.path.dirname(scipy.__file__), "optimize")
    spec = importlib.util.spec_from_file_location(
        "scipy.optimize", os.path.join(folder, "__init__.py"), submodule_search_locations=[folder])
    package = importlib.util.module_from_spec(spec)
    sys.modules["scipy.optimize"] = package
    try:
        yield package
    finally:
        # A later `import scipy.optimize` runs the real package, reusing these modules.
        del sys.modules["scipy.optimize"]
        with contextlib.suppress(AttributeError):
            del scipy.optimize


class _WorkerDied(Exception):
    pass


class _MipWorker:
    """Presolved MIP solves, made in worker processes. HiGHS 1.2 writes past a heap block when
    it restarts a presolved MIP at the root and takes a new incumbent back through presolve,
    which kills (or corrupts) the process that solves. The workers are forked by a keeper
    process, itself forked as the layer starts to load, while this process has one thread: a
    process forked after HiGHS started its threads waits forever on the first task it hands
    them. The keeper never solves, so each worker it forks is clean, and a worker ends after
    a solve that restarted. Where this process has threads as the layer loads, or has no fork
    or /proc, milp runs here."""

    def __init__(self):
        self.requests = None  # write end of the pipe to the keeper
        self.replies = None  # read end of the pipe from the keeper
        self.keeper = None  # the keeper's process id, while it serves
        self.owner = None  # the process the keeper serves (not a fork of it)
        self.exchange = threading.Lock()  # one request on the pipes at a time

    def start(self):
        """Forks the keeper if this process has one thread."""
        if hasattr(os, "fork") and _thread_count() == 1:
            self.keeper, self.requests, self.replies = _forked(_keep_workers, signal.SIGTERM)
            self.owner = os.getpid()
            atexit.register(self.stop_keeper)

    def routed(self, milp):
        """milp, with its call of SciPy's HiGHS wrapper made by a worker (milp's own checks and
        result stay here)."""
        run_here = milp.__globals__.get("_highs_wrapper")
        if run_here is None:
            return milp  # a SciPy laid out differently solves here
        names = dict(milp.__globals__, _highs_wrapper=functools.partial(self.highs, run_here))
        routed = types.FunctionType(milp.__code__, names, milp.__name__, milp.__defaults__,
                                    milp.__closure__)
        routed.__kwdefaults__ = milp.__kwdefaults__
        return routed

    def highs(self, run_here, *arguments):
        """The HiGHS wrapper's result for `arguments` from a worker, its exception raised here,
        or _WorkerDied; run_here's where no keeper serves this process."""
        with self.exchange:
            reply = None
            if self.keeper is not None and self.owner == os.getpid():
                reply = self.exchanged(pickle.dumps(arguments, protocol=pickle.HIGHEST_PROTOCOL))
        if reply is None:
            return run_here(*arguments)
        if not reply:
            raise _WorkerDied()
        solved, value = pickle.loads(reply)
        if not solved:
            raise value
        return value

    def exchanged(self, request):
        """The keeper's reply to `request`; None where the keeper is gone (later solves are
        then made here)."""
        try:
            _send(self.requests, request)
            reply = _received(self.replies)
        except BrokenPipeError:
            reply = None  # the keeper ended before it read the request
        except BaseException:
            self.stop_keeper()  # an interrupted exchange leaves the pipes out of step
            raise
        if reply is None:
            self.stop_keeper()
        return reply

    def stop_keeper(self):
        """Ends the keeper and its workers and reaps the keeper."""
        if self.keeper is None or self.owner != os.getpid():
            return
        os.close(self.requests)
        os.close(self.replies)
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.keeper, signal.SIGTERM)
        with contextlib.suppress(ChildProcessError):
            os.waitpid(self.keeper, 0)
        self.requests = self.replies = self.keeper = None


def _thread_count():
    try:
        return len(os.listdir("/proc/self/task"))
    except OSError:
        return 0  # unknown


def _forked(serve, death_signal):
    """(process id, write end of its requests, read end of its replies) of a forked process
    that runs serve(requests, replies) on its ends of the two pipes and gets `death_signal`
    when this process ends."""
    from_parent, to_child = os.pipe()
    from_child, to_parent = os.pipe()
    parent = os.getpid()
    pid = os.fork()
    if pid == 0:
        _serve_as_process(parent, death_signal, (from_parent, to_parent), serve)
    os.close(from_parent)
    os.close(to_parent)
    return pid, to_child, from_child


def _serve_as_process(parent, death_signal, pipes, serve):
    """The forked child's life: `death_signal` comes when `parent` ends; only `pipes` and the
    standard streams (on /dev/null) stay open; it copies the pages it shares with `parent`;
    it runs `serve(*pipes)` and ends without running anything of the parent's (atexit
    handlers, buffered output)."""
    try:
        _die_with_parent(parent, death_signal)
        _keep_only(pipes)
        _own_pages()
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # the parent answers an interrupt
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        serve(*pipes)
    finally:
        os._exit(0)


def _die_with_parent(parent, death_signal):
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, death_signal)
    if os.getppid() != parent:
        os._exit(0)  # the parent went before the death signal was set


def _keep_only(pipes):
    null = os.open(os.devnull, os.O_RDWR)
    for stream in range(3):
        os.dup2(null, stream)
    for name in os.listdir("/proc/self/fd"):
        fd = int(name)
        if fd > 2 and fd not in pipes:
            with contextlib.suppress(OSError):
                os.close(fd)


_MADV_POPULATE_WRITE = 23  # Linux 5.14; older kernels refuse it
_OWNED_BYTES = 64 << 20  # a keeper's or worker's own memory is some tens of megabytes


def _own_pages():
    """Copies the pages this forked process shares with its parent, while it has one thread.
    A write to a shared page copies it, and in a process whose HiGHS threads run, each copy
    interrupts every CPU they run on to flush its TLB: several milliseconds over one solve.
    The parent's writes to its pages no longer copy them either. The smallest mappings are
    copied first, _OWNED_BYTES in all: data the program made before loading the layer, which
    this process never writes, stays shared. Where the kernel refuses, pages are copied as
    they are written."""
    libc = ctypes.CDLL(None)
    libc.madvise.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int)
    left = _OWNED_BYTES
    for start, size in sorted(_private_writable_mappings(), key=lambda mapping: mapping[1]):
        if size > left:
            break
        libc.madvise(start, size, _MADV_POPULATE_WRITE)
        left -= size


def _private_writable_mappings():
    """(start, size) of each of this process's private writable mappings."""
    with open("/proc/self/maps") as maps:
        fields = [line.split(maxsplit=2)[:2] for line in maps]
    mappings = []
    for addresses, permissions in fields:
        if permissions == "rw-p":
            start, end = (int(address, 16) for address in addresses.split("-"))
            mappings.append((start, end - start))
    return mappings


def _keep_workers(requests, replies):
    """The keeper: it loads HiGHS's wrapper for its workers and hands each request to the
    first that waits. A worker serves request after request until one of its solves restarts
    HiGHS's presolve (after which its heap cannot be trusted) or it dies; the reply of a worker
    that died is empty. A second worker waits, warmed up, and the next is forked after a reply
    is passed on (a fork slows the process that forks). At the end of the requests, or at
    SIGTERM (the parent's end), its workers are ended and reaped."""
    workers = set()
    signal.signal(signal.SIGTERM, lambda _signal, _frame: _end_workers(workers))
    solve = functools.partial(_solve_requests, _highs_alone())
    waiting = collections.deque(_Worker(workers, solve) for _worker in range(2))
    while (request := _received(requests)) is not None:
        worker = waiting[0]
        worker.take(request)
        reply, serves_on = worker.reply()
        _send(replies, reply)
        if not serves_on:
            waiting.popleft()
            waiting.append(_Worker(workers, solve))
            worker.reap()
    _end_workers(workers)


def _end_workers(workers):
    for pid in workers:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    for pid in workers:
        with contextlib.suppress(ChildProcessError):
            os.waitpid(pid, 0)
    os._exit(0)


class _Worker:
    """The keeper's handle on one worker process, which answers one request; `workers` holds
    the process ids of those alive."""

    def __init__(self, workers, solve):
        self.pid, self.requests, self.replies = _forked(solve, signal.SIGKILL)
        workers.add(self.pid)
        self.workers = workers

    def take(self, request):
        """Hands the worker its request (a worker that has died replies nothing)."""
        with contextlib.suppress(BrokenPipeError):
            _send(self.requests, request)

    def reply(self):
        """(the worker's reply, whether it serves on); the reply is empty where it died."""
        message = _received(self.replies)
        if message is None:
            return b"", False
        return memoryview(message)[1:], message[0] == _SERVES_ON

    def reap(self):
        """Waits for the worker, which has ended or ends after its reply."""
        os.close(self.requests)
        os.close(self.replies)
        os.waitpid(self.pid, 0)
        self.workers.discard(self.pid)


def _solve_requests(highs, requests, replies):
    """The worker: for each request, the HiGHS wrapper's result or the exception it raised,
    after a byte that says whether it serves on: it ends after a solve whose log shows a
    restart. A first request, of nothing, starts HiGHS's threads and runs what every answer
    runs before the program's first request comes."""
    log = _HighsLog()
    _answer(highs, log, _request_of_nothing())
    while (request := _received(requests)) is not None:
        restarted, reply = _answer(highs, log, request)
        _send(replies, bytes([_ENDS if restarted else _SERVES_ON]), reply)
        if restarted:
            return


def _answer(highs, log, request):
    """(whether the solve restarted, the reply's bytes) for one request's bytes."""
    *arrays, options = pickle.loads(request)
    log.clear()
    try:
        reply = (True, _with_arrays(highs(*arrays, dict(options, **_CONSOLE_LOG))))
    except Exception as error:
        reply = (False, error)
    return log.shows_restart(), pickle.dumps(reply, protocol=pickle.HIGHEST_PROTOCOL)


_SERVES_ON, _ENDS = 1, 0
_CONSOLE_LOG = {"output_flag": True, "log_to_console": True}


class _HighsLog:
    """HiGHS's console log (the C library's stdout) on a memory file, for one solve at a
    time."""

    RESTART = b"estart"  # "..., restarting", "Model after restart ...", "Restarting search ..."

    def __init__(self):
        self.libc = ctypes.CDLL(None)
        try:
            self.fd = os.memfd_create("highs-log")
        except (AttributeError, OSError):
            self.fd = None  # no log to read: every solve counts as restarted
        else:
            os.dup2(self.fd, 1)

    def clear(self):
        if self.fd is not None:  # shows_restart() flushed what the solve before wrote
            os.ftruncate(self.fd, 0)
            os.lseek(self.fd, 0, os.SEEK_SET)

    def shows_restart(self):
        """Whether the log since clear() shows a restart; True where there is no log."""
        if self.fd is None:
            return True
        self.libc.fflush(None)
        return self.RESTART in os.pread(self.fd, os.fstat(self.fd).st_size, 0)


def _with_arrays(result):
    """HiGHS's result with each buffer in it (a Cython memoryview, which pickle refuses) as a
    NumPy array."""
    import numpy as np
    return {key: np.array(value) if _is_buffer(value) else value for key, value in result.items()}


def _is_buffer(value):
    try:
        memoryview(value)
    except TypeError:
        return False
    return True


def _request_of_nothing():
    """A MIP of one binary column and no rows, as milp hands its arrays over."""
    import numpy as np  # the keeper loads NumPy after the fork
    no_rows = np.zeros(0)
    arguments = (np.zeros(1), np.zeros(2, np.int32), np.zeros(0, np.int32), no_rows, no_rows,
                 no_rows, np.zeros(1), np.ones(1), np.ones(1, np.uint8), {})
    return pickle.dumps(arguments, protocol=pickle.HIGHEST_PROTOCOL)


_LENGTH = struct.Struct("<Q")


def _send(fd, *parts):
    """Writes the message made of `parts` to the pipe `fd` after its length."""
    for part in (_LENGTH.pack(sum(len(part) for part in parts)), *parts):
        view = memoryview(part)
        while view:
            view = view[os.write(fd, view):]


def _received(fd):
    """The next message on the pipe `fd`, or None where it ends before a whole one."""
    head = _read_exactly(fd, _LENGTH.size)
    return None if head is None else _read_exactly(fd, _LENGTH.unpack(head)[0])


def _read_exactly(fd, size):
    buffer = bytearray(size)
    view = memoryview(buffer)
    done = 0
    while done < size:
        read = os.readv(fd, [view[done:]])
        if read == 0:
            return None
        done += read
    return buffer


# The process's one MIP worker. Its keeper is forked as the layer starts to load, before NumPy
# and SciPy (a process forked later would share, and so copy as this one writes, every page
# they fill), and forks the first worker while the program builds its model.
_MIP_WORKER = _MipWorker()
_MIP_WORKER.start()
