# Vouching for a MIP's answer: HiGHS's answer stands only where its polished point holds the
# check and its solves in two forms (and the cross-checks) agree. Roundings the
# other way, binary flips and splits repair a point that fails; where the solves leave the
# answer unproven, proving's search settles it, else it comes back SUBOPTIMAL with a note.

import math

import numpy as np
import scipy.sparse as sp


# MIPs with at most this many integer columns are always solved a second time in another form
# (HiGHS's MIP presolve in SciPy 1.10 can cut off optimal points of the rows as written): without
# presolve, or over the layer's search space; larger ones when IntegralityFocus is set (rows that
# tie binaries to comparisons by big-M values, whose optimum presolve is known to cut off) or
# when the first answer fails its check.
_SECOND_SOLVE_MAX_INTEGERS = 64
# Branch-and-bound nodes of the feasibility solve that re-examines an infeasible verdict.
_CONFIRMATION_NODES = 1000
# Nested splits of a MIP point on a variable that HiGHS took as integral but is not.
_MAX_SPLITS = 6
# Solves of the parts of splits and cuts for one answer; parts past this stay unsettled.
_MAX_PART_SOLVES = 200
# Integer variables of a MIP point whose other rounding is polished when the point's rounding
# loses value against HiGHS's own.
_MAX_OTHER_ROUNDINGS = 8
# Binaries of a checked point of a logic model flipped one at a time, per pass, and passes
# while a flip improves the point; rows whose slack at the point is within this share of
# their scale count as active.
_MAX_FLIPS = 8
_MAX_FLIP_PASSES = 4
_ACTIVE_ROW_TOL = 1e-6
# Nodes of the layer's own branch and bound, which settles answers HiGHS's two MIP solves
# leave unproven; past this the answer stays unproven. A node takes a few milliseconds.
_MAX_SEARCH_NODES = 10000
# The same for a MIP too large to search whose solves found no point that holds every
# constraint: its nodes take longer, and without the search the answer is an error.
_MAX_LARGE_SEARCH_NODES = 2000
# An optimal answer of a MIP with rows of large entries whose own integers take at most this
# many combinations is searched beyond: HiGHS's solves can all stop at the same worse point.
_SEARCHED_BEYOND_COMBINATIONS = 2000
# A MIP small enough to search is searched from HiGHS's first answer with at most this many
# nodes before any other solve; most are settled there. It goes on past them while it has
# done less than _FIRST_SEARCH_SOLVES times the first solve's work (see _Work): the solves it
# would give way to (the second, then one with the objective cut off) take about two of
# those, and where they leave the answer unproven the search goes on after them.
_FIRST_SEARCH_NODES = 1000
_FIRST_SEARCH_SOLVES = 4
# The steps after the first solve that only confirm its answer (that first search, the second
# solve and the cut-off solve) stop after _STEP_WORK_FACTOR times the first solve's
# work, but no sooner than these minima (of work, or of HiGHS's nodes); the next step then
# decides. So does the search of a MIP too large to search whole whose solves leave its answer
# unproven.
_STEP_WORK_FACTOR = 4
_MIN_FIRST_SEARCH_WORK = 10 ** 7
_MIN_CROSS_CHECK_NODES = 2000
_MIN_LARGE_SEARCH_WORK = 10 ** 7
# That first search stops after a node that took half the first solve's work, and more than
# this: its nodes would cost many first solves. The search goes on later where needed.
_COSTLY_NODE_WORK = 2 * 10 ** 5
# MIPs whose own integer variables take at most this many combinations of values get that
# search (a million and more settle in a second where comparisons tie their binaries to the
# variables' values); a larger one keeps what the two solves found. Where they found no point
# that holds every constraint, the search runs whatever the size: else the answer is an error.
_SEARCH_MAX_COMBINATIONS = 10 ** 7
# HiGHS's solves after the first are made over the layer's search space of the problem where
# the columns of HiGHS's problem over it (see columns_for_highs) number at most this many
# times the model's: beyond, the columns of pairs of values of variables of many values make
# each LP cost more than the tighter bounds save. The second
# solve over it is cut off below the first solve's checked point (see compared) and there
# presolved, as presolves_space says (on capacity assignments of 13-15 items, without
# presolve it took 3-4x the first solve's time, presolved 1-3x). Without such a point it is
# not presolved: its verdict would stand alone, and presolve cuts off optima of the
# space's rows too (blocks of small integers under logic rows that it finds infeasible on the
# rows as written, it finds infeasible there as well).
_SPACE_GROWTH = 2
# How far below an agreed optimum, relative to its size, a MIP's objective is cut off to look
# for a better point.
_CUTOFF_MARGIN = 1e-6
# A polish of HiGHS's point that keeps its integers and loses at most this share of its value
# to HiGHS's holds HiGHS's optimum: HiGHS's floats meet the rows only within its feasibility
# tolerance, and its value gains what they overstep. Integers within _INTEGRAL_TOL of the
# polish's count as kept.
_FLOAT_LOSS_TOL = 1e-7
_INTEGRAL_TOL = 1e-9
# Primal feasibility tolerance of a second polish of a MIP point whose first polish fails the
# check: well inside the check.
_POLISH_FEASIBILITY_TOL = 1e-10
# The polishes of a MIP point tried in turn until one holds the check, as (feasibility
# tolerance, continuous variables that equality rows fix pinned at their values): first with
# the pinned values, which HiGHS cannot move within its tolerance (a float fixed by integers,
# 5e-8 off under a coefficient of 1e7, meets a row it breaks by 0.5) and whose LP, when it has
# no solution, settles that the integers leave none; then without them (a row that holds only
# within rounding may leave the pinned values none) at HiGHS's own tolerance and the stricter
# one.
_POLISHES = ((None, True), (None, False), (_POLISH_FEASIBILITY_TOL, False))


