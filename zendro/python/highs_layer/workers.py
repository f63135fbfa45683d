# The worker processes of HiGHS's presolved MIP solves (_MipWorker): a keeper started as the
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
import itertools
import linecache
import os
import pickle
import select
import signal
import stat
import struct
import sys
import threading
import time
import types


def _scipy_solvers():
    """Bounds, LinearConstraint, linprog and milp from SciPy's own modules, loaded without
    running scipy.optimize's __init__, which imports every optimiser SciPy has (a third of
    the time Python needs to start this layer). Any SciPy whose modules are laid out
    differently gets the ordinary import."""
    with contextlib.suppress(Exception):
        return _scipy_solvers_alone()
    from scipy.optimize import Bounds, LinearConstraint, linprog, milp
    return Bounds, LinearConstraint, linprog, milp


def _scipy_solvers_alone():
    with _optimize_package_alone() as package:
        package.__dict__.setdefault(
            "OptimizeWarning", importlib.import_module("scipy.optimize._optimize").OptimizeWarning)
        constraints = importlib.import_module("scipy.optimize._constraints")
        linprog = importlib.import_module("scipy.optimize._linprog").linprog
        milp = importlib.import_module("scipy.optimize._milp").milp
        return constraints.Bounds, constraints.LinearConstraint, linprog, milp


def _highs_alone():
    """SciPy's HiGHS wrapper, loaded with NumPy and nothing else of SciPy's optimisers: the
    keeper is ready in about half the time Python needs to load the solvers."""
    with _optimize_package_alone() as package:
        package.__dict__.setdefault("OptimizeWarning", UserWarning)  # a worker shows no warning
        return importlib.import_module("scipy.optimize._highs._highs_wrapper")._highs_wrapper


@contextlib.contextmanager
def _optimize_package_alone():
    """scipy.optimize while the block loads some of its modules: the package where it is
    loaded, else the package without its __init__ run, which runs the first time the package
    is asked for a name it lacks (_completed_on_demand). Meanwhile the package's import lock
    is held and its spec says it is being loaded, so that another thread that imports it waits
    until the block ends, as for any module being loaded. The HiGHS wrapper takes
    OptimizeWarning from the package as it loads."""
    import scipy
    name = "scipy.optimize"
    with importlib._bootstrap._ModuleLockManager(name):
        package = sys.modules.get(name)
        if package is not None:
            yield package
            return
        package = _package_without_init(name, os.path.join(os.path.dirname(scipy.__file__),
                                                           "optimize"))
        sys.modules[name] = package  # its spec says it is being loaded
        try:
            yield package
        except BaseException:
            del sys.modules[name]
            raise
        finally:
            package.__spec__._initializing = False
        scipy.optimize = package


def _package_without_init(name, folder):
    """The package `name` in `folder`, its spec marked as being loaded, before its __init__
    runs."""
    spec = importlib.util.spec_from_file_location(
        name, os.path.join(folder, "__init__.py"), submodule_search_locations=[folder])
    package = importlib.util.module_from_spec(spec)
    spec._initializing = True
    _completed_on_demand(package)
    return package


def _completed_on_demand(package):
    """Gives `package`, whose __init__ has not run, a module __getattr__ and __dir__ that run
    its __init__ first, once, under its import lock, and then leave the package as an ordinary
    import leaves it. While its spec says it is being loaded, they run nothing for the thread
    that loads it (the lock's holder; any other waits for the lock)."""
    def complete():
        with importlib._bootstrap._ModuleLockManager(package.__name__):
            if package.__spec__._initializing or package.__dict__.get("__getattr__") is not lookup:
                return
            package.__spec__._initializing = True
            try:
                package.__spec__.loader.exec_module(package)
            finally:
                package.__spec__._initializing = False
            for hook_name, hook in (("__getattr__", lookup), ("__dir__", listing)):
                if package.__dict__.get(hook_name) is hook:
                    del package.__dict__[hook_name]

    def lookup(name):
        complete()
        if package.__dict__.get("__getattr__") is lookup:
            raise AttributeError(f"module {package.__name__!r} has no attribute {name!r}")
        return getattr(package, name)

    def listing():
        complete()
        return sorted(package.__dict__)

    package.__getattr__, package.__dir__ = lookup, listing


class _WorkerDied(Exception):
    pass


