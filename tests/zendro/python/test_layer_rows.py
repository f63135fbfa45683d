"""Tests of the rows the HiGHS layer hands over for indicator constraints, judged at every
integer point, and of the MIP points it reports where rounding HiGHS's point loses value."""

import contextlib
import fractions
import io
import itertools
import unittest

import numpy as np

from test_gurobipy_highs import gp, GRB, layer_limits, program_model, run_program

# How far a row HiGHS receives must be broken at a point the model excludes: a quarter of the
# lattice step of integer rows, far past HiGHS's feasibility tolerance of 1e-6.
SEPARATION = 0.25
# Slack left at every integer point by a row whose indicator variable is at its other value.
ROOM = 1e-7
# Rounding allowed in a row's activity at a point that holds it.
ROUNDING = 1e-9


@contextlib.contextmanager
def handed_over(calls):
    """Records (A, lo, hi, lb, ub) of every MIP solve the layer hands to HiGHS."""
    real = gp._milp_solved

    def recording(c, integrality=None, bounds=None, constraints=None, options=None):
        calls.append((constraints.A.tocsr(), constraints.lb, constraints.ub, bounds.lb,
                      bounds.ub))
        return real(c, integrality=integrality, bounds=bounds, constraints=constraints,
                    options=options)

    gp._milp_solved = recording
    try:
        yield
    finally:
        gp._milp_solved = real


def holds(coefs, sense, rhs, point):
    """Whether the row holds at the point, in exact arithmetic on the numbers as written."""
    lhs = sum(fractions.Fraction(c) * v for c, v in zip(coefs, point))
    rhs = fractions.Fraction(rhs)
    return {"<": lhs <= rhs, ">": lhs >= rhs, "=": lhs == rhs}[sense]


