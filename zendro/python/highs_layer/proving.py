# Proving: the layer's own branch and bound (_Search) over the model's own integer variables,
# and what it needs: the search space with value columns from probes, floats counted in steps,
# the objective's lattice, the LP relaxations at its nodes and rows that leave out copies of
# points under interchangeable values and variables (and the bounds that leave them out of
# every solve's problem). A settled search decides the answer: its best point is optimal, or
# no point means infeasible.

import itertools
import math
from fractions import Fraction

import numpy as np
import scipy.sparse as sp


# A node whose relaxation no solve classifies is split down to single points where its integer
# variables take at most this many combinations of values.
_UNCLASSIFIED_NODE_COMBINATIONS = 2000


class _Search:
    """A depth-first branch and bound over LP relaxations of the linearised problem with the
    value columns of _SearchSpace, for MIPs that HiGHS's solves leave unproven or that are small
    enough to settle at once. It branches on the floats counted in steps first (a bound on the
    busiest slot's load settles much at once), then, where the rows hold no large entries, on
    the costed binaries a generator added that no value column ties to one or two variables (a
    penalty on a sum, whose big-M rows leave it fractional), then on the model's own integer
    variables; the other binaries a generator added follow from them through the rows. A node
    closes once the bound its relaxation's duals prove, moved to the objective's lattice, is no
    better than the best point; its columns whose reduced costs prove that a step off their
    bound would be no better stay there in its children. Its relaxation is the LP over the value
    columns and the model's columns they do not stand for (see _Projection). Every leaf is
    settled by an LP: its relaxation has no solution, is no better than the best checked point,
    or gives a point that holds every original constraint at the relaxation's own value; at a
    node with every integer fixed, the LP with them fixed has a checked point or no solution
    even at the stricter polish, else the search is unsettled. A node whose point is integral
    but fails the check is split on an integer variable that is not yet fixed, below, at and
    above its value. A relaxation that neither the node's bounds nor HiGHS with and without
    presolve classify, a leaf the check leaves open, and running out of nodes leave the search
    unsettled: splitting such a node would only repeat its LP in smaller boxes, down to single
    points. Where the node's integer variables take at most _UNCLASSIFIED_NODE_COMBINATIONS
    combinations, those single points are taken: the node is split on each value of one of
    them, down to leaves, whose LP with every integer fixed the check settles (rows near 1e12
    that leave HiGHS's relaxation unclassified hold or fail plainly at a point)."""

    def __init__(self, solver, original, incumbent, nodes, work=math.inf,
                 costly_node=math.inf, extra_nodes=0, extra_work=0.0):
        """The search stops (resumable) past `nodes` nodes (past up to `extra_nodes` more
        while it has done less than `extra_work`), past `work` (see _Work), or after a node
        that took more than `costly_node` of it. Each is a budget (see _budget)."""
        self.solver = solver
        self.original = original
        self.best = incumbent
        self.space = solver.search_space()
        problem = self.space.problem
        self.integer = problem.integrality.astype(bool)
        self.own = problem.own
        self.large_rows = _has_large_rows(solver.problem)
        # On rows of large entries a node's LP verdict can be wrong; there the search keeps
        # to the model's own variables, whose leaves fix every integer and are checked.
        self.untied_costs = self.space.untied_costs & (not self.large_rows)
        self.relaxations = _Relaxations(solver, problem, self.space.projection)
        self.tightening = _Tightening(problem, self.space.tightened_rows)
        # A node's LP counts one reading of the projection's matrix per simplex iteration.
        self.lp_entries = self.space.projection.A.nnz
        self.extra_nodes = math.ceil(_budget(extra_nodes))
        self.nodes_left = math.ceil(_budget(nodes)) + self.extra_nodes
        self.work = _Work(work)
        self.extra_work = _budget(extra_work)
        self.costly_node = _budget(costly_node)
        self.open = None  # the nodes left to explore, once run
        self.resumable = False
        self.stopped = None  # why a run left the search unsettled, in words

    def run(self):
        """(best point or None, settled). A search stopped by its budget of nodes or time
        keeps its open nodes and is `resumable`."""
        if self.open is None:
            self.open = [(*self.space.box(), None)]
        self.stopped = None
        nodes = self.open
        while nodes:
            if self.nodes_left <= 0 or (self.nodes_left <= self.extra_nodes and
                                        self.work.spent >= self.extra_work):
                return self.unsettled("ran out of nodes")
            if self.work.exhausted:
                return self.unsettled("used up its budget of work")
            self.nodes_left -= 1
            self.resumable = False  # until the node popped is explored
            started, iterations = self.work.spent, self.solver.iterations
            children = self.explored(*nodes.pop())
            self.work.spend((self.solver.iterations - iterations) * self.lp_entries)
            if children is None:
                return self.unsettled("met a node that neither HiGHS's LP solves nor the check "
                                      "of its point could settle")
            nodes.extend(children)
            self.resumable = True
            if nodes and self.work.spent - started > self.costly_node:
                return self.unsettled("used up its budget of work")
        return self.best, True

    def unsettled(self, why):
        """(best point or None, False), noting why the search stopped."""
        self.stopped = why
        return self.best, False

    def resumed(self, incumbent, nodes, work=math.inf):
        """run() again from the open nodes with a new budget, and the checked point
        `incumbent` where it is better than the best found: a node closed before was no
        better than a point at least as good as the best."""
        if incumbent is not None and (self.best is None or _better(
                incumbent.objective, self.best.objective, self.original.sense)):
            self.best = incumbent
        self.nodes_left = math.ceil(_budget(nodes))
        self.work = _Work(work)
        self.extra_nodes = 0
        self.costly_node = math.inf
        return self.run()

    def explored(self, lb, ub, known):
        """The node's children to explore ([] when it is settled), or None when it cannot
        be settled; each child as (lb, ub, its parent's relaxation where that holds it).
        The integer bounds are tightened to what the rows imply first (a node where that
        leaves an integer variable no value is settled): once the model's own variables are
        fixed, that fixes most indicator variables, which the relaxation of their big-M rows
        leaves fractional. The relaxation of a node whose bounds hold its parent's point is
        its parent's. A node whose relaxation stays unclassified cannot be settled."""
        tight_lb, tight_ub, contradicted = self.tightening.bounds(
            *self.space.restricted(lb, ub), self.work)
        if contradicted:
            return []
        lb, ub = self.space.restricted(np.where(self.integer, tight_lb, lb),
                                       np.where(self.integer, tight_ub, ub))
        if not np.any(self.integer & (lb < ub)):
            return self.leaf(lb)
        if not np.any(self.integer & ~self.space.stepped & (lb < ub)) and self.leaf(lb) == []:
            return []  # the floats' best values for these integers settle every step of them
        if known is not None and np.all(lb <= known.x) and np.all(known.x <= ub):
            relaxation = known
        else:
            relaxation = self.relaxation(lb, ub, tight_lb, tight_ub)
        if relaxation.status == GRB.INFEASIBLE:
            return []
        if relaxation.status != GRB.OPTIMAL:
            return self.enumerated(lb, ub)
        if self.best is not None and not self.may_beat(relaxation.bound, self.best):
            return []
        if self.best is not None and relaxation.reduced is not None:
            lb, ub = self.fixed_by_reduced_costs(relaxation, lb, ub, tight_lb, tight_ub)
            if not np.any(self.integer & (lb < ub)):
                return self.leaf(lb)
        return self.branched(relaxation, lb, ub)

    def enumerated(self, lb, ub):
        """The children of a node whose relaxation is unclassified, one per value of its first
        free variable of the model's own (else any integer one), where its integer variables
        take at most _UNCLASSIFIED_NODE_COMBINATIONS combinations of values; else None."""
        if _log_combinations(self.integer, lb, ub) > math.log(_UNCLASSIFIED_NODE_COMBINATIONS):
            return None
        j = self.first_free(lb, ub)
        return [(*_bounds_with(lb, ub, j, value, value), None)
                for value in np.arange(lb[j], ub[j] + 1)]

    def first_free(self, lb, ub):
        """The first free integer variable of the model's own, else the first free integer
        one: once the model's own are fixed, the rows fix the rest."""
        free = np.flatnonzero(self.integer & (lb < ub))
        own_free = free[self.own[free]]
        return int(own_free[0] if own_free.size else free[0])

    def fixed_by_reduced_costs(self, relaxation, lb, ub, box_lb, box_ub):
        """lb and ub with each integer or value column that lies at a bound of the node's
        relaxation fixed there where its reduced cost proves that a step off that bound
        leaves no point better than the best: the bound the duals prove over the box (see
        _dual_bound) rises by the reduced cost times the step, where the box holds the column
        at that bound too."""
        reduced, x = relaxation.reduced, relaxation.x
        bound = self.original.sense * relaxation.bound  # minimised
        stepped = self.integer.copy()
        stepped[self.space.columns:] = True  # value columns: 0 or 1 at every point
        rising = stepped & (lb < ub) & (
            ((reduced > 0) & (x <= lb) & (box_lb <= lb)) |
            ((reduced < 0) & (x >= ub) & (box_ub >= ub)))
        fixed = rising & ~self.may_beat(self.original.sense * (bound + np.abs(reduced)),
                                        self.best)
        if not fixed.any():
            return lb, ub
        at_lower = fixed & (reduced > 0)
        return np.where(fixed & ~at_lower, ub, lb), np.where(at_lower, lb, ub)

    def may_beat(self, bound, point):
        """True when a node whose relaxation reaches `bound` may hold a point better than
        `point`: its objective values lie on the lattice of the objective's step."""
        return _better(self.space.on_lattice(bound), point.objective, self.original.sense)

    def branched(self, relaxation, lb, ub):
        """The children of a node with an optimal relaxation and a free integer variable.
        One of the model's own variables with a fractional value is split below and above
        it (any integer variable once the model's own are fixed); else, where the point is
        integral, it is checked; a node the check leaves open is split on the first free
        variable of the model's own (or any), below, at and above its value."""
        x = relaxation.x
        # Variables with a fractional value strictly inside their bounds (one just outside a
        # bound, by the LP's tolerance, rounds to it).
        splittable = self.integer & (np.floor(x) >= lb) & (np.ceil(x) <= ub)
        off = np.where(splittable, np.abs(x - np.round(x)), 0.0)
        fractional = off > _INTEGRALITY_CHECK_TOL
        j = self.split_column(off, bool(np.any(self.integer & self.own & (lb < ub))))
        if fractional[j]:
            return _nonempty(j, [(*_bounds_with(lb, ub, j, lb[j], math.floor(x[j])), None),
                                 (*_bounds_with(lb, ub, j, math.ceil(x[j]), ub[j]), None)])
        if not fractional.any():
            point, _infeasible = self.checked_point(relaxation)
            if point is not None:
                if self.best is None or _better(point.objective, self.best.objective,
                                                self.original.sense):
                    self.best = point
                if not self.may_beat(relaxation.bound, point):
                    return []
        j = self.first_free(lb, ub)
        value = float(np.clip(np.round(x[j]), lb[j], ub[j]))
        return _nonempty(j, [(*_bounds_with(lb, ub, j, lb[j], value - 1), None),
                             (*_bounds_with(lb, ub, j, value + 1, ub[j]), None),
                             (*_bounds_with(lb, ub, j, value, value), relaxation)])

    def split_column(self, off, own_free):
        """The column whose value is off integral by `off` to split a node on: the float
        counted in steps furthest off, else the costed column tied to no value column (a
        penalty's binary on a sum, which its big-M rows leave fractional; fixing it moves the
        bound most), else the model's own variable (any integer one where `own_free` is
        False)."""
        for first in (self.space.stepped, self.untied_costs):
            first_off = np.where(first, off, 0.0)
            if np.any(first_off > _INTEGRALITY_CHECK_TOL):
                return int(np.argmax(first_off))
        return int(np.argmax(np.where(self.own, off, 0.0) if own_free else off))

    def leaf(self, lb):
        """[] for a node whose integers but the floats counted in steps are fixed (at lb)
        once its point, the LP with those integers fixed (the floats free of the node's
        steps), is checked or found to have no solution; else None."""
        point, infeasible = self.checked_point(_Answer(GRB.OPTIMAL, x=lb))
        if point is not None and (self.best is None or _better(
                point.objective, self.best.objective, self.original.sense)):
            self.best = point
        return [] if point is not None or infeasible else None

    def relaxation(self, lb, ub, box_lb, box_ub):
        """The node's LP relaxation, solved without presolve and, for a problem with rows of
        large entries, once more with presolve and those rows divided by powers of two. On
        rows with big-M values near 1e13 either solve can return an optimum below what a
        point of the node reaches (each did on nodes where the other was right), which would
        close the node wrongly; the weaker bound of the two bounds the node, the better
        optimum gives the point. Its `bound` is what the duals of the solve without presolve
        prove over the node's points, which lie within box_lb and box_ub (see
        _Relaxations.solved). Infeasible when no solve finds an optimum and one says so. Its
        point only bounds the node and is checked before it counts, so SciPy's residual check
        is not asked for. A relaxation that no solve finds an optimum of and one leaves
        unclassified is decided by the node's bounds where its rows cannot hold within them,
        else with a solve with presolve: on a row near 1e11 with 0.125 to spare, the
        equilibrated solve can call a node with a point infeasible where the solve without
        presolve gives up."""
        answers = [self.relaxations.solved(lb, ub, box_lb, box_ub)]
        if self.large_rows:
            answers.append(self.solver.run(self.space.problem, lb=lb, ub=ub, integer=False,
                                           equilibrated=True, residuals_checked=False))
        if not any(a.status == GRB.OPTIMAL for a in answers) and not all(
                a.status == GRB.INFEASIBLE for a in answers):
            if _rows_cannot_hold(self.space.problem.with_bounds(lb, ub)):
                return _Answer(GRB.INFEASIBLE)
            answers.append(self.solver.run(self.space.problem, lb=lb, ub=ub, integer=False,
                                           residuals_checked=False))
        optima = [a for a in answers if a.status == GRB.OPTIMAL]
        if optima:
            sense = self.original.sense
            best = min(optima, key=lambda a: a.objective * sense)
            best.bound = min((a.objective if a.bound is None else a.bound for a in optima),
                             key=lambda bound: bound * sense)
            return best
        infeasible = [a for a in answers if a.status == GRB.INFEASIBLE]
        return infeasible[0] if infeasible else answers[0]

    def checked_point(self, relaxation):
        """(point, infeasible): the polish of an integral relaxation's point when it holds
        every original constraint; infeasible when the LP with the integers fixed at their
        values has no solution with the floats that equality rows fix pinned, or none at the
        stricter polish."""
        relaxation = _Answer(GRB.OPTIMAL, x=self.space.model_part(relaxation.x),
                             objective=relaxation.objective)
        for tolerance, pinned in _POLISHES:
            polish = self.solver.polish(relaxation, tolerance, pinned)
            if polish.status == GRB.OPTIMAL and _holds(self.original, self.solver.indicators,
                                                       polish.x):
                polish.mip_gap = 0.0
                return polish, False
            if pinned and polish.status == GRB.INFEASIBLE:
                return None, True
        return None, polish.status == GRB.INFEASIBLE


