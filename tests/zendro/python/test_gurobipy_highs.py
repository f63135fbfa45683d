"""Tests of the gurobipy-compatible layer on HiGHS (gurobipy_highs.py, which the build joins from
zendro/python/highs_layer/ into share/kelvane/python of the build tree)."""

import collections
import contextlib
import functools
import importlib.util
import inspect
import io
import itertools
import json
import math
import os
import pathlib
import random
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import types
import unittest
from unittest import mock

import numpy as np
import scipy.optimize
import scipy.sparse as sp

HERE = pathlib.Path(__file__).resolve().parent
# The layer as the build stages it (the tests' runs set the folder; by hand, build/ is taken).
LAYER_DIR = pathlib.Path(os.environ.get("ZENDRO_PYTHON_DIR", HERE.parents[2] / "build" / "share" /
                                        "kelvane" / "python"))
PROGRAMS = HERE / "programs"


# "native": the layer's native parts must load; "python": they are blocked, so the layer runs
# on its Python code alone, as exported programs do.
LAYER_PARTS = os.environ.get("ZENDRO_LAYER_PARTS", "python")
NATIVE_MODULE = "gurobipy_highs_native"


def load_layer(name="gurobipy", parts=LAYER_PARTS):
    """The layer as a module of its own, with or without its native parts."""
    loaded = sys.modules.pop(NATIVE_MODULE, None)
    if parts == "python":
        sys.modules[NATIVE_MODULE] = None
    elif loaded is not None:
        sys.modules[NATIVE_MODULE] = loaded
    try:
        spec = importlib.util.spec_from_file_location(name, LAYER_DIR / "gurobipy_highs.py")
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    finally:
        if parts == "python":
            del sys.modules[NATIVE_MODULE]
            if loaded is not None:
                sys.modules[NATIVE_MODULE] = loaded
    if module._NATIVE != (parts == "native"):
        raise ImportError(f"the layer in {LAYER_DIR} was to run with parts {parts!r}")
    return module


gp = load_layer()
GRB = gp.GRB


@functools.cache
def program_frame():
    """The generator's own program for an empty model, cut around its model part."""
    writer = os.environ["ZENDRO_PROGRAM_FRAME_WRITER"]
    return json.loads(subprocess.run([writer], check=True, capture_output=True,
                                     text=True).stdout)


def run_program(name):
    """Runs a hand-written model in the generator's frame, with the layer as its gurobipy;
    returns its record."""
    return run_program_with_output(name, gp)[0]


def run_program_with_output(name, layer):
    """The record and the printed output of a hand-written model run with the layer."""
    frame = program_frame()
    text = frame["header"] + (PROGRAMS / (name + ".py")).read_text() + frame["tail"]
    saved = sys.modules.get("gurobipy")
    sys.modules["gurobipy"] = layer
    try:
        container = {}
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            exec(compile(text, name + ".py", "exec"), {"results_container": container,
                                                       "__name__": "__main__"})
        return container["gurobi_output"], output.getvalue()
    finally:
        if saved is None:
            del sys.modules["gurobipy"]
        else:
            sys.modules["gurobipy"] = saved


def program_model(name):
    """The model a hand-written program builds, not yet solved."""
    namespace = {"gp": gp, "GRB": GRB}
    exec(compile((PROGRAMS / (name + ".py")).read_text(), name + ".py", "exec"), namespace)
    return namespace["model"]


def terms(expr):
    """The expression's coefficients by variable name, repeated variables summed."""
    out = {}
    for index, coef in zip(expr._idx, expr._coef):
        name = expr._model._vars[index].VarName
        out[name] = out.get(name, 0.0) + coef
    return out


def plain_values(value):
    """Every leaf of a record, to check that no NumPy type got in."""
    if isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from plain_values(item)
    else:
        yield value


class ConstantsTest(unittest.TestCase):
    def test_values_match_gurobipy(self):
        self.assertEqual((GRB.OPTIMAL, GRB.INFEASIBLE, GRB.INF_OR_UNBD, GRB.UNBOUNDED),
                         (2, 3, 4, 5))
        self.assertEqual(GRB.INFINITY, 1e100)
        self.assertEqual((GRB.MINIMIZE, GRB.MAXIMIZE), (1, -1))
        self.assertEqual(GRB.Param.DualReductions, "DualReductions")


class VariablesTest(unittest.TestCase):
    def setUp(self):
        self.model = gp.Model("OPLModel")

    def test_add_var_forms(self):
        m = self.model
        cases = [
            (m.addVar(vtype=GRB.INTEGER, name="i", lb=0), "i", GRB.INTEGER, 0.0),
            (m.addVar(vtype=GRB.CONTINUOUS, name="f", lb=-GRB.INFINITY), "f", GRB.CONTINUOUS,
             -1e100),
            (m.addVar(name="plain"), "plain", GRB.CONTINUOUS, 0.0),
            (m.addVar(vtype=GRB.BINARY), "C3", GRB.BINARY, 0.0),
        ]
        for var, name, vtype, lb in cases:
            with self.subTest(name=name):
                self.assertEqual((var.VarName, var.VType, var.LB), (name, vtype, lb))
                self.assertEqual(var.UB, GRB.INFINITY)

    def test_add_vars_keys_and_names(self):
        m = self.model
        cases = [
            (m.addVars(range(1, 3), name="r"), [1, 2], ["r[1]", "r[2]"]),
            (m.addVars(["a", "b"], vtype=GRB.INTEGER, name="s", lb=0), ["a", "b"],
             ["s[a]", "s[b]"]),
            (m.addVars(itertools.product(range(1, 3), ["a"]), vtype=GRB.BINARY, name="p"),
             [(1, "a"), (2, "a")], ["p[1,a]", "p[2,a]"]),
            (m.addVars(2, ["u"], name="two"), [(0, "u"), (1, "u")], ["two[0,u]", "two[1,u]"]),
            (m.addVars([(1, 2)], [3], name="flat"), [(1, 2, 3)], ["flat[1,2,3]"]),
            (m.addVars(2), [0, 1], ["C9", "C10"]),
            (m.addVars([(1, "a"), (2, "b", 3), 4], name="mixed"), [(1, "a"), (2, "b", 3), 4],
             ["mixed[1,a]", "mixed[2,b,3]", "mixed[4]"]),
            (m.addVars(itertools.product([1], [2.5, "%s"]), name="100%"),
             [(1, 2.5), (1, "%s")], ["100%[1,2.5]", "100%[1,%s]"]),
        ]
        for result, keys, names in cases:
            with self.subTest(names=names):
                self.assertIsInstance(result, gp.tupledict)
                self.assertEqual(list(result.keys()), keys)
                self.assertEqual([v.VarName for v in result.values()], names)

    def test_add_vars_keys_index_like_gurobipy(self):
        y = self.model.addVars(itertools.product([1, 2], ["a", "b"]), vtype=GRB.BINARY,
                               name="y")
        self.assertIs(y[1, "a"], y[(1, "a")])
        with self.assertRaises(KeyError):
            y[3, "a"]

    def test_get_vars_in_creation_order(self):
        m = self.model
        a = m.addVar(name="a")
        xs = m.addVars(range(2), name="x")
        b = m.addVar(vtype=GRB.BINARY)
        m.update()
        self.assertEqual(m.getVars(), [a, xs[0], xs[1], b])

    def test_the_models_own_integers_leave_out_the_binaries_a_generator_adds(self):
        m = self.model
        cases = [  # (variable, whether it is one of the model's own integers)
            (m.addVars(range(2), vtype=GRB.INTEGER, name="who")[0], True),
            (m.addVars(range(2), vtype=GRB.BINARY)[0], True),
            (m.addVar(vtype=GRB.BINARY, name="b"), True),
            (m.addVar(vtype=GRB.INTEGER), True),
            (m.addVar(vtype=GRB.BINARY, name="cmp_flag"), True),
            (m.addVar(name="load"), False),
            (m.addVar(vtype=GRB.BINARY), False),
            (m.addVar(vtype=GRB.BINARY, name="neq_flag_c1"), False),
            (m.addVar(vtype=GRB.BINARY, name="implication_flag_c2"), False),
            (m.addVar(vtype=GRB.BINARY, name="not_b1_c3"), False),
            (m.addVar(vtype=GRB.BINARY, name="cmp_b12_c4x"), False),
        ]
        own = m._problem().own
        for var, expected in cases:
            with self.subTest(name=var.VarName):
                self.assertEqual(bool(own[var._index]), expected)

    def test_binary_bounds_are_clipped_to_zero_one(self):
        m = self.model
        b = m.addVar(vtype=GRB.BINARY, lb=-GRB.INFINITY, name="b")
        m.setObjective(b, GRB.MINIMIZE)
        m.optimize()
        self.assertEqual(b.X, 0.0)

    def test_duplicate_keys_and_long_names_raise(self):
        with self.assertRaisesRegex(gp.GurobiError, "Duplicate keys"):
            self.model.addVars([1, 1], name="d")
        with self.assertRaisesRegex(gp.GurobiError, "Name too long"):
            self.model.addVar(name="n" * 256)
        with self.assertRaisesRegex(gp.GurobiError, "Name too long"):
            self.model.addVars(range(1), name="n" * 253)
        self.assertEqual(self.model.getVars(), [])
        v = self.model.addVar(lb=2.0, vtype=GRB.INTEGER)
        self.assertEqual((v.VarName, v.LB, v.VType), ("C0", 2.0, GRB.INTEGER))
        self.model.setObjective(v, GRB.MINIMIZE)
        self.model.optimize()
        self.assertEqual(v.X, 2.0)

    def test_invalid_type_and_bound_raise(self):
        with self.assertRaisesRegex(gp.GurobiError, "variable type"):
            self.model.addVar(vtype="X")
        with self.assertRaisesRegex(gp.GurobiError, "lower bound"):
            self.model.addVar(lb=float("nan"))


class ExpressionsTest(unittest.TestCase):
    def setUp(self):
        self.model = gp.Model("OPLModel")
        self.x = self.model.addVar(name="x")
        self.y = self.model.addVar(name="y")

    def test_arithmetic_with_numbers_on_either_side(self):
        x, y = self.x, self.y
        cases = [
            ("x + 2", x + 2, {"x": 1.0}, 2.0),
            ("2 + x", 2 + x, {"x": 1.0}, 2.0),
            ("x - 2", x - 2, {"x": 1.0}, -2.0),
            ("1000000.0 * (1 - x)", 1000000.0 * (1 - x), {"x": -1e6}, 1e6),
            ("-1000000.0 * (1 - y)", -1000000.0 * (1 - y), {"y": 1e6}, -1e6),
            ("1e-05 - 8.0 * (1 - x)", 1e-05 - 8.0 * (1 - x), {"x": 8.0}, 1e-05 - 8.0),
            ("(x + y) / 4", (x + y) / 4, {"x": 0.25, "y": 0.25}, 0.0),
            ("x / 2", x / 2, {"x": 0.5}, 0.0),
            ("-(x - 3)", -(x - 3), {"x": -1.0}, 3.0),
            ("-x", -x, {"x": -1.0}, 0.0),
            ("x * (1 if True else 0)", x * (1 if True else 0), {"x": 1.0}, 0.0),
            ("a - b + 9.0 * x", x - y + 9.0 * x, {"x": 10.0, "y": -1.0}, 0.0),
            ("True * x", True * x, {"x": 1.0}, 0.0),
        ]
        for label, expr, coefs, const in cases:
            with self.subTest(expr=label):
                self.assertEqual(terms(expr), coefs)
                self.assertEqual(expr.getConstant(), const)

    def test_quicksum_forms(self):
        x, y = self.x, self.y
        cases = [
            ("empty list", gp.quicksum([]), {}, 0.0),
            ("empty generator", gp.quicksum(v for v in []), {}, 0.0),
            ("list", gp.quicksum([x, y, x]), {"x": 2.0, "y": 1.0}, 0.0),
            ("generator", gp.quicksum(c * v for c, v in [(2, x), (3, y)] if c), {"x": 2.0,
                                                                                 "y": 3.0}, 0.0),
            ("numbers", gp.quicksum([1, x, 2.5]), {"x": 1.0}, 3.5),
            ("expressions with constants", gp.quicksum([2 * x + 1, gp.LinExpr(0.5), y - 3]),
             {"x": 2.0, "y": 1.0}, -1.5),
        ]
        for label, expr, coefs, const in cases:
            with self.subTest(form=label):
                self.assertEqual(terms(expr) if expr.size() else {}, coefs)
                self.assertEqual(expr.getConstant(), const)

    def test_in_place_operators_extend_the_same_expression(self):
        expr = gp.quicksum([])
        same = expr
        expr += self.x
        expr -= 2 * self.y
        expr *= 3
        expr /= 2
        self.assertIs(expr, same)
        self.assertEqual(terms(expr), {"x": 1.5, "y": -3.0})

    def test_builtin_sum_over_variables(self):
        self.assertEqual(terms(sum([self.x, self.y, self.x])), {"x": 2.0, "y": 1.0})

    def test_an_expression_without_variables_counts_as_a_number(self):
        x, y = self.x, self.y
        four = gp.quicksum([1, 3])
        cases = [
            ("x / four", lambda: x / four, {"x": 0.25}, 0.0),
            ("(x + 2) / four", lambda: (x + 2) / four, {"x": 0.25}, 0.5),
            ("x * four", lambda: x * four, {"x": 4.0}, 0.0),
            ("four * x", lambda: four * x, {"x": 4.0}, 0.0),
            ("four * (x - y)", lambda: four * (x - y), {"x": 4.0, "y": -4.0}, 0.0),
            ("(y + 1) * four", lambda: (y + 1) * four, {"y": 4.0}, 4.0),
            ("8 / four", lambda: 8 / four, {}, 2.0),
            ("four / four", lambda: four / four, {}, 1.0),
        ]
        for label, make, coefs, const in cases:
            with self.subTest(expr=label):
                expr = make()
                self.assertEqual(terms(expr), coefs)
                self.assertEqual(expr.getConstant(), const)
        expr = x + 0
        expr /= four
        self.assertEqual(terms(expr), {"x": 0.25})

    def test_a_constant_expression_is_a_bound_right_hand_side_and_indicator_value(self):
        m = self.model
        b = m.addVar(vtype=GRB.BINARY, name="b")
        z = m.addVar(lb=gp.quicksum([1, 1]), ub=gp.LinExpr(5) - 1, name="z")
        self.assertEqual((z.LB, z.UB), (2.0, 4.0))
        m.addConstr(self.x <= gp.quicksum([3, 4]))
        m.addGenConstrIndicator(b, gp.LinExpr(1), self.y >= gp.LinExpr(6))
        m.addConstr(b >= 1)
        m.setObjective(self.x + z - self.y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual((m.status, self.x.X, z.X), (GRB.OPTIMAL, 7.0, 4.0))
        self.assertAlmostEqual(self.y.X, 6.0)

    def test_division_by_a_constant_expression_of_zero_raises_like_python(self):
        with self.assertRaises(ZeroDivisionError):
            self.x / gp.quicksum([])
        with self.assertRaisesRegex(gp.GurobiError, "not supported by the HiGHS back end"):
            self.x / (self.y - self.y)


class RowsTest(unittest.TestCase):
    def test_repeated_cancelled_and_missing_terms(self):
        m = gp.Model()
        x = m.addVar(name="x")
        y = m.addVar(name="y")
        m.addConstr(x + x + y <= 4)
        m.addConstr(y - y + 0 * x <= 1)
        m.addConstr(gp.quicksum([]) <= 0)
        m.addConstr(x - y >= -1)
        m.setObjective(x + y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.OPTIMAL)
        self.assertAlmostEqual(m.ObjVal, 3.0)
        self.assertEqual((round(x.X, 9), round(y.X, 9)), (1.0, 2.0))
        m.addConstr(gp.quicksum([]) >= 1)
        m.optimize()
        self.assertEqual(m.status, GRB.INFEASIBLE)


class FailureModesTest(unittest.TestCase):
    """Where a program would fail under gurobipy it fails here too."""

    def setUp(self):
        self.model = gp.Model("OPLModel")
        self.x = self.model.addVar(name="x")
        self.y = self.model.addVar(name="y")

    def test_constraint_has_no_truth_value(self):
        for label, make in [("if", lambda: bool(self.x >= 2)),
                            ("and", lambda: (self.x >= 1) and (self.y >= 1)),
                            ("chained", lambda: 0 <= self.x <= 3)]:
            with self.subTest(form=label):
                with self.assertRaisesRegex(gp.GurobiError, "no bool value"):
                    make()

    def test_constraints_cannot_be_compared(self):
        x, y = self.x, self.y
        for label, make in [("x == (y >= 5)", lambda: x == (y >= 5)),
                            ("(x <= 3) == 1", lambda: (x <= 3) == 1),
                            ("0 == (x <= 3)", lambda: 0 == (x <= 3)),
                            ("x + (y <= 1)", lambda: x + (y <= 1))]:
            with self.subTest(form=label):
                with self.assertRaises(gp.GurobiError):
                    make()

    def test_add_constr_refuses_plain_truth_values(self):
        for value in (True, False, 1 == 1):
            with self.subTest(value=value):
                with self.assertRaisesRegex(gp.GurobiError, "Invalid argument to "
                                                            "Model.addConstr"):
                    self.model.addConstr(value, name="c0")

    def test_strict_comparisons_raise(self):
        x, y = self.x, self.y
        for label, make in [("x < y", lambda: x < y), ("x > 1", lambda: x > 1),
                            ("1 < x", lambda: 1 < x), ("x + 1 > y", lambda: x + 1 > y)]:
            with self.subTest(form=label):
                with self.assertRaises(TypeError):
                    make()

    def test_variables_have_no_numeric_value(self):
        x, y = self.x, self.y
        for label, make in [("math.sqrt(x)", lambda: math.sqrt(x)),
                            ("min(x, y)", lambda: min(x, y)),
                            ("max(x, 3)", lambda: max(x, 3)),
                            ("float(x + 1)", lambda: float(x + 1))]:
            with self.subTest(form=label):
                with self.assertRaises(TypeError):
                    make()

    def test_nonlinear_terms_are_not_supported(self):
        x, y = self.x, self.y
        for label, make in [("x * y", lambda: x * y), ("(x + 1) * y", lambda: (x + 1) * y),
                            ("x * (y - 2)", lambda: x * (y - 2)), ("x ** 2", lambda: x ** 2)]:
            with self.subTest(form=label):
                with self.assertRaisesRegex(gp.GurobiError,
                                            "not supported by the HiGHS back end"):
                    make()
        for label, make in [("1 / x", lambda: 1 / x), ("x / y", lambda: x / y)]:
            with self.subTest(form=label):
                with self.assertRaisesRegex(gp.GurobiError,
                                            "not supported by the HiGHS back end"):
                    make()

    def test_results_before_optimize_raise_attribute_error(self):
        self.assertEqual(self.model.status, GRB.LOADED)
        for label, make in [("X", lambda: self.x.X), ("ObjVal", lambda: self.model.ObjVal),
                            ("MIPGap", lambda: self.model.MIPGap)]:
            with self.subTest(attribute=label):
                with self.assertRaisesRegex(AttributeError, "Unable to retrieve attribute"):
                    make()

    def test_variables_of_another_model_are_refused(self):
        other = gp.Model().addVar(name="o")
        with self.assertRaisesRegex(gp.GurobiError, "different models"):
            self.x + other
        for terms_ in ([self.x, other], [self.x * 2, other * 2], [self.x, 1, other]):
            with self.assertRaisesRegex(gp.GurobiError, "different models"):
                gp.quicksum(terms_)
        with self.assertRaisesRegex(gp.GurobiError, "another model"):
            self.model.addConstr(other <= 1)

    def test_parameters(self):
        with self.assertRaisesRegex(gp.GurobiError, "Unknown parameter"):
            self.model.setParam("NoSuchParam", 1)
        with self.assertRaisesRegex(gp.GurobiError, "DualReductions"):
            self.model.setParam(GRB.Param.DualReductions, 2)
        with self.assertRaisesRegex(gp.GurobiError, "TimeLimit"):
            self.model.setParam("TimeLimit", -1)
        self.model.setParam("dualreductions", 0)
        self.assertEqual(self.model._params["DualReductions"], 0)

    def test_indicator_arguments_are_checked(self):
        m = self.model
        b = m.addVar(vtype=GRB.BINARY, name="b")
        with self.assertRaisesRegex(gp.GurobiError, "must be binary"):
            m.addGenConstrIndicator(self.x, 1, self.y <= 1, name="i0")
        with self.assertRaisesRegex(gp.GurobiError, "0 or 1"):
            m.addGenConstrIndicator(b, 2, self.y <= 1, name="i1")
        with self.assertRaisesRegex(gp.GurobiError, "linear constraint"):
            m.addGenConstrIndicator(b, 1, True, name="i2")


class StatusTest(unittest.TestCase):
    def test_programs_end_with_the_expected_status(self):
        cases = [
            ("lp_optimal", "OPTIMAL"),
            ("mip_optimal", "OPTIMAL"),
            ("infeasible", "INFEASIBLE"),
            ("unbounded", "UNBOUNDED"),
            ("unbounded_after_retry", "UNBOUNDED"),
            ("infeasible_after_retry", "INFEASIBLE"),
            ("indicators", "OPTIMAL"),
        ]
        for name, status in cases:
            with self.subTest(program=name):
                self.assertEqual(run_program(name)["status"], status)

    def test_lp_record(self):
        record = run_program("lp_optimal")
        self.assertEqual(list(record), ["solution", "objective_value", "status", "stats"])
        self.assertEqual(record["solution"], {"x": 3.0, "y": 1.0, "z": 2.0})
        self.assertAlmostEqual(record["objective_value"], 11.0, places=9)
        self.assertEqual(list(record["stats"]), ["MIPGap", "Runtime", "NodeCount",
                                                 "IterCount"])
        self.assertIsNone(record["stats"]["MIPGap"])
        self.assertEqual(record["stats"]["NodeCount"], 0.0)

    def test_mip_record(self):
        record = run_program("mip_optimal")
        self.assertAlmostEqual(record["objective_value"], 13.5, places=9)
        solution = record["solution"]
        self.assertEqual(list(solution)[:4], ["x[1]", "x[2]", "x[3]", "y[1,a]"])
        self.assertEqual(list(solution)[-3:], ["w[a]", "w[b]", "C11"])
        self.assertEqual(solution["C11"], 1.0)
        self.assertEqual(solution["w[a]"], 1.5)
        for name, value in solution.items():
            if not name.startswith("w"):
                self.assertEqual(value, round(value), name)
        self.assertIsInstance(record["stats"]["MIPGap"], float)

    def test_a_point_not_proven_optimal_is_reported_with_its_status(self):
        # The model's attributes after each answer: SolCount, the values of a, b and c (None:
        # X cannot be read) and ObjVal (None: it cannot be read).
        point = [0.0, 1.0, 1.0]
        cases = {
            "optimal": (gp._Answer(GRB.OPTIMAL, x=np.array(point), objective=7.0),
                        (1, point, 7.0)),
            "not proven": (gp._Answer(GRB.SUBOPTIMAL, x=np.array(point), objective=7.0),
                           (1, point, 7.0)),
            "time limit with a point": (gp._Answer(GRB.TIME_LIMIT, x=np.array(point),
                                                   objective=7.0), (1, point, 7.0)),
            "time limit without a point": (gp._Answer(GRB.TIME_LIMIT), (0, None, None)),
            "infeasible": (gp._Answer(GRB.INFEASIBLE), (0, None, None)),
        }
        for name, (answer, expected) in cases.items():
            with self.subTest(name):
                m = knapsack()
                m._take(answer)
                self.assertEqual(m.status, answer.status)
                self.assertEqual(self.reported(m), expected)

    @staticmethod
    def reported(model):
        """(SolCount, the variables' values or None, ObjVal or None) of a solved model."""
        try:
            values = [var.X for var in model.getVars()]
        except AttributeError:
            values = None
        try:
            objective = model.ObjVal
        except AttributeError:
            objective = None
        return model.SolCount, values, objective

    def test_a_program_whose_point_is_not_proven_records_the_point(self):
        # HiGHS's optimum of the program, reported as not proven or cut by the time limit.
        optimum = run_program("mip_optimal")
        cases = {
            "not proven": (GRB.SUBOPTIMAL, True),
            "time limit with a point": (GRB.TIME_LIMIT, True),
            "time limit without a point": (GRB.TIME_LIMIT, False),
        }
        real_solve = gp._Solver.solve
        for name, (status, keeps_point) in cases.items():
            def reported_as(solver, status=status, keeps_point=keeps_point):
                answer = real_solve(solver) if keeps_point else gp._Answer(status)
                answer.status = status
                return answer
            with self.subTest(name):
                gp._Solver.solve = reported_as
                try:
                    record, output = run_program_with_output("mip_optimal", gp)
                finally:
                    gp._Solver.solve = real_solve
                expected = {"status": f"OPTIMIZATION_STATUS_{status}"}
                if keeps_point:
                    expected.update(solution=optimum["solution"],
                                    objective_value=optimum["objective_value"])
                self.assertEqual(record, expected)
                printed = output.splitlines()
                self.assertEqual(printed[0], f"Optimization ended with status {status}")
                point_lines = [f"{var}: {value}" for var, value in optimum["solution"].items()]
                point_lines.append(f"Objective value: {optimum['objective_value']}")
                self.assertEqual(printed[1:], point_lines if keeps_point else [])

    def test_records_hold_no_numpy_values(self):
        for name in ("lp_optimal", "mip_optimal", "indicators"):
            with self.subTest(program=name):
                for value in plain_values(run_program(name)):
                    self.assertIn(type(value), (str, float, type(None)), repr(value))

    def test_an_lp_has_no_mip_gap(self):
        m = gp.Model()
        x = m.addVar(name="x")
        m.addConstr(x <= 2)
        m.setObjective(x, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 2.0))
        with self.assertRaisesRegex(AttributeError, "Unable to retrieve attribute 'MIPGap'"):
            m.MIPGap

    def test_inf_or_unbd_is_reported_until_dual_reductions_are_off(self):
        m = gp.Model()
        x = m.addVar(vtype=GRB.INTEGER, lb=-GRB.INFINITY, name="x")
        y = m.addVar(vtype=GRB.INTEGER, lb=-GRB.INFINITY, name="y")
        m.addConstr(x - y == 0)
        m.setObjective(x + y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.INF_OR_UNBD)
        with self.assertRaises(AttributeError):
            m.ObjVal
        m.setParam(GRB.Param.DualReductions, 0)
        m.optimize()
        self.assertEqual(m.status, GRB.UNBOUNDED)

    def test_values_follow_the_last_solve(self):
        m = gp.Model()
        x = m.addVar(ub=3, name="x")
        m.setObjective(x, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(x.X, 3.0)
        y = m.addVar(name="y")
        m.addConstr(x + y >= 10)
        m.setObjective(x - y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual((x.X, y.X), (3.0, 7.0))
        m.addConstr(y <= 1)
        m.optimize()
        self.assertEqual(m.status, GRB.INFEASIBLE)
        for var in (x, y):
            with self.assertRaisesRegex(AttributeError, "Unable to retrieve attribute 'X'"):
                var.X

    def test_model_without_variables_is_answered_by_the_layer(self):
        cases = [("no rows", [], GRB.OPTIMAL), ("true row", [gp.quicksum([]) <= 0], GRB.OPTIMAL),
                 ("false row", [gp.quicksum([]) >= 2], GRB.INFEASIBLE)]
        for label, rows, status in cases:
            with self.subTest(case=label):
                m = gp.Model()
                for row in rows:
                    m.addConstr(row)
                m.setObjective(gp.quicksum([]) + 4, GRB.MAXIMIZE)
                m.optimize()
                self.assertEqual(m.status, status)
                if status == GRB.OPTIMAL:
                    self.assertEqual(m.ObjVal, 4.0)
                    self.assertEqual(m.getVars(), [])

    def test_time_limit_reaches_highs(self):
        m = gp.Model()
        m.setParam("TimeLimit", 0.3)
        exec((PROGRAMS / "time_limit.py").read_text().replace("model = gp.Model('OPLModel')",
                                                              ""),
             {"gp": gp, "GRB": GRB, "model": m})
        m.optimize()
        self.assertEqual(m.status, GRB.TIME_LIMIT)
        self.assertLess(m.Runtime, 30.0)  # the search alone would take far longer

    def test_module_set_param_is_the_default_for_new_models(self):
        self.addCleanup(gp.setParam, "TimeLimit", GRB.INFINITY)
        gp.setParam("TimeLimit", 12.5)
        self.assertEqual(gp.Model()._params["TimeLimit"], 12.5)

    def test_objective_constant_and_minimise(self):
        m = gp.Model()
        x = m.addVars(range(3), vtype=GRB.INTEGER, lb=0, name="x")
        m.setObjective(7 + gp.quicksum(x[i] * (i + 1) for i in range(3)), GRB.MINIMIZE)
        m.addConstr(x[0] + x[1] + x[2] >= 2.5)
        m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 10.0))
        self.assertEqual([v.X for v in m.getVars()], [3.0, 0.0, 0.0])

    def test_negative_zero_is_reported_as_zero(self):
        m = gp.Model()
        x = m.addVar(lb=-GRB.INFINITY, name="x")
        m.addConstr(-x <= 0)
        m.addConstr(x <= 0)
        m.setObjective(-x, GRB.MINIMIZE)
        m.optimize()
        self.assertEqual(math.copysign(1.0, x.X), 1.0)


