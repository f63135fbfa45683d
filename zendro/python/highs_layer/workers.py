# The worker processes of HiGHS's presolved MIP solves (_MipWorker): a keeper started as the
# layer starts to load, and the workers it forks, each serving solves until one restarts
# HiGHS's presolve; the memory of the process's threads that solve (_SolvingThreads); and the
# loading of SciPy's modules: HiGHS's wrapper alone for the keeper and its workers, the
# solvers for this process.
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
import linecache
import math
import os
import pickle
import queue
import select
import signal
import socket
import stat
import struct
import sys
import threading
import time
import types
import weakref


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


def _under(lock, change, *arguments):
    """change(*arguments), run holding `lock`, which is let go whatever is raised, wherever:
    the `with` and its block are one line, so that no line event (where a trace function may
    raise) falls between taking the lock and the block's handler that lets it go."""
    with lock: return change(*arguments)  # noqa: E701


def _one_change(method):
    """`method`, run holding its object's `lock` (_under)."""
    @functools.wraps(method)
    def changed(self, *arguments):
        return _under(self.lock, method, self, *arguments)
    return changed


class _WorkerDied(Exception):
    pass


class _WorkerEnded(Exception):
    """A worker's connection ended before its reply: `took_request` says whether the worker had
    read the request (it died with it) or not (it had ended, or ended, before it read it)."""

    def __init__(self, took_request):
        super().__init__()
        self.took_request = took_request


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
    forever on the first task it hands them); else by a fresh interpreter of this Python. It
    ends when its channel hangs up, when this process ends or lets it go. One serves the whole
    process, however many copies of the layer it loads (each run of an exported program loads
    one).
    Each thread's request goes straight to a worker of its own, on a connection (a socket)
    that the keeper handed this process: a worker that waits here, else one the keeper hands
    over as the thread asks (it keeps workers ready, forked ahead: _Keeping). Given back after
    its reply, one worker waits for good (the lasting one); the others wait _LINGER_SECONDS for
    a request, then end, so that the threads of a burst find theirs again in the next. Where no
    keeper can be had, presolved solves are made here without presolve."""

    def __init__(self):
        self.channel = None  # _KeeperChannel, while a keeper serves
        self.keeper = None  # the keeper's process id, while it serves
        self.owner = None  # the process it serves
        # Each lock is re-entrant: a signal handler that solves may run while its thread holds
        # one (and the state holds together after each line of a change).
        self.changing = threading.RLock()  # one thread starts, serves or stops the keeper
        self.starting = None  # (wait for its starter, _KeeperChannel) until it serves
        # _StartsBackOff of keepers, while the next solve is to start one where an interrupt
        # stopped the last
        self.restarting = None
        self.fetching = threading.RLock()  # one thread at a time asks the keeper for a worker
        self.pooling = threading.RLock()  # over the links below
        self.links = set()  # the _WorkerLink of each worker this process holds
        self.waiting = []  # those of workers that wait for a request here
        self.lasting = None  # the link whose worker waits for good

    def start(self):
        """Starts a keeper where none serves this process or is being started, where
        processes fork (POSIX) and the process limit leaves room for it and its workers. The
        process that starts it is waited for by serve()."""
        _under(self.changing, self.started)

    def started(self):
        if self.serves() or self.starting is not None:
            return
        if not hasattr(os, "fork") or not _room_for_workers():
            return
        with contextlib.suppress(OSError):
            self.starting = _keeper_starting()

    def serves(self):
        return self.keeper is not None and self.owner == os.getpid()

    def changing_here(self):
        """Whether this thread is halfway through a change of the keeper or of the links."""
        return self.changing._is_owned() or self.pooling._is_owned()

    def serve(self):
        """Reaps the process that started the keeper and takes the keeper's id from it: called
        once SciPy is loaded, when that process has long ended, so that the program's start
        does not wait for it."""
        _under(self.changing, self.served)

    def served(self):
        if self.starting is None:
            return
        (starter_ended, channel), self.starting = self.starting, None
        try:
            starter_ended()
            keeper = channel.reported_keeper()
            if keeper is None:  # it could not start the keeper, or the channel is gone
                channel.close()
                return
            self.keeper, self.channel, self.owner = keeper, channel, os.getpid()
        finally:  # where an interrupt came first: the keeper ends as the channel closes
            if self.channel is not channel:
                channel.close()

    def restarted(self):
        """Starts a keeper where an interrupt stopped the last and none serves, unless the
        starts since have failed and the back-off waits for more asks."""
        backing_off = self.restarting
        if backing_off is None or self.serves():
            return
        if self.starting is None:
            backing_off.asked()
            if backing_off.waits():
                return
            self.started()
        self.served()
        if self.serves():
            self.restarting = None
        else:
            backing_off.failed()

    def reply(self, request):
        """A worker's reply to `request`: empty where the worker died, None where no keeper
        serves this process or none could be had, or where this thread is halfway through a
        change of the keeper or the links (a signal handler's solve, made here then)."""
        if self.changing_here():
            return None
        if not self.serves():
            _under(self.changing, self.restarted)
        if self.serves():
            return self.exchanged(request)
        return None

    def exchanged(self, request):
        """A worker's reply to `request`, from a worker that waits here, else from one fresh
        from the keeper; empty where the worker died with the request; None where no worker
        could be had (where the keeper is gone, later solves are made here too). A worker that
        ended while it waited is passed over. An interrupted wait stops the keeper, and with
        it the solves of the other threads, which they then make here, and closes the link
        this thread held; the next solve starts a new keeper (restarted())."""
        holding = _Holding()
        try:
            while True:
                link, fresh = self.taken(holding)
                if link is None:
                    return None
                reply = self.replied(link, fresh, request)
                if reply is not None:
                    return reply
        except BaseException:
            self.restarting = self.restarting or _StartsBackOff()
            holding.close()
            self.stop_keeper()
            raise

    def replied(self, link, fresh, request):
        """The reply to `request` of the worker on `link`, which is given back after it; empty
        where the worker died with the request, or was `fresh` from the keeper; None where it
        had ended before (its link is dropped). Kept out of exchanged(): an exception raised on
        the line of a `try` inside another's block (a trace function may raise one there)
        passes the outer handler by (Python 3.11)."""
        try:
            reply, serves_on = link.exchanged(request, lasting=link is self.lasting)
        except _WorkerEnded as ended:
            self.dropped(link)
            return b"" if fresh or ended.took_request else None
        self.given_back(link, serves_on)
        return reply

    def taken(self, holding):
        """(a link to a worker of this thread's own, whether it is fresh from the keeper):
        the lasting one where it waits, else the last given back, else one the keeper hands
        over; (None, True) where none can be had. `holding` holds it (_Holding)."""
        link = _under(self.pooling, self.waiting_link, holding)
        return (self.fetched(holding), True) if link is None else (link, False)

    def waiting_link(self, holding):
        """The lasting link where it waits, else the last given back, no longer waiting and
        held by `holding`; None where none waits."""
        holding.link = None
        if not self.waiting:
            return None
        at = self.waiting.index(self.lasting) if self.lasting in self.waiting else -1
        holding.link = self.waiting.pop(at)
        return holding.link

    def fetched(self, holding):
        """A link to a worker that the keeper hands over, the lasting one where there is none,
        held by `holding`; None where the keeper could not fork one or is gone (it is then
        stopped)."""
        held = _under(self.pooling, self.held_with_one_more)
        handed = _under(self.fetching, self.handed_over, held, holding)
        if handed is None:
            self.stop_keeper()
            return None
        if not handed:
            return None
        link = holding.linked(handed)
        _under(self.pooling, self.held, link)
        return link

    def held_with_one_more(self):
        return len(self.links) - len(self.waiting) + 1

    def handed_over(self, held, holding):
        """What the keeper answers as it is asked for a worker, this process's threads holding
        `held` with it (_KeeperChannel.worker_handed); 0 where no keeper serves."""
        return self.channel.worker_handed(self.keeper, held, holding) if self.serves() else 0

    def held(self, link):
        self.links.add(link)
        self.lasting = self.lasting or link

    def given_back(self, link, serves_on):
        """After its reply: the link waits for this process's next request, where its worker
        serves on and the link was not let go of meanwhile; else it is dropped."""
        if not (serves_on and _under(self.pooling, self.kept_waiting, link)):
            self.dropped(link)

    def kept_waiting(self, link):
        if link not in self.links:
            return False
        self.waiting.append(link)
        return True

    def dropped(self, link):
        """Closes `link`, where it is still this process's (its worker ends), and forgets it."""
        _under(self.pooling, self.forgotten, link)

    def forgotten(self, link):
        link.close()
        self.links.discard(link)
        if self.lasting is link:
            self.lasting = None

    def stop_keeper(self):
        """Hangs up on the keeper, which ends its workers and itself, and waits until it has
        ended (its end of the channel closes), or kills it where it stays stopped. The threads
        that wait for its workers' replies then make their solves here."""
        served = _under(self.changing, self.no_longer_served)
        if served is not None:
            try:
                _under(self.fetching, served[0].hang_up, served[1])
            finally:
                self.let_go_of_links()

    def no_longer_served(self):
        """(the channel, the keeper) that served this process, which no longer serves it; None
        where none did."""
        if not self.serves():
            return None
        served = self.channel, self.keeper
        self.channel = self.keeper = None
        return served

    def let_go_of_links(self):
        """Forgets every link, and closes those that wait (a thread that holds one closes it
        as it ends)."""
        _under(self.pooling, self.none_held)

    def none_held(self):
        self.closed_links(lambda _link: True)
        self.links, self.lasting = set(), None

    def let_go_of_lingering(self):
        """Closes the links that wait here, but the lasting one: called as no thread is in
        optimize(), so that their workers end now rather than after _LINGER_SECONDS, when this
        end would stay open until a later solve. The keeper keeps workers ready for the next
        burst. A signal handler's solve that breaks into a change of the links leaves them to
        it."""
        if not self.changing_here():
            _under(self.pooling, self.closed_links, lambda link: link is not self.lasting)

    def closed_links(self, chosen):
        """Closes the links that wait and are chosen(link), and forgets them. Each is closed
        before it is forgotten: one closed but still listed counts as one whose worker has
        ended."""
        for link in [link for link in self.waiting if chosen(link)]:
            link.close()
            self.waiting.remove(link)
            self.links.discard(link)
            if self.lasting is link:
                self.lasting = None

    def let_go_in_a_fork(self):
        """In a child forked by the process the keeper serves: closes the child's ends of the
        channel and of the links, so that the keeper and the workers end with that process."""
        channel = self.channel or (self.starting and self.starting[1])
        links = self.links
        self.channel = self.keeper = self.starting = self.lasting = self.restarting = None
        self.links, self.waiting = set(), []
        # Other threads may have held them at the fork.
        self.changing, self.fetching, self.pooling = (threading.RLock() for _lock in range(3))
        for link in links:
            link.close()
        if channel is not None:
            channel.close()


def _process_shared():
    """(the process's one _MipWorker, its one _SolvingThreads, its one _HighsHere), which every
    copy of the layer loaded in it shares: kept in sys.modules as the module _SHARED_MODULE."""
    made = types.ModuleType(_SHARED_MODULE, "The HiGHS layer's MIP worker of this process.")
    made.worker = _MipWorker()
    made.threads = _SolvingThreads(made.worker.let_go_of_lingering)
    made.highs = _HighsHere()
    shared = sys.modules.setdefault(_SHARED_MODULE, made)
    if shared is made:
        atexit.register(made.worker.stop_keeper)
        os.register_at_fork(after_in_child=made.worker.let_go_in_a_fork)
        os.register_at_fork(after_in_child=made.threads.let_go_in_a_fork)
        os.register_at_fork(after_in_child=made.highs.let_go_in_a_fork)
    return shared.worker, shared.threads, shared.highs


# A new name wherever what it holds works otherwise, so that a copy of the layer from another
# build, loaded in the same process, keeps a module of its own.
_SHARED_MODULE = "_gurobipy_highs_in_process"


class _SolvingThreads:
    """The threads of this process in optimize() (solving()).
    They take turns at the layer's own work, its Python and NumPy: one thread at a time holds
    the turn, which passes to the others in the order they asked for it, and a thread leaves it
    while HiGHS solves for it (aside()), here or in a worker. Threads that run Python at once
    hand the interpreter's lock to each other at every call that lets go of it, and each waits
    for it back: 8 threads that solved small MIPs at once took two and a half times as long as
    one after another. A thread that has held the turn for _TURN_SECONDS of its CPU time passes
    it on where others wait, as it counts its work (pass_on_when_due()). A thread waits for the
    turn until its time limit runs out at most, and then goes on out of turn, so that it ends on
    time; and it goes on out of turn while the threads starve for a CPU (starved()), as on a
    busy machine: there a program gets the more CPU time the more of its threads run, which
    outweighs what the interpreter's lock costs them (8 threads that solved small MIPs beside
    16 busy processes took half as long again in turns as out of turn).
    The turn belongs to a thread, not to a call: a solve started inside an optimize() of the same
    thread (by a signal handler, or a callback) goes on with the turn its thread holds.
    When the last of several that solved at once leaves, the memory freed meanwhile goes back
    to the system (glibc's malloc_trim): the C library gives each thread an arena of its own,
    which keeps what is freed in it, so that a process whose threads solve burst after burst
    would grow with each burst; and `at_rest()` runs whenever the last thread leaves."""

    def __init__(self, at_rest):
        self.turns = _Turns()
        self.at_rest = at_rest
        self.starving = False  # whether a thread in optimize() last found that it starved
        # The id of each thread in optimize() -> (when it last looked whether it starved, the
        # seconds it had run and waited for a CPU when it last judged it).
        self.looks = {}
        self.trim = getattr(ctypes.CDLL(None), "malloc_trim", None)

    def solving(self, deadline):
        """A context manager: the calling frame's thread in optimize() while its block runs,
        its time limit running out at `deadline` (time.perf_counter()), in turn."""
        return _InOptimize(self, _Call(threading.get_ident(), sys._getframe(1), deadline))

    def left(self, call):
        """After `call` has left optimize()."""
        thread_out, rest, burst_over = self.turns.left(call)
        if thread_out:
            self.looks.pop(call.thread, None)
        if rest:
            self.at_rest()
        if burst_over and self.trim is not None:
            self.trim(0)

    @contextlib.contextmanager
    def aside(self):
        """Leaves the turn to the others while the block runs, where this thread holds it, and
        asks for it again after, where this thread is in optimize() (and not halfway through a
        change of the turns)."""
        if self.turns.changing_here():
            yield
            return
        me = threading.get_ident()
        self.turns.given_up(me)
        try:
            yield
        finally:
            call = self.turns.innermost(me)
            if call is not None:
                self.take_turn(call)

    def pass_on_when_due(self):
        """Passes the turn on, where others wait for it, once this thread has held it for
        _TURN_SECONDS of its CPU time, and waits for it back."""
        if self.turns.changing_here():
            return
        call = self.turns.passed_on(threading.get_ident())
        if call is not None:
            self.take_turn(call)

    def take_turn(self, call):
        """Takes the turn for `call`'s thread where nobody holds it, else waits until it is
        handed over or the call's time limit runs out, when it goes on without it; where the
        threads starve, it goes on without it at once, unless a thread whose time limit has run
        out goes on (which then shares the interpreter's lock with the one that holds the turn
        alone). While it waits, it drops every _STALE_LOOK_SECONDS the calls that no longer
        run (an exception left them behind)."""
        starved = self.starved(call.thread)
        while True:
            waited = self.turns.asked(call, starved)
            if waited is None:
                return
            handed, seconds = waited
            if not handed.acquire(timeout=seconds):
                self.turns.drop_stale_everywhere()

    def starved(self, me):
        """Whether the threads in optimize() starve for a CPU: whether the last that judged it
        waited for one more than _STARVED_WAIT times as long as it ran, over _TURN_SECONDS or
        more of the time it could run (ran or waited) since it last judged it. This thread
        (`me`) judges it where it has looked _STARVED_LOOK_SECONDS or more ago (each look lets
        go of the interpreter's lock), and where the system tells."""
        looked_at, before = self.looks.get(me, (-math.inf, None))
        looking_at = time.perf_counter()
        if looking_at - looked_at < _STARVED_LOOK_SECONDS:
            return self.starving
        now = _ran_and_queued()
        if now is None:
            return self.starving
        if before is None or now[0] - before[0] + now[1] - before[1] >= _TURN_SECONDS:
            if before is not None:
                self.starving = now[1] - before[1] > _STARVED_WAIT * (now[0] - before[0])
            before = now
        self.looks[me] = looking_at, before
        return self.starving

    def let_go_in_a_fork(self):
        """In a forked child, which has the forking thread alone."""
        self.turns = self.turns.forked(threading.get_ident())
        self.looks = {}  # the child's thread has run and waited anew


class _Call:
    """One call of optimize(): its thread, the frame it runs in (it runs while that frame is on
    its thread's stack) and when its time limit runs out (time.perf_counter())."""

    def __init__(self, thread, frame, deadline):
        self.thread, self.frame, self.deadline = thread, frame, deadline


class _InOptimize:
    """`call` in optimize() while the block runs, in turns of `threads`; none where its thread
    is halfway through a change of the turns (a signal handler's solve): the call then goes on
    out of turn and changes nothing of theirs, so that the change goes on as it was, and the
    call does not wait for a turn that no other thread can pass on while this one holds their
    lock."""

    def __init__(self, threads, call):
        self.threads, self.call = threads, call

    def __enter__(self):
        if self.threads.turns.changing_here():
            self.call = None
            return
        self.threads.turns.entered(self.call)
        try:
            self.threads.take_turn(self.call)
        except BaseException:  # an interrupted wait: no exit follows
            self.threads.left(self.call)
            raise

    def __exit__(self, *_exception):
        if self.call is not None:
            self.threads.left(self.call)


class _Turns:
    """The calls in optimize() and the line of their threads for the turn, the first of which
    holds it. Each change is one method, under one lock, and the state holds together after
    each of its lines: where an exception (an interrupt) stops a change, or a call's exit,
    halfway, what is left behind is a call whose frame no longer runs, which drop_stale()
    drops, as the thread's next call enters or as another waits for the turn."""

    def __init__(self):
        self.lock = threading.RLock()  # a signal handler that solves may run while it is held
        self.calls = {}  # thread id -> its calls in optimize(), the innermost last
        self.line = []  # the ids of the threads that hold or wait for the turn, in order
        self.handing = {}  # thread id -> the lock it waits on for the turn, released to wake it
        self.holder = (None, 0.0)  # (the holder, its CPU seconds as it took the turn)
        self.together = False  # whether two threads were in optimize() at once since

    def changing_here(self):
        """Whether this thread is halfway through a change of the turns: a signal handler's
        solve that runs then takes no part in them."""
        return self.lock._is_owned()

    @_one_change
    def entered(self, call):
        self.drop_stale({call.thread: sys._getframe()})
        self.handing.setdefault(call.thread, _locked())
        self.calls.setdefault(call.thread, []).append(call)
        self.together |= len(self.calls) > 1

    @_one_change
    def left(self, call):
        """(whether `call`'s thread has no call left, whether no thread has, whether several
        threads were in optimize() since the last time none was)."""
        calls = self.calls.get(call.thread, [])
        if call in calls:
            calls.remove(call)
        if not calls:
            self.gone(call.thread)
        self.wake()  # an outer call of the thread may wait for the turn the inner one held
        rest = not self.calls
        burst_over, self.together = rest and self.together, self.together and not rest
        return not calls, rest, burst_over

    def gone(self, thread):
        """Forgets `thread`, which has no call in optimize(), and wakes the next in line."""
        if thread in self.line:
            self.line.remove(thread)
        self.calls.pop(thread, None)
        self.handing.pop(thread, None)
        self.wake()

    @_one_change
    def innermost(self, thread):
        return self.innermost_held(thread)

    def innermost_held(self, thread):
        calls = self.calls.get(thread)
        return calls[-1] if calls else None

    @_one_change
    def asked(self, call, starved):
        """None where `call`'s thread holds the turn, or goes on out of turn (its time limit
        has run out, or the threads starve); else (the lock it waits on, for how many seconds
        at most), it being in line."""
        me = call.thread
        if me not in self.calls:  # dropped as stale: it goes on as it would out of turn
            return None
        if not self.line or self.line[0] == me:
            self.took(me)
            return None
        left = call.deadline - time.perf_counter()
        if left <= 0.0 or (starved and not self.any_late()):
            self.leave_line(me)
            return None
        if me not in self.line:
            self.line.append(me)
        return self.handing.setdefault(me, _locked()), min(left, _STALE_LOOK_SECONDS)

    def took(self, me):
        """`me` holds the turn: the first in line."""
        if me not in self.line:
            self.line.insert(0, me)
        if self.holder[0] != me:
            self.holder = (me, time.thread_time())

    def any_late(self):
        """Whether the time limit of a call in optimize() has run out."""
        now = time.perf_counter()
        return any(call.deadline <= now for calls in self.calls.values() for call in calls)

    @_one_change
    def given_up(self, me):
        self.leave_line(me)

    def leave_line(self, me):
        """`me` leaves the line, and the turn where it holds it."""
        if me in self.line:
            self.line.remove(me)
        if self.holder[0] == me:
            self.holder = (None, 0.0)
        self.wake()

    @_one_change
    def passed_on(self, me):
        """Where `me` has held the turn for _TURN_SECONDS of its CPU time and others wait: it
        goes to the end of the line, and its innermost call is returned (to wait for the
        turn); else None."""
        holder, taken_at = self.holder
        if (self.line[:1] != [me] or len(self.line) < 2 or holder != me
                or time.thread_time() - taken_at < _TURN_SECONDS):
            return None
        self.line.append(self.line.pop(0))
        self.holder = (None, 0.0)
        self.wake()
        return self.innermost_held(me)

    def wake(self):
        """Wakes the thread first in line, where it waits."""
        handed = self.handing.get(self.line[0]) if self.line else None
        if handed is not None and handed.locked():
            with contextlib.suppress(RuntimeError):  # woken meanwhile by a signal handler's solve
                handed.release()

    @_one_change
    def drop_stale_everywhere(self):
        running = sys._current_frames()
        self.drop_stale({thread: running.get(thread) for thread in self.calls})

    def drop_stale(self, stacks):
        """Drops the calls of the threads in `stacks` (thread id -> the frame it runs; None
        where it has ended) whose frames are not on their thread's stack; a thread left with
        none is gone()."""
        for thread, frame in stacks.items():
            if thread not in self.calls:
                continue
            running = set(map(id, _frames_of(frame)))
            calls = [call for call in self.calls[thread] if id(call.frame) in running]
            if calls:
                self.calls[thread] = calls
            else:
                self.gone(thread)

    def forked(self, me):
        """The state of a child forked by `me`, which has that thread alone."""
        child = _Turns()
        if me in self.calls:
            child.calls = {me: list(self.calls[me])}
            child.handing = {me: _locked()}
            child.line = [me] if self.line[:1] == [me] else []
            child.holder = self.holder if self.holder[0] == me else (None, 0.0)
        return child


def _locked():
    lock = threading.Lock()
    lock.acquire()
    return lock


def _frames_of(frame):
    """`frame` and those it was called from."""
    while frame is not None:
        yield frame
        frame = frame.f_back


# How long a thread holds the turn at the layer's own work while others wait for it, in CPU
# seconds.
_TURN_SECONDS = 0.02
# A thread starves that waits for a CPU more than this many times as long as it runs on one (it
# gets less than a fifth of one). On 8 CPUs, 8 threads that solved small MIPs waited less than
# 3 times as long as they ran in 95% of their looks on a quiet machine (where the workers'
# threads run beside them), and more than 8 times as long in 90% beside 16 busy processes, at
# nice 10.
_STARVED_WAIT = 4
# How often a thread looks whether the threads starve, at most.
_STARVED_LOOK_SECONDS = 0.1
# How often a thread that waits for the turn looks for calls that no longer run.
_STALE_LOOK_SECONDS = 0.5


def _ran_and_queued():
    """(seconds on a CPU, seconds waiting for one while it could run) of this thread; None
    where the system does not tell."""
    try:
        with open("/proc/thread-self/schedstat", "rb") as stat:
            ran, queued = stat.read().split()[:2]
        return int(ran) / 1e9, int(queued) / 1e9
    except (OSError, ValueError):
        return None


class _HighsHere:
    """Runs HiGHS in this process (its LP solves, and MIP solves without presolve), in the
    calling thread but for one whose HiGHS threads a fork left behind: HiGHS starts threads for
    each thread that calls it, and a process forked by a thread that has called it has none of
    them, so HiGHS would wait there for ever, in that thread's next solve. That thread (the one
    that forked the process, the only one of its parent's there) hands its calls to a thread of
    the layer's own (_HighsThread), made at its first call, which ends with it; every other
    thread calls HiGHS itself."""

    def __init__(self):
        # .called: whether this thread has called HiGHS; .forked: whether it did so before a
        # fork, in another process; .stand_in: the _HighsThread that calls it for it here
        self.own = threading.local()

    def run(self, function, *arguments, **keywords):
        """function(*arguments, **keywords), called in this thread or, where its HiGHS threads
        were left behind by a fork, by the stand-in."""
        if self.left_behind():
            return self.stand_in().ran(functools.partial(function, *arguments, **keywords))
        self.own.called = True
        return function(*arguments, **keywords)

    def left_behind(self):
        """Whether this thread's HiGHS threads were left behind by a fork."""
        return getattr(self.own, "forked", False)

    def stand_in(self):
        thread = getattr(self.own, "stand_in", None)
        if thread is None:
            thread = self.own.stand_in = _HighsThread()
        return thread

    def let_go_in_a_fork(self):
        """In a forked child: the forking thread's HiGHS threads, and its stand-in, stayed
        behind."""
        self.own.stand_in = None
        if getattr(self.own, "called", False):
            self.own.forked = True


class _HighsThread:
    """A thread that makes the calls handed to it, one after another, and ends as this object
    goes: a process whose last thread but this one ends then ends too."""

    def __init__(self):
        self.calls = queue.SimpleQueue()
        threading.Thread(target=_calls_made, args=(self.calls,), name="HiGHS",
                         daemon=True).start()
        weakref.finalize(self, self.calls.put, None).atexit = False

    def ran(self, function):
        """function()'s result, or its exception raised here. The call is made whatever comes
        meanwhile: an exception that a signal handler raises in this thread is raised once it
        has returned, as where HiGHS solves in the thread itself."""
        call = _HighsCall(function)
        self.calls.put(call)
        return call.answer()


def _calls_made(calls):
    for call in iter(calls.get, None):
        call.make()


class _HighsCall:
    """One call handed to a _HighsThread, and its outcome."""

    def __init__(self, function):
        self.function = function
        self.made = _locked()  # released once the call has returned
        self.result = self.error = None

    def make(self):
        try:
            self.result = self.function()
        except BaseException as error:  # raised in the thread that waits for it
            self.error = error
        finally:
            self.made.release()

    def answer(self):
        """The call's result or its exception, once it has returned; an exception raised
        meanwhile in the waiting thread (by a signal handler) is raised then instead."""
        interrupted = None
        while True:
            try:
                self.made.acquire()
                break
            except BaseException as raised:
                interrupted = interrupted or raised
        if interrupted is not None:
            raise interrupted
        if self.error is not None:
            raise self.error
        return self.result


class _KeeperChannel:
    """This process's end of its channel to the keeper (a socket of packets), known by what it
    is rather than by its number: a program may close descriptors it did not open, as
    daemonising code does, and its files then take their numbers."""

    def __init__(self, fd):
        self.fd, self.identity = fd, _identity(fd)

    def ours(self):
        return _same_file(self.fd, self.identity)

    def close(self):
        if self.ours():
            os.close(self.fd)

    def reported_keeper(self):
        """The keeper's process id, which its starter reports first; None where the channel
        ends first or is no longer this process's."""
        reported = _read_exactly(self.fd, _PID.size) if self.ours() else None
        return None if reported is None else _PID.unpack(reported)[0]

    def worker_handed(self, keeper, held, holding):
        """The process id of a worker the keeper hands over as it is asked, this process's
        threads holding `held` workers with it, the descriptor of its connection put in
        `holding` (_Holding) as it comes; 0 where it could not fork one; None where it is gone
        (the channel ended, or is no longer this process's). The keeper is killed where it
        stays stopped (_ready)."""
        if not self.ours():
            return None
        flags = socket.MSG_CMSG_CLOEXEC
        try:
            with _socket_on(self.fd) as channel:
                channel.send(_WANTED.pack(held), socket.MSG_NOSIGNAL)
                _ready(self.fd, keeper)
                packet, holding.fds, _, _ = socket.recv_fds(channel, _PID.size, 1, flags)
        except OSError:
            return None
        if len(packet) != _PID.size or not holding.fds:  # the keeper is gone, or forked none
            holding.close()
            return None if len(packet) != _PID.size else 0
        holding.fds[0] = _past_standard_streams(holding.fds[0])
        return _PID.unpack(packet)[0]

    def hang_up(self, keeper):
        """Tells the keeper to end (the channel ends for it), waits until its end closes (it is
        killed where it stays stopped), and closes this one, where the channel is still this
        process's; closed also where an interrupt ends the wait."""
        if not self.ours():
            return
        try:
            with contextlib.suppress(OSError), _socket_on(self.fd) as channel:
                channel.shutdown(socket.SHUT_WR)
                while True:
                    _ready(self.fd, keeper)
                    if not os.read(self.fd, _PID.size):
                        break
        finally:
            os.close(self.fd)


class _Holding:
    """What a thread holds of its worker: the descriptor the keeper handed over (`fds`) until
    it is made the thread's link, and the link. Each is put here on the line that makes it, so
    that close() closes what an exception leaves held, wherever it comes."""

    def __init__(self):
        self.fds = []
        self.link = None

    def linked(self, pid):
        """The link to worker `pid` on the descriptor held, which the link holds from now on."""
        self.link = _WorkerLink(pid, self.fds[0])
        self.fds = []
        return self.link

    def close(self):
        """Closes what is held (a link closed before stays so: _WorkerLink.close)."""
        while self.fds:
            os.close(self.fds.pop())
        if self.link is not None:
            self.link.close()


class _WorkerLink:
    """This process's end of its connection to one worker (a socket), known by what it is (see
    _KeeperChannel)."""

    def __init__(self, pid, fd):
        self.pid, self.fd, self.identity = pid, fd, _identity(fd)

    def close(self):
        if _same_file(self.fd, self.identity):
            os.close(self.fd)

    def exchanged(self, request, lasting):
        """(the worker's reply to `request`, whether it serves on). After it the worker waits
        for the next request for good where `lasting`, else _LINGER_SECONDS. _WorkerEnded
        where the connection ends first; a worker that stays stopped is killed (_ready).
        A worker ends with a request it has not read in full only where it never solves it:
        the connection then ends for this end with a reset, not at its end."""
        if not _same_file(self.fd, self.identity):
            raise _WorkerEnded(took_request=False)
        linger = math.inf if lasting else _LINGER_SECONDS
        waited = functools.partial(_ready, self.fd, self.pid)
        try:
            with _socket_on(self.fd) as link:
                _send_on(link, waited, _LINGER.pack(linger), request)
                waited(select.POLLIN)  # the reply comes after the solve
                message = _message_on(link, waited)
        except (BrokenPipeError, ConnectionResetError):
            raise _WorkerEnded(took_request=False) from None
        if message is None:
            raise _WorkerEnded(took_request=True)
        return memoryview(message)[1:], message[0] == _SERVES_ON


def _identity(fd):
    status = os.fstat(fd)
    return status.st_dev, status.st_ino


def _same_file(fd, identity):
    """Whether `fd` is still the file whose _identity() was `identity`."""
    try:
        return _identity(fd) == identity
    except OSError:
        return False


@contextlib.contextmanager
def _socket_on(fd):
    """A socket object on the descriptor `fd`, which stays open after the block."""
    wrapped = socket.socket(fileno=fd)
    try:
        yield wrapped
    finally:
        wrapped.detach()


def _send_on(connection, waited, *parts):
    """Sends the message made of `parts` on the socket `connection` after its length, in as
    few calls as it takes, calling waited(select.POLLOUT) where it takes no more for now;
    where the reader is gone, BrokenPipeError is raised in this thread and no SIGPIPE is sent
    to the process, whatever the program set for it (at its default action, it would end the
    program without a word)."""
    views = [memoryview(part) for part in (_LENGTH.pack(sum(map(len, parts))), *parts)]
    while views:
        try:
            sent = connection.sendmsg(views, [], socket.MSG_NOSIGNAL | socket.MSG_DONTWAIT)
        except BlockingIOError:
            waited(select.POLLOUT)
            continue
        while sent >= len(views[0]):
            sent -= len(views.pop(0))
            if not views:
                return
        views[0] = views[0][sent:]


def _message_on(connection, waited):
    """The next message on the socket `connection`, or None where it ends before a whole one;
    waited(select.POLLIN) where a read would wait."""
    head = _exactly_on(connection, _LENGTH.size, waited)
    return None if head is None else _exactly_on(connection, _LENGTH.unpack(head)[0], waited)


def _exactly_on(connection, size, waited):
    buffer = bytearray(size)
    view = memoryview(buffer)
    done = 0
    while done < size:
        try:
            read = connection.recv_into(view[done:], 0, socket.MSG_DONTWAIT)
        except BlockingIOError:
            waited(select.POLLIN)
            continue
        if read == 0:
            return None
        done += read
    return buffer


def _ready(fd, process, event=select.POLLIN):
    """Waits until `fd` is ready for `event` (or has ended), killing `process` (the keeper, or
    a worker) once it has been seen stopped for _STOPPED_SECONDS on end (SIGSTOP to it: it
    cannot serve, and the program's solve and end would wait for ever), so that its end of
    `fd` closes. Where /proc does not tell, it waits as long as it takes."""
    watched = select.poll()
    watched.register(fd, event)
    stopped = _StoppedFor()
    while not watched.poll(_STOPPED_LOOK_MS):
        if stopped.too_long(_is_stopped(process)):
            with contextlib.suppress(ProcessLookupError):
                os.kill(process, signal.SIGKILL)  # a keeper's workers die with it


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
# the program's own stops) before the program gives up on it; and how often the program looks
# while it waits for one.
_STOPPED_SECONDS = 2.0
_STOPPED_LOOK_MS = 500
# How long a worker given back beside the lasting one waits for a request before it ends.
_LINGER_SECONDS = 2.0
# The program's packet that asks the keeper for a worker, with the number of workers its
# threads hold with it; the keeper's answer, a process id (0: none); and the seconds a worker
# waits after its reply, which a request begins with.
_WANTED = struct.Struct("<I")
_PID = struct.Struct("<Q")
_LINGER = struct.Struct("<d")


def _routed_to_worker(milp):
    """milp, with its call of SciPy's HiGHS wrapper made by a worker (milp's own checks and
    result stay here)."""
    if "_highs_wrapper" not in milp.__globals__:
        return functools.partial(_HIGHS_HERE.run, milp)  # a SciPy laid out otherwise: here
    names = dict(milp.__globals__, _highs_wrapper=_highs_by_worker)
    routed = types.FunctionType(milp.__code__, names, milp.__name__, milp.__defaults__,
                                milp.__closure__)
    routed.__kwdefaults__ = milp.__kwdefaults__
    return routed


def _highs_by_worker(*arguments):
    """The HiGHS wrapper's result for `arguments` from a worker, or its exception raised here;
    _WorkerDied where the worker died or none could be had. Its time limit counts from now:
    the request carries the moment it runs out, and the worker gives HiGHS what is left.
    Other threads take their turns while it waits."""
    options = arguments[-1]
    deadline = time.monotonic() + options["time_limit"] if "time_limit" in options else None
    request = pickle.dumps((deadline, arguments), protocol=pickle.HIGHEST_PROTOCOL)
    with _SOLVING_THREADS.aside():
        reply = _MIP_WORKER.reply(request)
    if not reply:
        raise _WorkerDied()
    solved, value = pickle.loads(reply)
    if not solved:
        raise value
    return value


def _room_for_workers():
    """Whether the process limit leaves room for the keeper, its two workers and their HiGHS
    threads, and for this process's own HiGHS threads: where one of them cannot start, HiGHS
    ends the process."""
    return _room_for_threads(1 + 2 * _HIGHS_THREADS + _HIGHS_THREADS - 1)


def _room_to_fork_ahead():
    """Whether the process limit leaves room for one more worker forked ahead, and after it for
    as many threads of the program as there are CPUs, each solving here (with its HiGHS
    threads): workers forked ahead never take the room the program's own threads need."""
    return _room_for_threads(_HIGHS_THREADS + _MOST_READY * _HIGHS_THREADS)


def _room_for_threads(needed):
    """Whether the process limit leaves room for `needed` more threads. It counts the threads
    of every process of the user (root is not held to it)."""
    import resource
    limit = resource.getrlimit(resource.RLIMIT_NPROC)[0]
    if limit == resource.RLIM_INFINITY or os.getuid() == 0:
        return True
    try:
        return (_threads_running() + needed <= limit
                or _threads_of_user(os.getuid()) + needed <= limit)
    except OSError:
        return False


# The threads of a process that solves with HiGHS, its own included.
_HIGHS_THREADS = ((os.cpu_count() or 1) + 1) // 2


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
    _KeeperChannel). That process reports the keeper's id on the channel and ends. It is
    forked from this thread where it is the process's only one and its HiGHS threads are here
    (the keeper's workers call HiGHS in their copy of it), else launched. A start that fails
    leaves nothing it made open."""
    ours, keepers = _socket_pair(socket.SOCK_SEQPACKET)
    try:
        alone = _thread_count() == 1 and not _HIGHS_HERE.left_behind()
        start = _fork_keeper if alone else _spawn_keeper
        return start(keepers), _KeeperChannel(ours)
    except BaseException:
        os.close(ours)
        raise
    finally:
        os.close(keepers)


def _pipe():
    """(read end, write end) of a new pipe, closed on exec and past the standard streams;
    where it fails, nothing it made is open."""
    return _both_past_standard_streams(os.pipe())


def _socket_pair(kind):
    """The two descriptors of a new pair of connected Unix sockets of `kind`, as _pipe()."""
    return _both_past_standard_streams(
        tuple(end.detach() for end in socket.socketpair(socket.AF_UNIX, kind)))


def _both_past_standard_streams(ends):
    """`ends`, two descriptors closed on exec, each moved past the standard streams (one of
    which a program may have closed); where it fails, neither is open."""
    kept = []
    try:
        for end in ends:
            kept.append(_past_standard_streams(end))
    except BaseException:
        _close_all(kept + list(ends[len(kept) + 1:]))
        raise
    return tuple(kept)


def _past_standard_streams(fd):
    """`fd`, closed on exec, where it is past the standard streams; else a copy of it past
    them, closed on exec, and `fd` is closed (also where no copy can be made)."""
    if fd > 2:
        return fd
    import fcntl
    try:
        return fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 3)
    finally:
        os.close(fd)


def _close_all(fds):
    for fd in fds:
        os.close(fd)


def _thread_count():
    try:
        return len(os.listdir("/proc/self/task"))
    except OSError:
        return 0  # unknown


def _fork_keeper(channel):
    """Forks a process that forks the keeper, on the keeper's end of the `channel`, reports
    its id there and ends; returns a function that reaps it."""
    owner = os.getpid()
    middle = os.fork()
    if middle == 0:
        try:
            keeper = os.fork()
            if keeper == 0:
                _keep(channel, owner, shares_pages=True)
            os.write(channel, _PID.pack(keeper))
        finally:
            os._exit(0)
    return functools.partial(_reaped, middle)


def _reaped(pid):
    with contextlib.suppress(ChildProcessError):  # the program may ignore SIGCHLD
        os.waitpid(pid, 0)


# A fresh interpreter's part in starting the keeper: it forks the keeper, which runs the
# layer's text given on a descriptor as the module _KEEPER_MODULE, reports its id and ends.
# Its arguments: the keeper's end of the channel, the text's descriptor and file name, the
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
channel, text = int(sys.argv[1]), int(sys.argv[2])
keeper = os.fork()
if keeper:
    os.write(channel, keeper.to_bytes(8, "little"))
    os._exit(0)
sys.path[:] = sys.argv[5:]
source = os.pread(text, os.fstat(text).st_size, 0)[{_START_TOKEN_BYTES}:]
os.close(text)
exec(compile(source, sys.argv[3], "exec"), {{"__name__": {_KEEPER_MODULE!r}}})
"""


def _spawn_keeper(channel):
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
        fds = (channel, text)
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


def _keep(channel, owner, shares_pages):
    """The keeper's life, in a session of its own: only its end of the `channel` and the
    standard streams (on /dev/null) stay open; a fork of the program copies the pages it
    shares with it; it serves its workers, stopping those that solve while the program
    (`owner`) is stopped, and ends without running anything of the program's (atexit
    handlers, buffered output)."""
    try:
        os.setsid()
        kept = _keep_only((channel,))
        _signals_of_its_own()
        if shares_pages:
            _own_pages()
        _keep_workers(*kept, owner)
    finally:
        os._exit(0)


def _forked(serve, death_signal):
    """(process id, this end of its connection (a socket), the read end of its status pipe)
    of a forked process that runs serve(connection, status) on its ends of the two and gets
    `death_signal` when this process ends; where the fork fails, nothing it made is open."""
    ends = _socket_pair(socket.SOCK_STREAM)
    try:
        ends += _pipe()
        parent = os.getpid()
        pid = os.fork()
    except BaseException:
        _close_all(ends)
        raise
    connection, its_connection, status, its_status = ends
    if pid == 0:
        _serve_as_process(parent, death_signal, (its_connection, its_status), serve)
    _close_all((its_connection, its_status))
    return pid, connection, status


def _serve_as_process(parent, death_signal, kept, serve):
    """The forked child's life: `death_signal` comes when `parent` ends; only the descriptors
    `kept` and the standard streams (on /dev/null) stay open; it copies the pages it shares
    with `parent`; it runs `serve(*kept)` and ends without running anything of the parent's
    (atexit handlers, buffered output)."""
    try:
        _die_with_parent(parent, death_signal)
        kept = _keep_only(kept)
        _signals_of_its_own()
        _own_pages()
        serve(*kept)
    finally:
        os._exit(0)


def _die_with_parent(parent, death_signal):
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, death_signal)
    if os.getppid() != parent:
        os._exit(0)  # the parent went before the death signal was set


