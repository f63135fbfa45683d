#!/usr/bin/python3
"""Measures how the HiGHS layer proves everyday integer models too large to judge by brute force.

    bench/prove_larger.py --zendro build/bin/zendro [--seed 1] [--count 10]
                          [--shapes balance,timetable,roster,spread | all] [--jobs 4]
                          [--time-limit 120] [--keep DIR]
    bench/prove_larger.py --zendro build/bin/zendro --self-check

From a fixed seed the script draws random models of four shapes, each with 1e4 to 1e6
combinations of values of its own integer variables:

  balance    tasks of whole or half durations given to workers (who[t]), floats maxLoad and
             minLoad (free, non-negative or bounded) above and below every worker's load; the
             spread, maxLoad or -minLoad minimised, now and then with assignment costs, bans
             from a tuple set and a capacity;
  timetable  courses in slots, weighted clash penalties from a tuple set, now and then pairs
             kept apart and late-slot costs, a weighted busiest-slot float;
  roster     people given a shift a day, cover per day and shift, preferences, changes of
             shift between consecutive days penalised through a filtered, shifted sum;
  spread     courses in slots with busiest - quietest minimised (free or non-negative floats),
             now and then over course sizes and with clash penalties.

Each model is written as OPL (with a .dat for some) and, from the same description, as a GNU
MathProg twin of its own formulation (a binary per variable and value). zendro solves the OPL
model (`solve --solver scipy --json`, --time-limit seconds each, --jobs models at once) and
glpsol the twin. An answer is right when it is OPTIMAL with glpsol's optimum (within 1e-6
relative) or INFEASIBLE as glpsol says; not proven when OPTIMIZATION_STATUS_13, or the time
limit with a point, for a feasible model (whether the objective of its best point, from the
record or named in the message, is glpsol's optimum is shown); wrong when it is OPTIMAL or
INFEASIBLE otherwise, or not proven for an infeasible model; an error otherwise.

Prints per shape the counts and the median and longest zendro solve, then every model that is
not right with its files, copied into --keep DIR (a new temporary folder by default) with
zendro's output, for a rerun. Exits 1 on any wrong answer or error, else 2 when glpsol left a
twin unsettled (counted as unjudged).

--self-check instead draws 12 tiny models of each shape and checks that glpsol on every twin
and zendro on every OPL model agree with an enumeration of every point of the description: on
the optimum, and on the objective (or infeasibility) at 3 drawn points, held by added rows, so
that rows which do not bind at the optimum are checked too. It also checks that every size the
benchmark draws has 1e4 to 1e6 combinations.
"""

import argparse
import concurrent.futures
import dataclasses
import itertools
import json
import math
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from fractions import Fraction

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from glpk_answers import Reference, glpsol_reference, same_value  # noqa: E402

COMBINATIONS = (10 ** 4, 10 ** 6)

# (integer variables, values each), or (people, days, shifts), drawn for the benchmark and for
# the self-check.
COURSE_SIZES = [(9, 4), (10, 3), (12, 3), (7, 6), (9, 3), (8, 4), (7, 5), (11, 3)]
SIZES = {
    "balance": [(10, 3), (12, 3), (8, 4), (9, 4), (16, 2), (19, 2), (11, 3), (14, 2)],
    "timetable": COURSE_SIZES,
    "roster": [(3, 4, 3), (2, 5, 3), (3, 3, 3), (2, 7, 2), (3, 5, 2), (4, 4, 2), (2, 6, 3),
               (4, 3, 3), (3, 6, 2)],
    "spread": COURSE_SIZES,
}
TINY_COURSES = [(5, 3), (6, 2), (4, 4)]
TINY_SIZES = {
    "balance": [(6, 2), (5, 3), (4, 4), (7, 2)],
    "timetable": TINY_COURSES,
    "roster": [(2, 2, 3), (2, 3, 2), (2, 3, 3), (3, 2, 2)],
    "spread": TINY_COURSES,
}
TINY_COUNT = 12
POINTS_PER_TINY_MODEL = 3


def weighted_text(weight, text):
    """`weight*text`, or the text alone for a weight of 1."""
    return text if weight == 1 else f"{number_text(weight)}*{text}"


def number_text(value):
    """A Fraction whose denominator is a power of two, as exact decimal text."""
    value = Fraction(value)
    return str(value.numerator) if value.denominator == 1 else repr(float(value))


def opl_array(values):
    return "[" + ", ".join(map(number_text, values)) + "]"


def opl_matrix(rows):
    return "[" + ", ".join(map(opl_array, rows)) + "]"


def opl_tuples(items):
    return "{" + ", ".join("<" + ", ".join(map(number_text, item)) + ">" for item in items) + "}"


def mathprog_vector(name, values):
    pairs = " ".join(f"{i} {number_text(v)}" for i, v in enumerate(values, 1))
    return f"param {name} := {pairs};"