class IndicatorTest(unittest.TestCase):
    def test_bounds_implied_by_several_rows(self):
        record = run_program("indicators")
        self.assertAlmostEqual(record["objective_value"], 11.0, places=9)
        self.assertEqual(record["solution"], {"x": 6.0, "y": 5.0, "z": 0.0, "b": 0.0,
                                              "f": 1.0})

    def make_free_pair(self):
        m = gp.Model()
        x = m.addVar(lb=-GRB.INFINITY, name="x")
        y = m.addVar(lb=-GRB.INFINITY, name="y")
        b = m.addVar(vtype=GRB.BINARY, name="b")
        return m, x, y, b

    def test_row_bounded_only_by_the_lp_relaxation(self):
        # x - y <= 1 and x + y <= 10 bound x by 5.5 only when added together.
        m, x, y, b = self.make_free_pair()
        m.addConstr(x - y <= 1)
        m.addConstr(x + y <= 10)
        m.addGenConstrIndicator(b, 1, x <= 0, name="ind")
        m.setObjective(x + 0.5 * b, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.OPTIMAL)
        self.assertAlmostEqual(m.ObjVal, 5.5, places=9)
        self.assertEqual(b.X, 0.0)

    def test_unbounded_rows_are_branched_on_their_indicator_variable(self):
        # x free above: no big-M exists for "b == 0 => x <= 9.99999".
        cases = [
            ("the flag pays", lambda x, b: 5 * b - x, 1, GRB.OPTIMAL, 5.0),
            ("the flag is held at 0", lambda x, b: x, 0, GRB.OPTIMAL, 9.99999),
            ("unbounded once the flag is 1", lambda x, b: x - 100 * b, 1, GRB.UNBOUNDED, None),
        ]
        for name, objective, flag_bound, status, value in cases:
            with self.subTest(name):
                m = gp.Model()
                x = m.addVar(name="x")
                b = m.addVar(vtype=GRB.BINARY, name="b")
                m.addConstr(b <= flag_bound)
                m.addGenConstrIndicator(b, 0, x <= 9.99999, name="ind")
                m.setObjective(objective(x, b), GRB.MAXIMIZE)
                m.optimize()
                if m.status == GRB.INF_OR_UNBD:
                    m.setParam("DualReductions", 0)
                    m.optimize()
                self.assertEqual(m.status, status)
                if value is not None:
                    self.assertAlmostEqual(m.ObjVal, value, places=6)

    def test_too_many_unbounded_rows_raise_naming_the_indicator(self):
        m, x, y, b = self.make_free_pair()
        flags = [m.addVar(vtype=GRB.BINARY, name=f"f{i}") for i in range(7)]
        for i, flag in enumerate(flags):
            m.addGenConstrIndicator(flag, 1, x <= i, name=f"c{i}_indicator")
        m.setObjective(b, GRB.MAXIMIZE)
        with self.assertRaisesRegex(gp.GurobiError, "'c0_indicator'.*unbounded.*too many"):
            m.optimize()

    def test_a_branch_is_limited_by_the_combinations_of_its_indicator_variables(self):
        # Flag i holds the free x at most 10 + i (and x - y at most i, y free); max x + flags/2
        # with a flag on.
        # (flags, indicators per flag, flags held at 0, optimum or None when refused)
        cases = [(4, 2, 0, 13.5), (7, 1, 1, 15.5), (7, 1, 0, None)]
        for count, per_flag, held, optimum in cases:
            with self.subTest(flags=count, per_flag=per_flag, held=held):
                m, x, y, b = self.make_free_pair()
                flags = [m.addVar(ub=0 if i >= count - held else 1, vtype=GRB.BINARY,
                                  name=f"f{i}") for i in range(count)]
                m.addConstr(gp.quicksum(flags) >= 1)
                for i, flag in enumerate(flags):
                    m.addGenConstrIndicator(flag, 1, x <= 10 + i, name=f"c{i}_indicator")
                    if per_flag == 2:
                        m.addGenConstrIndicator(flag, 1, x - y <= i)
                m.setObjective(x + 0.5 * gp.quicksum(flags), GRB.MAXIMIZE)
                if optimum is None:
                    with self.assertRaisesRegex(gp.GurobiError, "128 combinations.*too many"):
                        m.optimize()
                    continue
                m.optimize()
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertAlmostEqual(m.ObjVal, optimum, places=6)

    def test_each_value_and_sense(self):
        # x in [0, 10]; forcing the flag makes the row hold, the objective pushes x against it.
        cases = [
            ("value 1, <=", 1, lambda x: x <= 4, 1, GRB.MAXIMIZE, 4.0),
            ("value 0, <=", 0, lambda x: x <= 4, 0, GRB.MAXIMIZE, 4.0),
            ("value 1, >=", 1, lambda x: x >= 7, 1, GRB.MINIMIZE, 7.0),
            ("value 0, ==", 0, lambda x: x == 3, 0, GRB.MAXIMIZE, 3.0),
        ]
        for label, value, row, flag, sense, x_value in cases:
            with self.subTest(case=label):
                m = gp.Model()
                x = m.addVar(name="x")
                b = m.addVar(vtype=GRB.BINARY, name="b")
                m.addConstr(x <= 10)
                m.addGenConstrIndicator(b, value, row(x), name="ind")
                m.addConstr(b == flag)
                m.setObjective(x, sense)
                m.optimize()
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertAlmostEqual(x.X, x_value, places=9)

    def test_inactive_indicator_leaves_the_row_free(self):
        m = gp.Model()
        x = m.addVar(name="x")
        b = m.addVar(vtype=GRB.BINARY, name="b")
        m.addConstr(x <= 10)
        m.addGenConstrIndicator(b, 1, x <= 4, name="ind")
        m.addConstr(b == 0)
        m.setObjective(x, GRB.MAXIMIZE)
        m.optimize()
        self.assertAlmostEqual(x.X, 10.0, places=9)


class PolishTest(unittest.TestCase):
    def test_infeasible_polish_gives_no_point(self):
        m = gp.Model()
        x = m.addVar(vtype=GRB.INTEGER, name="x")
        m.addConstr(x >= 0.5)
        solver = gp._Solver(m._problem(), [], math.inf, False)
        leaky = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.4]), objective=0.0)
        polish = solver.polish(leaky)
        self.assertEqual((polish.status, polish.x), (GRB.INFEASIBLE, None))

    def test_polish_solves_the_lp_again_with_integers_fixed(self):
        m = gp.Model()
        n = m.addVar(vtype=GRB.INTEGER, name="n")
        c = m.addVar(name="c")
        m.addConstr(c <= 2.5 * n)
        m.addConstr(n <= 3)
        m.setObjective(c - n, GRB.MAXIMIZE)
        solver = gp._Solver(m._problem(), [], math.inf, False)
        rough = gp._Answer(GRB.OPTIMAL, x=gp.np.array([3.0000004, 1.0]), objective=0.0)
        polished = solver.polish(rough)
        self.assertEqual(polished.x.tolist(), [3.0, 7.5])
        self.assertEqual(polished.objective, 4.5)

    def test_an_infeasible_presolved_polish_is_solved_again_without_presolve(self):
        # At x = -1, f = 1 both rows hold exactly (y = 250000), but HiGHS's presolve
        # substitutes y into the big-M row near 6e10 and calls the LP infeasible.
        m = gp.Model()
        x = m.addVar(vtype=GRB.INTEGER, lb=-2, ub=1)
        f = m.addVar(vtype=GRB.BINARY)
        y = m.addVar(lb=-1e9, ub=1e9)
        big_m = 124999512504.45
        m.addConstr(y + 249999.5 * x == 0.5)
        m.addConstr(2 * x - 249999.5 * y + big_m * f <= big_m - 62499875002)
        solver = gp._Solver(m._problem(), [], math.inf, False)
        found = gp._Answer(GRB.OPTIMAL, x=gp.np.array([-1.0, 1.0, 250000.0]), objective=0.0)
        self.assertEqual(solver.polish(found).x.tolist(), [-1.0, 1.0, 250000.0])

    def test_continuous_variables_that_equality_rows_fix_are_pinned(self):
        # y = 3.5 - 249999.5x; z = 2y + x in turn; w shares its row with v, so neither is fixed.
        m = gp.Model()
        x = m.addVar(vtype=GRB.INTEGER, lb=-2, ub=1)
        y, z, v, w = (m.addVar(lb=-1e9, ub=1e9) for _ in range(4))
        m.addConstr(y + 249999.5 * x == 3.5)
        m.addConstr(z - 2 * y - x == 0)
        m.addConstr(v + w == 1)
        m.addConstr(z + v <= 2e6)
        problem = m._problem()
        lb, ub = problem.lb.copy(), problem.ub.copy()
        lb[0] = ub[0] = -2.0
        gp._pin_determined_columns(problem, lb, ub)
        self.assertEqual(lb.tolist(), [-2.0, 500002.5, 1000003.0, -1e9, -1e9])
        self.assertEqual(ub.tolist(), [-2.0, 500002.5, 1000003.0, 1e9, 1e9])

    def test_a_point_is_judged_with_its_integers_whole(self):
        # At x1 = 2, y = 1999999.5 misses the last row by 0.875 at 2e13; HiGHS's polish
        # returns x1 = 2 - 8.75e-14 and y just inside the row. The optimum is x1 = 1.
        m = gp.Model()
        x1 = m.addVar(vtype=GRB.INTEGER, lb=0, ub=2)
        x2 = m.addVar(vtype=GRB.INTEGER, lb=-1, ub=0)
        y = m.addVar(lb=-1e9, ub=1e9)
        m.addConstr(y == -0.5 + 1e6 * x1 - 1e7 * x2)
        m.addConstr(-1e7 * y >= -19999994999999.5 + 0.375)
        m.setObjective(2 * x2 + 5 * x1 + 0.5 * y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.OPTIMAL)
        self.assertEqual((x1.X, x2.X, y.X), (1.0, 0.0, 999999.5))
        self.assertEqual(m.ObjVal, 500004.75)

    def test_only_flips_whose_dual_bound_beats_the_point_are_polished(self):
        # A shortage s covers what setups y1, y2 do not: at y = 0 the point costs 3. A setup
        # costing 1 beats it (1 + 0), one costing 10 cannot (its bound is 3 + 10 - 5 = 8).
        m = gp.Model()
        y1, y2 = (m.addVar(vtype=GRB.BINARY) for _ in range(2))
        p1, p2, s = (m.addVar() for _ in range(3))
        m.addConstr(p1 <= 5 * y1)
        m.addConstr(p2 <= 5 * y2)
        m.addConstr(s + p1 + p2 >= 3)
        m.setObjective(y1 + 10 * y2 + s, GRB.MINIMIZE)
        solver = gp._Solver(m._problem(), [], math.inf, False)
        vouching = gp._Vouching(solver, solver.problem)
        point = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 0.0, 0.0, 0.0, 3.0]), objective=3.0)
        setup_1, setup_2 = point.x.copy(), point.x.copy()
        setup_1[0] = setup_2[1] = 1.0
        kept = vouching.flips_that_may_beat(point, [setup_1, setup_2])
        self.assertEqual([x.tolist() for x in kept], [setup_1.tolist()])


def knapsack():
    """max 5a + 4b + 3c with 2a + 3b + c <= 4 over binaries: optimum 8 at a = c = 1."""
    m = gp.Model()
    a, b, c = (m.addVar(vtype=GRB.BINARY, name=n) for n in "abc")
    m.addConstr(2 * a + 3 * b + c <= 4)
    m.setObjective(5 * a + 4 * b + 3 * c, GRB.MAXIMIZE)
    return m


def leaky_margin_model():
    """max 2x + 5z where z = 1 needs y <= -0.500000875 and y = -0.5 + 2x - 4b: optimum 7 at
    x = b = z = 1 (y = -2.5). At x = 2, b = 0 the margin is missed by 0.5 in the units of
    1e6*y, so a y HiGHS leaves 8.75e-7 off passes it."""
    m = gp.Model()
    x = m.addVar(ub=2, vtype=GRB.INTEGER, name="x")
    b = m.addVar(vtype=GRB.BINARY, name="b")
    y = m.addVar(lb=-1e9, ub=1e9, name="y")
    z = m.addVar(vtype=GRB.BINARY, name="z")
    m.addConstr(y == -0.5 + 2 * x - 4 * b)
    m.addConstr(-1e6 * y - 500000.5 >= 0.375 - 4000003.375 * (1 - z))
    m.setObjective(2 * x + 5 * z, GRB.MAXIMIZE)
    return m


@contextlib.contextmanager
def layer_limits(**limits):
    """The layer's module constants set to `limits` for the block."""
    kept = {name: getattr(gp, name) for name in limits}
    for name, value in limits.items():
        setattr(gp, name, value)
    try:
        yield
    finally:
        for name, value in kept.items():
            setattr(gp, name, value)


@contextlib.contextmanager
def without_cutoff_solve(active=True):
    """The agreed optimum of two solves taken as it is for the block (when `active`)."""
    kept = gp._Vouching.unbeaten
    if active:
        gp._Vouching.unbeaten = lambda _vouching, best: best
    try:
        yield
    finally:
        gp._Vouching.unbeaten = kept