class HandedOverRowsTest(unittest.TestCase):
    """Models of integer variables s, t and a binary b, with linear rows and one indicator
    constraint, as the generator writes them (margins of 1e-6 against integer sides among
    them). At every integer point of the box, the matrix HiGHS receives must hold exactly where
    the model holds, and be broken by a quarter step where it does not; rows tied to b must
    keep room where b is at the other value."""

    # (s bounds, t bounds, linear rows, indicator (value, coefs on s and t, sense, rhs)),
    # rows as (coefs on s and t, sense, rhs).
    CASES = [
        ((1, 3), (0, 0), [], (1, (1, 0), "<", 2 - 1e-06)),  # s below k = 2
        ((1, 3), (0, 0), [], (1, (1, 0), ">", 2 + 1e-06)),  # s above k = 2
        ((1, 3), (0, 0), [], (0, (1, 0), "<", 2 + 1e-06)),
        ((1, 3), (0, 0), [], (1, (-1, 0), ">", -2 - 1e-06)),
        ((1, 3), (0, 0), [], (1, (1, 0), "=", 2 + 1e-06)),
        ((1, 3), (0, 0), [], (1, (1, 0), "<", 2.5 - 1e-06)),  # against data 2.5
        ((-2, 3), (-1, 2), [], (1, (1, -1), "<", -1e-06)),
        ((-2, 3), (-1, 2), [], (0, (3, 6), ">", 7.5)),  # lattice of step 3
        ((-2, 3), (-1, 2), [], (1, (2, -4), "=", 1)),  # never on the lattice of step 2
        ((-2, 3), (-1, 2), [], (1, (1, 0.5), "<", 1.2)),  # not a lattice of integers
        ((-2, 3), (-1, 2), [], (1, (2, 0), "<", 2.0 ** 40 + 0.5)),  # never binds
        # Rows repeated with their terms negated, which the layer merges.
        ((-2, 3), (-1, 2), [((1, -1), "<", 1), ((-1, 1), ">", -1), ((1, -1), ">", -1),
                            ((-1, 1), "<", 1)], (1, (1, 1), ">", 1e-06)),
        ((1, 3), (1, 3), [((1, 1), ">", 3), ((-1, -1), "<", -3)], (0, (1, -1), "=", 0)),
    ]

    def test_rows_at_every_integer_point(self):
        for case in self.CASES:
            with self.subTest(case=case):
                self.check_every_point(*case)

    def check_every_point(self, s_bounds, t_bounds, rows, indicator):
        value, coefs, sense, rhs = indicator
        m = gp.Model()
        s = m.addVar(*s_bounds, vtype=GRB.INTEGER, name="s")
        t = m.addVar(*t_bounds, vtype=GRB.INTEGER, name="t")
        b = m.addVar(vtype=GRB.BINARY, name="b")
        for row_coefs, row_sense, row_rhs in rows:
            expr = row_coefs[0] * s + row_coefs[1] * t
            m.addConstr(expr <= row_rhs if row_sense == "<" else expr >= row_rhs)
        m.addGenConstrIndicator(b, value, coefs[0] * s + coefs[1] * t, sense, rhs)
        m.setObjective(b + 0 * s, GRB.MINIMIZE)
        calls = []
        with handed_over(calls):
            m.optimize()
        self.assertTrue(calls)
        A, lo, hi, _lb, _ub = calls[0]
        tied = A.getcol(2).toarray().ravel() != 0
        boxes = [range(s_bounds[0], s_bounds[1] + 1), range(t_bounds[0], t_bounds[1] + 1),
                 (0, 1)]
        for point in itertools.product(*boxes):
            activity = A @ point
            slack = [min(a - low, high - a) for a, low, high in zip(activity, lo, hi)]
            model_holds = all(holds(c, sg, r, point[:2]) for c, sg, r in rows) and (
                point[2] != value or holds(coefs, sense, rhs, point[:2]))
            if model_holds:
                self.assertGreaterEqual(min(slack, default=0.0), -ROUNDING, point)
                if point[2] != value:
                    tied_slack = [x for x, is_tied in zip(slack, tied) if is_tied]
                    self.assertGreaterEqual(min(tied_slack, default=ROOM), ROOM, point)
            else:
                self.assertLessEqual(min(slack), -SEPARATION, point)

    def test_branched_indicator_rows_lie_on_the_lattice(self):
        # t has no bounds, so no big-M sizes the row: the layer solves once per value of b,
        # with the row itself where b = 1.
        m = gp.Model()
        s = m.addVar(1, 3, vtype=GRB.INTEGER, name="s")
        t = m.addVar(-GRB.INFINITY, GRB.INFINITY, vtype=GRB.INTEGER, name="t")
        b = m.addVar(vtype=GRB.BINARY, name="b")
        m.addGenConstrIndicator(b, 1, s - t <= -1e-06)
        m.addConstr(t <= 2)
        m.setObjective(-3 * b - s, GRB.MINIMIZE)
        calls = []
        with handed_over(calls):
            m.optimize()
        self.assertEqual((m.status, m.ObjVal), (GRB.OPTIMAL, -4.0))
        active = [(A, lo, hi) for A, lo, hi, lb, ub in calls if lb[2] == 1.0]
        self.assertTrue(active)
        for A, _lo, hi in active:
            rows = [r for r in range(A.shape[0]) if A[r, 0] == 1.0 and A[r, 1] == -1.0]
            self.assertEqual([hi[r] for r in rows], [-1.0])