class _MipWorker:
    """Presolved MIP solves, made in worker processes. HiGHS 1.2 writes past a heap block when
    it restarts a presolved MIP at the root and takes a new incumbent back through presolve,
    which kills (or corrupts) the process that solves. The workers are forked by a keeper
    process, which never solves, so each worker it forks is clean, and a worker ends after a
    solve that restarted. The keeper is no child of this process but a grandchild in a session
    of its own, so that neither this process's waits nor signals to its group reach it or its
    workers; while this process is stopped, it stops the workers that solve. It is started as
    the layer starts to load: forked by a process forked for the purpose, which ends at once,
    where this process has one thread (a process forked after HiGHS started its threads waits
    forever on the first task it hands them); else by a fresh interpreter that runs this
    module's text. It ends when its request pipe hangs up, when this process ends or lets it
    go. One serves the whole process, however many copies of the layer it loads (each run of
    an exported program loads one), and the solves of its threads at once, each by a worker of
    its own: each request carries a number, which its reply carries back. Where no keeper can
    be had, presolved solves are made here without presolve."""

    def __init__(self):
        self.pipes = None  # _KeeperPipes, while a keeper serves
        self.keeper = None  # the keeper's process id, while it serves
        self.owner = None  # the process it serves
        self.numbers = itertools.count()  # of the requests
        self.sending = threading.Lock()  # one request written to the pipe at a time
        self.reading = threading.Lock()  # one thread reads the replies, for every thread
        self.arrived = threading.Condition()  # a reply read for another thread, or the end
        self.answered = {}  # request number -> reply, read but not yet taken
        self.changing = threading.Lock()  # one thread starts, serves or stops the keeper
        self.starting = None  # (wait for its starter, _KeeperPipes) until it serves

    def start(self):
        """Starts a keeper where none serves this process or is being started, where
        processes fork (POSIX) and the process limit leaves room for it and its workers. The
        process that starts it is waited for by serve()."""
        with self.changing:
            if self.serves() or self.starting is not None:
                return
            if not hasattr(os, "fork") or not _room_for_workers():
                return
            with contextlib.suppress(OSError):
                self.starting = _keeper_starting()

    def serves(self):
        return self.keeper is not None and self.owner == os.getpid()

    def serve(self):
        """Reaps the process that started the keeper and takes the keeper's id from it: called
        once SciPy is loaded, when that process has long ended, so that the program's start
        does not wait for it."""
        with self.changing:
            if self.starting is None:
                return
            starter_ended, pipes = self.starting
            self.starting = None
            starter_ended()
            reported = _read_exactly(pipes.replies, _LENGTH.size) if pipes.ours() else None
            if reported is None:  # it could not start the keeper, or the pipes are gone
                pipes.close()
                return
            self.keeper, self.pipes = _LENGTH.unpack(reported)[0], pipes
            self.owner = os.getpid()

    def reply(self, request):
        """A worker's reply to `request`, through the keeper: empty where the worker died, None
        where no keeper serves this process or the keeper is gone."""
        if self.serves():
            return self.exchanged(request)
        return None

    def exchanged(self, request):
        """The keeper's reply to `request`; None where the keeper or the pipes are gone (later
        solves are then made here). An interrupted wait stops the keeper, and with it the
        solves of the other threads, which they then make here."""
        try:
            sent = self.sent(request)
            return None if sent is None else self.awaited(*sent)
        except BaseException:
            self.stop_keeper()
            raise

    def sent(self, request):
        """(the number of `request`, the pipes) once it is sent to the keeper; None where the
        keeper is gone (it is then stopped)."""
        with self.sending:
            number, pipes = next(self.numbers), self.pipes
            if self.send(pipes, number, request):
                return number, pipes
        self.stop_keeper()
        return None

    def send(self, pipes, number, request):
        """Whether request `number` went to the keeper on `pipes`: not where it is gone, or
        where the pipes are no longer this process's (closed by the program, their numbers may
        be its files' now)."""
        if pipes is None or not self.serves() or not pipes.ours():
            return False
        try:
            _send_unsignalled(pipes.requests, _NUMBER.pack(number), request)
        except BrokenPipeError:  # the keeper ended before it read the request
            return False
        return True

    def awaited(self, number, pipes):
        """The reply to request `number`, sent on `pipes`, read by this thread or by another
        that waits; None where that keeper is gone."""
        with self.arrived:
            while number not in self.answered:
                if self.pipes is not pipes:
                    return None
                if self.reading.acquire(blocking=False):
                    self.read_for_all(pipes)
                else:
                    self.arrived.wait()
            return self.answered.pop(number)

    def read_for_all(self, pipes):
        """Reads the next reply on `pipes` for whichever thread waits for it, or stops the
        keeper where it is gone, with the reading lock held and self.arrived released
        meanwhile."""
        keeper = self.keeper
        if self.pipes is not pipes:  # stopped since this thread looked
            self.reading.release()
            return
        self.arrived.release()
        try:
            try:
                message = pipes.received(keeper)
            finally:
                self.reading.release()
            if message is None:
                self.stop_keeper()
        finally:
            self.arrived.acquire()
            self.arrived.notify_all()
        if message is not None:
            number = _NUMBER.unpack_from(message)[0]
            self.answered[number] = memoryview(message)[_NUMBER.size:]

    def stop_keeper(self):
        """Hangs up on the keeper, which ends and reaps its workers, and waits until it has
        ended (its end of the replies closes), or kills it where it stays stopped. The threads
        that wait for its replies then make their solves here."""
        with self.changing:
            if not self.serves():
                return
            pipes, keeper = self.pipes, self.keeper
            self.pipes = self.keeper = None
        with self.sending:
            pipes.close_requests()
        with self.reading:
            pipes.hang_up(keeper)
        with self.arrived:
            self.answered.clear()
            self.arrived.notify_all()

    def let_go_in_a_fork(self):
        """In a child forked by the process the keeper serves: closes the child's ends of the
        pipes, so that the keeper ends with that process."""
        pipes = self.pipes or (self.starting and self.starting[1])
        self.pipes = self.keeper = self.starting = None
        # Other threads may have held them at the fork.
        self.changing, self.sending, self.reading = (threading.Lock() for _lock in range(3))
        self.arrived = threading.Condition()
        self.answered = {}
        if pipes is not None:
            pipes.close()


