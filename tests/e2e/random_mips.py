"""Random small integer models with logical constructs, solved end to end and judged by
brute force.

Each model (fixed seed) is written as OPL model and data text, turned into a gurobipy program
by `zendro export --solver gurobi`, run here against the HiGHS layer, and its status and
objective compared with the optimum found by enumerating every point of the model, computed
from the generator's own description of the model (no code shared with the toolkit).

    python3 -B random_mips.py --zendro ZENDRO --layer-dir DIR [--seed S] [--count N]

    python3 -B random_mips.py ... --family logic --fixed

    python3 -B random_mips.py ... --family all --count 2000 --jobs 6 [--cpu-limit SECONDS]

Three families here: small integer models (`integer`), small logic models with floats fixed by
integers and coefficients up to 1e7 (`logic`), and those with mostly not-equal statements
(`not-equal`); families.py adds `many-logic`, `compound`, `data`, `float-fix`,
`objective-logic`, `rostering`, `compound-float`, `objective-scale`, `near-lattice`, and the
everyday shapes `shift-roster`, `timetable`, `busiest-slot`, `load-balance`, `either-or`,
`sequencing` and `worker-balance` (the last three with MathProg twins for glpsol), and
`blocks` of small integers under logic rows coupled by one row. --family
takes one, several separated by commas, or all; --count is per family; --jobs judges pieces of
the work in that many processes. --fixed judges the models of past wrong answers first, and
models in forms the generator does not translate, which must be refused with their message.
Prints every model whose answer differs, whose run failed or that is not proven (the model
text included, with the layer's reason), a table of right / not proven / refused / wrong per
family and the totals; exits 1 on any wrong or refused model. An answer the layer reports as
not proven optimal (status 13) is counted, not failed, for a feasible model, except for the
fixed models that must be proven.
"""

import argparse
import contextlib
import importlib.util
import io
import json
import itertools
import math
import pathlib
import random
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import families  # noqa: E402
from processor_time import limit_processor_time  # noqa: E402
from opl_terms import EXACT, exact_text  # noqa: E402

OPERATORS = {
    "<=": lambda a, b: a <= b + 1e-9,
    ">=": lambda a, b: a >= b - 1e-9,
    "==": lambda a, b: abs(a - b) <= 1e-9,
    "<": lambda a, b: a < b - 1e-9,
    ">": lambda a, b: a > b + 1e-9,
    "!=": lambda a, b: abs(a - b) > 1e-9,
}
RELATIVE_TOLERANCE = 1e-9
ABSOLUTE_TOLERANCE = 1e-7


class Model:
    """A model as the generator knows it: variables, constraints and objective, each with its
    OPL text and a Python evaluation over a point (a dict from variable text to value)."""

    def __init__(self, rng):
        self.rng = rng
        self.n = rng.randint(2, 4)         # integer variables x[1..n], 0 <= x[i] <= U[i]
        self.k = rng.randint(1, 3)         # booleans b[1..k]
        self.upper = [rng.randint(1, 3) for _ in range(self.n)]
        self.vars = [f"x[{i + 1}]" for i in range(self.n)] + [f"b[{j + 1}]" for j in range(self.k)]
        self.constraints = []  # (text, predicate)
        for _ in range(rng.randint(2, 5)):
            self.constraints.append(self.random_constraint())
        self.sense = rng.choice(["minimize", "maximize"])
        self.objective = self.linear(rng.randint(2, len(self.vars)), coefficient_range=9)

    # pieces

    def linear(self, terms, coefficient_range=4):
        chosen = self.rng.sample(self.vars, min(terms, len(self.vars)))
        coefs = [self.rng.choice([c for c in range(-coefficient_range, coefficient_range + 1)
                                  if c != 0]) for _ in chosen]
        return list(zip(coefs, chosen))

    @staticmethod
    def text_of(linear):
        return " + ".join(f"{c} * {v}" if c != 1 else v for c, v in linear).replace("+ -", "- ")

    @staticmethod
    def value_of(linear, point):
        return sum(c * point[v] for c, v in linear)

    def comparison(self, terms=None, operators=("<=", ">=", "==", "<", ">")):
        """A comparison of a linear expression with a constant in its range ("!=" is only
        written as a statement of its own)."""
        linear = self.linear(terms or self.rng.randint(1, 3))
        low = sum(min(0, c) * self.bound(v) for c, v in linear)
        high = sum(max(0, c) * self.bound(v) for c, v in linear)
        rhs = self.rng.randint(low, high)
        op = self.rng.choice(operators)
        text = f"{self.text_of(linear)} {op} {rhs}"
        return text, lambda p: OPERATORS[op](self.value_of(linear, p), rhs)

    def bound(self, var):
        if var.startswith("x"):
            return self.upper[int(var[2:-1]) - 1]
        return 1

    def random_constraint(self):
        kind = self.rng.choice(["linear", "implication", "reified", "count", "or", "not"])
        return getattr(self, f"make_{kind}")()

    def make_linear(self):
        return self.comparison(self.rng.randint(2, 4), tuple(OPERATORS))

    def make_implication(self):
        (a, fa), (c, fc) = self.comparison(), self.comparison()
        return f"{a} => {c}", lambda p: (not fa(p)) or fc(p)

    def make_reified(self):
        flag = f"b[{self.rng.randint(1, self.k)}]"
        text, f = self.comparison()
        return f"{flag} == ({text})", lambda p: p[flag] == (1 if f(p) else 0)

    def make_count(self):
        parts = [self.comparison(1) for _ in range(self.rng.randint(2, 4))]
        op = self.rng.choice(["<=", ">=", "=="])
        rhs = self.rng.randint(0, len(parts))
        text = " + ".join(f"({t})" for t, _f in parts) + f" {op} {rhs}"
        return text, lambda p: OPERATORS[op](sum(1 for _t, f in parts if f(p)), rhs)

    def make_or(self):
        (a, fa), (c, fc) = self.comparison(), self.comparison()
        return f"({a}) || ({c})", lambda p: fa(p) or fc(p)

    def make_not(self):
        (a, fa), (c, fc) = self.comparison(), self.comparison()
        return f"!({a}) => {c}", lambda p: fa(p) or fc(p)

    # texts

    def opl(self):
        lines = [f"range I = 1..{self.n};", f"range K = 1..{self.k};", "int U[I] = ...;",
                 "dvar int x[I];", "dvar boolean b[K];", "",
                 f"{self.sense} {self.text_of(self.objective)};", "", "subject to {",
                 "  forall(i in I) x[i] >= 0;", "  forall(i in I) x[i] <= U[i];"]
        lines += [f"  c{i + 1}: {text};" for i, (text, _f) in enumerate(self.constraints)]
        return "\n".join(lines + ["}", ""])

    def data(self):
        return "U = [" + ", ".join(map(str, self.upper)) + "];\n"

    # judging

    def brute_force(self):
        """("OPTIMAL", objective) or ("INFEASIBLE", None), over every point."""
        best = None
        ranges = [range(u + 1) for u in self.upper] + [range(2)] * self.k
        for values in itertools.product(*ranges):
            point = dict(zip(self.vars, values))
            if all(f(point) for _t, f in self.constraints):
                value = self.value_of(self.objective, point)
                if best is None or (value < best if self.sense == "minimize" else value > best):
                    best = value
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", best)



# --- small logic models with large coefficients ------------------------------------------

SMALL = [1, 2, 3, 5, -1, -2, -4, Fraction(1, 2), Fraction(-5, 2)]
LARGE = [1002, -1002, 10002, 250000, Fraction(-499999, 2), 1000000, -1000000, 3000000,
         10000000, -10000000]
FLOAT_BOUNDS = [None, (-10000, 10000), (-1000000000, 1000000000)]


