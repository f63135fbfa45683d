# Solving with HiGHS and checking a point: the _Solver chain (one optimize() call), SciPy's
# milp and linprog calls with their node caps, column scales and row equilibration (a presolved
# MIP solve in a worker process: see workers.py), the polish of a MIP point with its integers
# fixed, and _holds, the check of a point against the original rows, bounds and indicator
# constraints. A row no point can meet makes the model infeasible here before any solve; an
# LP's answer and a MIP's status other than optimal, infeasible or an iteration limit are
# decided here; the rest go to vouching.

import decimal
import importlib
import itertools
import math
import time

import numpy as np
import scipy.sparse as sp


Bounds, LinearConstraint, linprog, milp = _scipy_solvers()
_MIP_WORKER.serve()
_milp_in_worker = _routed_to_worker(milp)


# Relative MIP gap handed to HiGHS: far below the 1e-6 that answers are checked against.
_MIP_REL_GAP = 1e-9
# Tolerance of the check of a MIP point, in the units of each row's continuous variables:
# well below the margin of 1e-5 that separates the sides of a strict comparison.
_CHECK_TOL = 1e-8
# Below this a row's sides are too close for the tolerance to tell, in the units the check
# reads them in: a point of HiGHS's that misses rows by less, where no point is found that
# holds them exactly, is answered for with those rows eased by it. Half the margin of 1e-6
# that keeps the two cases of an equality comparison apart, so that no comparison's cases
# meet in a row so eased.
_EASED_TOL = 5e-7
# Integer variables of a checked point hold integral values to within this.
_INTEGRALITY_CHECK_TOL = 1e-9
# Relative rounding allowed in a row's activity, as a few units in the last place.
_ROUNDING = 1e-15
# The same for a point that must hold its rows exactly, but for one unit in the last place.
_EXACT_ROUNDING = 2.0 ** -52
# HiGHS's branch and bound over a box of integer values visits about two nodes per
# combination of values at most; past this many per combination (and _MIN_NODE_CAP) it is
# going round in circles, as it can on a free column fixed by rows near 1e14 (250,000 nodes for
# 3,456 combinations, for minutes, past its own time limit). Such a solve gives no answer. Boxes
# of more than _MAX_CAPPED_COMBINATIONS combinations are not capped.
_NODES_PER_COMBINATION = 2
_MIN_NODE_CAP = 1000
_MAX_CAPPED_COMBINATIONS = 10 ** 6
# Objective values (in the objective's unit, without its constant: see _Problem) closer than
# this, relative to their size or to 1, count as the same.
_OBJECTIVE_TOL = 1e-9
# Continuous columns whose values may reach 10**this or more are solved in scaled units.
_SCALED_COLUMN_EXPONENT = 4
# HiGHS refuses a model with a matrix entry of this magnitude or more ("Model error").
_HIGHS_LARGE_VALUE = 1e15
# A small MIP with a row whose largest entry reaches this is solved once more with such rows
# equilibrated: HiGHS's own scaling can leave the optimum of rows like these wrong.
_EQUILIBRATED_ROW_ENTRY = 1e6
# Every budget of the steps that analyse, search or cross-check is multiplied by this: the
# answer of a model those budgets do not cut is the same at any factor.
_BUDGET_FACTOR = 1.0
# A node of HiGHS's MIP solve counts as this many readings of its matrix (see _Work): the
# simplex iterations of its LPs, which HiGHS does not report for a MIP, and its cuts.
_HIGHS_NODE_READS = 100
# Indicator constraints without a finite big-M are solved by branching on their indicator
# variables, up to this many combinations of their values (one solve each).
_MAX_BRANCHED_SOLVES = 2 ** 6


class _Answer:
    """A solve's answer. `bound`: the bound HiGHS proved on a MIP's objective, or that an LP's
    duals prove (in the terms of `objective`), where it gave one."""

    __slots__ = ("status", "x", "objective", "mip_gap", "bound", "nodes", "iterations",
                 "is_mip", "note", "reduced", "duals")

    def __init__(self, status, x=None, objective=None, mip_gap=0.0, bound=None, nodes=0,
                 iterations=0, is_mip=False, note=None):
        self.status = status
        self.x = x
        self.objective = objective
        self.mip_gap = mip_gap
        self.bound = bound
        self.nodes = nodes
        self.iterations = iterations
        self.is_mip = is_mip
        self.note = note
        self.reduced = None  # an LP's reduced costs behind its `bound`, where known
        self.duals = None  # and its row duals


class _OutOfTime(Exception):
    pass


# How SciPy's linprog words an optimum of HiGHS's whose residuals fail its own check.
_RESIDUAL_MESSAGE = "The solution does not satisfy the constraints within the required tolerance"


def _status_of(result):
    if result.status == 0:
        return GRB.OPTIMAL
    if result.status == 1:
        return GRB.TIME_LIMIT if "Time limit" in result.message else GRB.ITERATION_LIMIT
    if "Model error" in result.message:
        return GRB.NUMERIC  # HiGHS refused the model: no verdict on it
    if result.status == 2:
        return GRB.INFEASIBLE
    if result.status == 3:
        return GRB.UNBOUNDED
    if "unbounded or infeasible" in result.message:
        return GRB.INF_OR_UNBD
    return GRB.NUMERIC


