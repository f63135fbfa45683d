"""More families of random small models for random_mips.py, each judged by enumerating
every integer point in exact arithmetic (floats are fixed by the integers, or bounded by them
and driven to a bound by the objective):

  many-logic  12 to 16 binaries and small integers under many logic rows, so the generator's
              auxiliary binaries take the model past 64 integer columns;
  compound    &&, ||, !, compound implications, comparisons between truth values, a dexpr,
              floats on both sides of comparisons, comparisons in the objective;
  data        coefficients, bounds and sets from the data file: arrays, a 2-D array, a tuple
              set, filtered sums and foralls over sets with filters;
  float-fix   floats fixed in other forms (through a dexpr, by two opposite inequalities,
              through another float, by a row with the float scaled), free or bounded up to
              1e10, coefficients up to 1e7, values on exact binary fractions;
  objective-logic  objectives made of weighted comparisons over integers, floats and a dexpr;
  rostering   people given shifts: costs paid through (s[p] op k) over the loop index k and
              through comparisons against data, coverage counted per shift, conflicts kept
              apart, with declared bounds or bounds from rows;
  compound-float  a float under implications whose antecedents are &&, ||, ! over integer
              comparisons and whose consequents hold the float tight at the optimum;
  objective-scale  objectives of coefficients from 1e-9 to 1e-6 or with constants up to
              1e12 over small integers, comparisons of them and bounded floats, judged at
              the point reported;
  shift-roster  shifts over days, changes between consecutive days in sums filtered to keep
              d+1 or d-1 in range, counted cover and caps;
  timetable   courses in slots, conflicts and orders from tuple sets that may be empty;
  busiest-slot  floats above each slot's count (and below it) with weighted clash penalties;
  load-balance  tasks to workers, max and min load floats, free, non-negative or bounded;
  near-lattice  data, bounds and costs on a lattice or 1e-12 to 1e-5 off it, floats that take
              up a row's slack, small costs beside penalties from 1e2 to 1e6;
  either-or   jobs on machines kept apart by either-or rules, with makespan or lateness;
  sequencing  all-different positions of 5 or 6 jobs, orders and penalties for successions;
  worker-balance  tasks to workers, a float maxLoad, penalties for loads reaching a level and
              costs per task and worker;
  values-used  items given values within capacities, a binary per value marking it used,
              values of one capacity interchangeable;
  blocks      independent blocks of two small integers and a binary under logic rows of
              their own, coupled by one equality row (judged block by block, with a dynamic
              program over the row's sums).
The last three also write a GNU MathProg twin of their own formulation (mathprog()), which
the timing benchmark hands glpsol.
"""

import functools
import itertools
import math
import operator
from fractions import Fraction

from opl_terms import (COMPARISONS, EXACT, ORDER_OPERATORS, Compare, Implies, IntegerVar,
                       Junction, Linear, Not, Reified, Same, Shapes, Statement, Truth, compiled,
                       compiled_value, exact_text, integer_points)

SMALL = [1, 2, 3, 5, -1, -2, -4, Fraction(1, 2), Fraction(-5, 2)]
LARGE = [1002, -1002, 10002, 250000, Fraction(-499999, 2), 1000000, -1000000, 3000000,
         10000000, -10000000]


class Enumerated:
    """A model over integer variables whose floats follow from them: the best objective over
    the points that meet every statement and float bound."""

    def __init__(self):
        self.ints = []
        self.floats = []        # (name, function of a point, (low, high) or None) in order
        self.statements = []
        self.sense = "minimize"
        self.objective = Linear([])

    def points(self):
        for point in integer_points(self.ints):
            for name, value, _bounds in self.floats:
                point[name] = value(point)
            yield point

    def feasible(self, point):
        for name, _value, bounds in self.floats:
            if bounds and not bounds[0] <= point[name] <= bounds[1]:
                return False
        return all(s.holds(point) for s in self.statements)

    def brute_force(self):
        objective = compiled_value(self.objective)
        values = [objective(p) for p in self.points() if self.feasible(p)]
        if not values:
            return "INFEASIBLE", None
        return "OPTIMAL", float(min(values) if self.sense == "minimize" else max(values))

    def objective_line(self):
        return f"{self.sense} {self.objective.text()};"

    @staticmethod
    def constraint_lines(statements):
        return [f"  {s.text};" for s in statements]

    def data(self):
        return ""


def float_bounds_text(bounds):
    return f" in {exact_text(bounds[0])}..{exact_text(bounds[1])}" if bounds else ""


# --- many-logic --------------------------------------------------------------------------

class ManyLogicModel(Enumerated):
    """12 to 16 binaries and small integers (at most 2^15 points): up to 11 binaries each
    reified with a comparison of the other variables, and 6 to 12 counts, implications and
    not-equal statements over all of them."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.k = rng.randint(8, 13)
        self.n = rng.randint(max(1, 12 - self.k), min(4, 16 - self.k))
        self.low = [rng.randint(-2, 0) for _ in range(self.n)]
        self.high = [lo + rng.choice([1, 1, 2]) for lo in self.low]
        while 2 ** self.k * self.product() > 2 ** 15:
            self.k -= 1
        self.ints = ([IntegerVar(f"b[{j + 1}]", 0, 1) for j in range(self.k)]
                     + [IntegerVar(f"x[{i + 1}]", lo, hi)
                        for i, (lo, hi) in enumerate(zip(self.low, self.high))])
        names = [v.name for v in self.ints]
        sample = list(itertools.islice(integer_points(self.ints), 0, None, 97))
        coefficients = [1, 2, 3, -1, -2, 5, 1000000, -3000000]
        self.shapes = Shapes(rng, names, sample, coefficients)
        targets = rng.randint(min(8, self.k - 2), self.k - 2)
        self.targets = [f"b[{j + 1}]" for j in range(targets)]
        self.inputs = Shapes(rng, names[targets:], sample, coefficients)
        makers = ([self.reified] * targets
                  + [rng.choice([self.implication, self.implication, self.count, self.count,
                                 self.not_equal, self.at_least_one])
                     for _ in range(rng.randint(6, 12))])
        rng.shuffle(makers)
        for number, maker in enumerate(makers):
            self.statements.append(Statement.of(maker(), f"c{number + 1}"))
        self.sense = rng.choice(["minimize", "maximize"])
        self.objective = Linear([(rng.choice([1, -1, 2, -3, 5]), v)
                                 for v in rng.sample(names, min(5, len(names)))])

    def product(self):
        total = 1
        for lo, hi in zip(self.low, self.high):
            total *= hi - lo + 1
        return total

    def flag(self):
        return f"b[{self.rng.randint(1, self.k)}]"

    def reified(self):
        """Each target binary once, tied to a comparison of the other variables: these
        statements alone always leave points."""
        comparison = self.inputs.comparison(self.rng.choice([("==", "!="), tuple(EXACT)]),
                                            both_sides=False)
        return Reified(self.targets.pop(), comparison, self.rng.random() < 0.7)

    def count(self):
        return self.shapes.count(ops=("<=", ">=", ">=", "!="), weights=(1, 1, 2), parts=(3, 5),
                                 inner=self.rng.choice([("==",), COMPARISONS]))

    def implication(self):
        premise = self.shapes.comparison(COMPARISONS)
        conclusion = self.rng.choice([lambda: self.shapes.comparison(COMPARISONS),
                                      lambda: Truth(self.flag(), self.rng.random() < 0.5)])()
        return Implies(premise, conclusion, self.rng.random() < 0.5)

    def not_equal(self):
        return self.shapes.comparison(("!=",), both_sides=True)

    def at_least_one(self):
        flags = self.rng.sample(range(1, self.k + 1), 3)
        total = Linear([(1, f"b[{j}]") for j in flags])
        return Compare(total, self.rng.choice([">=", ">=", "<="]), self.rng.randint(1, 2))

    def opl(self):
        lines = [f"dvar boolean b[1..{self.k}];",
                 f"dvar int x[1..{self.n}] in {min(self.low)}..{max(self.high)};", "",
                 self.objective_line(), "", "subject to {"]
        lines += [f"  x[{i + 1}] >= {lo}; x[{i + 1}] <= {hi};"
                  for i, (lo, hi) in enumerate(zip(self.low, self.high))]
        return "\n".join(lines + self.constraint_lines(self.statements) + ["}", ""])


# --- compound logic ----------------------------------------------------------------------

class CompoundLogicModel(Enumerated):
    """Integers with negative ranges, binaries, a float fixed by them and a dexpr over both,
    tied by nested logic, comparisons between truth values and comparisons with floats on
    both sides; the objective may hold comparisons."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.n = rng.randint(2, 3)
        self.low = rng.randint(-3, 0)
        self.high = self.low + rng.randint(1, 4)
        self.ints = ([IntegerVar(f"x[{i + 1}]", self.low, self.high) for i in range(self.n)]
                     + [IntegerVar("b", 0, 1), IntegerVar("c", 0, 1)])
        int_names = [f"x[{i + 1}]" for i in range(self.n)] + ["b", "c"]
        self.fixing = Linear([(rng.choice(SMALL + LARGE[:4]), v)
                              for v in rng.sample(int_names, 2)], Fraction(rng.randint(-6, 6), 2))
        self.floats = [("y", compiled_value(self.fixing), None)]
        seed_shapes = Shapes(rng, int_names + ["y"], list(self.points()), SMALL)
        self.dexpr = seed_shapes.linear(3) if rng.random() < 0.6 else None
        if self.dexpr is not None:
            self.floats.append(("e", compiled_value(self.dexpr), None))
        names = int_names + ["y"] + (["e"] if self.dexpr is not None else [])
        self.shapes = Shapes(rng, names, list(self.points()), SMALL + LARGE[:5])
        for number in range(rng.randint(1, 4)):
            node = rng.choice([self.implication, self.implication, self.same, self.junction,
                               self.reified, self.floats_both_sides])()
            self.statements.append(Statement.of(node, f"k{number + 1}" if rng.random() < 0.5
                                                else None))
        self.sense = rng.choice(["minimize", "maximize"])
        terms = [(rng.choice([1, -2, 3]), v) for v in rng.sample(int_names, 2)]
        terms += [(rng.choice([5, -3, 1000000]), self.shapes.comparison())
                  for _ in range(rng.randint(0, 2))]
        if rng.random() < 0.5:
            terms.append((Fraction(1, 2), "y"))
        self.objective = Linear(terms)

    def logic(self, depth):
        return self.shapes.logic(depth, truths=("b", "c"))

    def implication(self):
        premise, conclusion = self.logic(self.rng.randint(0, 2)), self.logic(self.rng.randint(0, 2))
        simple = all(isinstance(n, (Compare, Truth)) for n in (premise, conclusion))
        return Implies(premise, conclusion, not simple or self.rng.random() < 0.5)

    def same(self):
        return Same(self.shapes.comparison(), self.shapes.comparison())

    def junction(self):
        node = self.logic(2)
        return node if isinstance(node, (Junction, Not)) else Not(node)

    def reified(self):
        comparison = self.shapes.comparison(tuple(EXACT))
        return Reified(self.rng.choice(["b", "c"]), comparison, self.rng.random() < 0.7)

    def floats_both_sides(self):
        float_names = ["y"] + (["e"] if self.dexpr is not None else [])
        left = Linear([(self.shapes.coefficient(), self.rng.choice(float_names)),
                       (self.shapes.coefficient(), f"x[{self.rng.randint(1, self.n)}]")])
        right = Linear([(self.shapes.coefficient(), self.rng.choice(float_names))])
        at = self.rng.choice(self.shapes.points)
        gap = left.value(at) - right.value(at) + self.shapes.shift()
        return Compare(left, self.rng.choice(tuple(EXACT)), Linear(right.terms, gap))

    def opl(self):
        lines = [f"dvar int x[1..{self.n}] in {self.low}..{self.high};", "dvar boolean b;",
                 "dvar boolean c;", "dvar float y;"]
        if self.dexpr is not None:
            lines.append(f"dexpr float e = {self.dexpr.text()};")
        lines += ["", self.objective_line(), "", "subject to {", f"  y == {self.fixing.text()};"]
        return "\n".join(lines + self.constraint_lines(self.statements) + ["}", ""])


# --- data --------------------------------------------------------------------------------

