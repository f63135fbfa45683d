#!/usr/bin/env python3
"""Writes the boundary families: small OPL models whose optimum sits exactly where a rule
starts or stops applying, with data placed on that boundary.

Every fixture is described once, as a small expression tree that both prints the .mod and
.dat text and evaluates itself; the expected status and optimum in manifest.json come from
enumerating the fixture's points here, with no other part of the project involved.

Families:
  implication  `x OP t => y ...`, once where the rule must fire and once where it must not
  comparison   `x OP t` as a plain statement, optimum on the boundary, or infeasible there
  filter       `forall(i in I: w[i] OP t)` and a filtered sum, with some w[i] exactly t

Usage: boundary_families.py [--out DIR] [--check]
  --check  regenerate in memory and exit 1 when the files in DIR differ.
"""

import itertools
import os
import sys

from family_common import (COMPARE, OP_NAMES, At, Compare, Fixture, Forall, Implies, Lit, Name,
                           Not, Plus, Sum, Times, Variable, data_type,
                           generate as generate_families, main as run)

SEED = 20261212
OPS = ["<=", "<", ">=", ">", "==", "!="]
VAR_TYPES = ["int", "float", "boolean"]
FLOAT_STEP = 0.01      # distance of the float point next to a boundary
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "tests", "models", "boundary")


# ---- where a comparison flips ----

def holds_at_threshold(op):
    return op in ("<=", ">=", "==")


def flip_side(op):
    """Direction from t in which `x OP t` changes its truth (== and != change both ways)."""
    return -1 if op in ("<", ">=") else 1


def antecedent(op, x, t):
    if op == "!=":
        return Not(Compare(x, "==", t))
    return Compare(x, op, t)


def threshold(rng, var_type):
    if var_type == "float":
        return rng.randint(-24, 36) / 4
    return rng.randint(-6, 9)


def step(var_type):
    return FLOAT_STEP if var_type == "float" else 1


def beside(t, direction, var_type):
    return round(t + direction * step(var_type), 6)


def boolean_point(rng, op, fire):
    """(t, p) with x = p firing (or not) and x = 1 - p doing the opposite."""
    options = [(t, p) for t in (0, 1) for p in (0, 1)
               if COMPARE[op](p, t) == fire and COMPARE[op](1 - p, t) != fire]
    return rng.choice(options)


# ---- family: implication ----

def implication_fixture(rng, op, var_type, fire, consequent_op):
    case = "fire" if fire else "nofire"
    name = f"implication_{OP_NAMES[op]}_{var_type}_{case}"
    shown_op = "!(x == t)" if op == "!=" else f"x {op} t"
    fixture = Fixture(name, "implication",
                      f"boundary family implication: {shown_op} must {'' if fire else 'not '}"
                      f"fire at the optimum ({var_type})")
    if var_type == "boolean":
        t, p = boolean_point(rng, op, fire)
        low, high, ymax, c = 0, 1, 1, 0
        toward_flip = 1 if p == 0 else -1
    else:
        t = threshold(rng, var_type)
        p = t if holds_at_threshold(op) == fire else beside(t, flip_side(op), var_type)
        toward_flip = flip_side(op) if p == t else -flip_side(op)
        ymax = rng.randint(3, 6)
        c = rng.randint(0, ymax - 1)
        low, high = implication_range(rng, op, var_type, fire, p, toward_flip)
    wx, wy = implication_weights(rng, var_type, fire, ymax - c, low, high)
    # The objective pushes x toward p when the rule fires there, across p otherwise.
    push = -toward_flip if fire else toward_flip
    fixture.data = [("t", data_type(var_type), t, None)]
    if var_type != "boolean":
        fixture.data += [("lo", data_type(var_type), low, None),
                         ("hi", data_type(var_type), high, None),
                         ("ymax", "int", ymax, None), ("c", "int", c, None)]
        fixture.statements = [Compare(Name("x"), ">=", Name("lo")),
                              Compare(Name("x"), "<=", Name("hi")),
                              Compare(Name("y"), ">=", Lit(0)),
                              Compare(Name("y"), "<=", Name("ymax"))]
    y_type = var_type
    fixture.variables = [Variable("x", var_type, low, high), Variable("y", y_type, 0, ymax)]
    bound = Name("c") if var_type != "boolean" else Lit(0)
    if consequent_op == "<":
        bound = Lit(1) if var_type == "boolean" else Plus(bound, Lit(1))
    consequent = Compare(Name("y"), consequent_op, bound)
    fixture.statements.append(Implies(antecedent(op, Name("x"), Name("t")), consequent))
    fixture.objective = Plus(Times(push * wx, Name("x")), Times(wy, Name("y")))
    rule = fixture.statements[-1]

    def claim(point):
        if point["x"] != p:
            return f"optimum at x = {point['x']}, not at the boundary point {p}"
        if rule.antecedent.holds(point) != fire:
            return "the rule's state at the optimum is not the intended one"
        return None

    fixture.claim = claim
    fixture.meta = {"operator": op, "var_type": var_type, "case": case, "threshold": t,
                    "boundary_point": p}
    return fixture


