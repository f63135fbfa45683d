"""The rows the generator writes for logical statements, checked in exact arithmetic with no
solver.

Each case is one statement (or a few) over small-range integers, binaries and floats fixed by
the integers. Its gurobipy program (`zendro export --solver gurobi`) runs against the HiGHS
layer with Model.optimize recording the model instead of solving it; the model's variables,
rows and indicator constraints are then read back, every coefficient as the Fraction of its
float. At every integer point of the case's own variables (floats at their exact values), over
the assignments of the auxiliary binaries the generator added:

  EXACTNESS   some assignment holds every row and indicator exactly iff the statements hold;
  ROOM        where they hold, some assignment holds every row the generator added that a
              binary relaxes there (the binary's other value would tighten it) with room:
              slack at least 1e-7 * s, where s is the row's largest |coefficient * value| or
              right-hand side (at least 1). A relaxed row must keep room the solver sees; a
              row no binary relaxes holds at the statement's own boundary, and equality rows,
              the statements' own rows (named c<N>, c<N>_i) and rows of integers with whole
              coefficients (exact in floats) only need to hold;
  SEPARATION  where they fail, every assignment breaks some row by at least a quarter of the
              step of the case's numbers (the gcd of the numbers in its text and 1: every
              comparison of integers lies on that lattice) when the row reads no continuous
              variable, else min(1e-7 * s, g / 4), where g is the finest step of the row's
              numbers at the point: the differences between the values of its part over the
              case's variables, and their distances to its right-hand side;
  OBJECTIVE   where they hold, the best objective over the assignments that break no row by
              the need of SEPARATION (a solver's tolerance at most) is the exact objective of
              the point.

    python3 -B row_invariant.py --zendro ZENDRO --layer-dir DIR [--seed S] [--count N]
                                [--cpu-limit SECONDS]

Prints each kind of failure once (by check and row name with digits dropped) with its
smallest case, the point, the rows and the measured slack, then the counts; exits 1 on any
failure or refused case. A case with an auxiliary variable that is not binary is skipped with
a note.
"""

import argparse
import contextlib
import io
import math
import pathlib
import random
import re
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from opl_terms import (COMPARISONS, EXACT, Compare, Implies, IntegerVar, Junction, Linear,  # noqa: E402
                       Not, Reified, Same, Shapes, Statement, Truth, exact_text, integer_points)
from processor_time import limit_processor_time  # noqa: E402
from random_mips import export, load_layer  # noqa: E402

RELATIVE_ROOM = Fraction(1, 10**7)
# Names of the rows a statement writes as itself (in the cases' foralls over i).
OWN_ROW = re.compile(r"c\d+(_i)*")
SMALL = [1, 2, 3, -1, -2, -4, Fraction(1, 2), Fraction(-5, 2)]
LARGE = [1002, -10002, 250000, Fraction(-499999, 2), 1000000, -1000000, 3000000, 10000000]
MOST_ASSIGNMENTS = 4096


# --- cases -------------------------------------------------------------------------------

class Case:
    """Integer array x[I], binaries c and d, a float y fixed by the integers, an optional
    dexpr e, the statements under test (after y's fixing row) and an optional objective."""

    def __init__(self, low, high, fixing, float_bounds=None, dexpr=None):
        self.ints = [IntegerVar("x[1]", low, high), IntegerVar("x[2]", low, high),
                     IntegerVar("c", 0, 1), IntegerVar("d", 0, 1)]
        self.fixing = fixing
        self.float_bounds = float_bounds
        self.dexpr = dexpr
        self.statements = []
        self.objective = ("minimize", Linear([(1, "x[1]")]))
        self.points = [self.completed(p) for p in integer_points(self.ints)]

    def completed(self, point):
        point["y"] = self.fixing.value(point)
        if self.dexpr is not None:
            point["e"] = self.dexpr.value(point)
        return point

    def names(self):
        return ["x[1]", "x[2]", "y"] + (["e"] if self.dexpr is not None else [])

    @property
    def declared(self):
        return {"x[1]", "x[2]", "c", "d", "y"}

    def holds(self, point):
        if self.float_bounds and not (self.float_bounds[0] <= point["y"] <= self.float_bounds[1]):
            return False
        return all(s.holds(point) for s in self.statements)

    def data(self):
        return ""

    def opl(self):
        low, high = self.ints[0].values[0], self.ints[0].values[-1]
        bounds = (f" in {exact_text(self.float_bounds[0])}..{exact_text(self.float_bounds[1])}"
                  if self.float_bounds else "")
        lines = ["range I = 1..2;", f"dvar int x[I] in {low}..{high};",
                 "dvar boolean c;", "dvar boolean d;", f"dvar float y{bounds};"]
        if self.dexpr is not None:
            lines.append(f"dexpr float e = {self.dexpr.text()};")
        sense, objective = self.objective
        lines += [f"{sense} {objective.text()};", "subject to {",
                  f"  y == {self.fixing.text()};"]
        lines += [f"  {s.text};" for s in self.statements]
        return "\n".join(lines + ["}", ""])


