"""Shared machinery of the fixture-family generators: an expression tree that both prints OPL
and evaluates itself, fixtures whose expected optimum is found by enumerating every point, and
the writing and checking of a family's files."""

import argparse
import itertools
import json
import operator
import os
import random
import sys

OP_NAMES = {"<=": "le", "<": "lt", ">=": "ge", ">": "gt", "==": "eq", "!=": "ne"}
COMPARE = {"<=": operator.le, "<": operator.lt, ">=": operator.ge, ">": operator.gt,
           "==": operator.eq, "!=": operator.ne}
PROBE = 1e-7           # relative offset of the points that test whether an optimum is attained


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
        return float_candidates(variable, self.compared_values(variable), probes)

    def compared_values(self, variable):
        """Values a float variable is tried at besides its bounds."""
        return compared_constants(self, variable)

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


def float_candidates(variable, constants, probes):
    low, high = variable.low, variable.high
    values = {low, high} | {c for c in constants if low <= c <= high}
    if probes:
        for c in list(values):
            offset = PROBE * max(1.0, abs(c))
            values |= {c - offset, c + offset}
        ordered = sorted(values)
        values |= {(a + b) / 2 for a, b in zip(ordered, ordered[1:])}
    return sorted(v for v in values if low <= v <= high)


def data_type(var_type):
    return "float" if var_type == "float" else "int"


# ---- output ----

def generate(families, seed, generator):
    """{file name: text} for every fixture of the families and the manifest."""
    rng = random.Random(seed)
    files, entries = {}, []
    for family in families:
        for fixture in family(rng):
            files[fixture.name + ".mod"] = fixture.model_text()
            files[fixture.name + ".dat"] = fixture.data_text()
            entry = {"name": fixture.name, "family": fixture.family,
                     "model": fixture.name + ".mod", "data": fixture.name + ".dat"}
            entry.update(fixture.meta)
            entry.update(fixture.expected())
            entries.append(entry)
    manifest = {"generator": generator, "seed": seed, "fixtures": entries}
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


def main(description, default_out, generate_files):
    """Writes the files of generate_files() to --out, or with --check compares them."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out", default=default_out)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    files = generate_files()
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