def implication_range(rng, op, var_type, fire, p, toward_flip):
    """Bounds of x: wide where the optimum is attained in them, pinned at p otherwise."""
    reach = rng.randint(2, 6) if var_type == "int" else rng.randint(4, 16) / 4
    if fire:
        if var_type == "float":
            return p, p
        return (p, p + reach) if toward_flip > 0 else (p - reach, p)
    closed = not holds_at_threshold(op)   # at x = t the rule is off and stays off toward it
    if var_type == "float" and not closed:
        return p, p
    if op == "==":   # the rule fires at t alone: stop the range there
        if toward_flip > 0:
            return p - reach, p + step(var_type)
        return p - step(var_type), p + reach
    return round(p - reach, 6), round(p + reach, 6)


def implication_weights(rng, var_type, fire, y_room, low, high):
    """(wx, wy): x's weight dominates when the rule fires at the optimum, y's otherwise."""
    if fire:
        wy = rng.randint(1, 3)
        return wy * y_room + rng.randint(1, 3), wy
    span = high - low
    return 1, int(span // y_room) + 1 + rng.randint(1, 3)


def implication_family(rng):
    fixtures = []
    consequent_ops = itertools.cycle(["<=", "<", "=="])
    for op in OPS:
        for var_type in VAR_TYPES:
            for fire in (True, False):
                consequent_op = next(consequent_ops)
                if var_type == "float" and consequent_op == "<":
                    consequent_op = "<="
                fixtures.append(implication_fixture(rng, op, var_type, fire, consequent_op))
    return fixtures


# ---- family: comparison ----

def comparison_fixture(rng, op, var_type, feasible):
    outcome = "boundary" if feasible else "infeasible"
    name = f"comparison_{OP_NAMES[op]}_{var_type}_{outcome}"
    fixture = Fixture(name, "comparison",
                      f"boundary family comparison: x {op} t with the optimum "
                      f"{'on the boundary' if feasible else 'cut off: infeasible'} ({var_type})")
    t, low, high, sense, optimum = comparison_setting(rng, op, var_type, feasible)
    fixture.sense = sense
    fixture.data = [("t", data_type(var_type), t, None), ("lo", data_type(var_type), low, None),
                    ("hi", data_type(var_type), high, None)]
    fixture.variables = [Variable("x", var_type, low, high)]
    fixture.objective = Name("x")
    fixture.statements = [Compare(Name("x"), ">=", Name("lo")),
                          Compare(Name("x"), "<=", Name("hi")),
                          Compare(Name("x"), op, Name("t"))]
    fixture.claim = (lambda point: None if point["x"] == optimum
                     else f"optimum at x = {point['x']}, expected {optimum}")
    fixture.meta = {"operator": op, "var_type": var_type, "case": outcome, "threshold": t}
    return fixture


def comparison_setting(rng, op, var_type, feasible):
    """(t, lo, hi, sense, optimal x) with the optimum on the boundary, or none at all."""
    if var_type == "boolean":
        return boolean_comparison(op, feasible)
    t = threshold(rng, var_type)
    reach = rng.randint(2, 6) if var_type == "int" else rng.randint(4, 16) / 4
    below, above = round(t - reach, 6), round(t + reach, 6)
    if not feasible:
        # The range touches t only from the side the comparison excludes.
        return {"<": (t, t, above, "minimize", None), ">": (t, below, t, "maximize", None),
                "!=": (t, t, t, "maximize", None)}[op]
    one = step(var_type)
    return {"<=": (t, below, above, "maximize", t),
            "<": (t, below, above, "maximize", t - one),
            ">=": (t, below, above, "minimize", t),
            ">": (t, below, above, "minimize", t + one),
            "==": (t, below, above, rng.choice(["minimize", "maximize"]), t),
            "!=": (t, below, t, "maximize", t - one)}[op]


def boolean_comparison(op, feasible):
    if not feasible:
        return {"<": (0, 0, 1, "minimize", None), ">": (1, 0, 1, "maximize", None),
                "!=": (1, 1, 1, "maximize", None)}[op]
    return {"<=": (0, 0, 1, "maximize", 0), "<": (1, 0, 1, "maximize", 0),
            ">=": (1, 0, 1, "minimize", 1), ">": (0, 0, 1, "minimize", 1),
            "==": (1, 0, 1, "minimize", 1), "!=": (1, 0, 1, "maximize", 0)}[op]


def comparison_family(rng):
    fixtures = []
    for op in OPS:
        for var_type in VAR_TYPES:
            strict = op in ("<", ">", "!=")
            # A float pushed against a strict boundary has no attained optimum.
            if not (var_type == "float" and strict):
                fixtures.append(comparison_fixture(rng, op, var_type, True))
            if strict:
                fixtures.append(comparison_fixture(rng, op, var_type, False))
    return fixtures


# ---- family: filter ----

def filter_fixture(rng, op, var_type):
    name = f"filter_{OP_NAMES[op]}_{var_type}"
    fixture = Fixture(name, "filter",
                      f"boundary family filter: forall and sum filtered by w[i] {op} t, "
                      f"one w[i] exactly t ({var_type})")
    t = threshold(rng, var_type)
    weights = [beside(t, -1, var_type), t, beside(t, 1, var_type)]
    rng.shuffle(weights)
    condition = Compare(At("w", "i"), op, Name("t"))
    fixture.ranges = [("I", 1, 3)]
    fixture.data = [("t", data_type(var_type), t, None), ("w", data_type(var_type), weights, "I")]
    fixture.variables = [Variable("x", var_type, 0, 1, "I"), Variable("y", "boolean", 0, 1)]
    fixture.objective = Plus(Sum("i", "I", At("x", "i")),
                             Sum("i", "I", Times(10, Name("y")), condition))
    fixture.statements = [Forall("i", "I", Compare(At("x", "i"), ">=", Lit(0))),
                          Forall("i", "I", Compare(At("x", "i"), "<=", Lit(1))),
                          Forall("i", "I", Compare(At("x", "i"), "<=", Lit(0)), condition)]
    fired = sum(1 for w in weights if COMPARE[op](w, t))
    intended = (3 - fired) + 10 * fired
    fixture.claim = (lambda point: None if fixture.objective.value(point) == intended
                     else "the filter selects other elements than intended")
    fixture.meta = {"operator": op, "var_type": var_type, "case": "filter", "threshold": t}
    return fixture


def filter_family(rng):
    return [filter_fixture(rng, op, VAR_TYPES[k % len(VAR_TYPES)]) for k, op in enumerate(OPS)]


FAMILIES = [implication_family, comparison_family, filter_family]


def generate():
    """{file name: text} for every fixture and the manifest."""
    return generate_families(FAMILIES, SEED, "scripts/generators/boundary_families.py")


if __name__ == "__main__":
    sys.exit(run(__doc__.splitlines()[0], DEFAULT_OUT, generate))
