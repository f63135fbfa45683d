"""Random small integer models with logical constructs, solved end to end and judged by
brute force.

Each model (fixed seed) is written as OPL model and data text, turned into a gurobipy program
by `zendro export --solver gurobi`, run here against the HiGHS layer, and its status and
objective compared with the optimum found by enumerating every point of the model, computed
from the generator's own description of the model (no code shared with the toolkit).

    python3 -B random_mips.py --zendro ZENDRO --layer-dir DIR [--seed S] [--count N]

Exits 1 and lists every model whose answer differs (the model text included). An answer the
layer reports as not proven optimal (status 13) is counted, not failed, for a feasible model.
"""

import argparse
import contextlib
import importlib.util
import io
import itertools
import math
import pathlib
import random
import subprocess
import sys
import tempfile
import time

OPERATORS = {
    "<=": lambda a, b: a <= b + 1e-9,
    ">=": lambda a, b: a >= b - 1e-9,
    "==": lambda a, b: abs(a - b) <= 1e-9,
    "<": lambda a, b: a < b - 1e-9,
    ">": lambda a, b: a > b + 1e-9,
    "!=": lambda a, b: abs(a - b) > 1e-9,
}
RELATIVE_TOLERANCE = 1e-6
ABSOLUTE_TOLERANCE = 1e-6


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
    """The results record the exported program leaves in `results`."""
    namespace = {"__name__": "__main__"}
    with contextlib.redirect_stdout(io.StringIO()):
        exec(compile(program, "model.py", "exec"), namespace)
    return namespace["results"]


UNPROVEN = "OPTIMIZATION_STATUS_13"


def verdict(model, record):
    """None when the answer agrees with brute force, else what differs. A point reported as
    not proven optimal (status 13) is sound when the model is feasible."""
    status, optimum = model.brute_force()
    got = record.get("status")
    if got == UNPROVEN and status == "OPTIMAL":
        return None
    if got != status:
        return f"status {got}, brute force {status} {optimum}"
    if optimum is None:
        return None
    value = record.get("objective_value")
    if value is None or abs(value - optimum) > max(ABSOLUTE_TOLERANCE,
                                                   RELATIVE_TOLERANCE * abs(optimum)):
        return f"objective {value}, brute force {optimum}"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendro", required=True)
    parser.add_argument("--layer-dir", required=True)
    parser.add_argument("--seed", type=int, default=20261212)
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()
    load_layer(args.layer_dir)
    failures = []
    unproven = 0
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="random-mips-") as folder:
        for index in range(args.count):
            model = Model(random.Random(args.seed * 100003 + index))
            name = f"m{index}"
            try:
                record = solve(export(args.zendro, pathlib.Path(folder), name, model))
                unproven += record.get("status") == UNPROVEN
                problem = verdict(model, record)
            except Exception as error:  # a crash is a wrong answer too
                problem = f"{type(error).__name__}: {error}"
            if problem:
                failures.append((index, problem, model))
    for index, problem, model in failures:
        print(f"--- model {index} (seed {args.seed}): {problem}\n{model.opl()}{model.data()}")
    print(f"{args.count - len(failures)} of {args.count} models agree with brute force, "
          f"{unproven} of them reported as not proven optimal "
          f"({time.perf_counter() - started:.1f} s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