def _process_shared():
    """(the process's one _MipWorker, its one _SolvingThreads), which every copy of the layer
    loaded in it shares: kept in sys.modules as the module _SHARED_MODULE."""
    made = types.ModuleType(_SHARED_MODULE, "The HiGHS layer's MIP worker of this process.")
    made.worker, made.threads = _MipWorker(), _SolvingThreads()
    shared = sys.modules.setdefault(_SHARED_MODULE, made)
    if shared is made:
        atexit.register(made.worker.stop_keeper)
        os.register_at_fork(after_in_child=made.worker.let_go_in_a_fork)
    return shared.worker, shared.threads


# A new name wherever what it holds works otherwise, so that a copy of the layer from another
# build, loaded in the same process, keeps a module of its own.
_SHARED_MODULE = "_gurobipy_highs_workers"


class _SolvingThreads:
    """The threads of this process in optimize(), entered as a context. When the last of
    several that solved at once leaves, the memory freed meanwhile goes back to the system
    (glibc's malloc_trim): the C library gives each thread an arena of its own, which keeps
    what is freed in it, so that a process whose threads solve burst after burst would grow
    with each burst."""

    def __init__(self):
        self.changing = threading.Lock()
        self.inside = 0  # threads in optimize()
        self.together = False  # whether two were there at once since the last left
        self.trim = getattr(ctypes.CDLL(None), "malloc_trim", None)

    def __enter__(self):
        with self.changing:
            self.inside += 1
            self.together |= self.inside > 1

    def __exit__(self, *_exception):
        with self.changing:
            self.inside -= 1
            burst_over = self.inside == 0 and self.together
            self.together &= not burst_over
        if burst_over and self.trim is not None:
            self.trim(0)


class _KeeperPipes:
    """This process's ends of the keeper's pipes (the write end of its requests, the read end
    of its replies), known by what they are rather than by their numbers: a program may close
    descriptors it did not open, as daemonising code does, and its files then take their
    numbers."""

    def __init__(self, requests, replies):
        self.requests, self.replies = requests, replies
        self.identity = {fd: _identity(fd) for fd in (requests, replies)}

    def holds(self, fd):
        """Whether `fd`, one of the two, is still the pipe's end it was."""
        try:
            return _identity(fd) == self.identity[fd]
        except OSError:
            return False

    def ours(self):
        return self.holds(self.requests) and self.holds(self.replies)

    def close(self):
        if self.ours():
            os.close(self.requests)
            os.close(self.replies)

    def received(self, keeper):
        """The next reply, or None where the replies end before a whole one; the keeper is
        killed where it stays stopped (_readable)."""
        return _received(self.replies, functools.partial(_readable, self.replies, keeper))

    def close_requests(self):
        """Hangs up on the keeper, where the requests are still this process's (else it sees
        them hang up already, or its replies without a reader)."""
        if self.holds(self.requests):
            os.close(self.requests)

    def hang_up(self, keeper):
        """After close_requests(): waits until the keeper's end of the replies closes (it is
        killed where it stays stopped), and closes this one, where the replies are still this
        process's."""
        if not self.holds(self.replies):
            return
        with contextlib.suppress(OSError):
            while True:
                _readable(self.replies, keeper)
                if not os.read(self.replies, 1 << 16):
                    break
        os.close(self.replies)