class DataModel(Enumerated):
    """Everything numeric from the data file: bounds lo[i]..hi[i], coefficients a[i], a 2-D
    array m[k][i] with capacities, a set S of indices with binaries b[S], and a tuple set of
    pairs with weights; constraints are filtered foralls and filtered sums over them."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.n = rng.randint(2, 4)
        self.lo = [rng.randint(-2, 1) for _ in range(self.n)]
        self.hi = [lo + rng.randint(0, 2) for lo in self.lo]
        self.a = [Fraction(rng.choice([0, 1, 2, -1, -3, Fraction(1, 2), Fraction(-5, 4), 1000000]))
                  for _ in range(self.n)]
        self.rows = rng.randint(1, 2)
        self.m = [[Fraction(rng.choice([0, 0, 1, -2, 3, Fraction(1, 2), 250000]))
                   for _ in range(self.n)] for _ in range(self.rows)]
        self.set = sorted(rng.sample(range(1, self.n + 1), rng.randint(1, self.n)))
        self.pairs = [(i, j, rng.randint(-1, 3)) for i, j in
                      rng.sample(list(itertools.permutations(range(1, self.n + 1), 2)),
                                 rng.randint(1, min(3, self.n * (self.n - 1))))]
        self.ints = ([IntegerVar(f"x[{i + 1}]", lo, hi) for i, (lo, hi) in enumerate(zip(self.lo, self.hi))]
                     + [IntegerVar(f"b[{s}]", 0, 1) for s in self.set])
        self.cap = [self.reached(lambda p, k=k: self.row_value(k, p)) for k in range(self.rows)]
        self.threshold = self.reached(self.filtered_sum)
        self.templates = rng.sample([self.capacity, self.pair_implication, self.set_reified,
                                     self.pair_count, self.distinct, self.sum_implication],
                                    rng.randint(2, 4))
        self.texts = [t() for t in self.templates]
        self.statements = [Statement(text, holds) for text, holds in self.texts]
        self.sense = rng.choice(["minimize", "maximize"])
        self.c = [Fraction(rng.choice([1, -1, 2, -3, Fraction(1, 2)])) for _ in range(self.n)]
        self.weight = Fraction(rng.choice([1, -2, 3]))
        self.objective = Linear([(c, f"x[{i + 1}]") for i, c in enumerate(self.c)]
                                + [(self.weight, f"b[{s}]") for s in self.set])

    def reached(self, value):
        """A value the function takes at some point, moved by a small shift now and then."""
        point = self.rng.choice(list(self.points()))
        return value(point) + self.rng.choice([0, 0, 0, Fraction(1, 2), -1])

    def row_value(self, k, p):
        return sum((self.m[k][i] * p[f"x[{i + 1}]"] for i in range(self.n) if self.m[k][i] != 0),
                   Fraction(0))

    def filtered_sum(self, p):
        return sum((self.a[i] * p[f"x[{i + 1}]"] for i in range(self.n) if self.a[i] > 0),
                   Fraction(0))

    # templates: (text, truth over a point)

    def capacity(self):
        op = self.rng.choice(["<=", ">=", "=="])
        text = (f"forall(k in K) cap_row[k]: sum(i in I: m[k][i] != 0) m[k][i] * x[i] {op} "
                "cap[k]")
        return text, lambda p: all(EXACT[op](self.row_value(k, p), self.cap[k])
                                   for k in range(self.rows))

    def pair_implication(self):
        op = self.rng.choice(ORDER_OPERATORS)
        flag = self.set[0]
        text = (f"forall(t in P: t.w > 0) x[t.i] - x[t.j] {op} t.w - 1 => b[{flag}] == 1")
        return text, lambda p: all(not EXACT[op](p[f"x[{i}]"] - p[f"x[{j}]"], w - 1)
                                   or p[f"b[{flag}]"] == 1 for i, j, w in self.pairs if w > 0)

    def set_reified(self):
        op = self.rng.choice(tuple(EXACT))
        bound = self.rng.randint(-1, 1)
        text = f"forall(s in S: a[s] != 0) b[s] == (a[s] * x[s] {op} {bound} * a[s])"
        return text, lambda p: all(p[f"b[{s}]"] == int(EXACT[op](self.a[s - 1] * p[f"x[{s}]"],
                                                                  bound * self.a[s - 1]))
                                   for s in self.set if self.a[s - 1] != 0)

    def pair_count(self):
        op = self.rng.choice([">=", "<=", "==", ">"])
        need = self.rng.randint(0, 2)
        text = f"forall(t in P) (x[t.i] >= t.w) + (x[t.j] <= 0) + (x[t.i] == x[t.j]) {op} {need}"
        return text, lambda p: all(EXACT[op](int(p[f"x[{i}]"] >= w) + int(p[f"x[{j}]"] <= 0)
                                             + int(p[f"x[{i}]"] == p[f"x[{j}]"]), need)
                                   for i, j, w in self.pairs)

    def distinct(self):
        text = "forall(i in I, j in I: i < j && a[i] >= a[j]) x[i] != x[j] + lo[i] - lo[j]"
        return text, lambda p: all(p[f"x[{i}]"] != p[f"x[{j}]"] + self.lo[i - 1] - self.lo[j - 1]
                                   for i in range(1, self.n + 1) for j in range(i + 1, self.n + 1)
                                   if self.a[i - 1] >= self.a[j - 1])

    def sum_implication(self):
        op = self.rng.choice(COMPARISONS)
        most = self.rng.randint(0, len(self.set))
        text = (f"sum(i in I: a[i] > 0) a[i] * x[i] {op} threshold => "
                f"sum(s in S) b[s] <= {most}")
        return text, lambda p: (not EXACT[op](self.filtered_sum(p), self.threshold)
                                or sum(p[f"b[{s}]"] for s in self.set) <= most)

    def opl(self):
        lines = ["tuple Pair { int i; int j; int w; }", "int n = ...;", "range I = 1..n;",
                 f"range K = 1..{self.rows};", "{int} S = ...;", "{Pair} P = ...;",
                 "int lo[I] = ...;", "int hi[I] = ...;", "float a[I] = ...;", "float c[I] = ...;",
                 "float m[K][I] = ...;", "float cap[K] = ...;", "float threshold = ...;",
                 "float weight = ...;", "constraint cap_row[K];", f"dvar int x[I] in {min(self.lo)}..{max(self.hi)};",
                 "dvar boolean b[S];", "",
                 f"{self.sense} sum(i in I: c[i] > 0) c[i] * x[i] + sum(i in I: c[i] < 0) c[i] * x[i]"
                 " + sum(s in S) weight * b[s];", "", "subject to {",
                 "  forall(i in I) { x[i] >= lo[i]; x[i] <= hi[i]; }"]
        return "\n".join(lines + [f"  {text};" for text, _h in self.texts] + ["}", ""])

    def data(self):
        def numbers(values):
            return "[" + ", ".join(exact_text(v) for v in values) + "]"
        pairs = ", ".join(f"<{i}, {j}, {w}>" for i, j, w in self.pairs)
        return "\n".join([
            f"n = {self.n};", "S = {" + ", ".join(map(str, self.set)) + "};",
            "P = {" + pairs + "};", f"lo = {numbers(self.lo)};", f"hi = {numbers(self.hi)};",
            f"a = {numbers(self.a)};", f"c = {numbers(self.c)};",
            "m = [" + ", ".join(numbers(row) for row in self.m) + "];",
            f"cap = {numbers(self.cap)};", f"threshold = {exact_text(self.threshold)};",
            f"weight = {exact_text(self.weight)};", ""])


# --- floats fixed in other forms ---------------------------------------------------------

FLOAT_FORMS = ["plain", "dexpr_difference", "dexpr_equal", "scaled", "two_inequalities",
               "through_float"]
FLOAT_BOUNDS = [None, None, (-10**10, 10**10), (-10000, 10000), (-1000000000, 1000000000)]


class FloatFixModel(Enumerated):
    """Floats fixed by the integers in one of several forms, free or bounded, tied to the
    integers by the statements of the logic family, with coefficients up to 1e7."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.n = rng.randint(1, 3)
        self.low = [rng.randint(-2, 0) for _ in range(self.n)]
        self.high = [lo + rng.randint(1, 3) for lo in self.low]
        self.k = rng.randint(0, 2)
        self.ints = ([IntegerVar(f"x[{i + 1}]", lo, hi) for i, (lo, hi) in enumerate(zip(self.low, self.high))]
                     + [IntegerVar(f"b[{j + 1}]", 0, 1) for j in range(self.k)])
        int_names = [v.name for v in self.ints]
        self.form = rng.choice(FLOAT_FORMS)
        self.value = Linear([(rng.choice(SMALL + LARGE), v)
                             for v in rng.sample(int_names, min(2, len(int_names)))],
                            Fraction(rng.randint(-8, 8), 2))
        self.bounds = rng.choice(FLOAT_BOUNDS)
        self.floats = [("y", compiled_value(self.value), self.bounds)]
        self.second = None
        if self.form == "through_float":
            # Small scales: with coefficients of 1e7 on z, values stay below 2^53 (exact).
            self.second = (Fraction(rng.choice([2, -1, Fraction(1, 2), -4])),
                           Fraction(rng.randint(-4, 4)))
            scale, shift = self.second
            self.floats.append(("z", lambda p: scale * p["y"] + shift, rng.choice(FLOAT_BOUNDS)))
        names = int_names + [name for name, _v, _b in self.floats]
        self.shapes = Shapes(rng, names, [p for p in self.points()], SMALL + LARGE)
        for number in range(rng.randint(1, 3)):
            node = rng.choice([self.implication, self.reified, self.not_equal, self.count,
                               self.order])()
            self.statements.append(Statement.of(node, f"c{number + 1}"))
        self.sense = rng.choice(["minimize", "maximize"])
        terms = [(rng.choice([1, 2, 5, -1, -3]), v) for v in rng.sample(int_names, min(2, len(int_names)))]
        terms.append((Fraction(rng.choice([1, -1])) / 2, rng.choice(names[len(int_names):])))
        if rng.random() < 0.5:
            terms.append((rng.choice([5, 1000000, -3000000]), self.shapes.comparison()))
        self.objective = Linear(terms)

    def implication(self):
        return Implies(self.shapes.comparison(), self.shapes.comparison(), False)

    def reified(self):
        if not self.k:
            return self.implication()
        comparison = self.shapes.comparison(tuple(EXACT))
        return Reified(f"b[{self.rng.randint(1, self.k)}]", comparison, self.rng.random() < 0.7)

    def not_equal(self):
        return self.shapes.comparison(("!=",), both_sides=True)

    def count(self):
        return self.shapes.count(ops=("<=", ">=", "==", "<", ">"))

    def order(self):
        return self.shapes.comparison(ORDER_OPERATORS + ("!=",), both_sides=self.rng.random() < 0.5)

    def fixing_lines(self):
        """The rows (and declarations) that fix y, in the chosen form."""
        value = self.value.text()
        if self.form == "plain":
            return [], [f"y == {value};"]
        if self.form == "dexpr_difference":
            return [f"dexpr float e = {value};"], ["y - e == 0;"]
        if self.form == "dexpr_equal":
            return [f"dexpr float e = {value};"], ["e == y;"]
        if self.form == "two_inequalities":
            return [f"dexpr float e = {value};"], ["y >= e;", "y <= e;"]
        if self.form == "scaled":
            scale = Fraction(self.rng.choice([2, -4, Fraction(1, 2)]))
            scaled = Linear([(-scale * c, v) for c, v in self.value.terms])
            constant = scale * self.value.constant
            return [], [f"{exact_text(scale)}*y + {scaled.text()} == {exact_text(constant)};"
                        .replace("+ -", "- ")]
        scale, shift = self.second
        return [], [f"y == {value};", f"z - {exact_text(scale)}*y == {exact_text(shift)};"
                    .replace("- -", "+ ")]

    def opl(self):
        declarations, fixing = self.fixing_lines()
        lines = [f"dvar int x[1..{self.n}] in {min(self.low)}..{max(self.high)};"]
        if self.k:
            lines.append(f"dvar boolean b[1..{self.k}];")
        for name, _value, bounds in self.floats:
            lines.append(f"dvar float {name}{float_bounds_text(bounds)};")
        lines += declarations + ["", self.objective_line(), "", "subject to {"]
        lines += [f"  {row}" for row in fixing]
        lines += [f"  x[{i + 1}] >= {lo}; x[{i + 1}] <= {hi};"
                  for i, (lo, hi) in enumerate(zip(self.low, self.high))]
        return "\n".join(lines + self.constraint_lines(self.statements) + ["}", ""])


class ObjectiveLogicModel(CompoundLogicModel):
    """The compound family with at most one statement and an objective of 2 to 5 weighted
    comparisons (weights from 1/2 to 3e6, either sign), strict and not, with floats and the
    dexpr among their terms: the optimum hangs on each comparison's value at its boundary."""

    def __init__(self, rng):
        super().__init__(rng)
        self.statements = self.statements[:rng.randint(0, 1)]
        terms = [(rng.choice([1, -2]), "x[1]")]
        terms += [(rng.choice([Fraction(1, 2), 5, -3, 1000000, -3000000]),
                   self.shapes.comparison(tuple(COMPARISONS), both_sides=rng.random() < 0.4))
                  for _ in range(rng.randint(2, 5))]
        if rng.random() < 0.5:
            terms.append((Fraction(rng.choice([1, -1])) / 2, "y"))
        self.objective = Linear(terms)