class LogicModel:
    """Binaries, bounded ints and floats fixed by them, tied by implications, not-equal
    statements, counts of comparisons, filtered foralls and comparisons in the objective,
    with coefficients up to 1e7. Comparisons mostly sit exactly at their boundary at some
    point, where a strict margin or a big-M that is too loose gives a wrong answer. Every
    value is a Fraction with a power-of-two denominator, so the enumeration is exact."""

    def __init__(self, rng):
        self.rng = rng
        self.n = rng.randint(1, 3)
        self.low = [rng.randint(-2, 0) for _ in range(self.n)]
        self.high = [lo + rng.randint(1, 4) for lo in self.low]
        self.k = rng.randint(0, 2)
        self.ints = [f"x[{i + 1}]" for i in range(self.n)] + [f"b[{j + 1}]" for j in range(self.k)]
        self.float_bounds = rng.choice(FLOAT_BOUNDS)
        self.indexed_float = rng.random() < 0.5
        self.float_name = "y[1]" if self.indexed_float else "y"
        self.fixing = (Fraction(rng.randint(-8, 8), 2),
                       [(self.coefficient(), v) for v in rng.sample(self.ints, min(2, len(self.ints)))])
        self.points = self.enumerate_points()
        self.constraints = []  # (text, predicate over a point)
        for _ in range(rng.randint(1, 3)):
            self.constraints.append(self.random_constraint())
        self.sense = rng.choice(["minimize", "maximize"])
        self.objective_terms = [(Fraction(rng.choice([1, 2, 5, -1, -3])), v)
                                for v in rng.sample(self.ints, min(2, len(self.ints)))]
        if rng.random() < 0.5:
            self.objective_terms.append((Fraction(1, 2), self.float_name))
        self.objective_logic = []  # (weight, comparison text, predicate)
        if rng.random() < 0.6:
            text, f = self.comparison()
            self.objective_logic.append((rng.choice([5, 100, 1000000, -3000000]), text, f))

    def coefficient(self):
        return Fraction(self.rng.choice(SMALL + LARGE))

    def enumerate_points(self):
        ranges = [range(lo, hi + 1) for lo, hi in zip(self.low, self.high)] + [range(2)] * self.k
        points = []
        for values in itertools.product(*ranges):
            point = {v: Fraction(value) for v, value in zip(self.ints, values)}
            constant, terms = self.fixing
            point[self.float_name] = constant + sum(c * point[v] for c, v in terms)
            points.append(point)
        return points

    def in_bounds(self, point):
        if self.float_bounds is None:
            return True
        low, high = self.float_bounds
        return low <= point[self.float_name] <= high

    @staticmethod
    def text_of(terms):
        text = " + ".join(f"{exact_text(c)}*{v}" if c != 1 else v for c, v in terms)
        return text.replace("+ -", "- ")

    @staticmethod
    def value_of(terms, point):
        return sum(c * point[v] for c, v in terms)

    def expression(self):
        names = self.ints + [self.float_name]
        chosen = self.rng.sample(names, self.rng.randint(1, min(2, len(names))))
        return [(self.coefficient(), v) for v in chosen]

    def comparison(self, ops=("<=", ">=", "==", "<", ">")):
        """A comparison of an expression with a number, mostly exactly at its boundary at
        one of the points."""
        terms = self.expression()
        at = self.rng.choice(self.points)
        rhs = self.value_of(terms, at) + self.rng.choice([0, 0, 0, Fraction(1, 2), -1])
        op = self.rng.choice(ops)
        text = f"{self.text_of(terms)} {op} {exact_text(rhs)}"
        return text, lambda p: EXACT[op](self.value_of(terms, p), rhs)

    def random_constraint(self):
        kind = self.rng.choice(["implication", "not_equal", "count", "reified", "forall",
                                "linear"])
        if kind == "reified" and not self.k:
            kind = "implication"
        return getattr(self, f"make_{kind}")()

    def make_implication(self):
        (a, fa), (c, fc) = self.comparison(), self.comparison()
        return f"{a} => {c}", lambda p: (not fa(p)) or fc(p)

    def make_not_equal(self):
        left, right = self.expression(), self.expression()
        at = self.rng.choice(self.points)
        shift = self.value_of(left, at) - self.value_of(right, at)
        right_text = self.text_of(right) + (f" + {exact_text(shift)}" if shift else "")
        return (f"{self.text_of(left)} != {right_text}".replace("+ -", "- "),
                lambda p: self.value_of(left, p) != self.value_of(right, p) + shift)

    def make_count(self):
        parts = [self.comparison() for _ in range(self.rng.randint(2, 3))]
        op = self.rng.choice(["<=", ">=", "==", "<", ">"])
        rhs = self.rng.randint(0, len(parts))
        text = " + ".join(f"({t})" for t, _f in parts) + f" {op} {rhs}"
        return text, lambda p: EXACT[op](sum(1 for _t, f in parts if f(p)), rhs)

    def make_reified(self):
        flag = f"b[{self.rng.randint(1, self.k)}]"
        text, f = self.comparison()
        return f"{flag} == ({text})", lambda p: p[flag] == (1 if f(p) else 0)

    def make_forall(self):
        """forall over the ints with a filter: x[i] compared with a number implies a
        comparison, for each i the filter keeps."""
        first = self.rng.randint(1, self.n)
        op = self.rng.choice(["<=", ">=", "<", ">"])
        at = self.rng.randint(-2, 2)
        (c, fc) = self.comparison()
        kept = range(first, self.n + 1)
        text = f"forall(i in I: i >= {first}) x[i] {op} {at} => {c}"
        return text, lambda p: all((not EXACT[op](p[f"x[{i}]"], at)) or fc(p) for i in kept)

    def make_linear(self):
        text, f = self.comparison(("<=", ">=", "<", ">", "!="))
        return text, f

    def opl(self):
        lines = [f"range I = 1..{self.n};",
                 f"dvar int x[I] in {min(self.low)}..{max(self.high)};"]
        if self.k:
            lines.append(f"dvar boolean b[1..{self.k}];")
        bounds = ""
        if self.float_bounds:
            bounds = f" in {self.float_bounds[0]}..{self.float_bounds[1]}"
        lines.append(f"dvar float y[1..1]{bounds};" if self.indexed_float
                     else f"dvar float y{bounds};")
        objective = self.text_of(self.objective_terms)
        for weight, text, _f in self.objective_logic:
            objective += f" + {weight}*({text})"
        constant, terms = self.fixing
        fixing = f"{self.float_name} == {exact_text(constant)}"
        if terms:
            fixing += " + " + self.text_of(terms)
        lines += ["", f"{self.sense} {objective.replace('+ -', '- ')};", "",
                  "subject to {", f"  {fixing.replace('+ -', '- ')};"]
        lines += [f"  x[{i + 1}] >= {lo}; x[{i + 1}] <= {hi};"
                  for i, (lo, hi) in enumerate(zip(self.low, self.high))]
        lines += [f"  c{i + 1}: {text};" if not text.startswith("forall") else f"  {text};"
                  for i, (text, _f) in enumerate(self.constraints)]
        return "\n".join(lines + ["}", ""])

    def data(self):
        return ""

    def objective_of(self, point):
        value = self.value_of(self.objective_terms, point)
        return value + sum(w for w, _t, f in self.objective_logic if f(point))

    def brute_force(self):
        best = None
        for point in self.points:
            if self.in_bounds(point) and all(f(point) for _t, f in self.constraints):
                value = self.objective_of(point)
                if best is None or (value < best if self.sense == "minimize" else value > best):
                    best = value
        return ("INFEASIBLE", None) if best is None else ("OPTIMAL", float(best))


class FixedModel:
    """A model written out with its known answer; `proven` when an optimum reported as not
    proven (status 13) counts as wrong; `tolerance`, where given, the objective's absolute
    tolerance (for an objective whose constant dwarfs its variable part)."""

    def __init__(self, text, status, objective=None, proven=False, data="", tolerance=None):
        self.text = text
        self.answer = (status, objective)
        self.proven = proven
        self.data_text = data
        self.tolerance = tolerance

    def opl(self):
        return self.text

    def data(self):
        return self.data_text

    def brute_force(self):
        return self.answer


def spread_of_loads(durations, workers=5, cost=None):
    """The spread of workers' loads over tasks of these durations: interchangeable workers,
    or with `cost` (per task, per worker) the cost of each task's worker added."""
    declarations = (f"int nT = {len(durations)}; int nW = {workers}; range T = 1..nT; "
                    f"range W = 1..nW;\nint dur[T] = {list(durations)};\n")
    objective = "hi - lo"
    if cost is not None:
        declarations += f"int cost[T][W] = {[list(row) for row in cost]};\n"
        objective += " + sum(t in T, k in W) cost[t][k]*(w[t] == k)"
    return declarations + f"""dvar int w[T] in 1..nW; dvar float+ hi; dvar float+ lo;
minimize {objective};
subject to {{
  forall(k in W) sum(t in T) dur[t]*(w[t] == k) <= hi;
  forall(k in W) sum(t in T) dur[t]*(w[t] == k) >= lo;
}}
"""


def empty_filtered_cover(sense):
    """A cover whose last row's filtered sum is empty, a row `0 sense 1`."""
    return """range I = 1..10;
dvar int x[I] in 0..3;
minimize sum(i in I) x[i];
subject to {
  forall(j in 1..4) sum(i in I: i mod 4 == j - 1) x[i] >= 2;
  sum(i in I: i > 20) x[i] """ + sense + """ 1;
}
"""


def empty_filtered_roster(sense):
    """A roster whose last rows' filtered sums are empty, rows `0 sense 1`."""
    return """int nP = 3; int nD = 4;
range P = 1..nP; range D = 1..nD; range S = 1..2;
int pay[P][S] = [[3, 5], [4, 4], [2, 6]];
dvar int shift[P][D] in 0..2;
minimize sum(p in P, d in D, s in S) pay[p][s]*(shift[p][d] == s);
subject to {
  forall(d in D, s in S) sum(p in P) (shift[p][d] == s) >= 1;
  forall(p in P) sum(d in D) (shift[p][d] == 0) >= 1;
  forall(d in D) sum(p in P: p > nP) (shift[p][d] == 2) """ + sense + """ 1;
}
"""


