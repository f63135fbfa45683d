"""The HiGHS layer with its native parts against the layer on its Python code alone: the same
expressions term for term, the same variables, the same errors, the same solved programs."""

import contextlib
import fractions
import gc
import tracemalloc
import unittest

import numpy as np

from test_gurobipy_highs import LAYER_PARTS, load_layer, run_program_with_output

NATIVE = LAYER_PARTS == "native"


def described(value):
    """An expression, constraint or list of variables as plain data: indices, coefficients
    with their types and exact bits, the constant's bits and the model's name."""
    if isinstance(value, list):
        return [(v._index, v.VarName, v._model.ModelName, hasattr(v, "X")) for v in value]
    if hasattr(value, "_sense"):
        return ("constraint", value._sense, described(value._expr))
    model = value._model.ModelName if value._model is not None else None
    return ("expression", list(value._idx), [(type(c).__name__, float.hex(c)) for c in
                                             value._coef],
            type(value._const).__name__, float.hex(value._const), model)


def outcome(layer, build):
    """What build(layer, variables) gives, described; an error as its type and message."""
    model = layer.Model("m")
    x, y = model.addVar(name="x"), model.addVar(name="y")
    z = layer.Model("other").addVar(name="z")
    try:
        return described(build(layer, model, x, y, z))
    except Exception as error:  # noqa: BLE001 (the error itself is what is compared)
        return ("raises", type(error).__name__, str(error))


def failing_terms(x):
    yield x
    raise KeyError("data")


QUICKSUM_CASES = [
    ("variables", lambda L, m, x, y, z: L.quicksum([x, y, x])),
    ("products", lambda L, m, x, y, z: L.quicksum(c * v for c, v in [(2, x), (0.5, y), (3, x)])),
    ("numbers among variables", lambda L, m, x, y, z: L.quicksum([1, x, 2.5, True])),
    ("expressions with constants",
     lambda L, m, x, y, z: L.quicksum([2 * x + 1, L.LinExpr(0.5), y - 3, x / 3])),
    ("a sum inside a sum", lambda L, m, x, y, z: L.quicksum([L.quicksum([x, 2 * y]), x, y])),
    ("signed zero and special constants",
     lambda L, m, x, y, z: L.quicksum([x, L.LinExpr(-0.0), y, L.LinExpr(float("inf")),
                                       L.LinExpr(float("nan"))])),
    ("negative zero first", lambda L, m, x, y, z: L.quicksum([L.LinExpr(-0.0), -0.0 * x])),
    ("only numbers", lambda L, m, x, y, z: L.quicksum([1, 2.5, L.LinExpr(3)])),
    ("nothing", lambda L, m, x, y, z: L.quicksum(iter([]))),
    ("a dict's values", lambda L, m, x, y, z: L.quicksum({1: x, 2: y}.values())),
    ("variables of two models", lambda L, m, x, y, z: L.quicksum([x, y, z])),
    ("another model's expression", lambda L, m, x, y, z: L.quicksum([x, 2 * z])),
    ("another model first", lambda L, m, x, y, z: L.quicksum([z, x])),
    ("a constraint as a term", lambda L, m, x, y, z: L.quicksum([x, x <= 1])),
    ("a text as a term", lambda L, m, x, y, z: L.quicksum([x, "a"])),
    ("not iterable", lambda L, m, x, y, z: L.quicksum(5)),
    ("a generator that raises", lambda L, m, x, y, z: L.quicksum(failing_terms(x))),
    ("a quadratic term", lambda L, m, x, y, z: L.quicksum(a * x for a in [y])),
]

