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

import argparse
import itertools
import json
import operator
import os
import random
import sys

SEED = 20261212
OPS = ["<=", "<", ">=", ">", "==", "!="]
OP_NAMES = {"<=": "le", "<": "lt", ">=": "ge", ">": "gt", "==": "eq", "!=": "ne"}
COMPARE = {"<=": operator.le, "<": operator.lt, ">=": operator.ge, ">": operator.gt,
           "==": operator.eq, "!=": operator.ne}
VAR_TYPES = ["int", "float", "boolean"]
FLOAT_STEP = 0.01      # distance of the float point next to a boundary
PROBE = 1e-7           # relative offset of the points that test whether an optimum is attained
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "tests", "models", "boundary")


class DesignError(Exception):
    """A fixture does not test what its name says."""


# ---- expression tree: text() prints OPL, value()/holds() evaluate in an environment ----

class Name:
    def __init__(self, name):
        self.name = name

    def text(self):
        return self.name

    def value(self, env):
        return env[self.name]


class Lit:
    def __init__(self, value):
        self.value_ = value

    def text(self):
        return repr(self.value_)

    def value(self, env):
        return self.value_


class At:
    """name[index] over a one-dimensional variable or data array keyed by range values."""

    def __init__(self, name, index):
        self.name, self.index = name, index

    def text(self):
        return f"{self.name}[{self.index}]"

    def value(self, env):
        return env[self.name][env[self.index]]


class Times:
    def __init__(self, coefficient, expr):
        self.coefficient, self.expr = coefficient, expr

    def text(self):
        return f"{self.coefficient} * {self.expr.text()}"

    def value(self, env):
        return self.coefficient * self.expr.value(env)


class Plus:
    def __init__(self, *parts):
        self.parts = parts

    def text(self):
        return " + ".join(part.text() for part in self.parts)

    def value(self, env):
        return sum(part.value(env) for part in self.parts)


class Compare:
    def __init__(self, left, op, right):
        self.left, self.op, self.right = left, op, right

    def text(self):
        return f"{self.left.text()} {self.op} {self.right.text()}"

    def holds(self, env):
        return COMPARE[self.op](self.left.value(env), self.right.value(env))


class Not:
    def __init__(self, inner):
        self.inner = inner

    def text(self):
        return f"!({self.inner.text()})"

    def holds(self, env):
        return not self.inner.holds(env)


class Implies:
    def __init__(self, antecedent, consequent):
        self.antecedent, self.consequent = antecedent, consequent

    def text(self):
        return f"{self.antecedent.text()} => {self.consequent.text()}"

    def holds(self, env):
        return not self.antecedent.holds(env) or self.consequent.holds(env)


def over(env, iterator, range_name, condition):
    for element in env[range_name]:
        inner = dict(env, **{iterator: element})
        if condition is None or condition.holds(inner):
            yield inner


def loop_head(iterator, range_name, condition):
    return f"{iterator} in {range_name}" + (f": {condition.text()}" if condition else "")


class Sum:
    def __init__(self, iterator, range_name, body, condition=None):
        self.iterator, self.range_name = iterator, range_name
        self.body, self.condition = body, condition

    def text(self):
        head = loop_head(self.iterator, self.range_name, self.condition)
        return f"sum({head}) {self.body.text()}"

    def value(self, env):
        return sum(self.body.value(inner)
                   for inner in over(env, self.iterator, self.range_name, self.condition))


class Forall:
    def __init__(self, iterator, range_name, body, condition=None):
        self.iterator, self.range_name = iterator, range_name
        self.body, self.condition = body, condition

    def text(self):
        head = loop_head(self.iterator, self.range_name, self.condition)
        return f"forall({head}) {self.body.text()}"

    def holds(self, env):
        return all(self.body.holds(inner)
                   for inner in over(env, self.iterator, self.range_name, self.condition))


# ---- fixtures ----

class Variable:
    def __init__(self, name, var_type, low, high, index_range=None):
        self.name, self.var_type = name, var_type
        self.low, self.high = low, high          # bounds the statements impose
        self.index_range = index_range           # name of the range it is indexed by