class VouchingTest(unittest.TestCase):
    """Answers of a first solve, as a faulty presolve could give them, and what is reported."""

    def vouch(self, model, first, second=None):
        solver = gp._Solver(model._problem(), [], math.inf, False)
        if second is not None:
            real_run = solver.run

            def run(problem, presolve=True, own_units=False, node_limit=None, **kw):
                # Only the whole model's solve without presolve answers `second`.
                if presolve or kw:
                    return real_run(problem, presolve=presolve, own_units=own_units,
                                    node_limit=node_limit, **kw)
                return second
            solver.run = run
        return gp._Vouching(solver, solver.problem).vouched(first)

    def test_a_wrong_first_answer_is_replaced_by_the_solve_without_presolve(self):
        cases = {
            "infeasible verdict": gp._Answer(GRB.INFEASIBLE),
            "worse point, gap 0": gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 0.0, 1.0]),
                                              objective=3.0),
            "point that breaks a row": gp._Answer(GRB.OPTIMAL, x=gp.np.array([1.0, 1.0, 0.0]),
                                                   objective=9.0),
            "no answer within the node cap": gp._Answer(GRB.ITERATION_LIMIT),
        }
        for name, first in cases.items():
            with self.subTest(name):
                answer = self.vouch(knapsack(), first)
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertEqual(answer.objective, 8.0)
                self.assertEqual(answer.x.tolist(), [1.0, 0.0, 1.0])

    def test_highs_gets_about_two_nodes_per_combination_of_integer_values(self):
        array = gp.np.array
        cases = [  # integrality, lb, ub, cap
            ([1, 1, 1], [0, 0, 0], [1, 1, 1], gp._MIN_NODE_CAP),
            ([1, 1, 1, 1, 1, 1, 1, 0], [-2] * 3 + [0] * 5, [3] * 3 + [1] * 4 + [gp.math.inf],
             2 * 6 ** 3 * 2 ** 4),
            ([1, 0], [0, 0], [gp.math.inf, 1], None),
            ([1] * 21, [0] * 21, [1] * 21, None),
        ]
        for integrality, lb, ub, cap in cases:
            with self.subTest(ub=ub):
                self.assertEqual(gp._node_cap(array(integrality), array(lb, dtype=float),
                                              array(ub, dtype=float)), cap)

    def test_disagreeing_solves_are_settled_by_the_layers_own_search(self):
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 1.0, 1.0]), objective=7.0)
        # Small enough to search whole, or too large (8 combinations here) but settled within
        # the search's budget.
        for limits in ({}, {"_SEARCH_MAX_COMBINATIONS": 4}):
            with self.subTest(**limits), layer_limits(**limits):
                answer = self.vouch(knapsack(), first, second=gp._Answer(GRB.INFEASIBLE))
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertEqual(answer.objective, 8.0)
                self.assertEqual(answer.x.tolist(), [1.0, 0.0, 1.0])

    def test_without_a_settled_search_the_best_checked_point_is_suboptimal(self):
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 1.0, 1.0]), objective=7.0)
        # Out of nodes at once, after the root, or a MIP whose integers take too many
        # combinations to search whole (8 here) out of the nodes such a search may take.
        for limits in ({"_MAX_SEARCH_NODES": 0}, {"_MAX_SEARCH_NODES": 1},
                       {"_SEARCH_MAX_COMBINATIONS": 4, "_MAX_LARGE_SEARCH_NODES": 0}):
            with self.subTest(**limits), layer_limits(**limits):
                answer = self.vouch(knapsack(), first, second=gp._Answer(GRB.INFEASIBLE))
                self.assertEqual(answer.status, GRB.SUBOPTIMAL)
                self.assertEqual(answer.objective, 7.0)
                self.assertIn("with presolve: objective 7.0; without: infeasible",
                              answer.note)

    def test_an_unbounded_verdict_on_a_bounded_mip_is_checked(self):
        for status in (GRB.UNBOUNDED, GRB.INF_OR_UNBD):
            with self.subTest(status=status):
                solver = gp._Solver(knapsack()._problem(), [], math.inf, False)
                real_run = solver.run
                answers = [gp._Answer(status)]

                def run(problem, **kw):
                    return answers.pop() if answers else real_run(problem, **kw)
                solver.run = run
                answer = solver.solve()
                self.assertEqual((answer.status, answer.objective), (GRB.OPTIMAL, 8.0))

    def test_a_search_out_of_time_keeps_its_incumbent_as_found_in_time(self):
        m = knapsack()
        solver = gp._Solver(m._problem(), [], math.inf, False)
        vouching = gp._Vouching(solver, solver.problem)
        incumbent = solver.polish(gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 1.0, 1.0]),
                                             objective=7.0))
        solver.deadline = 0.0  # long past
        answer = vouching.searched(incumbent)
        self.assertEqual((answer.status, answer.objective), (GRB.TIME_LIMIT, 7.0))
        with self.assertRaises(gp._OutOfTime):
            vouching.searched(None)

    def test_confirming_steps_cut_short_leave_the_answer_to_the_search(self):
        """The solve without presolve and the cut-off solve stop in proportion to the first
        solve's nodes; one that stops there rules nothing out. A knapsack whose worse first
        point (7) both would confirm: the search finds 8, and where it is denied the answer
        is reported unproven, never as the optimum."""
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 1.0, 1.0]), objective=7.0)
        cut_short = gp._Answer(GRB.ITERATION_LIMIT)
        searches = {"search settles": (True, (GRB.OPTIMAL, 8.0)),
                    "no search": (False, (GRB.SUBOPTIMAL, 7.0))}
        for step in ("second", "cutoff"):
            for name, (search, expected) in searches.items():
                with self.subTest(step=step, search=name):
                    solver = gp._Solver(knapsack()._problem(), [], math.inf, False)
                    real_run = solver.run

                    def run(problem, presolve=True, node_limit=None, _step=step, **kw):
                        self.assertTrue(node_limit is not None or problem is not solver.problem
                                        or kw.get("integer") is False)
                        cutoff = problem.A.shape[0] > solver.problem.A.shape[0]
                        if (_step == "second" and not presolve) or (_step == "cutoff" and cutoff):
                            return cut_short
                        if not presolve and kw.get("integer", True):
                            return gp._Answer(GRB.OPTIMAL, x=first.x.copy(), objective=7.0)
                        return real_run(problem, presolve=presolve, node_limit=node_limit, **kw)
                    solver.run = run
                    vouching = gp._Vouching(solver, solver.problem)
                    vouching.searched_first = lambda _point: None
                    if not search:
                        vouching.searched = lambda _incumbent, **_kw: None
                    answer = vouching.vouched(first)
                    self.assertEqual((answer.status, answer.objective), expected)

    def test_the_cross_check_runs_in_full_where_the_search_cannot_take_over(self):
        # max the sum of 25 binaries (2^25 combinations, past the search's reach) capped at 6;
        # 12 binaries the search takes.
        for count, limited in ((25, False), (12, True)):
            with self.subTest(binaries=count):
                m = gp.Model()
                picks = [m.addVar(vtype=GRB.BINARY, name=f"p{i}") for i in range(count)]
                m.addConstr(gp.quicksum(picks) <= 6)
                m.setObjective(gp.quicksum(picks), GRB.MAXIMIZE)
                solver = gp._Solver(m._problem(), [], math.inf, False)
                limits = []
                real_run = solver.run

                def run(problem, presolve=True, node_limit=None, **kw):
                    if not presolve and kw.get("integer", True):
                        limits.append(node_limit)
                    return real_run(problem, presolve=presolve, node_limit=node_limit, **kw)
                solver.run = run
                vouching = gp._Vouching(solver, solver.problem)
                vouching.searched_first = lambda _point: None
                first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([1.0] * 6 + [0.0] * (count - 6)),
                                   objective=6.0)
                answer = vouching.vouched(first)
                self.assertEqual((answer.status, answer.objective), (GRB.OPTIMAL, 6.0))
                self.assertEqual(len(limits), 1)
                self.assertEqual(limits[0] is not None, limited)

    def test_a_search_stopped_by_its_budget_goes_on_from_its_open_nodes(self):
        # Stopped after one node, or after a node that took any work at all.
        for budget in ({"nodes": 1}, {"nodes": gp._MAX_SEARCH_NODES, "costly_node": 0.0}):
            with self.subTest(budget=budget):
                solver = gp._Solver(leaky_margin_model()._problem(), [], math.inf, False)
                search = gp._Search(solver, solver.problem, None, **budget)
                point, settled = search.run()
                self.assertFalse(settled)
                self.assertTrue(search.resumable)
                explored = gp._MAX_SEARCH_NODES - search.nodes_left if "costly_node" in \
                    budget else 1
                self.assertEqual(explored, 1)
                point, settled = search.resumed(None, gp._MAX_SEARCH_NODES)
                self.assertTrue(settled)
                self.assertEqual(point.objective, 7.0)

    def test_extra_nodes_are_explored_while_the_search_is_within_its_extra_work(self):
        # One node does not settle the model; the extra ones do, where work and count allow.
        for extra_nodes, extra_work, settled_in_one_run in ((100, math.inf, True),
                                                            (100, 0.0, False),
                                                            (1, math.inf, False)):
            with self.subTest(extra_nodes=extra_nodes, extra_work=extra_work):
                solver = gp._Solver(leaky_margin_model()._problem(), [], math.inf, False)
                search = gp._Search(solver, solver.problem, None, 1, extra_nodes=extra_nodes,
                                    extra_work=extra_work)
                point, settled = search.run()
                self.assertEqual(settled, settled_in_one_run)
                if settled:
                    self.assertEqual(point.objective, 7.0)

    def test_the_search_splits_a_node_whose_integral_point_fails_the_check(self):
        """A float that rows fix to the integers only within HiGHS's tolerance makes the
        relaxation's integral point fail; the search splits around it until the LP with
        every integer fixed has no solution, and finds the other values."""
        m = leaky_margin_model()
        solver = gp._Solver(m._problem(), [], math.inf, False)
        point, settled = gp._Search(solver, solver.problem, None, gp._MAX_SEARCH_NODES).run()
        self.assertTrue(settled)
        self.assertEqual(point.objective, 7.0)
        self.assertEqual(point.x.tolist(), [1.0, 1.0, -2.5, 1.0])

    def test_a_node_whose_integers_are_fixed_is_settled_by_its_floats_best_values(self):
        """x <= 3.9999999 holds at x = 4 within HiGHS's tolerance, so every LP of the node
        x = 4 has a point that fails the check; its floats, counted in steps of 1/9 and 1/7,
        would take the node's budget long before x = 3 is reached if split further."""
        for side, optimum in ((1.99999995, 56.30612244897959), (1.9999995, 56.30612244897959),
                              (2.5, 57.326530612244895)):
            with self.subTest(side=side):
                m = gp.Model()
                x = m.addVar(ub=6, vtype=GRB.INTEGER, name="x")
                f = m.addVars(range(1, 3), ub=50, name="f")
                m.setObjective(1.1 * f[1] + 0.14285714285714285 * f[2], GRB.MAXIMIZE)
                m.addConstr(0.9 * f[1] >= 0.3 + 0.2 * x)
                m.addConstr(0.7 * f[2] <= -1.1 + 2.5 * x)
                m.addConstr(0.5 * x <= side)
                solver = gp._Solver(m._problem(), [], math.inf, False)
                point, settled = gp._Search(solver, solver.problem, None, 100).run()
                self.assertTrue(settled)
                self.assertAlmostEqual(point.objective, optimum, delta=1e-9)

    def test_the_search_solves_its_relaxations_also_without_highs_own_wrapper(self):
        m = leaky_margin_model()
        real = gp._highs_lp_wrapper
        for wrapper in (real, lambda: None):
            with self.subTest(wrapper=wrapper):
                gp._highs_lp_wrapper = wrapper
                try:
                    solver = gp._Solver(m._problem(), [], math.inf, False)
                    point, settled = gp._Search(solver, solver.problem, None, gp._MAX_SEARCH_NODES).run()
                finally:
                    gp._highs_lp_wrapper = real
                self.assertTrue(settled)
                self.assertEqual(point.objective, 7.0)

    def test_bounds_that_leave_an_integer_no_value_close_a_node(self):
        # x + y == 1 and x - y >= 0.5 over integers x, y in 0..1 (and a float f >= x):
        # x must be 1, y 0; with y fixed at 1 no x is left.
        m = gp.Model()
        x = m.addVar(ub=1, vtype=GRB.INTEGER, name="x")
        y = m.addVar(ub=1, vtype=GRB.INTEGER, name="y")
        f = m.addVar(ub=5, name="f")
        m.addConstr(x + y == 1)
        m.addConstr(x - y >= 0.5)
        m.addConstr(f >= x)
        tightening = gp._Tightening(m._problem())
        array = gp.np.array
        lb, ub, contradicted = tightening.bounds(array([0.0, 0.0, 0.0]), array([1.0, 1.0, 5.0]))
        self.assertEqual((lb.tolist(), ub.tolist(), contradicted),
                         ([1.0, 0.0, 1.0], [1.0, 0.0, 5.0], False))
        _lb, _ub, contradicted = tightening.bounds(array([0.0, 1.0, 0.0]),
                                                  array([1.0, 1.0, 5.0]))
        self.assertTrue(contradicted)

    def test_without_a_checked_point_the_solve_without_presolve_decides(self):
        m = gp.Model()
        x = m.addVar(vtype=GRB.INTEGER, name="x")
        m.addConstr(x >= 0.5)
        m.addConstr(x <= 0.7)
        leaky = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.6]), objective=0.0)
        broken = gp._Answer(GRB.OPTIMAL, x=gp.np.array([1.0]), objective=0.0)
        self.assertEqual(self.vouch(m, gp._Answer(GRB.INFEASIBLE)).status, GRB.INFEASIBLE)
        self.assertEqual(self.vouch(m, leaky).status, GRB.INFEASIBLE)
        # A point split into parts that are all infeasible settles it.
        self.assertEqual(self.vouch(m, gp._Answer(GRB.INFEASIBLE), second=leaky).status,
                         GRB.INFEASIBLE)
        # An integral point whose integers leave the rest no solution is cut out, and no
        # other value of x holds either.
        self.assertEqual(self.vouch(m, gp._Answer(GRB.INFEASIBLE), second=broken).status,
                         GRB.INFEASIBLE)
        # Where the split may go no deeper, or solve no more parts, the search settles it
        # (x has no upper bound: the MIP is too large to search but for this); without the
        # search nothing does.
        for limit in ("_MAX_SPLITS", "_MAX_PART_SOLVES"):
            with self.subTest(limit), layer_limits(**{limit: 0}):
                self.assertEqual(self.vouch(m, gp._Answer(GRB.INFEASIBLE), second=broken).status,
                                 GRB.INFEASIBLE)
                with layer_limits(_MAX_LARGE_SEARCH_NODES=0), self.assertRaisesRegex(
                        gp.GurobiError, "no solution that holds every constraint"):
                    self.vouch(m, gp._Answer(GRB.INFEASIBLE), second=broken)

    # The layer's search settles a small MIP whose points fail the check; a split or cut
    # settles one too large to search.
    SEARCHED_OR_TOO_LARGE = ({}, {"_SEARCH_MAX_COMBINATIONS": 1})

    def test_a_point_taken_as_integral_is_split_on_that_variable(self):
        # b at 0.9999999 rounds to a point over the capacity; the split finds a = c = 1.
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([1.0, 0.9999999, 0.0]), objective=9.0)
        for limits in self.SEARCHED_OR_TOO_LARGE:
            with self.subTest(**limits), layer_limits(**limits):
                answer = self.vouch(knapsack(), first)
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertEqual(answer.x.tolist(), [1.0, 0.0, 1.0])

    def test_an_integral_point_whose_float_leaks_past_a_margin_is_cut_out(self):
        """y is fixed by the integers; HiGHS may leave it 8.75e-7 off, and 1e6*y then
        passes a margin of 0.375 that the exact value misses by 0.5."""
        m = leaky_margin_model()
        # x = 2, b = 0, z = 1 with y a leak below -0.5; no y holds it exactly.
        leaky = gp._Answer(GRB.OPTIMAL, x=gp.np.array([2.0, 0.0, -0.500000875, 1.0]),
                           objective=9.0)
        for limits in self.SEARCHED_OR_TOO_LARGE:
            with self.subTest(**limits), layer_limits(**limits):
                answer = self.vouch(m, leaky, second=leaky)
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertEqual(answer.objective, 7.0)
                self.assertEqual(answer.x.tolist(), [1.0, 1.0, -2.5, 1.0])

    def test_an_infeasible_verdict_meets_a_feasibility_solve(self):
        infeasible = gp._Answer(GRB.INFEASIBLE)
        answer = self.vouch(knapsack(), infeasible, second=infeasible)
        self.assertEqual((answer.status, answer.objective), (GRB.OPTIMAL, 8.0))
        with layer_limits(_MAX_SEARCH_NODES=0):
            answer = self.vouch(knapsack(), infeasible, second=infeasible)
        self.assertEqual(answer.status, GRB.SUBOPTIMAL)
        self.assertIn("feasibility solve found a point", answer.note)

    @staticmethod
    def presolve_settings_of_solves(focus):
        """The presolve setting of each MIP solve of a knapsack of more than
        _SECOND_SOLVE_MAX_INTEGERS items whose first point holds, with IntegralityFocus
        `focus`."""
        m = gp.Model()
        items = m.addVars(range(gp._SECOND_SOLVE_MAX_INTEGERS + 1), vtype=GRB.BINARY, name="t")
        m.addConstr(gp.quicksum((i % 7 + 1) * items[i] for i in items) <= 40)
        m.setObjective(gp.quicksum((i % 5 + 1) * items[i] for i in items), GRB.MAXIMIZE)
        m.setParam(GRB.Param.IntegralityFocus, focus)
        calls = []
        real_milp = gp._milp_solved

        def counted(*args, **kw):
            calls.append(kw["options"]["presolve"])
            return real_milp(*args, **kw)
        gp._milp_solved = counted
        try:
            m.optimize()
        finally:
            gp._milp_solved = real_milp
        assert m.status == GRB.OPTIMAL
        return calls

    def test_a_larger_mip_whose_point_holds_is_solved_once(self):
        self.assertEqual(self.presolve_settings_of_solves(focus=0), [True])

    def test_with_integrality_focus_a_larger_mip_is_confirmed_without_presolve(self):
        self.assertEqual(self.presolve_settings_of_solves(focus=1), [True, False])
        with self.assertRaisesRegex(gp.GurobiError, "IntegralityFocus: use 0 or 1"):
            gp.Model().setParam("IntegralityFocus", 2)

    def test_an_infeasible_integer_model_is_reported_infeasible(self):
        # With presolve infeasible, without it infeasible or unbounded: they agree.
        m = gp.Model()
        x = m.addVar(lb=-GRB.INFINITY, vtype=GRB.INTEGER, name="x")
        y = m.addVar(lb=-GRB.INFINITY, vtype=GRB.INTEGER, name="y")
        m.addConstr(2 * x - 2 * y == 1, name="odd")
        m.setObjective(x + y, GRB.MAXIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.INFEASIBLE)

    def test_a_cut_below_a_point_lies_half_a_step_above_the_lattice_value_next_below(self):
        # A cut 1e-6 below a point at 1 lies within HiGHS's feasibility tolerance of it, and
        # HiGHS then hunts among the points as good for a better one.
        cases = [((1.0, 1.0, 1e-6), 0.5), ((7.0, 1.0, 7e-6), 6.5), ((-3.0, 0.5, 3e-6), -3.25),
                 ((7.3, 1.0, 7.3e-6), 7.3 - 7.3e-6), ((2.0 + 1e-12, 1.0, 2e-6), 1.5),
                 ((4.0, 0.25, 4e-6), 3.875)]
        for (value, step, margin), cut in cases:
            with self.subTest(value=value, step=step):
                self.assertAlmostEqual(gp._lattice_cutoff(value, step, margin), cut, delta=1e-12)

    def test_costs_finer_than_the_cut_are_proven_by_the_search_without_a_gap(self):
        # HiGHS stops within its absolute gap of 1e-6, at the optimum with a gap of 0.1 in the
        # first model, above it (2.6e-6) in the second, and 3e-7 above it in the third, whose
        # costs of 1 and 0.9999999 trade x2 for x3; with the first search cut short, the
        # solves agree there and a cut 1e-6 below it leaves the optimum out.
        def covered(weights, demand, costs, penalty, low):
            m = gp.Model()
            x = [m.addVar(lb=low, ub=5, vtype=GRB.INTEGER) for _ in weights]
            short = m.addVar(ub=10, vtype=GRB.INTEGER)
            m.addConstr(gp.quicksum(w * v for w, v in zip(weights, x)) + short >= demand)
            m.setObjective(gp.quicksum(c * v for c, v in zip(costs, x)) + penalty * short)
            return m

        def traded():
            m = gp.Model()
            x = [m.addVar(lb=low, ub=high, vtype=GRB.INTEGER)
                 for low, high in ((1, 6), (2, 5), (1, 5), (0, 3))]
            f = m.addVar(ub=4.75001)
            m.addConstr(6.5 * x[0] + 5.5 * x[1] + 5.25 * x[2] + 9.5 * x[3] + f <= 50.75)
            m.setObjective(-1.250000000001 * f + 0.250000001 * x[0] - x[1] - 0.9999999 * x[2]
                           - 0.5 * x[3])
            return m
        models = [(lambda: covered([4, 5, 2, 3], 9, [1e-6, 1e-6, 3e-6, 4e-6], 100, 0), 2e-6),
                  (lambda: covered([6.25, 3.5], 37.499999999, [4e-7, 2e-7], 1000, 1), 2.4e-6),
                  (traded, -12.687512299004752)]
        for (model, optimum), first_nodes in itertools.product(models, (1000, 0)):
            with self.subTest(optimum=optimum, first_nodes=first_nodes), \
                    layer_limits(_FIRST_SEARCH_NODES=first_nodes, _FIRST_SEARCH_SOLVES=0):
                m = model()
                m.optimize()
                self.assertEqual((m.status, m.MIPGap), (GRB.OPTIMAL, 0.0))
                self.assertAlmostEqual(m.ObjVal, optimum, delta=1e-12 * max(1, abs(optimum)))

    def test_an_answer_highs_vouches_for_has_its_gap_against_highs_bound(self):
        # HiGHS's point of the knapsack (8) with its bound at 8.5 but a gap of 0 said, as its
        # absolute gap lets it; a MIP past the size solved twice keeps HiGHS's answer.
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([1.0, 0.0, 1.0]), objective=8.0,
                           bound=8.5)
        with layer_limits(_SECOND_SOLVE_MAX_INTEGERS=0):
            answer = self.vouch(knapsack(), first)
        self.assertEqual((answer.status, answer.objective, answer.mip_gap),
                         (GRB.OPTIMAL, 8.0, 0.0625))

    def test_a_suboptimal_answer_reaches_the_model_with_its_note(self):
        m = knapsack()
        first = gp._Answer(GRB.OPTIMAL, x=gp.np.array([0.0, 1.0, 1.0]), objective=7.0)
        with layer_limits(_MAX_SEARCH_NODES=0):
            answer = self.vouch(m, first, second=gp._Answer(GRB.INFEASIBLE))
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            m._take(answer)
        self.assertEqual(m.status, GRB.SUBOPTIMAL)
        self.assertEqual(m.ObjVal, 7.0)
        self.assertTrue(stderr.getvalue().startswith("HiGHS layer: HiGHS's two solves"))


@contextlib.contextmanager
def replaced(owner, name, value):
    """owner.name set to `value` for the block."""
    kept = getattr(owner, name)
    setattr(owner, name, value)
    try:
        yield
    finally:
        setattr(owner, name, kept)


class SpaceSolveTest(unittest.TestCase):
    """HiGHS's solves after the first are made over the layer's search space, where the value
    columns settle at the root what the model's big-M rows leave to thousands of nodes; where
    such a solve disagrees with the first, the layer's search decides."""

    @staticmethod
    def milp_over_the_space(name, solve):
        """_milp_solved with each solve over the search space of program `name` (whose
        columns number other than the model's) made by solve(real milp, c, options,
        **arguments)."""
        real = gp._milp_solved
        columns = program_model(name)._problem().A.shape[1]

        def solved(c, options, **arguments):
            if c.size == columns:
                return real(c, options, **arguments)
            return solve(real, c, options, **arguments)
        return solved

    @staticmethod
    def stopped_after_20_nodes(real, c, options, **arguments):
        return real(c, dict(options, node_limit=min(options.get("node_limit", 20), 20)),
                    **arguments)

    def test_highs_settles_capacity_assignments_in_a_few_nodes(self):
        # Past the reach of the layer's search, which may take no node here.
        cases = {"capacity_values_used": (GRB.INFEASIBLE, None),
                 "capacity_busiest_value": (GRB.OPTIMAL, 6.0)}
        for name, (status, objective) in cases.items():
            with self.subTest(name), layer_limits(
                    _SEARCH_MAX_COMBINATIONS=1, _MAX_LARGE_SEARCH_NODES=0,
                    _milp_solved=self.milp_over_the_space(name, self.stopped_after_20_nodes)):
                m = program_model(name)
                m.optimize()
                self.assertEqual(m.status, status)
                if objective is not None:
                    self.assertEqual(m.ObjVal, objective)

    def test_a_solve_over_the_space_that_disagrees_leaves_the_answer_to_the_search(self):
        # Cut off below the first solve's point, it stops short of a verdict.
        unfinished = types.SimpleNamespace(status=1, message="Node limit reached", x=None,
                                           fun=None, mip_node_count=20, mip_gap=None,
                                           mip_dual_bound=None)
        wrong_over_the_space = self.milp_over_the_space(
            "capacity_busiest_value", lambda _real, _c, _options, **_kw: unfinished)
        # Past the reach of a search of the whole: a step's search settles it, and without
        # its nodes the best point is unproven.
        cases = {"searched": ({}, GRB.OPTIMAL),
                 "no search": ({"_MAX_LARGE_SEARCH_NODES": 0}, GRB.SUBOPTIMAL)}
        for name, (limits, status) in cases.items():
            searches = []

            class Search(gp._Search):
                def run(self):
                    searches.append(self)
                    return super().run()
            with self.subTest(name), layer_limits(
                    _milp_solved=wrong_over_the_space, _Search=Search,
                    _SEARCH_MAX_COMBINATIONS=1, **limits), replaced(
                        gp._Vouching, "searched_first", lambda _vouching, _point: None):
                model = program_model("capacity_busiest_value")
                stderr = io.StringIO()
                with contextlib.redirect_stderr(stderr):
                    model.optimize()
                self.assertEqual((model.status, model.ObjVal), (status, 6.0))
                self.assertTrue(searches)
                if status == GRB.SUBOPTIMAL:
                    self.assertIn("on the model's rows: objective 6.0; with each integer's "
                                  "values as binaries and the objective cut off below it: no "
                                  "answer within its node limit", stderr.getvalue())

    @staticmethod
    def worse_first_solve(name, real):
        """_milp_solved whose solve of program `name`'s rows as written stops at a point
        worse than the optimum, as HiGHS's presolve faults do."""
        columns = program_model(name)._problem().A.shape[1]

        def solved(c, options, **arguments):
            if c.size == columns:
                best, rows = real(c, dict(options), **arguments), arguments["constraints"]
                arguments["constraints"] = scipy.optimize.LinearConstraint(
                    sp.vstack([rows.A, c]), np.append(rows.lb, best.fun + 1), np.append(
                        rows.ub, np.inf))
            return real(c, options, **arguments)
        return solved

    def test_a_solve_cut_off_below_a_worse_first_point_finds_the_optimum(self):
        # Searched or not, the solve over the space cut off below the first point finds
        # the better one; where the presolved one wrongly finds none, the model small enough
        # to search gets the same solve without presolve.
        infeasible = types.SimpleNamespace(status=2, message="infeasible", x=None, fun=None,
                                           mip_node_count=1, mip_gap=None, mip_dual_bound=None)
        name = "roster_four_people"
        optimum = program_model(name)
        optimum.optimize()
        cases = {"presolve right, not searched": ({"_SEARCH_MAX_COMBINATIONS": 1}, False),
                 "presolve wrong, searched": ({}, True)}
        for case, (limits, presolve_wrong) in cases.items():
            cut_off = []

            def over_the_space(real, c, options, **arguments):
                cut_off.append(options["presolve"])
                if presolve_wrong and options["presolve"]:
                    return infeasible
                return real(c, options, **arguments)
            real = self.milp_over_the_space(name, over_the_space)
            with self.subTest(case), layer_limits(
                    _milp_solved=self.worse_first_solve(name, real), **limits):
                model = program_model(name)
                model.optimize()
                self.assertEqual((model.status, model.ObjVal), (GRB.OPTIMAL, optimum.ObjVal))
                self.assertEqual(cut_off[:2], [True, False] if presolve_wrong else [True])


    def test_presolve_over_the_space_decides_nothing_without_a_first_point(self):
        # HiGHS's presolve finds the model infeasible on the rows as written and over the
        # search space alike, as on blocks of small integers under logic rows. Past the reach
        # of the search, the solve over the space is then made without presolve, and its
        # optimum is the model's (not a point of a feasibility solve, unproven).
        name = "capacity_busiest_value"
        real = gp._milp_solved
        infeasible = types.SimpleNamespace(status=2, message="infeasible", x=None, fun=None,
                                           mip_node_count=1, mip_gap=None, mip_dual_bound=None)

        def solved(c, options, **arguments):
            return real(c, options, **arguments) if not options["presolve"] else infeasible
        with layer_limits(_milp_solved=solved, _SEARCH_MAX_COMBINATIONS=1):
            model = program_model(name)
            model.optimize()
            self.assertEqual((model.status, model.ObjVal), (GRB.OPTIMAL, 6.0))

    def test_comparisons_no_row_reads_leave_the_space_to_highs(self):
        # 5 items on 4 values, the first two apart, the busiest value's load minimised, and
        # the comparison of every pair read by no row. Their pair columns, 16 a pair, are left
        # out of HiGHS's problem over the space, which then has fewer columns than the model
        # and takes the second solve (with them, the space had nearly three times the
        # model's columns, and the second solve ran on the rows as written without
        # presolve).
        m = gp.Model()
        x = [m.addVar(lb=1, ub=4, vtype=GRB.INTEGER, name=f"x{i}") for i in range(5)]
        busiest = m.addVar(vtype=GRB.INTEGER, name="busiest")
        for k in range(1, 5):
            m.addConstr(gp.quicksum(SearchSpaceTest.reified_equality(m, v - k) for v in x)
                        <= busiest)
        for i, j in itertools.combinations(range(5), 2):
            same = SearchSpaceTest.reified_equality(m, x[i] - x[j])
            if (i, j) == (0, 1):
                m.addConstr(same <= 0)
        m.setObjective(busiest)
        m.setParam(GRB.Param.IntegralityFocus, 1)  # as the generator sets it
        columns = m._problem().A.shape[1]
        seen = []
        real = gp._milp_solved

        def solved(c, options, **arguments):
            seen.append(c.size)
            return real(c, options, **arguments)
        with layer_limits(_milp_solved=solved):
            m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 2.0))
        self.assertTrue(any(size < columns for size in seen[1:]))


class LargeCoefficientTest(unittest.TestCase):
    """HiGHS refuses a matrix entry of 1e15 or more ("Model error"), which SciPy reports with
    the status of an infeasible model."""

    def test_rows_with_entries_past_highs_limit_are_scaled_by_a_power_of_two(self):
        for integer in (False, True):
            with self.subTest(integer=integer):
                m = gp.Model()
                x = m.addVar(lb=-10, ub=10, name="x")
                b = m.addVar(vtype=GRB.BINARY if integer else GRB.CONTINUOUS, ub=1, name="b")
                m.addConstr(1.2e15 * b - 3e7 * x >= 1.2e15 - 6e7)
                m.setObjective(x, GRB.MAXIMIZE)
                m.optimize()
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertAlmostEqual(m.ObjVal, 2.0, places=6)

    def test_scaling_keeps_each_row_exact(self):
        m = gp.Model()
        x = m.addVar(name="x")
        m.addConstr(3e15 * x <= 6e15)
        m.addConstr(x >= 0.5)
        problem = m._problem()
        A, lo, hi = gp._rows_within_limits(problem.A, problem.lo, problem.hi)
        self.assertLess(abs(A).max(), gp._HIGHS_LARGE_VALUE)
        self.assertEqual(A.toarray()[:, 0].tolist(), [3e15 / 4, 1.0])
        self.assertEqual((lo.tolist(), hi.tolist()), ([-math.inf, 0.5], [6e15 / 4, math.inf]))

    def test_a_refused_model_is_no_infeasible_verdict(self):
        refused = types.SimpleNamespace(status=2, message="(HiGHS Status 2: Model error)")
        infeasible = types.SimpleNamespace(status=2, message="The problem is infeasible.")
        self.assertEqual(gp._status_of(refused), GRB.NUMERIC)
        self.assertEqual(gp._status_of(infeasible), GRB.INFEASIBLE)