def _keep_only(fds):
    """Moves `fds` to descriptors 3, 4, ... and closes every other descriptor but the standard
    streams, which get /dev/null; returns their new descriptors."""
    import fcntl
    past_them = 3 + len(fds)
    moved = [fcntl.fcntl(fd, fcntl.F_DUPFD, past_them) for fd in fds]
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


def _keep_workers(channel, owner):
    """The keeper: it loads HiGHS's wrapper for its workers and hands them to the program
    (_Keeping). When the channel ends, even while workers solve, or at SIGTERM, its workers are
    ended and reaped."""
    workers = set()
    signal.signal(signal.SIGTERM, lambda _signal, _frame: _end_workers(workers))
    try:
        solve = functools.partial(_solve_requests, _highs_alone())
        with socket.socket(fileno=channel) as program:
            _Keeping(program, owner, lambda: _Worker(workers, solve)).serve()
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
    """The keeper's service: as the program (`owner`) asks, it hands over a worker it keeps
    ready, warmed up, on its connection, so that each of the program's threads has a worker of
    its own at once, whose solve runs within its own time limit; it keeps _READY_AT_START ready
    until the program first asks, then as many as the program's threads held at once when they
    last asked (up to _MOST_READY), and one once _LINGER_SECONDS have passed without a
    request; none where the process limit is near (_room_to_fork_ahead), where it forks each as
    the program asks. A worker serves the program's requests on its connection alone, telling
    the keeper on its status pipe as each solve begins and ends; it ends when its connection
    closes, when no request comes for as long as the last said, after a solve that restarted
    HiGHS's presolve (its heap cannot be trusted then) or where it dies, and the keeper reaps
    it. While a worker solves, the keeper watches it (_Worker.watch).
    A worker that ends before it is ready (where it cannot read /proc, say) counts as a failed
    start; after each failed start in a row the keeper forks none until the program has asked
    twice as many times as after the one before, up to _MOST_ASKS_BETWEEN_STARTS: meanwhile
    the program makes its solves itself, as without a keeper."""

    def __init__(self, program, owner, fork_worker):
        self.program, self.owner, self.fork_worker = program, owner, fork_worker
        self.workers = {}  # the status descriptor of each worker alive -> its _Worker
        self.ready = []  # those not handed over, the last forked last
        self.wanted = _READY_AT_START  # how many to keep ready
        self.asked = None  # when the program last asked
        self.starts = _StartsBackOff()  # of workers

    def serve(self):
        """Until the program hangs up."""
        while True:
            events = self.polled()
            for fd in events.keys() & self.workers.keys():
                self.take_status(self.workers[fd])
            if self.program.fileno() in events:
                asked = self.program.recv(_WANTED.size)
                if not asked:
                    return
                self.hand_over(*_WANTED.unpack(asked))
            solving = [worker for worker in self.workers.values() if worker.solving]
            if solving:
                owner_stopped = _is_stopped(self.owner)
                for worker in solving:
                    worker.watch(owner_stopped)
            self.keep_ready()

    def polled(self):
        """{descriptor: events} of the channel and the workers' status pipes: at once where
        more workers are to be forked, and every _OWNER_WATCH_MS while a worker solves."""
        watched = select.poll()
        watched.register(self.program, select.POLLIN)
        for fd in self.workers:
            watched.register(fd, select.POLLIN)
        return dict(watched.poll(self.next_look_ms()))

    def next_look_ms(self):
        """The milliseconds until the keeper has something to do but wait; None for none."""
        if len(self.ready) < self.wanted:
            return 0
        if any(worker.solving for worker in self.workers.values()):
            return _OWNER_WATCH_MS
        letting_go = self.letting_go_at()
        if letting_go is not None:
            return math.ceil(max(0.0, letting_go - time.monotonic()) * 1000)
        return None

    def letting_go_at(self):
        """When the workers kept ready beyond one are let go: _LINGER_SECONDS after the program
        last asked; None where it has not asked yet, or where one is kept."""
        if self.asked is None or self.wanted <= 1:
            return None
        return self.asked + _LINGER_SECONDS

    def take_status(self, worker):
        """Takes in what `worker` told, and reaps it where it has ended."""
        if worker.told():
            if worker.started:
                self.starts.succeeded()
            return
        del self.workers[worker.status]
        if worker in self.ready:
            self.ready.remove(worker)
        worker.reap()
        if not worker.started:
            self.starts.failed()

    def hand_over(self, held):
        """Hands the program a worker kept ready (a new one where none is, or where it is
        stopped by someone else, and would not read its requests), or an answer that names
        none where none could be forked (the program then makes the solve); its threads hold
        `held` workers with this one."""
        if self.asked is None:  # the start's second ready worker is the next solve's
            self.wanted = 1
        self.asked = time.monotonic()
        self.starts.asked()
        self.wanted = max(self.wanted, min(held, _MOST_READY))
        worker = self.ready.pop(0) if self.ready else self.forked()
        if worker is not None and _is_stopped(worker.pid):
            os.kill(worker.pid, signal.SIGKILL)  # reaped as its status pipe ends
            worker = self.forked()
        if worker is None:
            self.program.send(_PID.pack(0))
        else:
            worker.hand_to(self.program)

    def keep_ready(self):
        """Forks one more worker to keep ready where fewer are than wanted and the process
        limit leaves room for it beside the program's threads (_room_to_fork_ahead); once the
        program has not asked for _LINGER_SECONDS, keeps one and lets the others go."""
        letting_go = self.letting_go_at()
        if letting_go is not None and time.monotonic() >= letting_go:
            self.wanted = 1
            while len(self.ready) > 1:
                self.ready.pop().let_go()
        if len(self.ready) < self.wanted:
            worker = self.forked() if _room_to_fork_ahead() else None
            if worker is None:  # no more now: none until the program asks again
                self.wanted = len(self.ready)
            else:
                self.ready.append(worker)

    def forked(self):
        """A new worker; None where it cannot be forked, or the keeper waits for asks after a
        failed start."""
        if self.starts.waits():
            return None
        try:
            worker = self.fork_worker()
        except OSError:
            return None
        self.workers[worker.status] = worker
        return worker