def mathprog_table(name, rows):
    columns = " ".join(str(j) for j in range(1, len(rows[0]) + 1))
    body = " ".join(f"{i} " + " ".join(map(number_text, row)) for i, row in enumerate(rows, 1))
    return f"param {name} : {columns} := {body};"


def mathprog_pairs(name, pairs):
    return f"set {name} := " + " ".join(f"({a},{b})" for a, b in pairs) + ";"


@dataclasses.dataclass(frozen=True)
class FloatVar:
    """A float of the model: free, non-negative, or in 0..high."""
    name: str
    kind: str
    high: Fraction

    @classmethod
    def drawn(cls, rng, name, high, kinds=("float", "float+", "bounded")):
        return cls(name, rng.choice(kinds), Fraction(high))

    def opl(self):
        if self.kind == "bounded":
            return f"dvar float {self.name} in 0..{number_text(self.high)};"
        return f"dvar {self.kind} {self.name};"

    def mathprog(self):
        bounds = {"float": "", "float+": " >= 0", "bounded": f" >= 0, <= {number_text(self.high)}"}
        return f"var {self.name}{bounds[self.kind]};"

    def best(self, coefficient, below=(), above=()):
        """coefficient times the float's best value in a minimised objective, the float held at
        least every value of `below` and at most every value of `above`; None when no value
        meets them all."""
        low = max([*below] + ([0] if self.kind != "float" else []), default=None)
        high = min([*above] + ([self.high] if self.kind == "bounded" else []), default=None)
        if low is not None and high is not None and low > high:
            return None
        if coefficient == 0:
            return Fraction(0)
        end = low if coefficient > 0 else high
        assert end is not None, f"the objective drives {self.name} without a bound"
        return coefficient * end


class OplText:
    """An OPL model's lines, its parameters' values inline or in a data file."""

    def __init__(self, from_data):
        self.from_data = from_data
        self.lines = []
        self.data_lines = []

    def parameter(self, declaration, name, value_text):
        if self.from_data:
            self.lines.append(f"{declaration} {name} = ...;")
            self.data_lines.append(f"{name.split('[')[0]} = {value_text};")
        else:
            self.lines.append(f"{declaration} {name} = {value_text};")

    def model(self, objective, rows):
        return "\n".join(self.lines + ["", f"minimize {objective};", "", "subject to {"]
                         + [f"  {row};" for row in rows] + ["}", ""])

    def data(self):
        return "\n".join(self.data_lines + [""]) if self.from_data else None


class Shape:
    """A random model over `count` integer variables in 1..`size`: its OPL text (model, data or
    None), its MathProg twin, and its optimum by enumerating every point."""

    count = 0
    size = 0

    def combinations(self):
        return self.size ** self.count

    def points(self):
        return itertools.product(range(1, self.size + 1), repeat=self.count)

    def brute_force(self):
        values = [v for v in map(self.value, self.points()) if v is not None]
        return Reference("OPTIMAL", min(values)) if values else Reference("INFEASIBLE", None)

    def value(self, point):
        """The objective at `point` (a tuple of the integer variables' values), None when the
        point breaks a row."""
        raise NotImplementedError

    def opl(self):
        raise NotImplementedError

    def mathprog(self):
        raise NotImplementedError

    def pins(self, point):
        """Rows holding the integer variables at `point`: OPL rows and MathProg rows."""
        raise NotImplementedError


def mathprog_text(model_lines, data_lines):
    return "\n".join(model_lines + ["solve;", "", "data;"] + data_lines + ["end;", ""])


# --- load balancing ------------------------------------------------------------------------

BALANCE_OBJECTIVES = {  # OPL text, coefficients of maxLoad and minLoad
    "spread": ("maxLoad - minLoad", 1, -1), "max": ("maxLoad", 1, 0), "min": ("-minLoad", 0, -1)}
BALANCE_LOAD = "sum(t in Tasks) dur[t]*(who[t] == w)"


def drawn_duration(rng, halves):
    """1 to 9, with a half added now and then when `halves`."""
    return rng.randint(1, 9) + (Fraction(1, 2) if halves and rng.random() < 0.5 else 0)