def _rows_cannot_hold(problem):
    """True when a row's least or greatest activity over the variables' bounds lies beyond
    its other side, or its sides cross, by more than a check of a point allows, so that the
    model has no point whatever HiGHS would say. A row with no terms (activity 0) is judged
    as _holds judges it; a row with terms by a wider margin, _FEASIBILITY_TOL relative to its
    unit, its side and its terms at that bound: one that only some tolerance could meet is
    left to the solves."""
    A = problem.A
    m = A.shape[0]
    if m == 0:
        return False
    rows = np.repeat(np.arange(m), np.diff(A.indptr))
    empty = np.diff(A.indptr) == 0
    unit = np.maximum(1.0, _row_maxima(A))
    with np.errstate(invalid="ignore", over="ignore"):
        low, high, _li, _hi, low_sum, high_sum, low_count, high_count = _activity_parts(
            rows, A.data, problem.lb[A.indices], problem.ub[A.indices], m)
        least = np.where(low_count > 0, -np.inf, low_sum)
        greatest = np.where(high_count > 0, np.inf, high_sum)

        def room(side, terms):
            size = np.bincount(rows, weights=np.abs(terms), minlength=m)
            return np.where(empty, _CHECK_TOL + _ROUNDING * np.abs(side),
                            _FEASIBILITY_TOL * np.fmax(np.fmax(unit, np.abs(side)), size))

        return bool(np.any((least - problem.hi > room(problem.hi, low))
                           | (problem.lo - greatest > room(problem.lo, high))
                           | (problem.lo - problem.hi > np.fmax(room(problem.lo, high),
                                                                room(problem.hi, low)))))


def _moved_sides_note(moved, answer):
    """What the log says of the sides of rows of integers moved onto their lattice (see
    _SidesMoved): where the answer's point lies past one as written, that the check admitted
    it and the answer is not the exact one; else, where a value the row reaches lies just
    past one, that the answer is the exact one; else nothing (the move cut no value the row
    takes)."""
    said = "A constraint over integers has a side {:.2g} from {}, which the tolerance of " \
        f"{_EASED_TOL:g} cannot tell from it: the answer is "
    admitted = 0.0 if answer.x is None else moved.missed_by(answer.x)
    if admitted > 0.0:
        return said.format(admitted, "the value its terms take at the answer") + \
            "one that holds that constraint only within the tolerance, not the exact one"
    reached = moved.nearest_reached()
    if reached is None:
        return None
    return said.format(reached, "a value its terms reach") + \
        "the exact one, where that value breaks the constraint"


def _without_rows_that_always_hold(problem):
    """The problem without its rows of no terms (once _rows_cannot_hold is false, each holds
    at every point as _holds judges it, and HiGHS without presolve cannot classify an LP
    that has one) and without the rows whose activity over the variables' bounds lies
    within their sides, which every point holds: a row such as a[i] + a[j] >= 2 over
    integers in 1..6 cuts nothing, but it hides that the values are interchangeable."""
    A = problem.A
    least, greatest = _activity_range(A, problem.lb, problem.ub)
    kept = (np.diff(A.indptr) > 0) & ((least < problem.lo) | (greatest > problem.hi))
    if kept.all():
        return problem
    return _Problem(problem.c, problem.sense, problem.constant, A[kept], problem.lo[kept],
                    problem.hi[kept], problem.lb, problem.ub, problem.integrality, problem.own,
                    problem.unit)


class _Work:
    """A budget of work, counted in matrix entries read: a bound tightening counts the entries
    it reads, an LP one reading of its matrix per simplex iteration, and a node of HiGHS's
    MIP solve _HIGHS_NODE_READS of them. The same model takes the same work on any machine,
    quiet or loaded, so a step that stops on its budget stops at the same point on every
    run. The limit is `_budget(limit)`."""

    def __init__(self, limit):
        self.limit = _budget(limit)
        self.spent = 0.0

    def spend(self, amount):
        self.spent += amount
        _SOLVING_THREADS.pass_on_when_due()

    @property
    def left(self):
        return self.limit - self.spent

    @property
    def exhausted(self):
        return self.spent >= self.limit


def _budget(amount):
    """A budget of `amount` (of work, nodes or probes) as the steps take it: times
    _BUDGET_FACTOR."""
    return _BUDGET_FACTOR * amount