class _StartsBackOff:
    """The asks that pass before a process is started again after failed starts: after each
    failed start in a row, twice as many as after the one before, up to
    _MOST_ASKS_BETWEEN_STARTS."""

    def __init__(self):
        self.failed_starts = 0  # of the processes started last, one after another
        self.asks_before_start = 0  # how many more times it is asked for before a start

    def asked(self):
        self.asks_before_start = max(0, self.asks_before_start - 1)

    def waits(self):
        return self.asks_before_start > 0

    def succeeded(self):
        self.failed_starts = 0

    def failed(self):
        self.failed_starts += 1
        self.asks_before_start = min(2 ** self.failed_starts, _MOST_ASKS_BETWEEN_STARTS)


# How many workers a keeper keeps ready until the program first asks (for its first solve and
# the next), and the most it keeps ready for the program's threads.
_READY_AT_START = 2
_MOST_READY = max(_READY_AT_START, os.cpu_count() or 1)
# The most times the program asks for a worker, after failed starts, before the keeper forks
# again.
_MOST_ASKS_BETWEEN_STARTS = 64


class _Worker:
    """The keeper's handle on one worker process: its connection until it is handed over, its
    status pipe, and what the keeper watches while it solves; `workers` holds the process ids
    of those alive."""

    def __init__(self, workers, solve):
        self.pid, self.connection, self.status = _forked(solve, signal.SIGKILL)
        workers.add(self.pid)
        self.workers = workers
        self.solving = False
        self.stopped = False  # by the keeper, while the program is
        self.started = False  # whether it told that it is ready
        self.began = None  # the CPU seconds of its solving thread as its solve began
        self.restart = None  # those as its solve's restart was seen

    def hand_to(self, program):
        """Sends the program, on the socket `program`, this worker's id and connection."""
        socket.send_fds(program, [_PID.pack(self.pid)], [self.connection])
        self.let_go()

    def let_go(self):
        """Closes the keeper's end of the worker's connection: a worker not handed over ends."""
        os.close(self.connection)
        self.connection = None

    def told(self):
        """Takes in what the worker wrote on its status pipe since: whether a solve began, and
        whether it still solves; False where the worker has ended."""
        told = os.read(self.status, 1 << 10)
        if not told:
            return False
        self.started |= _STARTED in told
        if _BEGINS in told:
            self.began, self.restart = _solving_seconds(self.pid), None
        self.solving = told.endswith(_BEGINS)
        if not self.solving and self.stopped:  # stopped as it ended its solve
            os.kill(self.pid, signal.SIGCONT)
            self.stopped = False
        return True

    def watch(self, owner_stopped):
        """What the keeper looks at while the worker solves, the program `owner_stopped` or
        not."""
        self.follow(owner_stopped)
        self.watch_restart()

    def follow(self, stopped):
        """Stops the worker where the program is `stopped`, and continues it where not."""
        if stopped != self.stopped:
            os.kill(self.pid, signal.SIGSTOP if stopped else signal.SIGCONT)
            self.stopped = stopped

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
        """Waits for the worker, which has ended, and closes what the keeper held of it."""
        _close_all(fd for fd in (self.status, self.connection) if fd is not None)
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