class EquilibratedRowsTest(unittest.TestCase):
    """HiGHS, on rows as written, can take a worse point of a small MIP for its optimum."""

    @staticmethod
    def misjudged_model():
        # -1e7*y + x2 <= 99999900000000 => -2*x1 > 2, with y fixed by the integers, the flag
        # tied to the antecedent by big-M rows whose room is below the rounding at 1e14. The
        # best point is x1 = -1, x2 = 2 (objective 1); on the rows as written HiGHS answers
        # "optimal" at x2 = 1 (objective 0), with and without presolve.
        m = gp.Model()
        x1 = m.addVar(vtype=GRB.INTEGER, lb=-2, ub=-1)
        x2 = m.addVar(vtype=GRB.INTEGER, lb=0, ub=2)
        x3 = m.addVar(vtype=GRB.INTEGER, lb=-2, ub=2)
        y = m.addVar(lb=-1e9, ub=1e9)
        flag = m.addVar(vtype=GRB.BINARY)
        m.addConstr(y == 4 - 1e7 * x2 + 3 * x3)
        m.addConstr(-249999.5 * x3 - x1 >= 2)
        m.addConstr(x2 - 1e7 * y + 100000130000014.0 * flag <= 200000030000014.0)
        m.addConstr(x2 - 1e7 * y + 99999949999994.75 * flag >= 99999900000000.75)
        m.addConstr(-2 * x1 - 2 >= 1.0 - 3.0 * (1 - flag))
        m.setObjective(x1 + x2, GRB.MAXIMIZE)
        return m

    def test_a_better_point_of_the_equilibrated_rows_starts_the_layers_search(self):
        m = self.misjudged_model()
        with contextlib.redirect_stderr(io.StringIO()):
            m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 1.0))

    def test_without_a_settled_search_a_better_point_is_reported_unproven(self):
        # The solve with the objective cut off below the agreed optimum finds the better
        # point first; without it, the third solve does.
        notes = {True: "a solve with the objective cut off below it beat",
                 False: "was beaten by a solve with its rows of large coefficients scaled"}
        for cut_off, note in notes.items():
            with self.subTest(cut_off=cut_off), layer_limits(_MAX_SEARCH_NODES=0), \
                    without_cutoff_solve(not cut_off):
                m = self.misjudged_model()
                stderr = io.StringIO()
                with contextlib.redirect_stderr(stderr):
                    m.optimize()
                self.assertEqual((m.status, m.ObjVal), (GRB.SUBOPTIMAL, 1.0))
                self.assertIn(note, stderr.getvalue())

    def test_without_large_rows_there_is_no_third_solve(self):
        equilibrated = []
        real = gp._equilibrated_rows

        def counted(*rows):
            equilibrated.append(rows)
            return real(*rows)
        with layer_limits(_EQUILIBRATED_ROW_ENTRY=math.inf, _FIRST_SEARCH_NODES=0,
                          _FIRST_SEARCH_SOLVES=0, _equilibrated_rows=counted), \
                without_cutoff_solve():
            m = self.misjudged_model()
            with contextlib.redirect_stderr(io.StringIO()):
                m.optimize()
        self.assertEqual(m.status, GRB.OPTIMAL)
        self.assertEqual(equilibrated, [])

    def test_the_cutoff_solve_alone_finds_the_better_point(self):
        with layer_limits(_EQUILIBRATED_ROW_ENTRY=math.inf):
            m = self.misjudged_model()
            with contextlib.redirect_stderr(io.StringIO()):
                m.optimize()
        self.assertEqual((m.status, m.ObjVal, m.MIPGap), (GRB.OPTIMAL, 1.0, 0.0))

    def test_large_rows_are_divided_exactly_and_small_ones_kept(self):
        m = gp.Model()
        x = m.addVar(name="x")
        y = m.addVar(name="y")
        m.addConstr(3e7 * x - y <= 6e7)
        m.addConstr(x + 2 * y >= 0.5)
        problem = m._problem()
        A, lo, hi = gp._equilibrated_rows(problem.A, problem.lo, problem.hi)
        factor = 2.0 ** -24  # 3e7 lies in [2**24, 2**25)
        self.assertEqual(A.toarray().tolist(), [[3e7 * factor, -factor], [1.0, 2.0]])
        self.assertEqual((lo.tolist(), hi.tolist()),
                         ([-math.inf, 0.5], [6e7 * factor, math.inf]))


class SearchSpaceTest(unittest.TestCase):
    """The problem the layer's search branches on: value columns, floats taken whole and the
    objective's lattice."""

    @staticmethod
    def reified_equality(m, difference, big_m=4):
        """A binary (a generator's: unnamed) that is 1 exactly when `difference` is 0, through
        the big-M rows the generator writes for an integer comparison."""
        e, below, above = (m.addVar(vtype=GRB.BINARY) for _ in range(3))
        m.addConstr(difference <= 0.25 + big_m * (1 - e))
        m.addConstr(-difference <= 0.25 + big_m * (1 - e))
        m.addConstr(e + below + above == 1)
        m.addConstr(difference <= -0.75 + big_m * (1 - below))
        m.addConstr(difference >= 0.75 - big_m * (1 - above))
        return e

    def relaxations(self, m):
        """(space, its relaxations, the relaxations of the problem alone) of model m."""
        problem = m._problem()
        space = gp._SearchSpace(problem)
        solver = gp._Solver(problem, [], math.inf, False)
        return (space, gp._Relaxations(solver, space.problem, space.projection),
                gp._Relaxations(solver, problem))

    def test_value_columns_fix_a_comparison_at_each_value_and_bound_the_root_tightly(self):
        # max e - x/4 with e = (x == 2) and x within 0..3 by rows alone: optimum 0.5.
        m = gp.Model()
        x = m.addVar(lb=-GRB.INFINITY, vtype=GRB.INTEGER, name="x")
        m.addConstr(x >= 0)
        m.addConstr(x <= 3)
        e = self.reified_equality(m, x - 2)
        m.setObjective(e - 0.25 * x, GRB.MAXIMIZE)
        space, relaxations, plain = self.relaxations(m)
        lb, ub = space.box()
        self.assertEqual((lb[0], ub[0]), (0.0, 3.0))
        for value in range(4):
            with self.subTest(x=value):
                answer = relaxations.solved(*space.restricted(
                    *gp._bounds_with(lb, ub, 0, value, value)))
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertAlmostEqual(answer.x[1], float(value == 2), delta=1e-9)
        self.assertAlmostEqual(relaxations.solved(lb, ub).objective, 0.5, delta=1e-9)
        # The big-M rows alone let e reach 1 at x = 1.75.
        self.assertGreater(plain.solved(*gp._integer_box(m._problem())).objective, 0.5 + 1e-3)

    def test_highs_solves_the_space_without_the_columns_it_stands_for(self):
        # max e - x/4 + 3y with e = (x == 2), x within 0..3 and y at 2 by rows alone:
        # optimum 6.5 at x = 2. y's cost lies in what the value columns leave constant.
        m = gp.Model()
        x = m.addVar(lb=-GRB.INFINITY, vtype=GRB.INTEGER, name="x")
        y = m.addVar(ub=5, vtype=GRB.INTEGER, name="y")
        m.addConstr(x >= 0)
        m.addConstr(x <= 3)
        m.addConstr(y >= 2)
        m.addConstr(y <= 2)
        e = self.reified_equality(m, x - 2)
        m.setObjective(e - 0.25 * x + 3 * y, GRB.MAXIMIZE)
        problem = m._problem()
        space = gp._SearchSpace(problem)
        self.assertNotEqual(space.projection.constant, 0.0)
        solver = gp._Solver(problem, [], math.inf, False)
        for_highs = space.for_highs()
        self.assertLess(for_highs.A.shape[1], space.problem.A.shape[1])
        answer = space.from_highs(solver.run(for_highs, presolve=False))
        self.assertEqual(answer.status, GRB.OPTIMAL)
        self.assertEqual(answer.x[:2].tolist(), [2.0, 2.0])
        self.assertAlmostEqual(problem.model_value(answer.objective), 6.5, delta=1e-9)
        self.assertAlmostEqual(answer.objective, problem.sense * (problem.c @ answer.x),
                               delta=1e-9)
        # The objective cut off just past the optimum leaves no point; just short of it, the
        # optimum.
        optimum = problem.sense * answer.objective
        for margin, status in ((-1e-3, GRB.INFEASIBLE), (1e-3, GRB.OPTIMAL)):
            with self.subTest(margin=margin):
                cut = space.from_highs(solver.run(space.for_highs(optimum + margin),
                                                  presolve=False))
                self.assertEqual(cut.status, status)
                if status == GRB.OPTIMAL:
                    self.assertAlmostEqual(cut.objective, answer.objective, delta=1e-9)

    def test_pair_columns_fix_a_comparison_of_two_variables(self):
        # max e - y/8 with e = (x == y), x in 0..2 and y in 1..2 by a row: with x at 0, e is
        # 0. (y's cost tells values 1 and 2 apart, so no node is left out as a copy.)
        m = gp.Model()
        x = m.addVar(ub=2, vtype=GRB.INTEGER, name="x")
        y = m.addVar(ub=2, vtype=GRB.INTEGER, name="y")
        m.addConstr(y >= 1)
        e = self.reified_equality(m, x - y)
        m.setObjective(e - 0.125 * y, GRB.MAXIMIZE)
        space, relaxations, plain = self.relaxations(m)
        lb, ub = space.box()
        for xv, yv in itertools.product(range(3), range(1, 3)):
            with self.subTest(x=xv, y=yv):
                node = gp._bounds_with(*gp._bounds_with(lb, ub, 0, xv, xv), 1, yv, yv)
                answer = relaxations.solved(*space.restricted(*node))
                self.assertEqual(answer.status, GRB.OPTIMAL)
                self.assertAlmostEqual(answer.x[2], float(xv == yv), delta=1e-9)
        at_zero = space.restricted(*gp._bounds_with(lb, ub, 0, 0, 0))
        self.assertAlmostEqual(relaxations.solved(*at_zero).objective, -0.125, delta=1e-9)
        # The big-M rows alone let e reach 0.75 at y = 1.
        model_part = [bounds[:space.columns] for bounds in at_zero]
        self.assertGreater(plain.solved(*model_part).objective, 1e-3)

    def test_a_nodes_tightening_fixes_each_comparison_once_its_variables_are_fixed(self):
        # e1 = (x == 2) on x alone and e2 = (x == y) on a pair: the rows x's value columns
        # imply are left out of a node's tightening, the pair's are kept, and at each node
        # with x and y fixed the rows left fix every binary of both comparisons.
        m = gp.Model()
        x = m.addVar(ub=3, vtype=GRB.INTEGER, name="x")
        y = m.addVar(ub=3, vtype=GRB.INTEGER, name="y")
        self.reified_equality(m, x - 2)
        self.reified_equality(m, x - y)
        m.setObjective(x - y)
        space = gp._SearchSpace(m._problem())
        single, pair = range(0, 5), range(5, 10)
        self.assertFalse(set(single) & set(space.tightened_rows.tolist()))
        self.assertLessEqual(set(pair), set(space.tightened_rows.tolist()))
        tightening = gp._Tightening(space.problem, space.tightened_rows)
        lb, ub = space.box()
        for xv, yv in itertools.product(range(4), range(4)):
            with self.subTest(x=xv, y=yv):
                node = gp._bounds_with(*gp._bounds_with(lb, ub, 0, xv, xv), 1, yv, yv)
                low, high, contradicted = tightening.bounds(*space.restricted(*node))
                self.assertFalse(contradicted)
                expected = [xv == 2, xv < 2, xv > 2, xv == yv, xv < yv, xv > yv]
                self.assertEqual(low[2:8].tolist(), [float(v) for v in expected])
                self.assertEqual(high[2:8].tolist(), [float(v) for v in expected])

    def test_pairs_no_row_reads_are_left_out_of_highs_problem_and_filled_back(self):
        # x, y, z in 1..3: (x == y) read by no other row, (y == z) costing 2, (x == z) held
        # to 0. Only (x, y)'s pair columns, every combination of values possible and nothing
        # but their sums reading them, are left out of the problem HiGHS takes over the space;
        # its optimum is the model's, and its point, filled back, holds every row of the
        # model with (x == y) read off x and y.
        m = gp.Model()
        x, y, z = (m.addVar(lb=1, ub=3, vtype=GRB.INTEGER, name=name) for name in "xyz")
        self.reified_equality(m, x - y)
        m.setObjective(x - y + z + 2 * self.reified_equality(m, y - z))
        m.addConstr(self.reified_equality(m, x - z) <= 0)
        problem = m._problem()
        space = gp._SearchSpace(problem)
        left_out = space.projection.columns[space.free_pairs.dropped] - space.columns
        self.assertEqual({space.symmetry.labels[c][0] for c in left_out.tolist()}, {(0, 1)})
        self.assertEqual(left_out.size, 9)
        # x, y and z are counted beside their value columns.
        self.assertEqual(space.columns_for_highs(), space.for_highs().A.shape[1] + 3)
        solver = gp._Solver(problem, [], math.inf, False)
        answer = space.from_highs(solver.run(space.for_highs()))
        self.assertEqual(answer.objective, solver.run(problem).objective)
        activity = problem.A @ answer.x
        self.assertTrue(np.all((activity >= problem.lo - 1e-9) & (activity <= problem.hi + 1e-9)))
        self.assertEqual(answer.x[3], float(answer.x[0] == answer.x[1]))

    def pair_probed(self, z_reads_the_comparison):
        """x, y in 1..3 with x + y <= 5 and e = (x == y), and where asked a binary z == e:
        (problem, its probe, the pair (x, y), e's three columns, their own rows)."""
        m = gp.Model()
        x, y = (m.addVar(lb=1, ub=3, vtype=GRB.INTEGER, name=name) for name in "xy")
        m.addConstr(x + y <= 5)
        e = self.reified_equality(m, x - y)
        if z_reads_the_comparison:
            m.addConstr(m.addVar(vtype=GRB.BINARY, name="z") == e)
        problem = m._problem()
        undetermined = np.arange(2, problem.A.shape[1])
        ((pair, columns),) = gp._pairs_to_probe(problem, [0, 1], undetermined).items()
        own = gp._own_rows(problem.A.tocsr(), problem.A.tocsc(), pair, columns)
        return problem, gp._Probe(problem, lambda: None), pair, columns, own

    def test_a_pair_whose_columns_no_other_row_reads_is_probed_on_their_rows_alone(self):
        # Their rows fix e and its two binaries at each combination as all rows do, and
        # (3, 3), which only x + y <= 5 rules out, is still ruled out: the probe of x = 3
        # alone bounds y by 2.
        problem, probe, pair, columns, own = self.pair_probed(False)
        self.assertIsNotNone(own)
        probe.singles([0, 1])
        values = [np.arange(1.0, 4.0)] * 2
        _values, all_possible, all_low, all_high = probe.values(pair, values)
        _values, possible, low, high = probe.values(pair, values, own)
        combinations = list(itertools.product(*values))
        self.assertEqual([c for c, kept in zip(combinations, all_possible) if not kept],
                         [(3.0, 3.0)])
        self.assertEqual(possible.tolist(), all_possible.tolist())
        at = np.searchsorted(probe.kept, columns)
        self.assertEqual(low[:, at].tolist(), all_low[:, at].tolist())
        self.assertEqual(high[:, at].tolist(), all_high[:, at].tolist())
        self.assertTrue(np.all(low[:, at] == high[:, at]))

    def test_a_pair_whose_comparison_another_row_reads_is_probed_on_every_row(self):
        # z == e reads e: only all rows fix z at each combination, so the pair has no rows of
        # its own.
        problem, probe, pair, _columns, own = self.pair_probed(True)
        self.assertIsNone(own)
        _values, possible, low, high = probe.values(pair, [np.arange(1.0, 4.0)] * 2)
        z = np.searchsorted(probe.kept, problem.A.shape[1] - 1)
        self.assertTrue(np.all(low[:, z] == high[:, z]))

    def test_a_variable_whose_values_tie_nothing_gets_no_value_columns(self):
        # Two items on slots 1..3 and each slot's load 0..2 summed from the items' comparisons
        # with it: the slots' values tie the comparisons, the loads' values tie nothing.
        m = gp.Model()
        slot = [m.addVar(lb=1, ub=3, vtype=GRB.INTEGER, name=f"slot{i}") for i in range(2)]
        load = [m.addVar(lb=0, ub=2, vtype=GRB.INTEGER, name=f"load{k}") for k in range(3)]
        for k in range(3):
            m.addConstr(load[k] == gp.quicksum(self.reified_equality(m, v - (k + 1))
                                               for v in slot))
        m.setObjective(load[0] + 2 * slot[1], GRB.MAXIMIZE)
        space = gp._SearchSpace(m._problem())
        self.assertEqual(set(space.variable.tolist()), {0, 1})
        m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 7.0))

    def test_the_lp_over_value_columns_is_the_whole_problems_lp(self):
        # Three workers' loads over six tasks (the value columns stand for who and for each
        # comparison's binaries, whose big-M rows they imply): at every node the projection's
        # LP has the optimum of the LP of the whole search space's problem, a bound no better,
        # and a point that, lifted, holds every row of that problem.
        model = SymmetryTest.balance([2, 3, 3, 5, 4, 1], 3, [[0, 1, 2]] * 3 + [[2, 1, 0]] * 3)
        problem = model._problem()
        space = gp._SearchSpace(problem)
        solver = gp._Solver(problem, [], math.inf, False)
        projected = gp._Relaxations(solver, space.problem, space.projection)
        whole = gp._Relaxations(solver, space.problem)
        self.assertLess(projected.A.shape[0] * 4, whole.A.shape[0])
        self.assertLess(projected.A.shape[1] * 4, whole.A.shape[1])
        lb, ub = space.box()
        rows = space.problem.A
        for fixed in ({}, {0: 1}, {0: 2, 3: 2}, {1: 3, 4: 1, 5: 1}):
            with self.subTest(fixed=fixed):
                node_lb, node_ub = lb.copy(), ub.copy()
                for j, value in fixed.items():
                    node_lb[j] = node_ub[j] = value
                node = space.restricted(node_lb, node_ub)
                mine, theirs = projected.solved(*node), whole.solved(*node)
                self.assertEqual(mine.status, GRB.OPTIMAL)
                self.assertAlmostEqual(mine.objective, theirs.objective, delta=1e-7)
                self.assertLessEqual(mine.bound, mine.objective + 1e-7)
                activity = rows @ mine.x
                self.assertTrue(gp.np.all(activity >= space.problem.lo - 1e-7))
                self.assertTrue(gp.np.all(activity <= space.problem.hi + 1e-7))
                self.assertTrue(gp.np.all((mine.x >= node[0] - 1e-7) & (mine.x <= node[1] + 1e-7)))

    def test_reduced_costs_fix_what_cannot_beat_the_best_point(self):
        # A node whose duals prove 2 with the best point at 4 on a lattice of 1: a column at
        # a bound with a reduced cost past 1 cannot leave it (2 + 1.5 is 4 on the lattice);
        # one of 0.5, one off its bound and one the box holds above its bound stay free.
        m = gp.Model()
        x = m.addVars(range(5), ub=1, vtype=GRB.INTEGER, name="x")
        m.addConstr(gp.quicksum(x.values()) <= 5)
        m.setObjective(gp.quicksum(x.values()), GRB.MINIMIZE)
        problem = m._problem()
        solver = gp._Solver(problem, [], math.inf, False)
        search = gp._Search(solver, problem, gp._Answer(GRB.OPTIMAL, objective=4.0), 10)
        lb, ub = search.space.box()  # x's own columns, then their value columns

        def spread(head, rest):
            return gp.np.concatenate([head, gp.np.full(lb.size - 5, rest)])
        relaxation = gp._Answer(GRB.OPTIMAL, x=spread([0.0, 0.0, 0.5, 0.0, 1.0], 0.5),
                                objective=2.0, bound=2.0)
        relaxation.reduced = spread([1.5, 0.5, 2.0, 2.5, -2.0], 0.0)
        box_lb = spread([0.0, 0.0, 0.0, 1.0, 0.0], 0.0)
        fixed_lb, fixed_ub = search.fixed_by_reduced_costs(relaxation, lb, ub, box_lb, ub)
        self.assertEqual(fixed_lb.tolist(), spread([0.0, 0.0, 0.0, 0.0, 1.0], 0.0).tolist())
        self.assertEqual(fixed_ub.tolist(), spread([0.0, 1.0, 1.0, 1.0, 1.0], 1.0).tolist())

    def test_floats_alone_in_rows_of_integers_are_counted_in_steps(self):
        # Rows over an integer n, the float y and the float f (in 0..1.5 and alone but where
        # said, so on a lattice of 1.5); y's bounds; the steps of y and f (0: none).
        cases = {
            "alone, whole ratios": (lambda n, y, f: [y >= n], (-GRB.INFINITY, GRB.INFINITY),
                                    (1.0, 1.5)),
            "over a coefficient of 2": (lambda n, y, f: [2 * y - 4 * n <= 6], (0, 10), (1.0, 1.5)),
            "fixed by integers": (lambda n, y, f: [y == 3 * n + 1], (0, GRB.INFINITY), (1.0, 1.5)),
            "half steps": (lambda n, y, f: [y >= 0.5 * n], (0, 10), (0.5, 1.5)),
            "a side in half steps": (lambda n, y, f: [y - n >= 0.5], (0, 10), (0.5, 1.5)),
            "a bound in half steps": (lambda n, y, f: [y >= n], (0, 2.5), (0.5, 1.5)),
            "thirds": (lambda n, y, f: [3 * y >= n], (0, 10), (1 / 3, 1.5)),
            "tenths": (lambda n, y, f: [y >= 0.3 * n + 0.1], (0, 10), (0.1, 1.5)),
            "tenths over a tenth": (lambda n, y, f: [0.1 * y >= 0.3 * n + 0.7], (0, 10),
                                    (1.0, 1.5)),
            "a side 1e-5 off": (lambda n, y, f: [y + 5000 * n == 20000.00001], (0, 10),
                                (0.0, 1.5)),
            "a side 1e-12 off": (lambda n, y, f: [y - n >= 0.5 + 1e-12], (0, 10), (0.0, 1.5)),
            "a bound 1e-9 off": (lambda n, y, f: [y >= n], (0, 2.5 - 1e-9), (0.0, 1.5)),
            "no lattice": (lambda n, y, f: [y >= math.sqrt(2) * n], (0, 10), (0.0, 1.5)),
            "beside another float": (lambda n, y, f: [y >= n, y - f >= 0], (0, 10), (0.0, 0.0)),
        }
        for name, (rows, (low, high), (y_step, f_step)) in cases.items():
            with self.subTest(name):
                m = gp.Model()
                n = m.addVar(ub=5, vtype=GRB.INTEGER, name="n")
                y = m.addVar(lb=low, ub=high, name="y")
                f = m.addVar(ub=1.5, name="f")
                for row in rows(n, y, f):
                    m.addConstr(row)
                steps = gp._float_steps(m._problem())
                self.assertEqual(steps[0], 0.0)
                self.assertAlmostEqual(steps[1], y_step, delta=1e-12)
                self.assertAlmostEqual(steps[2], f_step, delta=1e-12)

    def test_floats_are_counted_in_steps_near_0_and_beside_small_entries_alone(self):
        # y >= n (a step of 1), with y's upper bound and another row.
        cases = [(10, None, 1.0), (2e6, None, 0.0), (GRB.INFINITY, None, 1.0),
                 (10, lambda n: 1e6 * n <= 3e6, 0.0)]
        for high, row, step in cases:
            with self.subTest(high=high, large_row=row is not None):
                m = gp.Model()
                n = m.addVar(ub=5, vtype=GRB.INTEGER, name="n")
                y = m.addVar(ub=high, name="y")
                m.addConstr(y >= n)
                if row is not None:
                    m.addConstr(row(n))
                self.assertEqual(gp._counted_steps(m._problem()).tolist(), [0.0, step])

    def test_the_objective_bound_moves_to_its_lattice(self):
        def problem(c, integrality, sense=1):
            count = len(c)
            return gp._Problem(gp.np.array(c, dtype=float), sense, 0.0,
                               gp.sp.csr_matrix((0, count)), gp.np.zeros(0), gp.np.zeros(0),
                               gp.np.zeros(count), gp.np.full(count, 10.0),
                               gp.np.array(integrality, dtype=gp.np.uint8))
        steps = [([1.5, 4, 2], [1, 1, 1], 0.5), ([0.1, 0.3], [1, 1], 0.1),
                 ([1, math.sqrt(2)], [1, 1], None), ([2, 1], [1, 0], None), ([0, 0], [1, 1], None),
                 ([80, 18569.99999], [1, 1], None), ([1e-7, 3e-7, 1000], [1, 1, 1], None),
                 ([2.5, 7.5 + 1e-12], [1, 1], None)]
        for c, integrality, step in steps:
            with self.subTest(c=c, integrality=integrality):
                found = gp._objective_step(problem(c, integrality))
                if step is None:
                    self.assertIsNone(found)
                else:
                    self.assertAlmostEqual(found, step, delta=1e-12)
        bounds = [(1, 3.375, 3.5), (1, 3.5, 3.5), (1, 3.4999999999, 3.5), (-1, 3.375, 3.0),
                  (1, math.inf, math.inf)]
        for sense, bound, moved in bounds:
            with self.subTest(sense=sense, bound=bound):
                space = gp._SearchSpace(problem([1.5, 1], [1, 1], sense))
                self.assertEqual(space.on_lattice(bound), moved)


