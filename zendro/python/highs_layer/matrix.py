# Building the matrix HiGHS receives: the objective in its unit, row bounds, repeated rows
# merged, bounds tightened from the rows' activities, indicator constraints as big-M rows (or
# branched on where no finite big-M exists), rows of integers moved onto the lattice of their
# values and binaries that make one test of an integer tied equal. It decides the problem
# every later stage solves, but no answer.

import math

import numpy as np
import scipy.sparse as sp


# Rounds of activity-based bound tightening before big-M values are taken.
_TIGHTENING_ROUNDS = 50
# Rows of integer variables whose coefficients are not whole are put on the lattice of their
# coefficients as written where they hold at most this many terms in all (each read as a
# fraction in Python).
_WRITTEN_STEP_TERMS = 5000


def _objective_unit(c):
    """The unit the objective's coefficients are counted in: where the largest is below 1, the
    power of two that brings it into [1, 2), else 1. HiGHS's tolerances and gaps, and the
    layer's comparisons of objective values, are absolute below 1: coefficients near 1e-7
    would fall under them (a model's best point lost to its worst); in this unit they meet
    them as a model near 1 does. A power of two scales every product and sum exactly, so the
    objective values read back are those of the model's own coefficients."""
    largest = float(np.max(np.abs(c), initial=0.0))
    if largest == 0.0 or largest >= 1.0:
        return 1.0
    return math.ldexp(1.0, math.frexp(largest)[1] - 1)


def _infinite_as_inf(values):
    values[values >= _INFINITE_BOUND] = np.inf
    values[values <= -_INFINITE_BOUND] = -np.inf
    return values


def _row_bounds(senses, rhs):
    if np.any(np.isnan(rhs)):
        raise GurobiError("A constraint has a right-hand side that is NaN")
    rhs = _infinite_as_inf(rhs.copy())
    lo = np.where(senses == GRB.LESS_EQUAL, -np.inf, rhs)
    hi = np.where(senses == GRB.GREATER_EQUAL, np.inf, rhs)
    return lo, hi


def _with_folding_room(A, integer, lo, hi, room):
    """lo and hi, each side of a row of integer variables moved outward by its `room`, the
    rounding the numbers folded into its constant can hide (see _Written): a value the row
    takes that lies past the side as written by no more is on it. A side of exact numbers
    (whole ones, 0.5) has none: 0.7 * x == 3 stays infeasible beside 1e15 on both sides. Rows
    with continuous variables keep their sides: those variables take up the rounding."""
    if not room.any():
        return lo, hi
    room = np.where(_rows_with(A, ~integer), 0.0, room)
    return lo - room, hi + room


def _rows_with(A, columns):
    """Per row of A (CSR), whether it has an entry in one of `columns` (a mask)."""
    rows = np.repeat(np.arange(A.shape[0]), np.diff(A.indptr))
    return np.bincount(rows, weights=columns[A.indices], minlength=A.shape[0]) > 0


def _merged_repeated_rows(A, lo, hi):
    """A, lo and hi with each row whose terms repeat an earlier row's exactly, or negated, merged
    into that row (their bounds intersected). The model means the same; HiGHS's MIP presolve
    can cut the optimum off a model that holds such a pair (a comparison tied to a binary by
    rows written both ways round)."""
    m = A.shape[0]
    if m < 2 or A.nnz == 0:
        return A, lo, hi
    signed = A.tocsr(copy=True)
    signed.sort_indices()
    counts = np.diff(signed.indptr)
    filled = np.flatnonzero(counts > 0)
    sign = np.ones(m)
    sign[filled] = np.sign(signed.data[signed.indptr[filled]])
    signed.data *= np.repeat(sign, counts)
    with np.errstate(over="ignore"):
        mixed = (signed.indices.astype(np.uint64) * np.uint64(0x9E3779B97F4A7C15)) ^ \
            signed.data.view(np.uint64)
        digest = np.zeros(m, dtype=np.uint64)
        digest[filled] = np.add.reduceat(mixed, signed.indptr[filled])
    order = np.lexsort((np.arange(m), digest, counts))
    same = (counts[order][1:] == counts[order][:-1]) & (digest[order][1:] == digest[order][:-1])
    if not same.any():
        return A, lo, hi
    # Bounds of each row as the signed rows read them.
    low = np.where(sign > 0, lo, -hi)
    high = np.where(sign > 0, hi, -lo)
    # Rows in this order that repeat the one before them form runs; each run merges into its
    # first row.
    same[same] = _same_terms(signed, order[:-1][same], order[1:][same])
    starts = np.flatnonzero(np.concatenate(([True], ~same)))
    first = order[starts]
    low[first] = np.maximum.reduceat(low[order], starts)
    high[first] = np.minimum.reduceat(high[order], starts)
    keep = np.zeros(m, dtype=bool)
    keep[first] = True
    lo = np.where(sign > 0, low, -high)
    hi = np.where(sign > 0, high, -low)
    return A[keep], lo[keep], hi[keep]