def _identity(fd):
    status = os.fstat(fd)
    return status.st_dev, status.st_ino


def _readable(fd, keeper):
    """Waits until `fd` can be read (or has ended), killing the `keeper` once it has been
    seen stopped for _STOPPED_SECONDS on end (SIGSTOP to it: it cannot serve, and the
    program's solve and end would wait for ever), so that its end of `fd` closes. Where /proc
    does not tell, it waits as long as it takes."""
    watched = select.poll()
    watched.register(fd, select.POLLIN)
    stopped = _StoppedFor()
    while not watched.poll(_STOPPED_LOOK_MS):
        if stopped.too_long(_is_stopped(keeper)):
            with contextlib.suppress(ProcessLookupError):
                os.kill(keeper, signal.SIGKILL)  # its workers die with it


class _StoppedFor:
    """How long a process has been seen stopped on end, from one look at it to the next."""

    def __init__(self):
        self.since = None  # when it was first seen stopped, while it stays so

    def too_long(self, stopped):
        """Whether the process, `stopped` now, has been seen stopped for _STOPPED_SECONDS."""
        if not stopped:
            self.since = None
        elif self.since is None:
            self.since = time.monotonic()
        return self.since is not None and time.monotonic() - self.since >= _STOPPED_SECONDS


# How long a hidden process may stay stopped (by someone else's SIGSTOP: the keeper follows
# the program's own stops) before the program, or the keeper, gives up on it; and how often
# the program looks while it waits for the keeper.
_STOPPED_SECONDS = 2.0
_STOPPED_LOOK_MS = 100


def _send_unsignalled(fd, *parts):
    """_send() where a reader that is gone raises BrokenPipeError in this thread without
    sending SIGPIPE to the process, whatever the program set for it (at its default action,
    SIGPIPE would end the program without a word)."""
    pipe_signal = {signal.SIGPIPE}
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, pipe_signal)
    try:
        _send(fd, *parts)
    except BrokenPipeError:
        if signal.SIGPIPE not in blocked:
            signal.sigtimedwait(pipe_signal, 0)  # the one the write raised, pending here
        raise
    finally:
        if signal.SIGPIPE not in blocked:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, pipe_signal)


# The number a request carries, and its reply with it.
_NUMBER = struct.Struct("<Q")


def _routed_to_worker(milp):
    """milp, with its call of SciPy's HiGHS wrapper made by a worker (milp's own checks and
    result stay here)."""
    if "_highs_wrapper" not in milp.__globals__:
        return milp  # a SciPy laid out differently solves here
    names = dict(milp.__globals__, _highs_wrapper=_highs_by_worker)
    routed = types.FunctionType(milp.__code__, names, milp.__name__, milp.__defaults__,
                                milp.__closure__)
    routed.__kwdefaults__ = milp.__kwdefaults__
    return routed


def _highs_by_worker(*arguments):
    """The HiGHS wrapper's result for `arguments` from a worker, or its exception raised here;
    _WorkerDied where the worker died or no keeper serves this process."""
    reply = _MIP_WORKER.reply(pickle.dumps(arguments, protocol=pickle.HIGHEST_PROTOCOL))
    if not reply:
        raise _WorkerDied()
    solved, value = pickle.loads(reply)
    if not solved:
        raise value
    return value


def _room_for_workers():
    """Whether the process limit leaves room for the keeper, its two workers and their HiGHS
    threads, and for this process's own: where one of them cannot start, HiGHS ends the
    process. The limit counts the threads of every process of the user (root is not held to
    it)."""
    import resource
    limit = resource.getrlimit(resource.RLIMIT_NPROC)[0]
    if limit == resource.RLIM_INFINITY or os.getuid() == 0:
        return True
    threads = ((os.cpu_count() or 1) + 1) // 2  # in a process that solves, its own included
    needed = 1 + 2 * threads + threads - 1
    try:
        return (_threads_running() + needed <= limit
                or _threads_of_user(os.getuid()) + needed <= limit)
    except OSError:
        return False


def _threads_running():
    """The threads of every process on the machine."""
    with open("/proc/loadavg") as load:
        return int(load.read().split()[3].split("/")[1])


def _threads_of_user(uid):
    """The threads of the processes whose real user is `uid`."""
    count = 0
    for name in os.listdir("/proc"):
        if name.isdigit():
            with contextlib.suppress(OSError):
                with open(f"/proc/{name}/status") as status:
                    fields = dict(line.split(":", 1) for line in status if ":" in line)
                if int(fields["Uid"].split()[0]) == uid:
                    count += int(fields["Threads"])
    return count