def _solve_requests(highs, connection, status):
    """The worker: for each request on its `connection`, the HiGHS wrapper's result or the
    exception it raised, after a byte that says whether it serves on; on its `status` pipe,
    _STARTED once it is ready, _BEGINS as each solve begins and _ENDED as it ends. It ends after a solve whose log shows
    a restart, and where no request comes within the seconds the last one said (before the
    first, it waits for good). A first request, of nothing, starts HiGHS's threads and runs
    what every answer runs before the program's first request comes."""
    log = _HighsLog()
    _answer(highs, log, _request_of_nothing())
    os.write(status, _STARTED)
    linger = math.inf
    while _requested_within(connection, linger):
        message = _received(connection)
        if message is None:
            return
        linger = _LINGER.unpack_from(message)[0]
        os.write(status, _BEGINS)
        restarted, reply = _answer(highs, log, memoryview(message)[_LINGER.size:])
        os.write(status, _ENDED)
        _send(connection, bytes([_ENDS if restarted else _SERVES_ON]), reply)
        if restarted:
            return


def _requested_within(connection, seconds):
    """Whether a request (or the connection's end) comes on `connection` within `seconds`."""
    watched = select.poll()
    watched.register(connection, select.POLLIN)
    return bool(watched.poll(None if math.isinf(seconds) else math.ceil(seconds * 1000)))