# --- rostering ----------------------------------------------------------------------------

class RosteringModel(Enumerated):
    """3 to 6 people, each given one of 2 or 3 shifts (s[p] in 1..K, at most 729 points).
    The objective pays cost[p][k] * (s[p] op k) over every person and shift, op one of ==,
    >=, <=, and a penalty for each person off their preferred shift; each shift's coverage is
    counted, some pairs of people are kept on different shifts, and a preference may be
    forced by an implication."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.people = rng.randint(3, 6)
        self.shifts = rng.randint(2, 3)
        self.declared = rng.random() < 0.5
        self.ints = [IntegerVar(f"s[{p}]", 1, self.shifts) for p in self.range_p()]
        self.op = rng.choice(["==", "==", ">=", "<="])
        self.cost = [[rng.choice([0, 1, 2, 3, 5, Fraction(1, 2), 10, 12])
                      for _ in self.range_k()] for _ in self.range_p()]
        self.pref = [rng.randint(1, self.shifts) for _ in self.range_p()]
        self.penalty = Fraction(rng.choice([1, 3, Fraction(5, 2), 100]))
        self.need = [rng.randint(0, self.people // self.shifts) for _ in self.range_k()]
        self.most = [rng.randint(self.people // self.shifts + 1, self.people)
                     for _ in self.range_k()]
        pairs = list(itertools.combinations(self.range_p(), 2))
        self.apart = rng.sample(pairs, rng.randint(1, 2))
        self.forced = rng.choice([None, (rng.choice(list(self.range_p())),
                                         rng.choice(list(self.range_p())))])
        self.sense = "minimize"
        self.statements = [Statement("coverage", self.covered)]

    def range_p(self):
        return range(1, self.people + 1)

    def range_k(self):
        return range(1, self.shifts + 1)

    def covered(self, p):
        s = [None] + [p[f"s[{q}]"] for q in self.range_p()]
        counts = {k: sum(1 for q in self.range_p() if s[q] == k) for k in self.range_k()}
        if any(not self.need[k - 1] <= counts[k] <= self.most[k - 1] for k in self.range_k()):
            return False
        if any(s[a] == s[b] for a, b in self.apart):
            return False
        if self.forced:
            a, b = self.forced
            if s[a] == self.pref[a - 1] and s[b] != self.pref[b - 1]:
                return False
        return True

    def brute_force(self):
        best = None
        for point in self.points():
            if not self.covered(point):
                continue
            value = self.objective_value(point)
            best = value if best is None or value < best else best
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", float(best))

    def objective_value(self, p):
        total = Fraction(0)
        for q in self.range_p():
            s = p[f"s[{q}]"]
            total += sum(self.cost[q - 1][k - 1] for k in self.range_k() if EXACT[self.op](s, k))
            total += self.penalty * (s != self.pref[q - 1])
        return total

    def opl(self):
        bounds = f" in 1..{self.shifts}" if self.declared else ""
        lines = ["int people = ...;", f"range P = 1..people;", f"range K = 1..{self.shifts};",
                 "tuple Pair { int a; int b; }", "{Pair} apart = ...;",
                 "float cost[P][K] = ...;", "int pref[P] = ...;", "float penalty = ...;",
                 "int need[K] = ...;", "int most[K] = ...;", f"dvar int s[P]{bounds};", "",
                 f"minimize sum(p in P, k in K) cost[p][k] * (s[p] {self.op} k)",
                 "  + sum(p in P) penalty * (1 - (s[p] == pref[p]));", "", "subject to {"]
        if not self.declared:
            lines.append("  forall(p in P) { s[p] >= 1; s[p] <= card(K); }"
                         .replace("card(K)", str(self.shifts)))
        lines += ["  forall(k in K) sum(p in P) (s[p] == k) >= need[k];",
                  "  forall(k in K) sum(p in P) (s[p] == k) <= most[k];",
                  "  forall(t in apart) s[t.a] != s[t.b];"]
        if self.forced:
            a, b = self.forced
            lines.append(f"  s[{a}] == pref[{a}] => s[{b}] == pref[{b}];")
        return "\n".join(lines + ["}", ""])

    def data(self):
        def numbers(values):
            return "[" + ", ".join(exact_text(v) for v in values) + "]"
        pairs = ", ".join(f"<{a}, {b}>" for a, b in self.apart)
        return "\n".join([
            f"people = {self.people};", "apart = {" + pairs + "};",
            "cost = [" + ", ".join(numbers(row) for row in self.cost) + "];",
            f"pref = {numbers(self.pref)};", f"penalty = {exact_text(self.penalty)};",
            f"need = {numbers(self.need)};", f"most = {numbers(self.most)};", ""])


# --- compound-float ------------------------------------------------------------------------

class CompoundFloatModel(Enumerated):
    """Integers x[1..n] in small ranges and one bounded float y, with implications whose
    antecedents are &&, || and ! over comparisons of the integers and whose consequents bound
    y; the objective moves y against those bounds, so the optimum sits on one of them. For
    each integer point the best y is an end of the interval the bounds leave."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.n = rng.randint(1, 3)
        self.low = rng.randint(-1, 0)
        self.high = self.low + rng.randint(1, 2)
        self.ints = [IntegerVar(f"x[{i}]", self.low, self.high) for i in range(1, self.n + 1)]
        self.limit = Fraction(rng.choice([6, 100000]))
        self.shapes = Shapes(rng, [v.name for v in self.ints], list(self.points()),
                             [1, 2, -1, 3])
        self.rules = []
        for _ in range(rng.randint(1, 3)):
            self.rules.append(self.rule())
        self.sense = rng.choice(["minimize", "maximize"])
        self.weight = Fraction(rng.choice([1, -1, 1000, Fraction(1, 2)]))
        self.costs = [Fraction(rng.choice([0, 1, -1, 3])) for _ in self.ints]

    def rule(self):
        """(form, antecedent, (coefficient, sense, right-hand side))."""
        antecedent = self.shapes.logic(self.rng.choice([1, 2]))
        if not isinstance(antecedent, (Junction, Not)):
            antecedent = Not(antecedent)
        coefficient = Fraction(self.rng.choice([1, -1, 1000, Fraction(5, 2)]))
        target = self.rng.choice([-self.limit, self.limit, Fraction(self.rng.randint(-7, 7))]) 
        target = max(-self.limit, min(self.limit, target))
        sense = self.rng.choice(["<=", ">="])
        form = self.rng.choice(["implies", "or", "not-implies"])
        return form, antecedent, (coefficient, sense, coefficient * target)

    def bound_text(self, bound):
        coefficient, sense, rhs = bound
        left = "y" if coefficient == 1 else f"{exact_text(coefficient)}*y"
        return f"{left} {sense} {exact_text(rhs)}"

    def rule_text(self, rule):
        form, antecedent, bound = rule
        if form == "implies":
            return f"({antecedent.text()}) => {self.bound_text(bound)}"
        if form == "or":
            return f"({self.bound_text(bound)}) || ({Not(antecedent).text()})"
        return f"!({Not(antecedent).text()}) => {self.bound_text(bound)}"

    def interval(self, point):
        low, high = -self.limit, self.limit
        for _form, antecedent, (coefficient, sense, rhs) in self.rules:
            if not antecedent.holds(point):
                continue
            value = rhs / coefficient
            if sense == "==":
                low, high = max(low, value), min(high, value)
            elif (sense == "<=") == (coefficient > 0):
                high = min(high, value)
            else:
                low = max(low, value)
        return low, high

    def brute_force(self):
        best = None
        for point in self.points():
            low, high = self.interval(point)
            if low > high:
                continue
            ends = [self.weight * low, self.weight * high]
            base = sum((c * point[v.name] for c, v in zip(self.costs, self.ints)), Fraction(0))
            value = base + (min(ends) if self.sense == "minimize" else max(ends))
            if best is None or (value < best if self.sense == "minimize" else value > best):
                best = value
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", float(best))

    def opl(self):
        objective = Linear([(c, v.name) for c, v in zip(self.costs, self.ints)]
                           + [(self.weight, "y")])
        limit = exact_text(self.limit)
        lines = [f"dvar int x[1..{self.n}] in {self.low}..{self.high};",
                 f"dvar float y in -{limit}..{limit};", "",
                 f"{self.sense} {objective.text()};", "", "subject to {"]
        lines += [f"  {self.rule_text(rule)};" for rule in self.rules]
        return "\n".join(lines + ["}", ""])


class ObjectiveScaleModel(Enumerated):
    """Up to four integers and up to two bounded floats under a few rows, whose objective has
    coefficients of 1e-9 to 1e-6 (or ordinary ones), comparisons of the integers weighted
    alike, and a constant of 0, near 1e-7 or up to 1e12. The floats are bounded by rows
    f <= a x + b and f >= a x + b, so for each integer point the best float is an end of its
    interval. Judged at the point the layer reports: it must hold every row, and its
    objective, without the constant, must be the optimum's to within a millionth of the
    objective's scale; the value reported must be that plus the constant. A float's row may
    hold only where a comparison of the integers does (`x1 >= 1 => f1 <= x2 + 3`)."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        names = [f"x{i}" for i in range(1, rng.randint(1, 4) + 1)]
        for name in names:
            low = rng.randint(-2, 1)
            self.ints.append(IntegerVar(name, low, low + rng.randint(1, 3)))
        self.unit = Fraction(1, 10 ** rng.choice([6, 7, 7, 8, 9])) if rng.random() < 0.7 else 1
        shapes = Shapes(rng, names, list(integer_points(self.ints)), [1, 2, 3, -1, -2, 4])
        self.statements = [Statement.of(shapes.comparison(ORDER_OPERATORS), f"c{k}")
                           for k in range(1, rng.randint(0, 2) + 1)]
        # (name, low, high, lower rows, upper rows), each row (its condition or None, Linear)
        self.bounded = []
        for j in range(1, rng.randint(0, 2) + 1):
            low = Fraction(rng.choice([-20, -10, 0]))
            rows = ([], [])
            for _ in range(rng.randint(0, 2)):
                side = rng.randint(0, 1)
                shift = rng.randint(-6, 0) if side == 0 else rng.randint(0, 6)
                condition = shapes.comparison() if rng.random() < 0.4 else None
                rows[side].append((condition, Linear(shapes.linear().terms, shift)))
            self.bounded.append((f"f{j}", low, low + rng.choice([10, 20, 30]), *rows))
        terms = [(self.coefficient(), name)
                 for name in rng.sample(names, rng.randint(1, len(names)))]
        terms += [(self.coefficient(), name) for name, *_rest in self.bounded]
        terms += [(self.coefficient(), shapes.comparison()) for _ in range(rng.randint(0, 2))]
        self.constant = Fraction(rng.choice([0, 0, 0, 10 ** 12, -10 ** 12, 5 * 10 ** 11,
                                             10 ** 9, -3 * 10 ** 9, Fraction(25, 10 ** 8)]))
        self.objective = Linear(terms)
        self.sense = rng.choice(["minimize", "maximize"])

    def coefficient(self):
        size = Fraction(self.rng.choice([1, 2, 3, 5, 6, 9, Fraction(1, 2)]))
        return self.rng.choice([1, -1]) * size * self.unit

    def interval(self, point):
        """Per float, (low, high) that its bounds and rows leave at the integer point."""
        found = {}
        for name, low, high, lower, upper in self.bounded:
            found[name] = (max([low] + self.row_values(lower, point)),
                           min([high] + self.row_values(upper, point)))
        return found

    @staticmethod
    def row_values(rows, point):
        return [row.value(point) for condition, row in rows
                if condition is None or condition.holds(point)]

    def best_value(self, point):
        """The objective's variable part at the integer point with its floats at their best
        ends, or None where a row or an interval leaves no point."""
        if not all(s.holds(point) for s in self.statements):
            return None
        ends = self.interval(point)
        if any(low > high for low, high in ends.values()):
            return None
        sign = 1 if self.sense == "minimize" else -1
        full = dict(point)
        for c, item in self.objective.terms:
            if isinstance(item, str) and item in ends:
                low, high = ends[item]
                full[item] = low if c * sign > 0 else high
        return self.objective.value(full)

    def optimum(self):
        values = [v for v in map(self.best_value, integer_points(self.ints)) if v is not None]
        if not values:
            return None
        return min(values) if self.sense == "minimize" else max(values)

    def brute_force(self):
        best = self.optimum()
        if best is None:
            return "INFEASIBLE", None
        return "OPTIMAL", float(best + self.constant)

    def scale(self):
        """The largest size the objective's variable part can take over the bounds."""
        size = Fraction(0)
        largest = {v.name: max(abs(v.values[0]), abs(v.values[-1])) for v in self.ints}
        largest.update({name: max(abs(low), abs(high)) for name, low, high, *_r in self.bounded})
        for c, item in self.objective.terms:
            size += abs(c) * (largest[item] if isinstance(item, str) else 1)
        return size

    def point_verdict(self, record):
        """None when the reported point holds every row and reaches the optimum, else what
        differs."""
        solution = record.get("solution") or {}
        try:
            point = {v.name: round(solution[v.name]) for v in self.ints}
            floats = {name: Fraction(solution[name]) for name, *_r in self.bounded}
        except KeyError as missing:
            return f"no value for {missing} in the reported point"
        if not all(s.holds(point) for s in self.statements):
            return f"the reported point {point} breaks a row"
        room = Fraction(1, 10 ** 6)
        for name, (low, high) in self.interval(point).items():
            if not low - room <= floats[name] <= high + room:
                return f"{name} = {float(floats[name])} is outside [{low}, {high}] at {point}"
        value = self.objective.value({**point, **floats})
        tolerance = self.scale() / 10 ** 6
        if abs(value - self.optimum()) > tolerance:
            return (f"objective without its constant {float(value)!r} at {point}, "
                    f"brute force {float(self.optimum())!r}")
        reported = Fraction(record.get("objective_value"))
        if abs(reported - value - self.constant) > tolerance + abs(self.constant) / 10 ** 15:
            worth = float(value + self.constant)
            return f"objective {float(reported)!r} at a point worth {worth!r}"
        return None

    @staticmethod
    def row_line(condition, text):
        return f"  {text};" if condition is None else f"  {condition.text()} => {text};"

    def opl(self):
        lines = [f"dvar int {v.name} in {v.values[0]}..{v.values[-1]};" for v in self.ints]
        lines += [f"dvar float {name} in {exact_text(low)}..{exact_text(high)};"
                  for name, low, high, *_rows in self.bounded]
        objective = Linear(self.objective.terms, self.constant)
        lines += ["", f"{self.sense} {objective.text()};", "", "subject to {"]
        lines += self.constraint_lines(self.statements)
        for name, _low, _high, lower, upper in self.bounded:
            lines += [self.row_line(condition, f"{name} >= {row.text()}")
                      for condition, row in lower]
            lines += [self.row_line(condition, f"{name} <= {row.text()}")
                      for condition, row in upper]
        return "\n".join(lines + ["}", ""])