# Small models where an answer once went wrong: exact boundaries of comparisons, big-M
# values from declared bounds, and an infeasible integer model.
FIXED_MODELS = [
    FixedModel("""dvar int x in 0..1; dvar boolean b; dvar float y;
maximize 5*x - b + 0.5*y + 1000000*(-1000000*y > -7500000);
subject to { y == -249999.5*b + 250000*x + 7; }
""", "OPTIMAL", 1000003.5),
    FixedModel("""dvar int x in 0..4; dvar float y[1..1] in -1e9..1e9;
maximize x;
subject to { y[1] == 0; (x > 3) + (10002*y[1] == 0) < 2; }
""", "OPTIMAL", 3),
    FixedModel("""range I = 1..2; dvar int x[I] in -2..3; dvar float y[1..1] in -1e9..1e9;
maximize x[2];
subject to { y[1] == -1000.5; forall(i in I) x[i] >= -2 => -1002*y[1] < 1002501; }
""", "INFEASIBLE"),
    FixedModel("""dvar int x in 0..2; dvar float y[1..1] in -1e9..1e9;
minimize x;
subject to { y[1] == 7; x != 3000000*y[1]; }
""", "OPTIMAL", 0),
    FixedModel("""dvar boolean b; dvar float y in -1e9..1e9;
minimize -y - 3000000*(10000000*y < 0);
subject to { b == 1; y == 5*b; }
""", "OPTIMAL", -5),
    FixedModel("""dvar int x in 0..4;
minimize x + 5*(-1002*x >= 0);
subject to { x <= 4; }
""", "OPTIMAL", 1),
    FixedModel("""dvar int x in 0..4; dvar float y[1..1] in -1e4..1e4;
maximize x;
subject to { y[1] == 0; (x >= 4) + (y[1] == 0) <= 1; }
""", "OPTIMAL", 3),
    FixedModel("""range I = 1..1; dvar int x[I] in -2..0; dvar boolean b[1..2];
dvar float y in -1000000000..1000000000;
minimize 5*x[1] + 2*b[1] + 0.5*y - 3000000*(-2*b[2] >= 0);
subject to {
  y == -2 + 1000000*b[2] + 10002*x[1];
  c1: (-4*x[1] + 10000000*y < 9899960000003) + (0.5*b[1] - 249999.5*y >= -247498505001.5)
      + (10002*x[1] + 0.5*b[1] == -20003.5) <= 1;
  forall(i in I: i >= 1) x[i] > 0 => 3000000*x[1] - 1*y >= -2989995.5;
  c3: b[1] == (10000000*b[2] - 2*y <= 8020008);
}
""", "OPTIMAL", 494995),
    FixedModel("""range I = 1..2; dvar int x[I] in -2..0; dvar boolean b[1..1]; dvar float y[1..1];
maximize -3*x[1] + 2*x[2] + 1000000*(3000000*x[2] - 1*b[1] < -3000000.5);
subject to {
  y[1] == 1.5 + 0.5*x[2] + 3000000*x[1];
  x[1] >= -1; x[1] <= 0; x[2] >= -2; x[2] <= 0;
  c1: -2*b[1] - 1000000*x[2] != -1*x[1] + 1999998;
  c2: (0.5*x[1] - 10000000*y[1] == 29999989999999.5) + (0.5*b[1] < -0.5)
      + (2*y[1] + 3*b[1] > -5999999) == 2;
}
""", "OPTIMAL", 1000001),
    FixedModel("""dvar int x; dvar int y;
maximize x + y;
subject to { odd: 2*x - 2*y == 1; }
""", "INFEASIBLE"),
    # HiGHS's solves with and without presolve disagree on these, or find no point that holds;
    # the layer's own search settles them.
    FixedModel("""range I = 1..1; dvar int x[I] in 0..1; dvar float y;
minimize 5*x[1] + 0.5*y + 1000000*(-10000000*y - 10000000*x[1] <= 40000000.5);
subject to {
  y == -4 - 2*x[1];
  x[1] >= 0; x[1] <= 1;
  c1: -10000000*x[1] - 249999.5*y != -1002*y - 1*x[1] + 995990;
}
""", "OPTIMAL", 2, proven=True),
    FixedModel("""range I = 1..3; dvar int x[I] in 0..3; dvar boolean b[1..2];
dvar float y in -10000..10000;
minimize -3*x[3] + 5*b[1] + 0.5*y + 1000000*(-2*b[1] > -2);
subject to {
  y == 4 - 4*x[2] - 1*b[2];
  x[1] >= 0; x[1] <= 3; x[2] >= 0; x[2] <= 3; x[3] >= 0; x[3] <= 2;
  forall(i in I: i >= 2) x[i] > -1 => -2.5*x[1] + 1000000*x[2] >= 999995;
  c2: 10000000*y >= -79999999.5;
  c3: 10000000*y - 249999.5*b[1] != 2*b[1] + 0.5*b[2] - 40000000;
}
""", "OPTIMAL", -3.5, proven=True),
    FixedModel("""range I = 1..2; dvar int x[I] in -2..2; dvar boolean b[1..2]; dvar float y;
maximize 2*x[2] - 1*b[1] + 0.5*y + 1000000*(1002*b[1] - 4*b[2] <= 997);
subject to {
  y == 0 - 10000000*b[2] + 3*b[1];
  x[1] >= -2; x[1] <= 2; x[2] >= -2; x[2] <= 0;
  forall(i in I: i >= 1) x[i] > 2 => 250000*x[2] <= 0;
  c2: -1000000*b[2] + 10000000*y <= -100000001000001;
  c3: 0.5*y + 250000*b[1] != -1000000*x[2] - 749998.5;
}
""", "INFEASIBLE", proven=True),
    FixedModel("""range I = 1..3; dvar int x[I] in -1..3; dvar boolean b[1..2];
dvar float y in -1000000000..1000000000;
maximize -1*x[2] + x[1] + 0.5*y + 100*(-4*y + 1000000*x[1] <= 3000000);
subject to {
  y == 0 - 10000000*x[3] + 10000000*b[1];
  x[1] >= -1; x[1] <= 3; x[2] >= 0; x[2] <= 3; x[3] >= 0; x[3] <= 1;
  c1: -2.5*b[1] != 3000000*y - 30000000000002.5;
  c2: b[1] == (-1*x[2] < 0);
  c3: 10000000*x[1] >= 19999999 => 5*x[2] <= 5;
}
""", "OPTIMAL", 103, proven=True),
    # The relaxation leaves x[3] at 0.999999998 below its bound of 1: a split there would
    # repeat the node without end.
    FixedModel("""range I = 1..3; dvar int x[I] in -1..3; dvar float y;
maximize -3*x[1] + x[3] + 100*(-1000000*y - 1*x[3] < -998997000002);
subject to {
  y == -1 - 1002*x[3] + 1000000*x[1];
  x[1] >= -1; x[1] <= 3; x[2] >= 0; x[2] <= 1; x[3] >= -1; x[3] <= 3;
  c1: x[3] - 4*x[2] <= -2 => -1002*y <= -3003990990;
}
""", "OPTIMAL", 97, proven=True),
    # A big-M of 1.08e15, past what HiGHS takes in a matrix: once refused as "infeasible".
    FixedModel("""range I = 1..2; dvar int x[I] in -2..4; dvar float y[1..1];
minimize -3*x[1] + 2*x[2] + 0.5*y[1] + 5*(3000000*x[2] + 0.5*x[1] < -3000000);
subject to {
  y[1] == 3.5 + 10000000*x[2] - 1000000*x[1];
  x[1] >= 0; x[1] <= 4; x[2] >= -2; x[2] <= 1;
  c1: 1000000*x[2] != -249999.5*x[2] - 1000000*x[1] + 3249999.5;
  c2: -10000000*y[1] != 10000000*y[1] + 239999930000000;
}
""", "OPTIMAL", -12000009.25, proven=True),
    # Not-equal rows near 1.5e12: HiGHS's verdicts on the parts of a split point lost the
    # optimum, and both solves then agreed on a worse one.
    FixedModel("""range I = 1..1; dvar int x[I] in 0..2; dvar boolean b[1..1]; dvar float y;
maximize 2*b[1] - 1*x[1] + 0.5*y + 100*(-2*b[1] >= 0);
subject to {
  y == -1 + 3000000*b[1] + 10002*x[1];
  x[1] >= 0; x[1] <= 2;
  c1: 250000*x[1] - 1000000*y != 10000000*x[1] - 3020022500000;
  c2: 250000*y + 2*b[1] != -249999.5*y - 10000000*b[1] + 1505008995001.5;
  c3: b[1] + 1002*x[1] != 3*x[1] + 250000*y + 250000;
}
""", "OPTIMAL", 1500001.5, proven=True),
    # A relaxation HiGHS leaves undecided (model status unknown) with and without presolve.
    FixedModel("""range I = 1..2; dvar int x[I] in -2..2; dvar boolean b[1..1]; dvar float y[1..1];
minimize 2*x[1] + b[1] + 0.5*y[1] + 1000000*(-10000000*b[1] + 1002*x[1] == -9998998);
subject to {
  y[1] == -1 - 1002*b[1] - 10000000*x[1];
  x[1] >= 0; x[1] <= 1; x[2] >= -2; x[2] <= 2;
  c1: 10000000*x[2] + 3000000*y[1] != 0.5*b[1] - 30003009000000.5;
}
""", "OPTIMAL", -4999998.5, proven=True),
    # HiGHS's presolve calls this model, all of whose variables are bounded, unbounded.
    FixedModel("""range I = 1..1; dvar int x[I] in 0..3; dvar boolean b[1..2];
dvar float y in -1000000000..1000000000;
minimize -1*x[1] - 3*b[1] + 5*(-1002*b[1] == -1003);
subject to {
  y == -3 + 250000*x[1] - 2.5*b[1];
  x[1] >= 0; x[1] <= 3;
  c1: 0.5*y != -10000000*x[1] + 1000000*y - 749964125002.75;
  c2: -2*b[1] + 3000000*x[1] != 5*b[1] - 1000000*b[2] + 2999993;
  c3: 5*y != 250000*y + 5*b[2] - 124996125027.5;
}
""", "OPTIMAL", -5, proven=True),
    # The same with a free float that its fixing row bounds.
    FixedModel("""range I = 1..2; dvar int x[I] in -1..3; dvar float y[1..1];
minimize -3*x[1] + 2*x[2] + 100*(2*y[1] < 6);
subject to {
  y[1] == -1 - 4*x[2] + 1000000*x[1];
  x[1] >= 0; x[1] <= 3; x[2] >= -1; x[2] <= 1;
  c1: 3000000*x[2] != -1*x[2];
  c2: (1002*x[2] > 0) + (10000000*y[1] + 3*x[1] >= 19999950000006)
      + (-1*x[1] + 10002*y[1] > 20003949988) >= 0;
}
""", "OPTIMAL", -11, proven=True),
    # At the optimum c3's difference reaches its bound: the row of the side not taken held
    # with no slack at all on a row near 3e13, and HiGHS found every LP there infeasible.
    FixedModel("""range I = 1..1; dvar int x[I] in -2..-1; dvar float y;
minimize -1*x[1] + 0.5*y + 5*(3000000*x[1] <= -6000000);
subject to {
  y == -4 + 3000000*x[1];
  x[1] >= -2; x[1] <= -1;
  c1: -4*x[1] + 250000*y != -249999.5*y - 1002*x[1] - 2999999001994;
  c2: 2*y + 10002*x[1] != x[1] + 5*y + 17980010;
  c3: 10000000*x[1] + 10000000*y != -10000000*x[1] - 60000080000000;
}
""", "OPTIMAL", -1500001, proven=True),
    # A reified comparison whose big-M was exactly the span plus the margin: at x = -2 its
    # relaxed row held with no slack near 1e14, and HiGHS found the LP there infeasible.
    FixedModel("""range I = 1..1; dvar int x[I] in -2..-1; dvar float y;
minimize x[1] + 5*(-10000000*y + 3000000*x[1] <= -100000038000000);
subject to {
  y == 3.5 - 10000000*x[1];
  x[1] >= -2; x[1] <= -1;
  c1: 3000000*x[1] != -3000000;
}
""", "OPTIMAL", 3, proven=True),
    # Points that hold every row exactly, at an implication's boundary near 6e10 (and at a
    # reified comparison's near 2e12 in the second), whose LP with the integers fixed
    # HiGHS's presolve called infeasible.
    FixedModel("""range I = 1..1; dvar int x[I] in -2..1; dvar float y in -1000000000..1000000000;
minimize -1*x[1] + 1000000*(5*y + 250000*x[1] < 1000000);
subject to {
  y == 0.5 - 249999.5*x[1];
  x[1] >= -2; x[1] <= 1;
  c1: 1002*y + 3000000*x[1] != -2*x[1] + 10000000*y + 2499742501004;
  c2: -1000000*y + 1000000*x[1] != -2*y + 249999500002;
  c3: 2*x[1] - 249999.5*y <= -62499875002 => 0.5*x[1] <= -0.5;
}
""", "OPTIMAL", 1, proven=True),
    FixedModel("""range I = 1..1; dvar int x[I] in -2..-1; dvar float y[1..1];
maximize 5*x[1] - 3000000*(-10000000*y[1] + 3000000*x[1] > 200054000000);
subject to {
  y[1] == -2 + 10002*x[1];
  x[1] >= -2; x[1] <= -1;
  c1: 1000000*y[1] + 2*x[1] < -10004000003 => -2.5*x[1] > 5;
  c2: -2*x[1] - 1002*y[1] != 10002*x[1] + 10002*y[1] + 220166032;
  forall(i in I: i >= 1) x[i] > 1 => 10002*x[1] + 10002*y[1] > -100070010;
}
""", "OPTIMAL", -5, proven=True),
    # Infeasible by 0.375 at 3e14: with x fixed, HiGHS without presolve finds a y 3.7e-8 off
    # its fixing row that meets the consequent within its tolerance.
    FixedModel("""range I = 1..2; dvar int x[I] in -1..3; dvar float y[1..1] in -1000000000..1000000000;
minimize -3*x[2] + x[1] + 0.5*y[1];
subject to {
  y[1] == 2 + 10000000*x[1] + 5*x[2];
  x[1] >= 0; x[1] <= 3; x[2] >= -1; x[2] <= 2;
  c1: 1000000*y[1] > 10000002000000 => 2*x[1] + 10000000*y[1] == 299999970000006.5;
  c2: -2.5*x[2] - 1002*x[1] <= -3003;
}
""", "INFEASIBLE", proven=True),
    # HiGHS's first solve goes round in circles for minutes (250,000 nodes for 3,456
    # combinations of values), past any time limit.
    FixedModel("""range I = 1..3; dvar int x[I] in -2..3; dvar boolean b[1..1]; dvar float y[1..1];
maximize -1*b[1] - 3*x[1] + 100*(-2*b[1] >= -2);
subject to {
  y[1] == -3 - 249999.5*x[3] + 10000000*x[1];
  x[1] >= -1; x[1] <= 3; x[2] >= 0; x[2] <= 3; x[3] >= -2; x[3] <= 1;
  c1: 250000*y[1] != -10000000*y[1] + 102499969250000;
  c2: y[1] + 1002*x[2] != 0.5*b[1] + 30253002;
}
""", "OPTIMAL", 103, proven=True),
    # At x = -2 the antecedent of c2 holds with equality; the objective pulls y 3.7e-8 off its
    # fixing row within HiGHS's tolerance, and the stricter polish finds no solution.
    FixedModel("""range I = 1..1; dvar int x[I] in -2..1; dvar float y in -1000000000..1000000000;
maximize x[1] + 0.5*y;
subject to {
  y == 3.5 - 249999.5*x[1];
  x[1] >= -2; x[1] <= 1;
  c1: 1000000*x[1] != x[1];
  c2: 5*y - 1000000*x[1] >= 4500012.5 => -2.5*x[1] + 3*y > 750011.5;
  forall(i in I: i >= 1) x[i] > -2 => 10002*x[1] + 0.5*y <= 114998.5;
}
""", "OPTIMAL", 249999.25, proven=True),
    # HiGHS's presolve calls this model infeasible; the point of the solve without presolve
    # is beaten by that of the rows divided by powers of two, which the search then proves.
    FixedModel("""range I = 1..2; dvar int x[I] in -2..2; dvar boolean b[1..2];
dvar float y[1..1] in -1000000000..1000000000;
minimize b[2] + 2*x[1] + 0.5*y[1] - 3000000*(10002*x[2] > 10002.5);
subject to {
  y[1] == -4 + 3000000*x[1] - 1*b[1];
  x[1] >= -2; x[1] <= 2; x[2] >= -2; x[2] <= 1;
  forall(i in I: i >= 2) x[i] > 2 => 3*x[1] - 10000000*y[1] >= 50000000;
}
""", "OPTIMAL", -3000006.5, proven=True),
    # HiGHS's presolve calls this model infeasible and the solve without presolve stops at 0;
    # in the layer's search, HiGHS's LP with presolve and the one without each closed a node
    # of the optimum with a bound below it.
    FixedModel("""range I = 1..3; dvar int x[I] in -2..2; dvar float y in -1000000000..1000000000;
maximize -1*x[2] - 1*x[3] + 5*(-2.5*x[2] + 1000000*y == 500008999995);
subject to {
  y == 1 - 4*x[1] + 250000*x[2];
  x[1] >= -2; x[1] <= 1; x[2] >= 0; x[2] <= 2; x[3] >= -1; x[3] <= 1;
  c1: -1000000*x[2] != 3000000*x[3] + 1000000;
  c2: -1000000*y - 2*x[3] != -10000000*y + 250000*x[3] + 4500081000000;
}
""", "OPTIMAL", 2, proven=True),
    # All three HiGHS solves stop at x = 0 (0.75) with gap 0; with x fixed at -1, HiGHS finds
    # 2.25 there.
    FixedModel("""range I = 1..1; dvar int x[I] in -1..3; dvar float y[1..1] in -1000000000..1000000000;
maximize -3*x[1] + 0.5*y[1] + 1000000*(0.5*y[1] - 1*x[1] > 1.25);
subject to {
  y[1] == 1.5 + 3*x[1];
  x[1] >= -1; x[1] <= 3;
  c1: 1000000*y[1] - 1*x[1] == 4499999 => 5*y[1] + 10002*x[1] == -10009.5;
  c2: 5*y[1] - 1*x[1] > 20.5 => -249999.5*x[1] - 1002*y[1] > 251503;
  c3: 1000000*x[1] + 3000000*y[1] == -5499999.5 => x[1] > -1;
}
""", "OPTIMAL", 2.25, proven=True),
    # At x = b = 1 a y 5e-8 off its fixing row meets c1, which the exact y = 19999996 breaks by
    # 0.5 at 2e14: all three HiGHS solves stop there.
    FixedModel("""range I = 1..1; dvar int x[I] in -1..1; dvar boolean b[1..1]; dvar float y[1..1];
maximize -3*x[1] + 2*b[1] + 0.5*y[1];
subject to {
  y[1] == -4 + 10000000*b[1] + 10000000*x[1];
  x[1] >= -1; x[1] <= 1;
  c1: -10000000*y[1] >= -199999959999999.5;
}
""", "OPTIMAL", 5000000, proven=True),
    # Small coefficients, integers bounded only by rows: HiGHS calls it infeasible with and
    # without presolve, and its feasibility solve finds nothing.
    FixedModel("""range I = 1..4; range K = 1..1; int U[I] = ...;
dvar int x[I]; dvar boolean b[K];
minimize 5 * x[1] + 6 * x[3] + 3 * x[4];
subject to {
  forall(i in I) x[i] >= 0;
  forall(i in I) x[i] <= U[i];
  c1: b[1] - 1 * x[3] <= -1 => 2 * x[3] + 2 * x[2] >= 2;
  c2: !(-1 * x[4] - 4 * x[2] + x[1] == 2) => -1 * x[2] + 3 * x[3] <= -1;
  c3: (-3 * b[1] > 0) + (3 * x[3] > 1) + (-4 * x[4] >= -10) + (2 * x[3] > 1) >= 3;
  c4: 2 * x[1] + 2 * b[1] - 4 * x[2] != 6;
}
""", "OPTIMAL", 16, proven=True, data="U = [2, 1, 1, 3];\n"),
    # HiGHS calls this model infeasible with and without presolve, and its feasibility solve
    # finds no point; its only feasible point holds every row exactly.
    FixedModel("""range I = 1..2; dvar int x[I] in -2..1; dvar boolean b[1..1]; dvar float y[1..1];
maximize -1*b[1] + 5*x[1] + 0.5*y[1] - 3000000*(-1002*y[1] < 1001999999);
subject to {
  y[1] == 0 + 1000000*x[2] - 249999.5*b[1];
  x[1] >= -2; x[1] <= 1; x[2] >= -2; x[2] <= -1;
  forall(i in I: i >= 1) x[i] >= -1 => 1000000*x[2] < -2000000;
  c2: -2.5*b[1] <= -2.5 => -249999.5*y[1] >= 249999499999;
  c3: 3000000*y[1] != -4*y[1] - 6000008000000;
}
""", "OPTIMAL", -1125010.75, proven=True),
    # HiGHS's presolve cut the optimum x = 2 off while the comparison was tied to c by rows
    # written both ways round; 63 integer columns are no longer checked by a second solve.
    FixedModel("""dvar int x in 0..2; dvar boolean c; dvar boolean pad[1..60];
maximize x + sum(i in 1..60) pad[i];
subject to { c == (-1000000*x == 1); }
""", "OPTIMAL", 62, proven=True),
    # Floats fixed in other forms: the strict margin once excluded points the model admits.
    FixedModel("""dvar int x in 0..2; dvar float y;
maximize x;
subject to { y - x == 0; 100000000*y < 200000001; }
""", "OPTIMAL", 2, proven=True),
    FixedModel("""dvar int x in 0..1; dvar float y; dvar boolean c;
maximize x;
subject to { y == 10000*x; c == (1000000*y < 10000000001.015625); }
""", "OPTIMAL", 1, proven=True),
    FixedModel("""dvar int x in 1..2; dvar float y in -1e6..1e6;
minimize -7*(400000000*y == 1400000000.5) + x;
subject to { y - 3.5 == 0; }
""", "OPTIMAL", 1, proven=True),
    FixedModel("""dvar int x in 1..2; dvar float y in -1e9..1e9;
minimize -7*(400000000*y == 1400000000.5) + x;
subject to { y - 3.5 == 0; }
""", "OPTIMAL", 1, proven=True),
    # A float within +-1e10 solved in units of 1e10: both solves stopped at the worst point.
    FixedModel("""dvar int x in -3..1; dvar boolean b1; dvar boolean b2; dvar float y;
dvar float z in -1e10..1e10;
maximize -0.5*x + 0.5*z;
subject to {
  y == 5*x - 3.5;
  (-2.25*b1 + 1002*b2 == -1000*y + 2499.75) >= 0;
  z <= -4*x - 249999.5*b2 - 2;
  z <= 2.25*y - 2;
}
""", "OPTIMAL", -3.5, proven=True),
    # Coefficients and bounds from the data; the solves with and without presolve disagreed.
    FixedModel("""int n = ...; range I = 1..n; int lo[I] = ...; int hi[I] = ...;
dvar int x[I]; dvar boolean b[I];
float a[I] = ...; float c[I] = ...; float w[I] = ...; int t[I] = ...; float T0 = ...;
dvar float y in -1e10..1e10;
range J = 1..2; float M[I][J] = ...; int S1 = ...; float cc[I] = ...;
maximize sum(i in I) cc[i]*x[i];
subject to {
  forall(i in I) x[i] >= lo[i];
  forall(i in I) x[i] <= hi[i];
  y == sum(i in I) a[i]*x[i] + T0;
  sum(i in I) (a[i]*x[i] >= t[i]) >= S1;
}
""", "OPTIMAL", 2, proven=True, data="""n = 4; lo = [1, 0, -3, -2]; hi = [4, 3, -1, 1];
a = [-2.25, 10000000, 2, 0.5]; c = [-2, 0, 2, 3]; w = [100, 100, -2, 1]; t = [1, 1, -3, 0];
T0 = -5; M = [[3, -2.25], [-2.25, 0.5], [0.5, 1000], [3, -2]]; S1 = 3; cc = [-3, 2, 1, -3];
"""),
    # The optimum x = 2 breaks the antecedent of c1 by 0.5 near 6e9: the big-M of 0.875 the
    # layer gave its indicator row had less room than the rounding of its right-hand side.
    FixedModel("""range I = 1..1; dvar int x[I] in -2..2; dvar float y in -10000..10000;
minimize x[1] + 0.5*y - 3000000*(-2*y == -4004);
subject to {
  y == -2.5 - 1002*x[1];
  x[1] >= -2; x[1] <= 2;
  c1: 3000000*y - 1002*x[1] > -6019502003.5 => 2*x[1] + 5*y < 10003.5;
  c2: (1000000*y >= -2500000) + (-4*y >= -8006) >= 0;
  c3: -4*y != 250000*y + 3*x[1] - 500383000;
}
""", "OPTIMAL", -1001.25, proven=True),
    # HiGHS's MIP presolve aborted the whole process (std::length_error) on the solve with the
    # rows of large entries divided by powers of two.
    FixedModel("""dvar int x[1..3] in -2..2; dvar boolean b[1..2]; dvar float y; dvar float z;
minimize 2*x[1] - 3*b[2] - 0.5*z;
subject to {
  y == -10000000*b[1] + 3000000*b[2] - 0.5;
  z + 1*y == -2;
  x[1] >= -1; x[1] <= 2; x[2] >= -1; x[2] <= 2; x[3] >= -2; x[3] <= -1;
  c1: -1000000*z + x[3] < 1499998;
  c2: b[2] == (1002*x[3] + 10000000*z <= -30000015002004);
  c3: 250000*y + 1002*b[2] >= 3*y + 3000000*b[2] - 2499970124998.5;
}
""", "OPTIMAL", -5000001.25, proven=True),
    # Rostering: `s[n] == k` against a loop index, reified by indicator constraints with
    # margins of 1e-6, which HiGHS broke within its tolerance at every point it returned.
    FixedModel("""{string} N = {"a", "b", "c", "d"};
dvar int s[N] in 1..3;
minimize sum(n in N, k in 1..3) k * (s[n] == k);
subject to {
  forall(k in 1..3) sum(n in N) (s[n] == k) >= 1;
}
""", "OPTIMAL", 7, proven=True),
    FixedModel("""dvar int s[1..5] in 1..3;
minimize sum(p in 1..5, k in 1..3) (k + p) * (s[p] == k);
subject to { sum(p in 1..5) s[p] >= 8; }
""", "OPTIMAL", 23, proven=True),
    # Compound antecedents whose float consequent is tight at the optimum: HiGHS leaves the
    # consequent's binary at 8.3e-7, whose rounding to 0 costs the margin.
    *(FixedModel(f"""dvar int x in 0..1; dvar float y in -6..6;
minimize y;
subject to {{ {statement} }}
""", "OPTIMAL", -6, proven=True) for statement in (
        "(x == 1) && (x <= 1) => y <= -6;", "!(x == 0) => y <= -6;",
        "(y <= -6) || (x == 1);")),
    FixedModel("""dvar int x in 0..1; dvar float y in -100000..100000;
minimize y;
subject to { y >= 2524.497; (1000 * x == 1000) && (1000 * x <= 1000) => y <= 2524.497; }
""", "OPTIMAL", 2524.497, proven=True),
    FixedModel("""dvar int x in 0..1; dvar float y in -100000..100000;
minimize 1000 * y;
subject to { y >= 2524.497; (1000 * x == 1000) && (x <= 1) => y <= 2524.497; }
""", "OPTIMAL", 2524497, proven=True),
    # 82 integer columns, past the layer's search size: HiGHS found it infeasible with
    # presolve and gave a point that breaks a row by its tolerance without; the layer's search
    # settles it.
    FixedModel("""dvar boolean b[1..8];
dvar int x[1..4] in -1..2;

maximize -3*x[1] + 2*b[1] + 5*b[8] + 2*b[7] + 2*b[5];

subject to {
  x[1] >= -1; x[1] <= 0;
  x[2] >= 0; x[2] <= 2;
  x[3] >= 0; x[3] <= 1;
  x[4] >= -1; x[4] <= 1;
  c1: (5*b[8] == 6) == b[6];
  c2: (3*x[4] != -3) == b[5];
  c3: 2*(3*b[8] + b[3] <= 4) + 1*(5*b[7] - b[4] >= x[3] - 1) + 1*(-b[4] <= 5*b[8] - 6) != 4;
  c4: 1*(3*b[8] < 0) + 2*(-3000000*x[2] == -3000000*b[3] - 3000000) + 1*(b[4] <= 1) + 2*(-3000000*b[2] < -3000000) != 2;
  c5: b[4] == (x[3] + b[8] == 2);
  c6: b[3] == (-3000000*b[8] + 3*x[1] > -3000003);
  c7: 2*x[2] + x[1] == 4 => b[5] == 1;
  c8: b[5] + b[1] + b[6] <= 1;
  c9: b[5] + b[6] + b[2] <= 1;
  c10: (-2*b[5] <= 0) => (-b[7] - 1 < 0);
  c11: 1*(-b[4] == 0.5) + 1*(2*b[5] - 2*b[3] == 1000000*x[3] + 3*b[6] - 3) + 1*(3*x[4] - 2*x[3] + 2 == 0) + 1*(1000000*x[2] + 5*b[8] == 5.5) + 2*(-2*b[6] + x[4] == -2) <= 1;
  c12: 2*(3*b[4] + b[7] - 1 == 0) + 2*(3*b[5] + b[2] == 4) + 1*(-2*x[1] + b[3] == 3.5) + 1*(3*x[3] + 2*x[1] == x[2] - 1) != 0;
  c13: 1*(-2*b[4] - 3000000*b[2] < 0) + 2*(1000000*x[1] + 5*b[1] >= -999999.5) + 2*(-b[5] > -1) >= 5;
  c14: 1*(3*x[2] - 4 == 0) + 1*(-x[3] == -2) + 1*(1000000*x[1] - b[8] == 2*b[7] - 3) >= 0;
  c15: b[2] == (b[8] - 3000000*x[2] == 0.5);
  c16: b[1] == (1000000*b[8] < 0.5);
  c17: 1000000*x[1] != -b[1] - 999999;
}
""", "INFEASIBLE"),
    # HiGHS leaves the consequent's binary at 0 with y 1e-8 below 6: the margin of 1e-5 on
    # its row near 1.2e4 lies within HiGHS's scaled tolerance (6001.99999).
    FixedModel("""dvar int x[1..3] in -1..1; dvar float y in -6..6;
maximize -x[1] + x[2] + 1000*y;
subject to { (!(-x[1] >= -1)) => 1000*y >= 6000; }
""", "OPTIMAL", 6002),
    # Two consequents' binaries hold y below 6 by 4e-6 and 1e-8; many logic binaries lie in
    # active rows, but only flips that give y room help (6000 at x = 0).
    FixedModel("""dvar int x[1..1] in 0..2; dvar float y in -6..6;
maximize -x[1] + 1000*y;
subject to {
  !(!((-x[1] == -1) && (x[1] > x[1] - 1) && (x[1] == -x[1] + 1))) => y <= 6;
  !(!(!(x[1] - 2 <= 0))) => 1000*y >= 6000;
  (2.5*y >= 15) || (!(((3*x[1] >= 3) && (x[1] < 2*x[1] - 1)) || (x[1] - 2.5 > 0)));
}
""", "OPTIMAL", 6000),
    # Two consequents ask y >= 6: their binaries at 0 hold y at 6 - 4e-6, where HiGHS and a
    # cut-off below its optimum stop, and only both flipped give y room (7 at y = 6).
    FixedModel("""dvar int x[1..2] in -1..1; dvar float y in -6..6;
maximize -x[1] + 3*x[2] + 0.5*y;
subject to {
  (((x[1] - 0.5 < 0) || (-x[1] + 2*x[2] - 3 == 0) || (3*x[1] > 3*x[1] + 1)) && (!(-x[1] + x[2] > 0)) && (x[2] <= 0)) => 2.5*y >= 15;
  !(!(!(2*x[1] + 3*x[2] > 2*x[2] - 4))) => 1000*y >= 6000;
  !(!((3*x[2] - x[1] == -3) && (2*x[2] + 3*x[1] > -3))) => 2.5*y <= -7.5;
}
""", "OPTIMAL", 7),
    # HiGHS finds the model infeasible with and without presolve, also with a zero objective,
    # yet with x and y fixed at the optimum it finds the point (11 at x = 2, y = -6).
    FixedModel("""dvar int x[1..3] in 0..2; dvar float y in -6..6;
maximize 3*x[1] + x[2] + 3*x[3] + 0.5*y;
subject to {
  ((x[3] + 2*x[1] > x[2] + 3*x[3] + 1) && (-x[2] + 2*x[3] <= 3*x[3] - 1.5) && (-x[3] - x[2] == -4)) => 1000*y <= -6000;
  (2.5*y <= -15) || (!(!(-x[2] - x[3] > -1)));
  (1000*y <= 6000) || (!((3*x[3] + 3*x[2] - 6.5 > 0) && (!(x[1] + 2*x[2] - 4 == 0)) && (3*x[1] - 6 >= 0)));
}
""", "OPTIMAL", 11),
    # A conflicts set that is empty, from the data and written inline.
    *(FixedModel("""tuple Pair { int a; int b; }
""" + declaration + """
dvar int s[1..2] in 1..2;
minimize sum(n in 1..2) s[n];
subject to { forall(p in Apart) s[p.a] != s[p.b]; }
""", "OPTIMAL", 2, proven=True, data=data)
      for declaration, data in (("{Pair} Apart = ...;", "Apart = {};\n"),
                                ("{Pair} Apart = {};", ""))),
    # Weighted comparisons in sums whose filter keeps a shifted index in its range: their
    # binaries were once made for every index, past the filter.
    FixedModel("""range N = 1..2; range Days = 1..2;
dvar int shift[N][Days] in 1..3;
minimize sum(n in N, d in Days) shift[n][d]
       + sum(n in N, d in Days: d < 2) 0.5*(1 - (shift[n][d] == shift[n][d+1]));
subject to { forall(d in Days) sum(n in N) (shift[n][d] == 3) >= 1; }
""", "OPTIMAL", 8, proven=True),
    *(FixedModel(f"""dvar int s[1..2] in 0..1;
{text}
""", "OPTIMAL", objective, proven=True) for text, objective in (
        ("maximize sum(d in 1..2: d < 2) 2*(s[d+1] >= 1);\nsubject to { }", 2),
        ("maximize sum(d in 1..2: d > 1) 2*(s[d-1] >= 1);\nsubject to { }", 2),
        ("maximize sum(d in 1..2: d < 2) (1 - (s[d] == s[d+1]));\nsubject to { }", 1),
        ("minimize s[1] + s[2];\nsubject to { sum(d in 1..2: d < 2) 2*(s[d+1] >= 1) >= 2; }", 1),
        ("minimize -s[1] + 2*s[2];\nsubject to { sum(d in 1..2: d > 1) 2*(s[d-1] >= 1) >= 2; }",
         -1))),
    # Load balancing with non-negative loads: HiGHS's solves with and without presolve
    # disagreed (1 and 3).
    FixedModel("""int dur[1..5] = [2, 6, 2, 4, 3];
dvar int who[1..5] in 1..2;  dvar float+ maxLoad;  dvar float+ minLoad;
minimize maxLoad - minLoad;
subject to {
  forall(w in 1..2) maxLoad >= sum(t in 1..5) dur[t]*(who[t] == w);
  forall(w in 1..2) minLoad <= sum(t in 1..5) dur[t]*(who[t] == w);
}
""", "OPTIMAL", 1, proven=True),
    # The spread of five interchangeable workers' loads: the search walked each copy of a
    # point under the workers' trades, thousands of nodes for ten or nine tasks.
    FixedModel(spread_of_loads([2, 3, 4, 4, 9, 8, 1, 7, 3, 9]), "OPTIMAL", 2, proven=True),
    FixedModel(spread_of_loads([3, 4, 4, 9, 8, 1, 7, 3, 9]), "OPTIMAL", 2, proven=True),
    FixedModel(spread_of_loads([2, 3, 4, 4, 9, 8, 1, 7, 3]), "OPTIMAL", 1, proven=True),
    # A busiest-slot float: HiGHS's point left integers off integral.
    FixedModel("""dvar int slot[1..7] in 1..3; dvar float busiest;
minimize 4*(slot[1] == slot[2]) + 1.5*busiest;
subject to { forall(t in 1..3) busiest >= sum(c in 1..7) (slot[c] == t); }
""", "OPTIMAL", 4.5, proven=True),
    # A non-negative least load: HiGHS called who = 1,2,2,1,1 (-3) optimal, though the same
    # program with who fixed at 1,1,2,1,1 reaches -2.
    FixedModel("""float dur[1..5] = [2.5, 3, 9, 1, 2.5];
float cost[1..5][1..2] = [[1, 5], [0.5, 0], [0.5, 2], [1, 2], [2, 5]];
dvar int who[1..5] in 1..2;
dvar float+ minLoad;
maximize - sum(t in 1..5, w in 1..2) cost[t][w]*(who[t] == w) + minLoad;
subject to {
  forall(w in 1..2) minLoad <= sum(t in 1..5) 0.5*dur[t]*(who[t] == w);
  who[1] == 1; who[4] == 1;
}
""", "OPTIMAL", -2, proven=True),
    # Floats fixed by integers in half steps beside rows of large entries: a search that
    # counted them in steps there lost the optimum to rounding.
    FixedModel("""dvar int x[1..1] in -2..0;
dvar boolean b[1..1];
dvar float y in -1000000000..1000000000;
dexpr float e = -249999.5*x[1] + 0.5*b[1] - 3.5;

minimize -x[1] + b[1] - 0.5*y;

subject to {
  y >= e;
  y <= e;
  x[1] >= -2; x[1] <= 0;
  c1: -2*x[1] + 10002*b[1] != 250000*x[1] + 2*b[1] + 250002;
  c2: -2*y + 1000000*b[1] != 1000000*b[1] - 1002*y + 499995500;
}
""", "OPTIMAL", -249995.0),
    FixedModel("""dvar int x[1..3] in 0..4;
dvar boolean b;
dvar boolean c;
dvar float y;
dexpr float e = 3*c;

maximize -2*x[1] - 2*x[2] - 3*(5*x[3] + 0.5*y <= 12) + 5*(250000*y == 250000.5);

subject to {
  y == 5*x[1] + 1002*b + 1;
  !(5*x[3] + 0.5*b > 5);
  ((0.5*x[1] - 1002*x[2] + 2002 < 0) || (5*y < 105.5)) => ((c == 1) && (-1002*x[1] > -1001.5));
  k3: (3*e + 2*y > 10002*b + 12) == (-2*e - 2*y <= -2035.5);
  k4: 250000*y - 4*x[3] != -e + 253249999.5;
}
""", "OPTIMAL", 0.0),
    # Filtered sums left empty: a row 0 >= 1 makes the model infeasible before any solve (HiGHS
    # without presolve cannot classify an LP that holds it, and the search once split every
    # node to single points); a row 0 <= 1 holds everywhere.
    FixedModel(empty_filtered_cover(">="), "INFEASIBLE", proven=True),
    FixedModel(empty_filtered_cover("<="), "OPTIMAL", 8, proven=True),
    FixedModel(empty_filtered_roster(">="), "INFEASIBLE", proven=True),
    FixedModel(empty_filtered_roster("<="), "OPTIMAL", 26, proven=True),
    # Coefficients near 1e-7 fell under tolerances meant for values near 1: x = 2 (1.2e-7),
    # the worst point, came back as the optimum.
    FixedModel("""dvar int x in 2..5;
maximize 0.00000006*x + 0.00000003*(x == 3);
subject to { }
""", "OPTIMAL", 3e-7, proven=True, tolerance=1e-15),
    # Beside a constant of 1e12, points better by up to 1000 counted as no better: the
    # answers were 99.5 and 0.004 worse.
    FixedModel("""range I = 1..3;
dvar int x[I] in -2..2;
dvar boolean b[1..2];
dvar float y[1..1] in -1000000000..1000000000;

minimize b[1] + 5*x[2] + 0.5*y[1] + 100*(-4*b[1] + 10002*y[1] > -20008) + 1000000000000;

subject to {
  y[1] == -1 + 3000000*b[2] - 1*b[1];
  x[1] >= -2; x[1] <= 2;
  x[2] >= -2; x[2] <= -1;
  x[3] >= -2; x[3] <= 0;
  c1: 250000*b[2] + 3*x[3] <= 250000;
  c2: -1*x[3] != -2.5*b[1] + 5*x[3] + 14.5;
  forall(i in I: i >= 1) x[i] >= 2 => 2*x[1] > 0;
}
""", "OPTIMAL", 999999999990.0, tolerance=1e-3),
    FixedModel("""dvar int x[1..1] in -1..0;
dvar float y in -6..6;

minimize 1000*y + 1000000000000;

subject to {
  (2.5*y <= -15) || (!(!(x[1] <= 0)));
}
""", "OPTIMAL", 999999994000.0, tolerance=1e-3),
    # 18569.99999 passed as a multiple of 10, so f was counted in steps of 10: on that lattice
    # no point holds the row, and the model came back infeasible.
    FixedModel("""range I = 1..4;
dvar int x[I];
dvar float+ f;
maximize 3*x[1] + 3*x[2] + 2*x[3] + 2*x[4];
subject to {
  x[1] >= 0; x[1] <= 4; x[2] >= 0; x[2] <= 5; x[3] >= 0; x[3] <= 4; x[4] >= 3; x[4] <= 7;
  80*x[1] + 1250*x[2] + 3000*x[3] + 1*f == 18569.99999;
}
""", "OPTIMAL", 47, proven=True),
    # The small costs were taken as 0 and the objective's step as the penalty's: HiGHS's
    # answer (8e-7), worse by less than its absolute gap, stood.
    FixedModel("""range I = 1..4;
dvar int x[I] in 0..4;
dvar int unmet in 0..10;
minimize 0.0000001*x[1] + 0.0000001*x[2] + 0.0000003*x[3] + 0.0000004*x[4] + 1000*unmet;
subject to { 4*x[1] + 5*x[2] + 2*x[3] + 3*x[4] + unmet >= 9; }
""", "OPTIMAL", 2e-7, proven=True, tolerance=1e-15),
    # f, fixed by the row, passes on costs that leave x1 and x4 5e-8 from improving: the
    # search's relaxation, within its dual tolerance of 1e-7, stopped at x = (0, 1, 2, 1),
    # 3.00000035, and closed the root on it.
    FixedModel("""dvar int x1 in 0..2;
dvar int x2 in 1..3;
dvar int x3 in 2..7;
dvar int x4 in 1..4;
dvar float+ f;
minimize 2.0000001*f + 1.500000001*x1 - 0.5*x2 - 0.25*x3 + x4;
subject to {
  0.75*x1 + 10*x2 + 4.75*x3 + 0.5*x4 + f == 21.5000001;
}
""", "OPTIMAL", 3.0000002, proven=True, tolerance=1e-8),
]