class Balance(Shape):
    """Tasks given to workers, floats above and below every worker's load."""

    def __init__(self, rng, sizes):
        self.count, self.size = rng.choice(sizes)
        self.from_data = rng.random() < 0.5
        halves = rng.random() < 0.5
        self.dur = [drawn_duration(rng, halves) for _ in range(self.count)]
        total = sum(self.dur)
        self.max_load = FloatVar.drawn(rng, "maxLoad", rng.choice([total, 1000]))
        self.min_load = FloatVar.drawn(rng, "minLoad", rng.choice([total, 1000]))
        self.objective = rng.choice(["spread", "spread", "max", "min"])
        self.cost = None
        if rng.random() < 0.4:
            self.cost = [[Fraction(rng.choice([0, 1, 2, 3, Fraction(1, 2)]))
                          for _ in range(self.size)] for _ in range(self.count)]
        self.bans = self.drawn_bans(rng) if rng.random() < 0.4 else None
        self.capacity = None
        if rng.random() < 0.3:
            least = max(math.ceil(total / self.size), math.ceil(max(self.dur)))
            self.capacity = Fraction(rng.randint(least, least + math.ceil(max(self.dur))))

    def drawn_bans(self, rng):
        """Up to half as many (task, worker) bans as tasks, each task left a worker."""
        left = [rng.randint(1, self.size) for _ in range(self.count)]
        every = [(t, w) for t in range(1, self.count + 1) for w in range(1, self.size + 1)
                 if w != left[t - 1]]
        return sorted(rng.sample(every, rng.randint(0, self.count // 2)))

    def loads(self, point):
        found = [Fraction(0)] * self.size
        for task, worker in enumerate(point):
            found[worker - 1] += self.dur[task]
        return found

    def value(self, point):
        loads = self.loads(point)
        if self.bans and any(point[t - 1] == w for t, w in self.bans):
            return None
        if self.capacity is not None and max(loads) > self.capacity:
            return None
        _text, high, low = BALANCE_OBJECTIVES[self.objective]
        floats = [self.max_load.best(high, below=loads), self.min_load.best(low, above=loads)]
        if None in floats:
            return None
        costs = sum(self.cost[t][w - 1] for t, w in enumerate(point)) if self.cost else 0
        return sum(floats) + costs

    def opl(self):
        text = OplText(self.from_data)
        text.parameter("int", "nTasks", str(self.count))
        text.parameter("int", "nWorkers", str(self.size))
        text.lines += ["range Tasks = 1..nTasks;", "range W = 1..nWorkers;"]
        text.parameter("float", "dur[Tasks]", opl_array(self.dur))
        objective = BALANCE_OBJECTIVES[self.objective][0]
        if self.cost:
            text.parameter("float", "cost[Tasks][W]", opl_matrix(self.cost))
            objective += " + sum(t in Tasks, w in W) cost[t][w]*(who[t] == w)"
        rows = [f"forall(w in W) maxLoad >= {BALANCE_LOAD}",
                f"forall(w in W) minLoad <= {BALANCE_LOAD}"]
        if self.bans is not None:
            text.lines.append("tuple Ban { int t; int w; }")
            text.parameter("{Ban}", "Banned", opl_tuples(self.bans))
            rows.append("forall(b in Banned) who[b.t] != b.w")
        if self.capacity is not None:
            text.parameter("float", "capacity", number_text(self.capacity))
            rows.append(f"forall(w in W) {BALANCE_LOAD} <= capacity")
        text.lines += ["", "dvar int who[Tasks] in 1..nWorkers;", self.max_load.opl(),
                       self.min_load.opl()]
        return text.model(objective, rows), text.data()

    def mathprog(self):
        _text, high, low = BALANCE_OBJECTIVES[self.objective]
        load = "sum{t in Tasks} dur[t]*x[t,w]"
        goal = f"{number_text(high)}*maxLoad + {number_text(low)}*minLoad"
        lines = [f"set Tasks := 1..{self.count};", f"set W := 1..{self.size};",
                 "param dur{Tasks};", "param cost{Tasks, W}, default 0;", "set Banned dimen 2;",
                 "var x{Tasks, W} binary;", self.max_load.mathprog(), self.min_load.mathprog(),
                 f"minimize goal: {goal} + sum{{t in Tasks, w in W}} cost[t,w]*x[t,w];",
                 "s.t. given{t in Tasks}: sum{w in W} x[t,w] = 1;",
                 f"s.t. above{{w in W}}: maxLoad >= {load};",
                 f"s.t. below{{w in W}}: minLoad <= {load};",
                 "s.t. banned{(t, w) in Banned}: x[t,w] = 0;"]
        if self.capacity is not None:
            lines.append(f"s.t. capped{{w in W}}: {load} <= {number_text(self.capacity)};")
        data = [mathprog_vector("dur", self.dur), mathprog_pairs("Banned", self.bans or [])]
        if self.cost:
            data.append(mathprog_table("cost", self.cost))
        return mathprog_text(lines, data)

    def pins(self, point):
        return ([f"who[{t}] == {w}" for t, w in enumerate(point, 1)],
                [f"x[{t},{w}] = 1" for t, w in enumerate(point, 1)])


# --- courses in slots -----------------------------------------------------------------------

CLASH_WEIGHTS = [1, 2, 3, Fraction(1, 2), Fraction(5, 2)]
CLASH_SUM = "sum(k in Clashes) k.w*(slot[k.a] == slot[k.b])"
# The twin's clash term: both[k,t] is 1 exactly when both courses of clash k are in slot t.
MATHPROG_CLASHES = [
    "set K := 1..nClashes;", "param ca{K};", "param cb{K};", "param cw{K};",
    "var both{K, T} >= 0, <= 1;",
    "s.t. inA{k in K, t in T}: both[k,t] <= y[ca[k],t];",
    "s.t. inB{k in K, t in T}: both[k,t] <= y[cb[k],t];",
    "s.t. inAB{k in K, t in T}: both[k,t] >= y[ca[k],t] + y[cb[k],t] - 1;"]
MATHPROG_CLASH_SUM = "sum{k in K, t in T} cw[k]*both[k,t]"


class Courses(Shape):
    """Courses each given a slot (slot[c]), with weighted clashes of pairs from a tuple set."""

    def __init__(self, rng, sizes):
        self.count, self.size = rng.choice(sizes)
        self.from_data = rng.random() < 0.5
        self.clashes = []

    def draw_clashes(self, rng, least):
        every = list(itertools.combinations(range(1, self.count + 1), 2))
        pairs = rng.sample(every, rng.randint(least, min(2 * self.count, len(every))))
        self.clashes = [(b, a, Fraction(rng.choice(CLASH_WEIGHTS))) if rng.random() < 0.5
                        else (a, b, Fraction(rng.choice(CLASH_WEIGHTS))) for a, b in pairs]

    def clash_penalty(self, point):
        return sum(w for a, b, w in self.clashes if point[a - 1] == point[b - 1])

    def course_text(self):
        text = OplText(self.from_data)
        text.parameter("int", "nCourses", str(self.count))
        text.parameter("int", "nSlots", str(self.size))
        text.lines += ["range C = 1..nCourses;", "range T = 1..nSlots;",
                       "tuple Clash { int a; int b; float w; }"]
        text.parameter("{Clash}", "Clashes", opl_tuples(self.clashes))
        return text

    def course_mathprog(self):
        return [f"param nClashes := {len(self.clashes)};", f"set C := 1..{self.count};",
                f"set T := 1..{self.size};", "var y{C, T} binary;",
                "s.t. given{c in C}: sum{t in T} y[c,t] = 1;"] + MATHPROG_CLASHES

    def clash_data(self):
        return [mathprog_vector(name, [c[i] for c in self.clashes])
                for i, name in enumerate(["ca", "cb", "cw"])]

    def pins(self, point):
        return ([f"slot[{c}] == {t}" for c, t in enumerate(point, 1)],
                [f"y[{c},{t}] = 1" for c, t in enumerate(point, 1)])

    def slot_counts(self, point, sizes=None):
        found = [Fraction(0)] * self.size
        for course, slot in enumerate(point):
            found[slot - 1] += sizes[course] if sizes else 1
        return found


class Timetable(Courses):
    """Clash penalties, pairs kept apart, late-slot costs and a weighted busiest slot."""

    def __init__(self, rng, sizes):
        super().__init__(rng, sizes)
        self.draw_clashes(rng, least=self.count // 2)
        self.apart = None
        if rng.random() < 0.5:
            self.apart = rng.sample(list(itertools.permutations(range(1, self.count + 1), 2)),
                                    rng.randint(0, 3))
        self.late = None
        if rng.random() < 0.4:
            self.late = [Fraction(rng.choice([0, 1, 2, Fraction(1, 2)])) for _ in range(self.count)]
        self.busiest = FloatVar.drawn(rng, "busiest", self.count)
        self.weight = Fraction(rng.choice([1, Fraction(3, 2), 2, Fraction(1, 2), 3]))

    def value(self, point):
        if self.apart and any(point[a - 1] == point[b - 1] for a, b in self.apart):
            return None
        busiest = self.busiest.best(self.weight, below=self.slot_counts(point))
        if busiest is None:
            return None
        late = sum(w for w, s in zip(self.late, point) if s == self.size) if self.late else 0
        return self.clash_penalty(point) + busiest + late

    def opl(self):
        text = self.course_text()
        objective = f"{CLASH_SUM} + {weighted_text(self.weight, 'busiest')}"
        rows = ["forall(t in T) busiest >= sum(c in C) (slot[c] == t)"]
        if self.apart is not None:
            text.lines.append("tuple Pair { int a; int b; }")
            text.parameter("{Pair}", "Apart", opl_tuples(self.apart))
            rows.append("forall(p in Apart) slot[p.a] != slot[p.b]")
        if self.late:
            text.parameter("float", "late[C]", opl_array(self.late))
            objective += " + sum(c in C) late[c]*(slot[c] == nSlots)"
        text.lines += ["", "dvar int slot[C] in 1..nSlots;", self.busiest.opl()]
        return text.model(objective, rows), text.data()

    def mathprog(self):
        lines = self.course_mathprog() + [
            "param late{C}, default 0;", "set Apart dimen 2;", self.busiest.mathprog(),
            f"minimize goal: {MATHPROG_CLASH_SUM} + {number_text(self.weight)}*busiest"
            f" + sum{{c in C}} late[c]*y[c,{self.size}];",
            "s.t. busy{t in T}: busiest >= sum{c in C} y[c,t];",
            "s.t. apart{(a, b) in Apart, t in T}: y[a,t] + y[b,t] <= 1;"]
        data = self.clash_data() + [mathprog_pairs("Apart", self.apart or [])]
        if self.late:
            data.append(mathprog_vector("late", self.late))
        return mathprog_text(lines, data)


class Spread(Courses):
    """busiest - quietest over the slots' counts or sizes, now and then with clash penalties."""

    def __init__(self, rng, sizes):
        super().__init__(rng, sizes)
        if rng.random() < 0.5:
            self.draw_clashes(rng, least=0)
        self.sizes = None
        if rng.random() < 0.4:
            self.sizes = [rng.randint(1, 3) for _ in range(self.count)]
        self.busiest = FloatVar.drawn(rng, "busiest", 0, kinds=("float", "float+"))
        self.quietest = FloatVar.drawn(rng, "quietest", 0, kinds=("float", "float+"))

    def value(self, point):
        loads = self.slot_counts(point, self.sizes)
        return (self.busiest.best(1, below=loads) + self.quietest.best(-1, above=loads)
                + self.clash_penalty(point))

    def opl(self):
        text = self.course_text()
        load = "sum(c in C) (slot[c] == t)"
        if self.sizes:
            text.parameter("int", "size[C]", opl_array(self.sizes))
            load = "sum(c in C) size[c]*(slot[c] == t)"
        objective = "busiest - quietest" + (f" + {CLASH_SUM}" if self.clashes else "")
        rows = [f"forall(t in T) busiest >= {load}", f"forall(t in T) quietest <= {load}"]
        text.lines += ["", "dvar int slot[C] in 1..nSlots;", self.busiest.opl(),
                       self.quietest.opl()]
        return text.model(objective, rows), text.data()

    def mathprog(self):
        load = "sum{c in C} size[c]*y[c,t]"
        lines = self.course_mathprog() + [
            "param size{C}, default 1;", self.busiest.mathprog(), self.quietest.mathprog(),
            f"minimize goal: busiest - quietest + {MATHPROG_CLASH_SUM};",
            f"s.t. busy{{t in T}}: busiest >= {load};",
            f"s.t. quiet{{t in T}}: quietest <= {load};"]
        data = self.clash_data() + ([mathprog_vector("size", self.sizes)] if self.sizes else [])
        return mathprog_text(lines, data)


# --- rosters --------------------------------------------------------------------------------

CHANGE_SUMS = {  # whether d is the earlier day: the sum's head and its two shifts
    True: ("p in People, d in Days: d < nDays", "shift[p][d]", "shift[p][d+1]"),
    False: ("p in People, d in Days: d > 1", "shift[p][d-1]", "shift[p][d]"),
}


class Roster(Shape):
    """People given a shift each day (shift[p][d]), cover per day and shift, preferences, and
    a penalty for every change of shift between consecutive days."""

    def __init__(self, rng, sizes):
        self.people, self.days, self.size = rng.choice(sizes)
        self.count = self.people * self.days
        self.from_data = rng.random() < 0.5
        self.need = [self.drawn_cover(rng) for _ in range(self.days)]
        self.pref = self.drawn_preferences(rng)
        self.change = Fraction(rng.choice([Fraction(1, 2), 1, Fraction(3, 2), 2]))
        self.forward = rng.random() < 0.5
        self.most = None
        if rng.random() < 0.4:
            least = max(max(day) for day in self.need)
            fair = max(least, -(-self.people // self.size))
            self.most = [rng.randint(fair, fair + 1) for _ in range(self.size)]

    def drawn_preferences(self, rng):
        """Each person's cost of each shift: the shift's own, shared by all, and a little more
        or less of a person's own."""
        shared = [rng.choice([0, 1, 2, 3]) for _ in range(self.size)]
        return [[Fraction(cost + rng.choice([0, 0, 1, Fraction(1, 2)])) for cost in shared]
                for _ in range(self.people)]

    def drawn_cover(self, rng):
        """One day's need per shift, at most the number of people in all."""
        need = [0] * self.size
        for _ in range(rng.randint(0, self.people)):
            need[rng.randrange(self.size)] += 1
        return need

    def shift(self, point, person, day):
        return point[(person - 1) * self.days + day - 1]

    def value(self, point):
        for day in range(1, self.days + 1):
            counts = [0] * (self.size + 1)
            for person in range(1, self.people + 1):
                counts[self.shift(point, person, day)] += 1
            if any(c < n for c, n in zip(counts[1:], self.need[day - 1])):
                return None
            if self.most and any(c > m for c, m in zip(counts[1:], self.most)):
                return None
        preferences = sum(self.pref[p - 1][self.shift(point, p, d) - 1]
                          for p in range(1, self.people + 1) for d in range(1, self.days + 1))
        changes = sum(self.shift(point, p, d) != self.shift(point, p, d + 1)
                      for p in range(1, self.people + 1) for d in range(1, self.days))
        return preferences + self.change * changes

    def opl(self):
        text = OplText(self.from_data)
        for name, value in (("nPeople", self.people), ("nDays", self.days),
                            ("nShifts", self.size)):
            text.parameter("int", name, str(value))
        text.lines += ["range People = 1..nPeople;", "range Days = 1..nDays;",
                       "range Shifts = 1..nShifts;"]
        text.parameter("int", "need[Days][Shifts]", opl_matrix(self.need))
        text.parameter("float", "pref[People][Shifts]", opl_matrix(self.pref))
        rows = ["forall(d in Days, s in Shifts) sum(p in People) (shift[p][d] == s) >= need[d][s]"]
        if self.most:
            text.parameter("int", "most[Shifts]", opl_array(self.most))
            rows.append("forall(d in Days, s in Shifts) sum(p in People) (shift[p][d] == s)"
                        " <= most[s]")
        head, early, late = CHANGE_SUMS[self.forward]
        change = weighted_text(self.change, f"(1 - ({early} == {late}))")
        objective = ("sum(p in People, d in Days, s in Shifts) pref[p][s]*(shift[p][d] == s)"
                     f" + sum({head}) {change}")
        text.lines += ["", "dvar int shift[People][Days] in 1..nShifts;"]
        return text.model(objective, rows), text.data()

    def mathprog(self):
        lines = [
            f"set P := 1..{self.people};", f"set D := 1..{self.days};", f"set S := 1..{self.size};",
            "param need{D, S};", "param pref{P, S};", f"param most{{S}}, default {self.people};",
            "var x{P, D, S} binary;",
            "var same{p in P, d in D, s in S: d < card(D)} >= 0, <= 1;",
            f"minimize goal: sum{{p in P, d in D, s in S}} pref[p,s]*x[p,d,s]"
            f" + {number_text(self.change)}*sum{{p in P, d in D: d < card(D)}}"
            f" (1 - sum{{s in S}} same[p,d,s]);",
            "s.t. given{p in P, d in D}: sum{s in S} x[p,d,s] = 1;",
            "s.t. cover{d in D, s in S}: sum{p in P} x[p,d,s] >= need[d,s];",
            "s.t. capped{d in D, s in S}: sum{p in P} x[p,d,s] <= most[s];",
            "s.t. early{p in P, d in D, s in S: d < card(D)}: same[p,d,s] <= x[p,d,s];",
            "s.t. late{p in P, d in D, s in S: d < card(D)}: same[p,d,s] <= x[p,d+1,s];",
            "s.t. both{p in P, d in D, s in S: d < card(D)}:"
            " same[p,d,s] >= x[p,d,s] + x[p,d+1,s] - 1;"]
        data = [mathprog_table("need", self.need), mathprog_table("pref", self.pref)]
        if self.most:
            data.append(mathprog_vector("most", self.most))
        return mathprog_text(lines, data)

    def pins(self, point):
        people_days = itertools.product(range(1, self.people + 1), range(1, self.days + 1))
        held = [(p, d, s) for (p, d), s in zip(people_days, point)]
        return ([f"shift[{p}][{d}] == {s}" for p, d, s in held],
                [f"x[{p},{d},{s}] = 1" for p, d, s in held])


SHAPES = {"balance": Balance, "timetable": Timetable, "roster": Roster, "spread": Spread}


# --- solving and judging --------------------------------------------------------------------

@dataclasses.dataclass
class Instance:
    shape: str
    number: int
    model: Shape
    point: tuple | None = None  # the integer variables held at these values

    @property
    def stem(self):
        stem = f"{self.shape}-{self.number:03d}"
        return stem if self.point is None else stem + "-at-" + "".join(map(str, self.point))

    def texts(self):
        """The OPL model, its data (or None) and the MathProg twin."""
        model, data = self.model.opl()
        twin = self.model.mathprog()
        if self.point is None:
            return model, data, twin
        opl_rows, twin_rows = self.model.pins(self.point)
        return (inserted(model, "}", [f"  {row};\n" for row in opl_rows]), data,
                inserted(twin, "solve;", [f"s.t. pin{i}: {row};\n"
                                          for i, row in enumerate(twin_rows, 1)]))

    def exact(self):
        """The optimum by enumeration, or the objective at the point."""
        if self.point is None:
            return self.model.brute_force()
        value = self.model.value(self.point)
        return Reference("INFEASIBLE", None) if value is None else Reference("OPTIMAL", value)


def inserted(text, marker, lines):
    """`text` with `lines` before the last `marker`."""
    at = text.rindex(marker)
    return text[:at] + "".join(lines) + text[at:]


@dataclasses.dataclass
class Files:
    model: pathlib.Path
    data: pathlib.Path | None
    twin: pathlib.Path

    def all(self):
        return [f for f in (self.model, self.data, self.twin) if f is not None]


@dataclasses.dataclass
class Answer:
    status: str
    value: float | None
    seconds: float
    output: str   # zendro's standard output and error
    message: str  # the record's message, or the last line of the output


@dataclasses.dataclass
class Outcome:
    instance: Instance
    files: Files
    reference: Reference | None
    answer: Answer
    verdict: str


VERDICTS = ["right", "not proven", "wrong", "error", "unjudged"]
NOT_PROVEN = "OPTIMIZATION_STATUS_13"
TIME_LIMIT = "OPTIMIZATION_STATUS_9"
# The record holds a point only when OPTIMAL; a not proven answer's message names the objective
# of its best point, or of the points of HiGHS's two solves that hold every constraint (every
# model here is minimised, so the best is the least of those).
BEST_POINT = re.compile(r"best point found \(objective ([^)\s]+)\)")
DISAGREEING = re.compile(r"disagree \([^:;]*: ([^;]*); [^:;]*: ([^)]*)\)")
CHECKED_POINT = re.compile(r"objective (\S+)$")


def drawn_instances(shapes, seed, count, sizes):
    """`count` models of each shape; each shape draws from its own seeded stream, so a larger
    count or fewer shapes keep the same first models."""
    for shape in shapes:
        rng = random.Random(f"{seed}/{shape}")
        for number in range(1, count + 1):
            yield Instance(shape, number, SHAPES[shape](rng, sizes[shape]))


def write_files(instance, folder):
    model_text, data_text, twin_text = instance.texts()
    files = Files(folder / f"{instance.stem}.mod",
                  folder / f"{instance.stem}.dat" if data_text is not None else None,
                  folder / f"{instance.stem}-twin.mod")
    files.model.write_text(model_text)
    if files.data:
        files.data.write_text(data_text)
    files.twin.write_text(twin_text)
    return files


def zendro_answer(zendro, files, seconds):
    argv = [zendro, "solve", files.model] + ([files.data] if files.data else []) + [
        "--solver", "scipy", "--json", "--time-limit", str(seconds)]
    started = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True, check=False)
    elapsed = time.perf_counter() - started
    output = (done.stdout + done.stderr).strip()
    last_line = output.splitlines()[-1] if output else ""
    if done.returncode != 0:
        return Answer("failed", None, elapsed, output, last_line)
    try:
        record = json.loads(done.stdout)
    except json.JSONDecodeError:
        return Answer("unreadable", None, elapsed, output, last_line)
    message = str(record.get("message", ""))
    return Answer(record.get("status"), record.get("objective_value", best_point(message)),
                  elapsed, output, message)


def best_point(message):
    """The objective of the best point a not proven answer's message names, or None."""
    if found := BEST_POINT.search(message):
        return float(found.group(1))
    if found := DISAGREEING.search(message):
        checked = [CHECKED_POINT.match(part) for part in found.groups()]
        return min((float(c.group(1)) for c in checked if c), default=None)
    return None


def verdict(reference, answer):
    if reference is None:
        return "unjudged"
    feasible = reference.status == "OPTIMAL"
    if answer.status == "OPTIMAL":
        return "right" if feasible and same_value(answer.value, reference.value) else "wrong"
    if answer.status == "INFEASIBLE":
        return "wrong" if feasible else "right"
    if answer.status == NOT_PROVEN or answer.status == TIME_LIMIT and answer.value is not None:
        return "not proven" if feasible else "wrong"
    return "error"


def judged(instance, folder, zendro, seconds):
    files = write_files(instance, folder)
    reference = glpsol_reference(files.twin)
    answer = zendro_answer(zendro, files, seconds)
    return Outcome(instance, files, reference, answer, verdict(reference, answer))


def all_judged(instances, folder, zendro, seconds, jobs):
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda i: judged(i, folder, zendro, seconds), instances))


# --- the report ----------------------------------------------------------------------------

def shape_table(outcomes, shapes):
    lines = [f"{'shape':<10} {'models':>6} {'combinations':>17} "
             + " ".join(f"{v:>10}" for v in VERDICTS) + f" {'median s':>9} {'max s':>8}"]
    for shape in shapes:
        mine = [o for o in outcomes if o.instance.shape == shape]
        combinations = [o.instance.model.combinations() for o in mine]
        seconds = [o.answer.seconds for o in mine]
        spread = f"{min(combinations):.1e}..{max(combinations):.1e}"
        lines.append(f"{shape:<10} {len(mine):>6} {spread:>17} "
                     + " ".join(f"{sum(o.verdict == v for o in mine):>10}" for v in VERDICTS)
                     + f" {statistics.median(seconds):>9.2f} {max(seconds):>8.2f}")
    return "\n".join(lines)


def kept_files(outcome, keep):
    """Copies the model's files and zendro's output into `keep`; their new paths."""
    keep.mkdir(parents=True, exist_ok=True)
    copies = [pathlib.Path(shutil.copy(f, keep)) for f in outcome.files.all()]
    answer = keep / f"{outcome.instance.stem}.out"
    answer.write_text(outcome.answer.output + "\n")
    return copies + [answer]


def outcome_lines(outcome, zendro, keep):
    instance, answer, reference = outcome.instance, outcome.answer, outcome.reference
    judged_by = "glpsol left it unsettled" if reference is None else (
        f"glpsol {reference.status} {reference.value if reference.value is not None else ''}")
    found = f"{answer.status} {answer.value}"
    if outcome.verdict == "not proven" and answer.value is None:
        found += " (no objective named)"
    elif outcome.verdict == "not proven":
        found += (" (glpsol's optimum)" if same_value(answer.value, reference.value)
                  else " (not glpsol's optimum)")
    copies = kept_files(outcome, keep)
    model, data = copies[0], copies[1] if outcome.files.data else None
    rerun = f"{zendro} solve {model}" + (f" {data}" if data else "") + " --solver scipy --json"
    return [f"{outcome.verdict}: {instance.stem} ({instance.model.combinations():,} combinations,"
            f" {answer.seconds:.2f} s): zendro {found}; {judged_by.strip()}",
            f"  {rerun}", f"  twin: glpsol --math {copies[-2]}", f"  {answer.message[:300]}"]


def benchmark(args, shapes):
    instances = list(drawn_instances(shapes, args.seed, args.count, SIZES))
    started = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="prove-larger-") as folder:
        outcomes = all_judged(instances, pathlib.Path(folder), args.zendro, args.time_limit,
                              args.jobs)
        print(shape_table(outcomes, shapes))
        print(f"{len(outcomes)} models in {time.perf_counter() - started:.0f} s wall time,"
              f" time limit {args.time_limit:g} s, {args.jobs} at once")
        listed = [o for o in outcomes if o.verdict != "right"]
        if listed:
            keep = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="prove-larger-keep-"))
            print(f"\nmodels not right (files in {keep}):")
            for outcome in listed:
                print("\n".join(outcome_lines(outcome, args.zendro, keep)))
    verdicts = {o.verdict for o in outcomes}
    if verdicts & {"wrong", "error"}:
        return 1
    return 2 if "unjudged" in verdicts else 0