# Numbers from this magnitude on are not all exact in a double: a statement written with them
# is not the statement the program holds, whatever the generator does.
EXACT_IN_DOUBLES = 2 ** 53
NUMBER = re.compile(r"\d+(?:\.\d+)?")


def random_case_in_doubles(rng):
    """A random case whose every number a double holds exactly."""
    while True:
        case = random_case(rng)
        if all(Fraction(n) < EXACT_IN_DOUBLES for n in NUMBER.findall(case.opl())):
            return case


def random_case(rng):
    low = rng.randint(-2, 0)
    high = low + rng.randint(1, 3)
    fixing = Linear([(rng.choice(SMALL + LARGE), v) for v in rng.sample(["x[1]", "x[2]"],
                                                                      rng.randint(1, 2))],
                    Fraction(rng.randint(-8, 8), 2))
    bounds = rng.choice([None, None, (-10**10, 10**10), (-10000, 10000)])
    case = Case(low, high, fixing, bounds)
    if rng.random() < 0.3:
        shapes = Shapes(rng, ["x[1]", "x[2]", "y"], case.points, SMALL + LARGE)
        case = Case(low, high, fixing, bounds, shapes.linear(3))
    shapes = Shapes(rng, case.names(), case.points, SMALL + LARGE)
    for _ in range(1 if rng.random() < 0.7 else 2):
        case.statements.append(rng.choice(STATEMENT_SHAPES)(rng, shapes))
    if rng.random() < 0.3:
        case.objective = objective_with_comparison(rng, shapes)
    return case


def reified(rng, shapes):
    return Statement.of(Reified(rng.choice(["c", "d"]), shapes.comparison(tuple(EXACT)),
                                rng.random() < 0.6))


def same_truth(rng, shapes):
    return Statement.of(Same(shapes.comparison(), shapes.comparison()))


def comparisons_as_numbers(rng, shapes):
    weights = [(rng.choice([1, 2, -3, 5, Fraction(1, 2), 1000000]), shapes.comparison())
               for _ in range(rng.randint(1, 2))]
    rest = shapes.linear() if rng.random() < 0.6 else Linear([])
    left = Linear(weights + rest.terms)
    at = rng.choice(shapes.points)
    return Statement.of(Compare(left, rng.choice(COMPARISONS + ("!=",)),
                                left.value(at) + shapes.shift()))


def count(rng, shapes):
    return Statement.of(shapes.count())


def not_equal(rng, shapes):
    return Statement.of(shapes.comparison(("!=",), both_sides=rng.random() < 0.6))


def implication(rng, shapes):
    depth = rng.choice([0, 0, 1, 2])
    premise = shapes.logic(depth, truths=("c", "d"))
    conclusion = shapes.logic(rng.choice([0, 0, 1]), truths=("c", "d"))
    simple = all(isinstance(n, (Compare, Truth)) for n in (premise, conclusion))
    return Statement.of(Implies(premise, conclusion, not simple or rng.random() < 0.5))


def top_logic(rng, shapes):
    node = shapes.logic(2, truths=("c", "d"))
    return Statement.of(node if isinstance(node, (Not, Junction)) else Not(node))