class _SearchSpace:
    """The problem the layer's search branches on: the solver's problem with each float that
    some optimum takes on a lattice (see _float_steps) counted in steps and marked integer,
    and a column per value of each own integer variable of few values: of a binary, and of a
    variable of more values where they fix some other column, or a pair of it fixes one
    (else its value columns would stand for it alone, and only make HiGHS branch on each
    value). A variable's value columns sum to 1 and, times their values, to the variable;
    each integer column that one value of the variable fixes (a comparison's binary among
    them) equals the sum of the value columns times the value each fixes it at. Where big-M
    rows leave a comparison's binary free until its variable is fixed, these rows hold it to
    the variable's values: the relaxation of a node bounds far tighter. An integer column
    that only a pair of such variables fixes together (a comparison of two of them) is tied
    the same way to a column per pair of their values, whose sums over either variable's
    values are that variable's value columns. The model's
    columns come first, then the value columns, then the pairs'; all of them are continuous,
    and a value column is held at 0 where its value is outside its variable's bounds. Where
    values or variables are interchangeable (see _ValueSymmetry), rows keep the search to
    one copy of each point under their trades. The integer columns with a cost that no value
    column is tied to, besides the model's own, are `untied_costs`."""

    def __init__(self, problem, on_probe=lambda: None):
        """`on_probe` is called before each probe of a variable's value (and may raise). The
        probes and the symmetry's check, which only tighten and prune the search, stop on
        their budgets of work: those left out leave the search the looser for it, never
        wrong."""
        self.columns = problem.A.shape[1]
        problem, self.scale, stepped = _in_counted_steps(problem)
        probe = _Probe(problem, on_probe)
        rows = _probed_value_rows(problem, probe)
        self.variable = np.array(rows.variable, dtype=int)
        self.value = np.array(rows.value, dtype=float)
        substituted = _Substituted(problem, rows, probe.lb, probe.ub)
        self.symmetry = _ValueSymmetry(problem, rows, substituted, stepped)
        for terms in self.symmetry.precedence():
            rows.row(terms, 0.0, low=-np.inf)
        self.problem = rows.extended()
        self.projection = _Projection(self.problem, substituted)
        self.free_pairs = _FreePairs(rows, self.projection, self.columns)
        # A node's tightening leaves out the rows that one variable's value columns imply:
        # its value columns outside its range are 0 there, and the rows tying columns to
        # them give what the LP needs of these rows. (A comparison of two variables keeps
        # its rows: the bounds they put on its binary take the pair columns longer.)
        self.tightened_rows = np.flatnonzero(np.concatenate([
            ~substituted.implied_by_one,
            np.ones(self.problem.A.shape[0] - substituted.implied.size, dtype=bool)]))
        self.untied_costs = np.zeros(self.problem.A.shape[1], dtype=bool)
        self.untied_costs[rows.undetermined()] = True
        self.untied_costs &= ~self.problem.own & (self.problem.c != 0)
        self.stepped = np.concatenate([stepped, np.zeros(
            self.problem.A.shape[1] - self.columns, dtype=bool)])
        self.step = _objective_step(problem)  # the value columns cost nothing

    def bound_above(self, ub):
        """Bounds the model's integer columns that are not counted in steps by `ub`."""
        p = self.problem
        bounded = p.ub.copy()
        columns = np.flatnonzero(~self.stepped[:self.columns])
        bounded[columns] = np.minimum(bounded[columns], ub[columns])
        self.problem = p.with_bounds(p.lb, bounded)

    def box(self):
        """The bounds of the root node."""
        return self.restricted(*_integer_box(self.problem))

    def for_highs(self, cutoff=None):
        """The problem HiGHS's own branch and bound takes for the search space: its projection
        (see _Projection) at the root's bounds, with the value and pair columns integer (each
        is 0 or 1 at every point of the model), without the free pairs (see _FreePairs), and
        with the objective at most `cutoff` where given. Without the model's columns that the
        value columns stand for and the rows they imply, it is a fraction of the space's size.
        HiGHS's answers on it are read back by from_highs."""
        p, projection = self.problem, self.projection
        columns = projection.columns
        kept, rows = self.free_pairs.kept_columns, self.free_pairs.kept_rows
        lb, ub = self.box()
        integrality = p.integrality.copy()
        integrality[self.columns:] = 1
        c = projection.c[kept]
        problem = _Problem(c, p.sense, p.constant, projection.A[rows][:, kept],
                           projection.lo[rows], projection.hi[rows], lb[columns][kept],
                           projection.zeroed(lb, ub, ub[columns])[kept],
                           integrality[columns][kept], p.own[columns][kept], p.unit)
        if cutoff is None:
            return problem
        return problem.with_rows(sp.csr_matrix(c), [-np.inf], [cutoff - projection.constant])

    def columns_for_highs(self):
        """The columns of the problem for_highs gives, each variable of value columns counted
        beside them as in the space (a binary's two value columns then count as three, so
        that a model of binaries alone is three times its size here too)."""
        return int(self.free_pairs.kept_columns.sum()) + np.unique(self.variable).size

    def from_highs(self, answer):
        """`answer`, HiGHS's on the problem for_highs gives, with its point in the model's
        columns and its values those of the space's objective."""
        constant = self.problem.sense * self.projection.constant
        if answer.x is not None:
            answer.x = self.model_part(self.projection.lifted(self.free_pairs.filled(answer.x)))
            answer.objective += constant
        if answer.bound is not None:
            answer.bound += constant
        return answer

    def restricted(self, lb, ub):
        """Copies of lb and ub with each value column outside its variable's bounds at 0."""
        lb, ub = lb.copy(), ub.copy()
        if self.variable.size:
            columns = self.columns + np.arange(self.variable.size)
            outside = (self.value < lb[self.variable]) | (self.value > ub[self.variable])
            ub[columns[outside]] = 0.0
            lb[columns[outside]] = 0.0
        return lb, ub

    def model_part(self, x):
        """The model's columns of a point of this problem, in the model's units."""
        return x[:self.columns] * self.scale

    def on_lattice(self, bound):
        """The objective bound a relaxation gives (or each of an array of them), moved up (or
        down, maximising) to the next value the objective takes at points whose integers are
        whole."""
        if self.step is None:
            return bound
        sense = self.problem.sense
        with np.errstate(invalid="ignore"):
            units = sense * np.asarray(bound, dtype=float) / self.step
            whole_units = np.ceil(units - 1e-6 - 1e-9 * np.abs(units))
            return np.where(np.isfinite(units), sense * whole_units * self.step, bound)