# --- near-lattice -------------------------------------------------------------------------

NEAR_STEPS = [1, 10, Fraction(1, 2), Fraction(1, 4), Fraction(1, 10), Fraction(5, 2)]
# How far a number sits off its lattice. A point within a solver's tolerance of a row holds
# it, so an offset that tightens a row is one no point takes for a tolerance (1e-7 and up);
# one that loosens it may be any.
LOOSENING = [0, 0, Fraction(1, 10 ** 12), Fraction(1, 10 ** 9), Fraction(1, 10 ** 7),
             Fraction(1, 10 ** 5)]
TIGHTENING = [Fraction(1, 10 ** 7), Fraction(1, 10 ** 5)]
SMALL_COSTS = [Fraction(1, 10 ** 7), Fraction(1, 10 ** 6), Fraction(1, 10 ** 4)]
PENALTIES = [10 ** 2, 10 ** 3, 10 ** 4, 10 ** 6]


class NearLatticeModel(Enumerated):
    """2 to 4 integers weighted by multiples of a step, and a float f >= 0 that takes up the
    slack of a row of them (`w x + f == rhs`, or `<=` with f paid for as it grows, or free),
    with the row's side and f's upper bound on the step's lattice or just off it, costs off it
    likewise; or small costs (1e-7 to 1e-4) beside a penalty of 1e2 to 1e6 on an integer that
    covers a demand (minimising) or an overflow past a cap (maximising); or both, f then out
    of the objective."""

    def __init__(self, rng):
        super().__init__()
        self.rng = rng
        self.step = Fraction(rng.choice(NEAR_STEPS))
        self.sense = rng.choice(["minimize", "maximize"])
        self.flip = 1 if self.sense == "minimize" else -1
        for i in range(1, rng.randint(2, 4) + 1):
            low = rng.randint(0, 2)
            self.ints.append(IntegerVar(f"x{i}", low, low + rng.randint(2, 5)))
        self.names = [v.name for v in self.ints]
        self.weights = [self.step * rng.randint(1, 40) for _ in self.names]
        self.declarations = [f"dvar int {v.name} in {v.values[0]}..{v.values[-1]};"
                             for v in self.ints]
        self.smallest_cost = None
        kind = rng.choice(["slack", "penalty", "both"])
        if kind != "slack":
            self.penalised()
        if kind != "penalty":
            self.slack(paid=kind == "slack")

    def offset(self):
        """An offset off the lattice that loosens a side it is added to (or, negative,
        tightens it by 1e-7 and up)."""
        return self.rng.choice([self.rng.choice(LOOSENING), -self.rng.choice(TIGHTENING)])

    def reached(self):
        """A multiple of the step that the weighted sum takes at some point of the bounds."""
        low = sum(w * v.values[0] for w, v in zip(self.weights, self.ints))
        high = sum(w * v.values[-1] for w, v in zip(self.weights, self.ints))
        return self.step * self.rng.randint(int(low / self.step), int(high / self.step))

    def activity(self, point):
        return sum(w * point[name] for w, name in zip(self.weights, self.names))

    def weighted_text(self):
        return " + ".join(f"{exact_text(w)}*{name}" for w, name in zip(self.weights, self.names))

    def slack(self, paid):
        rng = self.rng
        rhs_offset = self.offset()
        rhs = self.reached() + rhs_offset
        high = None
        if rng.random() < 0.4:
            # Never below f's own offset: at a point that meets the bound on the lattice, a
            # bound tighter than f by less than a tolerance would pass the check.
            high = self.step * rng.randint(1, 20) + max(rhs_offset, 0) + rng.choice(LOOSENING)
            self.declarations.append(f"dvar float f in 0..{exact_text(high)};")
        else:
            self.declarations.append("dvar float+ f;")
        equal = rng.random() < 0.5
        if equal:
            self.floats.append(("f", lambda p: rhs - self.activity(p), (0, high or math.inf)))
        else:
            # f at its largest; the row holds where that is at least 0.
            self.floats.append(("f", lambda p: min(rhs - self.activity(p), high or math.inf),
                                (0, math.inf)))
        self.statements.append(Statement(
            f"  {self.weighted_text()} + f {'==' if equal else '<='} {exact_text(rhs)}",
            lambda p: True))
        if paid:
            cost = self.step * rng.randint(1, 8) + rng.choice(LOOSENING)
            sign = rng.choice([1, -1]) if equal else -1
            self.objective = Linear(
                [(self.flip * sign * cost, "f")] +
                [(self.flip * (self.step * rng.randint(-6, 6) + rng.choice(LOOSENING)), name)
                 for name in self.names])

    def penalised(self):
        """Small costs (profits, maximising) on the integers and a penalty on the integer
        `short` that covers a demand (or takes an overflow past a cap)."""
        rng = self.rng
        small = rng.choice(SMALL_COSTS)
        costs = [small * rng.randint(1, 5) for _ in self.names]
        self.smallest_cost = min(costs)
        self.ints.append(IntegerVar("short", 0, 10))
        self.declarations.append("dvar int short in 0..10;")
        if self.sense == "minimize":
            demand = self.reached() - self.offset()
            text = f"  {self.weighted_text()} + short >= {exact_text(demand)}"
            holds = lambda p: self.activity(p) + p["short"] >= demand  # noqa: E731
        else:
            cap = self.reached() + self.offset()
            text = f"  {self.weighted_text()} - short <= {exact_text(cap)}"
            holds = lambda p: self.activity(p) - p["short"] <= cap  # noqa: E731
        self.statements.append(Statement(text, holds))
        self.objective = Linear([(c, name) for c, name in zip(costs, self.names)]
                                + [(self.flip * rng.choice(PENALTIES), "short")])

    def brute_force(self):
        """Judged to within a hundredth of the smallest cost beside a penalty."""
        status, optimum = super().brute_force()
        self.tolerance = (float(self.smallest_cost) / 100 if self.smallest_cost else 1e-7) + \
            1e-9 * abs(optimum or 0)
        return status, optimum

    def opl(self):
        lines = self.declarations + ["", self.objective_line(), "", "subject to {"]
        return "\n".join(lines + [f"{s.text};" for s in self.statements] + ["}", ""])


# --- blocks ------------------------------------------------------------------------------

BLOCK_COSTS = [5, 2, 3, 10, 1, 0, 0, -1, -2, Fraction(1, 2), Fraction(-3, 2)]
BLOCK_REWARDS = [1, 2, 5, 10, 0, 0, -1, -2, Fraction(1, 2), Fraction(-3, 2)]
BLOCK_TERMS = [Fraction(1, 2), 5, -2, 3]


class BlocksModel:
    """Independent blocks of two small integers x[b][1], x[b][2] (bounds from the data, as
    rows) and a binary z[b], each under a few logic rows of its own (implications, ||, &&, !,
    counts of comparisons, !=, z[b] == (comparison)), with costs from the data, a few
    comparisons in the objective, and one equality row over every block, sum w*x == cap.
    Judged by enumerating each block and a dynamic program over the coupling row's sums."""

    def __init__(self, rng):
        self.rng = rng
        self.count = rng.randint(24, 40)
        self.lo = [[rng.randint(-2, 1) for _ in range(2)] for _ in range(self.count)]
        self.hi = [[lo + rng.randint(0, 3) for lo in row] for row in self.lo]
        self.c = [[Fraction(rng.choice(BLOCK_COSTS)) for _ in range(2)] for _ in range(self.count)]
        self.d = [Fraction(rng.choice(BLOCK_REWARDS)) for _ in range(self.count)]
        self.w = [[rng.randint(0, 4) for _ in range(2)] for _ in range(self.count)]
        self.blocks = [self.block_statements(b) for b in range(self.count)]
        self.terms = [self.objective_term() for _ in range(rng.randint(0, 3))]
        self.sense = rng.choice(["minimize", "maximize"])
        chosen = [rng.choice(self.points(b)) for b in range(self.count)]
        reached = sum(self.weight(b, p) for b, p in enumerate(chosen))
        self.cap = reached + rng.choice([0, 0, 0, 0, 1])

    @staticmethod
    def names(b):
        return [f"x[{b + 1}][1]", f"x[{b + 1}][2]", f"z[{b + 1}]"]

    def box(self, b):
        (x1, x2), (y1, y2) = self.lo[b], self.hi[b]
        return [IntegerVar(name, low, high) for name, low, high in
                zip(self.names(b), (x1, x2, 0), (y1, y2, 1))]

    def block_statements(self, b):
        """One to three rows over block b, drawn again until some point holds them all."""
        points = list(integer_points(self.box(b)))
        shapes = Shapes(self.rng, self.names(b), points, [1, 2, 3, -1, -2])
        makers = [self.implication, self.either, self.neither, self.count_of, self.not_equal,
                  self.reified]
        while True:
            statements = [Statement.of(self.rng.choice(makers)(shapes, b))
                          for _ in range(self.rng.randint(1, 3))]
            if any(all(s.holds(p) for s in statements) for p in points):
                return statements

    def implication(self, shapes, _b):
        premise = shapes.logic(self.rng.choice([0, 0, 1]))
        return Implies(premise, shapes.logic(self.rng.choice([0, 0, 1])), True)

    def either(self, shapes, _b):
        return Junction("||", [shapes.comparison(), shapes.comparison()])

    def neither(self, shapes, _b):
        return Not(Junction("&&", [shapes.comparison(), shapes.comparison()]))

    def count_of(self, shapes, _b):
        return shapes.count(ops=("<=", ">=", "=="), parts=(2, 3))

    def not_equal(self, shapes, _b):
        return shapes.comparison(("!=",))

    def reified(self, shapes, b):
        names = self.names(b)
        return Reified(names[2], shapes.comparison(names=names), self.rng.random() < 0.7)

    def objective_term(self):
        """(block, weight, comparison of one of its integers with a value it takes)."""
        b, j = self.rng.randrange(self.count), self.rng.randrange(2)
        scale = self.rng.choice([1, 2, 3])
        at = self.rng.randint(self.lo[b][j], self.hi[b][j])
        comparison = Compare(Linear([(scale, self.names(b)[j])]),
                             self.rng.choice(("==", "<=", ">=")), scale * at)
        return b, Fraction(self.rng.choice(BLOCK_TERMS)), comparison

    def points(self, b):
        """The points of block b that hold its rows (there is one: see block_statements)."""
        return [p for p in integer_points(self.box(b))
                if all(s.holds(p) for s in self.blocks[b])]

    def weight(self, b, p):
        names = self.names(b)
        return self.w[b][0] * p[names[0]] + self.w[b][1] * p[names[1]]

    def value(self, b, p):
        names = self.names(b)
        value = self.c[b][0] * p[names[0]] + self.c[b][1] * p[names[1]] + self.d[b] * p[names[2]]
        return value + sum(weight * int(term.holds(p)) for block, weight, term in self.terms
                           if block == b)

    def brute_force(self):
        """The best value over the sums of the coupling row, block by block."""
        better = min if self.sense == "minimize" else max
        best = {0: Fraction(0)}
        for b in range(self.count):
            options = {}
            for p in self.points(b):
                weight, value = self.weight(b, p), self.value(b, p)
                options[weight] = better(options.get(weight, value), value)
            reached = {}
            for total, so_far in best.items():
                for weight, value in options.items():
                    key = total + weight
                    reached[key] = better(reached.get(key, so_far + value), so_far + value)
            best = reached
        if self.cap not in best:
            return "INFEASIBLE", None
        return "OPTIMAL", float(best[self.cap])

    def opl(self):
        terms = "".join(f" + {exact_text(weight)}*({term.text()})"
                        for _b, weight, term in self.terms)
        lines = ["int nb = ...;", "range Bk = 1..nb;", "range J = 1..2;",
                 "int lo[Bk][J] = ...;", "int hi[Bk][J] = ...;", "dvar int x[Bk][J];",
                 "dvar boolean z[Bk];", "float c[Bk][J] = ...;", "float d[Bk] = ...;",
                 "int w[Bk][J] = ...;", "int cap = ...;", "",
                 f"{self.sense} sum(b in Bk, j in J) c[b][j]*x[b][j]"
                 f" - sum(b in Bk) (-d[b])*z[b]{terms};", "", "subject to {",
                 "  forall(b in Bk, j in J) x[b][j] >= lo[b][j];",
                 "  forall(b in Bk, j in J) x[b][j] <= hi[b][j];"]
        lines += [f"  {s.text};" for block in self.blocks for s in block]
        lines += ["  capacity: sum(b in Bk, j in J) w[b][j]*x[b][j] == cap;", "}", ""]
        return "\n".join(lines)

    def data(self):
        def table(rows):
            return "[" + ", ".join(numbers_text(row) for row in rows) + "]"
        return "\n".join([f"nb = {self.count};", f"lo = {table(self.lo)};",
                          f"hi = {table(self.hi)};", f"c = {table(self.c)};",
                          f"d = {numbers_text(self.d)};", f"w = {table(self.w)};",
                          f"cap = {self.cap};", ""])