class _Vouching:
    """What the layer reports for a MIP: HiGHS's answer only where it can vouch for it.

    HiGHS's MIP presolve (as SciPy 1.10 ships it) sometimes declares a feasible model
    infeasible or stops at a worse point with gap 0, and its integrality tolerance times a
    large big-M can hide a broken comparison. So every point is polished and checked against
    the original rows, bounds and indicator constraints; in a logic model (IntegralityFocus),
    a checked point whose binaries hold a float against a comparison's margin gives way to
    the same point with those binaries flipped, where that holds every constraint and is
    better; small MIPs, and any whose answer fails its check, are solved again in another
    form (over the layer's search space where HiGHS takes it, cut off below the first solve's
    checked point where the costs allow and there presolved as presolves_space says; else
    without presolve), and the better checked point wins (a MIP small
    enough to search whose rows hold no large entries, and whose search space HiGHS does not
    take, is first searched from the first solve's checked point, with a few nodes, and most
    end there); an optimum the two agree on, for a MIP small enough to search, stands once a
    solve with the objective cut off below it finds no better point (or, where a cost is
    finer than that cut, once the search settles it). Where the solves leave the answer unproven
    (they disagree, a point fails its check, an infeasible verdict meets a point, or a point
    needs integers HiGHS left off integral), the layer's own search settles it, for a MIP
    whose own integer variables take at most _SEARCH_MAX_COMBINATIONS combinations of values;
    a larger MIP whose solves disagree is searched for a step's work and a few nodes.
    For a larger MIP, a point that fails because HiGHS took a value as integral is split on
    that variable (one whose integers leave its floats no solution is cut out), and an
    infeasible verdict is confirmed by the second solve and then by a feasibility solve. A
    small MIP with rows of large coefficients is solved a third time with those rows
    equilibrated, on which HiGHS can find a point its verdict on the rows as written missed;
    where its integers take few combinations of values, the layer's own search looks past an
    optimal answer too, as all three solves can stop at the same worse point.
    Where no solve gives a point that holds every constraint, the search settles the model
    whatever its size before the answer is an error.
    An answer the solves do not agree on comes back as SUBOPTIMAL with a note saying what
    was found.
    """

    def __init__(self, solver, original):
        self.solver = solver
        self.original = original
        self.part_solves_left = _MAX_PART_SOLVES
        # Whether the layer's own search settled an answer.
        self.search_settled = False
        # Whether a checked point stayed worse than the value of HiGHS's own point.
        self.polish_lost = False
        self.small_enough_to_search = None  # known once asked: see searchable
        self.paused = None  # a search stopped by its budget, resumed by the next one
        self.last_search = None  # the search run last

    @property
    def searchable(self):
        """True when the model's own integer variables take at most _SEARCH_MAX_COMBINATIONS
        combinations of values within the bounds the rows imply (the bounds are tightened
        only where a MIP's answer needs the search)."""
        if self.small_enough_to_search is None:
            self.small_enough_to_search = self.own_combinations() <= math.log(
                _SEARCH_MAX_COMBINATIONS)
        return self.small_enough_to_search

    def vouched(self, first):
        return self.cross_checked(self.compared(first))

    def in_own_units(self, answer):
        """A MIP whose continuous columns HiGHS saw in scaled units is solved once more in the
        model's own units, and a checked point of that solve that beats the answer is the
        answer: a declared bound far past the values the optimum takes (a float within +-1e10
        that the rows keep near 1) makes the scaled unit too coarse to tell those values apart,
        and HiGHS then stops at a worse point. (The second solve that confirms small MIPs is
        made in the model's own units for the same reason.)"""
        solver = self.solver
        if not np.any(solver.column_scale(solver.problem) != 1.0):
            return answer
        try:
            point, _settled = self.checked(solver.run(solver.problem, own_units=True))
        except _OutOfTime:
            return answer
        if point is None or not _better(point.objective, answer.objective, self.original.sense):
            return answer
        return point

    def cross_checked(self, answer):
        """A small MIP with rows of large entries is solved once more with those rows
        equilibrated. A checked point of that solve that beats the answer (any point, for an
        infeasible answer) shows HiGHS's verdict on the rows as written was wrong: the layer's
        own search, started from it, settles the answer, else it comes back as SUBOPTIMAL with
        a note."""
        if self.search_settled or not (answer.status in (GRB.OPTIMAL, GRB.INFEASIBLE) and
                                       _has_large_rows(self.solver.problem) and self.searchable):
            return answer
        try:
            # Without presolve: HiGHS's MIP presolve aborts the whole process on some models
            # whose rows, so divided, hold entries near 1e-11 beside ones near 1.
            point, _settled = self.checked(self.solver.run(self.solver.problem, presolve=False,
                                                           equilibrated=True))
        except _OutOfTime:
            return answer
        if point is None or answer.status == GRB.OPTIMAL and not _better(
                point.objective, answer.objective, self.original.sense):
            return self.searched_beyond(answer)
        return self.settled_from(
            point, f"HiGHS's answer for the rows as written ({_STATUS_WORDS[answer.status]}) "
                   "was beaten by a solve with its rows of large coefficients scaled, whose "
                   "point holds every constraint; it is not proven optimal")

    def settled_from(self, point, note):
        """The answer of the layer's search started from the checked point, or, where the
        search does not settle, that point as SUBOPTIMAL with `note`."""
        found = self.searched(point)
        if found is not None:
            return found
        point.status = GRB.SUBOPTIMAL
        point.note = note
        return point

    def compared(self, first):
        first_point, _settled = self.checked(first)
        if first_point is None and self.missed_within_tolerance(first) is not None:
            return self.settled_or_eased(first)
        small = int(self.original.integrality.sum()) <= _SECOND_SOLVE_MAX_INTEGERS
        if first_point is not None and not small and not self.solver.integrality_focus:
            return self.in_own_units(first_point)
        found = self.searched_first(first_point)
        if found is not None:
            return found
        # With a checked point at hand, a cross-check that takes far more nodes than the first
        # solve gives way to the search (agreed): it leaves the answer unproven, never wrong.
        # Where the search cannot take over, the cross-check is the proof and runs in full.
        limit = None if first_point is None or not self.searchable else \
            self.solver.step_nodes(_MIN_CROSS_CHECK_NODES)
        # Over the search space, the second solve looks only for a point better than the
        # first's: proving there is none skips the root heuristics' hunt for one as good
        # (0.3 s of 0.4 on small capacity assignments).
        cutoff = None if self.space_for_highs() is None else self.cutoff_below(first_point)
        try:
            second = self.solved_later(cutoff, presolve_as_written=False,
                                       presolve_space=self.presolves_space(cutoff),
                                       own_units=True, node_limit=limit)
        except _OutOfTime:
            if first_point is None:
                raise
            first_point.status = GRB.TIME_LIMIT  # found, but not double-checked in time
            return first_point
        return self.agreed(first, first_point, second, *self.checked(second, presolve=False),
                           cut_off=cutoff is not None)

    def presolves_space(self, cutoff):
        """Whether the second solve over the search space, cut off at `cutoff`, is presolved:
        only below the first solve's checked point, what it finds then standing against that
        point (without one, its verdict would stand alone, and presolve can be as wrong over
        the space as on the rows as written); and there for a model small enough to search,
        whose cut-off solve without presolve confirms it, or where HiGHS's problem over the
        space has no more columns than the model (presolve of the columns of pairs of values
        of compared variables took longer than the whole solve without it)."""
        if cutoff is None:
            return False
        space = self.space_for_highs()
        return self.searchable or space.columns_for_highs() <= space.columns

    def solved_later(self, cutoff=None, feasibility=False, presolve_as_written=True,
                     presolve_space=False, **options):
        """A HiGHS solve after the first, with the objective (the problem's c x) at most
        `cutoff` where given and a zero objective where `feasibility`, its x in the model's
        columns: over the layer's search space where space_for_highs gives one, presolved
        where `presolve_space`, else over the rows as written, presolved where
        `presolve_as_written`."""
        space = self.space_for_highs()
        if space is None:
            problem, presolve = self.solver.problem, presolve_as_written
            if cutoff is not None:
                problem = problem.with_rows(sp.csr_matrix(problem.c), [-np.inf], [cutoff])
        else:
            problem, presolve = space.for_highs(cutoff), presolve_space
        if feasibility:
            options["c"] = np.zeros_like(problem.c)
        answer = self.solver.run(problem, presolve=presolve, **options)
        return answer if space is None else space.from_highs(answer)

    def ways_of_solving(self, cut_off=False):
        """How the notes name the ways HiGHS's first two solves took the model, the second
        `cut_off` below the first's point where so made."""
        if self.space_for_highs() is None:
            return "with presolve", "without"
        second = "with each integer's values as binaries"
        return "on the model's rows", second + (" and the objective cut off below it"
                                                if cut_off else "")

    def cutoff_below(self, point):
        """The value of the problem's c x below `point`'s past which a solve finds only better
        points: half a step above the lattice value next below it (see _lattice_cutoff);
        None without a point or costs, and where the objective's values at the search's
        points lie on no lattice whose step exceeds the cut (a better point may then lie
        above it)."""
        problem = self.solver.problem
        if point is None or not np.any(problem.c):
            return None
        value = problem.sense * point.objective
        step = _search_objective_step(problem)
        margin = _CUTOFF_MARGIN * max(1.0, abs(value))
        return None if step is None or step <= margin else _lattice_cutoff(value, step, margin)

    def space_for_highs(self):
        """The layer's search space of the problem, where one is built with at most
        _SPACE_GROWTH times the model's columns (see columns_for_highs): its value columns
        hold each comparison's binary to its variable's values, where the model's big-M rows
        leave it free, and HiGHS's branching then settles in a few nodes what takes it tens
        of thousands on the rows as written. None otherwise."""
        space = self.solver.built_space()
        if space is None or space.columns_for_highs() > _SPACE_GROWTH * space.columns:
            return None
        return space

    def searched_first(self, first_point):
        """The answer of a short search from the first solve's checked point, for a MIP small
        enough to search whose rows hold no large entries (on those, HiGHS's LP verdicts at a
        node can be wrong, and the solves below judge the answer) and whose search space
        HiGHS's solves below do not take (over it, they settle in a few nodes what the search
        takes hundreds for); None where it does not settle."""
        if _has_large_rows(self.solver.problem) or self.space_for_highs() is not None:
            return None
        return self.searched_short(first_point)

    def searched_short(self, incumbent, any_size=False):
        """The answer of a search from `incumbent` with a few nodes, and more while it has
        done less work than the solves it would give way to (see _FIRST_SEARCH_NODES); None
        where it does not settle, and for a MIP too large to search unless `any_size`."""
        solver = self.solver
        nodes = min(_FIRST_SEARCH_NODES, _MAX_SEARCH_NODES)
        return self.searched(incumbent, any_size=any_size, nodes=nodes,
                             work=solver.step_work(_MIN_FIRST_SEARCH_WORK),
                             costly_node=max(_COSTLY_NODE_WORK, solver.first_work / 2),
                             extra_nodes=_MAX_SEARCH_NODES - nodes,
                             extra_work=_FIRST_SEARCH_SOLVES * solver.first_work)

    def checked(self, answer, presolve=True, bounds=None, depth=0):
        """(point, settled): the polished answer when its point holds every original
        constraint, else the best such point of the split below, else None; settled when
        that is the solve's optimum, or it found the model infeasible."""
        if answer.status != GRB.OPTIMAL:
            return None, answer.status == GRB.INFEASIBLE
        polish, no_solution = self.polished(answer)
        if polish is not None:
            point, settled = self.rounded_otherwise(answer, polish, bounds)
            return self.flipped(point, bounds), settled
        if self.searchable:
            return None, False  # the layer's search settles what a split would leave
        if self.missed_within_tolerance(answer) is not None:
            return None, False  # the tolerance decides (see settled_or_eased)
        return self.split(answer, presolve, bounds, depth, no_solution)

    def loses_only_float_tolerance(self, answer, polish):
        """True when the polish keeps every integer of HiGHS's point and its value is within
        _FLOAT_LOSS_TOL of HiGHS's, relative to the larger of them or 1."""
        integer = self.solver.problem.integrality.astype(bool)
        if not np.allclose(polish.x[integer], answer.x[integer], rtol=0.0,
                           atol=_INTEGRAL_TOL):
            return False
        loss = abs(polish.objective - answer.objective)
        return loss <= _FLOAT_LOSS_TOL * max(1.0, abs(polish.objective), abs(answer.objective))

    def polished(self, answer):
        """(point, no_solution): the first polish of the answer whose point holds every
        original constraint, or None; no_solution when the LP with its integers rounded has
        none, with the pinned floats or at HiGHS's own tolerance."""
        no_solution = False
        for tolerance, pinned in _POLISHES:
            polish = self.solver.polish(answer, tolerance, pinned)
            if polish.status == GRB.OPTIMAL and _holds(self.original, self.solver.indicators,
                                                       polish.x):
                polish.bound = answer.bound
                polish.mip_gap = _gap_to_bound(self.original, polish.objective, answer)
                return polish, no_solution
            if polish.status == GRB.INFEASIBLE and tolerance is None:
                no_solution = True
                if pinned:
                    break
        return None, no_solution

    def rounded_otherwise(self, answer, polish, bounds):
        """(point, settled) for a checked polish. HiGHS takes a binary at 8.3e-7 as 0 while
        the rows read it as the room a margin needs, so the polish with it rounded can be
        worse than HiGHS's own value: then the other rounding of the variables HiGHS left off
        integral is polished too, all at once and one at a time, and the best checked point
        wins. One still worse than HiGHS's value is not settled, and its gap says by how
        much. A polish of HiGHS's own integers that loses to its value no more than
        _FLOAT_LOSS_TOL of it is settled: HiGHS's floats met the rows within its feasibility
        tolerance, and the two values are the same at HiGHS's resolution."""
        sense = self.original.sense
        if not _better(answer.objective, polish.objective, sense) or \
                self.loses_only_float_tolerance(answer, polish):
            return polish, True
        lb, ub = bounds if bounds is not None else (self.solver.problem.lb,
                                                    self.solver.problem.ub)
        for x in _other_roundings(answer.x, self.solver.problem.integrality, lb, ub):
            other, _no_solution = self.polished(_Answer(GRB.OPTIMAL, x=x,
                                                        objective=answer.objective,
                                                        mip_gap=answer.mip_gap,
                                                        bound=answer.bound))
            if other is not None and _better(other.objective, polish.objective, sense):
                polish = other
        if not _better(answer.objective, polish.objective, sense):
            return polish, True
        self.polish_lost = True
        loss = abs(polish.objective - answer.objective)
        polish.mip_gap = max(polish.mip_gap, loss / max(abs(polish.objective), 1e-10))
        return polish, False

    def flipped(self, point, bounds):
        """A checked point of a model whose logic rows are marked (IntegralityFocus), or a
        better one with binaries flipped: a comparison's margin of 1e-5 on a big-M row near
        1e4 lies within HiGHS's scaled tolerance, so HiGHS can leave a comparison's binary
        at the value that holds the float off its bound. Each binary whose flip relaxes a row
        of floats active at the point is flipped alone, and those whose rows share a float
        together, and polished where the point's row duals leave it room to beat the point
        (see flips_that_may_beat); the best flip that holds every constraint and beats the
        point replaces it, pass after pass while one does. The point keeps the status and note
        it had, its gap measured against the same bound."""
        if not self.solver.integrality_focus:
            return point
        problem = self.solver.problem
        lb, ub = bounds if bounds is not None else (problem.lb, problem.ub)
        sense = self.original.sense
        for _ in range(_MAX_FLIP_PASSES):
            best = point
            for x in self.flips_that_may_beat(point, _relaxing_flips(problem, point.x, lb, ub)):
                other, _no_solution = self.polished(_Answer(GRB.OPTIMAL, x=x,
                                                            objective=point.objective,
                                                            mip_gap=point.mip_gap,
                                                            bound=point.bound))
                if other is not None and _better(other.objective, best.objective, sense):
                    best = other
            if best is point:
                return point
            best.status, best.note = point.status, point.note
            point = best
        return point

    def flips_that_may_beat(self, point, flips):
        """The flips (copies of the point's x) whose polish may beat the point. Where there
        are several, the row duals of the LP with the point's integers fixed bound the value
        of every point with a flip's integers (see _dual_bound): a flip whose bound is no
        better than the point is left out, and its polish spared."""
        if len(flips) < 2:
            return flips
        problem = self.solver.problem
        relaxations = _Relaxations(self.solver, problem)
        lp = relaxations.solved(*_integers_fixed(problem, point.x))
        if lp.status != GRB.OPTIMAL or lp.duals is None:
            return flips
        value = problem.sense * point.objective  # minimised, as the duals bound it
        return [x for x in flips if _dual_bound(
            lp.duals, lp.reduced, relaxations.row_lo, relaxations.row_hi,
            *_integers_fixed(problem, x)) < value]

    def split(self, answer, presolve, bounds, depth, no_solution):
        """HiGHS takes a value within 1e-6 of an integer as integral, and a big-M row times
        that gap can hide a broken comparison. Such a point is split on its least integral
        variable: the model is solved with it at most the integer below and at least the
        one above, and the better checked point of the two wins. A point whose integers
        are integral but leave the rest no solution (a float that rows fix to them only to
        within HiGHS's tolerance passes a comparison's margin; `no_solution`, as its polish
        found) is cut out instead: the parts then hold every other value of its integer
        variables."""
        problem = self.solver.problem
        lb, ub = bounds if bounds is not None else (problem.lb, problem.ub)
        integer = problem.integrality.astype(bool)
        off = np.where(integer, np.abs(answer.x - np.round(answer.x)), 0.0)
        j = int(np.argmax(off))
        if depth >= _MAX_SPLITS:
            return None, False
        if off[j] > 0.0:
            parts = []
            for low, high in ((lb[j], math.floor(answer.x[j])), (math.ceil(answer.x[j]), ub[j])):
                part_lb, part_ub = lb.copy(), ub.copy()
                part_lb[j], part_ub[j] = low, high
                parts.append((part_lb, part_ub))
        elif no_solution:
            parts = _boxes_without(np.round(answer.x), integer, lb, ub)
        else:
            return None, False
        points = []
        settled = True
        for part_lb, part_ub in parts:
            if np.any(part_lb > part_ub):
                continue
            if self.part_solves_left == 0:
                settled = False
                break
            self.part_solves_left -= 1
            part = self.solver.run(problem, lb=part_lb, ub=part_ub, presolve=presolve)
            point, part_settled = self.checked(part, presolve, (part_lb, part_ub), depth + 1)
            settled = settled and part_settled
            if point is not None:
                points.append(point)
        best = min(points, key=lambda p: p.objective * self.original.sense) if points else None
        return best, settled

    def infeasible_in_second_form(self, second):
        """True when the second solve found the model infeasible or unbounded (which an
        infeasible verdict agrees with) and a feasibility solve (zero objective) finds no
        point either."""
        if second.status != GRB.INF_OR_UNBD:
            return False
        problem = self.solver.problem
        feasibility = self.solver.run(problem, c=np.zeros_like(problem.c))
        return feasibility.status == GRB.INFEASIBLE

    def confirmed_infeasible(self):
        """The answer of the layer's search, for a MIP small enough for it: HiGHS's branching
        can lose the only feasible points of a model whose big-M rows are large. Where the
        search does not settle, INFEASIBLE unless a feasibility solve (zero objective, no
        presolve) finds a point that holds every constraint after all; such a point comes
        back unproven."""
        found = self.searched(None)
        if found is not None:
            return found
        search = self.solved_later(feasibility=True, presolve_as_written=False,
                                   node_limit=_CONFIRMATION_NODES)
        point, _settled = self.checked(search, presolve=False)
        if point is None:
            return _Answer(GRB.INFEASIBLE)
        point.status = GRB.SUBOPTIMAL
        point.note = ("HiGHS's two solves found the model infeasible, but a "
                      "feasibility solve found a point that holds every constraint; it is not "
                      "proven optimal")
        return point

    def searched_beyond(self, answer):
        """An optimal answer of a MIP whose integers take few combinations, or a better point
        the layer's own search finds from it: HiGHS's solves can all stop at the same worse
        point with gap 0 on rows of large entries. The answer stands where the search does
        not settle."""
        if answer.status != GRB.OPTIMAL or self.search_settled or not (
                _has_large_rows(self.solver.problem) and self.few_combinations()):
            return answer
        try:
            point, settled = _Search(self.solver, self.original, answer,
                                     _MAX_SEARCH_NODES).run()
        except _OutOfTime:
            return answer
        if settled and _better(point.objective, answer.objective, self.original.sense):
            return point
        return answer

    def few_combinations(self):
        """True when the model's own integer variables take at most
        _SEARCHED_BEYOND_COMBINATIONS combinations of values within the bounds the rows
        imply."""
        return self.own_combinations() <= math.log(_SEARCHED_BEYOND_COMBINATIONS)

    def own_combinations(self):
        """The logarithm of the number of combinations of values the model's own integer
        variables take within the bounds the rows imply."""
        problem = self.solver.problem
        return _log_combinations(problem.own, *_integer_box(problem))

    def searched(self, incumbent, any_size=False, nodes=None, work=math.inf,
                 costly_node=math.inf, extra_nodes=0, extra_work=0.0):
        """The answer of the layer's own branch and bound, started from the checked point
        `incumbent` (or None): its best point, or INFEASIBLE when it found none; None when
        the search ran out of budget or met an LP it cannot settle. Out of time, the incumbent
        comes back as found but not proven in time. None for a MIP too large to search,
        unless `any_size`: where the search is all that stands between the model and an
        error, a smaller node budget and the time limit bound it instead. Past `work` (see
        _Work), or after a node that took more than `costly_node` of it, the search stops
        unsettled; the next call goes on with it. Past `nodes`, up to `extra_nodes` more are
        explored while the search has done less than `extra_work`."""
        if not (self.searchable or any_size):
            return None
        if nodes is None:
            nodes = _MAX_SEARCH_NODES if self.searchable else _MAX_LARGE_SEARCH_NODES
        try:
            # A search its budget stopped goes on from its open nodes.
            if self.paused is not None:
                search, self.paused = self.paused, None
                point, settled = search.resumed(incumbent, nodes, work)
            else:
                search = _Search(self.solver, self.original, incumbent, nodes, work,
                                 costly_node, extra_nodes, extra_work)
                point, settled = search.run()
            self.last_search = search
        except _OutOfTime:
            if incumbent is None:
                raise
            incumbent.status = GRB.TIME_LIMIT
            return incumbent
        if not settled:
            if search.resumable:
                self.paused = search
            return None
        self.search_settled = True
        if point is None:
            return _Answer(GRB.INFEASIBLE)
        point.mip_gap = 0.0  # the search proved it optimal
        return point

    def unbeaten(self, best):
        """The optimum both solves agreed on, for a MIP small enough to search, once a solve
        with the objective cut off just below its value finds no better point: HiGHS's
        reduced-cost fixing at the root can fix a column away from every optimum, and both
        solves then stop at the same worse point with gap 0 (over the search space, this
        solve without presolve checks the presolved one that found no better point). A better
        point found is settled by the layer's own search from it. Where the objective's values
        at points whose integers are whole lie on no lattice whose step exceeds the cut (small
        costs beside a penalty, or costs of 1 and 0.9999999, whose points HiGHS's absolute gap
        leaves apart), a better point may lie above the cut: the search decides."""
        if not self.searchable or not np.any(self.solver.problem.c):
            return best
        cutoff = self.cutoff_below(best)
        if cutoff is None:
            return self.settled_from(
                best, "HiGHS's two solves agreed on an optimum "
                      f"(objective {self.original.model_value(best.objective)!r}) whose costs "
                      "are too fine for a solve with the objective cut off below it to confirm; "
                      "it is not proven optimal")
        try:
            beyond = self.solved_later(
                cutoff, node_limit=self.solver.step_nodes(_MIN_CROSS_CHECK_NODES))
        except _OutOfTime:
            return best
        if beyond.status in (GRB.TIME_LIMIT, GRB.ITERATION_LIMIT):
            # Cut short, it rules nothing out: the search decides.
            return self.settled_from(
                best, "HiGHS's two solves agreed on an optimum "
                      f"(objective {best.objective!r}) that a solve with the objective cut off "
                      "below it did not finish confirming; it is not proven optimal")
        point, _settled = self.checked(beyond)
        if point is None or not _better(point.objective, best.objective, self.original.sense):
            return best
        return self.settled_from(
            point, "HiGHS's two solves agreed on an optimum "
                   f"(objective {self.original.model_value(best.objective)!r}) that a solve "
                   "with the objective cut off below it beat; the best point found holds every "
                   "constraint but is not proven optimal")

    def settled_or_eased(self, answer):
        """Where HiGHS's point misses rows only within _EASED_TOL (see
        missed_within_tolerance) and no point found holds them, the tolerance decides: the
        answer of a short search (see searched_short), where it settles, else that of the
        model with those rows eased (see _Solver.eased), with a note saying which it is (the
        exact one only where the search's point holds every row as written)."""
        rows, missed = self.missed_within_tolerance(answer)
        said = (f"HiGHS's point misses a constraint by {missed:.2g}, within the tolerance of "
                f"{_EASED_TOL:g} that cannot tell its sides apart")
        found = self.searched_short(None, any_size=True)
        if found is None:
            found = self.solver.eased(self.original, rows)
            said += (", and no point that meets it exactly was found: the answer is that of "
                     "the model with that constraint eased by the tolerance")
        elif found.x is None or _holds(self.original, self.solver.indicators, found.x,
                                       tolerance=0.0):
            said += ": the layer's search settled the model, and the answer is the exact one"
        else:
            said += (": the layer's search settled the model as the point check reads it, "
                     f"within its tolerance of {_CHECK_TOL:g}, and the answer is not the "
                     "exact one")
        found.note = said + (f"; {found.note}" if found.note else "")
        return found

    def missed_within_tolerance(self, answer):
        """(rows, by how much at most) for the rows HiGHS's point with its integers whole, or
        else its polish, misses by more than the check allows but within _EASED_TOL, where it
        meets all else (see _rows_missed_within_tolerance); None elsewhere, and in a model
        whose rows are eased already."""
        if self.solver.is_eased or answer.status != GRB.OPTIMAL or answer.x is None:
            return None
        integer = self.solver.problem.integrality.astype(bool)
        for point in (lambda: np.where(integer, np.round(answer.x), answer.x),
                      lambda: self.solver.polish(answer).x):
            x = point()
            rows = None if x is None else _rows_missed_within_tolerance(
                self.original, self.solver.indicators, x)
            if rows is not None:
                return rows, _largest_break(self.original, self.solver.indicators, x)
        return None

    def no_point_message(self, first, second):
        """Why no answer can be had where no solve gave a point that holds every constraint
        and the search did not settle: what HiGHS's best point breaks and why the search
        stopped; rows of large entries are named as the likely cause."""
        on_rows, second_way = self.ways_of_solving()
        said = ("HiGHS returned no solution that holds every constraint ("
                f"{on_rows}: {_STATUS_WORDS[first.status]}, {second_way}: "
                f"{_STATUS_WORDS.get(second.status, 'no answer')})")
        breaks = [_largest_break(self.original, self.solver.indicators, a.x)
                  for a in (first, second) if a.status == GRB.OPTIMAL and a.x is not None]
        if breaks:
            said += f"; its best point breaks a constraint by {min(breaks):.2g}"
        if self.last_search is not None and self.last_search.stopped:
            said += (f", and the layer's own search {self.last_search.stopped} before it "
                     "settled the model")
        if _has_large_rows(self.solver.problem):
            said += ("; the model is numerically unstable, for example through very large "
                     "big-M coefficients")
        return said

    def agreed(self, first, first_point, second, second_point, second_settled, cut_off=False):
        """The answer of HiGHS's first two solves and their checked points, the second
        `cut_off` below the first's point where so made."""
        if cut_off and second_settled and second_point is None:
            return self.unbeaten(first_point)  # presolved, it found no better point
        points = [p for p in (first_point, second_point) if p is not None]
        if not points:
            # The second solve decides infeasibility; a point of the first solve that fails
            # the check is no evidence against it.
            if second_settled or self.infeasible_in_second_form(second):
                return self.confirmed_infeasible()
            if self.missed_within_tolerance(second) is not None:
                return self.settled_or_eased(second)
            found = self.searched(None, any_size=True)
            if found is not None:
                return found
            raise GurobiError(self.no_point_message(first, second))
        best = min(points, key=lambda p: p.objective * self.original.sense)
        if second_point is not None or second_settled:
            proven = second_settled and second_point is not None and _same_value(
                best.objective, second_point.objective)
        else:
            # Its point fails the check, but its value (gap 0) still bounds the optimum when
            # it is no better than the best checked point.
            proven = second.status == GRB.OPTIMAL and not _better(
                second.objective, best.objective, self.original.sense)
        # A checked point shows the first solve wrong when it said infeasible; the second
        # is then no firmer.
        contradicted = first.status == GRB.INFEASIBLE
        if proven and not (contradicted and self.searchable):
            return self.unbeaten(best)
        # Too large to search whole, the search may still settle within a step's time.
        found = self.searched(best, any_size=True, work=math.inf if self.searchable else
                              self.solver.step_work(_MIN_LARGE_SEARCH_WORK))
        if found is not None:
            return found
        best.status = GRB.SUBOPTIMAL
        if proven:
            best.note = ("HiGHS found the model infeasible with presolve and a point that "
                         "holds every constraint without; the best point found is not proven "
                         "optimal")
            return best
        if self.polish_lost:
            best.note = ("HiGHS's point needs integers it left off integral: with them whole, "
                         "the best point found (objective "
                         f"{self.original.model_value(best.objective)!r}) holds every "
                         "constraint but is worse than HiGHS's value and not proven optimal")
            return best
        on_rows, second_way = self.ways_of_solving(cut_off)
        best.note = (f"HiGHS's two solves disagree ({on_rows}: "
                     f"{_describe(first, first_point, self.original)}; {second_way}: "
                     f"{_describe(second, second_point, self.original)}); the best point found "
                     "holds every constraint but is not proven optimal")
        return best