class ProbeTest(unittest.TestCase):
    """Probing a variable's values reads only the rows it reaches, within a budget."""

    @staticmethod
    def chain(length):
        """An integer n in 0..5 with f0 >= n, then floats f1..f(length) each at least the one
        before and under 3, and 50 blocks of rows n never reaches."""
        m = gp.Model()
        n = m.addVar(ub=5, vtype=GRB.INTEGER, name="n")
        floats = [m.addVar(ub=10, name=f"f{i}") for i in range(length + 1)]
        m.addConstr(floats[0] >= n)
        for before, after in zip(floats, floats[1:]):
            m.addConstr(after >= before)
        m.addConstr(floats[-1] <= 3)
        for block in range(50):
            a, b = m.addVar(ub=4, vtype=GRB.INTEGER), m.addVar(ub=9)
            m.addConstr(2 * a + b <= 7 + block)
        return m

    def test_a_probe_reads_the_rows_it_reaches_and_implies_what_the_whole_matrix_does(self):
        kept = gp._WHOLE_MATRIX_ENTRIES
        gp._WHOLE_MATRIX_ENTRIES = 0  # rows picked however small the matrix
        try:
            self.probe_chains()
        finally:
            gp._WHOLE_MATRIX_ENTRIES = kept

    def probe_chains(self):
        for length in (1, 5, 20):
            with self.subTest(length=length):
                problem = self.chain(length)._problem()
                probe = gp._Probe(problem, lambda: None)
                values, possible, low, high = probe.values((0,))
                self.assertEqual(values[0].tolist(), [0, 1, 2, 3])
                self.assertEqual(possible.tolist(), [True] * 4)
                # n at each of 0..4 at once; n = 4 leaves f0 no value under 3.
                tightening = gp._Tightening(problem)
                lb, ub = gp.np.tile(probe.lb, (5, 1)), gp.np.tile(probe.ub, (5, 1))
                lb[:, 0] = ub[:, 0] = range(5)
                part_lb, part_ub = lb.copy(), ub.copy()
                contradicted, work = tightening.together(
                    part_lb, part_ub, (gp.np.arange(5), gp.np.zeros(5, dtype=int)))
                self.assertEqual(contradicted.tolist(), [False] * 4 + [True])
                for value in range(4):
                    whole_lb, whole_ub, _ = tightening.bounds(lb[value], ub[value])
                    self.assertEqual((part_lb[value].tolist(), part_ub[value].tolist()),
                                     (whole_lb.tolist(), whole_ub.tolist()))
                    self.assertEqual((low[value].tolist(), high[value].tolist()),
                                     (whole_lb[probe.kept].tolist(),
                                      whole_ub[probe.kept].tolist()))
                # Each round reads a row or two of the chain, never the 50 blocks.
                self.assertTrue(gp.np.all(work < (length + 2) * (gp._ROUND_WORK + 8)))

    def test_probes_past_their_budget_are_skipped_and_the_search_still_settles(self):
        # max e - x/4 with e = (x == 2), x in 0..3: optimum 0.5 at x = 2, with or without
        # the value columns of x.
        for budget, columns in ((gp._MIN_PROBE_WORK, 4), (0, 0)):
            with self.subTest(budget=budget):
                m = gp.Model()
                x = m.addVar(ub=3, vtype=GRB.INTEGER, name="x")
                e = SearchSpaceTest.reified_equality(m, x - 2)
                m.setObjective(e - 0.25 * x, GRB.MAXIMIZE)
                kept = gp._MIN_PROBE_WORK, gp._PROBE_WORK_PER_ENTRY
                gp._MIN_PROBE_WORK, gp._PROBE_WORK_PER_ENTRY = budget, 0
                try:
                    solver = gp._Solver(m._problem(), [], math.inf, False)
                    search = gp._Search(solver, solver.problem, None, gp._MAX_SEARCH_NODES)
                    point, settled = search.run()
                finally:
                    gp._MIN_PROBE_WORK, gp._PROBE_WORK_PER_ENTRY = kept
                self.assertEqual(search.space.variable.size, columns)
                self.assertTrue(settled)
                self.assertAlmostEqual(point.objective, 0.5, delta=1e-9)


class SymmetryTest(unittest.TestCase):
    """Values and variables that trade without changing the model, found exactly, and the
    search kept to one copy of each point under those trades."""

    @staticmethod
    def balance(durations, workers, cost=None, rate=None, banned=(), penalised=None):
        """min (max load - min load) + sum of cost[t][w] * (who[t] == w) over tasks given to
        workers, a load the sum of rate[w] * dur[t] over who[t] == w; who[t] != w where
        banned; with `penalised` (over, penalty per worker), plus the penalty of each worker
        whose load reaches `over`, through a binary per worker on big-M rows. The comparisons
        as a generator writes them: one binary per row they stand in, tied to who[t] by big-M
        rows."""
        m = gp.Model()
        tasks = range(len(durations))
        who = [m.addVar(lb=1, ub=workers, vtype=GRB.INTEGER, name=f"who[{t}]") for t in tasks]
        high, low = m.addVar(name="hi"), m.addVar(name="lo")
        objective = high - low
        for w in range(1, workers + 1):
            for side in (high, low):
                load = gp.quicksum(
                    (rate[w - 1] if rate else 1) * durations[t] *
                    SearchSpaceTest.reified_equality(m, who[t] - w, workers) for t in tasks)
                m.addConstr(load <= side if side is high else load >= side)
            if cost:
                objective += gp.quicksum(
                    cost[t][w - 1] * SearchSpaceTest.reified_equality(m, who[t] - w, workers)
                    for t in tasks if cost[t][w - 1])
        for t, w in banned:
            m.addConstr(SearchSpaceTest.reified_equality(m, who[t] - w, workers) == 0)
        if penalised:
            over, penalty = penalised
            for w in range(1, workers + 1):
                reached = m.addVar(vtype=GRB.BINARY)
                load = gp.quicksum(durations[t] * SearchSpaceTest.reified_equality(
                    m, who[t] - w, workers) for t in tasks)
                m.addConstr(load <= over - 1 + sum(durations) * reached)
                m.addConstr(load >= over * reached)
                objective += penalty[w - 1] * reached
        m.setObjective(objective, GRB.MINIMIZE)
        return m

    ALL = [0, 1, 2, 3]  # the columns of who
    CASES = {
        # (durations, workers, cost, rate, banned): value classes, variable classes
        "workers and equal tasks": (([2, 3, 3, 5], 3, None, None, ()),
                                    [(ALL, [1, 2, 3])], [[1, 2]]),
        "a cost on worker 1": (([2, 3, 3, 5], 3, [[0, 0, 0], [1, 0, 0], [0] * 3, [0] * 3],
                                None, ()), [(ALL, [2, 3])], []),
        "a cost on one task": (([2, 3, 3, 5], 3, [[0] * 3, [1, 0, 0], [0] * 3, [0] * 3], None,
                                ()), [(ALL, [2, 3])], []),
        "worker 2 slower": (([2, 3, 4, 4], 3, None, [1, 2, 1], ()), [(ALL, [1, 3])], [[2, 3]]),
        "a ban": (([1, 2, 3, 4], 3, None, None, [(0, 3)]), [(ALL, [1, 2])], []),
        "no two alike": (([1, 2, 4, 8], 2, None, [1, 3], ()), [], []),
        # The penalty binary of a worker's load goes with the worker's values.
        "a penalty on each load": (([2, 3, 3, 5], 3, None, None, (), (6, [10, 10, 10])),
                                   [(ALL, [1, 2, 3])], [[1, 2]]),
        "a larger penalty on worker 2": (([2, 3, 3, 5], 3, None, None, (), (6, [10, 20, 10])),
                                         [(ALL, [1, 3])], [[1, 2]]),
    }

    def test_interchangeable_values_and_variables_are_found_exactly(self):
        for name, (model, values, variables) in self.CASES.items():
            with self.subTest(name):
                symmetry = gp._SearchSpace(self.balance(*model)._problem()).symmetry
                self.assertEqual(symmetry.value_classes, values)
                self.assertEqual(symmetry.variable_classes, variables)

    def test_rows_that_every_point_holds_leave_the_values_interchangeable(self):
        # who[s] + who[t] >= 2 over workers 1..3 cuts nothing, but a trade of values moves it.
        durations = [2, 3, 3, 5]
        m = self.balance(durations, 3)
        who = m.getVars()[:4]
        for a, b in itertools.combinations(who, 2):
            m.addConstr(a + b >= 2)
        solver = gp._Solver(m._problem(), m._indicators, math.inf, False)
        answer = solver.solve()
        self.assertEqual(solver.built_space().symmetry.value_classes, [(self.ALL, [1, 2, 3])])
        spreads = []
        for given in itertools.product(range(3), repeat=len(durations)):
            loads = [sum(d for d, w in zip(durations, given) if w == k) for k in range(3)]
            spreads.append(max(loads) - min(loads))
        self.assertEqual((answer.status, answer.objective), (GRB.OPTIMAL, min(spreads)))

    def test_a_short_search_settles_the_spread_of_five_interchangeable_workers(self):
        # Ten and nine tasks (optimum 2): walking each copy of a point under the workers'
        # trades took thousands of nodes.
        for durations in ([2, 3, 4, 4, 9, 8, 1, 7, 3, 9], [3, 4, 4, 9, 8, 1, 7, 3, 9]):
            with self.subTest(durations=durations):
                problem = self.balance(durations, 5)._problem()
                solver = gp._Solver(problem, [], math.inf, False)
                point, settled = gp._Search(solver, problem, None, gp._FIRST_SEARCH_NODES).run()
                self.assertTrue(settled)
                self.assertAlmostEqual(point.objective, 2.0, delta=1e-9)

    @staticmethod
    def penalised_busiest(durations, cost, over, penalty):
        """min maxLoad + penalty * (each worker whose load reaches `over`) + the cost of each
        task's worker, as the generator writes it: the penalty's binary through indicator
        constraints on the load."""
        m = gp.Model()
        tasks, workers = range(len(durations)), len(cost[0])
        who = [m.addVar(lb=1, ub=workers, vtype=GRB.INTEGER, name=f"who[{t}]") for t in tasks]
        busiest = m.addVar(lb=-GRB.INFINITY, name="maxLoad")
        objective = busiest + gp.quicksum(
            cost[t][w - 1] * SearchSpaceTest.reified_equality(m, who[t] - w, workers)
            for t in tasks for w in range(1, workers + 1))
        for w in range(1, workers + 1):
            load = gp.quicksum(durations[t] * SearchSpaceTest.reified_equality(
                m, who[t] - w, workers) for t in tasks)
            reached = m.addVar(vtype=GRB.BINARY)
            m.addGenConstrIndicator(reached, 1, load - over >= 0)
            m.addGenConstrIndicator(reached, 0, load - over <= -1e-5)
            m.addConstr(busiest >= load)
            objective += penalty * reached
        m.setObjective(objective, GRB.MINIMIZE)
        return m

    def test_a_short_search_settles_loads_whose_penalties_its_relaxation_leaves_fractional(self):
        # Nine tasks over three workers, optimum 27. Splitting only the model's own
        # variables, the search takes 800 nodes to fix the penalties' binaries.
        durations, over, penalty = [9, 7, 4, 4, 5, 7, 1, 4, 6], 15, 3
        cost = [[1, 1, 3], [0, 2, 2], [2, 0, 3], [0, 3, 2], [1, 0, 1], [0, 0, 3], [1, 1, 1],
                [0, 0, 0], [0, 0, 3]]
        best = min(max(loads) + sum(penalty for load in loads if load >= over) +
                   sum(cost[t][w - 1] for t, w in enumerate(who))
                   for who in itertools.product((1, 2, 3), repeat=len(durations))
                   for loads in [[sum(d for d, v in zip(durations, who) if v == w)
                                  for w in (1, 2, 3)]])
        self.assertEqual(best, 27)
        model = self.penalised_busiest(durations, cost, over, penalty)
        problem = model._problem()
        solver = gp._Solver(problem, model._indicators, math.inf, False)
        solver.problem = gp._BigM(solver).linearised(problem)
        point, settled = gp._Search(solver, problem, None, 200).run()
        self.assertTrue(settled)
        self.assertAlmostEqual(point.objective, best, delta=1e-9)

    @staticmethod
    def enumerated(durations, workers, cost, rate, banned, penalised=None):
        """The optimum of balance() over every assignment."""
        best = math.inf
        for who in itertools.product(range(1, workers + 1), repeat=len(durations)):
            if any(who[t] == w for t, w in banned):
                continue
            loads = [sum((rate[w - 1] if rate else 1) * d for d, v in zip(durations, who)
                         if v == w) for w in range(1, workers + 1)]
            costs = sum(cost[t][v - 1] for t, v in enumerate(who)) if cost else 0
            if penalised:
                over, penalty = penalised
                costs += sum(p for load, p in zip(loads, penalty) if load >= over)
            best = min(best, max(loads) - min(loads) + costs)
        return best

    def test_the_search_after_the_bounds_of_the_values_order_of_use_sees_every_trade(self):
        # The bounds break the trades of the values in the problem they bound: the search's
        # rows come from the problem before them.
        model = ([3, 4, 8, 4, 9, 6, 1, 9, 2, 3], 3, None, None, (), (16, [10, 10, 10]))
        solver = gp._Solver(self.balance(*model)._problem(), [], math.inf, False)
        answer = solver.solve()
        self.assertEqual(list(solver.problem.ub[:3]), [1.0, 2.0, 3.0])
        self.assertEqual(solver.search_space().symmetry.value_classes,
                         [(list(range(10)), [1.0, 2.0, 3.0])])
        self.assertEqual(answer.status, GRB.OPTIMAL)
        self.assertAlmostEqual(answer.objective, self.enumerated(*model), delta=1e-9)

    def test_analyses_past_their_work_are_left_out_and_the_answer_stays(self):
        # Out of work at once: no value columns, no classes, no bounds of the values' order
        # of use; the search and the solves still give the enumerated optimum.
        model = ([2, 3, 3, 5], 3, None, None, (), (6, [10, 10, 10]))
        problem = self.balance(*model)._problem()
        with layer_limits(_MIN_PROBE_WORK=0, _PROBE_WORK_PER_ENTRY=0, _MIN_SYMMETRY_WORK=0,
                          _SYMMETRY_WORK_PER_ENTRY=0):
            space = gp._SearchSpace(problem)
            self.assertEqual((space.variable.size, space.symmetry.value_classes,
                              space.symmetry.variable_classes), (0, [], []))
            self.assertIs(gp._with_values_in_order_of_use(problem, lambda: None)[0], problem)
            solver = gp._Solver(problem, [], math.inf, False)
            answer = solver.solve()
        self.assertEqual(list(solver.problem.ub[:4]), [3.0] * 4)
        self.assertEqual(answer.status, GRB.OPTIMAL)
        self.assertAlmostEqual(answer.objective, self.enumerated(*model), delta=1e-9)

    def test_the_search_kept_to_one_copy_finds_the_optimum_by_enumeration(self):
        for name, (model, _values, _variables) in self.CASES.items():
            with self.subTest(name):
                problem = self.balance(*model)._problem()
                solver = gp._Solver(problem, [], math.inf, False)
                point, settled = gp._Search(solver, problem, None, 1000).run()
                self.assertTrue(settled)
                self.assertAlmostEqual(point.objective, self.enumerated(*model), delta=1e-9)

    @staticmethod
    def values_used(durations, capacities, used_first):
        """min the values used, who[t] in 1..len(capacities), the durations of the tasks on
        each value within its capacity, used[w] 1 where a task takes w, as a generator writes
        (who[t] == w) => used[w] == 1; used declared before who with `used_first`."""
        m = gp.Model()
        values = range(1, len(capacities) + 1)
        def marks():
            return [m.addVar(vtype=GRB.BINARY, name=f"used[{w}]") for w in values]

        def assigned():
            return [m.addVar(lb=1, ub=len(capacities), vtype=GRB.INTEGER, name=f"who[{t}]")
                    for t in range(len(durations))]
        if used_first:
            used, who = marks(), assigned()
        else:
            who, used = assigned(), marks()
        for w, capacity in zip(values, capacities):
            on_w = [SearchSpaceTest.reified_equality(m, x - w, len(capacities)) for x in who]
            m.addConstr(gp.quicksum(d * e for d, e in zip(durations, on_w)) <= capacity)
            for e in on_w:
                m.addConstr(used[w - 1] - 1 >= -0.25 - 2 * (1 - e))
        m.setObjective(gp.quicksum(used), GRB.MINIMIZE)
        return m

    def test_a_value_trades_with_the_binary_that_marks_it_used(self):
        # Values 1 and 4 (capacity 4) trade, and 2 and 3 (capacity 3), each carrying its
        # used[w] along; where used comes first, carrying it would break the least copy
        # in column order, and no class is kept.
        durations, capacities = [1, 2, 2, 3, 1], [4, 3, 3, 4]
        best = min(len(set(who)) for who in itertools.product((1, 2, 3, 4), repeat=5)
                   if all(sum(d for d, v in zip(durations, who) if v == w) <= c
                          for w, c in zip((1, 2, 3, 4), capacities)))
        for used_first, columns, classes in ((False, range(5), [[1.0, 4.0], [2.0, 3.0]]),
                                             (True, range(4, 9), [])):
            with self.subTest(used_first=used_first):
                problem = self.values_used(durations, capacities, used_first)._problem()
                symmetry = gp._SearchSpace(problem).symmetry
                self.assertEqual(symmetry.value_classes,
                                 [(list(columns), values) for values in classes])
                solver = gp._Solver(problem, [], math.inf, False)
                point, settled = gp._Search(solver, problem, None, 1000).run()
                self.assertTrue(settled)
                self.assertAlmostEqual(point.objective, best, delta=1e-9)


class _RacingClock:
    """The time module with clocks that run a minute per reading, as on a machine many times
    slower; the rest is the module's own."""

    def __init__(self):
        self.readings = 0

    def __getattr__(self, name):
        return getattr(time, name)

    def read(self, clock):
        self.readings += 1
        return clock() + 60.0 * self.readings

    def perf_counter(self):
        return self.read(time.perf_counter)

    def process_time(self):
        return self.read(time.process_time)


class WorkBudgetTest(unittest.TestCase):
    """The budgets of the steps that analyse, search or cross-check count work, not seconds:
    the same model gets the same answer on any machine, and at any scale of its budgets
    that still lets it be proven."""

    # 10 tasks on 3 interchangeable workers with a penalty on each worker's load: the
    # probes, the symmetry's check and the bounds of the values' order of use shape its
    # answer among the optima.
    MODEL = ([3, 4, 8, 4, 9, 6, 1, 9, 2, 3], 3, None, None, (), (16, [10, 10, 10]))

    def answer(self):
        m = SymmetryTest.balance(*self.MODEL)
        with contextlib.redirect_stdout(io.StringIO()):
            m.optimize()
        return m.Status, m.ObjVal, [v.X for v in m.getVars()]

    def test_the_answer_is_the_same_with_every_budget_halved_or_doubled(self):
        # Six jobs in order with costs on two pairs of neighbours: the first search stops on
        # its budget of work at half and at the usual budgets, and settles at twice them.
        answers = {}
        for factor in (0.5, 1.0, 2.0):
            with layer_limits(_BUDGET_FACTOR=factor):
                record = run_program("sequencing_six_jobs")
            answers[factor] = (record["status"], record["objective_value"],
                               record["solution"])
        self.assertEqual(answers[1.0][:2], ("OPTIMAL", 63.0))  # by enumeration
        for factor in (0.5, 2.0):
            with self.subTest(factor=factor):
                self.assertEqual(answers[factor], answers[1.0])

    def test_the_answer_does_not_depend_on_how_fast_the_clocks_run(self):
        expected = self.answer()
        clock = _RacingClock()
        kept = gp.time
        gp.time = clock
        try:
            answer = self.answer()
        finally:
            gp.time = kept
        self.assertEqual(answer, expected)
        self.assertEqual(answer[0], GRB.OPTIMAL)

    def test_work_is_spent_against_a_limit_scaled_by_the_budget_factor(self):
        cases = [  # factor, limit, amounts spent, work left, exhausted
            (1.0, 100, [40, 50], 10, False),
            (1.0, 100, [40, 60], 0, True),
            (0.5, 100, [40, 20], -10, True),
            (2.0, 100, [150], 50, False),
            (1.0, math.inf, [1e12], math.inf, False),
        ]
        for factor, limit, amounts, left, exhausted in cases:
            with self.subTest(factor=factor, amounts=amounts), \
                    layer_limits(_BUDGET_FACTOR=factor):
                work = gp._Work(limit)
                for amount in amounts:
                    work.spend(amount)
                self.assertEqual((work.left, work.exhausted), (left, exhausted))


class PointCheckTest(unittest.TestCase):
    def test_rows_are_checked_in_the_units_of_their_continuous_variables(self):
        m = gp.Model()
        x = m.addVar(name="x")
        y = m.addVar(vtype=GRB.INTEGER, name="y")
        b = m.addVar(vtype=GRB.BINARY, name="b")
        m.addConstr(1e9 * x + y <= 1e9)
        m.addConstr(y <= 2)
        m.addGenConstrIndicator(b, 1, x + y <= 1.5)
        problem = m._problem()
        cases = [
            ([1.0, 0.0, 0.0], True),
            ([1.0, 1.0, 0.0], True),             # 1e9 row off by 1: x off by 1e-9
            ([1.0 + 1e-7, 1.0, 0.0], False),     # off by 101: x off by 1e-7
            ([0.0, 1.0 + 1e-8, 0.0], False),     # not integral within 1e-9
            ([0.0, 2.001, 0.0], False),          # small row off by 1e-3
            ([0.0, 1.5, 0.0], False),            # not integral
            ([-1e-3, 0.0, 0.0], False),          # below its bound
            ([1.0, 1.0, 1.0], False),            # active indicator broken
            ([0.5, 1.0, 1.0], True),
        ]
        for point, holds in cases:
            with self.subTest(point=point):
                self.assertEqual(gp._holds(problem, m._indicators, gp.np.array(point)), holds)


class ColumnScaleTest(unittest.TestCase):
    def test_a_column_is_scaled_by_its_values_over_its_coefficients(self):
        m = gp.Model()
        flow = m.addVar(ub=2e9, name="flow")
        small = m.addVar(ub=5e3, name="small")
        y = m.addVar(lb=-1e9, ub=1e9, name="y")
        n = m.addVar(ub=1e8, vtype=GRB.INTEGER, name="n")
        m.addConstr(flow + small <= 3e9)
        m.addConstr(y == 1e6 * n)
        m.addConstr(1e7 * y - 250000 * y + n <= 1e13)
        m.addConstr(n <= 1)
        solver = gp._Solver(m._problem(), [], math.inf, False)
        # flow: 2e9 under a coefficient of 1; y: at most 1e6 (from its row) under 1e7.
        self.assertEqual(solver.column_scale(solver.problem).tolist(), [1e9, 1.0, 1.0, 1.0])

    def test_a_float_under_a_large_coefficient_meets_its_comparison_at_the_boundary(self):
        """y near 1e6 under coefficients up to 1e7, fixed by the integers; the optimum sits
        exactly on the boundary of two comparisons of values near 2.5e11 and 1e7."""
        m = gp.Model()
        x = m.addVar(lb=-2, ub=0, vtype=GRB.INTEGER, name="x")
        b1, b2 = (m.addVar(vtype=GRB.BINARY, name=n) for n in ("b1", "b2"))
        y = m.addVar(lb=-1e9, ub=1e9, name="y")
        z2, z3, z5 = (m.addVar(vtype=GRB.BINARY, name=n) for n in ("z2", "z3", "z5"))
        m.addConstr(y == -2 + 1e6 * b2 + 10002 * x)
        m.addConstr(-4 * x + 1e7 * y - 9899960000003 <= -0.75 + 10100020010103.02 * (1 - z2))
        m.addConstr(-4 * x + 1e7 * y - 9899960000003 >= -0.25 - 10100020010103.02 * z2)
        m.addConstr(0.5 * b1 - 249999.5 * y + 247498505001.5 >= -0.125 - 252499995251.5 * (1 - z3))
        m.addConstr(0.5 * b1 - 249999.5 * y + 247498505001.5 <= -0.375 + 252499995251.5 * z3)
        m.addConstr(z2 + z3 <= 1)
        m.addConstr(1e7 * b2 - 2 * y - 8020008 <= 1.0 + 10020007.0 * (1 - z5))
        m.addConstr(1e7 * b2 - 2 * y - 8020008 >= 3.0 - 10020007.0 * z5)
        m.addConstr(b1 == z5)
        m.setObjective(5 * x + 2 * b1 + 0.5 * y, GRB.MINIMIZE)
        m.optimize()
        self.assertEqual(m.status, GRB.OPTIMAL)
        self.assertEqual(m.ObjVal, 494995.0)