FAMILIES = {"many-logic": ManyLogicModel, "compound": CompoundLogicModel, "data": DataModel,
            "float-fix": FloatFixModel, "objective-logic": ObjectiveLogicModel,
            "rostering": RosteringModel, "compound-float": CompoundFloatModel,
            "objective-scale": ObjectiveScaleModel, "near-lattice": NearLatticeModel,
            "blocks": BlocksModel}


# --- models people write every day ---------------------------------------------------------
#
# Rosters, timetables, load balancing and busiest slots, each integer point enumerated. Every
# number is a multiple of 1/4, so objectives are summed exactly as integers in quarters.

QUARTER = 4
POINT_LIMIT = 20000


@functools.lru_cache(maxsize=None)
def quarters(value):
    return int(Fraction(value) * QUARTER)


def numbers_text(values):
    return "[" + ", ".join(exact_text(v) for v in values) + "]"


def set_text(items):
    return "{" + ", ".join("<" + ", ".join(exact_text(f) for f in item) + ">"
                           for item in items) + "}"


def weighted(rng, text):
    """(weight, `weight*(text)` or the bare comparison when the weight is 1)."""
    weight = Fraction(rng.choice([1, 1, 2, 3, Fraction(1, 2), Fraction(3, 2), Fraction(5, 4)]))
    return weight, f"({text})" if weight == 1 else f"{exact_text(weight)}*({text})"


class EverydayModel:
    """Integer variables v[1..count] in 1..size (a point is a tuple), rows as (text, truth
    over the point), objective parts as (sign, text, quarters over the point), and floats
    that only bound the objective from the rows: (name, declared (low, high), coefficient,
    lower rows, upper rows), each row a function of the point giving quarters."""

    def __init__(self, rng):
        self.rng = rng
        self.rows = []
        self.parts = []
        self.floats = []
        self.sense = rng.choice(["minimize", "maximize"])
        self.declarations = []
        self.data_lines = []

    def points(self):
        return itertools.product(range(1, self.size + 1), repeat=self.count)

    def objective_text(self):
        text = " ".join(f"{'-' if sign < 0 else '+'} {body}" for sign, body, _v in self.parts)
        text += "".join(f" {'-' if c < 0 else '+'} {self.coefficient_text(c)}{name}"
                        for name, _d, c, _lo, _hi in self.floats if c)
        text = text.strip() or "0"
        return text[2:] if text.startswith("+ ") else text

    @staticmethod
    def coefficient_text(coefficient):
        size = abs(coefficient)
        return "" if size == 1 else f"{exact_text(size)}*"

    def float_value(self, point, declared, coefficient, lower, upper):
        """The float's best contribution in sixteenths (its coefficient and its value in
        quarters), or None when its rows leave it no value."""
        low = max(([quarters(declared[0])] if declared[0] is not None else [])
                  + [row(point) for row in lower], default=None)
        high = min(([quarters(declared[1])] if declared[1] is not None else [])
                   + [row(point) for row in upper], default=None)
        if low is not None and high is not None and low > high:
            return None
        if coefficient == 0:
            return 0
        downward = (coefficient > 0) == (self.sense == "minimize")
        end = low if downward else high
        assert end is not None, "the objective drives a float without a bound"
        return quarters(coefficient) * end

    def value(self, point):
        if not all(holds(point) for _t, holds in self.rows):
            return None
        total = sum(sign * part(point) * QUARTER for sign, _t, part in self.parts)
        for _name, declared, coefficient, lower, upper in self.floats:
            extra = self.float_value(point, declared, coefficient, lower, upper)
            if extra is None:
                return None
            total += extra
        return total

    def brute_force(self):
        """Objectives are summed in sixteenths: parts give quarters, times their weight of a
        whole; a float gives its coefficient in quarters times its value in quarters."""
        values = [v for v in map(self.value, self.points()) if v is not None]
        if not values:
            return "INFEASIBLE", None
        best = min(values) if self.sense == "minimize" else max(values)
        return "OPTIMAL", float(Fraction(best, QUARTER * QUARTER))

    def opl(self):
        lines = self.declarations + ["", f"{self.sense} {self.objective_text()};", "",
                                     "subject to {"]
        return "\n".join(lines + [f"  {text};" for text, _h in self.rows] + ["}", ""])

    def data(self):
        return "\n".join(self.data_lines + [""])

    def parameter(self, declaration, name, value_text, from_data):
        """`declaration name = value;` in the model, or `= ...;` with the value in the data."""
        if from_data:
            self.declarations.append(f"{declaration} {name} = ...;")
            self.data_lines.append(f"{name.split('[')[0]} = {value_text};")
        else:
            self.declarations.append(f"{declaration} {name} = {value_text};")


# --- rosters over days ---------------------------------------------------------------------

FORWARD_DAYS = ["d in Days: d < nDays", "d in Days: d <= nDays - 1", "d in Days: d + 1 <= nDays",
                "d in Days: d != nDays", "d in 1..nDays-1"]
BACKWARD_DAYS = ["d in Days: d > 1", "d in Days: d >= 2", "d in Days: d - 1 >= 1", "d in 2..nDays"]
# How the shifts of two consecutive days are judged: text and truth.
SHIFT_CHANGES = {
    "change": ("1 - ({early} == {late})", lambda early, late: early != late),
    "stay": ("{early} == {late}", lambda early, late: early == late),
    "back": ("{late} < {early}", lambda early, late: late < early),
    "jump": ("{late} - {early} >= 2", lambda early, late: late - early >= 2),
    "up": ("{late} >= {early} + 1", lambda early, late: late >= early + 1),
}