def filtered_forall(rng, shapes):
    """forall(i in I: filter) over a statement about x[i]: x[i] op a => comparison, or
    c == (x[i] op a)."""
    keep, filter_text = rng.choice([((1, 2), "i >= 1"), ((2,), "i >= 2"), ((1,), "i != 2"),
                                    ((1,), "i <= 1")])
    op = rng.choice(COMPARISONS)
    at = rng.randint(shapes.points[0]["x[1]"], shapes.points[-1]["x[1]"])
    own = Compare(Linear([(rng.choice([1, 2, -1]), "x[i]")]), op, 0)
    own = Compare(own.left, op, own.left.terms[0][0] * at)
    node = Implies(own, shapes.comparison(), False) if rng.random() < 0.5 else Reified("c", own)
    text = f"forall(i in I: {filter_text}) {node.text()}"

    def holds(point):
        return all(node.holds({**point, "x[i]": point[f"x[{i}]"]}) for i in keep)
    return Statement(text, holds)


STATEMENT_SHAPES = [reified, reified, same_truth, comparisons_as_numbers, count, not_equal,
                    implication, implication, top_logic, filtered_forall]


def objective_with_comparison(rng, shapes):
    terms = shapes.linear().terms + [(rng.choice([5, -3, 1000000, -3000000]), shapes.comparison())
                                     for _ in range(rng.randint(1, 2))]
    return rng.choice(["minimize", "maximize"]), Linear(terms)


# --- the model the program builds -----------------------------------------------------------

class Row:
    """terms sense rhs, exact; `indicator` is (variable index, value) for an indicator row."""

    def __init__(self, name, terms, sense, rhs, indicator=None):
        self.name = name
        self.terms = terms
        self.sense = sense
        self.rhs = rhs
        self.indicator = indicator


class BuiltModel:
    def __init__(self, model, row_names):
        count = len(model._vars)
        self.names = [v.VarName for v in model._vars]
        self.vtypes = [model._vtype_of(i) for i in range(count)]
        self.bounds = [(model._lb[i], model._ub[i]) for i in range(count)]
        self.rows = [self.row(model, r, row_names) for r in range(len(model._rhs))]
        self.rows += [Row(ind.name, merged(ind.idx, ind.coef), ind.sense, Fraction(ind.rhs),
                          (ind.binvar._index, ind.value)) for ind in model._indicators]
        objective = model._objective
        self.objective = (merged(objective._idx, objective._coef), Fraction(objective._const),
                          model._sense)

    @staticmethod
    def row(model, r, row_names):
        start, end = model._row_starts[r], model._row_starts[r + 1]
        name = row_names[r] if r < len(row_names) and row_names[r] else f"row{r}"
        return Row(name, merged(model._cols[start:end], model._vals[start:end]),
                   model._senses[r], Fraction(model._rhs[r]))

    def row_text(self, row):
        parts = [f"{'-' if c < 0 else '+'} {exact_text(abs(c))}*{self.names[i]}"
                 for i, c in row.terms]
        text = " ".join(parts).lstrip("+ ") or "0"
        sense = {"<": "<=", ">": ">=", "=": "=="}[row.sense]
        guard = (f"{self.names[row.indicator[0]]} = {row.indicator[1]} -> "
                 if row.indicator else "")
        return f"{row.name}: {guard}{text} {sense} {exact_text(row.rhs)}"


def merged(indices, coefficients):
    total = {}
    for i, c in zip(indices, coefficients):
        total[i] = total.get(i, Fraction(0)) + Fraction(c)
    return [(i, c) for i, c in total.items() if c != 0]


@contextlib.contextmanager
def recording(gurobipy):
    """Model.optimize records the model instead of solving it; row names are kept."""
    built = []
    names = {}
    original_optimize, original_add = gurobipy.Model.optimize, gurobipy.Model.addConstr

    def add_named(self, constr, name=""):
        names.setdefault(id(self), []).append(name)
        return original_add(self, constr, name)

    def record(self):
        built.append(BuiltModel(self, names.get(id(self), [])))
    gurobipy.Model.optimize, gurobipy.Model.addConstr = record, add_named
    try:
        yield built
    finally:
        gurobipy.Model.optimize, gurobipy.Model.addConstr = original_optimize, original_add