class GeneratedProgramsTest(unittest.TestCase):
    """Programs as the generator writes them, with their answers by enumeration: comparisons
    against loop indices reified by indicator constraints with margins of 1e-6 (which HiGHS
    breaks within its tolerance), and compound antecedents whose float consequent is tight at
    the optimum (HiGHS leaves the consequent's binary near 8.3e-7, or at 0 with the float
    1e-8 off its bound, within its tolerance of a big-M row near 1e4), and comparisons that
    take a balance of loads and a timetable past 64 integer columns (HiGHS without presolve
    stops at a worse balance; its timetable point needs a binary off integral), a balance
    whose optimum both of HiGHS's solves fix away at the root, and a timetable of 4^9 and a
    balance of 3^10 combinations that the layer's search proves only with the value columns of
    its variables and its floats counted in steps, and a timetable of 4^10, and comparisons
    over a float near 5e5 under a row near 5e9, where HiGHS's root LP (and its MIP) stops
    short of the optimum, and a comparison that fails by 0.5 on a row near 2.5e11, where an
    LP of the search calls the node of the optimum infeasible, and a row near 5e12 that leaves
    every relaxation of the search unclassified, where the search takes each of the few points
    its integers allow."""

    def test_programs_give_the_enumerated_optimum(self):
        cases = [("roster_four_people", 7.0), ("roster_five_people", 23.0),
                 ("compound_and", -6.0), ("compound_not", -6.0), ("compound_or", -6.0),
                 ("compound_large_values", 2524.497), ("compound_float_flip", 6002.0),
                 ("compound_float_two_flips", 6000.0), ("balance_float_loads", 1.0),
                 ("timetable_busiest_slot", 4.5), ("balance_root_fixing", -2.0),
                 ("timetable_nine_courses", 4.5), ("balance_ten_tasks", -13.0),
                 ("timetable_ten_courses", 4.5), ("compound_root_stopped_short", -5.0),
                 ("logic_node_refused_at_the_margin", 125014.25),
                 ("logic_unclassified_relaxation", 10000001.0)]
        for name, optimum in cases:
            with self.subTest(program=name):
                record = run_program(name)
                self.assertEqual(record["status"], "OPTIMAL")
                self.assertAlmostEqual(record["objective_value"], optimum, delta=1e-9)
                self.assertEqual(record["stats"]["MIPGap"], 0.0)

    def test_unclassified_relaxations_are_split_down_to_points_only_where_few(self):
        # The objective's float leaves the cut-off solve no margin: the search alone can
        # prove the optimum, and its root's integers take more than 10 combinations.
        for most, status in ((2000, GRB.OPTIMAL), (10, GRB.SUBOPTIMAL)):
            with self.subTest(most=most), layer_limits(_UNCLASSIFIED_NODE_COMBINATIONS=most):
                m = program_model("logic_unclassified_relaxation")
                with contextlib.redirect_stderr(io.StringIO()):
                    m.optimize()
            self.assertEqual((m.status, m.ObjVal), (status, 10000001.0))

    def test_two_comparisons_on_one_float_flip_together(self):
        # Both consequents ask y >= 6; their binaries at 0 hold y at 6 - 4e-6, and neither
        # flip alone leaves y a value. With the first search cut short, HiGHS's solves and
        # the cut-off below their optimum all stop there.
        with layer_limits(_FIRST_SEARCH_NODES=1, _FIRST_SEARCH_SOLVES=0):
            record = run_program("compound_float_joint_flip")
        self.assertEqual(record["status"], "OPTIMAL")
        self.assertAlmostEqual(record["objective_value"], 7.0, delta=1e-9)


class GiveUpTest(unittest.TestCase):
    """Where no point of HiGHS's holds every constraint, the layer's search settles the MIP
    whatever its size; the error stays where it runs out of nodes."""

    # The roster's 81 combinations of s as within the search's size, and as past it.
    SIZES = ({}, {"_SEARCH_MAX_COMBINATIONS": 80})

    def test_a_roster_past_the_search_size_ends_in_its_optimum(self):
        # 76 integer columns: HiGHS breaks the half-step rows within its tolerance, so none
        # of its points holds them, with or without presolve.
        for limits in self.SIZES:
            with self.subTest(**limits), layer_limits(**limits):
                record = run_program("roster_half_steps")
                self.assertEqual(record["status"], "OPTIMAL")
                self.assertAlmostEqual(record["objective_value"], 7.0, delta=1e-9)
                self.assertEqual(record["stats"]["MIPGap"], 0.0)

    def test_the_error_stays_where_the_search_cannot_settle(self):
        # With the trades of the roster's interchangeable values left out, the search
        # settles it in about 20 nodes. The message says what HiGHS's point breaks and why
        # the search stopped; the model has no large coefficients to blame.
        for limits in self.SIZES:
            with self.subTest(**limits), layer_limits(
                    _MAX_SEARCH_NODES=5, _MAX_LARGE_SEARCH_NODES=5, **limits), \
                    self.assertRaises(gp.GurobiError) as raised:
                run_program("roster_half_steps")
            said = str(raised.exception)
            self.assertIn("no solution that holds every constraint", said)
            self.assertRegex(said, r"its best point breaks a constraint by \d(\.\d+)?e-0[5-9]")
            self.assertIn("the layer's own search ran out of nodes", said)
            self.assertNotIn("big-M", said)