class ShiftRosterModel(EverydayModel):
    """2 to 4 people over 2 to 4 days, each given one of 2 or 3 shifts a day (shift[n][d]):
    pay or preferences per shift, changes between consecutive days penalised or capped
    through sums filtered to keep d+1 or d-1 among the days (weighted comparisons,
    `1 - (a == b)`, weights from the data behind a filter), counted cover and caps per day,
    a rule on what may follow the last shift."""

    def __init__(self, rng):
        super().__init__(rng)
        while True:
            self.people, self.days = rng.randint(2, 4), rng.randint(2, 4)
            self.size = rng.choice([2, 3, 3])
            if self.size ** (self.people * self.days) <= POINT_LIMIT:
                break
        self.count = self.people * self.days
        from_data = rng.random() < 0.5
        self.parameter("int", "nPeople", str(self.people), from_data)
        self.parameter("int", "nDays", str(self.days), from_data)
        self.parameter("int", "nShifts", str(self.size), rng.random() < 0.5)
        self.declarations += ["range N = 1..nPeople;", "range Days = 1..nDays;",
                              "range K = 1..nShifts;"]
        self.bounds()
        self.base_cost()
        for number in range(rng.randint(1, 2)):
            self.change_term(number)
        if rng.random() < 0.4:
            self.change_cap(2)
        self.cover()
        if rng.random() < 0.5:
            self.sequence_rule()

    def shift(self, point, n, d):
        return point[(n - 1) * self.days + d - 1]

    def pairs(self):
        """(person, earlier day) of every two consecutive days."""
        return [(n, d) for n in range(1, self.people + 1) for d in range(1, self.days)]

    def bounds(self):
        if self.rng.random() < 0.6:
            self.declarations.append("dvar int shift[N][Days] in 1..nShifts;")
            return
        self.declarations.append("dvar int shift[N][Days];")
        self.rows += [("forall(n in N, d in Days) shift[n][d] >= 1", lambda p: True),
                      ("forall(n in N, d in Days) shift[n][d] <= nShifts", lambda p: True)]

    def base_cost(self):
        rng = self.rng
        kind = rng.choice(["sum", "pay", "wish", "late", None])
        sign = rng.choice([1, 1, -1])
        if kind == "sum":
            self.parts.append((sign, "sum(n in N, d in Days) shift[n][d]",
                               lambda p: QUARTER * sum(p)))
        elif kind == "pay":
            pay = [Fraction(rng.choice([0, 1, 2, 5, Fraction(1, 2), Fraction(9, 4)]))
                   for _ in range(self.size)]
            self.parameter("float", "pay[K]", numbers_text(pay), True)
            paid = [quarters(v) for v in pay]
            self.parts.append((sign, "sum(n in N, d in Days, k in K) pay[k]*(shift[n][d] == k)",
                               lambda p: sum(paid[v - 1] for v in p)))
        elif kind == "wish":
            wish = [rng.randint(1, self.size) for _ in range(self.people)]
            self.parameter("int", "wish[N]", numbers_text(wish), True)
            weight, text = weighted(rng, "1 - (shift[n][d] == wish[n])")
            missed = [(n, d, wish[n - 1]) for n in range(1, self.people + 1)
                      for d in range(1, self.days + 1)]
            self.parts.append((sign, f"sum(n in N, d in Days) {text}",
                               lambda p: quarters(weight) * sum(self.shift(p, n, d) != want
                                                                for n, d, want in missed)))
        elif kind == "late":
            self.parts.append((sign, "sum(d in Days, n in N) (shift[n][d] >= nShifts)",
                               lambda p: QUARTER * sum(v >= self.size for v in p)))

    def change_iteration(self, with_person, person_filter):
        """The sum's iterators and filter, and whether d is the earlier day."""
        forward = self.rng.random() < 0.5
        days = self.rng.choice(FORWARD_DAYS if forward else BACKWARD_DAYS)
        day, _colon, day_filter = days.partition(": ")
        filters = [f for f in (day_filter, person_filter) if f]
        iterators = [day] + (["n in N"] if with_person else [])
        if self.rng.random() < 0.5:
            iterators.reverse()
        head = ", ".join(iterators) + (": " + " && ".join(filters) if filters else "")
        return head, forward

    def change_weights(self, number):
        """Per person: (weight, whether the filter keeps them), the body's weight text and
        the filter on the person."""
        rng = self.rng
        if rng.random() < 0.6:
            weight, text = weighted(rng, "{body}")
            return [(weight, True)] * self.people, text, ""
        values = [Fraction(rng.choice([0, 1, 2, Fraction(1, 2), -1])) for _ in range(self.people)]
        name = f"chg{number}"
        self.parameter("float", f"{name}[N]", numbers_text(values), True)
        if rng.random() < 0.5:
            return [(v, True) for v in values], f"{name}[n]*({{body}})", ""
        return [(v, v > 0) for v in values], f"{name}[n]*({{body}})", f"{name}[n] > 0"

    def change_sum(self, number, with_person):
        """The text of a sum over consecutive days and its value per person, in quarters."""
        kind = self.rng.choice(list(SHIFT_CHANGES))
        body, judge = SHIFT_CHANGES[kind]
        weights, weight_text, person_filter = self.change_weights(number)
        head, forward = self.change_iteration(with_person, person_filter)
        early, late = (("shift[n][d]", "shift[n][d+1]") if forward
                       else ("shift[n][d-1]", "shift[n][d]"))
        text = f"sum({head}) " + weight_text.format(body=body.format(early=early, late=late))

        def per_person(point, n):
            weight, kept = weights[n - 1]
            if not kept:
                return 0
            return quarters(weight) * sum(judge(self.shift(point, n, d),
                                                self.shift(point, n, d + 1))
                                          for d in range(1, self.days))
        return text, per_person

    def change_term(self, number):
        """A sum over people and consecutive days in the objective, now and then through a
        dexpr."""
        text, per_person = self.change_sum(number, with_person=True)
        if self.rng.random() < 0.3:
            self.declarations.append(f"dexpr float changes{number} = {text};")
            text = f"changes{number}"
        people = range(1, self.people + 1)
        self.parts.append((self.rng.choice([1, 1, -1]), text,
                           lambda p: sum(per_person(p, n) for n in people)))

    def change_cap(self, number):
        text, per_person = self.change_sum(number, with_person=False)
        op = self.rng.choice(["<=", "<=", ">="])
        limit = self.rng.randint(0, self.days - 1) + self.rng.choice([0, 0, Fraction(1, 2)])
        self.rows.append((f"forall(n in N) {text} {op} {exact_text(limit)}",
                          lambda p: all(EXACT[op](per_person(p, n), quarters(limit))
                                        for n in range(1, self.people + 1))))

    def counts(self, point, d):
        found = [0] * (self.size + 1)
        for n in range(1, self.people + 1):
            found[self.shift(point, n, d)] += 1
        return found

    def cover(self):
        rng = self.rng
        need = [rng.randint(0, self.people // self.size) for _ in range(self.size)]
        self.parameter("int", "need[K]", numbers_text(need), True)
        last_free = rng.random() < 0.3
        head = "d in Days, k in K: d < nDays" if last_free else "d in Days, k in K"
        covered = range(1, self.days if last_free else self.days + 1)
        self.rows.append((f"forall({head}) sum(n in N) (shift[n][d] == k) >= need[k]",
                          lambda p: all(all(map(operator.ge, self.counts(p, d)[1:], need))
                                        for d in covered)))
        if rng.random() < 0.5:
            most = [rng.randint(self.people // self.size, self.people) for _ in range(self.size)]
            self.parameter("int", "most[K]", numbers_text(most), True)
            self.rows.append(("forall(d in Days, k in K) sum(n in N) (shift[n][d] == k) <= most[k]",
                              lambda p: all(all(map(operator.le, self.counts(p, d)[1:], most))
                                            for d in range(1, self.days + 1))))

    def sequence_rule(self):
        """No first shift right after the last one, no step up by more than one, or never
        the same shift two days running."""
        form = self.rng.choice(["forward", "backward", "step", "differ"])
        if form == "forward":
            text = ("forall(n in N, d in Days: d < nDays) shift[n][d] == nShifts"
                    " => shift[n][d+1] >= 2")
        elif form == "backward":
            text = "forall(n in N, d in Days: d > 1) shift[n][d-1] == nShifts => shift[n][d] > 1"
        elif form == "step":
            text = "forall(n in N, d in Days: d > 1) shift[n][d] - shift[n][d-1] <= 1"
        else:
            text = "forall(n in N, d in Days: d < nDays) shift[n][d] != shift[n][d+1]"
        if form == "step":
            def judge(early, late):
                return late - early <= 1
        elif form == "differ":
            def judge(early, late):
                return early != late
        else:
            def judge(early, late):
                return not (early == self.size and late == 1)
        self.rows.append((text, lambda p: all(judge(self.shift(p, n, d), self.shift(p, n, d + 1))
                                              for n, d in self.pairs())))


# --- timetables -----------------------------------------------------------------------------

def course_slots(rng):
    """(courses, slots) with slots**courses small."""
    while True:
        courses, slots = rng.randint(4, 8), rng.choice([2, 3, 3, 4])
        if slots ** courses <= POINT_LIMIT:
            return courses, slots


class CourseModel(EverydayModel):
    """Courses c in 1..nCourses each given a slot (slot[c] in 1..nSlots); a point gives the
    slot of each course in order."""

    def __init__(self, rng):
        super().__init__(rng)
        self.count, self.size = course_slots(rng)
        from_data = rng.random() < 0.5
        self.parameter("int", "nCourses", str(self.count), from_data)
        self.parameter("int", "nSlots", str(self.size), from_data)
        self.declarations += ["range C = 1..nCourses;", "range T = 1..nSlots;"]
        if rng.random() < 0.7:
            self.declarations.append("dvar int slot[C] in 1..nSlots;")
        else:
            self.declarations.append("dvar int slot[C];")
            self.rows += [("forall(c in C) slot[c] >= 1", lambda p: True),
                          ("forall(c in C) slot[c] <= nSlots", lambda p: True)]

    def some_pairs(self, most):
        """0 to `most` pairs of different courses (none a third of the time), either way round."""
        if self.rng.random() < 0.3:
            return []
        pairs = list(itertools.permutations(range(1, self.count + 1), 2))
        return self.rng.sample(pairs, self.rng.randint(1, most))

    def tuple_set(self, kind, name, items):
        """The set declared from the data, or inline; empty sets included."""
        self.parameter(f"{{{kind}}}", name, set_text(items), self.rng.random() < 0.6)

    def used(self, point, t):
        return sum(1 for s in point if s == t)


class TimetableModel(CourseModel):
    """Courses in slots with pairs kept apart and pairs in order from tuple sets (empty now
    and then, from the data or inline), courses held to the first slots from an int set,
    rooms per slot, weighted soft clashes from a tuple set with weights, and preferences."""

    def __init__(self, rng):
        super().__init__(rng)
        self.declarations.append("tuple Pair { int a; int b; }")
        self.apart()
        if rng.random() < 0.4:
            self.ordered()
        if rng.random() < 0.4:
            self.early()
        if rng.random() < 0.5:
            self.rooms()
        if rng.random() < 0.6:
            self.soft_clashes()
        self.preference()

    def apart(self):
        pairs = self.some_pairs(4)
        self.tuple_set("Pair", "Apart", pairs)
        form = self.rng.choice(["slot[p.a] != slot[p.b]", "slot[p.a] - slot[p.b] != 0",
                                "slot[p.b] != slot[p.a]"])
        kept = pairs
        head = "p in Apart"
        if self.rng.random() < 0.3:
            head += ": p.a < p.b"
            kept = [(a, b) for a, b in pairs if a < b]
        self.rows.append((f"forall({head}) {form}",
                          lambda p: all(p[a - 1] != p[b - 1] for a, b in kept)))

    def ordered(self):
        pairs = self.some_pairs(2)
        self.tuple_set("Pair", "Before", pairs)
        form = self.rng.choice(["slot[p.a] < slot[p.b]", "slot[p.a] + 1 <= slot[p.b]"])
        self.rows.append((f"forall(p in Before) {form}",
                          lambda p: all(p[a - 1] < p[b - 1] for a, b in pairs)))

    def early(self):
        courses = sorted(self.rng.sample(range(1, self.count + 1), self.rng.randint(0, 2)))
        self.parameter("{int}", "Early", "{" + ", ".join(map(str, courses)) + "}",
                       self.rng.random() < 0.6)
        latest = self.rng.randint(1, self.size - 1)
        self.rows.append((f"forall(c in Early) slot[c] <= {latest}",
                          lambda p: all(p[c - 1] <= latest for c in courses)))

    def rooms(self):
        size = [self.rng.randint(1, 3) for _ in range(self.count)]
        self.parameter("int", "size[C]", numbers_text(size), True)
        room = self.rng.randint(-(-sum(size) // self.size), sum(size))
        self.parameter("int", "room", str(room), self.rng.random() < 0.5)
        self.rows.append(("forall(t in T) sum(c in C) size[c]*(slot[c] == t) <= room",
                          lambda p: all(sum(z for z, s in zip(size, p) if s == t) <= room
                                        for t in range(1, self.size + 1))))

    def soft_clashes(self):
        clashes = [(a, b, Fraction(self.rng.choice([1, 2, 3, Fraction(1, 2), Fraction(5, 2)])))
                   for a, b in self.some_pairs(4)]
        self.declarations.append("tuple Clash { int a; int b; float w; }")
        self.tuple_set("Clash", "Soft", clashes)
        head = "s in Soft"
        if self.rng.random() < 0.3:
            head += ": s.w >= 2"
            clashes = [(a, b, w) for a, b, w in clashes if w >= 2]
        self.parts.append((self.rng.choice([1, 1, -1]),
                           f"sum({head}) s.w*(slot[s.a] == slot[s.b])",
                           lambda p: sum(quarters(w) for a, b, w in clashes
                                         if p[a - 1] == p[b - 1])))

    def preference(self):
        kind = self.rng.choice(["sum", "late", "first"])
        sign = self.rng.choice([1, -1])
        if kind == "sum":
            self.parts.append((sign, "sum(c in C) slot[c]", lambda p: QUARTER * sum(p)))
            return
        late = [Fraction(self.rng.choice([0, 1, 2, Fraction(3, 4)])) for _ in range(self.count)]
        self.parameter("float", "late[C]", numbers_text(late), True)
        if kind == "late":
            self.parts.append((sign, "sum(c in C) late[c]*(slot[c] == nSlots)",
                               lambda p: sum(quarters(w) for w, s in zip(late, p)
                                             if s == self.size)))
        else:
            self.parts.append((sign, "sum(c in C: late[c] > 0) late[c]*(slot[c] >= 2)",
                               lambda p: sum(quarters(w) for w, s in zip(late, p) if s >= 2)))



def float_declared(rng, name, high):
    """(declaration, (low, high)) of a float: free, non-negative or in 0..high."""
    kind = rng.choice(["float", "float+", "bounded"])
    if kind == "float":
        return f"dvar float {name};", (None, None)
    if kind == "float+":
        return f"dvar float+ {name};", (0, None)
    return f"dvar float {name} in 0..{exact_text(high)};", (0, Fraction(high))


class BusiestSlotModel(CourseModel):
    """Courses in slots with a float busiest held above each slot's count (or its size)
    and now and then a float quietest below it, free, non-negative or bounded, priced in
    the objective with weighted clash penalties: literal pairs, a 2-D array over i < j or a
    tuple set with weights."""

    def __init__(self, rng):
        super().__init__(rng)
        self.sizes = None
        if rng.random() < 0.4:
            self.sizes = [rng.randint(1, 3) for _ in range(self.count)]
            self.parameter("int", "size[C]", numbers_text(self.sizes), True)
        self.clashes()
        flip = 1 if self.sense == "minimize" else -1
        self.busiest(flip)
        if rng.random() < 0.4:
            self.quietest(flip)

    def load_text(self):
        return "sum(c in C) " + ("size[c]*(slot[c] == t)" if self.sizes else "(slot[c] == t)")

    @functools.lru_cache(maxsize=1)
    def loads(self, point):
        """Each slot's count or size, in quarters."""
        found = [0] * (self.size + 1)
        for c, s in enumerate(point):
            found[s] += QUARTER * (self.sizes[c] if self.sizes else 1)
        return found[1:]

    def busiest(self, flip):
        declaration, declared = float_declared(self.rng, "busiest", self.count * 3)
        self.declarations.append(declaration)
        coefficient = flip * Fraction(self.rng.choice([1, Fraction(3, 2), 2, 10]))
        form = self.rng.choice(["forall(t in T) busiest >= {load}",
                                "forall(t in T) {load} <= busiest"])
        self.rows.append((form.format(load=self.load_text()), lambda p: True))
        lower = [lambda p, t=t: self.loads(p)[t] for t in range(self.size)]
        upper = []
        if self.rng.random() < 0.3:
            cap = self.rng.randint(1, self.count)
            self.parameter("int", "cap", str(cap), True)
            self.rows.append(("busiest <= cap", lambda p: True))
            upper.append(lambda p: QUARTER * cap)
        self.floats.append(("busiest", declared, coefficient, lower, upper))

    def quietest(self, flip):
        declaration, declared = float_declared(self.rng, "quietest", self.count * 3)
        self.declarations.append(declaration)
        coefficient = -flip * Fraction(self.rng.choice([1, Fraction(1, 2), 3]))
        self.rows.append((f"forall(t in T) quietest <= {self.load_text()}", lambda p: True))
        upper = [lambda p, t=t: self.loads(p)[t] for t in range(self.size)]
        self.floats.append(("quietest", declared, coefficient, [], upper))

    def clashes(self):
        pairs = self.some_pairs(4)
        weights = [Fraction(self.rng.choice([1, 2, 4, Fraction(1, 2), Fraction(5, 2)]))
                   for _ in pairs]
        form = self.rng.choice(["literal", "matrix", "set"])
        sign = self.rng.choice([1, 1, -1])
        if form == "literal" and pairs:
            for (a, b), w in zip(pairs, weights):
                self.parts.append((sign, f"{self.coefficient_text(w)}(slot[{a}] == slot[{b}])",
                                   lambda p, a=a, b=b, w=w: quarters(w) * (p[a - 1] == p[b - 1])))
            return
        if form == "matrix":
            matrix = [[Fraction(0)] * self.count for _ in range(self.count)]
            for (a, b), w in zip(pairs, weights):
                matrix[a - 1][b - 1] = w
            self.parameter("float", "clash[C][C]",
                           "[" + ", ".join(numbers_text(row) for row in matrix) + "]", True)
            kept = [(a, b, matrix[a - 1][b - 1]) for a in range(1, self.count + 1)
                    for b in range(a + 1, self.count + 1)]
            text = "sum(i in C, j in C: i < j) clash[i][j]*(slot[i] == slot[j])"
        else:
            self.declarations.append("tuple Clash { int a; int b; float w; }")
            kept = [(a, b, w) for (a, b), w in zip(pairs, weights)]
            self.tuple_set("Clash", "Clashes", kept)
            text = "sum(k in Clashes) k.w*(slot[k.a] == slot[k.b])"
        self.parts.append((sign, text, lambda p: sum(quarters(w) for a, b, w in kept
                                                     if p[a - 1] == p[b - 1])))


# --- load balancing -------------------------------------------------------------------------

BALANCE_OBJECTIVES = {  # (coefficient of maxLoad, of minLoad) when minimizing
    "spread": (1, -1), "max": (1, 0), "min": (0, -1), "weighted": (2, -1),
    "half": (Fraction(1, 2), -1), "spread-dexpr": (1, -1)}


class LoadBalanceModel(EverydayModel):
    """4 to 8 tasks given to 2 to 4 workers (who[t]), with floats maxLoad above and minLoad
    below every worker's load (free, non-negative or bounded), the load a sum of durations
    (times a worker's rate) over who[t] == w; the objective their spread, one of them or a
    mix, through a dexpr now and then, with assignment costs; bans from a tuple set that may
    be empty, tasks kept together, caps and a least number of tasks per worker."""

    def __init__(self, rng):
        super().__init__(rng)
        while True:
            self.count, self.size = rng.randint(4, 8), rng.choice([2, 2, 3, 4])
            if self.size ** self.count <= POINT_LIMIT:
                break
        from_data = rng.random() < 0.5
        self.parameter("int", "nTasks", str(self.count), from_data)
        self.parameter("int", "nWorkers", str(self.size), from_data)
        self.declarations += ["range Tasks = 1..nTasks;", "range W = 1..nWorkers;"]
        self.dur = [Fraction(rng.choice([1, 2, 3, 4, 6, 9, Fraction(5, 2), Fraction(1, 2)]))
                    for _ in range(self.count)]
        self.parameter("float", "dur[Tasks]", numbers_text(self.dur), True)
        self.rate = None
        if rng.random() < 0.3:
            self.rate = [Fraction(rng.choice([1, 2, Fraction(1, 2)])) for _ in range(self.size)]
            self.parameter("float", "rate[W]", numbers_text(self.rate), True)
        if rng.random() < 0.7:
            self.declarations.append("dvar int who[Tasks] in 1..nWorkers;")
        else:
            self.declarations.append("dvar int who[Tasks];")
            self.rows += [("forall(t in Tasks) who[t] >= 1", lambda p: True),
                          ("forall(t in Tasks) who[t] <= nWorkers", lambda p: True)]
        self.objective_kind = rng.choice(list(BALANCE_OBJECTIVES))
        self.load_floats()
        if rng.random() < 0.4:
            self.costs()
        for extra in rng.sample([self.bans, self.together, self.busy, self.cap], rng.randint(0, 3)):
            extra()

    @functools.lru_cache(maxsize=1)
    def loads(self, point):
        """Each worker's load, in quarters."""
        found = [0] * (self.size + 1)
        for t, w in enumerate(point):
            found[w] += quarters(self.dur[t] * (self.rate[w - 1] if self.rate else 1))
        return found[1:]

    def load_text(self):
        body = "rate[w]*dur[t]*(who[t] == w)" if self.rate else "dur[t]*(who[t] == w)"
        head = self.rng.choice(["t in Tasks", "t in Tasks", "t in Tasks: dur[t] > 0"])
        return f"sum({head}) {body}"

    def load_floats(self):
        flip = 1 if self.sense == "minimize" else -1
        high, low = BALANCE_OBJECTIVES[self.objective_kind]
        total = sum(self.dur) * (max(self.rate) if self.rate else 1)
        workers = range(self.size)
        for name, coefficient, above in (("maxLoad", high, True), ("minLoad", low, False)):
            high = total if self.rng.random() < 0.5 else 1000
            declaration, declared = float_declared(self.rng, name, high)
            self.declarations.append(declaration)
            if above:
                form = self.rng.choice(["forall(w in W) maxLoad >= {load}",
                                        "forall(w in W) {load} <= maxLoad"])
                rows = ([lambda p, w=w: self.loads(p)[w] for w in workers], [])
            else:
                form = self.rng.choice(["forall(w in W) minLoad <= {load}",
                                        "forall(w in W) {load} >= minLoad"])
                rows = ([], [lambda p, w=w: self.loads(p)[w] for w in workers])
            self.rows.append((form.format(load=self.load_text()), lambda p: True))
            self.floats.append((name, declared, flip * Fraction(coefficient), *rows))
        if self.objective_kind == "spread-dexpr":
            self.declarations.append("dexpr float spread = maxLoad - minLoad;")

    def objective_text(self):
        if self.objective_kind != "spread-dexpr":
            return super().objective_text()
        text = " ".join(f"{'-' if sign < 0 else '+'} {body}" for sign, body, _v in self.parts)
        return (("spread " if self.sense == "minimize" else "-spread ") + text).strip()

    def costs(self):
        cost = [[Fraction(self.rng.choice([0, 1, 2, 5, Fraction(1, 2)])) for _ in range(self.size)]
                for _ in range(self.count)]
        self.parameter("float", "cost[Tasks][W]",
                       "[" + ", ".join(numbers_text(row) for row in cost) + "]", True)
        self.parts.append((1 if self.sense == "minimize" else -1,
                           "sum(t in Tasks, w in W) cost[t][w]*(who[t] == w)",
                           lambda p: sum(quarters(cost[t][w - 1]) for t, w in enumerate(p))))

    def bans(self):
        banned = []
        if self.rng.random() < 0.7:
            banned = self.rng.sample([(t, w) for t in range(1, self.count + 1)
                                      for w in range(1, self.size + 1)], self.rng.randint(1, 3))
        self.declarations.append("tuple Ban { int t; int w; }")
        self.parameter("{Ban}", "Banned", set_text(banned), self.rng.random() < 0.6)
        self.rows.append(("forall(b in Banned) who[b.t] != b.w",
                          lambda p: all(p[t - 1] != w for t, w in banned)))

    def together(self):
        pairs = []
        if self.rng.random() < 0.7:
            pairs = self.rng.sample(list(itertools.combinations(range(1, self.count + 1), 2)),
                                    self.rng.randint(1, 2))
        self.declarations.append("tuple Pair { int a; int b; }")
        self.parameter("{Pair}", "Together", set_text(pairs), self.rng.random() < 0.6)
        self.rows.append(("forall(p in Together) who[p.a] == who[p.b]",
                          lambda p: all(p[a - 1] == p[b - 1] for a, b in pairs)))

    def busy(self):
        least = self.rng.randint(0, self.count // self.size)
        self.rows.append((f"forall(w in W) sum(t in Tasks) (who[t] == w) >= {least}",
                          lambda p: all(sum(1 for v in p if v == w) >= least
                                        for w in range(1, self.size + 1))))

    def cap(self):
        cap = Fraction(self.rng.randint(int(sum(self.dur)) // self.size, int(sum(self.dur))))
        self.parameter("float", "capacity", exact_text(cap), True)
        self.rows.append((f"forall(w in W) {self.load_text()} <= capacity",
                          lambda p: all(v <= quarters(cap) for v in self.loads(p))))


# --- scheduling and assignment with MathProg twins ----------------------------------------

def mathprog_model(lines):
    """The MathProg text of the lines (the model, then `data;` and the data): glpsol solves
    it and reports the objective `total`."""
    return "\n".join(lines + ["end;", ""])


class EitherOrModel:
    """4 to 6 jobs with integer starts s[j] in 0..horizon on one or two machines, jobs of one
    machine kept apart by either-or rules `s[i] + p[i] <= s[j] || s[j] + p[j] <= s[i]`, some
    released late; minimise weighted completions plus either a float makespan or float
    lateness past due dates. The twin orders each pair through a binary and big-M rows."""

    def __init__(self, rng):
        self.count = rng.randint(4, 6)
        self.p = [rng.randint(1, 3) for _ in range(self.count)]
        self.machine = [rng.randint(1, rng.choice([1, 2, 2])) for _ in range(self.count)]
        values = int(POINT_LIMIT ** (1 / self.count))
        self.horizon = min(values - 1, max(sum(self.p) - 1, 2))
        self.release = [rng.choice([0, 0, 0, 1, 2]) for _ in range(self.count)]
        self.weight = [rng.randint(0, 3) for _ in range(self.count)]
        self.due = [rng.randint(2, self.horizon + 2) for _ in range(self.count)] \
            if rng.random() < 0.5 else None
        self.spent = rng.choice([1, 2, 5])

    def pairs(self):
        return [(i, j) for i, j in itertools.combinations(range(self.count), 2)
                if self.machine[i] == self.machine[j]]

    def opl(self):
        lines = [f"range J = 1..{self.count};", f"int p[J] = {numbers_text(self.p)};",
                 f"int release[J] = {numbers_text(self.release)};",
                 f"int w[J] = {numbers_text(self.weight)};",
                 f"dvar int s[J] in 0..{self.horizon};"]
        if self.due:
            lines += [f"int due[J] = {numbers_text(self.due)};", "dvar float+ late[J];",
                      f"minimize sum(j in J) w[j] * (s[j] + p[j]) + {self.spent} * sum(j in J)"
                      " late[j];"]
        else:
            lines += ["dvar float makespan;",
                      f"minimize sum(j in J) w[j] * (s[j] + p[j]) + {self.spent} * makespan;"]
        lines += ["subject to {", "  forall(j in J) s[j] >= release[j];"]
        lines += [f"  s[{i + 1}] + p[{i + 1}] <= s[{j + 1}] || s[{j + 1}] + p[{j + 1}] <= s[{i + 1}];"
                  for i, j in self.pairs()]
        lines.append("  forall(j in J) late[j] >= s[j] + p[j] - due[j];" if self.due else
                     "  forall(j in J) makespan >= s[j] + p[j];")
        return "\n".join(lines + ["}", ""])

    def data(self):
        return ""

    def mathprog(self):
        pairs = " ".join(f"({i + 1}, {j + 1})" for i, j in self.pairs())
        big = self.horizon + max(self.p)
        lines = [f"set J := 1..{self.count};", "set Pairs within J cross J;",
                 f"param p{{J}};", "param release{J};", "param w{J};", "param due{J};",
                 f"var s{{J}} integer >= 0, <= {self.horizon};", "var first{Pairs} binary;",
                 "var late{J} >= 0;", "var makespan;",
                 "s.t. released{j in J}: s[j] >= release[j];",
                 f"s.t. before{{(i, j) in Pairs}}: s[i] + p[i] <= s[j] + {big} * (1 - first[i,j]);",
                 f"s.t. after{{(i, j) in Pairs}}: s[j] + p[j] <= s[i] + {big} * first[i,j];"]
        if self.due:
            lines += ["s.t. lateness{j in J}: late[j] >= s[j] + p[j] - due[j];",
                      f"minimize total: sum{{j in J}} w[j] * (s[j] + p[j]) + {self.spent} *"
                      " sum{j in J} late[j];"]
        else:
            lines += ["s.t. span{j in J}: makespan >= s[j] + p[j];",
                      f"minimize total: sum{{j in J}} w[j] * (s[j] + p[j]) + {self.spent} *"
                      " makespan;"]
        lines += ["data;", f"set Pairs := {pairs};", self.param("p", self.p), self.param("release", self.release),
                  self.param("w", self.weight), self.param("due", self.due or [0] * self.count)]
        return mathprog_model(lines)

    @staticmethod
    def param(name, values):
        return f"param {name} := " + " ".join(f"{j} {v}" for j, v in enumerate(values, 1)) + ";"

    def brute_force(self):
        best = None
        for s in itertools.product(range(self.horizon + 1), repeat=self.count):
            if any(a < r for a, r in zip(s, self.release)) or any(
                    s[i] + self.p[i] > s[j] and s[j] + self.p[j] > s[i] for i, j in self.pairs()):
                continue
            ends = [a + q for a, q in zip(s, self.p)]
            value = sum(w * e for w, e in zip(self.weight, ends))
            value += self.spent * (sum(max(0, e - d) for e, d in zip(ends, self.due))
                                   if self.due else max(ends))
            best = value if best is None else min(best, value)
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", float(best))


class SequencingModel:
    """5 or 6 jobs given all-different positions pos[j] in 1..n (`pos[i] != pos[j]` for every
    pair, so n^n points of which n! hold), some pairs ordered from a tuple set; minimise
    weighted positions plus a penalty for each listed pair where the second job comes right
    after the first (`pos[b] == pos[a] + 1`). The twin assigns jobs to positions through
    binaries."""

    def __init__(self, rng):
        self.count = rng.choice([5, 6, 6])
        jobs = range(1, self.count + 1)
        self.weight = [rng.randint(0, 4) for _ in jobs]
        pairs = list(itertools.permutations(jobs, 2))
        self.orders = sorted(rng.sample([(a, b) for a, b in pairs if a < b], rng.randint(0, 2)))
        self.after = [(a, b, rng.randint(1, 6)) for a, b in rng.sample(pairs, rng.randint(1, 4))]

    def opl(self):
        n = self.count
        orders = ", ".join(f"<{a}, {b}>" for a, b in self.orders)
        penalties = "".join(f" + {c} * (pos[{b}] == pos[{a}] + 1)" for a, b, c in self.after)
        return "\n".join([
            f"range J = 1..{n};", f"int w[J] = {numbers_text(self.weight)};",
            "tuple Order { int a; int b; }", f"{{Order}} Orders = {{{orders}}};",
            f"dvar int pos[J] in 1..{n};",
            f"minimize sum(j in J) w[j] * pos[j]{penalties};", "subject to {",
            "  forall(i in J, j in J: i < j) pos[i] != pos[j];",
            "  forall(o in Orders) pos[o.a] < pos[o.b];", "}", ""])

    def data(self):
        return ""

    def mathprog(self):
        n = self.count
        orders = " ".join(f"({a}, {b})" for a, b in self.orders)
        after = " ".join(f"({a}, {b})" for a, b, _c in self.after)
        return mathprog_model([
            f"set J := 1..{n};", f"set K := 1..{n};", "param w{J};",
            "set Orders within J cross J;", "set After within J cross J;",
            "param penalty{After};",
            "var x{J, K} binary;", "var next{After} >= 0;",
            "s.t. placed{j in J}: sum{k in K} x[j,k] = 1;",
            "s.t. filled{k in K}: sum{j in J} x[j,k] = 1;",
            "s.t. ordered{(a, b) in Orders}: sum{k in K} k * x[a,k] + 1 <= sum{k in K} k * x[b,k];",
            "s.t. follows{(a, b) in After, k in K: k < card(K)}: next[a,b] >= x[a,k] + x[b,k+1] - 1;",
            "minimize total: sum{j in J, k in K} w[j] * k * x[j,k]"
            " + sum{(a, b) in After} penalty[a,b] * next[a,b];",
            "data;", "param w := " + " ".join(f"{j} {v}" for j, v in enumerate(self.weight, 1))
            + ";", f"set Orders := {orders};", f"set After := {after};", "param penalty := " + " ".join(f"{a} {b} {c}" for a, b, c in self.after)
            + ";"])

    def brute_force(self):
        best = None
        for order in itertools.permutations(range(1, self.count + 1)):
            pos = dict(zip(order, range(1, self.count + 1)))  # job: position
            if any(pos[a] >= pos[b] for a, b in self.orders):
                continue
            value = sum(w * pos[j] for j, w in enumerate(self.weight, 1)) + sum(
                c for a, b, c in self.after if pos[b] == pos[a] + 1)
            best = value if best is None else min(best, value)
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", float(best))


class WorkerBalanceModel:
    """6 to 9 tasks of integer durations given to 2 or 3 workers (who[t]), a float maxLoad
    above every worker's load, a penalty for each worker whose load reaches `over`
    (`(load >= over)` in the objective), costs per task and worker; minimise their sum. The
    twin assigns through binaries, the penalty through a binary per worker."""

    def __init__(self, rng):
        while True:
            self.count, self.workers = rng.randint(6, 9), rng.choice([2, 3, 3])
            if self.workers ** self.count <= POINT_LIMIT:
                break
        self.dur = [rng.randint(1, 9) for _ in range(self.count)]
        self.over = rng.randint(sum(self.dur) // self.workers, sum(self.dur))
        self.penalty = rng.choice([1, 3, 10])
        self.cost = [[rng.choice([0, 0, 1, 2, 3]) for _ in range(self.workers)]
                     for _ in range(self.count)]

    def opl(self):
        rows = ", ".join(numbers_text(row) for row in self.cost)
        load = "sum(t in T) dur[t] * (who[t] == w)"
        return "\n".join([
            f"range T = 1..{self.count}; range W = 1..{self.workers};",
            f"int dur[T] = {numbers_text(self.dur)};", f"int cost[T][W] = [{rows}];",
            f"int over = {self.over};", f"dvar int who[T] in 1..{self.workers};",
            "dvar float maxLoad;",
            f"minimize maxLoad + {self.penalty} * sum(w in W) ({load} >= over)"
            " + sum(t in T, w in W) cost[t][w] * (who[t] == w);",
            "subject to {", f"  forall(w in W) maxLoad >= {load};", "}", ""])

    def data(self):
        return ""

    def mathprog(self):
        big = sum(self.dur)
        table = " ".join(f"{t} " + " ".join(map(str, row)) for t, row in enumerate(self.cost, 1))
        return mathprog_model([
            f"set T := 1..{self.count};", f"set W := 1..{self.workers};", "param dur{T};",
            "param cost{T, W};", "var x{T, W} binary;", "var reached{W} binary;",
            "var maxLoad;", "s.t. given{t in T}: sum{w in W} x[t,w] = 1;",
            "s.t. above{w in W}: maxLoad >= sum{t in T} dur[t] * x[t,w];",
            f"s.t. penalised{{w in W}}: sum{{t in T}} dur[t] * x[t,w] <= {self.over - 1}"
            f" + {big} * reached[w];",
            f"minimize total: maxLoad + {self.penalty} * sum{{w in W}} reached[w]"
            " + sum{t in T, w in W} cost[t,w] * x[t,w];",
            "data;", "param dur := " + " ".join(f"{t} {d}" for t, d in enumerate(self.dur, 1))
            + ";", "param cost : " + " ".join(map(str, range(1, self.workers + 1)))
            + f" := {table};"])

    def brute_force(self):
        best = None
        for who in itertools.product(range(self.workers), repeat=self.count):
            loads = [0] * self.workers
            for t, w in enumerate(who):
                loads[w] += self.dur[t]
            value = max(loads) + self.penalty * sum(load >= self.over for load in loads) + sum(
                self.cost[t][w] for t, w in enumerate(who))
            best = value if best is None else min(best, value)
        return "OPTIMAL", float(best)


class ValuesUsedModel:
    """5 to 8 items of weights given values a[i] in 1..3 or 1..4 (bins, colours) within each
    value's capacity, values of one capacity alike in all else; items kept apart by `!=`
    over a tuple set, now and then a rule on one or two items; a binary used[k], declared
    before or after a, marks each value used, through `(a[i] == k) => used[k] == 1` or a
    count held below m * used[k]; minimise the values used, or their costs, or the busiest
    value's load plus the values used."""

    LINKS = {"implication": "forall(i in I, k in K) (a[i] == k) => used[k] == 1;",
             "count": "forall(k in K) sum(i in I) (a[i] == k) <= m * used[k];"}

    def __init__(self, rng):
        while True:
            self.count, self.size = rng.randint(5, 8), rng.choice([3, 4, 4])
            if self.size ** self.count <= POINT_LIMIT:
                break
        self.w = [rng.choice([1, 2, 2, 3]) for _ in range(self.count)]
        levels = rng.sample(range(max(self.w), sum(self.w) + 1), 2)
        self.cap = [rng.choice(levels) for _ in range(self.size)]
        cost_of = {level: rng.choice([1, 2, 3]) for level in levels}
        self.cost = [cost_of[c] for c in self.cap]
        self.edges = rng.sample(list(itertools.combinations(range(1, self.count + 1), 2)),
                                rng.randint(0, 5))
        self.rule = rng.choice([None, None, ("barred", rng.randint(1, self.count),
                                             rng.randint(1, self.size)),
                                ("sum", *rng.sample(range(1, self.count + 1), 2),
                                 rng.randint(3, self.size + 2))])
        self.objective = rng.choice(["count", "cost", "busiest"])
        self.link = rng.choice(list(self.LINKS))
        self.used_first = rng.random() < 0.5

    def opl(self):
        declarations = ["dvar int a[I] in 1..n;"]
        declarations.insert(0 if self.used_first else 1, "dvar boolean used[K];")
        objective = {"count": "minimize sum(k in K) used[k];",
                     "cost": "minimize sum(k in K) cost[k] * used[k];",
                     "busiest": "minimize busiest + sum(k in K) used[k];"}[self.objective]
        if self.objective == "busiest":
            declarations.append("dvar float busiest;")
        rows = ["  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= cap[k];",
                "  forall(e in Edges) a[e.u] != a[e.v];", f"  {self.LINKS[self.link]}"]
        if self.objective == "busiest":
            rows.append("  forall(k in K) busiest >= sum(i in I) w[i] * (a[i] == k);")
        if self.rule and self.rule[0] == "barred":
            rows.append(f"  a[{self.rule[1]}] != {self.rule[2]};")
        elif self.rule:
            rows.append(f"  a[{self.rule[1]}] + a[{self.rule[2]}] >= {self.rule[3]};")
        return "\n".join([
            f"int m = {self.count};  int n = {self.size};", "range I = 1..m;  range K = 1..n;",
            "int w[I] = ...;  int cap[K] = ...;  int cost[K] = ...;",
            "tuple E { int u; int v; }  {E} Edges = ...;", *declarations, objective,
            "subject to {", *rows, "}", ""])

    def data(self):
        return (f"w = {numbers_text(self.w)};  cap = {numbers_text(self.cap)};"
                f"  cost = {numbers_text(self.cost)};\nEdges = {set_text(self.edges)};\n")

    def holds(self, a):
        if any(a[u - 1] == a[v - 1] for u, v in self.edges):
            return False
        if self.rule and self.rule[0] == "barred" and a[self.rule[1] - 1] == self.rule[2]:
            return False
        if self.rule and self.rule[0] == "sum" and \
                a[self.rule[1] - 1] + a[self.rule[2] - 1] < self.rule[3]:
            return False
        return all(load <= c for load, c in zip(self.loads(a), self.cap))

    def loads(self, a):
        found = [0] * self.size
        for weight, k in zip(self.w, a):
            found[k - 1] += weight
        return found

    def value(self, a):
        used = set(a)
        if self.objective == "cost":
            return sum(self.cost[k - 1] for k in used)
        return len(used) + (max(self.loads(a)) if self.objective == "busiest" else 0)

    def brute_force(self):
        values = [self.value(a) for a in itertools.product(range(1, self.size + 1),
                                                           repeat=self.count) if self.holds(a)]
        return ("OPTIMAL", float(min(values))) if values else ("INFEASIBLE", None)


EVERYDAY_FAMILIES = {"shift-roster": ShiftRosterModel, "timetable": TimetableModel,
                     "busiest-slot": BusiestSlotModel, "load-balance": LoadBalanceModel,
                     "either-or": EitherOrModel, "sequencing": SequencingModel,
                     "worker-balance": WorkerBalanceModel, "values-used": ValuesUsedModel}
FAMILIES.update(EVERYDAY_FAMILIES)