def built_model(gurobipy, zendro, folder, case):
    program = export(zendro, folder, "case", case)
    with recording(gurobipy) as built, contextlib.redirect_stdout(io.StringIO()):
        exec(compile(program, "model.py", "exec"), {"__name__": "__main__"})
    if not built:
        raise RuntimeError("the program never called optimize")
    return built[0]


# --- exact checks ------------------------------------------------------------------------

def lattice_step(values):
    """The gcd of the differences between the values (None when there is one value)."""
    first = values[0]
    differences = {abs(v - first) for v in values} - {0}
    if not differences:
        return None
    denominator = math.lcm(*(d.denominator for d in differences))
    return Fraction(math.gcd(*(int(d * denominator) for d in differences)), denominator)


def whole(number):
    return Fraction(number).denominator == 1


class PointRow:
    """A row at one point: its part over the case's variables is a number; what is left are
    terms over the auxiliary binaries (by their position in the assignment)."""

    def __init__(self, row, base, base_scale, aux_terms, guard, step, needs_room,
                 lattice_need=None):
        self.row = row
        self.base = base
        self.base_scale = base_scale
        self.aux_terms = aux_terms
        self.guard = guard              # (aux position, value) or None
        self.step = step                # of the row's numbers at this point, for SEPARATION
        self.needs_room = needs_room
        self.lattice_need = lattice_need    # for rows that read integers only

    def need(self, scale):
        if self.lattice_need is not None:
            return self.lattice_need
        relative = RELATIVE_ROOM * max(Fraction(1), scale, abs(self.row.rhs))
        return relative if self.step is None else min(relative, self.step / 4)

    def room_needed(self, values):
        """Room a full assignment asks of this row: where its binaries relax it."""
        if not self.needs_room or not self.relaxed(values):
            return 0
        _low, _high, scale, _large = self.span(values)
        return RELATIVE_ROOM * max(Fraction(1), scale, abs(self.row.rhs))

    def relaxed(self, values):
        """Whether the row's big-M binary (its auxiliary of the largest coefficient) relaxes
        it at `values`: its other value would tighten the row."""
        if self.guard is not None:
            return False  # an indicator row that applies is enforced as written
        p, c = max(self.aux_terms, key=lambda term: abs(term[1]))
        if self.row.sense == "<":
            return c * (1 - values[p]) > c * values[p]
        return c * (1 - values[p]) < c * values[p]

    def span(self, values):
        """(low, high) of the row's left side and (smallest, largest) scale over the
        assignments that agree with `values` (None where not assigned yet)."""
        low = high = self.base
        small = large = self.base_scale
        for position, c in self.aux_terms:
            value = values[position]
            if value is None:
                low += min(c, 0)
                high += max(c, 0)
                large = max(large, abs(c))
            else:
                low += c * value
                high += c * value
                small = max(small, abs(c * value))
                large = max(large, abs(c * value))
        return low, high, small, large

    def guard_open(self, values):
        """False when the indicator's guard is known to be off (the row does not apply)."""
        if self.guard is None:
            return True
        position, wanted = self.guard
        return values[position] is None or values[position] == wanted

    def possible(self, values, mode):
        """Whether some completion of `values` can satisfy this row in `mode`."""
        if not self.guard_open(values):
            return True
        low, high, small, large = self.span(values)
        rhs, sense = self.row.rhs, self.row.sense
        if mode == "weak":
            need = self.need(large)
            if sense == "=":
                return low < rhs + need and high > rhs - need
            return rhs - low > -need if sense == "<" else high - rhs > -need
        margin = 0
        if mode == "room" and all(values[p] is not None for p, _c in self.aux_terms):
            margin = self.room_needed(values)
        if sense == "=":
            return low <= rhs <= high
        return rhs - low >= margin if sense == "<" else high - rhs >= margin

    def slack(self, values):
        """(slack, need) for a full assignment; slack of an equality is -|difference|."""
        low, _high, scale, _large = self.span(values)
        if self.row.sense == "=":
            return -abs(low - self.row.rhs), self.need(scale)
        slack = self.row.rhs - low if self.row.sense == "<" else low - self.row.rhs
        return slack, self.need(scale)