def _probed_value_rows(problem, probe):
    """The value columns of each own integer variable of few values (of a binary, and of one
    of more values where they fix a column), then those of the pairs of such variables (or of
    ones whose values fix none) that alone fix a column, over the values each one's own
    probes left and on the pair's own rows where it has them (see _own_rows), as far as the
    probe's budget goes."""
    rows = _ValueRows(problem, probe.kept)
    untied = {}  # variable: its probes, for those of more than two values that fix no column
    for j, found in probe.singles(_few_valued(problem, probe.lb, probe.ub)):
        (values,), _possible, low, _high = found
        if low is None:
            continue  # no value possible, and no value columns
        if values.size <= 2 or rows.ties_any(j, *found):
            rows.add_single(j, *found)
        else:
            untied[j] = found
    pairs = _pairs_to_probe(problem, sorted([*rows.columns_of, *untied]),
                            np.setdiff1d(rows.undetermined(), list(untied)))
    if not pairs:
        return rows
    for j in sorted({j for pair in pairs for j in pair} & set(untied)):
        rows.add_single(j, *untied[j])
    by_row, by_column = problem.A.tocsr(), problem.A.tocsc()
    for (a, b), columns in pairs.items():
        values = [np.array(list(rows.columns_of[j])) for j in (a, b)]
        found = probe.values((a, b), values, _own_rows(by_row, by_column, (a, b), columns))
        if found is None:
            return rows
        rows.add_pair(a, b, *found)
    return rows