def _keeper_starting():
    """(a function that waits until the process starting the keeper has ended, this process's
    _KeeperPipes). That process reports the keeper's id on the replies and ends. A start that
    fails leaves nothing it made open."""
    keeper_requests, requests = _pipe()
    try:
        replies, keeper_replies = _pipe()
    except BaseException:
        _close_all((keeper_requests, requests))
        raise
    try:
        start = _fork_keeper if _thread_count() == 1 else _spawn_keeper
        return start(keeper_requests, keeper_replies), _KeeperPipes(requests, replies)
    except BaseException:
        _close_all((requests, replies))
        raise
    finally:
        _close_all((keeper_requests, keeper_replies))


def _pipe():
    """(read end, write end) of a new pipe, both past the standard streams (one of which a
    program may have closed) and closed on exec; where it fails, nothing it made is open."""
    import fcntl
    ends = os.pipe()  # closed on exec
    kept = []
    try:
        for end in ends:
            kept.append(end if end > 2 else fcntl.fcntl(end, fcntl.F_DUPFD_CLOEXEC, 3))
    except BaseException:
        _close_all(kept)
        raise
    finally:
        _close_all(set(ends) - set(kept))
    return tuple(kept)


def _close_all(fds):
    for fd in fds:
        os.close(fd)


def _thread_count():
    try:
        return len(os.listdir("/proc/self/task"))
    except OSError:
        return 0  # unknown


def _fork_keeper(requests, replies):
    """Forks a process that forks the keeper, reports its id and ends; returns a function
    that reaps it."""
    owner = os.getpid()
    middle = os.fork()
    if middle == 0:
        try:
            keeper = os.fork()
            if keeper == 0:
                _keep(requests, replies, owner, shares_pages=True)
            os.write(replies, _LENGTH.pack(keeper))
        finally:
            os._exit(0)
    return functools.partial(_reaped, middle)


def _reaped(pid):
    with contextlib.suppress(ChildProcessError):  # the program may ignore SIGCHLD
        os.waitpid(pid, 0)


# A fresh interpreter's part in starting the keeper: it forks the keeper, which runs the
# layer's text given on a descriptor as the module _KEEPER_MODULE, reports its id and ends.
# Its arguments: the keeper's ends of the pipes, the text's descriptor and file name, the
# program's process id and import path.
_KEEPER_MODULE = "_gurobipy_highs_keeper"
# In the environment of that interpreter alone: "<descriptor>:<token>", the descriptor of the
# text, which the token (random, _START_TOKEN_BYTES long, in hex in the mark) opens, so that
# only the process launched with that descriptor carries a mark that holds.
_KEEPER_START_MARK = "_GUROBIPY_HIGHS_KEEPER_START"
_START_TOKEN_BYTES = 16
_KEEPER_START = f"""
import os, sys
os.environ.pop({_KEEPER_START_MARK!r})
requests, replies, text = (int(fd) for fd in sys.argv[1:4])
keeper = os.fork()
if keeper:
    os.write(replies, keeper.to_bytes(8, "little"))
    os._exit(0)
sys.path[:] = sys.argv[6:]
source = os.pread(text, os.fstat(text).st_size, 0)[{_START_TOKEN_BYTES}:]
os.close(text)
exec(compile(source, sys.argv[4], "exec"), {{"__name__": {_KEEPER_MODULE!r}}})
"""


def _spawn_keeper(requests, replies):
    """Starts the keeper from a fresh interpreter of this installation's Python (no fork of
    this process, whose threads may hold locks), isolated and without site, which runs
    _KEEPER_START and, in the keeper, this module's text up to _KEEPER_LINES: its file's, or
    its text in linecache, where an exported program puts it; nothing of the program's.
    Returns a function that waits for that interpreter to end."""
    import subprocess
    file_name = _spawn_keeper.__code__.co_filename
    source = "".join(linecache.getlines(file_name)[:_KEEPER_LINES]).encode()
    python = _installations_python()
    if not source or python is None or not hasattr(os, "memfd_create"):
        raise FileNotFoundError("no text of the layer, no Python of this installation to run "
                                "it or no memory file")
    text = os.memfd_create("gurobipy-highs")
    try:
        token = os.urandom(_START_TOKEN_BYTES)
        _write_all(text, token + source)
        fds = (requests, replies, text)
        mark = f"{text}:{token.hex()}"
        return subprocess.Popen([python, "-I", "-S", "-c", _KEEPER_START, *map(str, fds),
                                 file_name, str(os.getpid()), *sys.path],
                                env=dict(os.environ, **{_KEEPER_START_MARK: mark}),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, pass_fds=fds).wait
    finally:
        os.close(text)