def _lattice_cutoff(value, step, margin):
    """The cut that keeps the values of the objective's lattice of `step` below `value` and
    leaves out `value`: half a step above the lattice value next below it, and at least
    `margin` below `value`. A cut just below the value lies within HiGHS's feasibility
    tolerance of it, and HiGHS then hunts for a better point among those as good."""
    below = step * (math.ceil(value / step - _CUTOFF_MARGIN) - 1)
    return min(below + step / 2, value - margin)


def _other_roundings(x, integrality, lb, ub):
    """Copies of x with integer variables that are off integral (but near enough for HiGHS)
    rounded the other way, within lb and ub: all of them at once, then each alone, for at
    most _MAX_OTHER_ROUNDINGS of them."""
    nearest = np.round(x)
    off = np.where(integrality.astype(bool), x - nearest, 0.0)
    other = nearest + np.sign(off)
    movable = np.flatnonzero((off != 0.0) & (other >= lb) & (other <= ub))
    movable = movable[np.argsort(-np.abs(off[movable]), kind="stable")][:_MAX_OTHER_ROUNDINGS]
    if movable.size == 0:
        return []
    sets = [movable] + ([movable[i:i + 1] for i in range(movable.size)] if movable.size > 1
                        else [])
    roundings = []
    for chosen in sets:
        rounded = nearest.copy()
        rounded[chosen] = other[chosen]
        roundings.append(np.where(integrality.astype(bool), rounded, x))
    return roundings