class RoundingLossTest(unittest.TestCase):
    def test_other_roundings_of_the_variables_off_integral(self):
        integrality = np.array([1, 1, 1, 0, 1], dtype=np.uint8)
        lb = np.array([0.0, 0.0, 0.0, 0.0, 0.0])
        ub = np.array([1.0, 1.0, 5.0, 9.0, 1.0])
        x = np.array([8.3e-7, 1.0 - 4e-7, 2.0, 0.5, -3e-7])
        roundings = [list(r) for r in gp._other_roundings(x, integrality, lb, ub)]
        # Variable 4 would leave its bounds; the continuous one keeps its value.
        self.assertEqual(roundings, [[1.0, 0.0, 2.0, 0.5, 0.0], [1.0, 1.0, 2.0, 0.5, 0.0],
                                     [0.0, 0.0, 2.0, 0.5, 0.0]])
        self.assertEqual(gp._other_roundings(np.round(x), integrality, lb, ub), [])

    @staticmethod
    def min_y_beside_many_binaries():
        """min y with y >= 1 beside 70 binaries: optimum 1. With 2**70 combinations of its
        binaries and no nodes to spare, the layer's search does not settle it."""
        m = gp.Model()
        y = m.addVar(0, 10, name="y")
        m.addVar(vtype=GRB.BINARY, name="b")
        others = [m.addVar(vtype=GRB.BINARY, name=f"o{i}") for i in range(69)]
        m.addConstr(y >= 1)
        m.addConstr(gp.quicksum(others) <= 3)
        m.setObjective(y, GRB.MINIMIZE)
        m.setParam(GRB.Param.IntegralityFocus, 1)
        return m

    @staticmethod
    def optimized_with_highs_better_by(m, loss, b):
        """The notes of m's solve with each of HiGHS's answers made `loss` better than any
        point, at binary b = `b`."""
        real = gp._milp_solved

        def better_than_possible(*args, **kwargs):
            result = real(*args, **kwargs)
            result.x[1] = b
            result.x[0] -= loss
            result.fun -= loss
            return result

        notes = io.StringIO()
        with contextlib.redirect_stderr(notes), layer_limits(
                _MAX_LARGE_SEARCH_NODES=0, _milp_solved=better_than_possible):
            m.optimize()
        return notes.getvalue()

    def test_a_point_worse_than_highs_value_is_not_reported_with_gap_0(self):
        # HiGHS's answer is made 0.01 better than any point, at b = 5e-7: the polish of both
        # roundings gives 1.
        m = self.min_y_beside_many_binaries()
        notes = self.optimized_with_highs_better_by(m, 0.01, 5e-7)
        self.assertEqual(m.status, GRB.SUBOPTIMAL)
        self.assertEqual(m.ObjVal, 1.0)
        self.assertAlmostEqual(m.MIPGap, 0.01, delta=1e-9)
        self.assertIn("worse than HiGHS's value", notes)

    def test_highs_value_within_its_tolerance_of_the_polish_of_its_integers_is_the_same(self):
        # HiGHS's integers kept whole, its floats a little below what the rows allow: a loss
        # at HiGHS's resolution is its tolerance, a larger one is not.
        for loss, status in ((5e-8, GRB.OPTIMAL), (1e-5, GRB.SUBOPTIMAL)):
            with self.subTest(loss=loss):
                m = self.min_y_beside_many_binaries()
                self.optimized_with_highs_better_by(m, loss, 0.0)
                self.assertEqual((m.status, m.ObjVal), (status, 1.0))
        # A schedule where HiGHS's own solves come out a millionth below the polish of their
        # integers.
        with layer_limits(_MAX_LARGE_SEARCH_NODES=0):
            record = run_program("schedule_three_machines")
        self.assertEqual((record["status"], record["objective_value"]), ("OPTIMAL", 78.0))


if __name__ == "__main__":
    unittest.main()


def first_solve_of(model):
    """(A, lo, hi, lb, ub) of the first MIP the layer hands HiGHS for the model."""
    calls = []
    with handed_over(calls):
        model.optimize()
    return calls[0]