def _launched_to_start_a_keeper():
    """Whether this process is the one _spawn_keeper launched: the descriptor its start mark
    names is a file that begins with the mark's token. A mark copied from another process's
    environment names no such file here."""
    descriptor, _, token = os.environ.get(_KEEPER_START_MARK, "").partition(":")
    try:
        token, fd = bytes.fromhex(token), int(descriptor)
        return (len(token) == _START_TOKEN_BYTES and stat.S_ISREG(os.fstat(fd).st_mode)
                and os.pread(fd, _START_TOKEN_BYTES, 0) == token)
    except (ValueError, OSError):
        return False


def _end_launch():
    with contextlib.suppress(OSError):  # no standard error to say it on
        os.write(2, b"gurobipy_highs: this process was launched to start the HiGHS layer's "
                    b"keeper, but it runs a program of its own in place of Python's: it ends "
                    b"here, and the program that launched it solves without presolve.\n")
    os._exit(1)


def _installations_python():
    """The interpreter of this Python's installation (bin/pythonX.Y under its base prefix),
    where there is one to run; None in a frozen application. Never sys.executable, which an
    application that embeds Python may name itself as: started, it would run its own program
    again, whatever it is given."""
    major, minor = sys.version_info[:2]
    path = os.path.join(sys.base_exec_prefix, "bin", f"python{major}.{minor}")
    if getattr(sys, "frozen", False) or not os.access(path, os.X_OK):
        return None
    return path


def _keep(requests, replies, owner, shares_pages):
    """The keeper's life, in a session of its own: only its pipes and the standard streams (on
    /dev/null) stay open; a fork of the program copies the pages it shares with it; it serves
    its workers, stopping the one that solves while the program (`owner`) is stopped, and ends
    without running anything of the program's (atexit handlers, buffered output)."""
    try:
        os.setsid()
        pipes = _keep_only((requests, replies))
        _signals_of_its_own()
        if shares_pages:
            _own_pages()
        _keep_workers(*pipes, owner)
    finally:
        os._exit(0)


def _forked(serve, death_signal):
    """(process id, write end of its requests, read end of its replies) of a forked process
    that runs serve(requests, replies) on its ends of the two pipes and gets `death_signal`
    when this process ends."""
    from_parent, to_child = _pipe()
    from_child, to_parent = _pipe()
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
        pipes = _keep_only(pipes)
        _signals_of_its_own()
        _own_pages()
        serve(*pipes)
    finally:
        os._exit(0)


def _die_with_parent(parent, death_signal):
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, death_signal)
    if os.getppid() != parent:
        os._exit(0)  # the parent went before the death signal was set


def _keep_only(pipes):
    """Moves `pipes` to descriptors 3, 4, ... and closes every other descriptor but the
    standard streams, which get /dev/null; returns the pipes' new descriptors."""
    import fcntl
    past_them = 3 + len(pipes)
    moved = [fcntl.fcntl(fd, fcntl.F_DUPFD, past_them) for fd in pipes]
    kept = tuple(range(3, past_them))
    for fd, target in zip(moved, kept):
        os.dup2(fd, target)
    os.closerange(past_them, os.sysconf("SC_OPEN_MAX"))
    null = os.open(os.devnull, os.O_RDWR)  # on a closed standard stream, if any
    for stream in range(3):
        if stream != null:
            os.dup2(null, stream)
    if null > 2:
        os.close(null)
    return kept


def _signals_of_its_own():
    """Signals as a hidden process takes them: none of the program's Python handlers runs
    here, none is blocked, SIGCHLD is the default (it reaps its children by waiting for them),
    an interrupt is ignored (the program answers it) and so is SIGPIPE."""
    signal.pthread_sigmask(signal.SIG_SETMASK, ())
    for number in signal.valid_signals():
        if callable(signal.getsignal(number)):
            signal.signal(number, signal.SIG_DFL)
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)  # a pipe whose reader is gone raises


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


def _keep_workers(requests, replies, owner):
    """The keeper: it loads HiGHS's wrapper for its workers and serves the program's requests
    (_Keeping). When the requests hang up, or the replies lose their reader, even while
    workers solve, or at SIGTERM, its workers are ended and reaped."""
    workers = set()
    signal.signal(signal.SIGTERM, lambda _signal, _frame: _end_workers(workers))
    try:
        solve = functools.partial(_solve_requests, _highs_alone())
        with contextlib.suppress(BrokenPipeError):  # the program let go of the replies
            _Keeping(requests, replies, owner, lambda: _Worker(workers, solve)).serve()
    finally:
        _end_workers(workers)


def _end_workers(workers):
    for pid in workers:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    for pid in workers:
        with contextlib.suppress(ChildProcessError):
            os.waitpid(pid, 0)
    os._exit(0)


