"""Four more families of random small models for random_mips.py, each judged by enumerating
every integer point in exact arithmetic (floats are fixed by the integers):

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
              comparisons and whose consequents hold the float tight at the optimum.
"""

import itertools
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


FAMILIES = {"many-logic": ManyLogicModel, "compound": CompoundLogicModel, "data": DataModel,
            "float-fix": FloatFixModel, "objective-logic": ObjectiveLogicModel,
            "rostering": RosteringModel, "compound-float": CompoundFloatModel}
