"""Expressions and logical statements of small OPL models, each with its OPL text and its exact
value at a point (a dict from variable text to Fraction), and the random shapes built from them.

Every number is a Fraction whose denominator is a power of two, written as exact decimal text,
so what the model states and what the enumeration computes are the same numbers.
"""

import decimal
import itertools
from fractions import Fraction

EXACT = {
    "<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "==": lambda a, b: a == b,
    "<": lambda a, b: a < b, ">": lambda a, b: a > b, "!=": lambda a, b: a != b,
}
ORDER_OPERATORS = ("<=", ">=", "<", ">")
COMPARISONS = ORDER_OPERATORS + ("==",)


def exact_text(value):
    """A Fraction whose denominator is a power of two, as exact decimal text."""
    value = Fraction(value)
    text = format(decimal.Decimal(value.numerator) / decimal.Decimal(value.denominator), "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def joined(parts):
    """Signed parts ("+ 3*x", "- 2*y") as one expression text."""
    text = " ".join(parts)
    return text[2:] if text.startswith("+ ") else "-" + text[2:]


class Linear:
    """constant + sum of coefficient * item, where an item is a variable's text or a logical
    node used as a number (1 when it holds)."""

    def __init__(self, terms, constant=Fraction(0)):
        self.terms = [(Fraction(c), item) for c, item in terms if c != 0]
        self.constant = Fraction(constant)

    def text(self):
        parts = [self.term_text(c, item) for c, item in self.terms]
        if self.constant or not parts:
            sign = "-" if self.constant < 0 else "+"
            parts.append(f"{sign} {exact_text(abs(self.constant))}")
        return joined(parts)

    @staticmethod
    def term_text(coefficient, item):
        sign = "-" if coefficient < 0 else "+"
        name = item if isinstance(item, str) else f"({item.text()})"
        size = abs(coefficient)
        if size == 1 and isinstance(item, str):
            return f"{sign} {name}"
        return f"{sign} {exact_text(size)}*{name}"  # `-(a >= b)` is refused: keep the 1

    def value(self, point):
        total = self.constant
        for c, item in self.terms:
            total += c * (point[item] if isinstance(item, str) else int(item.holds(point)))
        return total

    def source(self):
        parts = [number_source(self.constant)]
        for c, item in self.terms:
            value = f"p[{item!r}]" if isinstance(item, str) else f"(1 if {item.source()} else 0)"
            parts.append(f"{number_source(c)}*{value}")
        return "(" + " + ".join(parts) + ")"

    def names(self):
        found = set()
        for _c, item in self.terms:
            found |= {item} if isinstance(item, str) else item.names()
        return found


class Compare:
    """left op right; right is a Linear or a number."""

    def __init__(self, left, op, right):
        self.left = left
        self.op = op
        self.right = right if isinstance(right, Linear) else Linear([], right)

    def text(self):
        return f"{self.left.text()} {self.op} {self.right.text()}"

    def holds(self, point):
        return EXACT[self.op](self.left.value(point), self.right.value(point))

    def source(self):
        return f"({self.left.source()} {self.op} {self.right.source()})"

    def names(self):
        return self.left.names() | self.right.names()


class Truth:
    """A binary variable read as a truth value, written bare (`c`) or as `c == 1`."""

    def __init__(self, name, bare):
        self.name = name
        self.bare = bare

    def text(self):
        return self.name if self.bare else f"{self.name} == 1"

    def holds(self, point):
        return point[self.name] == 1

    def source(self):
        return f"(p[{self.name!r}] == 1)"

    def names(self):
        return {self.name}


def operand(node):
    return f"({node.text()})"


class Not:
    def __init__(self, inner):
        self.inner = inner

    def text(self):
        return f"!{operand(self.inner)}"

    def holds(self, point):
        return not self.inner.holds(point)

    def source(self):
        return f"(not {self.inner.source()})"

    def names(self):
        return self.inner.names()


class Junction:
    """a && b && ... or a || b || ..."""

    def __init__(self, op, parts):
        self.op = op
        self.parts = parts

    def text(self):
        return f" {self.op} ".join(operand(p) for p in self.parts)

    def holds(self, point):
        values = (p.holds(point) for p in self.parts)
        return all(values) if self.op == "&&" else any(values)

    def source(self):
        word = " and " if self.op == "&&" else " or "
        return "(" + word.join(p.source() for p in self.parts) + ")"

    def names(self):
        return set().union(*(p.names() for p in self.parts))


class Implies:
    def __init__(self, premise, conclusion, bracketed):
        self.premise = premise
        self.conclusion = conclusion
        self.bracketed = bracketed

    def text(self):
        side = operand if self.bracketed else (lambda node: node.text())
        return f"{side(self.premise)} => {side(self.conclusion)}"

    def holds(self, point):
        return (not self.premise.holds(point)) or self.conclusion.holds(point)

    def source(self):
        return f"((not {self.premise.source()}) or {self.conclusion.source()})"

    def names(self):
        return self.premise.names() | self.conclusion.names()


class Reified:
    """flag == (comparison), or (comparison) == flag: the binary is 1 exactly when the
    comparison holds."""

    def __init__(self, flag, comparison, flag_first=True):
        self.flag = flag
        self.comparison = comparison
        self.flag_first = flag_first

    def text(self):
        if self.flag_first:
            return f"{self.flag} == {operand(self.comparison)}"
        return f"{operand(self.comparison)} == {self.flag}"

    def holds(self, point):
        return point[self.flag] == int(self.comparison.holds(point))

    def source(self):
        return f"(p[{self.flag!r}] == (1 if {self.comparison.source()} else 0))"

    def names(self):
        return {self.flag} | self.comparison.names()


class Same:
    """(a) == (b) between two truth values."""

    def __init__(self, left, right):
        self.left = left
        self.right = right

    def text(self):
        return f"{operand(self.left)} == {operand(self.right)}"

    def holds(self, point):
        return self.left.holds(point) == self.right.holds(point)

    def source(self):
        return f"({self.left.source()} == {self.right.source()})"

    def names(self):
        return self.left.names() | self.right.names()


def number_source(value):
    value = Fraction(value)
    if value.denominator == 1:
        return str(value.numerator)
    return f"F({value.numerator}, {value.denominator})"


def compiled(node):
    """node.holds as a Python function of a point, fast over many points."""
    return eval(f"lambda p: {node.source()}", {"F": Fraction})  # noqa: S307 (our own text)


def compiled_value(linear):
    return eval(f"lambda p: {linear.source()}", {"F": Fraction})  # noqa: S307 (our own text)


class Statement:
    """A constraint as written in the subject-to block, with its exact truth over a point."""

    def __init__(self, text, holds):
        self.text = text
        self.holds = holds

    @classmethod
    def of(cls, node, label=None):
        prefix = f"{label}: " if label else ""
        return cls(prefix + node.text(), compiled(node))


class IntegerVar:
    def __init__(self, name, low, high):
        self.name = name
        self.values = range(low, high + 1)


def integer_points(variables):
    """Every point of integer variables, as dicts of ints."""
    names = [v.name for v in variables]
    for values in itertools.product(*(v.values for v in variables)):
        yield dict(zip(names, values))


class Shapes:
    """Random expressions and logic over given variables, whose comparisons mostly sit exactly
    at their boundary at one of the points."""

    def __init__(self, rng, names, points, coefficients):
        self.rng = rng
        self.names = names
        self.points = points
        self.coefficients = coefficients

    def coefficient(self):
        return Fraction(self.rng.choice(self.coefficients))

    def linear(self, most=2, names=None):
        pool = names or self.names
        chosen = self.rng.sample(pool, self.rng.randint(1, min(most, len(pool))))
        return Linear([(self.coefficient(), v) for v in chosen])

    def shift(self):
        return self.rng.choice([0, 0, 0, 0, Fraction(1, 2), -1, 1])

    def comparison(self, ops=COMPARISONS, both_sides=None, names=None):
        """e op k, or e1 op e2 + k, with k placing equality at a random point (then moved
        by a small shift now and then); the constant goes to either side."""
        left = self.linear(names=names)
        if both_sides is None:
            both_sides = self.rng.random() < 0.3
        right = self.linear(names=names) if both_sides else Linear([])
        at = self.rng.choice(self.points)
        gap = left.value(at) - right.value(at) + self.shift()
        op = self.rng.choice(ops)
        if self.rng.random() < 0.3 and not both_sides:
            left = Linear(left.terms, -gap)
            return Compare(left, op, 0)
        return Compare(left, op, Linear(right.terms, gap))

    def logic(self, depth, ops=COMPARISONS, truths=()):
        """A comparison, a binary read as truth, or !, &&, || over smaller ones."""
        kinds = ["comparison"] * 3 + (["truth"] if truths else [])
        if depth > 0:
            kinds += ["not", "and", "or"]
        kind = self.rng.choice(kinds)
        if kind == "comparison":
            return self.comparison(ops)
        if kind == "truth":
            return Truth(self.rng.choice(truths), self.rng.random() < 0.5)
        if kind == "not":
            return Not(self.logic(depth - 1, ops, truths))
        parts = [self.logic(depth - 1, ops, truths) for _ in range(self.rng.randint(2, 3))]
        return Junction("&&" if kind == "and" else "||", parts)

    def count(self, ops=tuple(EXACT), weights=(1,), parts=(2, 4), inner=COMPARISONS):
        """k1*(c1) + k2*(c2) + ... op k, with k reached at some point."""
        parts = [(self.rng.choice(weights), self.comparison(inner))
                 for _ in range(self.rng.randint(*parts))]
        total = Linear(parts)
        at = self.rng.choice(self.points)
        return Compare(total, self.rng.choice(ops), total.value(at) + self.rng.choice([0, 0, 1, -1]))