def _relaxing_flips(problem, x, lb, ub):
    """Copies of x with binaries flipped, among those _relaxing_binaries chooses: each alone,
    and those whose relaxed rows share a continuous variable together, as two comparisons of
    one float against the same value hold it below that value until both flip."""
    chosen = _relaxing_binaries(problem, x, lb, ub)
    binaries = [j for j, _rows in chosen]
    floats = _floats_of_rows(problem, [rows for _j, rows in chosen])
    groups = [[j] for j in binaries] + [group for group in _sharing(binaries, floats)
                                        if len(group) > 1]
    flipped = 1.0 - np.round(x)
    flips = []
    for group in groups:
        other = x.copy()
        other[group] = flipped[group]
        flips.append(other)
    return flips


def _relaxing_binaries(problem, x, lb, ub):
    """(binary, rows its flip relaxes) for each binary (within lb and ub) whose flip relaxes a
    row of continuous variables active at x (its slack within _ACTIVE_ROW_TOL of the row's
    scale), where the flip gives those variables room: those that relax the most such rows
    first, then those whose flip costs least, at most _MAX_FLIPS of them."""
    A = problem.A.tocsc()
    activity = A @ x
    scale = np.maximum(1.0, abs(A) @ np.abs(x))
    has_float = (abs(A) @ (~problem.integrality.astype(bool)).astype(float)) > 0
    with np.errstate(invalid="ignore"):
        at_hi = has_float & (problem.hi - activity <= _ACTIVE_ROW_TOL * scale)
        at_lo = has_float & (activity - problem.lo <= _ACTIVE_ROW_TOL * scale)
    value = np.round(x)
    flipped = 1.0 - value
    binary = problem.integrality.astype(bool) & ((value == 0.0) | (value == 1.0)) & (
        flipped >= lb) & (flipped <= ub)
    candidates = []
    for j in np.flatnonzero(binary):
        rows = A.indices[A.indptr[j]:A.indptr[j + 1]]
        change = A.data[A.indptr[j]:A.indptr[j + 1]] * (flipped[j] - value[j])
        relaxed = rows[(at_hi[rows] & (change < 0)) | (at_lo[rows] & (change > 0))]
        if relaxed.size:
            cost = problem.c[j] * (flipped[j] - value[j])
            candidates.append((-relaxed.size, cost, j, relaxed))
    candidates.sort(key=lambda candidate: candidate[:3])
    return [(j, rows) for _count, _cost, j, rows in candidates[:_MAX_FLIPS]]