def tie_rows(A, lo, hi, first, second):
    """The rows over exactly `first` and `second` that say they are equal."""
    return [r for r in range(A.shape[0])
            if sorted(A[r].indices) == sorted([first, second]) and lo[r] == hi[r] == 0
            and A[r, first] == -A[r, second]]


class SameTestTiedTest(unittest.TestCase):
    """Binaries b and c tied to integers by big-M rows as the generator writes them: HiGHS
    receives b == c exactly where the rows make both the same test of one integer, and the
    optimum of maximising b - c stays the enumerated one."""

    # Each binary's rows: (variable, k of the test variable <= k, whether 0 forces > k too),
    # then whether the two are tied and the optimum.
    CASES = [
        (("s", 2, True), ("s", 2, True), True, 0.0),
        (("s", 2, True), ("s", 3, True), False, 0.0),  # s <= 3 is another test
        (("s", 2, True), ("s", 2, False), False, 1.0),  # c = 0 leaves s free
        (("s", 2, True), ("t", 2, True), False, 1.0),
    ]

    def test_equal_tests_are_tied_and_others_left(self):
        for first, second, tied, optimum in self.CASES:
            with self.subTest(first=first, second=second):
                m = gp.Model()
                ints = {name: m.addVar(0, 5, vtype=GRB.INTEGER, name=name) for name in "st"}
                b = self.reified(m, ints, *first)
                c = self.reified(m, ints, *second)
                m.setObjective(b - c, GRB.MAXIMIZE)
                A, lo, hi, _lb, _ub = first_solve_of(m)
                self.assertEqual(bool(tie_rows(A, lo, hi, b._index, c._index)), tied)
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertEqual(m.ObjVal, optimum)

    @staticmethod
    def reified(m, ints, name, k, both):
        """A binary at 1 only where x <= k, and with `both` at 0 only where x > k."""
        x, binary = ints[name], m.addVar(vtype=GRB.BINARY)
        m.addConstr(x - k <= 0.25 + 5 * (1 - binary))
        if both:
            m.addConstr(x - k >= 0.75 - 5 * binary)
        return binary


class ValuesInOrderOfUseTest(unittest.TestCase):
    """Four integers in 1..3, each value used at most twice (through one binary per value,
    whose 1 forces x == v by big-M rows, and one of which is 1), minimising the most uses of a value. Where every value trades with every other,
    HiGHS receives the k-th variable bounded by the k-th value; a value the rows or the
    objective single out leaves the bounds alone. The optimum stays 2 throughout."""

    CASES = [  # (uses of value 1 capped at 1, objective weight of x[0] and x[1]), bounds
        ((False, 0), [1, 2, 3, 3]),
        ((True, 0), [3, 3, 3, 3]),
        ((False, 1), [3, 3, 3, 3]),
    ]

    def test_bounds_where_values_trade(self):
        for (value_one_capped, weight), bounds in self.CASES:
            with self.subTest(value_one_capped=value_one_capped, weight=weight):
                m = gp.Model()
                x = [m.addVar(1, 3, vtype=GRB.INTEGER) for _ in range(4)]
                busiest = m.addVar(0, 4)
                uses = {v: [] for v in (1, 2, 3)}
                for var in x:
                    chosen = {v: m.addVar(vtype=GRB.BINARY) for v in uses}
                    m.addConstr(gp.quicksum(chosen.values()) == 1)
                    for v, b in chosen.items():
                        m.addConstr(var - v <= 3 * (1 - b))
                        m.addConstr(var - v >= -3 * (1 - b))
                        uses[v].append(b)
                for v, used in uses.items():
                    m.addConstr(gp.quicksum(used) <= (1 if v == 1 and value_one_capped else 2))
                    m.addConstr(gp.quicksum(used) <= busiest)
                m.setObjective(busiest + weight * 1e-3 * (x[0] - x[1]), GRB.MINIMIZE)
                _A, _lo, _hi, _lb, ub = first_solve_of(m)
                self.assertEqual([ub[var._index] for var in x], bounds)
                self.assertEqual(m.status, GRB.OPTIMAL)
                self.assertAlmostEqual(m.ObjVal, 2.0 - weight * 2e-3, delta=1e-9)