class RepeatedRowsTest(unittest.TestCase):
    """A comparison tied to a binary by rows written both ways round: HiGHS's presolve cut the
    optimum x = 2 off this model (answering 3 with gap 0) until the repeated rows were
    merged."""

    def test_rows_that_repeat_or_negate_another_are_merged(self):
        m = gp.Model()
        x = m.addVar(ub=2, vtype=GRB.INTEGER, name="x")
        c = m.addVar(vtype=GRB.BINARY, name="c")
        aux, below, above, p1, p2 = (m.addVar(vtype=GRB.BINARY) for _ in range(5))
        big_m = 2000003.000001
        f = -1e6 * x - 1
        m.addConstr(f <= 0.25 + big_m * (1 - aux))
        m.addConstr(-f <= 0.25 + big_m * (1 - aux))
        m.addConstr(f >= -0.25 - big_m * (1 - aux))
        m.addConstr(-f >= -0.25 - big_m * (1 - aux))
        m.addConstr(aux + below + above == 1)
        m.addConstr(f <= -0.75 + big_m * (1 - below))
        m.addConstr(f >= 0.75 - big_m * (1 - above))
        m.addConstr(c == aux)
        m.setObjective(x + p1 + p2, GRB.MAXIMIZE)
        problem = m._problem()
        self.assertEqual(problem.A.shape[0], 6)
        answer = gp._Solver(problem, [], math.inf, False).run(problem)
        self.assertEqual(answer.objective, 4.0)
        m.optimize()
        self.assertEqual((m.status, m.ObjVal, x.X), (GRB.OPTIMAL, 4.0, 2.0))

    def test_merged_bounds_are_the_intersection(self):
        m = gp.Model()
        x = m.addVar(ub=10, name="x")
        y = m.addVar(ub=10, name="y")
        m.addConstr(x + 2 * y <= 8)
        m.addConstr(-x - 2 * y <= -3)   # x + 2y >= 3
        m.addConstr(x + 2 * y >= 1)
        m.addConstr(x - y <= 4)         # a different row stays
        problem = m._problem()
        self.assertEqual(problem.A.toarray().tolist(), [[1.0, 2.0], [1.0, -1.0]])
        self.assertEqual((problem.lo.tolist(), problem.hi.tolist()),
                         ([3.0, -math.inf], [8.0, 4.0]))


class OwnUnitsTest(unittest.TestCase):
    """A float declared within +-1e10 that the rows keep near 1: in units of 1e10 HiGHS sees it
    only to about +-1000, and both MIP solves stopped at the worst point (-20.3125)."""

    def test_a_scaled_answer_gives_way_to_a_better_one_in_the_models_units(self):
        # Small, confirmed for its focus, and large: three routes to the solve in own units.
        for focus, padding in ((0, 0), (1, 0), (0, gp._SECOND_SOLVE_MAX_INTEGERS)):
            with self.subTest(integrality_focus=focus, padding=padding):
                m = gp.Model()
                x = m.addVar(lb=-3, ub=1, vtype=GRB.INTEGER, name="x")
                b1, b2, equal, below, above = (m.addVar(vtype=GRB.BINARY) for _ in range(5))
                pads = m.addVars(range(padding), vtype=GRB.BINARY, name="pad")
                y = m.addVar(lb=-GRB.INFINITY, name="y")
                z = m.addVar(lb=-1e10, ub=1e10, name="z")
                m.addConstr(y == 5 * x - 3.5)
                difference = -2.25 * b1 + 1002 * b2 + 1000 * y - 2499.75
                m.addConstr(-difference >= -0.0625 - 21002.25 * (1 - equal))
                m.addConstr(equal + below + above == 1)
                m.addConstr(difference <= -0.1875 + 21002.25 * (1 - below))
                m.addConstr(difference >= 0.1875 - 21002.25 * (1 - above))
                m.addConstr(z <= -4 * x - 249999.5 * b2 - 2)
                m.addConstr(z <= 2.25 * y - 2)
                m.addConstr(gp.quicksum(pads.values()) <= 0)
                m.setObjective(-0.5 * x + 0.5 * z, GRB.MAXIMIZE)
                m.setParam(GRB.Param.IntegralityFocus, focus)
                m.optimize()
                self.assertEqual((m.status, m.ObjVal, x.X), (GRB.OPTIMAL, -3.5, 1.0))


class FixedChargeTest(unittest.TestCase):
    """Flows up to ~1e9 with fixed costs ~1e8 and minimum runs: unscaled, HiGHS stopped at
    worse points with gap 0 on about a fifth of these instances."""

    @staticmethod
    def instance(seed):
        rng = random.Random(seed)
        n = 6
        return (n, [rng.uniform(0.5e8, 2e8) for _ in range(n)],
                [rng.uniform(0.05, 0.5) for _ in range(n)],
                [rng.uniform(0.5e9, 2e9) for _ in range(n)],
                [rng.uniform(1e8, 6e8) for _ in range(n)], rng.uniform(1.5e9, 4e9))

    @staticmethod
    def enumerated_optimum(n, fixed, unit, cap, minrun, demand):
        """One LP per set of open sites, solved by SciPy directly."""
        best = math.inf
        for opened in itertools.product((0, 1), repeat=n):
            bounds = [(minrun[i], cap[i]) if opened[i] else (0, 0) for i in range(n)]
            result = gp.linprog(unit, A_ub=[[-1.0] * n], b_ub=[-demand], bounds=bounds,
                                method="highs")
            if result.status == 0:
                best = min(best, result.fun + sum(f for f, o in zip(fixed, opened) if o))
        return best

    def test_large_flows_next_to_fixed_costs(self):
        for seed in (84, 92, 96, 3, 17):
            with self.subTest(seed=seed):
                n, fixed, unit, cap, minrun, demand = self.instance(seed)
                m = gp.Model()
                flow = [m.addVar(name=f"flow{i}") for i in range(n)]
                use = [m.addVar(vtype=GRB.BINARY, name=f"use{i}") for i in range(n)]
                for i in range(n):
                    m.addConstr(flow[i] <= cap[i] * use[i])
                    m.addGenConstrIndicator(use[i], 1, flow[i] >= minrun[i])
                m.addConstr(gp.quicksum(flow) >= demand)
                m.setObjective(gp.quicksum(fixed[i] * use[i] + unit[i] * flow[i]
                                           for i in range(n)), GRB.MINIMIZE)
                m.optimize()
                self.assertEqual(m.status, GRB.OPTIMAL)
                expected = self.enumerated_optimum(n, fixed, unit, cap, minrun, demand)
                self.assertLessEqual(abs(m.ObjVal - expected), 1e-6 * expected)


@contextlib.contextmanager
def solves_refused(test):
    """HiGHS's solves fail `test` for the block."""
    kept = gp._Solver.run
    gp._Solver.run = lambda *_args, **_kw: test.fail("a solve was made")
    try:
        yield
    finally:
        gp._Solver.run = kept


def cover_model(extra_row):
    """min x1 + 2 x2 + 3 x3 over binaries with x1 + x2 >= 1, x2 + x3 >= 1 and
    `extra_row(m, x)`: optimum 2 at x2 = 1."""
    m = gp.Model()
    x = m.addVars(range(1, 4), vtype=GRB.BINARY, name="x")
    m.addConstr(x[1] + x[2] >= 1)
    m.addConstr(x[2] + x[3] >= 1)
    extra_row(m, x)
    m.setObjective(x[1] + 2 * x[2] + 3 * x[3], GRB.MINIMIZE)
    return m


class DecidedRowsTest(unittest.TestCase):
    """A row that no point can meet decides the model before any solve; HiGHS without
    presolve cannot classify an LP with a row of no terms (status 4), and the search once
    split every node down to single points on it."""

    def test_rows_that_cannot_hold_make_the_model_infeasible_without_a_solve(self):
        cases = {
            "filtered sum left empty": lambda m, x: m.addConstr(
                gp.quicksum(x[i] for i in x if i > 20) >= 1),
            "empty row past the point check": lambda m, x: m.addConstr(
                gp.quicksum([]) >= 1e-7),
            "empty equality": lambda m, x: m.addConstr(gp.quicksum([]) == -2),
            "sum beyond its terms' bounds": lambda m, x: m.addConstr(x[1] + x[2] + x[3] >= 4),
            "floats below their side": lambda m, x: m.addConstr(
                2 * m.addVar(ub=10) - m.addVar(lb=-5, ub=5) <= -30),
        }
        for label, row in cases.items():
            with self.subTest(label), solves_refused(self):
                m = cover_model(row)
                m.optimize()
                self.assertEqual(m.status, GRB.INFEASIBLE)

    def test_rows_within_reach_are_left_to_the_solves(self):
        cases = {
            "true empty row": lambda m, x: m.addConstr(gp.quicksum([]) <= 1),
            "empty rows within the point check": lambda m, x: (
                m.addConstr(gp.quicksum([]) >= 1e-9), m.addConstr(gp.quicksum([]) == 0)),
            "sum at its terms' bounds": lambda m, x: m.addConstr(x[1] + x[2] + x[3] >= 3),
        }
        for label, row in cases.items():
            with self.subTest(label):
                m = cover_model(row)
                m.optimize()
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertEqual(m.ObjVal, 6.0 if label.startswith("sum") else 2.0)

    def test_a_node_lp_highs_cannot_classify_is_decided_without_splitting(self):
        # 10^4 points: split in halves down to single points, they outlast the node budget.
        m = gp.Model()
        x = m.addVars(range(4), ub=9, vtype=GRB.INTEGER, name="x")
        m.addConstr(gp.quicksum((i + 2) * x[i] for i in range(4)) <= 23)
        m.setObjective(gp.quicksum((i + 3) * x[i] for i in range(4)), GRB.MAXIMIZE)
        best = max(sum((i + 3) * v for i, v in enumerate(values))
                   for values in itertools.product(range(10), repeat=4)
                   if sum((i + 2) * v for i, v in enumerate(values)) <= 23)
        unknown = gp._Answer(GRB.NUMERIC)
        for presolve_decides in (True, False):
            with self.subTest(presolve_decides=presolve_decides):
                solver = gp._Solver(m._problem(), [], math.inf, False)
                search = gp._Search(solver, solver.problem, None, 500)
                search.relaxations.solved = lambda lb, ub, *box: unknown
                if not presolve_decides:
                    solver.run = lambda problem, **kw: unknown
                point, settled = search.run()
                if presolve_decides:
                    self.assertTrue(settled)
                    self.assertEqual(point.objective, best)
                else:
                    self.assertFalse(settled)
                    self.assertEqual(search.nodes_left, 499)


def knife_edge_sum(n, seed, offset):
    """max sum (i + 1) x_i over n binaries with sum w_i x_i == the weight of items 2, 7 and 11
    plus `offset`, the weights random with nine decimals (on no lattice): (model, w, side)."""
    rng = random.Random(seed)
    w = [round(rng.uniform(1, 3), 9) for _ in range(n)]
    side = w[2] + w[7] + w[11] + offset
    m = gp.Model()
    x = m.addVars(range(n), vtype=GRB.BINARY, name="x")
    m.addConstr(gp.quicksum(w[i] * x[i] for i in range(n)) == side)
    m.setObjective(gp.quicksum((i + 1) * x[i] for i in range(n)), GRB.MAXIMIZE)
    return m, w, side


def best_subset_within(w, side, tolerance):
    """The largest sum of i + 1 over the subsets of items whose weights sum to within
    `tolerance` of `side` (None for none), two halves of the subsets met in sorted order."""
    half = len(w) // 2
    sums, values = [], []
    for part in (range(half), range(half, len(w))):
        picks = np.array(list(itertools.product((0, 1), repeat=len(part))), dtype=float)
        sums.append(picks @ np.array([w[i] for i in part]))
        values.append(picks @ np.array([i + 1.0 for i in part]))
    order = np.argsort(sums[1])
    right, right_values = sums[1][order], values[1][order]
    starts = np.searchsorted(right, side - tolerance - sums[0])
    ends = np.searchsorted(right, side + tolerance - sums[0], side="right")
    best = [values[0][k] + right_values[starts[k]:ends[k]].max()
            for k in np.flatnonzero(ends > starts)]
    return max(best) if best else None


class ToleranceDecidesTest(unittest.TestCase):
    """A row whose side lies closer to a value the model reaches than the tolerance can tell
    (1e-8 to 3e-7 off it) is answered by the tolerance contract: exactly where the row's
    lattice or a short search settles it, else as the model with that row eased, and a note
    says which. Such models once ended in an error after a search to its budget."""

    def solved(self, m):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            m.optimize()
        return stderr.getvalue()

    def test_a_side_just_past_a_value_of_integers_is_answered_exactly(self):
        def binaries_off(m):
            x = m.addVars(range(24), vtype=GRB.BINARY, name="x")
            m.addConstr(gp.quicksum(x.values()) == 2.99999997)
            m.setObjective(gp.quicksum((i + 1) * x[i] for i in range(24)), GRB.MAXIMIZE)

        def integers_off(m):
            x = m.addVars(range(12), lb=1, ub=4, vtype=GRB.INTEGER, name="x")
            m.addConstr(gp.quicksum(x.values()) == 30.0000003)
            m.setObjective(gp.quicksum((i + 1) * x[i] for i in range(12)), GRB.MINIMIZE)

        # Infeasible as written: the lattice decides them before any solve.
        for label, build in (("24 binaries, 3e-8 off", binaries_off),
                             ("12 integers, 3e-7 off", integers_off)):
            with self.subTest(label), solves_refused(self):
                m = gp.Model()
                build(m)
                said = self.solved(m)
                self.assertEqual(m.status, GRB.INFEASIBLE)
                self.assertIn("side 3e-08" if "8" in label else "side 3e-07", said)
                self.assertIn("the answer is the exact one", said)
        with self.subTest("reified count, 1.3e-7 off"), solves_refused(self):
            m = program_model("count_just_off_its_side")
            said = self.solved(m)
            self.assertEqual(m.status, GRB.INFEASIBLE)
            self.assertIn("side 1.3e-07", said)
        # Three items a value, as written; four within the tolerance.
        with self.subTest("capacity 1.2e-8 below a load"):
            m = program_model("capacity_just_below_loads")
            said = self.solved(m)
            self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 6.0))
            self.assertIn("side 1.2e-08", said)
            self.assertIn("the answer is the exact one", said)

    def test_a_row_met_only_within_the_tolerance_is_settled_or_eased(self):
        # 24 binaries, too many to search whole, with weights on no lattice: only the items
        # picked for the side reach it, 3e-8 off. A short search proves that; cut shorter,
        # it leaves the model with that row eased.
        for nodes in (None, 20):
            m, w, side = knife_edge_sum(24, 5, -3e-8)
            limits = {} if nodes is None else {"_MAX_SEARCH_NODES": nodes}
            with self.subTest(**limits), layer_limits(**limits):
                said = self.solved(m)
                self.assertIn("misses a constraint by 3e-08", said)
                if nodes is None:
                    self.assertIsNone(best_subset_within(w, side, 1e-8))
                    self.assertEqual(m.status, GRB.INFEASIBLE)
                    self.assertIn("the answer is the exact one", said)
                    continue
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertEqual(m.ObjVal, best_subset_within(w, side, gp._EASED_TOL))
                load = sum(w[i] * v.X for i, v in enumerate(m.getVars()))
                self.assertLess(abs(load - side), gp._EASED_TOL)
                self.assertIn("that of the model with that constraint eased", said)


def solved_with_note(m):
    """Optimizes m; what the layer wrote to the log."""
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr):
        m.optimize()
    return stderr.getvalue()


def balance_row(cents_past):
    """min y in 0..100 over 37 quantities x fixed by x[i] == q[i] (up to 1000) and a balance
    row sum(i) p[i] x[i] + 0.01 y == sum(i) p[i] q[i] + 0.18 + `cents_past` / 100, with
    prices of two decimals up to 1e6 (a side near 9e9): (model, x, y, q)."""
    rng = random.Random(1)
    p = [rng.randint(1, 10 ** 8) / 100 for _ in range(37)]
    q = [rng.randint(1, 1000) for _ in range(37)]
    m = gp.Model()
    x = m.addVars(range(37), lb=0, ub=1000, vtype=GRB.INTEGER, name="x")
    y = m.addVar(lb=0, ub=100, vtype=GRB.INTEGER, name="y")
    for i in range(37):
        m.addConstr(x[i] == q[i])
    total = sum(p[i] * q[i] for i in range(37)) + 0.01 * 18 + cents_past / 100
    m.addConstr(gp.quicksum(p[i] * x[i] for i in range(37)) + 0.01 * y == total)
    m.setObjective(y, GRB.MINIMIZE)
    return m, x, y, q


class FoldedSidesTest(unittest.TestCase):
    """Where large constants meet decimals the answer is that of the numbers as written: a side
    that constants of both sides were folded into is read with their rounding, an infeasible
    verdict gives way to a point the equations fix that holds every constraint, and a note
    says only what the layer checked."""

    def test_a_side_folded_from_large_constants_is_read_with_their_rounding(self):
        def one_integer(side):
            def build(m):
                x = m.addVar(lb=0, ub=20, vtype=GRB.INTEGER, name="x")
                m.addConstr(1073741823.1 + x <= side)
                m.setObjective(x, GRB.MAXIMIZE)
            return build

        def timestamps(m):
            start, deadline = 1765000000.01, 1765000003.71
            x1 = m.addVar(lb=0, ub=40, vtype=GRB.INTEGER, name="x1")
            x2 = m.addVar(lb=0, ub=40, vtype=GRB.INTEGER, name="x2")
            m.addConstr(x1 >= 20)
            m.addConstr(start + 0.1 * x1 + 0.1 * x2 == deadline)
            m.setObjective(3 * x1 + 2 * x2, GRB.MINIMIZE)

        def seven_decimals(m):
            x = m.addVar(lb=0, ub=20, vtype=GRB.INTEGER, name="x")
            m.addConstr(1073741823.1 + 0.1234567 * x <= 1073741823.1 + 0.1234567 * 5)
            m.setObjective(x, GRB.MAXIMIZE)

        def folded_within_one_side(left_side):
            def build(m):
                x = m.addVar(lb=0, ub=20, vtype=GRB.INTEGER, name="x")
                m.addConstr(left_side(x) <= 0)
                m.setObjective(x, GRB.MAXIMIZE)
            return build

        # (model, optimum, point): each side is exact as written; in doubles it lies 5e-8 to
        # 1.2e-7 short of the value the optimum reaches.
        cases = {
            "12 on 1073741835.1 - 1073741823.1": (one_integer(1073741835.1), 12.0, [12.0]),
            "timestamps, 0.1 steps": (timestamps, 94.0, [20.0, 17.0]),
            "seven decimals on both sides": (seven_decimals, 5.0, [5.0]),
            "12 on constants cancelling in one side": (folded_within_one_side(
                lambda x: 1073741823.1 + x - 1073741835.1), 12.0, [12.0]),
            "12 on constants summed by quicksum": (folded_within_one_side(
                lambda x: gp.quicksum([1073741823.1, x, -1073741835.1])), 12.0, [12.0]),
            "12 on constants of terms summed by quicksum": (folded_within_one_side(
                lambda x: gp.quicksum([x + 1073741823.1, -x, x - 1073741835.1])), 12.0,
                [12.0]),
            "12 on a scaled sum of constants": (folded_within_one_side(
                lambda x: 2 * (1073741823.1 + x - 1073741835.1)), 12.0, [12.0]),
            # 1e-6 short of 12 as written: past the rounding, so 12 breaks it.
            "a side short by more than its rounding": (one_integer(1073741835.099999), 11.0,
                                                       [11.0]),
        }
        for label, (build, optimum, point) in cases.items():
            with self.subTest(label):
                m = gp.Model()
                build(m)
                said = solved_with_note(m)
                self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, optimum))
                self.assertEqual([v.X for v in m.getVars()], point)
                self.assertEqual(said, "")

    def test_an_infeasible_verdict_gives_way_to_the_point_the_equations_fix(self):
        m, x, y, q = balance_row(0)
        said = solved_with_note(m)
        self.assertEqual((m.status, m.ObjVal, y.X), (GRB.OPTIMAL, 18.0, 18.0))
        self.assertEqual([x[i].X for i in range(37)], q)
        # The side was summed in doubles: the point lies past it by that rounding, and the
        # log says that the verdict gave way.
        self.assertIn("HiGHS found the model infeasible, but the point its fixed variables "
                      "and equations give holds every constraint within the rounding of its "
                      "terms", said)
        # Half a cent past: the equations give y = 18.5, which no integer takes.
        m, _x, _y, _q = balance_row(0.5)
        m.optimize()
        self.assertEqual(m.status, GRB.INFEASIBLE)

    def test_a_folded_side_is_its_numbers_as_written_with_the_room_of_their_doubles(self):
        def one_integer(top, row, objective=None):
            def build(m):
                x = m.addVar(lb=0, ub=top, vtype=GRB.INTEGER, name="x")
                m.addConstr(row(x))
                m.setObjective(x if objective is None else objective * x, GRB.MAXIMIZE)
            return build

        def divided(m):
            x1 = m.addVar(lb=0, ub=60, vtype=GRB.INTEGER, name="x1")
            x2 = m.addVar(lb=0, ub=60, vtype=GRB.INTEGER, name="x2")
            m.addConstr(1073741844.83 / 1000 >= (1073741823 + 0.25 * x1 + 0.37 * x2) / 1000)
            m.setObjective(0.25 * x1 + 0.37 * x2, GRB.MAXIMIZE)

        # (model, status, optimum): the optimum of the numbers as written, where a point past
        # the side lies further than the room of the decimals its doubles cannot hold.
        cases = {
            # Whole numbers fold exactly: no room, and 0.7 x == 3 has no integer x.
            "whole constants at 1e15": (one_integer(
                10, lambda x: 1e15 + 0.7 * x == 1e15 + 3), GRB.INFEASIBLE, None),
            # 29 * 0.0007 is the side as written; 30 lies 7e-4 past it, past its room.
            "a millisecond timestamp": (one_integer(
                100, lambda x: 1765000000000 + 0.0007 * x <= 1765000000000.0203), GRB.OPTIMAL,
                29.0),
            # 0.0581 as written, 0.0586 in doubles: the room lies around the side as written,
            # so 85 (0.0595) lies past it.
            "a side folded apart from its doubles": (one_integer(
                200, lambda x: 5241069846474.886 + 0.0007 * x == 5241069846474.9441, 5),
                GRB.OPTIMAL, 420.0),
            # 0.37 * 59 is the side as written; the quotients hold it only within their
            # rounding, smaller than any check's tolerance.
            "a side divided by a constant": (divided, GRB.OPTIMAL, 21.83),
        }
        for label, (build, status, optimum) in cases.items():
            with self.subTest(label):
                m = gp.Model()
                build(m)
                m.optimize()
                self.assertEqual(m.status, status)
                if optimum is not None:
                    self.assertAlmostEqual(m.ObjVal, optimum, delta=1e-9)

    def test_a_side_carries_room_only_for_what_its_doubles_rounded(self):
        def row(m, build):
            x = m.addVar(lb=0, ub=20, vtype=GRB.INTEGER, name="x")
            m.addConstr(build(x) <= 0)
            return m._rhs[-1], m._room[-1]

        def half_ulp(number):
            return math.ulp(number) / 2

        # (left side, side as written, room)
        cases = {
            "whole numbers": (lambda x: 1e15 + x - (1e15 + 3), 3.0, 0.0),
            "whole numbers by quicksum": (lambda x: gp.quicksum([1e15, x, -1e15 - 3.0]), 3.0,
                                          0.0),
            "halves": (lambda x: gp.quicksum([0.5, x, -2.25]), 1.75, 0.0),
            "decimals": (lambda x: 1073741823.1 + x - 1073741835.1, 12.0,
                         half_ulp(1073741823.1) + half_ulp(1073741835.1)),
            "decimals by quicksum": (lambda x: gp.quicksum([1073741823.1, x, -1073741835.1]),
                                     12.0, half_ulp(1073741823.1) + half_ulp(1073741835.1)),
            "a quotient": (lambda x: (x + 1073741823) / 1000, -1073741.823,
                           half_ulp(1073741.823)),
            "a scaled sum": (lambda x: 2 * (1073741823.1 + x - 1073741835.1), 24.0,
                             2 * (half_ulp(1073741823.1) + half_ulp(1073741835.1))),
        }
        for label, (build, side, room) in cases.items():
            with self.subTest(label):
                self.assertEqual(row(gp.Model(), build), (side, room))

    def test_an_infeasible_verdict_stands_against_a_point_past_its_terms_rounding(self):
        def balance(m, x, y):
            m.addConstr(x == 50000)
            m.addConstr(999999.99 * x + 0.01 * y == 49999999500.0001)

        def whole(m, x, y):
            m.addConstr(x == 5000000000000000)
            m.addConstr(x + 2 * y == 5000000000000001)

        # The equations give y = 0.01 and y = 0.5: the point with y = 0 lies 1e-4 and 1 past
        # the side, within a check of 2e-15 of the row's size but past its rounding.
        for label, build in (("decimals near 5e10", balance), ("whole numbers at 5e15", whole)):
            with self.subTest(label):
                m = gp.Model()
                x = m.addVar(lb=0, ub=9e15, vtype=GRB.INTEGER, name="x")
                y = m.addVar(lb=-10, ub=10, vtype=GRB.INTEGER, name="y")
                build(m, x, y)
                m.setObjective(y, GRB.MINIMIZE)
                m.optimize()
                self.assertEqual(m.status, GRB.INFEASIBLE)

    def test_a_note_says_only_what_the_layer_checked(self):
        def reached_minus_5e9(m, x):
            # (3, 2, 5) reaches 9822696/971230541 exactly, 5e-9 past the side; as written,
            # the best point is (2, 4, 4), 2.1e-6 below it.
            total = x[0] / 997 + x[1] / 991 + x[2] / 983
            m.addConstr(total <= 9822696 / 971230541 - 0.000000005)
            m.setObjective(total, GRB.MAXIMIZE)

        def thirds(m, x):
            # The lattice of 1/3, 1/991 and 1/997 has a value 1.7e-7 past 0.5 that the row
            # never takes: its values nearest 0.5 lie 1e-3 and more from it.
            total = x[0] / 3 + x[1] / 991 + x[2] / 997
            m.addConstr(total <= 0.5)
            m.setObjective(total, GRB.MAXIMIZE)

        cases = {
            "a point past the side": (reached_minus_5e9, 5, [3.0, 2.0, 5.0],
                                      "side 5e-09 from the value its terms take at the "
                                      "answer"),
            "a lattice value no point reaches": (thirds, 2, [1.0, 2.0, 2.0], None),
        }
        for label, (build, top, point, note) in cases.items():
            with self.subTest(label):
                m = gp.Model()
                x = [m.addVar(lb=0, ub=top, vtype=GRB.INTEGER, name=f"x{i}") for i in range(3)]
                build(m, x)
                said = solved_with_note(m)
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertEqual([v.X for v in x], point)
                self.assertNotIn("answer is the exact one", said)
                if note is None:
                    self.assertEqual(said, "")
                else:
                    self.assertIn(note, said)
                    self.assertIn("not the exact one", said)