def _floats_of_rows(problem, row_sets):
    """Per set of rows, the set of continuous columns in them."""
    A = problem.A.tocsr()
    continuous = ~problem.integrality.astype(bool)
    floats = []
    for rows in row_sets:
        columns = A[rows].indices
        floats.append(set(columns[continuous[columns]].tolist()))
    return floats


def _sharing(members, floats):
    """The members grouped so that members whose sets of floats meet share a group."""
    groups = []
    for member, own in zip(members, floats):
        meeting = [group for group in groups if group[1] & own]
        merged = ([member], set(own))
        for group in meeting:
            merged[0].extend(group[0])
            merged[1].update(group[1])
            groups.remove(group)
        groups.append(merged)
    return [sorted(group[0]) for group in groups]


def _boxes_without(point, integer, lb, ub):
    """Bounds that together hold every point within (lb, ub) whose integer variables differ
    from `point`'s: for each integer variable in turn, the ones before it at their values
    and it below or above its value."""
    boxes = []
    fixed_lb, fixed_ub = lb.copy(), ub.copy()
    for k in np.flatnonzero(integer):
        for low, high in ((fixed_lb[k], point[k] - 1), (point[k] + 1, fixed_ub[k])):
            box_lb, box_ub = fixed_lb.copy(), fixed_ub.copy()
            box_lb[k], box_ub[k] = low, high
            boxes.append((box_lb, box_ub))
        fixed_lb[k] = fixed_ub[k] = point[k]
    return boxes