class _Solver:
    """One optimize() call: big-M rows, the HiGHS solve, the status retry and the polish."""

    def __init__(self, problem, indicators, deadline, settle_inf_or_unbd, integrality_focus=False,
                 eased=False):
        self.problem = problem
        self.indicators = indicators
        self.deadline = deadline
        self.settle_inf_or_unbd = settle_inf_or_unbd
        # Every MIP answer is confirmed by a solve without presolve, whatever the model's size.
        self.integrality_focus = integrality_focus
        self.iterations = 0
        self.nodes = 0
        self.scale = None  # (problem, column scale) of the last MIP solved
        self.first_nodes = 0  # the nodes of HiGHS's first solve
        self.first_work = 0.0  # the work (see _Work) of HiGHS's first solve
        self.space = None  # (problem, the layer's search space of it), once built
        # Whether rows of the model are eased by _EASED_TOL (see eased).
        self.is_eased = eased
        # The sides of rows of integers moved onto their lattice (see _with_rows_on_lattice),
        # else None.
        self.moved = None
        # The model points are checked against, once prepared (see prepared).
        self.original = None

    def solve(self):
        try:
            answer = self.solved()
        except _UnboundedIndicators as unbounded:
            answer = self.branched(unbounded.positions)
        except _OutOfTime:
            answer = _Answer(GRB.TIME_LIMIT)
        answer.is_mip = self.problem.is_mip
        answer.nodes = self.nodes
        answer.iterations = self.iterations
        if self.moved is not None and answer.note is None:
            answer.note = _moved_sides_note(self.moved, answer)
        return answer

    def solved(self):
        answer = self.solved_as_prepared()
        if answer.status == GRB.INFEASIBLE and self.problem.is_mip:
            return self.infeasible_unless_held(answer)
        return answer

    def solved_as_prepared(self):
        original = self.prepared()
        if original is None:
            return _Answer(GRB.INFEASIBLE)
        nodes = self.nodes
        answer = self.run(self.problem)
        self.first_nodes = self.nodes - nodes
        self.first_work = _HIGHS_NODE_READS * (1 + self.first_nodes) * self.problem.A.nnz
        if self.problem.is_mip and answer.status in (GRB.UNBOUNDED, GRB.INF_OR_UNBD) and \
                self.bounded():
            return _Vouching(self, original).vouched(answer)
        if answer.status == GRB.INF_OR_UNBD and self.settle_inf_or_unbd:
            answer = self.settled(self.problem)
        if self.problem.is_mip and answer.status in (GRB.OPTIMAL, GRB.INFEASIBLE,
                                                     GRB.ITERATION_LIMIT):
            answer = _Vouching(self, original).vouched(answer)
        return answer

    def prepared(self):
        """Makes the problem HiGHS is given (sides of rows of integers just past a value moved
        onto their lattice, rows that always hold left out, big-M rows, tied tests, the
        values' order of use) and returns the model that points are checked against; None
        where its rows cannot hold."""
        self.problem, self.moved = _with_rows_on_lattice(self.problem)
        self.original = self.problem
        if _rows_cannot_hold(self.problem):
            return None
        self.problem = _without_rows_that_always_hold(self.problem)
        self.original = original = self.problem
        if self.indicators:
            self.problem = _BigM(self).linearised(self.problem)
        if self.problem.is_mip:
            self.problem, space = _with_values_in_order_of_use(
                _with_equal_tests_tied(self.problem), self.remaining)
            if space is not None:
                self.space = (self.problem, space)
        return original

    def infeasible_unless_held(self, infeasible):
        """The `infeasible` answer, unless the point the bounds and equality rows fix (see
        _point_at_hand) holds every constraint within the rounding of its terms (see
        _past_sides_beyond_rounding): then the answer of the layer's search from it, or that
        point, not proven optimal, with a note that says so."""
        original = self.original
        x = _point_at_hand(original)
        if x is not None and not np.all(original.integrality):
            x = self.polish(_Answer(GRB.OPTIMAL, x=x)).x
        if x is None or not _holds(original, self.indicators, x):
            return infeasible
        past = _past_sides_beyond_rounding(original, x)
        if past is None:
            return infeasible
        said = "HiGHS found the model infeasible, but the point its fixed variables and " \
            "equations give holds every constraint" + (
                f" within the rounding of its terms ({past:.2g} past a side)" if past > 0.0
                else "")
        point = _Answer(GRB.OPTIMAL, x=x, objective=original.sense * float(original.c @ x))
        answer = _Vouching(self, original).settled_from(point, said + "; it is not proven "
                                                                      "optimal")
        if answer.status != GRB.SUBOPTIMAL:
            answer.note = said + ": the answer is the optimum the layer's search finds from " \
                "it" + (f"; {answer.note}" if answer.note else "")
        return answer

    def eased(self, original, rows):
        """The answer of the model `original` (with this solver's indicator constraints) with
        its `rows` (a mask) eased by _EASED_TOL, solved as any model is: the model whose
        point HiGHS gives where the tolerance decides."""
        solver = _Solver(_with_rows_eased(original, rows), self.indicators, self.deadline,
                         self.settle_inf_or_unbd, self.integrality_focus, eased=True)
        answer = solver.solve()
        self.nodes += solver.nodes
        self.iterations += solver.iterations
        return answer

    def bounded(self):
        """True when the bounds and rows bound every variable: the model cannot be unbounded
        then, and an unbounded verdict (HiGHS's presolve gives one on rows near 1e12) is
        checked like any other answer."""
        lb, ub = _tightened_bounds(self.problem)
        return bool(np.all(np.isfinite(lb)) and np.all(np.isfinite(ub)))

    def branched(self, positions):
        """Solves once per value of the indicator variables of the indicator constraints at
        `positions`: with the value the constraint's row holds, otherwise it is dropped. The
        best branch wins; an unbounded feasible branch makes the model unbounded."""
        branched = [self.indicators[p] for p in positions]
        combinations = _branch_combinations(self.problem, branched)
        if combinations > _MAX_BRANCHED_SOLVES:
            name = branched[0].name
            raise GurobiError(
                f"Indicator constraint '{name}' cannot be turned into a big-M row for the "
                "HiGHS back end: its left-hand side is unbounded over the model's other "
                f"constraints (and the {combinations} combinations of values of the indicator "
                "variables of such constraints are too many to branch on). Give the variables "
                "it uses finite bounds.")
        others = [ind for i, ind in enumerate(self.indicators) if i not in set(positions)]
        answers = []
        for values in itertools.product((0, 1), repeat=len({id(i.binvar) for i in branched})):
            problem = _with_indicator_values(self.problem, branched, values)
            if problem is None:
                continue  # contradictory values for one indicator variable
            branch = _Solver(problem, others, self.deadline, self.settle_inf_or_unbd,
                             self.integrality_focus)
            answers.append(branch.solve())
            self.nodes += branch.nodes
            self.iterations += branch.iterations
        return _best_branch(answers, self.problem.sense)

    def search_space(self):
        """The layer's search space of the problem, built once."""
        space = self.built_space()
        if space is None:
            space = _SearchSpace(self.problem, self.remaining)
            self.space = (self.problem, space)
        return space

    def step_work(self, least):
        """The work (see _Work) a step after the first solve may take: _STEP_WORK_FACTOR
        times the first solve's, and at least `least`."""
        return max(least, _STEP_WORK_FACTOR * self.first_work)

    def built_space(self):
        """The layer's search space of the problem where one is built, else None."""
        return self.space[1] if self.space is not None and self.space[0] is self.problem \
            else None

    def step_nodes(self, least):
        """The nodes a solve of HiGHS after the first may take: _STEP_WORK_FACTOR times the
        first solve's, and at least `least`, as a budget (see _budget)."""
        return math.ceil(_budget(max(least, _STEP_WORK_FACTOR * (1 + self.first_nodes))))

    def remaining(self):
        left = self.deadline - time.perf_counter()
        if left <= 0:
            raise _OutOfTime()
        return left

    def run(self, problem, c=None, lb=None, ub=None, integer=True, presolve=True,
            feasibility_tol=None, node_limit=None, residuals_checked=True,
            equilibrated=False, own_units=False):
        """One HiGHS solve; x and objective are those of the model, not of HiGHS. Without
        `residuals_checked`, an LP optimum that SciPy's residual check refuses (an absolute
        tolerance, which rows with coefficients near 1e13 cannot meet) stays optimal. With
        `equilibrated`, the rows of large entries are handed over equilibrated. A MIP's
        continuous columns are handed over in scaled units unless `own_units`. A MIP solve
        that reaches `node_limit` nodes answers ITERATION_LIMIT."""
        c = problem.c if c is None else c
        lb = problem.lb if lb is None else lb
        ub = problem.ub if ub is None else ub
        options = {"presolve": presolve}
        if feasibility_tol is not None:
            options["primal_feasibility_tolerance"] = feasibility_tol
        if math.isfinite(self.deadline):
            options["time_limit"] = self.remaining()
        mixed_integer = integer and problem.is_mip
        if mixed_integer:
            options["mip_rel_gap"] = _MIP_REL_GAP
            limits = [n for n in (node_limit, _node_cap(problem.integrality, lb, ub))
                      if n is not None]
            if limits:
                options["node_limit"] = min(limits)
            scale = np.ones(problem.A.shape[1]) if own_units else self.column_scale(problem)
            hand_over = _equilibrated_rows if equilibrated else _rows_within_limits
            rows = hand_over(problem.A @ sp.diags(scale), problem.lo, problem.hi)
            result = _milp_solved(c * scale, integrality=problem.integrality,
                                  bounds=Bounds(lb / scale, ub / scale),
                                  constraints=LinearConstraint(*rows), options=options)
            if result.x is not None:
                result.x = result.x * scale
            self.nodes += result.mip_node_count or 0
            gap = result.mip_gap if result.mip_gap is not None else 0.0
            bound = _finite_or_none(result.mip_dual_bound)
        else:
            hand_over = _equilibrated_rows if equilibrated else _rows_within_limits
            result = _linprog(c, *hand_over(problem.A, problem.lo, problem.hi), lb, ub, options)
            self.iterations += max(result.nit, 0)
            gap, bound = 0.0, None
        status = _status_of(result)
        if not residuals_checked and _RESIDUAL_MESSAGE in result.message:
            status = GRB.OPTIMAL
        has_point = status == GRB.OPTIMAL or status == GRB.TIME_LIMIT and mixed_integer
        if result.x is None or not has_point:
            return _Answer(status)
        return _Answer(status, x=result.x,
                       objective=problem.sense * float(result.fun),
                       mip_gap=gap, bound=None if bound is None else problem.sense * bound)

    def column_scale(self, problem):
        """Per column, the unit HiGHS sees it in: a power of ten near the largest value the
        rows and bounds allow a continuous variable, over its largest coefficient where that
        is above 1, where that is large. HiGHS's MIP search stops at worse points, gap 0, when
        flows around 1e9 meet fixed costs around 1e8; the same model in scaled units solves
        right. A column whose coefficients are as large as its values keeps its unit: scaled,
        its coefficients would grow past the rest of the row (a float near 1e6 under a
        coefficient of 1e7 would meet 1e12), and HiGHS then loses feasible points at a
        comparison's boundary. Integer columns keep their unit. A declared bound far past the
        values the optimum takes makes the unit too coarse for them: see in_own_units."""
        if self.scale is None or self.scale[0] is not problem:
            lb, ub = _tightened_bounds(problem)
            coefficient = abs(problem.A).max(axis=0).toarray().ravel() if problem.A.shape[
                0] else np.zeros(len(lb))
            with np.errstate(invalid="ignore", divide="ignore"):
                largest = np.fmax(np.abs(np.where(np.isfinite(lb), lb, 0.0)),
                                  np.abs(np.where(np.isfinite(ub), ub, 0.0)))
                largest = largest / np.maximum(coefficient, 1.0)
                exponent = np.floor(np.log10(np.maximum(largest, 1.0)))
            scale = np.where(exponent >= _SCALED_COLUMN_EXPONENT, 10.0 ** exponent, 1.0)
            scale[problem.integrality.astype(bool)] = 1.0
            self.scale = (problem, scale)
        return self.scale[1]

    def settled(self, problem):
        """Tells infeasible from unbounded: a feasibility solve, then a solve without presolve."""
        feasibility = self.run(problem, c=np.zeros_like(problem.c))
        if feasibility.status != GRB.OPTIMAL:
            return _Answer(feasibility.status)
        answer = self.run(problem, presolve=False)
        if answer.status in (GRB.INF_OR_UNBD, GRB.UNBOUNDED):
            return _Answer(GRB.UNBOUNDED)
        if answer.status == GRB.INFEASIBLE:
            return _Answer(GRB.NUMERIC)
        return answer

    def polish(self, answer, feasibility_tol=None, pinned=False):
        """Fixes the integer variables at their rounded values (and, `pinned`, the continuous
        ones that equality rows then fix) and solves the LP again, at HiGHS's own feasibility
        tolerance or at `feasibility_tol`. With the integers fixed,
        HiGHS's presolve substitutes equality rows into rows near 1e11, and its rounding can
        make a point that holds every row exactly look infeasible; so an infeasible verdict
        gives way to a point found without presolve, but only one that holds every row to
        within the rounding of its terms (a point within HiGHS's tolerance of rows that
        cannot hold exactly must not overturn it)."""
        problem = self.problem
        lb, ub = _integers_fixed(problem, answer.x)
        fixed = lb[problem.integrality.astype(bool)]
        if pinned:
            _pin_determined_columns(problem, lb, ub)
        polish = self.fixed_lp(lb, ub, fixed, feasibility_tol, presolve=True)
        if polish.status == GRB.INFEASIBLE:
            again = self.fixed_lp(lb, ub, fixed, feasibility_tol, presolve=False)
            if again.status == GRB.OPTIMAL and _holds(problem, [], again.x, tolerance=0.0,
                                                      rounding=_EXACT_ROUNDING):
                polish = again
        return polish

    def fixed_lp(self, lb, ub, fixed, feasibility_tol, presolve):
        """The LP with the integer variables fixed (`lb` and `ub` fix them at `fixed`)."""
        problem = self.problem
        lp = self.run(problem, lb=lb, ub=ub, integer=False, feasibility_tol=feasibility_tol,
                      presolve=presolve)
        if lp.status == GRB.TIME_LIMIT:
            raise _OutOfTime()
        if lp.x is not None:
            # HiGHS may return a fixed column off its value by its tolerance (or the column
            # scale's rounding), which a large coefficient turns into room past a margin: the
            # point is judged with its integers whole.
            lp.x[problem.integrality.astype(bool)] = fixed
            lp.objective = problem.sense * float(problem.c @ lp.x)
        return lp