# Everyday models whose proof once cost far more than the model: a lot sizing plan of 400
# periods (the search space's probes each read the whole matrix) and a balance of loads between
# float+ bounds whose first solve is already optimal (the solve without presolve that confirms
# it), and one too large to search whole. Their optima are glpsol's on MathProg twins.


def lot_sizing_data(periods, seed=52):
    """Demands of 5 products over `periods` periods (25 to 60), then per product its line's
    capacity, setup cost and holding cost, drawn from `seed`."""
    rng = random.Random(seed)
    demand = [[rng.randint(25, 60) for _ in range(periods)] for _ in range(5)]
    line, setup, hold = ([rng.randint(low, high) for _ in range(5)]
                         for low, high in ((70, 90), (20, 60), (1, 3)))
    rows = ",\n".join("[" + ", ".join(map(str, row)) + "]" for row in demand)
    return (f"nT = {periods};\ndemand = [{rows}];\nline = {line};\nsetupCost = {setup};\n"
            f"holdCost = {hold};\n")


LOT_SIZING = """int nT = ...; range P = 1..5; range T = 1..nT; range Q = 1..4;
float demand[P][T] = ...; float line[P] = ...;
float setupCost[P] = ...; float holdCost[P] = ...;
dvar float+ make[P][T]; dvar float stock[P][T] in 0..20; dvar boolean setup[P][T];
dvar int crew[Q] in 0..31;
minimize sum(p in P, t in T) (setupCost[p]*setup[p][t] + holdCost[p]*stock[p][t])
  + sum(q in Q) 40*crew[q];
subject to {
  forall(p in P) make[p][1] - stock[p][1] == demand[p][1];
  forall(p in P, t in T: t > 1) stock[p][t-1] + make[p][t] - stock[p][t] == demand[p][t];
  forall(p in P, t in T) make[p][t] <= line[p]*setup[p][t];
  forall(t in T) sum(p in P) make[p][t] <= 25*sum(q in Q) crew[q];
  forall(q in Q, r in Q: q < r) (crew[q] == crew[r]) => crew[q] >= 2;
}
"""