MULTIPLY_CASES = [
    ("int on the left", lambda L, m, x, y, z: 3 * x),
    ("float on the right", lambda L, m, x, y, z: x * 2.5),
    ("negative zero", lambda L, m, x, y, z: x * -0.0),
    ("not a number", lambda L, m, x, y, z: x * float("nan")),
    ("negation", lambda L, m, x, y, z: -x),
    ("chained", lambda L, m, x, y, z: 2 * x * 3),
    ("bool", lambda L, m, x, y, z: True * x),
    ("fraction", lambda L, m, x, y, z: x * fractions.Fraction(1, 3)),
    ("NumPy number", lambda L, m, x, y, z: x * np.float64(1.5)),
    ("NumPy int", lambda L, m, x, y, z: x * np.int64(7)),
    ("expression without variables", lambda L, m, x, y, z: x * L.LinExpr(4)),
    ("int too large for a float", lambda L, m, x, y, z: x * 10**400),
    ("variable times variable", lambda L, m, x, y, z: x * y),
    ("variable times expression", lambda L, m, x, y, z: x * (y + 1)),
    ("variable times text", lambda L, m, x, y, z: x * "a"),
    ("variable times None", lambda L, m, x, y, z: None * x),
    ("called through the class", lambda L, m, x, y, z: L.Var.__mul__(x, 2)),
    ("bound method", lambda L, m, x, y, z: x.__rmul__(4)),
    ("in a constraint", lambda L, m, x, y, z: 2 * x <= 3 * y + 1),
]

ADD_VARS_CASES = [
    ("named over pairs", lambda L, m, x, y, z: list(m.addVars([(1, "a"), (2, "b")],
                                                               name="s").values())),
    ("unnamed", lambda L, m, x, y, z: list(m.addVars(3).values())),
    ("named over ranges", lambda L, m, x, y, z: list(m.addVars(2, ["u"], name="t").values())),
    ("duplicate keys", lambda L, m, x, y, z: m.addVars([1, 1], name="d")),
    ("a name too long", lambda L, m, x, y, z: m.addVars([1], name="n" * 300)),
    ("the variables left after a failure", lambda L, m, x, y, z: variables_after_failure(L, m)),
]


NAMED_KEYS = [
    ("ints and texts", [(1, "a"), (-20, "b"), (0, "")]),
    ("ints beyond 64 bits", [(2**63, 1), (-2**63 - 1, 2), (2**63 - 1, -2**63)]),
    ("bools", [(True, 1), (False, 2)]),
    ("floats", [(1.5, 1), (2.0, 2)]),
    ("texts beyond ASCII", [("é", 1), ("😀", 2)]),
    ("subclasses of int and str", [(type("I", (int,), {})(3), type("S", (str,), {})("s"))]),
    ("lengths that differ", [(1,), (1, 2), (), "a", 7]),
    ("single parts", ["a", 7, "b,c"]),
    ("nested tuples", [((1, 2), 3)]),
    ("None", [None, (None, 1)]),
]

NAME_CASES = [
    (f"{label} under {base!r}",
     lambda L, m, x, y, z, keys=keys, base=base: list(m.addVars(keys, name=base).values()))
    for label, keys in NAMED_KEYS for base in ("v", "%s[%d]", "é")
]


SOLUTION_VALUES = [
    ("float64 with signed zeros and specials",
     lambda: np.array([-0.0, 1.5, float("nan"), float("-inf")])),
    ("fewer values than variables", lambda: np.array([2.0])),
    ("more values than variables", lambda: np.arange(6, dtype=float)),
    ("float32", lambda: np.array([0.1, -0.0, 3.0, 4.0], dtype=np.float32)),
    ("big-endian", lambda: np.array([0.1, -0.0, 3.0, 4.0], dtype=">f8")),
    ("ints", lambda: np.array([1, 2, 3, 4])),
    ("a strided view", lambda: np.arange(8, dtype=float)[::2]),
    ("two dimensions", lambda: np.zeros((2, 2))),
    ("a list", lambda: [1.0, 2.0, 3.0, 4.0]),
]


def values_taken(layer, values):
    """Each variable's X (as exact bits, or absent) after _set_values, or the error raised."""
    model = layer.Model("m")
    variables = list(model.addVars(4, name="v").values())
    try:
        layer._set_values(variables, values)
    except Exception as error:  # noqa: BLE001 (the error itself is what is compared)
        return ("raises", type(error).__name__, str(error))
    return [float.hex(v.X) if hasattr(v, "X") else None for v in variables]


