#!/usr/bin/env python3
"""Writes tests/zendro_values/python_cases.inc: what Python itself answers for each case.

Every case is one operation on Python values. This script runs it in Python and records the
outcome (the result's text, or "ErrorType: message"); the C++ expression that builds the same
values and runs the same operation on zendro::Value is written beside it. Run it with the
Python whose behaviour the system mirrors (/usr/bin/python3).
"""
import json
import sys
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "tests" / "zendro_values" / "python_cases.inc"

NAN = float("nan")
INF = float("inf")


class Pairs(list):
    """Key-value pairs inserted one after another into a new dict."""


class RawBytes(bytes):
    """A text the C++ side holds as these bytes (not UTF-8), seen by Python with surrogateescape."""


C_ESCAPES = {0x22: '\\"', 0x5C: "\\\\", 0x0A: "\\n", 0x09: "\\t"}


def c_literal(data: bytes) -> str:
    out = []
    for b in data:
        if b in C_ESCAPES:
            out.append(C_ESCAPES[b])
        elif b < 0x20 or b > 0x7E:
            out.append(f"\\{b:03o}")
        else:
            out.append(chr(b))
    return '"' + "".join(out) + '"'


def cpp_text(data: bytes) -> str:
    if b"\0" in data:
        return f"Value(std::string({c_literal(data)}, {len(data)}))"
    return f"Value({c_literal(data)})"


def cpp_float(v: float) -> str:
    if v != v:
        return "Value(std::numeric_limits<double>::quiet_NaN())"
    if v in (INF, -INF):
        return f"Value({'-' if v < 0 else ''}std::numeric_limits<double>::infinity())"
    return f"Value({v!r})"


def cpp_int(v: int) -> str:
    if v == -2**63:
        return "Value(-9223372036854775807LL - 1)"
    return f"Value({v}LL)"


def cpp_items(items) -> str:
    return "{" + ", ".join(cpp(x) for x in items) + "}"


def cpp_pairs(pairs) -> str:
    if not pairs:
        return "Value::dict(Dict())"
    return "Value::dict({" + ", ".join(f"{{{cpp(k)}, {cpp(v)}}}" for k, v in pairs) + "})"


def cpp(v) -> str:
    """A C++ expression building the zendro::Value that mirrors v."""
    if isinstance(v, RawBytes):
        return cpp_text(bytes(v))
    if v is None:
        return "Value()"
    if isinstance(v, bool):
        return f"Value({'true' if v else 'false'})"
    if isinstance(v, int):
        return cpp_int(v)
    if isinstance(v, float):
        return cpp_float(v)
    if isinstance(v, str):
        return cpp_text(v.encode("utf-8", "surrogatepass"))
    if isinstance(v, Pairs):
        return cpp_pairs(v)
    if isinstance(v, tuple):
        return f"Value::tuple({cpp_items(v)})" if v else "Value::tuple()"
    if isinstance(v, list):
        return f"Value::list({cpp_items(v)})" if v else "Value::list()"
    if isinstance(v, dict):
        return cpp_pairs(list(v.items()))
    raise TypeError(f"no C++ form for {v!r}")


def py(v):
    """The Python value a case's argument stands for."""
    if isinstance(v, RawBytes):
        return bytes(v).decode("utf-8", "surrogateescape")
    if isinstance(v, Pairs):
        return dict((py(k), py(x)) for k, x in v)
    if isinstance(v, tuple):
        return tuple(py(x) for x in v)
    if isinstance(v, list):
        return [py(x) for x in v]
    if isinstance(v, dict):
        return {py(k): py(x) for k, x in v.items()}
    return v


def sorted_json(v):
    return json.dumps(v, indent=2, sort_keys=True, default=str)