class DualBoundTest(unittest.TestCase):
    """A node's bound is what its LP's row duals prove over the node's box, not the value
    HiGHS reports: its optimum on rows of very unequal entries can stop short, with duals off
    in their last digits (the program compound_root_stopped_short)."""

    def test_the_bound_row_duals_prove(self):
        # min x + y, x + y >= 2, x - y == 0, x in 0..10, y in 0..ub: the LP's value is 2.
        cases = [
            ("the LP's duals", (1.0, 0.0), 10.0, 2.0),
            ("a dual priced at a side its row lacks", (-1.0, 0.0), 10.0, 0.0),
            ("duals off by 1e-3", (1.001, 0.0), 10.0, 2.002 - 0.02),
            ("the equality's dual", (1.0, 0.5), 10.0, 2.0 - 0.5 * 10),
            ("a reduced cost meeting an open bound", (1.0, -0.5), math.inf, -math.inf),
            ("a reduced cost within tolerance meeting an open bound", (1.0 + 1e-12, 0.0),
             math.inf, 2.0),
        ]
        for name, duals, y_ub, bound in cases:
            with self.subTest(name):
                m = gp.Model()
                x, y = m.addVar(ub=10), m.addVar(ub=y_ub)
                m.addConstr(x + y >= 2)
                m.addConstr(x - y == 0)
                m.setObjective(x + y, GRB.MINIMIZE)
                problem = m._problem()
                priced = gp._priced(np.array(duals), problem.lo, problem.hi)
                reduced = problem.c - problem.A.T @ priced
                self.assertAlmostEqual(gp._dual_bound(priced, reduced, problem.lo, problem.hi,
                                                      problem.lb, problem.ub),
                                       bound, delta=1e-9)


class ObjectiveUnitTest(unittest.TestCase):
    """HiGHS's tolerances and the layer's comparisons of objective values are absolute below
    1, and an objective's constant is no part of what HiGHS solves."""

    def test_a_small_objective_is_counted_in_a_power_of_two_near_1(self):
        cases = [([6e-8, -3e-8], 2.0 ** -24), ([0.5, 0.25], 0.5), ([1.0, 1e-9], 1.0),
                 ([0.0, 0.0], 1.0), ([-3e-7], 2.0 ** -22)]
        for c, unit in cases:
            with self.subTest(c=c):
                self.assertEqual(gp._objective_unit(gp.np.array(c)), unit)

    def test_coefficients_near_1e_minus_7_are_solved_as_ones_near_1(self):
        # max 6e-8 x + 3e-8 (x == 3), its comparison tied to x as generated programs tie it:
        # the best point is x = 5 (3e-7), the worst x = 2 (1.2e-7).
        m = gp.Model()
        x = m.addVar(lb=2, ub=5, vtype=GRB.INTEGER, name="x")
        equal, below, above = (m.addVar(vtype=GRB.BINARY) for _ in range(3))
        m.addConstr(x - 3 <= 0.25 + 3 * (1 - equal))
        m.addConstr(x - 3 >= -0.25 - 3 * (1 - equal))
        m.addConstr(equal + below + above == 1)
        m.addConstr(x - 3 <= -0.75 + 3 * (1 - below))
        m.addConstr(x - 3 >= 0.75 - 3 * (1 - above))
        m.setObjective(0.00000006 * x + 0.00000003 * equal, GRB.MAXIMIZE)
        m.setParam(GRB.Param.IntegralityFocus, 1)
        m.optimize()
        self.assertEqual((m.status, x.X), (GRB.OPTIMAL, 5.0))
        self.assertAlmostEqual(m.ObjVal, 3e-7, delta=1e-20)

    def test_objective_values_are_in_the_models_units_whatever_their_size(self):
        # min s (-9 x2 - f) + k: x2 = 0 and f = 10 at the optimum, -10 s + k.
        for size, constant in itertools.product((1.0, 1e-8, 1e-9), (0.0, 1e12)):
            with self.subTest(size=size, constant=constant):
                m = gp.Model()
                x1 = m.addVar(lb=-2, ub=0, vtype=GRB.INTEGER, name="x1")
                x2 = m.addVar(lb=-1, ub=0, vtype=GRB.INTEGER, name="x2")
                f = m.addVar(ub=10, name="f")
                m.addConstr(-x1 + x2 <= 1)
                m.setObjective(size * (-9 * x2 - f) + constant, GRB.MINIMIZE)
                m.optimize()
                self.assertEqual((m.status, x2.X, f.X), (GRB.OPTIMAL, 0.0, 10.0))
                self.assertEqual(m.ObjVal, -10 * size + constant)

    def test_objective_values_are_compared_without_their_constant(self):
        # The first solve stops at a worse point (7, with a = 0); the optimum is 8. Beside a
        # constant of 1e12, 8 once counted as no better than 7.
        for constant in (0.0, 1e12):
            with self.subTest(constant=constant):
                m = gp.Model()
                a, b, c = (m.addVar(vtype=GRB.BINARY, name=n) for n in "abc")
                m.addConstr(2 * a + 3 * b + c <= 4)
                m.setObjective(5 * a + 4 * b + 3 * c + constant, GRB.MAXIMIZE)
                real_run = gp._Solver.run
                solves = []

                def run(solver, problem, *args, **kw):
                    if not solves and problem.is_mip:
                        kw["ub"] = gp.np.where(gp.np.arange(len(problem.ub)) == 0, 0.0,
                                               problem.ub)
                    solves.append(problem)
                    return real_run(solver, problem, *args, **kw)
                gp._Solver.run = run
                try:
                    m.optimize()
                finally:
                    gp._Solver.run = real_run
                self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, 8.0 + constant))



def fresh_python(code, before_loading=""):
    """Starts `code` in a Python process of its own with the layer loaded as gp (and as
    gurobipy), with or without its native parts as these tests run."""
    prelude = (
        "import importlib.util, os, sys\n" + before_loading +
        f"sys.modules[{NATIVE_MODULE!r}] = None\n" * (LAYER_PARTS == "python") +
        f"spec = importlib.util.spec_from_file_location('gurobipy', "
        f"{str(LAYER_DIR / 'gurobipy_highs.py')!r})\n"
        "gp = importlib.util.module_from_spec(spec)\n"
        "sys.modules['gurobipy'] = gp\n"
        "spec.loader.exec_module(gp)\n"
        "GRB = gp.GRB\n")
    return subprocess.Popen([sys.executable, "-B", "-c", prelude + code], text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def fresh_python_run(code, before_loading="", timeout=120):
    """(exit status, output, errors) of `code` run by fresh_python."""
    child = fresh_python(code, before_loading)
    output, errors = child.communicate(timeout=timeout)
    return child.returncode, output, errors


# A knapsack that HiGHS solves in a node or two.
SMALL_MIP = """
m = gp.Model()
x = m.addVars(3, vtype=GRB.INTEGER, ub=5, name="x")
m.addConstr(x[0] + 2 * x[1] + 3 * x[2] <= 7)
m.setObjective(x[0] + x[1] + 2.5 * x[2], GRB.MAXIMIZE)
"""


def process_state(pid):
    """The state letter of process `pid` ("Z" for a zombie), or None where there is none."""
    try:
        return pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def children_of(pid):
    """The process ids of the children of process `pid` (of its main thread)."""
    text = pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text()
    return [int(child) for child in text.split()]


def shared_written_kb(pid):
    """The kilobytes of written pages that process `pid` shares with another."""
    rollup = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
    return int(rollup.split("Shared_Dirty:")[1].split()[0])


def busiest_slot_program():
    """The generator's whole program for the MIP whose presolve HiGHS restarts, on a layer
    that leaves the slots' interchangeable values unbounded (bounded, they spare HiGHS the
    restart)."""
    frame = program_frame()
    return (frame["header"] + "gp._LEAST_SHARED_BOX = math.inf\n" +
            (PROGRAMS / "busiest_slot_restart.py").read_text() + frame["tail"])


# For a program whose keeper is stopped: signal_while_asking(number) sends the signal `number`
# to the program once its main thread waits for the keeper's answer.
SIGNAL_WHILE_ASKING = """
def signal_while_asking(number):
    while "worker_handed" not in frames_of(threading.main_thread().ident):
        time.sleep(0.001)
    os.kill(os.getpid(), number)

def frames_of(thread):
    frame, names = sys._current_frames().get(thread), set()
    while frame is not None:
        names.add(frame.f_code.co_name)
        frame = frame.f_back
    return names
"""


def own_calls(log, pid):
    """The presolve options of the calls that process `pid` wrote to `log`
    (MipWorkerTest.logged_calls)."""
    return [line.split()[1] for line in log.read_text().splitlines() if line.split()[0] == pid]


class MipWorkerTest(unittest.TestCase):
    """Presolved MIP solves are made in worker processes, so that HiGHS's fault on a restarted
    presolve cannot take the program down."""

    def test_a_restarted_presolve_that_breaks_highs_still_gives_the_optimum(self):
        # Before the workers, 9 runs in 10 of this program died of a corrupted heap.
        text = busiest_slot_program()
        code = ("container = {}\n"
                f"exec(compile({text!r}, 'busiest_slot.py', 'exec'), "
                "{'results_container': container, '__name__': '__main__'})\n"
                "record = container['gurobi_output']\n"
                "print(record['status'], record['objective_value'])\n")
        children = [fresh_python(code) for _run in range(20)]
        for run, child in enumerate(children):
            output, errors = child.communicate(timeout=300)
            with self.subTest(run=run):
                self.assertEqual(child.returncode, 0, errors)
                self.assertEqual(output.splitlines()[-1], "OPTIMAL -20.0")

    def test_a_restart_highs_never_gets_past_gives_way_to_a_solve_here(self):
        # HiGHS 1.2 restarts this MIP's presolve at the root and then loops for ever, past
        # its own time limit; without presolve it answers at once (optimum -501.5 by
        # enumeration).
        frame = program_frame()
        text = frame["header"] + (PROGRAMS / "restart_without_end.py").read_text() + \
            frame["tail"]
        code = ("container = {}\n"
                f"exec(compile({text!r}, 'restart_without_end.py', 'exec'), "
                "{'results_container': container, '__name__': '__main__'})\n"
                "record = container['gurobi_output']\n"
                "print(record['status'], record['objective_value'])\n")
        status, output, errors = fresh_python_run(code, timeout=120)
        self.assertEqual(status, 0, errors)
        self.assertEqual(output.splitlines()[-1], "OPTIMAL -501.5")

    def logged_calls(self, presolved_then=""):
        """(code for before_loading, the log's path): HiGHS's wrapper, as milp and the workers
        load it, logs each call's process and presolve option to a file (no worker's output
        reaches the test), and runs `presolved_then` before it makes a presolved solve."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        log = pathlib.Path(folder.name) / "calls"
        code = f"""
import scipy.optimize._milp, scipy.optimize._highs._highs_wrapper as highs
real_highs = highs._highs_wrapper
def logged(*arguments):
    presolve = arguments[-1].get("presolve")
    with open({str(log)!r}, "a") as calls:
        calls.write(f"{{os.getpid()}} {{presolve}}\\n")
    if presolve:
        {presolved_then or "pass"}
    return real_highs(*arguments)
highs._highs_wrapper = scipy.optimize._milp._highs_wrapper = logged
"""
        return code, log

    @staticmethod
    def calls_in(log, presolve):
        """The processes that logged calls with `presolve` ("True", "False" or "None")."""
        calls = [line.split() for line in log.read_text().splitlines()]
        return [pid for pid, option in calls if option == presolve]

    def test_a_presolved_solve_is_answered_by_a_worker_as_milp_answers_it(self):
        logging, log = self.logged_calls()
        status, output, errors = fresh_python_run("""
arguments = dict(integrality=[1, 1], bounds=gp.Bounds(0, 5),
                 constraints=gp.LinearConstraint([[2.0, 3.0]], -numpy.inf, 12.0))
here = gp.milp([-1.0, -2.0], options={"presolve": True}, **arguments)
there = gp._milp_in_worker([-1.0, -2.0], options={"presolve": True}, **arguments)
same = sorted(here) == sorted(there) and all(numpy.array_equal(here[k], there[k]) for k in here)
print(os.getpid(), same, list(there.x), there.fun)
""", "import numpy\n" + logging)
        self.assertEqual(status, 0, errors)
        parent = output.split()[0]
        self.assertEqual(output, f"{parent} True [0.0, 4.0] -8.0\n")
        here, there = self.calls_in(log, "True")
        self.assertEqual(here, parent)
        self.assertNotEqual(there, parent)
        self.assertEqual(self.calls_in(log, "False"), [])  # the worker's solve was not made again

    def test_a_worker_serves_solves_until_one_restarts_the_presolve(self):
        busiest_slot = busiest_slot_program()
        logging, log = self.logged_calls()
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    m.optimize()
    print("answer", m.ObjVal)
small_mip()
small_mip()
container = {{}}
exec(compile({busiest_slot!r}, 'busiest_slot.py', 'exec'),
     {{'results_container': container, '__name__': '__main__'}})
print("answer", container['gurobi_output']['objective_value'])
small_mip()
""", logging)
        self.assertEqual(status, 0, errors)
        answers = [line.split()[1] for line in output.splitlines() if line.startswith("answer")]
        self.assertEqual(answers, ["6.5", "6.5", "-20.0", "6.5"])
        presolved = self.calls_in(log, "True")
        self.assertEqual(len(set(presolved[:3])), 1, presolved)
        self.assertNotIn(presolved[-1], presolved[:3])

    def test_without_a_log_to_read_each_solve_has_a_worker_of_its_own(self):
        logging, log = self.logged_calls()
        status, output, errors = fresh_python_run(
            (SMALL_MIP + "m.optimize()\nprint(m.ObjVal)\n") * 2,
            "del os.memfd_create\n" + logging)
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, "6.5\n6.5\n")
        presolved = self.calls_in(log, "True")
        self.assertEqual(len(set(presolved)), 2, presolved)

    def test_a_solve_whose_worker_dies_is_made_here_without_presolve(self):
        # Every presolved solve aborts, as HiGHS's fault does.
        breaking, log = self.logged_calls(presolved_then="os.abort()")
        status, output, errors = fresh_python_run(
            (SMALL_MIP + "m.optimize()\nprint(os.getpid(), m.status, m.ObjVal)\n") * 2, breaking)
        self.assertEqual(status, 0, errors)
        parent = output.split()[0]
        self.assertEqual(output, f"{parent} {GRB.OPTIMAL} 6.5\n" * 2)
        # Each optimize: a worker's presolved solve (it dies), then solves here without.
        presolved = self.calls_in(log, "True")
        self.assertEqual(len(presolved), 2, presolved)
        self.assertTrue(parent not in presolved and len(set(presolved)) == 2, presolved)
        self.assertEqual(set(self.calls_in(log, "False")), {parent})

    def test_a_keeper_serves_a_process_that_has_threads_as_the_layer_loads(self):
        # Such a process is not forked (a fork with HiGHS's threads running would wait on them
        # for ever): a fresh interpreter starts the keeper.
        cases = ["",
                 "import threading\nstop = threading.Event()\n"
                 "threading.Thread(target=stop.wait, daemon=True).start()\n",
                 "import numpy, scipy.optimize\nscipy.optimize.milp(numpy.ones(1), "
                 "integrality=numpy.ones(1), bounds=scipy.optimize.Bounds(0, 1))\n"]
        logging, log = self.logged_calls()
        for before_loading in cases:
            with self.subTest(before_loading=before_loading):
                log.write_text("")
                status, output, errors = fresh_python_run(
                    SMALL_MIP + "m.optimize()\n"
                    "print(os.getpid(), m.status, m.ObjVal, gp._MIP_WORKER.keeper is not None)\n",
                    before_loading + logging)
                self.assertEqual(status, 0, errors)
                parent = output.split()[0]
                self.assertEqual(output, f"{parent} {GRB.OPTIMAL} 6.5 True\n")
                self.assertNotIn(parent, self.calls_in(log, "True"))

    def test_solves_are_made_here_once_the_keeper_is_gone(self):
        status, output, errors = fresh_python_run(SMALL_MIP + """
import signal, time
keeper = gp._MIP_WORKER.keeper
os.kill(keeper, signal.SIGKILL)
while process_state(keeper) not in (None, "Z"):
    time.sleep(0.01)
m.optimize()
print(m.status, m.ObjVal, gp._MIP_WORKER.keeper)
""", f"import pathlib\n{inspect.getsource(process_state)}")
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, f"{GRB.OPTIMAL} 6.5 None\n")

    def test_a_solve_after_an_interrupted_wait_for_a_worker_is_served_by_a_new_keeper(self):
        # The keeper is stopped, so that the main thread waits for its answer; SIGINT then
        # interrupts that wait, which stops the keeper. The next solve starts a new keeper,
        # whose worker makes its presolved solve: the program's own calls are those of a solve
        # that a worker served before (a keeper started from a fresh interpreter, as the new
        # one is, logs none of its workers' calls).
        logging, log = self.logged_calls()
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m
{SIGNAL_WHILE_ASKING}
small_mip().optimize()
open({str(log)!r}, "w").close()
small_mip().optimize()
os.rename({str(log)!r}, {str(log)!r} + ".served")
first_keeper = gp._MIP_WORKER.keeper
gp._MIP_WORKER.let_go_of_links()  # the next solve asks the keeper
os.kill(first_keeper, signal.SIGSTOP)
threading.Thread(target=signal_while_asking, args=(signal.SIGINT,)).start()
try:
    small_mip().optimize()
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted", gp._MIP_WORKER.keeper)
open({str(log)!r}, "w").close()
m = small_mip()
m.optimize()
new_keeper = gp._MIP_WORKER.keeper
print(os.getpid(), m.ObjVal, new_keeper not in (None, first_keeper))
""", "import signal, threading, time\n" + logging, timeout=300)
        self.assertEqual(status, 0, errors)
        interrupted, solved = output.splitlines()
        self.assertEqual(interrupted, "interrupted None")
        parent = solved.split()[0]
        self.assertEqual(solved, f"{parent} 6.5 True")
        served = log.with_name(log.name + ".served")
        self.assertTrue(set(self.calls_in(served, "True")) - {parent})
        self.assertEqual(own_calls(log, parent), own_calls(served, parent))

    def test_workers_that_cannot_start_leave_the_keeper_waiting_for_asks(self):
        # Without /proc a worker dies as it starts, reading /proc/self/maps; here every process
        # but the first to read it (the keeper) is refused it, and notes each refusal. After a
        # failed start the keeper forks again only once the program has asked for a worker
        # twice as many times as before; meanwhile the program solves without presolve.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        refused = pathlib.Path(folder.name) / "refused"
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m

def starts():
    return len(open({str(refused)!r}).read().split()) if os.path.exists({str(refused)!r}) else 0

answers = []
for _solve in range(40):
    m = small_mip()
    m.optimize()
    answers.append(m.ObjVal)
after_solves = starts()
time.sleep(3)
print(set(answers), gp._MIP_WORKER.keeper is not None, after_solves, starts())
""", f"""import builtins, time
real_open, first_reader = builtins.open, []
def refusing(path, *arguments, **keywords):
    if path == "/proc/self/maps" and first_reader not in ([], [os.getpid()]):
        with real_open({str(refused)!r}, "a") as notes:
            notes.write(f"{{os.getpid()}}\\n")
        raise FileNotFoundError(path)
    if path == "/proc/self/maps":
        first_reader[:] = [os.getpid()]
    return real_open(path, *arguments, **keywords)
builtins.open = refusing
""", timeout=300)
        self.assertEqual(status, 0, errors)
        answers, served, after_solves, at_rest = output.split()
        self.assertEqual((answers, served), ("{6.5}", "True"))
        # The two started with the keeper, then one or two after 4, 8, 16, 32 and 64 asks at
        # most; at rest, only those forked as the last asks came.
        self.assertTrue(2 <= int(after_solves) <= 12, output)
        self.assertLessEqual(int(at_rest) - int(after_solves), 2, output)

    def test_the_links_to_workers_are_closed_as_a_burst_ends(self):
        # Forty-eight threads solve at once, twice, each a knapsack of 30 items in 5 rows of its
        # own that HiGHS takes some milliseconds over (each thread holds a worker meanwhile);
        # after each burst the program holds no more descriptors than after its first solve
        # (the channel to the keeper and one link) but one.
        status, output, errors = fresh_python_run("""
def knapsack(seed):
    rng = random.Random(seed)
    rows = [[rng.randrange(5, 40) for _item in range(30)] for _row in range(5)]
    values = [rng.randrange(10, 60) for _item in range(30)]
    m = gp.Model()
    x = m.addVars(30, vtype=GRB.BINARY)
    for weights in rows:
        m.addConstr(gp.quicksum(w * x[i] for i, w in enumerate(weights)) <= 200)
    m.setObjective(gp.quicksum(v * x[i] for i, v in enumerate(values)), GRB.MAXIMIZE)
    m.optimize()
    plain = milp(-numpy.array(values, float), integrality=numpy.ones(30), bounds=Bounds(0, 1),
                 constraints=LinearConstraint(rows, -numpy.inf, 200))
    wrong.extend([seed] * (round(m.ObjVal) != round(-plain.fun)))

def descriptors():
    return len(os.listdir("/proc/self/fd"))

wrong = []
knapsack(0)
counts = [descriptors()]
for burst in range(2):
    threads = [threading.Thread(target=knapsack, args=(100 * burst + thread,))
               for thread in range(48)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    counts.append(descriptors())
print(wrong, counts)
""", "import numpy, random, threading\n"
     "from scipy.optimize import Bounds, LinearConstraint, milp\n", timeout=300)
        self.assertEqual(status, 0, errors)
        wrong, counts = output.split(maxsplit=1)
        self.assertEqual(wrong, "[]")
        first, *after_bursts = json.loads(counts)
        self.assertLessEqual(max(after_bursts), first + 1, output)

    def test_output_is_written_once_and_the_processes_end_with_the_program(self):
        status, output, errors = fresh_python_run(
            "print('before')\n" + SMALL_MIP + "m.optimize()\n"
            "print('keeper', gp._MIP_WORKER.keeper)\n")
        self.assertEqual(status, 0, errors)
        self.assertEqual(output.split("\n")[0], "before")
        keeper = int(output.split()[-1])
        self.assertEqual(output, f"before\nkeeper {keeper}\n")
        self.assertIn(process_state(keeper), (None, "Z"))  # the program waited for its end

    def test_the_keeper_and_its_workers_share_no_written_page_but_the_programs_data(self):
        # A shared page is copied when it is written; in a process whose HiGHS threads run,
        # each copy interrupts every CPU they run on. Pages that stay read-only (relocated
        # libraries' tables) are shared for good, and so is data the program made before
        # loading the layer, which the keeper and its workers never write.
        if tuple(int(part) for part in os.uname().release.split(".")[:2]) < (5, 14):
            self.skipTest("this kernel copies a shared page only when it is written")
        # (code, kilobytes of its data, the most shared): the data's mapping takes in some of
        # the memory beside it.
        cases = [("", 0, 1024),
                 ("data = bytearray(b'1') * (96 << 20)\n", 96 << 10, (96 << 10) + 4096)]
        for before_loading, data_kb, most_kb in cases:
            with self.subTest(data_kb=data_kb):
                shared = self.shared_written_kb_after_a_solve(before_loading, most_kb)
                self.assertEqual(len(shared), 4, shared)  # the program, the keeper, two workers
                for kb in shared.values():  # 17 MB each besides the data when all was shared
                    self.assertTrue(data_kb <= kb < most_kb, shared)

    def shared_written_kb_after_a_solve(self, before_loading, settled_below):
        """{process id: kilobytes of written pages it shares} of the program, its keeper and
        the keeper's workers after a solve, once each shares less than `settled_below` (a
        worker copies its pages as it starts) or a minute has passed."""
        child = fresh_python(SMALL_MIP + """
m.optimize()
print(gp._MIP_WORKER.keeper, flush=True)
time.sleep(3600)
""", "import time\n" + before_loading)
        try:
            keeper = int(child.stdout.readline())
            deadline = time.monotonic() + 60
            while True:
                shared = {pid: shared_written_kb(pid)
                          for pid in [child.pid, keeper] + children_of(keeper)}
                settled = len(shared) == 4 and max(shared.values()) < settled_below
                if settled or time.monotonic() > deadline:
                    return shared
                time.sleep(0.05)
        finally:
            child.kill()
            child.communicate()

    def test_the_processes_end_when_the_program_is_killed(self):
        # The worker's solve never ends; the program is killed while it waits for it.
        child = fresh_python(SMALL_MIP + """
print(gp._MIP_WORKER.keeper, flush=True)
m.optimize()
""", "import time\n" + self.logged_calls(presolved_then="time.sleep(3600)")[0])
        try:
            keeper = int(child.stdout.readline())
            deadline = time.monotonic() + 60
            workers = []
            while len(workers) < 2 and time.monotonic() < deadline:  # solving, and the spare
                workers = children_of(keeper)
                time.sleep(0.05)
            self.assertEqual(len(workers), 2)
        finally:
            child.kill()
            child.communicate()
        deadline = time.monotonic() + 60
        for pid in [keeper] + workers:
            while process_state(pid) not in (None, "Z") and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(process_state(pid), (None, "Z"), f"process {pid} outlived the program")


