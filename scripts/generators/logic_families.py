#!/usr/bin/env python3
"""Writes the logic families: small OPL models over comparisons used as truth values (reified
comparisons, counts of comparisons, not-equal rows, implications with == and composite sides),
each with its optimum exactly where a too-small or one-sided big-M would cut it off.

Fixtures are built from the expression trees of family_common.py and their optima found
the same way, by enumerating every point.

Families:
  reified      `b == (x OP t)`: x pinned at t (b must follow the rule both ways), and x pushed
               to the far end of its range (the row that is relaxed there needs its full M)
  count        `sum(i in I) (x[i] OP t) CMP k`, alone and inside a forall over other data
  value        comparisons used as numbers: `z == (x OP t) + (y OP u)`
  cardinality  `y == (sum(i in I) (x[i] OP t) >= k)` with y an integer variable
  notequal     `x != y` and `x != t` over integer and float sides, at the nearest allowed point
  logic        implications with == and != sides, and/or/not on either side

Usage: logic_families.py [--out DIR] [--check]
  --check  regenerate in memory and exit 1 when the files in DIR differ.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from family_common import (OP_NAMES, COMPARE, At, Compare, Fixture as BaseFixture,  # noqa: E402
                           Forall, Implies, Lit, Name, Not, Plus, Sum, Times, Variable, data_type,
                           generate as generate_families, main as run)

SEED = 20261213
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "tests", "models", "logic")
ORDER_OPS = ["<=", "<", ">=", ">"]
COMPARE_OPS = ORDER_OPS + ["=="]


class Fixture(BaseFixture):
    """A fixture whose float variables are also tried at the thresholds of its comparisons,
    wherever those stand (inside sums, truth values and logic)."""

    def __init__(self, name, family, summary):
        super().__init__(name, family, summary)
        self.thresholds = set()

    def compared_values(self, variable):
        return self.thresholds


class Truth:
    """A comparison used as a number: 1 when it holds, else 0."""

    def __init__(self, comparison):
        self.comparison = comparison

    def text(self):
        return f"({self.comparison.text()})"

    def value(self, env):
        return 1 if self.comparison.holds(env) else 0


class And:
    def __init__(self, left, right):
        self.left, self.right = left, right

    def text(self):
        return f"({self.left.text()} && {self.right.text()})"

    def holds(self, env):
        return self.left.holds(env) and self.right.holds(env)


class Or:
    def __init__(self, left, right):
        self.left, self.right = left, right

    def text(self):
        return f"({self.left.text()} || {self.right.text()})"

    def holds(self, env):
        return self.left.holds(env) or self.right.holds(env)


def bounded(fixture, variable, low_name="lo", high_name="hi"):
    """Rows lo <= v <= hi over data names, for a scalar variable."""
    fixture.statements += [Compare(Name(variable.name), ">=", Name(low_name)),
                           Compare(Name(variable.name), "<=", Name(high_name))]


def at_optimum(fixture, checks):
    def claim(point):
        for name, expected in checks.items():
            if point[name] != expected:
                return f"optimum at {name} = {point[name]}, expected {expected}"
        return None
    fixture.claim = claim


# ---- family: reified ----

def reified_tie(op, var_type):
    """x pinned at t; the objective pushes b against the rule's truth there."""
    name = f"reified_{OP_NAMES[op]}_{var_type}_tie"
    fixture = Fixture(name, "reified",
                      f"logic family reified: b == (x {op} t) with x pinned at t ({var_type})")
    t = 1 if var_type == "boolean" else (2.5 if var_type == "float" else 3)
    holds = COMPARE[op](t, t)
    fixture.data = [("t", data_type(var_type), t, None), ("lo", data_type(var_type), t, None),
                    ("hi", data_type(var_type), t, None)]
    x = Variable("x", var_type, t, t)
    b = Variable("b", "boolean", 0, 1)
    fixture.variables = [x, b]
    bounded(fixture, x)
    fixture.statements.append(Compare(Name("b"), "==", Truth(Compare(Name("x"), op, Name("t")))))
    # Reward the value of b the rule forbids: only a binding in both directions stops it.
    fixture.sense = "minimize" if holds else "maximize"
    fixture.objective = Name("b")
    at_optimum(fixture, {"b": 1 if holds else 0})
    fixture.meta = {"operator": op, "var_type": var_type, "case": "tie", "threshold": t}
    return fixture