class _LPResult:
    """The status and message of an LP solve, as _status_of reads them."""

    __slots__ = ("status", "message")

    def __init__(self, status, message):
        self.status = status
        self.message = message


def _highs_lp_wrapper():
    """(wrapper, constants, status_message) of SciPy's own HiGHS wrapper, or None where its
    modules are laid out differently."""
    try:
        wrapper = importlib.import_module("scipy.optimize._highs._highs_wrapper")._highs_wrapper
        constants = importlib.import_module("scipy.optimize._highs._highs_constants")
        status_message = importlib.import_module(
            "scipy.optimize._linprog_highs")._highs_to_scipy_status_message
    except (ImportError, AttributeError):
        return None
    return wrapper, constants, status_message


def _integers_fixed(problem, x):
    """The problem's bounds with its integer variables fixed at x rounded."""
    integer = problem.integrality.astype(bool)
    lb, ub = problem.lb.copy(), problem.ub.copy()
    lb[integer] = ub[integer] = np.round(x[integer])
    return lb, ub


def _point_at_hand(problem):
    """The point whose integer columns the bounds (as the rows imply them) and the equality
    rows fix, each row with one column left free giving it its value (rounded, for an
    integer column); its continuous columns at their values so fixed, else at 0. None where
    an integer column is left free, or a value falls outside its bounds."""
    lb, ub = (bounds.copy() for bounds in _integer_box(problem))
    _pin_determined_columns(problem, lb, ub)
    integer = problem.integrality.astype(bool)
    x = np.where(lb == ub, lb, 0.0)
    x[integer] = np.round(x[integer])
    outside = (x < problem.lb) | (x > problem.ub)
    if np.any(lb[integer] != ub[integer]) or np.any(outside[integer]):
        return None
    return x