class _Keeping:
    """The keeper's service: each request goes to a worker of its own, the first that waits,
    warmed up, so that the solves of the program's threads run side by side, each within its
    own time limit. A worker serves request after request until one of its solves restarts
    HiGHS's presolve (after which its heap cannot be trusted) or it dies; the reply of a worker
    that died, or that could not be forked, is empty. _SPARE_WORKERS wait at the start, and
    at least one always waits: the next is forked as a request takes the last, so that the
    next request does not wait for a fork. While the program (`owner`) is stopped, so are the
    workers that solve."""

    def __init__(self, requests, replies, owner, fork_worker):
        self.requests, self.replies, self.owner = requests, replies, owner
        self.fork_worker = fork_worker
        self.waiting = collections.deque(
            filter(None, (self.forked() for _worker in range(_SPARE_WORKERS))))
        self.solving = {}  # the reply descriptor of a worker that solves -> (_Worker, number)

    def serve(self):
        """Until the requests hang up or the replies lose their reader."""
        while True:
            ready = self.ready()
            if ready.get(self.replies):
                return
            for fd in ready.keys() & self.solving.keys():
                self.pass_on(*self.solving.pop(fd))
            if self.requests in ready:
                message = _received(self.requests)
                if message is None:
                    return
                self.hand_over(message)
            for worker, _number in self.solving.values():
                worker.watch(self.owner)

    def ready(self):
        """{descriptor: events} of the requests, the replies (only an error: no reader) and the
        replies of the workers that solve; looked at every _OWNER_WATCH_MS while one does."""
        watched = select.poll()
        watched.register(self.requests, select.POLLIN)
        watched.register(self.replies, 0)
        for fd in self.solving:
            watched.register(fd, select.POLLIN)
        return dict(watched.poll(_OWNER_WATCH_MS if self.solving else None))

    def hand_over(self, message):
        """Hands the request in `message` (its number first) to a waiting worker."""
        number = message[:_NUMBER.size]
        worker = self.waiting.popleft() if self.waiting else self.forked()
        self.keep_one_waiting()
        if worker is None:
            _send(self.replies, number)  # an empty reply: the program makes the solve
            return
        worker.take(memoryview(message)[_NUMBER.size:])
        self.solving[worker.replies] = (worker, number)

    def pass_on(self, worker, number):
        """Passes the reply of `worker` on to the program, and keeps the worker waiting where
        it serves on and is needed."""
        reply, serves_on = worker.reply()
        _send(self.replies, number, reply)
        if serves_on and len(self.waiting) < _SPARE_WORKERS:
            self.waiting.appendleft(worker)
        else:
            worker.reap()
        self.keep_one_waiting()

    def keep_one_waiting(self):
        if not self.waiting:
            self.waiting.extend(filter(None, [self.forked()]))

    def forked(self):
        """A new worker; None where it cannot be forked (its requests are then made by the
        program)."""
        try:
            return self.fork_worker()
        except OSError:
            return None


# The workers that wait, warmed up, while the keeper is idle.
_SPARE_WORKERS = 2


class _Worker:
    """The keeper's handle on one worker process, which answers its requests in turn;
    `workers` holds the process ids of those alive."""

    def __init__(self, workers, solve):
        self.pid, self.requests, self.replies = _forked(solve, signal.SIGKILL)
        workers.add(self.pid)
        self.workers = workers
        self.stopped = False  # by the keeper, while the program is
        self.stopped_by_others = _StoppedFor()
        self.began = None  # the CPU seconds of its solving thread as its solve began
        self.restart = None  # those as its solve's restart was seen

    def take(self, request):
        """Hands the worker its request. A worker that died replies nothing; one stopped by
        someone else, which would not read the request, is killed."""
        if _is_stopped(self.pid):
            os.kill(self.pid, signal.SIGKILL)
        self.began, self.restart = _solving_seconds(self.pid), None
        self.stopped_by_others = _StoppedFor()
        with contextlib.suppress(BrokenPipeError):
            _send(self.requests, request)

    def reply(self):
        """(the worker's reply, whether it serves on), the reply empty where it died."""
        message = _received(self.replies)
        if message is None:
            return b"", False
        return memoryview(message)[1:], message[0] == _SERVES_ON

    def watch(self, owner):
        """What the keeper looks at while the worker solves."""
        self.follow(owner)
        self.give_up_if_stopped()
        self.watch_restart()

    def follow(self, owner):
        """Stops the worker where `owner` is stopped, and continues it where it is not."""
        stopped = _is_stopped(owner)
        if stopped != self.stopped:
            os.kill(self.pid, signal.SIGSTOP if stopped else signal.SIGCONT)
            self.stopped = stopped

    def give_up_if_stopped(self):
        """Kills the worker that someone else stopped (SIGSTOP to it) and that stays stopped
        for _STOPPED_SECONDS: the program then makes its solve."""
        if self.stopped_by_others.too_long(not self.stopped and _is_stopped(self.pid)):
            os.kill(self.pid, signal.SIGKILL)

    def watch_restart(self):
        """Kills the worker whose solve restarted HiGHS's presolve at the root and, past
        _RESTART_GRACE and ten times as long as it took to restart, has not yet told the
        model after the restart: HiGHS 1.2 can loop there for ever, past its own time limit
        (the program then solves without presolve). The times are the CPU seconds of the
        worker's solving thread, which stand still while it is stopped or waits for a CPU."""
        log = _log_of(self.pid)
        now = _solving_seconds(self.pid)
        if _RESTARTING not in log or _AFTER_RESTART in log or None in (now, self.began):
            return
        if self.restart is None:
            self.restart = now
        elif now - self.restart > max(_RESTART_GRACE, 10 * (self.restart - self.began)):
            os.kill(self.pid, signal.SIGKILL)

    def reap(self):
        """Ends the worker (its requests hang up), which may have ended, and waits for it."""
        os.close(self.requests)
        os.close(self.replies)
        os.waitpid(self.pid, 0)
        self.workers.discard(self.pid)