FIXED_MODELS += [
    FixedModel(LOT_SIZING, "OPTIMAL", 77241, proven=True, data=lot_sizing_data(400)),
    FixedModel(spread_of_loads([7, 8, 2, 9, 8, 8, 4, 9, 3], 6, cost=[
        [0, 1, 1, 1, 1, 2], [0, 2, 2, 2, 2, 0], [0, 0, 2, 1, 2, 0], [1, 2, 2, 0, 3, 2],
        [2, 0, 0, 1, 0, 1], [2, 3, 2, 3, 0, 0], [2, 1, 2, 0, 1, 3], [2, 1, 3, 3, 0, 3],
        [0, 2, 3, 2, 3, 2]]), "OPTIMAL", 5, proven=True),
    # 4^12 combinations, too many to search whole; HiGHS's solves disagree (7 and 8).
    FixedModel(spread_of_loads([5, 3, 8, 2, 7, 4, 6, 1, 9, 3, 5, 2], 4, cost=[
        [1, 0, 1, 2], [3, 1, 0, 3], [0, 2, 3, 3], [0, 2, 3, 1], [1, 1, 2, 1], [3, 3, 3, 1],
        [1, 3, 1, 0], [2, 3, 0, 3], [1, 1, 0, 0], [0, 1, 1, 3], [0, 1, 2, 3], [2, 1, 2, 2]]),
        "OPTIMAL", 7, proven=True),
    # HiGHS's presolve restarts it at the root, and the restarted solve writes past a heap block.
    FixedModel("""int nCourses = 7; int nSlots = 3; range C = 1..nCourses; range T = 1..nSlots;
dvar int slot[C] in 1..nSlots; dvar float busiest in 0..21;
maximize 2*(slot[5] == slot[7]) + 4*(slot[5] == slot[6]) + 0.5*(slot[2] == slot[6])
         + 4*(slot[4] == slot[3]) - 10*busiest;
subject to { forall(t in T) sum(c in C) (slot[c] == t) <= busiest; }
""", "OPTIMAL", -20, proven=True),
    # HiGHS's LP at the root stops at -4.82 with duals off in their last digits.
    FixedModel("""dvar int x[1..3] in -3..-1; dvar boolean b; dvar boolean c; dvar float y;
dexpr float e = x[2] + 3*c - 2*x[3];
minimize x[1] - 2*c;
subject to {
  y == 250000*x[2] - 1002*c + 0.5;
  10002*y + 0.5*x[1] > 250000*e - 5011767004;
  (c == -2.5*x[3] - 2*x[2] - 3.5) == (3*x[1] < -8.5);
  k3: (-249999.5*x[1] - 1002*e >= 745991.5) == (-2*y - 1002*e == 996993.5);
}
""", "OPTIMAL", -5, proven=True),
    # The second comparison fails by 0.5 on a row near 2.5e11: a search LP of the optimum's
    # node is called infeasible by one solve and left unclassified by the other.
    FixedModel("""range I = 1..3;
dvar int x[I] in -1..3;
dvar boolean b[1..2];
dvar float y in -1000000000..1000000000;
maximize -1*x[1] + 5*x[3] + 0.5*y;
subject to {
  y == -0.5 - 249999.5*x[2] - 2.5*b[1];
  x[2] <= 2;
  c1: (10002*y - 1002*x[3] < 2500489998) + (-2*b[1] + 1000000*y >= 249996499998.5)
    + (-2.5*x[3] - 2*y <= 499992.5) == 2;
}
""", "OPTIMAL", 125014.25, proven=True),
    # Costs of 1 and 0.9999999 trade x2 for x3: HiGHS's solves stop 3e-7 above the optimum,
    # within a cut below their value.
    FixedModel("""dvar int x1 in 1..6;
dvar int x2 in 2..5;
dvar int x3 in 1..5;
dvar int x4 in 0..3;
dvar float f in 0..4.75001;
minimize -1.250000000001*f + 0.250000001*x1 - x2 - 0.9999999*x3 - 0.5*x4;
subject to {
  6.5*x1 + 5.5*x2 + 5.25*x3 + 9.5*x4 + f <= 50.75;
}
""", "OPTIMAL", -12.68751229900475, proven=True),
    # x <= 3.9999999 holds at x = 4 within HiGHS's tolerance, not within the check; the
    # search then settles x = 4 with its floats' best values rather than their 450 x 350
    # steps.
    FixedModel("""dvar int x in 0..6;
dvar float f[1..2] in 0..50;
maximize 1.1 * f[1] + 0.14285714285714285 * f[2];
subject to {
  0.9 * f[1] >= 0.3 + 0.2 * x;
  0.7 * f[2] <= -1.1 + 2.5 * x;
  0.5 * x <= 1.99999995;
}
""", "OPTIMAL", 56.30612244897959, proven=True),
    FixedModel("""dvar int x[1..2] in 0..6;
dvar float f in 0..50;
maximize 0.14285714285714285*f + 0.001*x[1];
subject to {
  0.7*f <= -1.1 + 2.5*x[1] + 0.14285714285714285*x[2];
  0.42857142857142855*x[1] + 0.14285714285714285*x[2] <= 1.7142857;
}
""", "OPTIMAL", 1.3674314868804662, proven=True),
    # HiGHS 1.2 restarts the presolve at the root and loops for ever after it; the solve
    # without presolve answers at once.
    FixedModel("""dvar int x[1..2] in -1..1;
dvar boolean b;
dvar boolean c;
dvar float y;
minimize x[1] + 0.5*(-1002*x[1] <= 3*x[1] - 1) + 1000000*(-b == -249999.5*y + 3*x[1] - 250999495)
  + 1000000*(-c + 0.5*y == -504) - 0.5*y;
subject to {
  y == 1002*x[2] - b - 1;
}
""", "OPTIMAL", -501.5, proven=True),
    # A node's reduced costs fix its last free integers: it is settled as a leaf.
    FixedModel("""dvar int x[1..3] in -3..-1;
dvar boolean b;
dvar boolean c;
dvar float y;
minimize x[1] + 5*(-4*c + 0.5*y >= -375000) - 3000000*(10002*x[2] - 2*y >= 2*b + c + 479983.5)
  + 1000000*(-249999.5*y <= -1002*x[3] + 187498746995.75) - 0.5*y;
subject to {
  y == -2.5*x[2] + 250000*x[3] + 1;
}
""", "OPTIMAL", -1875001.0, proven=True),
    # Starts kept apart on one machine by !(... && ...): the starts' own coefficients in the
    # lateness rows leave none of their values to trade.
    FixedModel("""range J = 1..5;
int H = 16; int dur[J] = [3, 2, 4, 1, 3]; int due[J] = [5, 4, 12, 6, 9];
int rel[J] = [0, 1, 0, 2, 3]; float w[J] = [2, 1.5, 3, 1, 2.5];
dvar int start[J] in 0..H;
dvar float+ late[J];
minimize sum(j in J) w[j]*(start[j] + dur[j] > due[j]) + sum(j in J) 0.5*late[j];
subject to {
  forall(a in J, b in J: a < b) !((start[a] + dur[a] > start[b]) && (start[b] + dur[b] > start[a]));
  forall(j in J) start[j] >= rel[j];
  forall(j in J) late[j] >= start[j] + dur[j] - due[j];
}
""", "OPTIMAL", 5.5, proven=True),
    # The comparisons of every pair, read by no row once `<= 1` is seen to hold everywhere:
    # HiGHS's problem over the values as binaries does without their pair columns.
    FixedModel("""range I = 1..7; range K = 1..6;
int w[I] = [3, 3, 3, 3, 3, 3, 3];
tuple E { int u; int v; }
{E} Edges = {<1, 2>, <2, 3>, <3, 4>, <4, 5>, <5, 6>, <6, 7>};
dvar int x[I] in 1..6;
dvar int+ busiest;
minimize 3 * busiest;
subject to {
  forall(e in Edges) x[e.u] != x[e.v];
  sum(i in I) w[i] * (x[i] == 2) >= 2;
  forall(k in K) sum(i in I) w[i] * (x[i] == k) <= busiest;
  forall(i in I, j in I: i < j) (x[i] == x[j]) <= 1;
}
""", "OPTIMAL", 18, proven=True),
    # Each slot's load an integer variable whose values fix no column: it gets no value
    # columns, which made HiGHS's solves over the values as binaries slow.
    FixedModel("""range I = 1..7; range K = 1..6;
int w[I] = [5, 4, 4, 3, 3, 2, 2];
int thr[K] = [7, 7, 7, 7, 7, 7];
dvar int slot[I] in 1..6;
dvar boolean over[K];
dvar int load[K] in 0..23;
maximize 4 * (slot[1] == slot[4]) + 2 * (slot[2] == slot[7]) + 2 * (slot[4] == slot[7])
  + 2 * (slot[1] == slot[3]) + (slot[3] == slot[5]) + (slot[1] == slot[7])
  + 2 * (slot[3] == slot[4]) + (slot[2] == slot[4]) - 9 * sum(k in K) over[k];
subject to {
  forall(k in K) load[k] == sum(i in I) w[i] * (slot[i] == k);
  forall(k in K) load[k] <= thr[k] + 23 * over[k];
  forall(i in I, j in I: i < j) (slot[i] == slot[j]) <= 1;
}
""", "OPTIMAL", 6, proven=True),
]