# --- the self-check -------------------------------------------------------------------------

def sizes_in_range():
    """The benchmark's sizes outside 1e4..1e6 combinations."""
    low, high = COMBINATIONS
    return [(shape, s) for shape, sizes in SIZES.items() for s in sizes
            if not low <= (s[-1] ** math.prod(s[:-1])) <= high]


def self_check_failure(outcome, exact):
    """Why the twin or the OPL model disagrees with the enumeration, or None."""
    reference = outcome.reference
    if reference is None or reference.status != exact.status or (
            exact.status == "OPTIMAL" and not same_value(reference.value, float(exact.value))):
        return f"twin: glpsol {reference}, enumeration {exact}"
    answer = outcome.answer
    exact_answer = Reference(exact.status, None if exact.value is None else float(exact.value))
    settled = verdict(exact_answer, answer)
    if settled == "right" or settled == "not proven" and same_value(answer.value,
                                                                    exact_answer.value):
        return None
    return f"OPL: zendro {answer.status} {answer.value}, enumeration {exact}"


def pinned_instances(instances, seed):
    """Each instance again with its integer variables held at drawn points, so that every row
    is checked where it binds or breaks, not only at the optimum."""
    rng = random.Random(f"{seed}/points")
    for instance in instances:
        for _ in range(POINTS_PER_TINY_MODEL):
            point = tuple(rng.randint(1, instance.model.size)
                          for _ in range(instance.model.count))
            yield dataclasses.replace(instance, point=point)