def reified_far(op, var_type, sense):
    """x pushed to the far end of an uneven range; b rides along."""
    name = f"reified_{OP_NAMES[op]}_{var_type}_far_{sense[:3]}"
    fixture = Fixture(name, "reified",
                      f"logic family reified: b == (x {op} t) with x at the far end of its "
                      f"range ({var_type}, {sense})")
    if var_type == "float":
        t, near, far = 1.5, 1.25, 6.75
    else:
        t, near, far = 2, 1, 5
    low, high = (t - near, t + far) if sense == "maximize" else (t - far, t + near)
    fixture.data = [("t", data_type(var_type), t, None), ("lo", data_type(var_type), low, None),
                    ("hi", data_type(var_type), high, None)]
    x = Variable("x", var_type, low, high)
    fixture.variables = [x, Variable("b", "boolean", 0, 1)]
    bounded(fixture, x)
    fixture.statements.append(Compare(Name("b"), "==", Truth(Compare(Name("x"), op, Name("t")))))
    fixture.thresholds = {t}
    fixture.sense = sense
    fixture.objective = Name("x")
    extreme = high if sense == "maximize" else low
    at_optimum(fixture, {"x": extreme})
    fixture.meta = {"operator": op, "var_type": var_type, "case": "far", "threshold": t}
    return fixture


def reified_family(rng):
    fixtures = []
    for op in COMPARE_OPS:
        for var_type in ("int", "float", "boolean"):
            fixtures.append(reified_tie(op, var_type))
        for var_type in ("int", "float"):
            for sense in ("maximize", "minimize"):
                fixtures.append(reified_far(op, var_type, sense))
    return fixtures


# ---- family: count ----

def count_fixture(rng, op, cmp, k, var_type):
    name = f"count_{OP_NAMES[op]}_{OP_NAMES[cmp]}_{str(k).replace('.', 'p')}_{var_type}"
    fixture = Fixture(name, "count",
                      f"logic family count: sum(i in I) (x[i] {op} t) {cmp} {k} ({var_type})")
    t = 2 if var_type == "int" else 1.5
    step = 1 if var_type == "int" else 0.5
    fixture.ranges = [("I", 1, 3)]
    fixture.data = [("t", data_type(var_type), t, None),
                    ("lo", data_type(var_type), t - step, None),
                    ("hi", data_type(var_type), t + step, None)]
    fixture.variables = [Variable("x", var_type, t - step, t + step, "I")]
    fixture.statements = [Forall("i", "I", Compare(At("x", "i"), ">=", Name("lo"))),
                          Forall("i", "I", Compare(At("x", "i"), "<=", Name("hi"))),
                          Compare(Sum("i", "I", Truth(Compare(At("x", "i"), op, Name("t")))),
                                  cmp, Lit(k))]
    weights = [rng.choice([-3, -2, -1, 1, 2, 3]) for _ in range(3)]
    fixture.data.append(("w", "int", weights, "I"))
    fixture.objective = Sum("i", "I", TimesAt("w", "i", At("x", "i")))
    fixture.meta = {"operator": op, "var_type": var_type, "case": f"{cmp} {k}", "threshold": t}
    return fixture


class TimesAt:
    """w[i] * x[i]."""

    def __init__(self, data, index, expr):
        self.data, self.index, self.expr = data, index, expr

    def text(self):
        return f"{self.data}[{self.index}] * {self.expr.text()}"

    def value(self, env):
        return env[self.data][env[self.index]] * self.expr.value(env)


def count_in_forall(rng, op, var_type, weight=None):
    """forall(j in J) sum(i in I) (x[i] OP u[j]) >= k[j]: every pass has its own list. With a
    weight the comparison is a number inside the sum: one binary per term and pass."""
    name = f"count_{OP_NAMES[op]}_{var_type}_forall" + ("_weighted" if weight else "")
    shown = f"{weight} * (x[i] {op} u[j])" if weight else f"(x[i] {op} u[j])"
    fixture = Fixture(name, "count",
                      f"logic family count: forall(j in J) sum(i in I) {shown} >= k[j]"
                      f" ({var_type})")
    fixture.ranges = [("I", 1, 3), ("J", 1, 2)]
    if var_type == "int":
        u, low, high = [1, 3], 0, 4
    else:
        u, low, high = [1.5, 2.5], 0.5, 3.5
    needed = [2 * weight, weight] if weight else [2, 1]
    fixture.data = [("u", data_type(var_type), u, "J"), ("k", "int", needed, "J"),
                    ("lo", data_type(var_type), low, None), ("hi", data_type(var_type), high, None),
                    ("w", "int", [3, -2, 1], "I")]
    fixture.variables = [Variable("x", var_type, low, high, "I")]
    term = Truth(Compare(At("x", "i"), op, At("u", "j")))
    if weight:
        term = Times(weight, term)
    fixture.statements = [Forall("i", "I", Compare(At("x", "i"), ">=", Name("lo"))),
                          Forall("i", "I", Compare(At("x", "i"), "<=", Name("hi"))),
                          Forall("j", "J", Compare(Sum("i", "I", term), ">=", At("k", "j")))]
    fixture.sense = rng.choice(["maximize", "minimize"])
    fixture.objective = Sum("i", "I", TimesAt("w", "i", At("x", "i")))
    fixture.meta = {"operator": op, "var_type": var_type, "case": "forall", "threshold": u}
    return fixture