# Blocks of small integers under logic rows coupled by one row (the blocks family's shape),
# with their optima by enumeration: HiGHS's presolve finds them infeasible on the rows as
# written and over the values as binaries alike, or stops there at a worse point.
BLOCKS = pathlib.Path(__file__).resolve().parents[1] / "models" / "blocks"
FIXED_MODELS += [FixedModel((BLOCKS / f"{name}.mod").read_text(), "OPTIMAL", optimum,
                            proven=True, data=(BLOCKS / f"{name}.dat").read_text())
                 for name, optimum in (("k503270", -113), ("k503304", 417), ("k503106", -110))]


class RefusedModel:
    """A model in a form the generator does not translate: the export must fail with a
    one-line message holding `message`, never a traceback."""

    def __init__(self, text, message):
        self.text = text
        self.message = message

    def opl(self):
        return self.text

    def data(self):
        return ""

    def judged(self, zendro, folder, name):
        try:
            export(zendro, folder, name, self)
        except RuntimeError as error:
            said = str(error).strip()
            if self.message in said and "Traceback" not in said and "\n" not in said:
                return "right", None
            return "wrong", f"refused with another message ({said!r}), not {self.message!r}"
        return "wrong", f"exported, but should be refused with {self.message!r}"


REFUSED_MODELS = [
    RefusedModel("""range N = 1..2; range Days = 1..3;
dvar int shift[N][Days] in 1..3;
minimize sum(n in N, d in Days: d < 3) 2*(shift[n][d] != shift[n][d+1]);
subject to { forall(d in Days) sum(n in N) (shift[n][d] == 3) >= 1; }
""", "'!=' cannot be used inside arithmetic"),
    RefusedModel("""int dur[1..4] = [2, 6, 2, 4];
dvar int who[1..4] in 1..2; dvar float+ maxLoad;
dexpr float load[w in 1..2] = sum(t in 1..4) dur[t]*(who[t] == w);
minimize maxLoad;
subject to { forall(w in 1..2) maxLoad >= load[w]; }
""", "Indexed dexprs are not supported"),
    RefusedModel("""int dur[1..4] = [2, 6, 2, 4];
dvar int who[1..4] in 1..2; dvar float+ maxLoad;
minimize maxLoad;
subject to { maxLoad >= max(w in 1..2) sum(t in 1..4) dur[t]*(who[t] == w); }
""", "Expression type 'max_agg' is not supported"),
    RefusedModel("""dvar int slot[1..5] in 1..3;
minimize max(t in 1..3) sum(c in 1..5) (slot[c] == t);
subject to { slot[1] != slot[2]; }
""", "Expression type 'max_agg' is not supported"),
]
JUDGED_FIXED = FIXED_MODELS + REFUSED_MODELS