def _pin_determined_columns(problem, lb, ub):
    """Fixes (in lb and ub) each free column that an equality row holds alone among columns
    already fixed at the value the row gives it, repeatedly while rows fix more."""
    A = problem.A.tocsr()
    equal = np.flatnonzero((problem.lo == problem.hi) & np.isfinite(problem.lo))
    if equal.size == 0:
        return
    A = A[equal]
    rhs = problem.lo[equal]
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    while True:
        fixed = lb == ub
        free_entry = ~fixed[A.indices] & (A.data != 0)
        free_count = np.bincount(rows[free_entry], minlength=A.shape[0])
        determined = np.flatnonzero(free_count == 1)
        if determined.size == 0:
            return
        fixed_part = A @ np.where(fixed, lb, 0.0)
        entries = np.flatnonzero(free_entry & np.isin(rows, determined))
        columns, first = np.unique(A.indices[entries], return_index=True)
        entries = entries[first]
        values = (rhs[rows[entries]] - fixed_part[rows[entries]]) / A.data[entries]
        lb[columns] = values
        ub[columns] = values


def _branch_combinations(problem, indicators):
    """How many combinations of values the distinct indicator variables of `indicators` take
    within their bounds: the solves of a branch on them."""
    binaries = np.array(sorted({ind.binvar._index for ind in indicators}), dtype=np.int64)
    values = (problem.lb[binaries] <= 0) + (problem.ub[binaries] >= 1).astype(int)
    return math.prod(values.tolist())