def count_family(rng):
    fixtures = []
    cmps = ["<=", "<", ">=", ">", "=="]
    for n, op in enumerate(COMPARE_OPS):
        for offset in (0, 2):
            cmp = cmps[(n + offset) % len(cmps)]
            fixtures.append(count_fixture(rng, op, cmp, 2, "int"))
        fixtures.append(count_in_forall(rng, op, "int"))
        fixtures.append(count_in_forall(rng, op, "int", weight=3))
    fixtures.append(count_fixture(rng, ">=", ">", 1.5, "int"))
    fixtures.append(count_fixture(rng, "<=", "<", 2.5, "int"))
    return fixtures


# ---- family: value ----

def value_fixture(op, other_op, var_type):
    name = f"value_{OP_NAMES[op]}_{OP_NAMES[other_op]}_{var_type}"
    fixture = Fixture(name, "value",
                      f"logic family value: z == (x {op} t) + (y {other_op} t) ({var_type})")
    t = 2 if var_type == "int" else 1.5
    step = 1 if var_type == "int" else 0.5
    fixture.data = [("t", data_type(var_type), t, None),
                    ("lo", data_type(var_type), t - step, None),
                    ("hi", data_type(var_type), t + step, None)]
    x = Variable("x", var_type, t - step, t + step)
    y = Variable("y", var_type, t - step, t + step)
    fixture.variables = [x, y, Variable("z", "int", 0, 2)]
    bounded(fixture, x)
    bounded(fixture, y)
    fixture.statements += [Compare(Name("z"), ">=", Lit(0)), Compare(Name("z"), "<=", Lit(2)),
                           Compare(Name("z"), "==",
                                   Plus(Truth(Compare(Name("x"), op, Name("t"))),
                                        Truth(Compare(Name("y"), other_op, Name("t")))))]
    fixture.objective = Plus(Times(10, Name("z")), Times(1, Name("x")), Times(-1, Name("y")))
    fixture.thresholds = {t}
    fixture.meta = {"operator": op, "var_type": var_type, "case": other_op, "threshold": t}
    return fixture


def value_family(rng):
    fixtures = []
    for n, op in enumerate(COMPARE_OPS):
        other = COMPARE_OPS[(n + 2) % len(COMPARE_OPS)]
        fixtures.append(value_fixture(op, other, "int"))
        if op not in ("<", ">") and other not in ("<", ">"):
            fixtures.append(value_fixture(op, other, "float"))
    return fixtures


# ---- family: cardinality ----

def cardinality_fixture(op, k, sense):
    name = f"cardinality_{OP_NAMES[op]}_{str(k).replace('.', 'p')}_{sense[:3]}"
    fixture = Fixture(name, "cardinality",
                      f"logic family cardinality: y == (sum(i in I) (x[i] >= 2) {op} {k}), "
                      f"y an integer variable ({sense})")
    fixture.ranges = [("I", 1, 3)]
    fixture.data = [("w", "int", [2, -1, 3], "I")]
    fixture.variables = [Variable("x", "int", 1, 3, "I"), Variable("y", "int", 0, 3)]
    count = Sum("i", "I", Truth(Compare(At("x", "i"), ">=", Lit(2))))
    fixture.statements = [Forall("i", "I", Compare(At("x", "i"), ">=", Lit(1))),
                          Forall("i", "I", Compare(At("x", "i"), "<=", Lit(3))),
                          Compare(Name("y"), ">=", Lit(0)), Compare(Name("y"), "<=", Lit(3)),
                          Compare(Name("y"), "==", Truth(Compare(count, op, Lit(k))))]
    fixture.sense = sense
    fixture.objective = Plus(Times(5, Name("y")), Sum("i", "I", TimesAt("w", "i", At("x", "i"))))
    fixture.meta = {"operator": op, "var_type": "int", "case": sense, "threshold": k}
    return fixture


def cardinality_family(rng):
    return [cardinality_fixture(op, k, sense)
            for op, k in ((">=", 2), (">", 1), (">=", 1.5), (">", 2.5))
            for sense in ("maximize", "minimize")]


# ---- family: notequal ----