def variables_after_failure(layer, model):
    with contextlib.suppress(layer.GurobiError):
        model.addVars([1, 2, 1], name="d")
    return model.getVars()


@unittest.skipUnless(NATIVE, "the native parts are not built")
class NativePartsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.python = load_layer("gurobipy_python_parts", "python")
        cls.native = load_layer("gurobipy_native_parts", "native")

    def test_the_native_parts_are_in_use(self):
        self.assertNotEqual(type(self.native.quicksum), type(self.python.quicksum))
        self.assertIsNot(self.native.Var.__mul__, self.python.Var.__mul__)

    def assert_same_outcomes(self, cases):
        for label, build in cases:
            with self.subTest(case=label):
                self.assertEqual(outcome(self.native, build), outcome(self.python, build))

    def test_quicksum(self):
        self.assert_same_outcomes(QUICKSUM_CASES)

    def test_variable_times_number(self):
        self.assert_same_outcomes(MULTIPLY_CASES)

    def test_add_vars(self):
        self.assert_same_outcomes(ADD_VARS_CASES)

    def test_add_vars_names(self):
        self.assert_same_outcomes(NAME_CASES)
        module = self.native._native_module()
        self.assertEqual(module.bracket_names("x", [(1, "a"), 2]), ["x[1,a]", "x[2]"])

    def test_add_vars_untracks_only_keys_in_no_cycle(self):
        thing = type("Thing", (), {})()
        keys = [tuple([1, "a"]), tuple([2, 2.5, None]), tuple([3, thing]),
                tuple([tuple([4, 5]), 6])]
        self.assertTrue(all(map(gc.is_tracked, keys)))
        variables = self.native.Model("m").addVars(keys, name="k")
        self.assertEqual([gc.is_tracked(key) for key in keys], [False, False, True, True])
        self.assertEqual([variables[key].VarName for key in keys],
                         ["k[1,a]", "k[2,2.5,None]", f"k[3,{thing}]", "k[(4, 5),6]"])

    def test_solution_values(self):
        for label, values in SOLUTION_VALUES:
            with self.subTest(values=label):
                self.assertEqual(values_taken(self.native, values()),
                                 values_taken(self.python, values()))

    def test_programs_solve_alike(self):
        for name in ("lp_optimal", "mip_optimal", "indicators", "infeasible", "unbounded"):
            with self.subTest(program=name):
                records = []
                for layer in (self.native, self.python):
                    record, output = run_program_with_output(name, layer)
                    record.get("stats", {}).pop("Runtime", None)
                    records.append((record, output))
                self.assertEqual(records[0], records[1])

    def test_no_memory_is_kept_by_repeated_use(self):
        layer = self.native
        model = layer.Model("m")
        x = model.addVars(50, name="x")

        def round_of_work():
            layer.quicksum(2 * x[i] + 1 for i in range(50))
            layer.quicksum([x[0], layer.LinExpr(1.5), 3])
            for build in (lambda: layer.quicksum([x[0], "a"]), lambda: x[0] * 10**400,
                          lambda: layer.quicksum(failing_terms(x[1])), lambda: x[0] * x[1]):
                with self.assertRaises(Exception):
                    build()
            layer.Model("n").addVars(20, name="v")
            layer.Model("n").addVars([(1, "a"), (2, 1.5)], name="w")
            layer._set_values(list(x.values()), np.arange(50, dtype=float))

        for _warm_up in range(50):
            round_of_work()
        gc.collect()
        tracemalloc.start()
        try:
            before = tracemalloc.get_traced_memory()[0]
            for _round in range(2000):
                round_of_work()
            gc.collect()
            grown = tracemalloc.get_traced_memory()[0] - before
        finally:
            tracemalloc.stop()
        self.assertLess(grown, 20000)


if __name__ == "__main__":
    unittest.main()