class Checker:
    """The exact checks of one case against the model its program built."""

    def __init__(self, case, model):
        self.case = case
        self.model = model
        self.declared = {i for i, name in enumerate(model.names) if name in case.declared}
        used = {i for row in model.rows for i, _c in row.terms}
        used |= {row.indicator[0] for row in model.rows if row.indicator}
        used |= {i for i, _c in model.objective[0]}
        self.aux = sorted(used - self.declared)
        self.position = {index: p for p, index in enumerate(self.aux)}
        self.bases = [[self.base(row, p) for p in case.points] for row in model.rows]
        self.case_step = lattice_step([Fraction(0), Fraction(1)] +
                                      [Fraction(n) for n in NUMBER.findall(case.opl())])

    def unsupported(self):
        """Why the case cannot be checked, or None."""
        for index in self.aux:
            if self.model.vtypes[index] != "B":
                return (f"auxiliary variable {self.model.names[index]} of type "
                        f"{self.model.vtypes[index]}")
        missing = self.case.declared - set(self.model.names)
        if missing - {"c", "d"}:
            return f"the program has no variable {sorted(missing)}"
        return None

    def value_of(self, index, point):
        return point[self.model.names[index]]

    def base(self, row, point):
        return sum((c * self.value_of(i, point) for i, c in row.terms if i in self.declared),
                   Fraction(0))

    def integral(self, row):
        """A row of integer variables with whole coefficients and right-hand side: exact."""
        return whole(row.rhs) and all(whole(c) and self.model.vtypes[i] in "BI"
                                      for i, c in row.terms)

    def point_rows(self, point):
        rows = []
        for row, bases in zip(self.model.rows, self.bases):
            guard = None
            if row.indicator:
                index, wanted = row.indicator
                if index in self.declared:
                    if self.value_of(index, point) != wanted:
                        continue
                else:
                    guard = (self.position[index], wanted)
            base_terms = [c * self.value_of(i, point) for i, c in row.terms if i in self.declared]
            aux_terms = [(self.position[i], c) for i, c in row.terms if i not in self.declared]
            needs_room = (row.sense != "=" and bool(aux_terms) and
                          not OWN_ROW.fullmatch(row.name) and not self.integral(row))
            base = sum(base_terms, Fraction(0))
            step = lattice_step(bases + [row.rhs - c for _p, c in aux_terms] + [row.rhs])
            on_lattice = all(self.model.vtypes[i] in "BI" for i, _c in row.terms)
            rows.append(PointRow(row, base, max((abs(t) for t in base_terms), default=Fraction(0)),
                                 aux_terms, guard, step, needs_room,
                                 self.case_step / 4 if on_lattice else None))
        return rows

    def in_bounds(self, point):
        for index in self.declared:
            low, high = self.model.bounds[index]
            if not low <= self.value_of(index, point) <= high:
                return False
        return True

    def assignments(self, rows, mode):
        """Every assignment of the auxiliary binaries whose rows all hold in `mode`."""
        count = len(self.aux)
        touching = [[] for _ in range(count + 1)]
        for row in rows:
            positions = [p for p, _c in row.aux_terms] + ([row.guard[0]] if row.guard else [])
            touching[max(positions) + 1 if positions else 0].append(row)
        values = [None] * count

        def search(depth):
            if not all(row.possible(values, mode) for row in touching[depth]):
                return
            if depth == count:
                yield tuple(values)
                return
            for value in (0, 1):
                values[depth] = value
                yield from search(depth + 1)
            values[depth] = None
        return search(0)

    def failures(self):
        """A Failure for each point that breaks a check."""
        found = []
        for point in self.case.points:
            failure = self.check_point(point)
            if failure:
                failure.point = point
                found.append(failure)
        return found

    def check_point(self, point):
        truth = self.case.holds(point)
        rows = self.point_rows(point)
        exact = next(self.assignments(rows, "exact"), None) if self.in_bounds(point) else None
        if truth and exact is None:
            return self.closest_rows(rows)
        if not truth and exact is not None:
            return self.failure("EXACTNESS (false point accepted)", rows, exact, lambda r, s, n: False)
        if truth:
            if next(self.assignments(rows, "room"), None) is None:
                return self.short_rows(rows)
            return self.objective_problem(point, rows)
        weak = next(self.assignments(rows, "weak"), None) if self.in_bounds(point) else None
        if weak is not None:
            return self.failure("SEPARATION", rows, weak, lambda r, s, n: s < 0)
        return None

    def objective_problem(self, point, rows):
        sense, expected = self.case.objective
        if not any(not isinstance(item, str) for _c, item in expected.terms):
            return None
        terms, constant, _sense = self.model.objective
        values = []
        for assignment in self.limited(self.assignments(rows, "weak")):
            full = dict(point)
            full.update({self.model.names[i]: Fraction(v) for i, v in zip(self.aux, assignment)})
            values.append(constant + sum((c * full[self.model.names[i]] for i, c in terms),
                                         Fraction(0)))
        best = min(values) if sense == "minimize" else max(values)
        if best == expected.value(point):
            return None
        failure = Failure("OBJECTIVE", "    best objective over the assignments within tolerance "
                          f"{exact_text(best)}, the point's {exact_text(expected.value(point))}")
        failure.rows.append(("objective", ""))
        return failure

    @staticmethod
    def limited(assignments):
        for number, assignment in enumerate(assignments):
            if number == MOST_ASSIGNMENTS:
                return
            yield assignment

    def short_rows(self, rows):
        """ROOM: the rows short of room under the exact assignment with fewest such rows."""
        best = min(self.limited(self.assignments(rows, "exact")),
                   key=lambda a: sum(1 for r in rows if self.short(r, a)))
        return self.failure("ROOM", rows, best, lambda r, s, n: self.short(r, best))

    def short(self, row, assignment):
        values = list(assignment)
        if not row.guard_open(values):
            return False
        return row.slack(values)[0] < row.room_needed(values)

    def closest_rows(self, rows):
        """EXACTNESS for a true point: the rows broken under the assignment that breaks
        fewest (of the first 2^12)."""
        count = len(self.aux)
        best = None
        for number in range(min(2 ** count, 4096)):
            assignment = [(number >> k) & 1 for k in range(count)]
            broken = [r for r in rows if r.guard_open(assignment) and r.slack(assignment)[0] < 0]
            if best is None or len(broken) < len(best[1]):
                best = (assignment, broken)
        failure = self.failure("EXACTNESS (true point refused)", rows, best[0],
                               lambda r, s, n: s < 0)
        if not failure.rows:
            failure.rows.append(("bound", "    a bound of a variable excludes the point"))
        return failure

    def failure(self, check, rows, assignment, wanted):
        """A Failure listing the rows `wanted` picks under the assignment."""
        pairs = [f"{self.model.names[i]}={v}" for i, v in zip(self.aux, assignment)]
        failure = Failure(check, "    auxiliaries: " + (", ".join(pairs) or "none"))
        for row in rows:
            if not row.guard_open(list(assignment)):
                continue
            slack, need = row.slack(list(assignment))
            if check == "ROOM":
                need = row.room_needed(list(assignment))
            if wanted(row, slack, need):
                failure.rows.append((re.sub(r"\d+", "#", row.row.name),
                                     f"    {self.model.row_text(row.row)}   slack "
                                     f"{float(slack):.9g}, room needed {float(need):.3g}"))
        return failure