def notequal_vars(var_type, sense):
    name = f"notequal_vars_{var_type}_{sense[:3]}"
    fixture = Fixture(name, "notequal",
                      f"logic family notequal: x != y, both pushed to the same end ({var_type})")
    low, high = (0, 3) if var_type == "int" else (0.5, 2.5)
    fixture.data = [("lo", data_type(var_type), low, None), ("hi", data_type(var_type), high, None)]
    x = Variable("x", var_type, low, high)
    y = Variable("y", var_type, low, high)
    fixture.variables = [x, y]
    bounded(fixture, x)
    bounded(fixture, y)
    fixture.statements.append(Compare(Name("x"), "!=", Name("y")))
    fixture.sense = sense
    fixture.objective = Plus(Times(2, Name("x")), Times(1, Name("y")))
    fixture.meta = {"operator": "!=", "var_type": var_type, "case": sense, "threshold": None}
    return fixture


def notequal_offset(var_type):
    """x + 0.5 != t: the nearest integer sides are fine, only float sides need EPS."""
    name = f"notequal_offset_{var_type}"
    fixture = Fixture(name, "notequal",
                      f"logic family notequal: 2 * x != t with t odd, x pushed to t / 2 "
                      f"({var_type})")
    t = 5
    fixture.data = [("t", "int", t, None), ("lo", data_type(var_type), 0, None),
                    ("hi", data_type(var_type), 2.5 if var_type == "float" else 4, None)]
    x = Variable("x", var_type, 0, 2.5 if var_type == "float" else 4)
    fixture.variables = [x]
    bounded(fixture, x)
    fixture.statements.append(Compare(Times(2, Name("x")), "!=", Name("t")))
    fixture.objective = Name("x")
    fixture.meta = {"operator": "!=", "var_type": var_type, "case": "offset", "threshold": t}
    return fixture


def notequal_family(rng):
    fixtures = [notequal_vars("int", sense) for sense in ("maximize", "minimize")]
    fixtures.append(notequal_offset("int"))
    return fixtures


# ---- family: logic ----

def logic_fixture(name, summary, statement, pin):
    """k pinned at `pin` (free on 0..4 when pin is None); y and b pushed up against the rule."""
    suffix = "free" if pin is None else f"k{pin}"
    fixture = Fixture(f"{name}_{suffix}", "logic", f"logic family logic: {summary}, k {suffix}")
    low, high = (0, 4) if pin is None else (pin, pin)
    fixture.data = [("t", "int", 2, None), ("c", "int", 1, None), ("klo", "int", low, None),
                    ("khi", "int", high, None)]
    fixture.variables = [Variable("k", "int", low, high), Variable("y", "int", 0, 3),
                         Variable("b", "boolean", 0, 1)]
    fixture.statements = [Compare(Name("k"), ">=", Name("klo")),
                          Compare(Name("k"), "<=", Name("khi")),
                          Compare(Name("y"), ">=", Lit(0)), Compare(Name("y"), "<=", Lit(3)),
                          statement]
    fixture.objective = Plus(Times(2, Name("y")), Times(-1, Name("k")), Times(1, Name("b")))
    fixture.meta = {"operator": None, "var_type": "int", "case": summary, "threshold": 2}
    return fixture


def logic_family(rng):
    k_eq = Compare(Name("k"), "==", Name("t"))
    k_ge = Compare(Name("k"), ">=", Name("t"))
    y_le = Compare(Name("y"), "<=", Name("c"))
    b_is = Compare(Name("b"), "==", Lit(1))
    cases = [
        ("logic_eq_antecedent", "k == t => y <= c", Implies(k_eq, y_le)),
        ("logic_not_eq_consequent", "y >= 1 => !(k == t)",
         Implies(Compare(Name("y"), ">=", Lit(1)), Not(k_eq))),
        ("logic_and_with_eq", "(k == t && b == 1) => y <= c", Implies(And(k_eq, b_is), y_le)),
        ("logic_or_antecedent", "(k >= t || b == 1) => y <= c", Implies(Or(k_ge, b_is), y_le)),
        ("logic_not_antecedent", "!(k >= t) => y == 0",
         Implies(Not(k_ge), Compare(Name("y"), "==", Lit(0)))),
        ("logic_eq_consequent", "b == 1 => k == t", Implies(b_is, k_eq)),
        ("logic_and_consequent", "y >= 2 => (k == t && b == 1)",
         Implies(Compare(Name("y"), ">=", Lit(2)), And(k_eq, b_is))),
        ("logic_strict_antecedent", "k > t => y < c",
         Implies(Compare(Name("k"), ">", Name("t")), Compare(Name("y"), "<", Name("c")))),
        ("logic_statement_or", "!(k >= t) || y <= c", Or(Not(k_ge), y_le)),
    ]
    return [logic_fixture(name, summary, statement, pin)
            for name, summary, statement in cases for pin in (None, 1, 2, 3)]


FAMILIES = [reified_family, count_family, value_family, cardinality_family, notequal_family,
            logic_family]


def generate():
    """{file name: text} for every fixture and the manifest."""
    return generate_families(FAMILIES, SEED, "scripts/generators/logic_families.py")


if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], DEFAULT_OUT, generate))