# How often a keeper looks whether the program is stopped, and at the worker's log, while a
# worker solves.
_OWNER_WATCH_MS = 50
# What HiGHS's log says as it restarts its presolve at the root, and once it has.
_RESTARTING = b", restarting"
_AFTER_RESTART = b"Model after restart"
# How long HiGHS may take, at least, from its restart to the model after it, in CPU seconds.
_RESTART_GRACE = 1.0


def _stat_fields(path):
    """The fields of the /proc stat file at `path` after the command's name; None where it
    cannot be read."""
    try:
        with open(path, "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _solving_seconds(pid):
    """The CPU seconds that the main thread of process `pid` has used (HiGHS solves on it);
    None where /proc does not show them."""
    fields = _stat_fields(f"/proc/{pid}/task/{pid}/stat")
    if fields is None:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _log_of(pid):
    """The console log of worker `pid` (its standard output, a memory file) so far; empty
    where /proc does not show it."""
    try:
        with open(f"/proc/{pid}/fd/1", "rb") as log:
            return log.read()
    except OSError:
        return b""


def _is_stopped(pid):
    """Whether process `pid` is stopped (by SIGSTOP, SIGTSTP, ...); False where /proc does not
    tell."""
    fields = _stat_fields(f"/proc/{pid}/stat")
    return fields is not None and fields[:1] == [b"T"]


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
            # Line by line, so that the keeper reads a restart as HiGHS tells it.
            line_buffered = 1
            with contextlib.suppress(ValueError):  # a C library without `stdout` by name
                self.libc.setvbuf(ctypes.c_void_p.in_dll(self.libc, "stdout"), None,
                                  line_buffered, 0)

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
        _write_all(fd, part)


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _received(fd, readable=lambda: None):
    """The next message on the pipe `fd`, or None where it ends before a whole one; readable()
    waits before each read."""
    head = _read_exactly(fd, _LENGTH.size, readable)
    return None if head is None else _read_exactly(fd, _LENGTH.unpack(head)[0], readable)


def _read_exactly(fd, size, readable=lambda: None):
    buffer = bytearray(size)
    view = memoryview(buffer)
    done = 0
    while done < size:
        readable()
        read = os.readv(fd, [view[done:]])
        if read == 0:
            return None
        done += read
    return buffer


# A fresh interpreter that runs this text to be the keeper stops here: it is given the text
# up to this line alone, which it compiles in a tenth of the time of the whole.
if __name__ == _KEEPER_MODULE:
    _keep(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[5]), shares_pages=False)
_KEEPER_LINES = sys._getframe().f_lineno

# A process launched to start a keeper that loads the layer is not Python running _KEEPER_START
# but an application that runs its program whatever it is given: it ends here, before it runs
# the program again (which solves without presolve then).
if _launched_to_start_a_keeper():
    _end_launch()

# The process's one MIP worker. Its keeper, where none serves yet, is started as the layer starts
# to load, before NumPy and SciPy (a process forked later would share, and so copy as this one
# writes, every page they fill), and forks the first worker while the program builds its
# model; it serves once SciPy is loaded (solving.py).
_MIP_WORKER, _SOLVING_THREADS = _process_shared()
_MIP_WORKER.start()