class Failure:
    """A check broken at a point: the assignment looked at and the rows at fault, each with
    its name pattern (digits dropped), which names its kind."""

    def __init__(self, check, assignment):
        self.check = check
        self.assignment = assignment
        self.rows = []
        self.point = None

    def kinds(self):
        return {(self.check, pattern) for pattern, _line in self.rows} or {(self.check, "-")}

    def text(self):
        shown = ", ".join(f"{n}={exact_text(v)}" for n, v in self.point.items())
        return "\n".join([f"  at {shown}", self.assignment] + [line for _p, line in self.rows])


# --- hand-written cases ------------------------------------------------------------------

def hand_case(low, high, fixing, statements, objective=None, dexpr=None):
    case = Case(low, high, Linear(*fixing), dexpr=dexpr)
    case.statements = statements
    if objective:
        case.objective = objective
    return case


def cmp(terms, op, rhs):
    return Compare(Linear(terms), op, rhs)


def hand_cases():
    """One case per linearisation, each with a comparison at its boundary."""
    x, z, c, d = "x[1]", "x[2]", "c", "d"
    fixing = ([(2, x)], 1)                                     # y == 2*x[1] + 1
    cases = []
    for op in tuple(EXACT):
        cases.append(hand_case(-1, 2, fixing, [Statement.of(Reified(c, cmp([(3, x), (-1, z)], op, 1)))]))
    cases.append(hand_case(0, 2, fixing, [Statement.of(Reified(c, cmp([(-1000000, x)], "==", 1)))]))
    for op in tuple(EXACT):
        cases.append(hand_case(-1, 2, fixing, [Statement.of(Compare(
            Linear([(2, cmp([(1, x)], ">=", 1)), (-3, cmp([(1, "y")], "<", 3)), (1, z)]), op, 1))]))
    for op in tuple(EXACT):
        cases.append(hand_case(-1, 2, fixing, [Statement.of(Compare(
            Linear([(1, cmp([(1, x)], ">=", 1)), (1, cmp([(1, z), (1, x)], "==", 1)),
                    (1, cmp([(1, "y")], ">", 1))]), op, 2))]))
    cases.append(hand_case(-2, 2, fixing, [Statement.of(cmp([(1, x), (-2, z)], "!=", 1)),
                                           Statement.of(cmp([(1, "y")], "!=", 3))]))
    for left in COMPARISONS:
        for right in COMPARISONS:
            cases.append(hand_case(-1, 2, fixing, [Statement.of(Implies(
                cmp([(1, x), (1, z)], left, 1), cmp([(1, "y"), (-1, z)], right, 1), False))]))
    cases.append(hand_case(-1, 1, fixing, [Statement.of(Implies(
        Junction("&&", [cmp([(1, x)], ">=", 1), cmp([(1, z)], "<=", 0)]),
        Junction("||", [Truth(c, True), Not(Truth(d, True))]), True))]))
    cases.append(hand_case(-1, 2, fixing, [Statement.of(Implies(
        Not(cmp([(1, x)], ">", 0)), Junction("&&", [cmp([(1, z)], "==", 1),
                                                   cmp([(1, "y")], "<", 2)]), True))]))
    cases.append(hand_case(-1, 2, fixing, [Statement.of(Same(cmp([(1, x)], ">=", 1),
                                                             cmp([(1, z)], "<=", 0)))]))
    cases.append(hand_case(-1, 2, fixing, [Statement.of(Junction("||", [
        cmp([(1, x)], ">=", 2), cmp([(1, z)], "<", 0), Truth(c, False)]))]))
    forall = Implies(cmp([(1, "x[i]")], ">=", 1), cmp([(1, "y"), (1, z)], "<=", 3), False)
    cases.append(hand_case(-1, 2, fixing, [Statement(
        f"forall(i in I: i >= 2) {forall.text()}",
        lambda p: forall.holds({**p, "x[i]": p[z]}))]))
    dexpr = Linear([(3, x), (-1, "y")])
    cases.append(hand_case(-1, 2, fixing, [Statement.of(Implies(
        cmp([(1, "e")], ">=", 2), Truth(c, False), False))], dexpr=dexpr))
    cases.append(hand_case(-1, 2, fixing, [], objective=("minimize", Linear([
        (1, x), (5, cmp([(1, x)], ">=", 1)), (-1000000, cmp([(1, "y")], "<", 2))]))))
    cases.append(hand_case(-1, 2, fixing, [], objective=("maximize", Linear([
        (1, z), (3, cmp([(1, x), (1, z)], "==", 1)), (-2, cmp([(1, x)], "<=", 0))]))))
    return cases + loop_index_cases()