def _value_counts(integrality, lb, ub):
    """Per integer variable, how many values it takes within lb and ub."""
    integer = integrality.astype(bool)
    return ub[integer] - lb[integer] + 1


def _log_combinations(integrality, lb, ub):
    """The logarithm of the number of combinations of values the integer variables take
    within lb and ub (infinite when one is unbounded)."""
    values = _value_counts(integrality, lb, ub)
    if not np.all(np.isfinite(values)):
        return math.inf
    return float(np.sum(np.log(np.maximum(values, 1.0))))


def _node_cap(integrality, lb, ub):
    """The most nodes HiGHS may use on a MIP whose integers take few combinations of values
    within lb and ub, or None."""
    if _log_combinations(integrality, lb, ub) > math.log(_MAX_CAPPED_COMBINATIONS):
        return None
    combinations = math.prod(int(v) for v in _value_counts(integrality, lb, ub) if v > 1)
    return max(_MIN_NODE_CAP, _NODES_PER_COMBINATION * combinations)


def _finite_or_none(value):
    return float(value) if value is not None and math.isfinite(value) else None


def _gap_to_bound(problem, objective, answer):
    """The relative gap of an objective value against the bound of a MIP solve's `answer`, as
    the model's objective reads both; the answer's own gap where it gives no bound."""
    if answer.bound is None:
        return answer.mip_gap
    value, bound = problem.model_value(objective), problem.model_value(answer.bound)
    if value == bound:
        return 0.0
    return abs(value - bound) / abs(value) if value else math.inf


def _same_value(a, b):
    return abs(a - b) <= _OBJECTIVE_TOL * max(1.0, abs(a), abs(b))


def _better(a, b, sense):
    """True when objective a is better than b beyond the solver's tolerances (per entry, for
    arrays)."""
    return (b - a) * sense > _OBJECTIVE_TOL * np.maximum(np.maximum(1.0, np.abs(a)), np.abs(b))


def _holds(problem, indicators, x, tolerance=_CHECK_TOL, rounding=_ROUNDING):
    """True when x meets the bounds, integrality, rows and indicator constraints of the
    original problem. A row may miss its bound by `tolerance` in the units of its continuous
    variables (their largest coefficient) and by `rounding` of its terms, no more: a
    strict comparison's margin is far wider than that, so a point that only meets a row
    within a solver's tolerance of its terms does not pass."""
    integer = problem.integrality.astype(bool)
    with np.errstate(invalid="ignore"):  # a zero tolerance times an infinite bound
        if np.any(x < problem.lb - tolerance * np.maximum(1.0, np.abs(problem.lb))) or np.any(
                x > problem.ub + tolerance * np.maximum(1.0, np.abs(problem.ub))):
            return False
    if np.any(np.abs(x[integer] - np.round(x[integer])) > _INTEGRALITY_CHECK_TOL):
        return False
    if np.any(_rows_missed(problem, x, tolerance, rounding)):
        return False
    return all(_indicator_holds(ind, x, integer, tolerance, rounding) for ind in indicators)


def _rows_missed(problem, x, tolerance=_CHECK_TOL, rounding=_ROUNDING):
    """The rows (a mask) that x misses by more than `tolerance` in the units of their
    continuous variables and `rounding` of their terms (see _holds)."""
    unit = _continuous_unit(problem.A, ~problem.integrality.astype(bool))
    return _past_sides(problem.A, problem.lo, problem.hi, x, rounding, tolerance * unit) > 0.0