class _Probe:
    """The bounds the rows imply with a few integer variables fixed at each combination of
    their values, within the bounds the rows imply at the root, for at most
    _MAX_VALUE_PROBES combinations and a budget of work in proportion to the matrix (see
    _probe_work); both are budgets (see _budget). Each probe reads only the rows of the
    variables it fixes and of those whose bounds then move (the root's bounds already hold
    what the other rows imply)."""

    def __init__(self, problem, on_probe):
        self.problem = problem
        self.lb, self.ub = _tightened_bounds(problem)
        # The integer columns free at the root: the only ones a probe can fix anew.
        self.kept = np.flatnonzero(problem.integrality.astype(bool) & (self.lb < self.ub))
        self.tightening = _Tightening(problem)
        self.on_probe = on_probe
        self.left = _budget(_MAX_VALUE_PROBES)
        self.work = _Work(_probe_work(problem.A.nnz))
        self.work_of = {}  # variable: work of one probe of it alone
        # variable: (its possible values, the bounds of `kept` its probe at each implies)
        self.single_bounds = {}

    def values(self, variables, values=None, rows=None):
        """(values, possible, low, high) for the combinations of values of `variables`:
        per variable its `values` (where None, its values within the root's bounds); per
        combination (in the order of itertools.product) whether the rows leave it possible,
        and, for the possible ones, the bounds they imply on the columns of `kept`. Where
        `rows` are given, the probes read those alone, and the combinations the probes of
        single variables rule out stay ruled out. None once a budget is spent, or
        where the probes of single variables show these would spend it."""
        if values is None:
            values = [np.arange(self.lb[j], self.ub[j] + 1) for j in variables]
        tightening = self.tightening if rows is None else _Tightening(self.problem, rows)
        combinations = list(itertools.product(*values))
        self.left -= len(combinations)
        expected = len(combinations) * max(self.work_of.get(j, 0.0) for j in variables)
        if self.left < 0 or expected > self.work.left:
            return None
        found = []
        for chunk in _chunks(combinations, self.chunk(variables, tightening)):
            probed = self.probed([(variables, chunk)], tightening)
            if not self.spent(probed[3]):
                return None
            found.append(probed[:3])
        possible, lows, highs = (np.concatenate(part) for part in zip(*found))
        if rows is not None:
            allowed = self.allowed_by_singles(variables, combinations)
            kept = allowed[possible]
            possible, lows, highs = possible & allowed, lows[kept], highs[kept]
        return self.found(values, possible, lows, highs)

    def allowed_by_singles(self, variables, combinations):
        """Per combination, whether the probe of each variable's value alone leaves the
        others' values within the bounds it implies (the rows a probe on some rows alone
        leaves out still rule out these)."""
        combinations = np.array(combinations, dtype=float)
        at = np.searchsorted(self.kept, variables)
        allowed = np.ones(len(combinations), dtype=bool)
        for i, j in enumerate(variables):
            values, low, high = self.single_bounds[j]
            probe = np.searchsorted(values, combinations[:, i])
            allowed &= np.all((low[probe][:, at] <= combinations + 1e-9) &
                              (combinations <= high[probe][:, at] + 1e-9), axis=1)
        return allowed

    def singles(self, variables):
        """[(j, values((j,)))] for each of `variables` in turn, up to the first for which
        values() would give None; the probes of several variables are propagated together."""
        taken = []
        for batch in self.batches(variables):
            possible, low, high, work = self.probed(
                [((j,), [(v,) for v in np.arange(self.lb[j], self.ub[j] + 1)]) for j in batch],
                self.tightening)
            at, kept_at = 0, 0
            for j in batch:
                count = int(self.ub[j] - self.lb[j]) + 1
                self.left -= count
                if self.left < 0 or self.work.left < 0:
                    return taken
                start = self.work.spent
                if not self.spent(work[at:at + count]):
                    return taken
                self.work_of[j] = (self.work.spent - start) / count
                mine = possible[at:at + count]
                ends = kept_at + int(mine.sum())
                values = np.arange(self.lb[j], self.ub[j] + 1)
                self.single_bounds[j] = (values[mine], low[kept_at:ends], high[kept_at:ends])
                taken.append((j, self.found([values], mine, low[kept_at:ends],
                                            high[kept_at:ends])))
                at, kept_at = at + count, ends
        return taken

    def batches(self, variables):
        """`variables` in consecutive batches whose probes read about _PROBES_AT_ONCE entries
        in their first round, and whose bounds number at most _PROBE_BOUNDS_AT_ONCE."""
        batch, entries, probes = [], 0, 0
        most = _PROBE_BOUNDS_AT_ONCE // self.lb.size
        for j in variables:
            count = int(self.ub[j] - self.lb[j]) + 1
            if batch and (entries >= _PROBES_AT_ONCE or probes + count > most):
                yield batch
                batch, entries, probes = [], 0, 0
            batch.append(j)
            entries += count * self.first_reading((j,), self.tightening)
            probes += count
        if batch:
            yield batch

    def chunk(self, variables, tightening):
        """How many probes of `variables` on `tightening` read about _PROBES_AT_ONCE entries
        in their first round and hold at most _PROBE_BOUNDS_AT_ONCE bounds."""
        return max(1, min(_PROBES_AT_ONCE // max(1, self.first_reading(variables, tightening)),
                          _PROBE_BOUNDS_AT_ONCE // self.lb.size))

    @staticmethod
    def first_reading(variables, tightening):
        """The entries a probe fixing `variables` reads on `tightening` in its first round."""
        if tightening.small:
            return tightening.entries
        columns = np.asarray(variables)
        rows = np.unique(tightening.column_rows[_entries_of(tightening.column_ptr, columns)])
        return int(np.diff(tightening.by_row.indptr)[rows].sum())

    def probed(self, probes, tightening):
        """(possible, low, high, work) of the probes, given as (variables, combinations of
        their values) and propagated together on `tightening`: whether each combination is
        possible, the bounds of `kept` for the possible ones, and the work of each."""
        self.on_probe()
        fixed = [(variables, combination) for variables, combinations in probes
                 for combination in combinations]
        lb = np.tile(self.lb, (len(fixed), 1))
        ub = np.tile(self.ub, (len(fixed), 1))
        which = np.repeat(np.arange(len(fixed)), [len(variables) for variables, _c in fixed])
        columns = np.array([j for variables, _c in fixed for j in variables], dtype=np.int64)
        values = np.array([v for _j, combination in fixed for v in combination], dtype=float)
        lb[which, columns] = ub[which, columns] = values
        contradicted, work = tightening.together(lb, ub, (which, columns))
        kept = np.ix_(np.flatnonzero(~contradicted), self.kept)
        return ~contradicted, lb[kept], ub[kept], work

    def spent(self, work):
        """Takes the work of probes taken one at a time from the budget; False where it runs
        out before one of them."""
        spent = np.concatenate([[0.0], np.cumsum(work)])
        out = np.flatnonzero(self.work.left - spent[:-1] <= 0)
        self.work.spend(spent[out[0]] if out.size else spent[-1])
        return not out.size

    @staticmethod
    def found(values, possible, low, high):
        if not possible.any():
            return values, possible, None, None
        return values, possible, low, high


class _ValueRows:
    """The value columns and rows of _SearchSpace, collected one variable (or pair) at a
    time."""

    def __init__(self, problem, kept):
        """`kept`: the integer columns free at the root, whose bounds the probes give."""
        self.problem = problem
        self.kept = kept
        self.free_integer = np.zeros(problem.A.shape[1], dtype=bool)
        self.free_integer[kept] = True
        self.determined = np.zeros(problem.A.shape[1], dtype=bool)
        self.entries = []  # (row, column, value)
        self.low, self.rhs = [], []
        self.upper = []  # per added column
        self.label = []  # per added column: (its variables, their values)
        self.columns_of = {}  # variable: {value: its value column}
        self.variable, self.value = [], []  # per value column of one variable
        self.tied = {}  # integer column: (the columns it is tied to, its value at each)

    def new_columns(self, variables, combinations):
        first = self.problem.A.shape[1] + len(self.upper)
        self.upper += [1.0] * len(combinations)
        self.label += [(variables, tuple(c)) for c in combinations]
        return first + np.arange(len(combinations))

    def add_single(self, j, values, possible, low, high):
        """The value columns of variable j for its possible values, each column tied to the
        integer columns that value fixes."""
        (values,) = values
        if low is None:
            return
        values = values[possible]
        columns = self.new_columns((j,), [(v,) for v in values.tolist()])
        self.columns_of[j] = dict(zip(values.tolist(), columns.tolist()))
        self.variable += [j] * len(values)
        self.value += values.tolist()
        self.row([(c, 1.0) for c in columns], 1.0)
        self.row([(j, 1.0)] + [(c, -float(v)) for c, v in zip(columns, values) if v], 0.0)
        self.tie(columns, low, high, exclude=[j])

    def add_pair(self, a, b, values, possible, low, high):
        """The columns of the possible pairs of values of variables a and b, summing to
        each one's value columns, tied to the integer columns each pair fixes that neither
        variable fixes alone."""
        if low is None:
            return
        pairs = [tuple(float(v) for v in pair)
                 for pair, kept in zip(itertools.product(*values), possible) if kept]
        columns = self.new_columns((a, b), pairs)
        for position, variable in enumerate((a, b)):
            for value, value_column in self.columns_of[variable].items():
                self.row([(value_column, -1.0)] + [
                    (c, 1.0) for c, pair in zip(columns, pairs) if pair[position] == value], 0.0)
        self.tie(columns, low, high, exclude=[a, b])

    def ties_any(self, j, values, possible, low, high):
        """Whether value columns of variable j would tie some column to its values (see
        add_single): else they stand for j alone, and only make HiGHS branch on each value
        (of a load of 24 values summed from other variables' comparisons)."""
        return bool(self.fixed_by_all(low, high, [j]).any())

    def fixed_by_all(self, low, high, exclude):
        """Per column of `kept`, whether it is free, not yet tied, not in `exclude`, and
        fixed (low == high) by every combination."""
        return ~self.determined[self.kept] & np.all(low == high, axis=0) & ~np.isin(
            self.kept, exclude)

    def tie(self, columns, low, high, exclude):
        """Rows that set each free integer column not yet tied that every combination fixes
        (low == high) to the sum of the combinations' columns times its value there."""
        kept = self.kept
        determined = self.fixed_by_all(low, high, exclude)
        for position in np.flatnonzero(determined):
            self.row([(int(kept[position]), 1.0)] + [
                (c, -float(f)) for c, f in zip(columns, low[:, position]) if f], 0.0)
            self.tied[int(kept[position])] = (columns, low[:, position])
        self.determined[kept[determined]] = True

    def undetermined(self):
        """The free integer columns no value column is tied to."""
        tied = np.zeros_like(self.determined)
        tied[list(self.columns_of)] = True
        return np.flatnonzero(self.free_integer & ~self.determined & ~tied)

    def row(self, terms, rhs, low=None):
        """The row low <= terms <= rhs (an equation where low is None)."""
        r = len(self.rhs)
        self.entries += [(r, c, v) for c, v in terms]
        self.low.append(rhs if low is None else low)
        self.rhs.append(rhs)

    def extended(self):
        """The problem with the added columns and their rows."""
        p = self.problem
        count = len(self.upper)
        if not count:
            return p
        n, m = p.A.shape[1], len(self.rhs)
        r, c, v = (np.array(part) for part in zip(*self.entries))
        added = sp.csr_matrix((v, (r.astype(int), c.astype(int))), shape=(m, n + count))
        A = sp.vstack([sp.hstack([p.A, sp.csr_matrix((p.A.shape[0], count))]), added]).tocsr()
        zeros = np.zeros(count)
        return _Problem(np.concatenate([p.c, zeros]), p.sense, p.constant, A,
                        np.concatenate([p.lo, self.low]), np.concatenate([p.hi, self.rhs]),
                        np.concatenate([p.lb, zeros]), np.concatenate([p.ub, self.upper]),
                        np.concatenate([p.integrality, np.zeros(count,
                                                                dtype=p.integrality.dtype)]),
                        np.concatenate([p.own, np.zeros(count, dtype=bool)]), p.unit)


class _Substituted:
    """The problem's rows and objective written in the added columns of _ValueRows: each
    variable of value columns as its value columns times their values, each integer column
    tied to value (or pair) columns as those columns times the value each fixes it at, the
    integer columns the rows fix at the root and the columns declared fixed moved into the
    sides. A row over one variable's (or one pair's) added columns alone that every value
    (pair) holds is implied by the value columns: every point of theirs is a choice of one."""

    def __init__(self, problem, rows, lb, ub):
        """`lb` and `ub`: the bounds at the root."""
        n = self.columns = problem.A.shape[1]
        self.labels = rows.label
        self.column_of = {label: n + i for i, label in enumerate(rows.label)}
        self.labels_of = {}  # variables: the labels of their columns
        for label in rows.label:
            self.labels_of.setdefault(label[0], []).append(label)
        self.count = n + len(rows.label)
        self.fixed = np.isfinite(lb) & (lb == ub) & (
            problem.integrality.astype(bool) | (problem.lb == problem.ub))
        self.root_lb = lb
        # The model's columns neither fixed nor written in added columns.
        self.unsubstituted = ~self.fixed
        self.unsubstituted[list(rows.columns_of) + list(rows.tied)] = False
        self.tied = rows.tied
        substitution = self.substitution_matrix = self.substitution(problem, rows, self.fixed)
        self.A = (problem.A @ substitution).tocsr()
        self.A.eliminate_zeros()
        self.c = substitution.T @ problem.c
        shift = problem.A @ np.where(self.fixed, lb, 0.0)
        self.lo, self.hi = problem.lo - shift, problem.hi - shift
        self.entry_rows = np.repeat(np.arange(self.A.shape[0]), np.diff(self.A.indptr))
        self.added = self.A.indices >= n
        self.on_added = np.bincount(self.entry_rows[self.added],
                                    minlength=self.A.shape[0]) > 0
        self.implied, self.implied_by_one, self.broken = self.implied_rows()

    def implied_rows(self):
        """(implied, implied_by_one, broken): per row, whether it lies over one variable's
        (or one pair's) added columns alone and every value (pair) of theirs holds it, and
        whether it is such a row of one variable's; whether such a row fails one of them."""
        m = self.A.shape[0]
        implied = np.zeros(m, dtype=bool)
        implied_by_one = np.zeros(m, dtype=bool)
        if not self.labels:
            return implied, implied_by_one, False
        rows, added = self.entry_rows, self.added
        alone = self.on_added & (np.bincount(rows[~added], minlength=m) == 0)
        broken = False
        for key, members in self.variables_of_rows(rows, added, alone).items():
            combinations = self.labels_of.get(key)
            if combinations is None:
                continue
            activity = (self.A[members][:, self.columns:] @
                        self.agreeing(combinations).T).toarray()
            tolerance = 1e-9 * np.maximum(1.0, np.abs(activity))
            holds = np.all((activity >= self.lo[members, None] - tolerance) &
                           (activity <= self.hi[members, None] + tolerance), axis=1)
            implied[members] = holds
            implied_by_one[members] = holds & (len(key) == 1)
            broken |= not holds.all()
        return implied, implied_by_one, broken

    def substitution(self, problem, rows, fixed):
        """The matrix that writes each model column not `fixed` in the added columns and the
        rest."""
        n = problem.A.shape[1]
        entries = []
        for k in np.flatnonzero(~fixed).tolist():
            if k in rows.columns_of:
                entries += [(k, c, v) for v, c in rows.columns_of[k].items()]
            elif k in rows.tied:
                entries += [(k, c, f) for c, f in zip(*rows.tied[k])]
            else:
                entries.append((k, k, 1.0))
        r, c, v = (np.array(part, dtype=dtype) for part, dtype in zip(
            zip(*entries) if entries else ((), (), ()), (np.int64, np.int64, float)))
        return sp.csr_matrix((v, (r, c)), shape=(n, n + len(rows.label)))

    def variables_of_rows(self, rows, added, alone):
        """{variables: the rows among `alone` whose added columns are of those variables
        (one, or a pair)}; a row on the columns of more variables is under no key."""
        A, n = self.A, self.columns
        first, second = self.label_variables
        columns = A.indices[added] - n
        entry_rows = rows[added]
        variables = np.concatenate([first[columns], second[columns]])
        of_row = np.concatenate([entry_rows, entry_rows])
        known = variables >= 0
        variables, of_row = variables[known], of_row[known]
        m = A.shape[0]
        least = np.full(m, np.iinfo(np.int64).max)
        np.minimum.at(least, of_row, variables)
        most = np.full(m, -1)
        np.maximum.at(most, of_row, variables)
        third = np.zeros(m, dtype=bool)
        third[of_row[(variables != least[of_row]) & (variables != most[of_row])]] = True
        keys = {}
        for r in np.flatnonzero(alone & ~third).tolist():
            key = (int(least[r]),) if least[r] == most[r] else (int(least[r]), int(most[r]))
            keys.setdefault(key, []).append(r)
        return {key: np.array(members) for key, members in keys.items()}

    @property
    def label_variables(self):
        """Per added column, the first variable of its label and the second (-1 for none)."""
        first = np.array([variables[0] for variables, _values in self.labels], dtype=np.int64)
        second = np.array([variables[1] if len(variables) > 1 else -1
                           for variables, _values in self.labels], dtype=np.int64)
        return first, second

    def agreeing(self, combinations):
        """Per combination of values, 1 at each added column whose label it agrees with: the
        value columns of its values, and its own pair column."""
        entries = []
        for position, (variables, values) in enumerate(combinations):
            for j, v in zip(variables, values):
                column = self.column_of.get(((j,), (v,)))
                if column is not None:
                    entries.append((position, column))
            if len(variables) > 1:
                entries.append((position, self.column_of[(variables, values)]))
        r, c = (np.array(part, dtype=np.int64) for part in zip(*entries))
        return sp.csr_matrix((np.ones(r.size), (r, c - self.columns)),
                             shape=(len(combinations), len(self.labels)))


class _ValueSymmetry:
    """Classes of values that the model's variables may trade, and of variables that may
    trade values, without changing the model; and rows that keep the search to one copy of
    each point under those trades.

    With each variable of value columns written as its value columns times their values,
    and each integer column tied to value (or pair) columns as those columns times the value
    each fixes it at, every row and the objective are linear in the added columns and the
    model's other columns (those fixed at the root moved into the sides), and the feasible
    points are those of the rows with each variable's (and pair's) columns a choice of one
    possible value. Swapping two values (or two variables) in every added column's label,
    the other columns kept or traded where the rows show how (a binary on one worker's load
    goes with that worker's values), maps those points onto themselves at the same objective
    when it maps the rows onto rows of the same coefficients and sides, and each column onto
    one of the same bounds, integrality and objective coefficient: checked exactly. Rows over
    one variable's (or one pair's) columns alone are left out of that check once every value
    (pair) they allow holds them, as every point does. Values (of variables that trade them
    together) and variables whose swaps pass join a class.
    Every feasible point has a least copy under the swaps found (comparing the variables'
    values in column order), as good as it: the precedence rows hold there."""

    def __init__(self, problem, rows, substituted, stepped):
        """`substituted`: the problem written in the added columns; `stepped`: the floats
        counted in steps. The classes found within a budget of work in proportion to the
        matrix (see _symmetry_work) are kept; the check of the others is left out."""
        self.work = _Work(_symmetry_work(problem.A.nnz))
        self.labels = substituted.labels
        self.column_of = substituted.column_of
        self.labels_of = substituted.labels_of
        self.count = substituted.count
        self.columns = substituted.columns
        self.value_classes, self.variable_classes = [], []
        if not rows.label or problem.A.nnz * len(rows.label) > _MAX_SYMMETRY_WORK:
            return
        self.c = substituted.c
        self.rows = self.rows_to_match(substituted)
        if self.rows is not None:
            # The model's columns that a swap may move too.
            self.others = np.zeros(self.count, dtype=bool)
            self.others[:substituted.columns] = substituted.unsubstituted
            self.other_rows = self.rows_of_others(substituted)
            self.every_row = self.rows + self.other_rows
            self.kind_of_column = self.column_kinds(problem)
            self.rows_of_column = self.rows_by_column()
            self.columns_of_signature = {}
            self.carried_signatures = None
            for k in np.flatnonzero(self.others).tolist():
                self.columns_of_signature.setdefault(
                    self.other_signature(k, np.arange(self.count)), []).append(k)
            # A class's variables hold all of its values or none (its swaps kept every label).
            # Kinds overlap: a class found in two is kept once.
            for variables, domain in self.kinds(stepped):
                for values in self.joined(
                        domain, lambda u, v, kind=variables: self.value_swap(kind, u, v),
                        lambda u, kind=variables: self.value_signature(kind, u)):
                    found = ([j for j in variables if ((j,), (values[0],)) in self.column_of],
                             values)
                    if found not in self.value_classes:
                        self.value_classes.append(found)
            self.variable_classes = self.joined(sorted(rows.columns_of), self.variable_swap,
                                                self.variable_signature)

    def rows_to_match(self, substituted):
        """The rows a swap must map onto each other, each as (columns, coefficients, sides):
        those on an added column, less the ones every value (pair) of theirs holds; None
        when such a row fails one of its values."""
        if substituted.broken:
            return None
        return self.listed(substituted,
                           np.flatnonzero(substituted.on_added & ~substituted.implied))

    @staticmethod
    def listed(substituted, rows):
        """The substituted rows `rows` as (columns, coefficients, sides)."""
        A, found = substituted.A, []
        for r in rows.tolist():
            part = slice(A.indptr[r], A.indptr[r + 1])
            found.append((A.indices[part], A.data[part],
                          (substituted.lo[r], substituted.hi[r])))
        return found

    def rows_of_others(self, substituted):
        """The rows on none of the added columns, each as (columns, coefficients, sides)."""
        filled = np.diff(substituted.A.indptr) > 0
        return self.listed(substituted, np.flatnonzero(filled & ~substituted.on_added))

    def rows_by_column(self):
        """Per column, the positions in every_row of the rows on it."""
        found = [[] for _ in range(self.count)]
        for position, (columns, _coefficients, _sides) in enumerate(self.every_row):
            for column in columns.tolist():
                found[column].append(position)
        return found

    def kinds(self, stepped):
        """(variables, values) whose values may trade among the variables together: the
        variables of value columns of the same values, and all of them that are not floats
        counted in steps (with all their values)."""
        domains = {}
        for j, v in self.single_labels():
            domains.setdefault(j, set()).add(v)
        kinds = {}
        for j, domain in domains.items():
            kinds.setdefault(tuple(sorted(domain)), []).append(j)
        found = [(sorted(variables), list(domain)) for domain, variables in kinds.items()]
        integers = sorted(j for j in domains if not stepped[j])
        if integers and all(variables != integers for variables, _values in found):
            found.append((integers, sorted(set().union(*(domains[j] for j in integers)))))
        return found

    def single_labels(self):
        """(variable, value) of each value column of one variable."""
        return [(variables[0], values[0]) for variables, values in self.labels
                if len(variables) == 1]

    def value_swap(self, kind, u, v):
        """The permutation of the columns that swaps values u and v of the variables `kind`
        in every label, or None where a label swapped has no column."""
        kind = set(kind)
        return self.relabelled(lambda variables, values: (variables, tuple(
            (v if x == u else u if x == v else x) if j in kind else x
            for j, x in zip(variables, values))))

    def variable_swap(self, a, b):
        """The permutation of the columns that swaps variables a and b in every label, or
        None where a label swapped has no column."""
        def swapped(variables, values):
            chosen = sorted(zip((b if j == a else a if j == b else j for j in variables),
                                values))
            return tuple(j for j, _v in chosen), tuple(v for _j, v in chosen)
        return self.relabelled(swapped)

    def relabelled(self, label_of):
        order = np.arange(self.count)
        for column, label in zip(self.column_of.values(), self.labels):
            target = self.column_of.get(label_of(*label))
            if target is None:
                return None
            order[column] = target
        return order

    def column_kinds(self, problem):
        """Per column, a number that a swap keeping the model keeps: one per objective
        coefficient, declared bounds and integrality, and the coefficients and sides of the
        column's entries in the rows."""
        entries = [[] for _ in range(self.count)]
        for columns, coefficients, sides in self.every_row:
            for column, a in zip(columns.tolist(), coefficients.tolist()):
                entries[column].append((a, sides))
        added = self.count - problem.A.shape[1]
        declared = zip(np.concatenate([problem.lb, np.zeros(added)]).tolist(),
                       np.concatenate([problem.ub, np.ones(added)]).tolist(),
                       np.concatenate([problem.integrality, np.zeros(added)]).tolist())
        kinds = {}
        return np.array([kinds.setdefault((c, box, tuple(sorted(found))), len(kinds))
                         for c, box, found in zip(self.c.tolist(), declared, entries)])

    def keeps(self, order):
        """True when the permutation `order` of the columns, with the model's other columns
        moved along where their rows show how (see with_others_matched), maps the rows onto
        themselves and keeps the objective."""
        self.work.spend(self.count)
        order = self.with_others_matched(order)
        if order is None or not np.array_equal(self.kind_of_column[order],
                                               self.kind_of_column):
            return False
        moved = np.flatnonzero(self.others & (order != np.arange(self.count)))
        positions = sorted({p for k in moved.tolist() for p in self.rows_of_column[k]
                            if p >= len(self.rows)})
        rows = self.rows + [self.every_row[p] for p in positions]
        self.work.spend(sum(columns.size for columns, _coefficients, _sides in rows))
        return self.row_keys(order, rows) == self.row_keys(np.arange(len(order)), rows)

    def with_others_matched(self, order):
        """`order` with the variables it carries along (see with_variables_carried), and then
        each of the model's other columns in a row it moves sent to the column whose rows the
        moved rows look like (itself where they still look like its own), or None where that
        is not one column for each or gives no permutation. A penalty's binary on one
        worker's load goes with that worker's values."""
        order = self.with_variables_carried(order)
        if order is None:
            return None
        touched = sorted({int(c) for p in self.rows_moved_by(order)
                          for c in self.every_row[p][0].tolist() if self.others[c]})
        matched = order.copy()
        for k in touched:
            candidates = self.columns_of_signature.get(self.other_signature(k, order), [])
            if k in candidates:
                continue
            if len(candidates) != 1:
                return None
            matched[k] = candidates[0]
        if sorted(matched[touched].tolist()) != touched:
            return None
        return matched

    def with_variables_carried(self, order):
        """`order` with each variable of value columns that it leaves in place but whose
        columns share a row with one it moves sent whole, value for value, to the variable
        whose rows the moved rows look like (itself where they still look like its own); or
        None where that is not one variable for each, gives no permutation, or sends a
        variable that does not come after every variable `order` moves. A binary that marks
        a value used goes with that value. (Coming after them, the carried variables leave
        the copy least in column order the least still.)"""
        if order is None:
            return None
        moved = self.variables_moved_by(order)
        touched = sorted({self.variable_of(c) for p in self.rows_moved_by(order)
                          for c in self.every_row[p][0].tolist()} - moved - {None})
        matched = order.copy()
        targets = []
        for j in touched:
            candidates = self.variables_of_signature().get(self.carried_signature(j, order), [])
            target = j if j in candidates else candidates[0] if len(candidates) == 1 else None
            if target is None or (target != j and min(j, target) < max(moved, default=-1)):
                return None
            targets.append(target)
            for (variables, values), (_, target_values) in zip(
                    self.labels_of[(j,)], self.labels_of[(target,)]):
                matched[self.column_of[(variables, values)]] = self.column_of[
                    ((target,), target_values)]
        return matched if sorted(targets) == touched else None

    def variables_moved_by(self, order):
        """The variables some of whose value columns `order` moves."""
        return {self.variable_of(c) for c in self.moved_by(order)} - {None}

    def moved_by(self, order):
        """The columns `order` moves."""
        return np.flatnonzero(order != np.arange(self.count)).tolist()

    def variable_of(self, column):
        """The variable whose value column `column` is; None for the model's and pairs'."""
        if column < self.columns:
            return None
        variables = self.labels[column - self.columns][0]
        return variables[0] if len(variables) == 1 else None

    def rows_moved_by(self, order):
        """The positions in every_row of the rows on a column that `order` moves."""
        return {p for k in self.moved_by(order) for p in self.rows_of_column[k]}

    def carried_signature(self, j, order):
        """What of variable j's rows a swap `order` leaves: per value, its column's rows
        (see other_signature)."""
        return tuple((values, self.other_signature(self.column_of[((j,), values)], order))
                     for _variables, values in self.labels_of[(j,)])

    def variables_of_signature(self):
        """The variables of value columns by their signatures as the model stands."""
        if self.carried_signatures is None:
            identity = np.arange(self.count)
            self.carried_signatures = {}
            for j in sorted({j for j, _v in self.single_labels()}):
                self.work.spend(sum(len(self.rows_of_column[self.column_of[label]])
                                    for label in self.labels_of[(j,)]))
                self.carried_signatures.setdefault(
                    self.carried_signature(j, identity), []).append(j)
        return self.carried_signatures

    def other_signature(self, k, order):
        """What of other column k's rows a swap `order` of the added columns leaves: per
        row its sides, and its entries on added columns as moved, on other columns by kind."""
        kind = self.kind_of_column
        rows = []
        for columns, coefficients, sides in (self.every_row[p] for p in self.rows_of_column[k]):
            entries = sorted(
                (2, 0, a) if c == k else (1, int(kind[c]), a) if self.others[c] else
                (0, int(order[c]), a) for c, a in zip(columns.tolist(), coefficients.tolist()))
            rows.append((sides, tuple(entries)))
        return int(kind[k]), tuple(sorted(rows))

    @staticmethod
    def row_keys(order, rows):
        keys = {}
        for columns, coefficients, sides in rows:
            key = (tuple(sorted(zip(order[columns].tolist(), coefficients.tolist()))), sides)
            keys[key] = keys.get(key, 0) + 1
        return keys

    def value_signature(self, kind, value):
        """What a swap keeping the model keeps of a value: the kinds of its columns of the
        variables `kind`."""
        return tuple(self.kind_of_column[self.column_of[((j,), (value,))]]
                     if ((j,), (value,)) in self.column_of else -1 for j in kind)

    def variable_signature(self, j):
        """What a swap keeping the model keeps of a variable: its values and the kinds of
        their columns."""
        return tuple((values, self.kind_of_column[self.column_of[(variables, values)]])
                     for variables, values in self.labels_of[(j,)])

    def joined(self, items, swap, signature):
        """Classes of at least two of the sorted `items`, each joined to its least member by
        swaps that keep the model; only items of the same signature are tried."""
        alike = {}
        for item in items:
            alike.setdefault(signature(item), []).append(item)
        classes = []
        for left in alike.values():
            while len(left) > 1 and not self.work.exhausted:
                first, rest = left[0], []
                joined = [first]
                for item in left[1:]:
                    (joined if self.keeps(swap(first, item)) else rest).append(item)
                if len(joined) > 1:
                    classes.append(joined)
                left = rest
        return sorted(classes)

    def precedence(self):
        """Rows (terms <= 0) that hold at the least copy of a point: a variable of a class
        takes no greater value than the next of the class; and for the values
        c(1) < c(2) < ... of a class, x[j, c(l+1)] is at most the sum of x[i, c(l)] over the
        class's variables i before j (a value is first used after the one below it)."""
        rows = []
        for variables in self.variable_classes:
            rows += [[(a, 1.0), (b, -1.0)] for a, b in zip(variables, variables[1:])]
        for variables, values in self.value_classes:
            for place, j in enumerate(variables):
                for below, value in zip(values, values[1:]):
                    rows.append([(self.column_of[((j,), (value,))], 1.0)] + [
                        (self.column_of[((i,), (below,))], -1.0) for i in variables[:place]])
        return rows


def _pairs_to_probe(problem, variables, undetermined):
    """{pair: its columns}, in the pairs' order, for the pairs of `variables` that are the
    only ones of them in the rows of some column of `undetermined` (one of its columns)."""
    if not variables or not undetermined.size:
        return {}
    touches = (problem.A != 0).astype(np.int32).tocsc()
    shared = (touches[:, undetermined].T @ touches[:, variables]).toarray() > 0
    pairs = {}
    for k, row in zip(undetermined.tolist(), shared):
        found = np.flatnonzero(row)
        if found.size == 2:
            pairs.setdefault((variables[found[0]], variables[found[1]]), []).append(k)
    return dict(sorted(pairs.items()))


def _own_rows(by_row, by_column, pair, columns):
    """The rows of `columns` (of a matrix given by rows and by columns) where these rows read
    nothing but them and the pair of variables, else None. No other row then bounds those
    columns, nor through them anything else: fixing the pair, these rows alone give what all
    would give them (combinations that other rows rule out past the probes of single
    variables keep a pair column, which the rows of the value columns hold at 0)."""
    block = by_column[:, columns]
    rows = np.unique(block.indices[block.data != 0])
    block = by_row[rows]
    read = block.indices[block.data != 0]
    return rows if np.isin(read, [*pair, *columns]).all() else None


# An own integer variable with at most this many values gets value columns in the search.
_MAX_VALUE_COLUMNS = 32
# At most this many values (of all variables) are probed for value columns.
_MAX_VALUE_PROBES = 2000
# The work of the probes of one search space, in matrix entries read: so many reads of the
# whole matrix, but at least the minimum. Each round of a probe counts as _ROUND_WORK entries
# besides (its fixed cost in Python). Probes past the budget are skipped: the search then
# branches without those value columns, on a looser relaxation.
_PROBE_WORK_PER_ENTRY = 100
_MIN_PROBE_WORK = 2 * 10 ** 6
_ROUND_WORK = 200
# A probe reads a matrix of at most this many entries whole. Past it, reading only the rows
# of the columns a round moved is the faster (about 4x at 2,000 entries).
_WHOLE_MATRIX_ENTRIES = 200
# Probes are propagated together, so many that their matrix entries number about this many:
# each array of a round then stays below the size past which the C allocator maps memory
# afresh for it (128 KiB, in glibc), whose pages would fault anew at every use.
_PROBES_AT_ONCE = 1 << 13
# ... and so few that their bounds, a copy of the variables' each, number at most this many.
_PROBE_BOUNDS_AT_ONCE = 1 << 16
# Detecting interchangeable values is skipped where the matrix's entries times the values
# exceed this.
_MAX_SYMMETRY_WORK = 10 ** 6
# The work of the symmetry's check of one search space, in entries of the rows its swaps map
# (and a column's each): so many per entry of the matrix, but at least the minimum.
_SYMMETRY_WORK_PER_ENTRY = 1000
_MIN_SYMMETRY_WORK = 10 ** 7
# A float is counted in steps where its bounds lie at most this many steps from 0.
_MAX_FLOAT_STEPS = 1e6
# A lattice is taken only where every value is the double of a fraction of at most this
# denominator (see _written_fraction).
_MAX_STEP_DENOMINATOR = 1000


def _chunks(items, size):
    """The list `items` in consecutive pieces of at most `size`."""
    return [items[start:start + size] for start in range(0, len(items), size)]


def _probe_work(entries):
    """The work (see _Tightening.together) the probes of one search space may spend on a
    matrix of `entries` entries: _PROBE_WORK_PER_ENTRY full reads of it, and no less than
    _MIN_PROBE_WORK, which covers every probe of a small model."""
    return max(_MIN_PROBE_WORK, _PROBE_WORK_PER_ENTRY * entries)


def _symmetry_work(entries):
    """The work the symmetry's check of one search space may spend on a matrix of `entries`
    entries: _SYMMETRY_WORK_PER_ENTRY per entry, and no less than _MIN_SYMMETRY_WORK."""
    return max(_MIN_SYMMETRY_WORK, _SYMMETRY_WORK_PER_ENTRY * entries)


def _few_valued(problem, lb, ub):
    """The own integer variables that take at least 2 and at most _MAX_VALUE_COLUMNS values
    within lb and ub."""
    with np.errstate(invalid="ignore"):
        count = ub - lb + 1
        return np.flatnonzero(problem.own & (count >= 2) & (count <= _MAX_VALUE_COLUMNS))


def _float_steps(problem):
    """Per column, the step of a lattice on which some optimum takes it (0 for none, and for
    the integer columns): a continuous column that shares each of its rows with integer
    columns alone, whose coefficients and sides over its own coefficient, and whose bounds,
    are whole multiples of one step (infinite sides and bounds aside; see _common_step). With
    the integers fixed, such a float ranges over an interval whose ends lie on the lattice,
    and the objective, linear in it, is best at an end; so the search may take it as a whole
    number of steps."""
    A = problem.A.tocsr()
    n = A.shape[1]
    steps = np.zeros(n)
    continuous = ~problem.integrality.astype(bool)
    if not continuous.any():
        return steps
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    on_float = continuous[A.indices] & (A.data != 0)
    single = np.bincount(rows[on_float], minlength=A.shape[0]) == 1
    shared = np.bincount(A.indices[on_float & ~single[rows]], minlength=n) > 0
    float_of_row = np.full(A.shape[0], -1)
    float_of_row[rows[on_float]] = A.indices[on_float]
    coefficient = np.ones(A.shape[0])
    coefficient[rows[on_float]] = A.data[on_float]
    others = single[rows] & ~on_float
    floats = np.flatnonzero(continuous)
    owners = np.concatenate([float_of_row[rows[others]], float_of_row[single],
                             float_of_row[single], floats, floats])
    values = np.abs(np.concatenate([A.data[others], problem.lo[single], problem.hi[single],
                                    problem.lb[floats], problem.ub[floats]]))
    divisors = np.abs(np.concatenate([coefficient[rows[others]], coefficient[single],
                                      coefficient[single], np.ones(2 * floats.size)]))
    kept = np.isfinite(values) & (values != 0)
    owners, values, divisors = owners[kept], values[kept], divisors[kept]
    order = np.argsort(owners, kind="stable")
    owners, ratios = owners[order], np.column_stack([values[order], divisors[order]])
    for j in floats[~shared[floats]]:
        mine = ratios[np.searchsorted(owners, j):np.searchsorted(owners, j, side="right")]
        step = _common_step(*np.unique(mine, axis=0).T) if mine.size else 1.0
        steps[j] = step if step is not None else 0.0
    return steps


def _counted_steps(problem):
    """_float_steps, for the floats the search may count in steps: none where the rows hold
    large entries (the rounding of their activities is coarser than a step there), and none
    whose bounds the rows imply lie more than _MAX_FLOAT_STEPS steps from 0."""
    if _has_large_rows(problem):
        return np.zeros(problem.A.shape[1])
    steps = _float_steps(problem)
    lb, ub = _tightened_bounds(problem)
    with np.errstate(invalid="ignore"):
        far = (np.isfinite(lb) & (np.abs(lb) > _MAX_FLOAT_STEPS * steps)) | (
            np.isfinite(ub) & (np.abs(ub) > _MAX_FLOAT_STEPS * steps))
    return np.where(far, 0.0, steps)


def _in_counted_steps(problem):
    """The problem with each float the search counts in steps (see _counted_steps) an integer
    column counting them, its scale (the step, 1 for the other columns) and which columns are
    so counted."""
    steps = _counted_steps(problem)
    stepped = steps > 0
    scale = np.where(stepped, steps, 1.0)
    integrality = np.where(stepped, 1, problem.integrality).astype(problem.integrality.dtype)
    counted = _Problem(problem.c * scale, problem.sense, problem.constant,
                       (problem.A @ sp.diags(scale)).tocsr(), problem.lo, problem.hi,
                       problem.lb / scale, problem.ub / scale, integrality,
                       problem.own | stepped, problem.unit)
    return counted, scale, stepped


def _search_objective_step(problem):
    """The step of the objective's values over the search's points (see _objective_step)."""
    return _objective_step(_in_counted_steps(problem)[0])


def _written_fraction(value):
    """The fraction of denominator at most _MAX_STEP_DENOMINATOR whose double is exactly
    `value` (0.1 is the double of 1/10, as the model's decimal text gives it), or None."""
    fraction = Fraction(value).limit_denominator(_MAX_STEP_DENOMINATOR)
    return fraction if fraction and float(fraction) == value else None


def _common_step(values, divisors):
    """The step of the lattice of the positive ratios `values` / `divisors`, each double read
    as the fraction it is written as (see _written_fraction): their greatest common divisor,
    computed exactly, so that each ratio is a whole multiple of it. None where a double is no
    such fraction: a value near a multiple is on no lattice."""
    step = Fraction(0)
    for value, divisor in zip(values.tolist(), divisors.tolist()):
        numerator, denominator = _written_fraction(value), _written_fraction(divisor)
        if numerator is None or denominator is None:
            return None
        ratio = numerator / denominator
        step = Fraction(math.gcd(step.numerator * ratio.denominator,
                                 ratio.numerator * step.denominator),
                        step.denominator * ratio.denominator)
    return float(step) if step else None


def _objective_step(problem):
    """The step of the lattice the objective's variable part takes at points whose integer
    columns are whole (see _common_step), where every column of the objective is integer;
    else None."""
    used = problem.c != 0
    if not used.any() or not np.all(problem.integrality.astype(bool)[used]):
        return None
    coefficients = np.abs(problem.c[used])
    return _common_step(coefficients, np.ones_like(coefficients))


# Dual feasibility tolerance of the relaxations, HiGHS's least: at its default of 1e-7, a
# relaxation stops at a vertex whose costs, less what a float fixed by an equation passes on,
# are 5e-8 from improving, and its bound closes a node that holds a better point.
_RELAXATION_DUAL_TOL = 1e-10


class _Relaxations:
    """The LP relaxation of the search space's problem under bounds that change from call to
    call, solved without presolve over its projection (see _Projection): HiGHS gets the rows
    prepared once, as linprog would hand them over, without linprog's checks of its input
    (its residual check among them) on every call. Where SciPy's HiGHS wrapper is laid out
    differently, the solver's own LP solve of the whole problem."""

    def __init__(self, solver, problem, projection=None):
        """`projection`: the problem's projection (see _Projection); without it, the problem
        as it is."""
        projection = projection or _Projection(problem)
        self.solver = solver
        self.problem = problem
        self.projection = projection
        self.highs = _highs_lp_wrapper()
        if self.highs is None:
            return
        A, self.row_lo, self.row_hi = _rows_within_limits(projection.A, projection.lo,
                                                          projection.hi)
        self.A = A.tocsc()
        self.A.sort_indices()
        self.lo = self.within_infinity(self.row_lo)
        self.hi = self.within_infinity(self.row_hi)
        self.c = self.within_infinity(projection.c)
        constants = self.highs[1]
        # linprog's options for HiGHS's dual simplex, without presolve.
        self.options = {"presolve": False, "solver": None, "log_to_console": False,
                        "output_flag": False,
                        "sense": constants.HIGHS_OBJECTIVE_SENSE_MINIMIZE,
                        "highs_debug_level": constants.MESSAGE_LEVEL_NONE,
                        "simplex_strategy": constants.HIGHS_SIMPLEX_STRATEGY_DUAL,
                        "simplex_crash_strategy": constants.HIGHS_SIMPLEX_CRASH_STRATEGY_OFF,
                        "dual_feasibility_tolerance": _RELAXATION_DUAL_TOL}

    def within_infinity(self, values):
        """A contiguous copy of values with infinities at the wrapper's infinity."""
        infinity = self.highs[1].CONST_INF
        return np.clip(np.array(values, dtype=float), -infinity, infinity)

    def solved(self, lb, ub, box_lb=None, box_ub=None):
        """The relaxation within lb and ub, its point in the search space's columns; an
        optimum's `bound` is what its row duals prove on the objective of every point of the
        relaxation within box_lb and box_ub (where given, bounds that its points are known
        to hold), and its `reduced` costs are those of its LP columns (0 for the others)."""
        solver = self.solver
        if self.highs is None:
            return solver.run(self.problem, lb=lb, ub=ub, integer=False, presolve=False,
                              residuals_checked=False)
        box_lb = lb if box_lb is None else np.maximum(lb, box_lb)
        box_ub = ub if box_ub is None else np.minimum(ub, box_ub)
        projection = self.projection
        columns = projection.columns
        lp_ub = projection.zeroed(box_lb, box_ub, ub[columns])
        wrapper, _constants, status_message = self.highs
        options = dict(self.options)
        if math.isfinite(solver.deadline):
            options["time_limit"] = solver.remaining()
        arrays = (self.c, self.A.indptr, self.A.indices, self.A.data, self.lo, self.hi,
                  self.within_infinity(lb[columns]), self.within_infinity(lp_ub),
                  np.empty(0, dtype=np.uint8))
        with _SOLVING_THREADS.aside():
            found = _HIGHS_HERE.run(wrapper, *arrays, options)
        solver.iterations += found.get("simplex_nit", 0) or 0
        status = _status_of(_LPResult(*status_message(found.get("status"),
                                                      found.get("message"))))
        if status != GRB.OPTIMAL or "x" not in found:
            return _Answer(status)
        sense = self.problem.sense
        duals = _priced(np.array(found["lambda"]), self.row_lo, self.row_hi)
        reduced = projection.c - self.A.T @ duals
        bound = _dual_bound(duals, reduced, self.row_lo, self.row_hi, box_lb[columns],
                            projection.zeroed(box_lb, box_ub, box_ub[columns]))
        answer = _Answer(status, x=projection.lifted(np.array(found["x"])),
                         objective=sense * (float(found["fun"]) + projection.constant),
                         bound=sense * (bound + projection.constant))
        answer.reduced = np.zeros(lb.size)
        answer.reduced[columns] = reduced
        answer.duals = duals
        return answer


class _FreePairs:
    """The pairs of variables whose pair columns HiGHS's problem over the search space does
    without: every combination of their values is possible, and their columns cost nothing
    and lie only in rows over them and the two variables' value columns that every
    combination holds (their sums to each variable's value columns). Any point of the
    variables' value columns then fills them one way: each pair column is the product of its
    two value columns. They come of comparisons of two variables that no row but their own
    definition reads (`(x[i] == x[j]) <= 1`, left out as holding everywhere), and would
    make the problem many times the model's size for nothing. Left out, the problem is a
    relaxation whose verdicts hold for the space, and whose points are filled back."""

    def __init__(self, rows, projection, n):
        """`rows`: the space's _ValueRows; `projection`: its _Projection; `n`: the model's
        columns."""
        count = projection.columns.size
        self.kept_columns = np.ones(count, dtype=bool)
        self.kept_rows = np.ones(projection.A.shape[0], dtype=bool)
        position = np.full(n + len(rows.label), -1)
        position[projection.columns] = np.arange(count)
        groups = {}
        for i, (variables, values) in enumerate(rows.label):
            if len(variables) == 2:
                groups.setdefault(variables, []).append((n + i, values))
        by_column = projection.A.tocsc()
        free = [found for found in (
            _free_pair(projection, by_column, position, rows.columns_of, variables, members)
            for variables, members in groups.items()) if found is not None]
        self.dropped, self.first, self.second, rows_read = (
            np.array([p for f in free for p in f[i]], dtype=np.int64) for i in range(4))
        self.kept_columns[self.dropped] = False
        self.kept_rows[rows_read] = False

    def filled(self, x):
        """The point of the projection whose kept columns HiGHS's point x gives."""
        full = np.zeros(self.kept_columns.size)
        full[self.kept_columns] = x
        full[self.dropped] = full[self.first] * full[self.second]
        return full


def _free_pair(projection, by_column, position, columns_of, variables, members):
    """(pair columns, first value columns, second value columns, the rows that read them) in
    the projection's positions, for a free pair of `variables` (see _FreePairs) whose added
    columns are `members` ((column, values)); None for another."""
    first, second = (columns_of[j] for j in variables)
    if len(members) != len(first) * len(second):
        return None
    pairs = position[[column for column, _values in members]]
    values = [position[[first[u] for _c, (u, _v) in members]],
              position[[second[v] for _c, (_u, v) in members]]]
    if np.any(projection.c[pairs] != 0):
        return None
    rows = np.unique(by_column[:, pairs].indices)
    block = projection.A[rows]
    if not np.isin(block.indices, np.concatenate([pairs, *values])).all():
        return None
    combinations = sp.csr_matrix(
        (np.ones(3 * pairs.size), (np.tile(np.arange(pairs.size), 3),
                                   np.concatenate([pairs, *values]))),
        shape=(pairs.size, projection.columns.size))
    activity = (block @ combinations.T).toarray()
    tolerance = 1e-9 * np.maximum(1.0, np.abs(activity))
    if not np.all((activity >= projection.lo[rows, None] - tolerance) &
                  (activity <= projection.hi[rows, None] + tolerance)):
        return None
    return pairs, values[0], values[1], rows


class _Projection:
    """The search space's problem over its LP columns: the added (value and pair) columns and
    the model's columns that none of them stands for and the rows do not fix at the root.
    Every other model column is a combination of LP columns (see _Substituted) or its value
    at the root, so that every point of the problem is one of the projection, lifted
    (`lifted`); rows over no LP column left (a value column's own definitions) are dropped,
    and so are the model's rows that the value columns imply (see _Substituted).
    At a point exactly one column of a variable's (or pair's) is 1: the bounds of a column
    tied to them hold there once each column that fixes it outside them is 0 (`zeroed`), as
    those of a variable with value columns do (see _SearchSpace.restricted)."""

    def __init__(self, problem, substituted=None):
        """The projection `substituted` gives; without it, the problem as it is."""
        count = problem.A.shape[1]
        if substituted is None:
            self.columns = np.arange(count)
            self.M = sp.identity(count, format="csr")
            self.root_values = np.zeros(count)
            tied = {}
        else:
            n = substituted.columns
            added = sp.hstack([sp.csr_matrix((count - n, n)),
                               sp.identity(count - n, format="csr")])
            written = sp.vstack([substituted.substitution_matrix, added]).tocsr()
            lp_column = np.ones(count, dtype=bool)
            lp_column[:n] = substituted.unsubstituted
            self.columns = np.flatnonzero(lp_column)
            self.M = written[:, self.columns].tocsr()
            self.root_values = np.concatenate([
                np.where(substituted.fixed, substituted.root_lb, 0.0), np.zeros(count - n)])
            tied = {k: tie for k, tie in substituted.tied.items() if not substituted.fixed[k]}
        A = (problem.A @ self.M).tocsr()
        A.eliminate_zeros()
        shift = problem.A @ self.root_values
        filled = np.diff(A.indptr) > 0
        if substituted is not None:
            filled[:substituted.implied.size] &= ~substituted.implied
        self.A = A[np.flatnonzero(filled)]
        self.lo, self.hi = (problem.lo - shift)[filled], (problem.hi - shift)[filled]
        self.c = self.M.T @ problem.c
        self.constant = float(problem.c @ self.root_values)
        position = np.full(count, -1)
        position[self.columns] = np.arange(self.columns.size)
        tied = [(k, position[c], f) for k, (columns, values) in tied.items()
                for c, f in zip(columns, values)]
        self.tied_column, self.tie_target, self.tie_value = (
            np.array(part, dtype=dtype) for part, dtype in zip(zip(*tied) if tied else
                                                              ((), (), ()),
                                                              (np.int64, np.int64, float)))

    def lifted(self, x):
        """The point of the search space's problem that the LP columns' values x stand for."""
        return self.M @ x + self.root_values

    def zeroed(self, lb, ub, lp_ub):
        """lp_ub, the upper bounds of the LP columns, with each column that fixes a tied
        column outside lb and ub at 0."""
        k = self.tied_column
        outside = (self.tie_value < lb[k] - 1e-9) | (self.tie_value > ub[k] + 1e-9)
        if not outside.any():
            return lp_ub
        lp_ub = lp_ub.copy()
        lp_ub[self.tie_target[outside]] = 0.0
        return lp_ub


def _priced(duals, row_lo, row_hi):
    """The row duals with each priced at a side its row lacks dropped."""
    return np.where(duals > 0, np.where(np.isfinite(row_lo), duals, 0.0),
                    np.where(np.isfinite(row_hi), duals, 0.0))


def _dual_bound(duals, reduced, row_lo, row_hi, lb, ub):
    """The least objective (minimising) that the row duals prove over the points within lb
    and ub: for any multipliers y of the rows, c.x = (c - A'y).x + y.(Ax), each term bounded
    over the box and the rows' sides. A dual priced at a side its row lacks is dropped (see
    _priced). Where a reduced cost within the LP's dual tolerance meets an unbounded side of
    the box, the LP's own verdict on it stands; past that, nothing is proved. HiGHS's optimum
    on rows of very unequal entries can stop short of points of the box that beat it, with
    duals that are wrong in the last digits; the bound then falls below its value."""
    sides = np.where(duals > 0, row_lo, np.where(duals < 0, row_hi, 0.0))
    at = np.where(reduced > 0, lb, ub)
    unbounded = ~np.isfinite(at)
    if np.any(unbounded & (np.abs(reduced) > _RELAXATION_DUAL_TOL)):
        return -math.inf
    column_terms = np.where(unbounded, 0.0, reduced) * np.where(unbounded, 0.0, at)
    return math.fsum(duals * sides) + math.fsum(column_terms)


def _nonempty(j, parts):
    """The parts (lb, ub, ...) in which variable j has a value."""
    return [part for part in parts if part[0][j] <= part[1][j]]


def _bounds_with(lb, ub, j, low, high):
    """Copies of lb and ub with variable j between low and high."""
    lb, ub = lb.copy(), ub.copy()
    lb[j], ub[j] = low, high
    return lb, ub


# --- bounds that keep one copy of each point under interchangeable values ------------------

# Value classes are looked for only where at least this many own integer variables share one
# box of at least as many values: fewer leave little to trade.
_LEAST_SHARED_BOX = 3


def _with_values_in_order_of_use(problem, on_probe):
    """(problem, its search space or None): the problem with the bounds that the copy of a
    point with interchangeable values in order of first use holds, and the search space of
    the problem as given (see _ValueSymmetry), with those bounds, whose symmetry rows see
    every trade of those values (the bounded problem's would see fewer). For a class of
    values of integers (no float counted in steps) that is the whole box of each of its
    variables, the k-th variable in column order takes at most the k-th value. Renaming the
    values of any point so gives a point of the rows at the same objective, so the bounds
    keep an optimum, and they only shrink the box: an answer of the result is one of the
    problem."""
    lb, ub = _integer_box(problem)
    if not _may_trade_values(problem, lb, ub):
        return problem, None
    space = _SearchSpace(problem, on_probe)
    bounded = problem.ub.copy()
    for variables, values in space.symmetry.value_classes:
        if not space.stepped[variables].any() and all(
                list(values) == list(np.arange(lb[j], ub[j] + 1)) for j in variables):
            ordered = sorted(variables)
            bounded[ordered] = np.minimum(bounded[ordered], values[:len(ordered)] + [
                values[-1]] * (len(ordered) - len(values)))
    if np.array_equal(bounded, problem.ub):
        return problem, space
    space.bound_above(bounded)
    return problem.with_bounds(problem.lb, bounded), space


def _may_trade_values(problem, lb, ub):
    """True when at least _LEAST_SHARED_BOX own integer variables outside the objective and
    beside no float have one box of at least _LEAST_SHARED_BOX values (a variable in it
    changes the objective with its values, which none of its values then trade; see
    _beside_floats), and the value columns of the search space would leave the work of the
    symmetry's check within _MAX_SYMMETRY_WORK (its probes would be spent for nothing)."""
    with np.errstate(invalid="ignore"):
        values = ub - lb + 1
    labels = values[_few_valued(problem, lb, ub)].sum()
    if problem.A.nnz * labels > _MAX_SYMMETRY_WORK:
        return False
    own = problem.own & (problem.c == 0) & (values >= _LEAST_SHARED_BOX)
    own &= ~_beside_floats(problem)
    if not own.any():
        return False
    _boxes, counts = np.unique(np.stack([lb[own], ub[own]]), axis=1, return_counts=True)
    return bool(counts.max() >= _LEAST_SHARED_BOX)


def _beside_floats(problem):
    """Per column, whether it shares a row with a float that its bounds leave free. Such a
    row stays in every check of a trade of its values, and there it takes each value times
    the column's coefficient: of three values or more, no two trade unless another row
    takes them in that order exchanged, which no model's rows are written to do."""
    A = problem.A.tocsr()
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    free_float = ~problem.integrality.astype(bool) & (problem.lb < problem.ub)
    on_float = (A.data != 0) & free_float[A.indices]
    with_float = np.bincount(rows[on_float], minlength=A.shape[0]) > 0
    beside = np.zeros(A.shape[1], dtype=bool)
    beside[A.indices[(A.data != 0) & with_float[rows]]] = True
    return beside