class Fixture:
    def __init__(self, name, family, summary):
        self.name, self.family, self.summary = name, family, summary
        self.ranges = []        # (name, first, last)
        self.data = []          # (name, OPL type, value, indexed by range or None)
        self.variables = []
        self.sense = "maximize"
        self.objective = None
        self.statements = []
        self.claim = None       # check on every optimal point: returns an error text or None
        self.meta = {}

    # -- text --

    def model_text(self):
        lines = [f"// {self.summary}"]
        lines += [f"range {name} = {first}..{last};" for name, first, last in self.ranges]
        for name, opl_type, _, index in self.data:
            lines.append(f"{opl_type} {name}{'[' + index + ']' if index else ''} = ...;")
        for v in self.variables:
            index = f"[{v.index_range}]" if v.index_range else ""
            lines.append(f"dvar {v.var_type} {v.name}{index};")
        lines += ["", f"{self.sense} {self.objective.text()};", "", "subject to {"]
        lines += [f"  {statement.text()};" for statement in self.statements]
        lines.append("}")
        return "\n".join(lines) + "\n"

    def data_text(self):
        lines = []
        for name, _, value, index in self.data:
            text = "[" + ", ".join(repr(v) for v in value) + "]" if index else repr(value)
            lines.append(f"{name} = {text};")
        return "\n".join(lines) + "\n"

    # -- evaluation --

    def environment(self):
        env = {name: list(range(first, last + 1)) for name, first, last in self.ranges}
        for name, _, value, index in self.data:
            env[name] = dict(zip(env[index], value)) if index else value
        return env

    def slots(self, env):
        """(variable, key) for every scalar variable and every element of an indexed one."""
        for v in self.variables:
            if v.index_range:
                for key in env[v.index_range]:
                    yield v, key
            else:
                yield v, None

    def domain(self, variable, probes):
        if variable.var_type == "boolean":
            return [0, 1]
        if variable.var_type == "int":
            return list(range(variable.low, variable.high + 1))
        return float_candidates(self, variable, probes)

    def points(self, probes):
        env = self.environment()
        slots = list(self.slots(env))
        domains = [self.domain(v, probes) for v, _ in slots]
        for values in itertools.product(*domains):
            point = dict(env)
            for (v, key), value in zip(slots, values):
                if key is None:
                    point[v.name] = value
                else:
                    point[v.name] = dict(point.get(v.name, {}))
                    point[v.name][key] = value
            yield point, reported_solution(slots, values)

    def feasible(self, point):
        return all(statement.holds(point) for statement in self.statements)

    def better(self, a, b):
        return a > b if self.sense == "maximize" else a < b

    def best(self, probes):
        best_value, optimal = None, []
        for point, solution in self.points(probes):
            if not self.feasible(point):
                continue
            value = self.objective.value(point)
            if best_value is None or self.better(value, best_value + tie(best_value, self.sense)):
                best_value, optimal = value, [(point, solution)]
            elif abs(value - best_value) <= 1e-9 * max(1.0, abs(best_value)):
                optimal.append((point, solution))
        return best_value, optimal

    def expected(self):
        best_value, optimal = self.best(probes=False)
        probed_value, _ = self.best(probes=True)
        if probed_value is not None and (
                best_value is None or
                self.better(probed_value, best_value + tie(best_value, self.sense))):
            raise DesignError(f"{self.name}: the optimum is not attained "
                              f"(points near a boundary reach {probed_value})")
        if best_value is None:
            return {"status": "INFEASIBLE"}
        for point, _ in optimal:
            problem = self.claim(point) if self.claim else None
            if problem:
                raise DesignError(f"{self.name}: {problem}")
        return {"status": "OPTIMAL", "objective": number(best_value), "solution": optimal[0][1]}


def tie(value, sense):
    margin = 1e-9 * max(1.0, abs(value))
    return margin if sense == "maximize" else -margin


def number(value):
    return int(value) if float(value).is_integer() else value


def reported_solution(slots, values):
    solution = {}
    for (v, key), value in zip(slots, values):
        solution[v.name if key is None else f"{v.name}[{key}]"] = number(value)
    return solution


def compared_constants(fixture, variable):
    """Data and literal values that a statement compares this variable with."""
    env = fixture.environment()
    found = set()

    def visit(node):
        if isinstance(node, Compare):
            for mine, other in ((node.left, node.right), (node.right, node.left)):
                if refers_to(mine, variable) and isinstance(other, (Name, Lit)):
                    found.add(other.value(env))
        for child in ("inner", "antecedent", "consequent", "body"):
            if hasattr(node, child):
                visit(getattr(node, child))

    for statement in fixture.statements:
        visit(statement)
    return found


def refers_to(node, variable):
    return isinstance(node, (Name, At)) and node.name == variable.name


def float_candidates(fixture, variable, probes):
    low, high = variable.low, variable.high
    values = {low, high} | {c for c in compared_constants(fixture, variable) if low <= c <= high}
    if probes:
        for c in list(values):
            offset = PROBE * max(1.0, abs(c))
            values |= {c - offset, c + offset}
        ordered = sorted(values)
        values |= {(a + b) / 2 for a, b in zip(ordered, ordered[1:])}
    return sorted(v for v in values if low <= v <= high)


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


def data_type(var_type):
    return "float" if var_type == "float" else "int"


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


# ---- output ----

def generate():
    """{file name: text} for every fixture and the manifest."""
    rng = random.Random(SEED)
    files, entries = {}, []
    for family in FAMILIES:
        for fixture in family(rng):
            files[fixture.name + ".mod"] = fixture.model_text()
            files[fixture.name + ".dat"] = fixture.data_text()
            entry = {"name": fixture.name, "family": fixture.family,
                     "model": fixture.name + ".mod", "data": fixture.name + ".dat"}
            entry.update(fixture.meta)
            entry.update(fixture.expected())
            entries.append(entry)
    manifest = {"generator": "scripts/generators/boundary_families.py", "seed": SEED,
                "fixtures": entries}
    files["manifest.json"] = json.dumps(manifest, indent=2) + "\n"
    return files


def differences(out, files):
    present = set(os.listdir(out)) if os.path.isdir(out) else set()
    problems = [f"missing {name}" for name in sorted(set(files) - present)]
    problems += [f"not generated: {name}" for name in sorted(present - set(files))]
    for name in sorted(set(files) & present):
        with open(os.path.join(out, name), encoding="utf-8") as handle:
            if handle.read() != files[name]:
                problems.append(f"differs: {name}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=DEFAULT_OUT)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    files = generate()
    if args.check:
        problems = differences(args.out, files)
        for problem in problems:
            print(problem, file=sys.stderr)
        return 1 if problems else 0
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(args.out, name), "w", encoding="utf-8") as handle:
            handle.write(text)
    print(f"wrote {len(files) - 1} fixture files and manifest.json to {os.path.normpath(args.out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