def _past_sides(A, lo, hi, x, rounding, slack=0.0):
    """Per row of A, how far x's activity lies past the side it breaks, beyond `slack` and
    `rounding` of the row's terms and side (not above 0 where it holds both)."""
    activity = A @ x
    magnitude = abs(A) @ np.abs(x)
    with np.errstate(invalid="ignore"):
        slack_lo = slack + rounding * (magnitude + np.abs(lo))
        slack_hi = slack + rounding * (magnitude + np.abs(hi))
        return np.fmax(activity - (hi + slack_hi), (lo - slack_lo) - activity)


def _past_sides_beyond_rounding(problem, x):
    """How far x's activity lies past a side of a row at most, as written (0.0 where it holds
    every row as written), where each lies past by no more than the rounding of its terms at
    x in doubles (see _rounding_at), and the check's tolerance in the units of its continuous
    variables where it has some; None where a row lies further. Only rows whose activity in
    doubles lies near a side are read exactly."""
    A = problem.A.tocsr()
    activity = A @ x
    magnitude = abs(A) @ np.abs(x)
    continuous = ~problem.integrality.astype(bool)
    slack = np.where(_rows_with(A, continuous), _CHECK_TOL * _continuous_unit(A, continuous),
                     0.0)
    with np.errstate(invalid="ignore"):  # an infinite side is near no activity
        near = (activity >= problem.hi - slack - _ROUNDING * (magnitude + np.abs(problem.hi))) \
            | (activity <= problem.lo + slack + _ROUNDING * (magnitude + np.abs(problem.lo)))
    past = 0.0
    for r in np.flatnonzero(near):
        terms = slice(A.indptr[r], A.indptr[r + 1])
        coefficients, values = A.data[terms].tolist(), x[A.indices[terms]].tolist()
        written = _written_activity(coefficients, values)
        allowed = slack[r] + _rounding_at(coefficients, values)
        for side, sign in ((float(problem.hi[r]), 1.0), (float(problem.lo[r]), -1.0)):
            if math.isfinite(side):
                beyond = sign * float(_EXACT.subtract(written, _decimal_of(side)))
                if beyond > allowed:
                    return None
                past = max(past, beyond)
    return past


def _written_activity(coefficients, values):
    """A row's activity at a point as written: each coefficient as its shortest repr reads
    it, times the point's value (a double) exactly."""
    total = decimal.Decimal(0)
    for a, v in zip(coefficients, values):
        total = _EXACT.add(total, _EXACT.multiply(_decimal_of(a), decimal.Decimal(v)))
    return total


def _rounding_at(coefficients, values):
    """The rounding a double evaluation of a row's terms in order makes at a point: the
    error of each product and partial sum, computed. A side computed from the same terms in
    doubles is off by no more."""
    rounding = 0.0
    total = 0.0
    for a, v in zip(coefficients, values):
        product = a * v
        added = total + product
        rounding += abs(_product_error(a, v, product)) + abs(_sum_error(total, product, added))
        total = added
    return rounding


def _split(a):
    """a as the sum of two doubles of at most 26 significant bits each (Dekker)."""
    scaled = 134217729.0 * a
    high = scaled - (scaled - a)
    return high, a - high


def _product_error(a, b, product):
    """a * b - product exactly, for product the double a * b (Dekker's two-product)."""
    a_high, a_low = _split(a)
    b_high, b_low = _split(b)
    return ((a_high * b_high - product) + a_high * b_low + a_low * b_high) + a_low * b_low


def _sum_error(a, b, total):
    """a + b - total exactly, for total the double a + b (Knuth's two-sum)."""
    b_part = total - a
    return (a - (total - b_part)) + (b - b_part)


def _rows_missed_within_tolerance(problem, indicators, x):
    """The rows (a mask) x misses by more than the check allows but within _EASED_TOL, in the
    units the check reads them in, where x meets every other row, the bounds, integrality
    and the indicator constraints as the check asks; else None."""
    integer = problem.integrality.astype(bool)
    if not _holds(problem, [], x, tolerance=_EASED_TOL) or not all(
            _indicator_holds(ind, x, integer, _CHECK_TOL, _ROUNDING) for ind in indicators):
        return None
    missed = _rows_missed(problem, x)
    return missed if missed.any() else None


def _with_rows_eased(problem, rows):
    """The problem with the sides of its `rows` (a mask) moved apart by _EASED_TOL in the
    units of their continuous variables (see _continuous_unit), as _holds reads a
    tolerance."""
    slack = np.where(rows, _EASED_TOL * _continuous_unit(
        problem.A, ~problem.integrality.astype(bool)), 0.0)
    return _Problem(problem.c, problem.sense, problem.constant, problem.A, problem.lo - slack,
                    problem.hi + slack, problem.lb, problem.ub, problem.integrality,
                    problem.own, problem.unit)


def _continuous_unit(A, continuous):
    """Per row, the largest magnitude of a coefficient of a continuous variable, at least 1."""
    cont = A @ sp.diags(continuous.astype(float))
    largest = abs(cont).max(axis=1).toarray().ravel() if cont.shape[1] else np.zeros(A.shape[0])
    return np.maximum(1.0, largest)