def _same_terms(A, rows, others):
    """For each pair of rows of equal length, whether their terms are the same."""
    lengths = A.indptr[rows + 1] - A.indptr[rows]
    ends = np.cumsum(lengths)
    within = np.arange(ends[-1] if len(ends) else 0) - np.repeat(ends - lengths, lengths)
    at = np.repeat(A.indptr[rows], lengths) + within
    at_other = np.repeat(A.indptr[others], lengths) + within
    equal = (A.indices[at] == A.indices[at_other]) & (A.data[at] == A.data[at_other])
    # A pair differs where one of its terms does; empty rows are alike.
    differing = np.zeros(len(rows), dtype=bool)
    differing[np.repeat(np.arange(len(rows)), lengths)[~equal]] = True
    return ~differing


class _Problem:
    """What HiGHS receives: minimise c x subject to lo <= A x <= hi, lb <= x <= ub.

    The model's objective is unit * sense * (c x) + constant: the layer's objective values
    are sense * (c x), in the objective's unit and without its constant, which HiGHS never
    sees (see _objective_unit). `own` marks the model's own integer columns: every integer
    column but the binaries a generator added (see _is_auxiliary_name).
    """

    __slots__ = ("c", "sense", "constant", "A", "lo", "hi", "lb", "ub", "integrality", "own",
                 "unit", "tightened")

    def __init__(self, c, sense, constant, A, lo, hi, lb, ub, integrality, own=None, unit=1.0):
        self.c = c
        self.sense = sense
        self.constant = constant
        self.A = A
        self.lo = lo
        self.hi = hi
        self.lb = lb
        self.ub = ub
        self.integrality = integrality
        self.own = integrality.astype(bool) if own is None else own
        self.unit = unit
        self.tightened = None  # (lb, ub) the rows imply, once asked: see _tightened_bounds

    @property
    def is_mip(self):
        return bool(self.integrality.any())

    def model_value(self, value):
        """An objective value of the layer's as the model's objective reads it."""
        return self.unit * value + self.constant

    def with_bounds(self, lb, ub):
        return _Problem(self.c, self.sense, self.constant, self.A, self.lo, self.hi, lb, ub,
                        self.integrality, self.own, self.unit)

    def with_rows(self, rows, lo, hi):
        return _Problem(self.c, self.sense, self.constant, sp.vstack([self.A, rows]).tocsr(),
                        np.concatenate([self.lo, lo]), np.concatenate([self.hi, hi]),
                        self.lb, self.ub, self.integrality, self.own, self.unit)


class _UnboundedIndicators(Exception):
    """Indicator constraints whose left-hand side has no finite bound: no big-M sizes them."""

    def __init__(self, positions):
        super().__init__(positions)
        self.positions = positions


def _integer_box(problem):
    """The bounds of the variables, with those of the integer ones tightened to what the rows
    imply."""
    lb, ub = _tightened_bounds(problem)
    integer = problem.integrality.astype(bool)
    return np.where(integer, lb, problem.lb), np.where(integer, ub, problem.ub)


# --- bounds from the rows' activities --------------------------------------------------

def _activity_parts(rows, vals, lb_of_term, ub_of_term, m):
    """Per row: the finite part of its least and greatest activity, and how many terms are
    unbounded in each direction."""
    with np.errstate(invalid="ignore"):
        low = np.where(vals > 0, vals * lb_of_term, vals * ub_of_term)
        high = np.where(vals > 0, vals * ub_of_term, vals * lb_of_term)
    low_inf = ~np.isfinite(low)
    high_inf = ~np.isfinite(high)
    low_sum = np.bincount(rows, weights=np.where(low_inf, 0.0, low), minlength=m)
    high_sum = np.bincount(rows, weights=np.where(high_inf, 0.0, high), minlength=m)
    low_count = np.bincount(rows, weights=low_inf, minlength=m)
    high_count = np.bincount(rows, weights=high_inf, minlength=m)
    return low, high, low_inf, high_inf, low_sum, high_sum, low_count, high_count


def _activity_range(matrix, lb, ub):
    """Least and greatest value of each row of matrix over the box [lb, ub]."""
    m = matrix.shape[0]
    rows = np.repeat(np.arange(m), np.diff(matrix.indptr))
    cols = matrix.indices
    _l, _h, _li, _hi, low_sum, high_sum, low_count, high_count = _activity_parts(
        rows, matrix.data, lb[cols], ub[cols], m)
    least = np.where(low_count > 0, -np.inf, low_sum)
    greatest = np.where(high_count > 0, np.inf, high_sum)
    return least, greatest