def self_check(args, shapes):
    failures = [f"size {shape} {size} is outside 1e4..1e6 combinations"
                for shape, size in sizes_in_range()]
    models = list(drawn_instances(shapes, args.seed, TINY_COUNT, TINY_SIZES))
    instances = models + list(pinned_instances(models, args.seed))
    with tempfile.TemporaryDirectory(prefix="prove-larger-check-") as folder:
        outcomes = all_judged(instances, pathlib.Path(folder), args.zendro, args.time_limit,
                              args.jobs)
        for outcome in outcomes:
            failure = self_check_failure(outcome, outcome.instance.exact())
            if failure:
                failures.append(f"{outcome.instance.stem}: {failure}\n"
                                f"{outcome.files.model.read_text()}")
    for failure in failures:
        print(failure)
    print(f"self-check: {len(models)} tiny models, each also at {POINTS_PER_TINY_MODEL} points: "
          + (f"{len(failures)} failures" if failures else "every twin and OPL model agrees"
             " with the enumeration"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zendro", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=10, help="models per shape")
    parser.add_argument("--shapes", default="all", help="comma list of " + ",".join(SHAPES))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--time-limit", type=float, default=120)
    parser.add_argument("--keep", help="folder for the files of every model not right")
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    shapes = list(SHAPES) if args.shapes == "all" else args.shapes.split(",")
    unknown = [s for s in shapes if s not in SHAPES]
    if unknown:
        parser.error(f"unknown shape {', '.join(unknown)}; known: {', '.join(SHAPES)}")
    return self_check(args, shapes) if args.self_check else benchmark(args, shapes)


if __name__ == "__main__":
    sys.exit(main())