def _answer(highs, log, request):
    """(whether the solve restarted, the reply's bytes) for one request's bytes: the moment
    its time limit runs out (None for none), and the wrapper's arguments, whose time limit is
    what is left of it."""
    deadline, (*arrays, options) = pickle.loads(request)
    options = dict(options, **_CONSOLE_LOG)
    if deadline is not None:
        options["time_limit"] = max(0.0, deadline - time.monotonic())
    log.clear()
    try:
        reply = (True, _with_arrays(highs(*arrays, options)))
    except Exception as error:
        reply = (False, error)
    return log.shows_restart(), pickle.dumps(reply, protocol=pickle.HIGHEST_PROTOCOL)


_SERVES_ON, _ENDS = 1, 0
# What a worker writes on its status pipe once it is ready, as a solve begins, and as it ends.
_STARTED, _BEGINS, _ENDED = b"S", b"B", b"E"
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
    """A MIP of one binary column and no rows, as milp hands its arrays over, without a time
    limit."""
    import numpy as np  # the keeper loads NumPy after the fork
    no_rows = np.zeros(0)
    arguments = (np.zeros(1), np.zeros(2, np.int32), np.zeros(0, np.int32), no_rows, no_rows,
                 no_rows, np.zeros(1), np.ones(1), np.ones(1, np.uint8), {})
    return pickle.dumps((None, arguments), protocol=pickle.HIGHEST_PROTOCOL)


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
    _keep(int(sys.argv[1]), int(sys.argv[4]), shares_pages=False)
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
_MIP_WORKER, _SOLVING_THREADS, _HIGHS_HERE = _process_shared()
_MIP_WORKER.start()