def _tightened_bounds(problem):
    """Variable bounds implied by all linear rows: activity-based tightening repeated until
    nothing moves by more than a tolerance, or for at most _TIGHTENING_ROUNDS rounds."""
    if problem.tightened is None:
        lb, ub, _contradicted = _Tightening(problem).bounds(problem.lb, problem.ub)
        lb.setflags(write=False)
        ub.setflags(write=False)
        problem.tightened = (lb, ub)
    return problem.tightened


class _Tightening:
    """Activity-based tightening of the bounds of one problem's variables, for any bounds, and
    for many sets of bounds at once (the rows of 2-D lb and ub, a probe each), each round of
    them all one pass of NumPy over the rows each probe reads."""

    def __init__(self, problem, rows=None):
        """Over the problem's `rows` (all where None)."""
        A = problem.A.tocsr()
        self.lo, self.hi = problem.lo, problem.hi
        if rows is not None:
            A = A[rows]
            self.lo, self.hi = self.lo[rows], self.hi[rows]
        A = A.sorted_indices()
        self.by_row = A
        by_column = A.tocsc()
        self.column_ptr, self.column_rows = by_column.indptr, by_column.indices
        self.integer = problem.integrality.astype(bool)
        self.entries = A.nnz
        # A matrix of at most _WHOLE_MATRIX_ENTRIES entries is read whole in every round: it
        # takes fewer steps in Python than its rows picked.
        self.small = A.nnz <= _WHOLE_MATRIX_ENTRIES
        filled = np.flatnonzero(np.diff(A.indptr) > 0)
        self.whole = _Reading(self, np.zeros(filled.size, dtype=np.int64), filled)
        self.empty_integer = self.integer & (np.diff(self.column_ptr) == 0)
        self.has_empty_integer = bool(self.empty_integer.any())

    def bounds(self, lb, ub, work=None):
        """(lb, ub, contradicted): the bounds the rows imply within lb and ub; contradicted
        when they leave an integer variable no value (the bounds are then those of the round
        before). The entries read are spent from `work` (a _Work), where given."""
        low, high = lb[None].copy(), ub[None].copy()
        contradicted, read = self.together(low, high)
        if work is not None:
            work.spend(read[0])
        return low[0], high[0], bool(contradicted[0])

    def together(self, lb, ub, changed=None):
        """Tightens each row of the 2-D arrays lb and ub (each a probe) in place, as bounds()
        does, for at most _TIGHTENING_ROUNDS rounds; (contradicted, work) per probe. Where
        `changed` is given, as (probes, columns), each probe's bounds hold what the rows imply
        but for its columns: each round then reads only the rows of the columns whose bounds
        the round before moved in that probe (a small matrix is read whole). Every bound set is
        implied by a row. `work` counts the matrix entries each probe read, and a few for each
        round (a small matrix's, once)."""
        contradicted = np.zeros(lb.shape[0], dtype=bool)
        whole = changed is None or self.small
        work = np.full(lb.shape[0], float(self.entries + _ROUND_WORK) if whole else 0.0)
        active = np.arange(lb.shape[0])
        if changed is None:
            active = self.rounded_empty_columns(lb, ub, contradicted)
        moved = changed
        with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
            for _round in range(_TIGHTENING_ROUNDS):
                if not active.size:
                    break
                reading = self.whole.of_probes(active) if whole else self.reading_of(*moved)
                if not reading.first.size:
                    break
                if not whole:
                    work += reading.work(lb.shape[0])
                probes, columns = reading.pairs
                new_lb, new_ub = reading.implied(lb, ub)
                integer = self.integer[columns]
                new_ub[integer] = np.floor(new_ub[integer] + 1e-6)
                new_lb[integer] = np.ceil(new_lb[integer] - 1e-6)
                crossing = new_lb > new_ub + 1e-6
                crossed = np.zeros(lb.shape[0], dtype=bool)
                crossed[probes[crossing]] = True
                contradicted[probes[crossing & integer & (new_lb > new_ub)]] = True
                kept = ~crossed[probes]
                moving = kept & (_moved(ub[probes, columns], new_ub) |
                                 _moved(lb[probes, columns], new_lb))
                lb[probes[kept], columns[kept]] = new_lb[kept]
                ub[probes[kept], columns[kept]] = np.maximum(new_ub[kept], new_lb[kept])
                moved = (probes[moving], columns[moving])
                active = np.unique(moved[0])
        return contradicted, work

    def rounded_empty_columns(self, lb, ub, contradicted):
        """Rounds the bounds of the integer columns in no row inward, as every round does the
        others'; the probes (rows of lb and ub) left with no crossed bounds. A probe whose
        integer column that leaves no value keeps its bounds, contradicted."""
        empty = self.empty_integer
        if not self.has_empty_integer:
            return np.arange(lb.shape[0])
        low, high = np.ceil(lb[:, empty] - 1e-6), np.floor(ub[:, empty] + 1e-6)
        crossed = np.any(low > high + 1e-6, axis=1)
        contradicted[crossed] = True
        lb[np.ix_(~crossed, empty)] = low[~crossed]
        ub[np.ix_(~crossed, empty)] = high[~crossed]
        return np.flatnonzero(~crossed)

    def reading_of(self, probes, columns):
        """The reading of the rows of each probe's `columns` (pairs of `probes`, `columns`)."""
        sizes = np.diff(self.column_ptr)[columns]
        rows = self.column_rows[_entries_of(self.column_ptr, columns)]
        keys = np.unique(np.repeat(probes, sizes) * self.by_row.shape[0] + rows)
        reading = _Reading(self, keys // self.by_row.shape[0], keys % self.by_row.shape[0])
        reading.column_entries = (probes, sizes)
        return reading


class _Reading:
    """The rows some probes read in one round (probe `probes[i]` reads row `rows[i]`), their
    entries in the rows' order, and the columns whose bounds they imply per probe."""

    def __init__(self, tightening, probes, rows):
        A = tightening.by_row
        sizes = np.diff(A.indptr)[rows]
        entries = _entries_of(A.indptr, rows)
        self.groups = rows.size
        self.group = np.repeat(np.arange(rows.size), sizes)
        self.probe = np.repeat(probes, sizes)
        self.cols = A.indices[entries]
        self.vals = A.data[entries]
        self.row_lo = tightening.lo[rows][self.group]
        self.row_hi = tightening.hi[rows][self.group]
        n = A.shape[1]
        keys = self.probe * n + self.cols
        self.order = np.argsort(keys, kind="stable")
        touched, self.first = np.unique(keys[self.order], return_index=True)
        self.pairs = (touched // n, touched % n)
        self.column_entries = None  # (probes, entries of their moved columns), where read

    def work(self, count):
        """Per probe of `count`, the entries this round read, and a few for the round."""
        read = np.bincount(self.probe, minlength=count).astype(float)
        probes, entries = self.column_entries
        read += np.bincount(probes, weights=entries, minlength=count)
        read[np.unique(self.probe)] += _ROUND_WORK
        return read

    def of_probes(self, probes):
        """This reading of one probe (probe 0), made for each of `probes`."""
        if probes.size == 1:
            if probes[0] == 0:
                return self
        copy = object.__new__(_Reading)
        count, entries, touched = probes.size, self.cols.size, self.first.size
        copy.groups = count * self.groups
        copy.group = (self.group + self.groups * np.arange(count)[:, None]).ravel()
        copy.probe = np.repeat(probes, entries)
        copy.cols = np.tile(self.cols, count)
        copy.vals = np.tile(self.vals, count)
        copy.row_lo = np.tile(self.row_lo, count)
        copy.row_hi = np.tile(self.row_hi, count)
        copy.order = (self.order + entries * np.arange(count)[:, None]).ravel()
        copy.first = (self.first + entries * np.arange(count)[:, None]).ravel()
        copy.pairs = (np.repeat(probes, touched), np.tile(self.pairs[1], count))
        copy.column_entries = None
        return copy

    def implied(self, lb, ub):
        """(lb, ub) of each touched (probe, column) pair, tightened by what the rows read
        imply given the bounds of their other terms."""
        lower, upper = _row_candidates(self.group, self.vals, lb[self.probe, self.cols],
                                       ub[self.probe, self.cols], self.groups, self.row_lo,
                                       self.row_hi)
        probes, columns = self.pairs
        # fmax and fmin pass over the NaN of rows that imply nothing.
        return (np.fmax(lb[probes, columns], np.fmax.reduceat(lower[self.order], self.first)),
                np.fmin(ub[probes, columns], np.fmin.reduceat(upper[self.order], self.first)))


def _entries_of(indptr, parts):
    """The positions in a compressed matrix's arrays of the entries of rows (or columns)
    `parts`."""
    starts = indptr[parts]
    counts = indptr[np.asarray(parts) + 1] - starts
    ends = np.cumsum(counts)
    return np.arange(ends[-1] if ends.size else 0) + np.repeat(starts - (ends - counts), counts)


def _row_candidates(rows, vals, lb_of_term, ub_of_term, m, row_lo, row_hi):
    """Per entry of the rows, the lower and upper bound its row implies on its column given
    the bounds of the row's other terms (NaN where it implies none)."""
    low, high, low_inf, high_inf, low_sum, high_sum, low_count, high_count = \
        _activity_parts(rows, vals, lb_of_term, ub_of_term, m)
    rest_low_known = (low_count[rows] - low_inf) == 0
    rest_high_known = (high_count[rows] - high_inf) == 0
    rest_low = low_sum[rows] - np.where(low_inf, 0.0, low)
    rest_high = high_sum[rows] - np.where(high_inf, 0.0, high)
    from_hi = np.where(rest_low_known & np.isfinite(row_hi), (row_hi - rest_low) / vals, np.nan)
    from_lo = np.where(rest_high_known & np.isfinite(row_lo), (row_lo - rest_high) / vals,
                       np.nan)
    positive = vals > 0
    return np.where(positive, from_lo, from_hi), np.where(positive, from_hi, from_lo)


def _moved(old, new):
    """Where new differs from old by more than a relative 1e-9 (infinite bounds do not
    warn: the caller ignores invalid operations)."""
    return (old != new) & ~(np.abs(new - old) <= 1e-9 * np.maximum(1.0, np.abs(old)))


# --- indicator constraints as big-M rows -----------------------------------------------

class _BigM:
    """Turns indicator constraints into big-M rows of the problem."""

    def __init__(self, solver):
        self.solver = solver

    def linearised(self, problem):
        indicators = self.solver.indicators
        k = len(indicators)
        rows = sp.csr_matrix(
            (np.array([c for ind in indicators for c in ind.coef], dtype=float),
             (np.repeat(np.arange(k), [len(ind.idx) for ind in indicators]),
              np.array([i for ind in indicators for i in ind.idx], dtype=np.int64))),
            shape=(k, problem.A.shape[1]))
        rows.sum_duplicates()
        rows.eliminate_zeros()
        if not np.all(np.isfinite(rows.data)):
            raise GurobiError("An indicator constraint has a coefficient that is NaN or "
                              "infinite")
        rhs = np.array([ind.rhs for ind in indicators], dtype=float)
        if np.any(np.isnan(rhs)):
            raise GurobiError("An indicator constraint has a right-hand side that is NaN")
        lb, ub = _tightened_bounds(problem)
        least, greatest = _activity_range(rows, lb, ub)
        senses = np.array([ind.sense for ind in indicators])
        need_upper = senses != GRB.GREATER_EQUAL
        need_lower = senses != GRB.LESS_EQUAL
        greatest = self.lp_bounds(problem, rows, greatest, need_upper, -1.0)
        if greatest is None:
            return problem  # the linear rows alone are infeasible
        least = self.lp_bounds(problem, rows, least, need_lower, 1.0)
        if least is None:
            return problem
        low, high = _on_lattice(rows, problem.integrality, rhs)
        return self.with_rows(problem, rows, low, high,
                              _with_margin(greatest - high, greatest, high),
                              _with_margin(low - least, least, low), need_upper, need_lower)

    def lp_bounds(self, problem, rows, bound, needed, direction):
        """Replaces infinite activity bounds of needed rows by their LP relaxation optimum;
        None when the linear rows are infeasible."""
        bound = bound.copy()
        unbounded = []
        for r in np.flatnonzero(needed & ~np.isfinite(bound)):
            c = direction * rows.getrow(r).toarray().ravel()
            answer = self.solver.run(problem, c=c, integer=False)
            if answer.status == GRB.INF_OR_UNBD:
                feasible = self.solver.run(problem, c=np.zeros_like(c), integer=False)
                answer = answer if feasible.status == GRB.OPTIMAL else feasible
            if answer.status == GRB.INFEASIBLE:
                return None
            if answer.status == GRB.TIME_LIMIT:
                raise _OutOfTime()
            if answer.status != GRB.OPTIMAL:
                unbounded.append(int(r))
                continue
            bound[r] = float(answer.x @ (direction * c))
        if unbounded:
            raise _UnboundedIndicators(unbounded)
        return bound

    def with_rows(self, problem, rows, low, high, upper_m, lower_m, need_upper, need_lower):
        """Rows a x <= high + M (1 - s) and a x >= low - M (1 - s), where s is 1 exactly when
        the indicator variable has its indicator value. A side whose M is not positive never
        binds and gets no row."""
        indicators = self.solver.indicators
        value_one = np.array([ind.value == 1 for ind in indicators])
        binvars = np.array([ind.binvar._index for ind in indicators], dtype=np.int64)
        upper = np.flatnonzero(need_upper & (upper_m > 0))
        lower = np.flatnonzero(need_lower & (lower_m > 0))
        n = problem.A.shape[1]
        flag_upper = sp.csr_matrix(
            (np.where(value_one[upper], 1.0, -1.0) * upper_m[upper],
             (np.arange(upper.size), binvars[upper])), shape=(upper.size, n))
        flag_lower = sp.csr_matrix(
            (np.where(value_one[lower], -1.0, 1.0) * lower_m[lower],
             (np.arange(lower.size), binvars[lower])), shape=(lower.size, n))
        new_rows = sp.vstack([rows[upper] + flag_upper, rows[lower] + flag_lower]).tocsr()
        hi = np.concatenate([high[upper] + np.where(value_one[upper], upper_m[upper], 0.0),
                             np.full(lower.size, np.inf)])
        lo = np.concatenate([np.full(upper.size, -np.inf),
                             low[lower] - np.where(value_one[lower], lower_m[lower], 0.0)])
        return problem.with_rows(new_rows, lo, hi)


def _on_lattice(rows, integrality, rhs):
    """The bounds (low, high) that rows a x >= rhs and a x <= rhs take at integer points: a
    row of integer variables with integer coefficients takes values on the multiples of their
    greatest common divisor g (see _lattice_steps), so its right-hand side moves to the
    multiple of g next to it that the point check still admits (s - k <= -1e-6 becomes
    s - k <= -1). At integer points the row holds exactly where it held; the false ones now
    break it by a step, which HiGHS tells apart from its tolerance. Other rows keep rhs."""
    return _lattice_sides(_lattice_steps(rows, integrality), rhs, rhs)


def _lattice_steps(rows, integrality, written=False):
    """Per row, the step of the lattice its activity takes at integer points: the greatest
    common divisor of its coefficients where each is whole (at most 2**53) and on an integer
    variable; where `written`, also the common step of coefficients read as the fractions
    they are written as (1.5 and 0.7 have 0.1; see _common_step), for rows of integer
    variables that hold at most _WRITTEN_STEP_TERMS such terms in all. 0 for every other
    row, and for rows with no terms."""
    step = np.zeros(rows.shape[0])
    counts = np.diff(rows.indptr)
    filled = counts > 0
    if not filled.any():
        return step
    data = rows.data
    on_integer = integrality[rows.indices].astype(bool)
    whole = (data == np.round(data)) & (np.abs(data) <= 2.0 ** 53) & on_integer
    row_of = np.repeat(np.arange(rows.shape[0]), counts)
    on_lattice = filled & (np.bincount(row_of, weights=~whole, minlength=rows.shape[0]) == 0)
    starts = rows.indptr[:-1][filled]
    step[filled] = np.gcd.reduceat(np.abs(np.where(whole, data, 1.0)).astype(np.int64), starts)
    step = np.where(on_lattice, step, 0.0)
    if written:
        fractional = filled & ~on_lattice & (
            np.bincount(row_of, weights=~on_integer, minlength=rows.shape[0]) == 0)
        if np.sum(counts[fractional]) <= _WRITTEN_STEP_TERMS:
            for r in np.flatnonzero(fractional):
                terms = np.unique(np.abs(data[rows.indptr[r]:rows.indptr[r + 1]]))
                step[r] = _common_step(terms, np.ones_like(terms)) or 0.0
    return step


def _lattice_sides(step, lo, hi):
    """(low, high): lo and hi moved inward to the multiples of `step` next to them that the
    point check still admits (the slack it allows a row of integers), where a row has a
    step and its sides lie within 2**52 steps of 0; lo and hi elsewhere. Infinite sides
    stay."""
    low, high = lo.copy(), hi.copy()
    with np.errstate(invalid="ignore", divide="ignore"):
        for side, moved, direction in ((lo, low, np.ceil), (hi, high, np.floor)):
            slack = _CHECK_TOL + 2.0 * _ROUNDING * np.abs(side)
            sign = 1.0 if direction is np.floor else -1.0
            steps = (side + sign * slack) / step
            on = (step > 0) & np.isfinite(side) & (np.abs(steps) < 2.0 ** 52)
            moved[on] = step[on] * direction(steps[on])
    return low, high


def _with_rows_on_lattice(problem):
    """(problem, moved): the problem with each side of a row of integer variables that a value
    on the row's lattice within its activity over the variables' bounds lies just past
    (within _EASED_TOL, as 3 lies past sum x == 2.99999997 over binaries) moved onto the
    row's lattice (see _lattice_steps and _lattice_sides). The point check does not admit
    that value; HiGHS's tolerance then no longer takes it, nor is the search left to prove
    that no point does. Other sides stay as written. `moved` says which sides moved (see
    _SidesMoved), or is None where none did."""
    A = problem.A.tocsr()
    step = _lattice_steps(A, problem.integrality, written=True)
    if not step.any():
        return problem, None
    low, high = _lattice_sides(step, problem.lo, problem.hi)
    least, greatest = _activity_range(A, problem.lb, problem.ub)
    with np.errstate(invalid="ignore"):
        above = np.where((step > 0) & (high + step <= greatest), high + step - problem.hi,
                         np.inf)
        below = np.where((step > 0) & (low - step >= least), problem.lo - low + step, np.inf)
    moved_hi = (above > 0) & (above <= _EASED_TOL)
    moved_lo = (below > 0) & (below <= _EASED_TOL)
    if not (moved_hi.any() or moved_lo.any()):
        return problem, None
    moved = _Problem(problem.c, problem.sense, problem.constant, problem.A,
                     np.where(moved_lo, low, problem.lo), np.where(moved_hi, high, problem.hi),
                     problem.lb, problem.ub, problem.integrality, problem.own, problem.unit)
    rows = np.flatnonzero(moved_hi | moved_lo)
    past = np.concatenate([np.where(moved_hi, high + step, np.nan)[rows],
                           np.where(moved_lo, low - step, np.nan)[rows]])
    return moved, _SidesMoved(problem, rows, step[rows], past)


# Multiples of a row's lattice step times the columns' values that the walk of _reaches may
# read (a few milliseconds); past them, whether a row reaches a value is not known.
_REACH_WORK = 2 ** 24


class _SidesMoved:
    """The sides of rows of integer variables that _with_rows_on_lattice moved: the rows as
    written (`A`, `lo`, `hi`, over the bounds `lb` and `ub`), each row's lattice `step`,
    and the value on the lattice just past each moved side (`past`: the upper sides' then
    the lower sides', NaN for a side that stayed)."""

    __slots__ = ("A", "lo", "hi", "lb", "ub", "step", "past")

    def __init__(self, problem, rows, step, past):
        self.A = problem.A.tocsr()[rows]
        self.lo, self.hi = problem.lo[rows], problem.hi[rows]
        self.lb, self.ub = problem.lb, problem.ub
        self.step = step
        self.past = past

    def missed_by(self, x):
        """How far x lies past a side as written, beyond the rounding of the row's terms (0
        where it holds them all): the tolerance admitted that much."""
        return float(np.max(_past_sides(self.A, self.lo, self.hi, x, _ROUNDING), initial=0.0))

    def nearest_reached(self):
        """The least distance from a moved side to the value just past it, among the values
        the row reaches at integer points within the bounds; None where it reaches none of
        them, or it is not known."""
        count = len(self.step)
        sides = np.concatenate([self.hi, self.lo])
        distances = [abs(float(value) - float(side)) for k, (value, side)
                     in enumerate(zip(self.past, sides))
                     if not np.isnan(value) and _reaches(self.A[k % count], self.lb, self.ub,
                                                         self.step[k % count], value)]
        return min(distances, default=None)


def _reaches(row, lb, ub, step, value):
    """Whether the one-row matrix `row` over integer columns within lb and ub takes `value`
    (a multiple of its lattice `step`): an exact walk over the multiples of the step it
    takes; False where that walk would read more than _REACH_WORK of them."""
    multiples = np.rint(row.data / step)
    low, high = lb[row.indices], ub[row.indices]
    if not (np.all(np.isfinite(low)) and np.all(np.isfinite(high))) or np.any(
            np.abs(multiples) * np.fmax(np.abs(low), np.abs(high)) > 2.0 ** 53):
        return False
    least = int(np.sum(np.where(multiples > 0, multiples * low, multiples * high)))
    target = int(np.rint(value / step)) - least
    size = [int(s) for s in np.abs(multiples)]
    counts = [int(n) for n in high - low]
    span = sum(s * n for s, n in zip(size, counts))
    chunks = [(s, chunk) for s, n in zip(size, counts) for chunk in _binary_chunks(n)]
    if not 0 <= target <= span or (span + 1) * len(chunks) > _REACH_WORK:
        return False
    reached = np.zeros(span + 1, dtype=bool)
    reached[0] = True
    for s, chunk in chunks:
        shift = s * chunk
        if shift:
            reached[shift:] |= reached[:-shift].copy()
    return bool(reached[target])


def _binary_chunks(count):
    """Parts 1, 2, 4, ... and the rest that sum to `count`: taking any subset of them gives
    each number from 0 to count."""
    chunks = []
    part = 1
    while count > 0:
        chunks.append(min(part, count))
        count -= part
        part *= 2
    return chunks


def _with_indicator_values(problem, indicators, values):
    """The problem with each distinct indicator variable fixed at its value (in order of
    first appearance) and the rows of the indicators that value makes active; None when an
    indicator variable would need two values."""
    order = {}
    for ind in indicators:
        order.setdefault(ind.binvar._index, len(order))
    lb = problem.lb.copy()
    ub = problem.ub.copy()
    for index, position in order.items():
        if values[position] < lb[index] or values[position] > ub[index]:
            return None
        lb[index] = ub[index] = values[position]
    active = [ind for ind in indicators if values[order[ind.binvar._index]] == ind.value]
    n = problem.A.shape[1]
    rows = sp.csr_matrix(
        (np.array([c for ind in active for c in ind.coef], dtype=float),
         (np.repeat(np.arange(len(active)), [len(ind.idx) for ind in active]),
          np.array([i for ind in active for i in ind.idx], dtype=np.int64))),
        shape=(len(active), n))
    rhs = np.array([ind.rhs for ind in active], dtype=float)
    senses = np.array([ind.sense for ind in active], dtype="<U1")
    lo, hi = _row_bounds(senses, rhs)
    low, high = _on_lattice(rows, problem.integrality, rhs)
    lo = np.where(np.isfinite(lo), low, lo)
    hi = np.where(np.isfinite(hi), high, hi)
    branch = problem.with_rows(rows, lo, hi)
    branch.lb, branch.ub = lb, ub
    return branch


def _with_margin(big_m, activity, rhs):
    """A big-M a little larger than the bound: it only loosens the inactive row, and by a
    millionth of the row's scale (its activity bound or right-hand side), so that the room
    outlasts the rounding of a right-hand side near 6e9 and HiGHS's tolerance alike."""
    with np.errstate(invalid="ignore"):
        scale = np.fmax(np.abs(big_m), np.fmax(np.abs(activity), np.abs(rhs)))
    return big_m + 1e-6 * np.maximum(1.0, np.where(np.isfinite(scale), scale, 0.0))


# --- binaries that make the same test of one integer -----------------------------------

def _with_equal_tests_tied(problem):
    """The problem with a row y - y' == 0 for each two binaries that make the same test of one
    integer variable (see _interval_tests). Each such binary equals its test at every point
    that holds the rows, so the new rows cut no point off; without them HiGHS's relaxation lets
    the copies part, and its search without presolve can take seconds to close the gap."""
    copies = {}
    for binary, test in _interval_tests(problem).items():
        copies.setdefault(test, []).append(binary)
    pairs = [(group[0], other) for group in copies.values() for other in group[1:]]
    if not pairs:
        return problem
    first, other = (np.array(part) for part in zip(*pairs))
    count = len(pairs)
    rows = sp.csr_matrix((np.repeat([1.0, -1.0], count),
                          (np.tile(np.arange(count), 2), np.concatenate([first, other]))),
                         shape=(count, problem.A.shape[1]))
    return problem.with_rows(rows, np.zeros(count), np.zeros(count))


def _interval_tests(problem):
    """{binary: (integer, values with the binary at 0, values with it at 1)} for each binary
    whose rows over it and one other integer variable alone leave that variable disjoint
    integer intervals (low, high) with the binary at 0 and at 1, within the bounds the rows
    imply: wherever the rows hold, the binary is 1 exactly when the variable lies in the
    second."""
    lb, ub = _integer_box(problem)
    integer = problem.integrality.astype(bool)
    binary = integer & (lb == 0.0) & (ub == 1.0)
    A = problem.A.tocsr()
    pairs = np.flatnonzero(np.diff(A.indptr) == 2)
    first = A.indptr[pairs]
    y = np.concatenate([A.indices[first], A.indices[first + 1]])
    x = np.concatenate([A.indices[first + 1], A.indices[first]])
    a_y = np.concatenate([A.data[first], A.data[first + 1]])
    a_x = np.concatenate([A.data[first + 1], A.data[first]])
    kept = binary[y] & integer[x] & ~binary[x]
    if not kept.any():
        return {}
    rows = np.tile(pairs, 2)[kept]
    y, x, a_y, a_x = y[kept], x[kept], a_y[kept], a_x[kept]
    order = np.lexsort((x, y))
    y, x, a_y, a_x, rows = y[order], x[order], a_y[order], a_x[order], rows[order]
    starts = np.flatnonzero(np.r_[True, (y[1:] != y[:-1]) | (x[1:] != x[:-1])])
    intervals = [_values_left(problem, rows, a_y, a_x, value, starts, lb[x[starts]],
                              ub[x[starts]]) for value in (0.0, 1.0)]
    (low0, high0), (low1, high1) = intervals
    determined = (low0 <= high0) & (low1 <= high1) & ((high0 < low1) | (high1 < low0))
    return {int(y[s]): (int(x[s]), (low0[k], high0[k]), (low1[k], high1[k]))
            for k, s in enumerate(starts) if determined[k]}


def _values_left(problem, rows, a_y, a_x, value, starts, low, high):
    """Per group of rows (from `starts`), the integer interval (low, high) within the given
    bounds that the group's rows a_y y + a_x x leave x with y at `value`."""
    with np.errstate(invalid="ignore"):
        from_lo = (problem.lo[rows] - a_y * value) / a_x
        from_hi = (problem.hi[rows] - a_y * value) / a_x
    least = np.where(a_x > 0, from_lo, from_hi)
    most = np.where(a_x > 0, from_hi, from_lo)
    least = np.maximum(low, np.fmax.reduceat(np.where(np.isnan(least), -np.inf, least), starts))
    most = np.minimum(high, np.fmin.reduceat(np.where(np.isnan(most), np.inf, most), starts))
    return np.ceil(least - 1e-9), np.floor(most + 1e-9)