class NotEqualModel(LogicModel):
    """The logic family with most statements `!=` between two expressions: their rows reach
    1e15 where floats fixed near 1e7 meet coefficients of 1e7."""

    def random_constraint(self):
        if self.rng.random() < 0.7:
            return self.make_not_equal()
        return super().random_constraint()


FAMILIES = {"integer": Model, "logic": LogicModel, "not-equal": NotEqualModel,
            **families.FAMILIES}


def load_layer(layer_dir):
    spec = importlib.util.spec_from_file_location("gurobipy",
                                                  pathlib.Path(layer_dir) / "gurobipy_highs.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["gurobipy"] = module
    spec.loader.exec_module(module)
    return module


def export(zendro, folder, name, model):
    mod = folder / f"{name}.mod"
    dat = folder / f"{name}.dat"
    mod.write_text(model.opl())
    dat.write_text(model.data())
    done = subprocess.run([zendro, "export", str(mod), str(dat), "--solver", "gurobi"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"zendro export failed: {done.stderr}")
    return done.stdout


def solve(program):
    """The results record the exported program leaves in `results`, what the layer said on
    standard error (why an answer is not proven) and the objective of the point it holds."""
    namespace = {"__name__": "__main__"}
    said = io.StringIO()
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(said):
        exec(compile(program, "model.py", "exec"), namespace)
    try:
        objective = namespace["model"].ObjVal
    except Exception:  # no point held
        objective = None
    return namespace["results"], said.getvalue().strip(), objective


UNPROVEN = "OPTIMIZATION_STATUS_13"


def verdict(model, answer, record):
    """None when the answer agrees with brute force's (status, optimum), else what differs. A
    point reported as not proven optimal (status 13) is sound when the model is feasible."""
    status, optimum = answer
    got = record.get("status")
    if got == UNPROVEN and status == "OPTIMAL" and not getattr(model, "proven", False):
        return None
    if got != status:
        return f"status {got}, brute force {status} {optimum}"
    if optimum is None:
        return None
    judged_point = getattr(model, "point_verdict", None)
    if judged_point is not None:
        return judged_point(record)
    value = record.get("objective_value")
    tolerance = getattr(model, "tolerance", None) or max(ABSOLUTE_TOLERANCE,
                                                         RELATIVE_TOLERANCE * abs(optimum))
    if value is None or abs(value - optimum) > tolerance:
        return f"objective {value}, brute force {optimum}"
    return None


def judged(zendro, folder, name, model):
    """("right" | "unproven" | "refused" | "wrong", what differs or went wrong)."""
    if isinstance(model, RefusedModel):
        return model.judged(zendro, folder, name)
    try:
        record, said, held = solve(export(zendro, folder, name, model))
    except Exception as error:
        return "refused", f"{type(error).__name__}: {error}"
    answer = model.brute_force()
    problem = verdict(model, answer, record)
    if problem:
        return "wrong", f"{problem} {said}".strip()
    if record.get("status") == UNPROVEN:
        return "unproven", (f"status 13, the best point found (objective {held}, brute "
                            f"force {answer[1]}) not proven optimal: {said}")
    return "right", None


OUTCOMES = ("right", "unproven", "refused", "wrong")


def models_of(family, seed, first, count, fixed):
    """(label, model) pairs: the fixed models when asked, then the family's from `first`."""
    models = [(f"fixed {i}", m) for i, m in enumerate(JUDGED_FIXED)] if fixed else []
    return models + [(f"{family} {index} (seed {seed})",
                      FAMILIES[family](random.Random(seed * 100003 + index)))
                     for index in range(first, first + count)]


def judge_all(zendro, models, record=None):
    """Counts of each outcome and the reports of what went wrong; with `record`, one JSON line
    per model is written there as soon as it is judged."""
    counts = dict.fromkeys(OUTCOMES, 0)
    reports = []
    with tempfile.TemporaryDirectory(prefix="random-mips-") as folder:
        for index, (label, model) in enumerate(models):
            outcome, problem = judged(zendro, pathlib.Path(folder), f"m{index}", model)
            counts[outcome] += 1
            report = f"--- {label}: {outcome}: {problem}\n{model.opl()}{model.data()}" if problem else ""
            if report:
                reports.append(report)
            if record:
                record.write(json.dumps({"outcome": outcome, "report": report}) + "\n")
                record.flush()
    return counts, reports


class Piece:
    """Some models of one family (or the fixed models) judged by a child process."""

    def __init__(self, family, first, count, fixed=False):
        self.family = family
        self.first = first
        self.count = count
        self.fixed = fixed

    def size(self):
        return self.count + (len(JUDGED_FIXED) if self.fixed else 0)

    def label_of(self, position, seed):
        if self.fixed:
            return f"fixed {position}" if position < len(JUDGED_FIXED) else None
        return f"{self.family} {self.first + position} (seed {seed})"


def pieces_of(families, count, jobs, fixed):
    size = max(1, math.ceil(count / (4 * jobs)))
    pieces = [Piece(families[0], 0, 0, fixed=True)] if fixed else []
    for family in families:
        pieces += [Piece(family, start, min(size, count - start)) for start in range(0, count, size)]
    return pieces


def run_parallel(args, families):
    """{family: counts} and the reports, each piece judged by a child process of this script,
    `jobs` at a time. A child that dies (HiGHS can abort the process) costs only the model it
    was judging, which is counted as refused; the rest of its piece goes to a new child."""
    waiting = pieces_of(families, args.count, args.jobs, args.fixed)
    running = []
    table = {}
    reports = []
    with tempfile.TemporaryDirectory(prefix="random-mips-jobs-") as folder:
        while waiting or running:
            while waiting and len(running) < args.jobs:
                running.append(start_child(args, waiting.pop(0), pathlib.Path(folder), len(running)))
            finished = next((r for r in running if r[0].poll() is not None), None)
            if finished is None:
                time.sleep(0.05)
                continue
            running.remove(finished)
            waiting += take_results(args, finished, table, reports)
    return table, reports


def start_child(args, piece, folder, slot):
    record = folder / f"record-{piece.family}-{piece.first}-{piece.fixed}-{time.monotonic_ns()}"
    errors = open(f"{record}.err", "w")
    command = [sys.executable, "-B", __file__, "--zendro", args.zendro, "--layer-dir",
               args.layer_dir, "--family", piece.family, "--seed", str(args.seed), "--first",
               str(piece.first), "--count", str(piece.count), "--record", str(record)]
    if piece.fixed:
        command.append("--fixed")
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
    errors.close()
    return child, piece, record


def take_results(args, finished, table, reports):
    """Adds a finished child's results; returns the rest of its piece if it died early."""
    child, piece, record = finished
    lines = record.read_text().splitlines() if record.exists() else []
    row = table.setdefault("fixed" if piece.fixed else piece.family, dict.fromkeys(OUTCOMES, 0))
    for line in lines:
        result = json.loads(line)
        row[result["outcome"]] += 1
        if result["report"]:
            reports.append(result["report"])
    if len(lines) >= piece.size():
        return []
    label = piece.label_of(len(lines), args.seed)
    tail = pathlib.Path(f"{record}.err").read_text()[-400:]
    row["refused"] += 1
    reports.append(f"--- {label}: refused: the process died (exit {child.returncode}): {tail}")
    if piece.fixed:
        return []
    judged_here = len(lines) + 1
    rest = piece.count - judged_here
    return [Piece(piece.family, piece.first + judged_here, rest)] if rest > 0 else []


def run_serial(args, families):
    """{family (and "fixed"): counts} and the reports, judged in this process."""
    table = {}
    reports = []
    record = open(args.record, "w") if args.record else None
    try:
        groups = [("fixed", models_of(families[0], args.seed, 0, 0, True))] if args.fixed else []
        groups += [(f, models_of(f, args.seed, args.first, args.count, False)) for f in families]
        for name, models in groups:
            table[name], found = judge_all(args.zendro, models, record)
            reports += found
    finally:
        if record:
            record.close()
    return table, reports


def family_names(text):
    names = sorted(FAMILIES) if text == "all" else text.split(",")
    unknown = [n for n in names if n not in FAMILIES]
    if unknown:
        raise SystemExit(f"unknown family {', '.join(unknown)}; families: {', '.join(sorted(FAMILIES))}")
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", required=True)
    parser.add_argument("--layer-dir", required=True)
    parser.add_argument("--family", default="integer",
                        help="a family, several separated by commas, or all: "
                             + ", ".join(sorted(FAMILIES)))
    parser.add_argument("--seed", type=int, default=20261212)
    parser.add_argument("--count", type=int, default=300, help="models per family")
    parser.add_argument("--jobs", type=int, default=1, help="processes judging in parallel")
    parser.add_argument("--first", type=int, default=0,
                        help="index of the first model of each family (to judge one again)")
    parser.add_argument("--record", help="write one JSON line per model judged to this file")
    parser.add_argument("--fixed", action="store_true",
                        help="judge the fixed models of past wrong answers first")
    parser.add_argument("--cpu-limit", type=int,
                        help="end the run once it has used this many seconds of processor time")
    args = parser.parse_args()
    if args.cpu_limit:
        limit_processor_time(args.cpu_limit)
    families = family_names(args.family)
    load_layer(args.layer_dir)
    started = time.perf_counter()
    args.jobs = max(1, args.jobs)
    table, reports = run_parallel(args, families) if args.jobs > 1 else run_serial(args, families)
    print("\n".join(reports))
    print(f"{'family':<16} {'right':>7} {'not proven':>11} {'refused':>8} {'wrong':>6}")
    for family, counts in table.items():
        print(f"{family:<16} {counts['right']:>7} {counts['unproven']:>11} "
              f"{counts['refused']:>8} {counts['wrong']:>6}")
    total = {o: sum(c[o] for c in table.values()) for o in OUTCOMES}
    models = sum(total.values())
    print(f"{models} models: {total['right']} right, {total['unproven']} not proven optimal "
          f"({100 * total['unproven'] / max(1, models):.2f}%), {total['refused']} refused, "
          f"{total['wrong']} wrong ({time.perf_counter() - started:.1f} s)")
    return 0 if total["wrong"] == 0 and total["refused"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