def _indicator_holds(ind, x, integer, tolerance, rounding):
    if round(x[ind.binvar._index]) != ind.value:
        return True
    terms = [c * x[i] for i, c in zip(ind.idx, ind.coef)]
    lhs = math.fsum(terms)
    unit = max([1.0] + [abs(c) for i, c in zip(ind.idx, ind.coef) if not integer[i]])
    slack = tolerance * unit + rounding * (math.fsum(abs(t) for t in terms) + abs(ind.rhs))
    return not ((ind.sense != GRB.GREATER_EQUAL and lhs > ind.rhs + slack) or (
        ind.sense != GRB.LESS_EQUAL and lhs < ind.rhs - slack))


def _rows_within_limits(A, lo, hi):
    """A, lo and hi, with each row that has an entry HiGHS would refuse divided by a power of
    two that brings its entries below the limit."""
    if A.nnz == 0 or np.abs(A.data).max() < _HIGHS_LARGE_VALUE:
        return A, lo, hi
    largest = _row_maxima(A)
    with np.errstate(divide="ignore"):
        exponent = np.where(largest >= _HIGHS_LARGE_VALUE,
                            np.floor(np.log2(largest / _HIGHS_LARGE_VALUE)) + 1, 0.0)
    return _rows_divided(A, lo, hi, exponent)


def _has_large_rows(problem):
    return problem.A.nnz > 0 and np.abs(problem.A.data).max() >= _EQUILIBRATED_ROW_ENTRY


def _equilibrated_rows(A, lo, hi):
    """A, lo and hi, with each row whose largest entry reaches _EQUILIBRATED_ROW_ENTRY divided
    by the power of two that brings that entry into [1, 2)."""
    largest = _row_maxima(A)
    large = largest >= _EQUILIBRATED_ROW_ENTRY
    exponent = np.where(large, np.floor(np.log2(np.where(large, largest, 1.0))), 0.0)
    return _rows_divided(A, lo, hi, exponent)


def _row_maxima(A):
    return abs(A).max(axis=1).toarray().ravel()


def _rows_divided(A, lo, hi, exponent):
    """A, lo and hi with row i divided by 2**exponent[i]: exact in binary, so each row means
    the same."""
    factor = np.ldexp(1.0, -exponent.astype(int))
    return (sp.diags(factor) @ A).tocsr(), lo * factor, hi * factor


def _milp_solved(c, options, **arguments):
    """milp's result. A presolved solve is made by the MIP worker; one that kills the worker is
    made again here without presolve, which has no restart to go wrong, in what is left of
    its time limit. Other threads take their turns while HiGHS solves."""
    if options["presolve"]:
        started = time.perf_counter()
        try:
            return _milp_in_worker(c, options=dict(options), **arguments)  # milp pops options
        except _WorkerDied:
            options = dict(options, presolve=False)
        if "time_limit" in options:
            spent = time.perf_counter() - started
            options["time_limit"] = max(0.0, options["time_limit"] - spent)
    with _SOLVING_THREADS.aside():
        return _HIGHS_HERE.run(milp, c, options=options, **arguments)


def _linprog(c, A, lo, hi, lb, ub, options):
    equal = lo == hi
    upper = np.flatnonzero(~equal & np.isfinite(hi))
    lower = np.flatnonzero(~equal & np.isfinite(lo))
    rows = np.flatnonzero(equal)
    A_ub = sp.vstack([A[upper], -A[lower]]).tocsr() if upper.size + lower.size else None
    b_ub = np.concatenate([hi[upper], -lo[lower]]) if A_ub is not None else None
    A_eq = A[rows] if rows.size else None
    b_eq = lo[rows] if rows.size else None
    bounds = np.column_stack((lb, ub))
    with _SOLVING_THREADS.aside():
        return _HIGHS_HERE.run(linprog, c, A_ub=A_ub, b_ub=b_ub, A_eq=A_eq, b_eq=b_eq,
                               bounds=bounds, method="highs", options=options)


def _best_branch(answers, sense):
    """The answer of a model split into branches: unbounded if a branch is, infeasible if all
    are, else the best branch with a point (its status kept: a time limit or an unproven
    point stays so)."""
    statuses = {answer.status for answer in answers}
    if GRB.UNBOUNDED in statuses:
        return _Answer(GRB.UNBOUNDED)
    if GRB.INF_OR_UNBD in statuses:
        return _Answer(GRB.INF_OR_UNBD)  # settled by a solve with DualReductions 0
    with_points = [answer for answer in answers if answer.x is not None]
    if not with_points:
        if statuses <= {GRB.INFEASIBLE}:
            return _Answer(GRB.INFEASIBLE)
        if GRB.TIME_LIMIT in statuses:
            return _Answer(GRB.TIME_LIMIT)
        return _Answer(GRB.NUMERIC)
    best = min(with_points, key=lambda answer: answer.objective * sense)
    unsettled = statuses - {GRB.OPTIMAL, GRB.INFEASIBLE}
    if best.status == GRB.OPTIMAL and unsettled:
        best.status = GRB.TIME_LIMIT if GRB.TIME_LIMIT in unsettled else GRB.SUBOPTIMAL
        best.note = best.note or "a branch on an indicator variable ended without an optimum"
    return best