# name: (Python operation giving the outcome text, C++ expression giving the same text)
OPERATIONS = {
    "repr": (repr, "{0}.repr()"),
    "str": (str, "{0}.str()"),
    "bool": (lambda v: repr(bool(v)), "Value({0}.truthy()).repr()"),
    "is_true": (lambda v: repr(v is True), "Value({0}.is_true()).repr()"),
    "int": (lambda v: repr(int(v)), "to_int({0}).repr()"),
    "float": (lambda v: repr(float(v)), "to_float({0}).repr()"),
    "eq": (lambda a, b: repr(a == b), "Value({0} == {1}).repr()"),
    "lt": (lambda a, b: repr(a < b), "Value(less({0}, {1})).repr()"),
    "add": (lambda a, b: repr(a + b), "add({0}, {1}).repr()"),
    "sub": (lambda a, b: repr(a - b), "subtract({0}, {1}).repr()"),
    "mul": (lambda a, b: repr(a * b), "multiply({0}, {1}).repr()"),
    "truediv": (lambda a, b: repr(a / b), "true_divide({0}, {1}).repr()"),
    "floordiv": (lambda a, b: repr(a // b), "floor_divide({0}, {1}).repr()"),
    "mod": (lambda a, b: repr(a % b), "modulo({0}, {1}).repr()"),
    "neg": (lambda a: repr(-a), "negate({0}).repr()"),
    "getitem": (lambda a, b: repr(a[b]), "{0}[{1}].repr()"),
    "contains": (lambda a, b: repr(b in a), "Value({0}.contains({1})).repr()"),
    "len": (lambda a: repr(len(a)), "Value(static_cast<long long>({0}.size())).repr()"),
    "json_sorted": (sorted_json, "json_dumps_sorted({0})"),
    "json_dumps": (lambda v: json.dumps(v, allow_nan=True), "encode({0})"),
}


def outcome(operation, args) -> str:
    try:
        return operation(*[py(a) for a in args])
    except Exception as exc:  # the error is the expected outcome
        return f"{type(exc).__name__}: {exc}"


def show(v) -> str:
    if isinstance(v, Pairs):
        return "dict([" + ", ".join(f"({show(k)}, {show(x)})" for k, x in v) + "])"
    return repr(py(v))


def label(name, args) -> str:
    return f"{name}({', '.join(show(a) for a in args)})"


def rows(name, *arg_lists):
    py_op, cpp_template = OPERATIONS[name]
    return [(label(name, args), cpp_template.format(*[cpp(a) for a in args]), outcome(py_op, args))
            for args in arg_lists]


def one(name, values):
    return rows(name, *[(v,) for v in values])


FLOATS = [1e16, 1e15, 9.999e-05, 0.0001, 1e-05, 1e-07, -0.0, 0.0, 5e-324, INF, -INF, NAN,
          4.99999, 0.1 - 0.00001, 0.1 + 0.2, 12.0, 123456789012345678.0, 1.5e300, 9999999999999998.0,
          1e-9, 1e6, 0.00009, 2.5e-07, 1.7976931348623157e308, 2.2250738585072014e-308, -1.5,
          1e22, 0.1, 1e100, 123.456, -1e-100]

TEXTS = ["abc", "", "it's", 'say "hi"', "both ' and \"", "back\\slash", "tab\tnl\nret\r",
         "\x00\x01\x1f\x7f", "\x80\x9f", "\xa0", "\xa1\xe9", "\xad", "\u2028", "\u3000", "\ufeff",
         "\u200b", "\ue000", "\u0378", "\u0301", "\u65e5\u672c\u8a9e", "\U0001F600",
         "\U0001F9FF", "\U00020000", "\U000E0001", "\U0010FFFF", "\ud800", "\udfff",
         "caf\u00e9 '\\n'"]

CONTAINERS = [(1,), (), [], {}, ("a", "b"), [1, "a", None, True, 2.5], ((1, "a"), ("b",)),
              {"a": [1, (2,)], 3: {}}, {(1, "x"): 1.0, None: False}, [[]], [{"k": (None,)}],
              ([1], {2: 3.0})]

KEY_PAIRS = [
    Pairs([(1, "a"), (1.0, "b"), (True, "c")]),
    Pairs([(True, "t"), (1, "i")]),
    Pairs([(1.0, "f"), (1, "i")]),
    Pairs([(0, "z"), (False, "f"), (-0.0, "n")]),
    Pairs([(2**53 + 1, "i"), (float(2**53 + 1), "f")]),
    Pairs([(2**53, "i"), (float(2**53), "f")]),
    Pairs([((1, "a"), 1), ((1.0, "a"), 2)]),
    Pairs([(("a",), 1), ("a", 2)]),
    Pairs([("b", 1), ("a", 2), ("b", 3)]),
    Pairs([([1], 2)]),
    Pairs([({}, 1)]),
    Pairs([((1, [2]), 1)]),
    Pairs([(NAN, 1)]),
]

LOOKUPS = [
    (Pairs([(1, "a")]), True), (Pairs([(1, "a")]), 1.0), (Pairs([(True, "a")]), 1),
    (Pairs([("right", 1)]), "left"), (Pairs([(1, "a")]), 2), (Pairs([(1, "a")]), 2.5),
    (Pairs([((1, 2), "t")]), (1.0, 2)), (Pairs([("a", 1)]), [1]), (Pairs([("a", 1)]), ("a",)),
    (Pairs([(2**53, "a")]), float(2**53)), (Pairs([(2**53 + 1, "a")]), float(2**53 + 1)),
    ([1, 2, 3], -1), ([1, 2, 3], 0), ([1], 5), ((1,), 1), ([1], -2), ([1], "a"), ([1, 2], True),
    ([1], 1.0), (5, 0), (None, "a"),
]

EQUALITIES = [
    (2**53 + 1, float(2**53 + 1)), (2**53, float(2**53)), (1, 1.0), (True, 1), (False, 0.0),
    ((1, 2), [1, 2]), (NAN, NAN), (0.0, -0.0), ("a", "a"), ("1", 1), (None, 0), (None, None),
    ({1: "a", 2: "b"}, {2: "b", 1: "a"}), ([1, [2]], [1.0, [2.0]]), ((1,), 1), ({}, []),
    (2**63 - 1, float(2**63)), (-2**63, float(-2**63)),
]

TRUTHS = [0, 0.0, -0.0, "", [], (), {}, None, False, NAN, "0", [0], (0,), {0: 0}, " ", 1e-300,
          True, -1, "False", INF]

IS_TRUE = [True, False, 1, 1.0, "True", [True], None]

INTS = [" 4 ", "1_0", "4.0", NAN, INF, -INF, 3.9, -3.9, -0.5, True, False, 7, "+7", "-0", "007",
        "1__0", "_1", "1_", "", "  ", "0x10", "12abc", None, [1], "\t-5\n", 1e18, 9.2e18, "1 2",
        "9223372036854775807", "-9223372036854775808", "\u00a04\u3000", "+", "-_1", 2.5e-300]

FLOATS_FROM = [" 4 ", "1_0.5", "inf", "-Infinity", "+iNf", "nan", "-nan", "1e999", "-1e999",
               "1e-999", "4.", ".5", ".", "0x10", "abc", "", True, 3, None, "1e5_0", " +1.5e3 ",
               "in_f", "1__0", "1_.5", "nan ", [], "1e", "e5", "-0", "2.5E-3", "\u00a01.5\u2003",
               "1.7976931348623159e308", "4.9e-324", "2e-324"]

ARITHMETIC = {
    "floordiv": [(-7, 2), (7, -2), (7, 2), (-7, -2), (-7.5, 2), (7.5, -2), (-0.0, 1), (1, 0),
                 (1.0, 0), (0, 0.0), (INF, 1), (5, INF), (-5, INF), (NAN, 2), (True, 2),
                 (-9223372036854775807 - 1, 1), (1, "a")],
    "mod": [(-7, 2), (7, -2), (7, 2), (-7, -2), (7.5, -2), (-7.5, 2), (0.0, -1), (1, 0), (1.0, 0),
            (-1, INF), (1, -INF), (INF, 2), (5, -1), (-9223372036854775807 - 1, -1), (-0.0, 5)],
    "truediv": [(7, 2), (6, 3), (1, 0), (1.0, 0), (0, 0.0), (-1, 0.0), (1, 3), (-7, 2), (True, 4),
                ("a", 2)],
    "add": [(3, True), (1, 2.5), ("a", "b"), ([1], [2]), ((1,), (2,)), (1, "a"), (None, 1),
            ([1], (2,)), ((1,), [2]), ("a", 1), ([1], "a"), (0.1, 0.2), (2**62, 2**62 - 1), (INF, -INF)],
    "sub": [(3, 5), (1.5, 2), (True, True), ("a", "b"), (-2**62, 2**62)],
    "mul": [(3, 4), (2.5, 2), (-1, 0.0), (True, 7), (None, 2), (2**31, 2**31)],
}

COMPARISONS = [(1, "a"), ((1, "a"), (1, "b")), ([1, 2], [1, 2, 0]), (float(2**53), 2**53 + 1),
               (None, None), ((1,), [1]), ("B", "a"), ("\u00e9", "z"), (True, 2), (1, 1.0),
               ((1, "a"), (1.0, 2)), ((1, 2), (1, "a")), ([], []), (-INF, -2**63)]

MEMBERSHIP = [([1, "a"], "a"), ((1,), 1.0), ("hello", "ell"), ("hello", ""), ("abc", 1),
              ({"x": 1}, "x"), ({"x": 1}, [1]), ({(1, 2): 0}, (1.0, 2)), ([[1]], [1]), (5, 1),
              ({1: "a"}, True)]

LENGTHS = ["\u65e5\u672c", "", "\U0001F600a", [1, 2], (), {1: 2}, 5, None]

JSON_SORTED = [
    {}, [], {"b": 1, "a": [1, 2.5, (3, "x")], "c": {}},
    {2: "a", 1.5: "b", True: "c", -1: "d"}, {None: 1}, {False: 1}, {None: 1, 1: 2},
    {"a": 1, 1: 2}, {"b": 1, "a": 2, 0: 3}, {(1, 2): 3}, {NAN: 1, INF: 2, -INF: 3},
    {1e16: 1, 0.1: 2, 3: 4}, "\u00e9\u20ac\U0001F600\x7f/\"\\\n\t\b\f\x01",
    [NAN, INF, -INF, 1e16, 1.0, -0.0, True, None], {"a": ()}, {"a": ([],)},
    {"status": "OPTIMAL", "objective_value": 12.0,
     "solution": {"x[2]": 1, "x[10]": 0.5, "Y": -0.0}, "stats": {}, "message": None},
    {"B": 1, "a": 2, "\u00e9": 3, "Z": 4, "": 5}, {10: "x", 9: "y", 2.5: "z"},
]

JSON_DUMPS = [
    {"status": "OPTIMAL", "solution": {"x": 1, "y": 2.0, "z": 1e16}, "stats": [NAN, INF, -INF]},
    "\u00e9\u20ac\U0001F600\x7f/\"\\\n\t\b\f\x01", [None, True, False, -0.0, 5e-324, 0.1 + 0.2],
    {"": [], "a": {}}, -2**63, RawBytes(b"a\x80b"), "\ud800",
]


def groups():
    return {
        "FloatRepr": one("repr", FLOATS) + one("str", [1.5, 1e16, NAN]),
        "StrRepr": one("repr", TEXTS + [RawBytes(b"\x80"), RawBytes(b"\xc0\x80"),
                                        RawBytes(b"\xed\xa0"), RawBytes(b"\xf4\x90\x80\x80")])
        + one("str", ["it's", "\n"]),
        "ContainerRepr": one("repr", CONTAINERS) + one("str", [[1, "a"], None, (1.0,)]),
        "DictKeys": one("repr", KEY_PAIRS) + rows("getitem", *LOOKUPS),
        "Equality": rows("eq", *EQUALITIES),
        "Truthiness": one("bool", TRUTHS) + one("is_true", IS_TRUE),
        "IntConversion": one("int", INTS),
        "FloatConversion": one("float", FLOATS_FROM),
        "Arithmetic": [r for name, cases in ARITHMETIC.items() for r in rows(name, *cases)]
        + one("neg", [0.0, 5, True, "a", INF]),
        "Comparison": rows("lt", *COMPARISONS),
        "Membership": rows("contains", *MEMBERSHIP) + one("len", LENGTHS),
        "JsonSorted": one("json_sorted", JSON_SORTED),
        "JsonDumps": one("json_dumps", JSON_DUMPS),
    }


def c_text(text: str) -> str:
    return c_literal(text.encode("utf-8", "surrogatepass"))


def main() -> None:
    lines = [f"// Generated by scripts/generators/value_cases.py with Python {sys.version.split()[0]};"
             " do not edit.",
             "// Each row: the Python operation, the same on zendro::Value, and what Python answered."]
    for group, cases in groups().items():
        lines.append(f"const PythonCase k{group}Cases[] = {{")
        for text, expression, expected in cases:
            lines.append(f"    {{{c_text(text)},")
            lines.append(f"     [] {{ return std::string({expression}); }},")
            lines.append(f"     {c_text(expected)}}},")
        lines.append("};")
    OUT.write_text("\n".join(lines) + "\n", encoding="ascii")
    print(f"wrote {OUT}", file=sys.stderr)


if __name__ == "__main__":
    main()