class OverIndices(Linear):
    """A Linear over x[1] and x[2] written as one sum over i in I."""

    def __init__(self, text, terms):
        super().__init__(terms)
        self.sum_text = text

    def text(self):
        return self.sum_text


def loop_index_cases():
    """Comparisons of x[i] against the loop index i, in each place a comparison is reified."""
    x = {1: "x[1]", 2: "x[2]"}
    fixing = ([(2, x[1])], 1)

    def for_each(text, node_of):
        nodes = [node_of(i) for i in (1, 2)]
        return Statement(text, lambda p: all(n.holds(p) for n in nodes))

    objective = OverIndices("sum(i in I) i*(x[i] == i)",
                            [(i, cmp([(1, x[i])], "==", i)) for i in (1, 2)])
    count = OverIndices("sum(i in I) (x[i] >= i)", [(1, cmp([(1, x[i])], ">=", i)) for i in (1, 2)])
    return [
        hand_case(0, 3, fixing, [], objective=("minimize", objective)),
        hand_case(0, 3, fixing, [Statement.of(Compare(count, "==", 1))]),
        hand_case(0, 3, fixing, [for_each("forall(i in I) (x[i] == i) => y >= 2*i", lambda i: Implies(
            cmp([(1, x[i])], "==", i), cmp([(1, "y")], ">=", 2 * i), False))]),
        hand_case(0, 3, fixing, [for_each("forall(i in I) x[i] != i - 1",
                                          lambda i: cmp([(1, x[i])], "!=", i - 1))]),
        hand_case(0, 3, fixing, [for_each("forall(i in I) !(x[i] == i) || (x[i] >= 3 - i)",
                                          lambda i: Junction("||", [Not(cmp([(1, x[i])], "==", i)),
                                                                    cmp([(1, x[i])], ">=", 3 - i)]))]),
    ]