def _largest_break(problem, indicators, x):
    """How far x lies, at most, outside the bounds, integral values, rows and indicator
    constraints of `problem`."""
    integer = problem.integrality.astype(bool)
    activity = problem.A @ x
    with np.errstate(invalid="ignore"):
        parts = [problem.lb - x, x - problem.ub, np.abs(x - np.round(x))[integer],
                 problem.lo - activity, activity - problem.hi]
    breaks = [float(np.nanmax(part, initial=0.0)) for part in parts]
    for ind in indicators:
        if round(x[ind.binvar._index]) == ind.value:
            lhs = math.fsum(c * x[i] for i, c in zip(ind.idx, ind.coef))
            if ind.sense != GRB.GREATER_EQUAL:
                breaks.append(lhs - ind.rhs)
            if ind.sense != GRB.LESS_EQUAL:
                breaks.append(ind.rhs - lhs)
    return max(breaks)


def _describe(answer, point, problem):
    if point is not None:
        return f"objective {problem.model_value(point.objective)!r}"
    if answer.status == GRB.OPTIMAL:
        return (f"objective {problem.model_value(answer.objective)!r} at a point that breaks a "
                "constraint")
    return _STATUS_WORDS.get(answer.status, "no answer")


_STATUS_WORDS = {GRB.OPTIMAL: "optimal", GRB.INFEASIBLE: "infeasible",
                 GRB.UNBOUNDED: "unbounded", GRB.INF_OR_UNBD: "infeasible or unbounded",
                 GRB.ITERATION_LIMIT: "no answer within its node limit"}