class TurnsTest(unittest.TestCase):
    """Threads in optimize() take turns at the layer's own work, and leave the turn while HiGHS
    solves for them."""

    def setUp(self):
        self.turns = gp._SolvingThreads(lambda: None)
        self.state = self.turns.turns  # the calls in optimize() and the line for the turn
        self.holders = []  # the names of the threads, as each took the turn
        # However busy the machine, the threads run as on a quiet one unless a test says not.
        self.system_times = gp._ran_and_queued
        self.enterContext(self.looks_that_see([0.0]))

    def in_thread(self, name, body=lambda: None, deadline=math.inf, until_inside=True):
        """A started thread that enters the turns, its time limit running out at `deadline`,
        notes that it goes on, runs body() and leaves; it waits until the thread is inside
        (or has gone on, and may have left already), where `until_inside`."""
        went_on = threading.Event()

        def run():
            with contextlib.suppress(RuntimeError), self.turns.solving(deadline):
                went_on.set()
                self.holders.append(name)
                body()
        thread = threading.Thread(target=run, name=name)
        thread.start()
        if until_inside:
            self.until(lambda: thread.ident in self.state.calls or went_on.is_set())
        return thread

    @staticmethod
    def until(condition):
        deadline = time.monotonic() + 60
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("the threads did not get there")
            time.sleep(0.001)

    def test_the_turn_goes_round_in_the_order_asked_and_on_past_a_failure(self):
        back_from_highs, failing = threading.Event(), threading.Event()

        def solve_aside():
            with self.turns.aside():
                back_from_highs.wait()
            self.holders.append("first again")

        def fail():
            failing.wait()
            raise RuntimeError("a model that does not solve")

        first = self.in_thread("first", solve_aside)
        self.until(lambda: not self.state.line)  # first went aside
        second = self.in_thread("second", fail)
        third = self.in_thread("third")
        self.until(lambda: len(self.state.line) == 2)
        back_from_highs.set()  # first asks again, after third
        self.until(lambda: len(self.state.line) == 3)
        failing.set()
        for thread in (first, second, third):
            thread.join(60)
        self.assertEqual(self.holders, ["first", "second", "third", "first again"])
        self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_a_thread_passes_the_turn_on_when_its_time_is_up_and_others_wait(self):
        with mock.patch.object(gp, "_TURN_SECONDS", 0.0), self.turns.solving(math.inf):
            self.turns.pass_on_when_due()  # nobody waits: it keeps the turn
            self.assertEqual(self.state.line, [threading.get_ident()])
            waiting = self.in_thread("waiting")
            self.until(lambda: len(self.state.line) == 2)
            self.turns.pass_on_when_due()
            waiting.join(60)
            self.assertEqual(self.holders, ["waiting"])
            self.assertEqual(self.state.line, [threading.get_ident()])

    def test_an_interrupted_wait_for_the_turn_leaves_nothing_held(self):
        holding, interrupted = threading.Event(), threading.Event()
        holder = self.in_thread("holder", lambda: (holding.set(), interrupted.wait()))
        holding.wait()

        def interrupt(_signal, _frame):
            raise KeyboardInterrupt

        previous = signal.signal(signal.SIGUSR1, interrupt)
        try:
            timer = threading.Timer(0.2, signal.pthread_kill,
                                    (threading.main_thread().ident, signal.SIGUSR1))
            timer.start()
            with self.assertRaises(KeyboardInterrupt), self.turns.solving(math.inf):
                self.fail("the main thread took a turn it did not get")
        finally:
            signal.signal(signal.SIGUSR1, previous)
        self.assertEqual((self.state.line, list(self.state.calls)), ([holder.ident], [holder.ident]))
        interrupted.set()
        holder.join(60)
        with self.turns.solving(math.inf):
            self.assertEqual(self.state.line, [threading.get_ident()])

    def test_a_solve_inside_a_solve_of_its_thread_goes_on_with_the_thread_s_turn(self):
        # As a callback's or a signal handler's solve, with a time limit or none; it leaves the
        # turn while HiGHS solves for it, and the outer solve holds it again after.
        for deadline in (math.inf, 0.0):
            with self.subTest(deadline=deadline):
                self.holders.clear()
                after_inner = []

                def inner():
                    waiting = self.in_thread("waiting")
                    self.until(lambda: len(self.state.line) == 2)
                    with self.turns.solving(deadline):
                        self.holders.append("inner")
                        with self.turns.aside():
                            waiting.join(60)
                    me = threading.get_ident()
                    after_inner.append((list(self.state.line), len(self.state.calls[me])))

                outer = self.in_thread("outer", inner)
                outer.join(60)
                self.assertEqual(after_inner, [([outer.ident], 1)])
                self.assertEqual(self.holders, ["outer", "inner", "waiting"])
                self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_a_signal_handler_solves_while_its_thread_waits_for_the_turn(self):
        holding, done = threading.Event(), threading.Event()
        holder = self.in_thread("holder", lambda: (holding.set(), done.wait()))
        holding.wait()

        def solve(_signal, _frame):
            done.set()
            with self.turns.solving(math.inf):
                self.holders.append("handler")

        def signal_when_in_line():
            self.until(lambda: len(self.state.line) == 2)
            signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)

        previous = signal.signal(signal.SIGUSR1, solve)
        try:
            threading.Thread(target=signal_when_in_line).start()
            with self.turns.solving(math.inf):
                self.holders.append("main")
        finally:
            signal.signal(signal.SIGUSR1, previous)
        holder.join(60)
        self.assertEqual(self.holders, ["holder", "handler", "main"])
        self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_a_signal_handler_solves_while_its_thread_changes_the_turns(self):
        # The handler runs between two instructions of a change, under the turns' lock.
        def solve(_signal, _frame):
            with self.turns.solving(math.inf):
                self.holders.append("handler")

        def signalled():
            os.kill(os.getpid(), signal.SIGUSR1)
            self.holders.append("change")

        previous = signal.signal(signal.SIGUSR1, solve)
        try:
            with self.turns.solving(math.inf):
                gp._under(self.state.lock, signalled)
        finally:
            signal.signal(signal.SIGUSR1, previous)
        self.assertEqual(self.holders, ["handler", "change"])
        self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_a_call_left_behind_by_an_exception_is_dropped(self):
        # Where an exception skips a call's exit, the call stays listed, holding the turn; it no
        # longer runs, so the thread's next call drops it, and so does a thread that waits.
        def left_behind():
            self.turns.solving(math.inf).__enter__()  # its exit never runs

        def ended_thread():
            thread = threading.Thread(target=left_behind)
            thread.start()
            thread.join(60)

        me = threading.get_ident()
        cases = [("this thread, then this thread", left_behind, None),
                 ("this thread, then another", left_behind, "other"),
                 ("a thread that has ended, then another", ended_thread, "other")]
        for name, leave_one_behind, next_thread in cases:
            with self.subTest(name):
                self.holders.clear()
                leave_one_behind()
                self.assertEqual(len(self.state.line), 1)
                if next_thread is None:
                    with self.turns.solving(math.inf):
                        self.assertEqual((self.state.line, list(self.state.calls)), ([me], [me]))
                else:
                    self.in_thread(next_thread, until_inside=False).join(60)
                    self.assertEqual(self.holders, [next_thread])
                self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_a_thread_whose_time_limit_runs_out_goes_on_out_of_turn(self):
        holding, done = threading.Event(), threading.Event()
        holder = self.in_thread("holder", lambda: (holding.set(), done.wait()))
        holding.wait()
        limited = self.in_thread("limited", deadline=time.perf_counter() + 0.2)
        limited.join(60)
        self.assertEqual(self.holders, ["holder", "limited"])
        self.assertEqual(self.state.line, [holder.ident])
        done.set()
        holder.join(60)
        self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_threads_go_on_out_of_turn_while_they_starve_for_a_cpu(self):
        self.assertGreater(self.system_times()[0], 0.0)  # the system tells a thread's times
        queued_per_look = [0.3]
        judged, runs_freely, done = threading.Event(), threading.Event(), threading.Event()

        def hold():
            self.judge(judged)  # it starves
            runs_freely.wait()
            self.judge(judged)  # it runs
            done.wait()

        with self.looks_that_see(queued_per_look):
            holder = self.in_thread("holder", hold)
            judged.wait()
            self.in_thread("starving", until_inside=False).join(60)  # out of turn, at once
            self.assertEqual((self.holders, self.state.line), (["holder", "starving"],
                                                               [holder.ident]))
            judged.clear()
            queued_per_look[0] = 0.0
            runs_freely.set()
            judged.wait()
            waiting = self.in_thread("waiting")
            self.until(lambda: len(self.state.line) == 2)
            self.assertNotIn("waiting", self.holders)
            done.set()
            for thread in (holder, waiting):
                thread.join(60)
        self.assertEqual(self.holders, ["holder", "starving", "waiting"])
        self.assertEqual((self.state.line, self.state.calls), ([], {}))

    def test_while_a_thread_goes_on_past_its_time_limit_the_others_wait_for_the_turn(self):
        judged, late_goes_on, done = threading.Event(), threading.Event(), threading.Event()

        def hold():
            self.judge(judged)  # it starves
            done.wait()

        with self.looks_that_see([0.3]):
            holder = self.in_thread("holder", hold)
            judged.wait()
            late = self.in_thread("late", late_goes_on.wait, deadline=time.perf_counter())
            starving = self.in_thread("starving")
            self.until(lambda: len(self.state.line) == 2)
            late_goes_on.set()
            late.join(60)
            self.assertEqual(self.holders, ["holder", "late"])
            done.set()
            for thread in (holder, starving):
                thread.join(60)
        self.assertEqual(self.holders, ["holder", "late", "starving"])

    def judge(self, judged):
        """Back from HiGHS, the thread judges whether the threads starve; then `judged` is
        set."""
        with self.turns.aside():
            pass
        judged.set()

    @staticmethod
    def looks_that_see(queued_per_look):
        """The threads look at every take of the turn, and each look sees 0.03 s more run, and
        queued_per_look[0] s more waited for a CPU, in each thread."""
        times = collections.defaultdict(lambda: [0.0, 0.0])

        def ran_and_queued():
            ran_queued = times[threading.get_ident()]
            ran_queued[0] += 0.03
            ran_queued[1] += queued_per_look[0]
            return tuple(ran_queued)

        looks = contextlib.ExitStack()
        looks.enter_context(mock.patch.object(gp, "_ran_and_queued", ran_and_queued))
        looks.enter_context(mock.patch.object(gp, "_STARVED_LOOK_SECONDS", 0.0))
        return looks

    def test_a_child_forked_while_another_thread_holds_the_turn_solves(self):
        status, output, errors = fresh_python_run(SMALL_MIP + """
import math, threading
holding, forked = threading.Event(), threading.Event()
def hold():
    with gp._SOLVING_THREADS.solving(math.inf):
        holding.set()
        forked.wait()
threading.Thread(target=hold).start()
holding.wait()
child = os.fork()
if child == 0:
    m.optimize()
    print("child", m.ObjVal, flush=True)
    os._exit(0)
os.waitpid(child, 0)
forked.set()
m.optimize()
print("parent", m.ObjVal)
""", timeout=120)
        self.assertEqual(status, 0, errors)
        self.assertEqual(output.splitlines(), ["child 6.5", "parent 6.5"])



class ForkAfterSolveTest(unittest.TestCase):
    """A process forked by a thread that has solved solves and ends: that thread's HiGHS
    threads are not in the child, where its calls go to a thread of the layer's own."""

    def test_a_child_forked_after_a_solve_solves_and_ends(self):
        # Each child ends as the process ends (sys.exit), as pools end theirs, or, forked by a
        # thread other than the main one, as that thread ends. A child that hangs is killed
        # with its process group, and the test fails.
        in_threads_and_its_child = (
            "print('child', solved(), in_threads())\n"
            "grandchild = os.fork()\n"
            "if grandchild == 0:\n"
            "    print('grandchild', solved(), in_threads())\n"
            "    sys.exit(0)\n"
            "print('grandchild ended', os.waitpid(grandchild, 0)[1])\n")
        in_family = ["child 6.5 [6.5, 6.5, 6.5]", "grandchild 6.5 [6.5, 6.5, 6.5]",
                     "grandchild ended 0", "child ended 0", "parent 6.5"]
        in_pool = ["pool [6.5, 6.5, 6.5, 6.5]", "child ended 0", "parent 6.5"]
        main_thread = "forked_and_waited()"
        other_thread = ("forker = threading.Thread(target=forked_and_waited)\n"
                        "forker.start()\n"
                        "forker.join()")
        # name: (the child's code, the thread that forks it, what the process prints)
        cases = {
            "a child, in its main thread and in threads, and its child":
                (in_threads_and_its_child, main_thread, in_family),
            "a pool's processes":
                ("with multiprocessing.Pool(4) as pool:\n"
                 "    print('pool', pool.map(solved, range(4)))\n", main_thread, in_pool),
            "a process pool executor's":
                ("with concurrent.futures.ProcessPoolExecutor(4) as pool:\n"
                 "    print('pool', list(pool.map(solved, range(4))))\n", main_thread, in_pool),
            "a child forked by another thread":
                (in_threads_and_its_child, other_thread, in_family),
        }
        for name, (in_child, forker, expected) in cases.items():
            with self.subTest(name):
                status, output, errors = fresh_python_run(f"""
def solved(_job=None):
{textwrap.indent(SMALL_MIP, "    ")}
    m.optimize()
    return m.ObjVal

def in_threads():
    answers = []
    threads = [threading.Thread(target=lambda: answers.append(solved())) for _ in range(3)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return answers

def forked_and_waited():
    solved()
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
{textwrap.indent(in_child, "        ")}
        sys.stdout.flush()
        sys.exit(0)
    deadline = time.monotonic() + 120
    while True:
        ended, status = os.waitpid(child, os.WNOHANG)
        if ended:
            break
        if time.monotonic() > deadline:
            os.killpg(child, signal.SIGKILL)
        time.sleep(0.05)
    print("child ended", status)

{forker}
print("parent", solved())
""", "import concurrent.futures, multiprocessing, signal, threading, time\n", timeout=300)
                self.assertEqual(status, 0, errors)
                self.assertEqual(output.splitlines(), expected)


# The layer's code over the state that solves share (the turns, the links to workers, the
# threads that run HiGHS here), by the qualified names that its code objects begin with.
SHARED_CODE = ("_SolvingThreads", "_Turns", "_InOptimize", "_Call", "_MipWorker", "_WorkerLink",
               "_highs_by_worker", "_milp_in_worker", "_under", "_one_change", "_locked",
               "_frames_of", "_HighsHere", "_HighsThread", "_HighsCall")


class InterruptTest(unittest.TestCase):
    """An interrupt or an exception raised into a solving thread, wherever it lands, and a solve
    started from a signal handler, leave every later solve of every thread answering."""

    def test_an_interrupt_at_any_line_leaves_every_thread_solving(self):
        # A trace function raises KeyboardInterrupt at the n-th line event of the layer's code
        # in the main thread, while a second thread solves beside it: first at every line of
        # the code over the state that solves share (the turns, the links to workers), then at
        # every STRIDE-th line of the layer. Each interrupted solve is followed by one in each
        # thread; a run that hangs ends the process (faulthandler), the test then fails. An
        # interrupt while a thread waits for a worker stops the keeper: the next solve starts a
        # new one, so that the later lines of the links' code are reached too. After the
        # sweep the program holds as many descriptors as after its first solve, give or take
        # a link: none is left open by an interrupt.
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m

SHARED = {SHARED_CODE!r}

def interrupting(at, shared_only):
    seen = [0]
    def local(frame, event, _arg):
        if event == "line" and (not shared_only or frame.f_code.co_qualname.startswith(SHARED)):
            seen[0] += 1
            if seen[0] == at:
                raise KeyboardInterrupt
        return local
    return lambda frame, _event, _arg: local if frame.f_code.co_filename == gp.__file__ else None

answers, stop = [], threading.Event()
def beside():
    while not stop.is_set():
        m = small_mip()
        m.optimize()
        answers.append(m.ObjVal)
small_mip().optimize()
descriptors = [len(os.listdir("/proc/self/fd"))]
solving_beside = threading.Thread(target=beside)
solving_beside.start()

interrupted, stopped = [], []
for shared_only, stride in ((True, 1), (False, STRIDE)):
    at, done = 1, False
    while not done:
        faulthandler.dump_traceback_later(120, exit=True)
        m = small_mip()
        sys.settrace(interrupting(at, shared_only))
        try:
            m.optimize()
            done = True
        except KeyboardInterrupt:
            interrupted.append(at)
        finally:
            sys.settrace(None)
        if not gp._MIP_WORKER.serves():
            stopped.append(at)
        count = len(answers)
        again = small_mip()
        again.optimize()
        answers.append(again.ObjVal)
        while len(answers) < count + 2:
            time.sleep(0.001)
        at += stride
stop.set()
solving_beside.join()
faulthandler.cancel_dump_traceback_later()
descriptors.append(len(os.listdir("/proc/self/fd")))
print(len(interrupted) > 100, len(stopped) > 0, gp._MIP_WORKER.serves(), set(answers),
      descriptors[1] - descriptors[0] <= 1, descriptors)
""", "import faulthandler, threading, time\nSTRIDE = 40\n", timeout=900)
        self.assertEqual(status, 0, errors)
        self.assertTrue(output.startswith("True True True {6.5} True "), output)

    def test_a_solve_at_any_line_of_the_shared_state_leaves_both_solves_answering(self):
        # A trace function solves a model of its own at the n-th line event of the code over the
        # state that solves share, in the main thread, where a signal handler would run, for
        # every n that a solve reaches: with the main thread alone; with a link to a worker
        # left waiting by another thread that solved while the main thread held its own, which
        # the main thread closes as the last out; and beside a thread that solves all along. Both
        # solves answer, and the turns and the links are whole after it. A run that hangs (a
        # solve waiting for the turn while its thread holds the turns' lock) ends the process
        # (faulthandler), and the test then fails.
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m

def solved():
    m = small_mip()
    m.optimize()
    return m.ObjVal

def in_thread(target):
    thread = threading.Thread(target=target)
    thread.start()
    return thread

SHARED = {SHARED_CODE!r}

def solving_at(at, answers, lingering):
    seen, linger = [0], [lingering]
    def local(frame, event, _arg):
        if event == "line" and frame.f_code.co_qualname.startswith(SHARED):
            seen[0] += 1
            if frame.f_code.co_name == "closed_links" and "link" in frame.f_locals:
                closing.append(lingering)  # a link left waiting is being closed
            if linger[0] and frame.f_code.co_name == "replied":  # as this thread holds a link
                linger[0] = False
                # Aside, as while it waits for its worker (a solve above may have held the turn).
                gp._SOLVING_THREADS.turns.given_up(threading.get_ident())
                in_thread(lambda: answers.append(("lingering", solved()))).join()
            if seen[0] == at:
                answers.append(("inner", solved()))
        return local
    return lambda frame, _event, _arg: local if frame.f_code.co_filename == gp.__file__ else None

answers, stop = [], threading.Event()
def beside():
    while not stop.is_set():
        answers.append(("beside", solved()))

reached, closing = {{}}, []
for case, lingering, solving_beside in (("alone", False, False), ("lingering", True, False),
                                        ("beside", False, True)):
    stop.clear()
    thread = in_thread(beside) if solving_beside else None
    at = 1
    while True:
        faulthandler.dump_traceback_later(120, exit=True)
        m = small_mip()
        inner = len(answers)
        sys.settrace(solving_at(at, answers, lingering))
        try:
            m.optimize()
        finally:
            sys.settrace(None)
        answers.append(("outer", m.ObjVal))
        if ("inner", 6.5) not in answers[inner:]:
            break
        at += 1
    reached[case] = at
    stop.set()
    if thread is not None:
        thread.join()
faulthandler.cancel_dump_traceback_later()
answers.append(("after", solved()))
worker, turns = gp._MIP_WORKER, gp._SOLVING_THREADS.turns
whole = (turns.line, turns.calls, set(worker.waiting) <= worker.links, len(worker.links) <= 2)
print(all(at > 50 for at in reached.values()), True in closing, sorted(set(answers)), whole,
      reached)
""", "import faulthandler, threading\n", timeout=900)
        self.assertEqual(status, 0, errors)
        self.assertTrue(output.startswith(
            "True True [('after', 6.5), ('beside', 6.5), ('inner', 6.5), ('lingering', 6.5), "
            "('outer', 6.5)] ([], {}, True, True) "), output)

    def test_a_signal_handler_solves_while_its_thread_asks_the_keeper_for_a_worker(self):
        # The keeper is stopped, so that the main thread waits for its answer, holding the
        # right to ask; the handler's solve asks as well. Each is given up on after the keeper
        # has stayed stopped for a while, and both solves are made here.
        status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m

answers = []
def solve(_signal, _frame):
    m = small_mip()
    m.optimize()
    answers.append(("handler", m.ObjVal))
signal.signal(signal.SIGUSR1, solve)
{SIGNAL_WHILE_ASKING}
small_mip().optimize()
gp._MIP_WORKER.let_go_of_links()  # the next solve asks the keeper
os.kill(gp._MIP_WORKER.keeper, signal.SIGSTOP)
threading.Thread(target=signal_while_asking, args=(signal.SIGUSR1,)).start()
faulthandler.dump_traceback_later(120, exit=True)
m = small_mip()
m.optimize()
answers.append(("main", m.ObjVal))
print(answers)
""", "import faulthandler, signal, threading, time\n", timeout=300)
        self.assertEqual(status, 0, errors)
        self.assertEqual(output, "[('handler', 6.5), ('main', 6.5)]\n")

    def test_a_signal_handler_solves_while_the_threads_solve(self):
        # Eight threads solve in bursts, the main thread among them; SIGUSR1's handler solves a
        # model of its own, with a time limit or none, while the main thread is in optimize().
        for limit in ("", "handled.setParam('TimeLimit', 100)\n"):
            with self.subTest(limit=limit):
                status, output, errors = fresh_python_run(f"""
def small_mip():
{textwrap.indent(SMALL_MIP, "    ")}
    return m

answers, handled = [], []
def solve(_signal, _frame):
    handled = small_mip()
{textwrap.indent(limit, "    ")}
    handled.optimize()
    answers.append(("handler", handled.ObjVal))
signal.signal(signal.SIGUSR1, solve)

def solving(inside):
    for _burst in range(BURSTS):
        m = small_mip()
        inside.set()
        m.optimize()
        answers.append(("thread", m.ObjVal))

main_inside, done = threading.Event(), threading.Event()
def signal_main():
    while not done.is_set():
        if main_inside.wait(0.01):
            main_inside.clear()
            os.kill(os.getpid(), signal.SIGUSR1)

faulthandler.dump_traceback_later(300, exit=True)
threads = [threading.Thread(target=solving, args=(threading.Event(),)) for _ in range(7)]
threads.append(threading.Thread(target=signal_main))
for thread in threads:
    thread.start()
solving(main_inside)
done.set()
for thread in threads:
    thread.join()
print(sorted(set(answers)), sum(name == "handler" for name, _ in answers) > 0)
""", "import faulthandler, signal, threading\nBURSTS = 20\n", timeout=600)
                self.assertEqual(status, 0, errors)
                self.assertEqual(output, "[('handler', 6.5), ('thread', 6.5)]" + " True\n")

if __name__ == "__main__":
    unittest.main()