# --- running -----------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", required=True)
    parser.add_argument("--layer-dir", required=True)
    parser.add_argument("--seed", type=int, default=20261212)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--cpu-limit", type=int,
                        help="end the run once it has used this many seconds of processor time")
    args = parser.parse_args()
    if args.cpu_limit:
        limit_processor_time(args.cpu_limit)
    gurobipy = load_layer(args.layer_dir)
    cases = [(f"hand {i}", c) for i, c in enumerate(hand_cases())]
    cases += [(f"random {i} (seed {args.seed})",
               random_case_in_doubles(random.Random(args.seed * 7919 + i)))
              for i in range(args.count)]
    kinds = {}
    seen = {}
    counts = dict.fromkeys(("held", "failed", "skipped", "refused"), 0)
    notes = []
    with tempfile.TemporaryDirectory(prefix="row-invariant-") as folder:
        for label, case in cases:
            outcome = judge(gurobipy, args.zendro, pathlib.Path(folder), case)
            counts[outcome[0]] += 1
            if outcome[0] in ("skipped", "refused"):
                notes.append(f"--- {label}: {outcome[0]}: {outcome[1]}\n{case.opl()}")
            for failure in outcome[1] if outcome[0] == "failed" else ():
                text = case.opl()
                for key in failure.kinds():
                    if key not in kinds or len(text) < len(kinds[key][0]):
                        kinds[key] = (text, label, failure)
                    seen[key] = seen.get(key, 0) + 1
    print("\n".join(notes))
    for (check, pattern), (text, label, failure) in sorted(kinds.items()):
        print(f"=== {check} [{pattern}]: {seen[(check, pattern)]} points; smallest: {label}\n"
              f"{text}{failure.text()}\n")
    print(f"{len(cases)} cases: {counts['held']} held, {counts['failed']} failed "
          f"({len(kinds)} kinds), {counts['skipped']} skipped, {counts['refused']} refused")
    return 0 if counts["failed"] == 0 and counts["refused"] == 0 else 1


def judge(gurobipy, zendro, folder, case):
    """("held" | "failed" | "skipped" | "refused", failures or note)."""
    try:
        model = built_model(gurobipy, zendro, folder, case)
    except Exception as error:
        return "refused", f"{type(error).__name__}: {error}"
    checker = Checker(case, model)
    reason = checker.unsupported()
    if reason:
        return "skipped", reason
    failures = checker.failures()
    return ("failed", failures) if failures else ("held", [])


if __name__ == "__main__":
    sys.exit(main())
