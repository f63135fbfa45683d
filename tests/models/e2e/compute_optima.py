#!/usr/bin/python3
"""Optima of the end-to-end fixtures, computed without the parser, the generator or the
gurobipy layer: each model is written out here by hand, as matrices for SciPy's linprog
(continuous models) or as a plain enumeration of every point (integer models).

    /usr/bin/python3 tests/models/e2e/compute_optima.py

prints one line per fixture, "<name>: <status> <objective>", as manifest.json records them.
"""

import itertools

from scipy.optimize import linprog


def lp(c, a_ub=None, b_ub=None, a_eq=None, b_eq=None, bounds=(0, None), maximize=False):
    sign = -1 if maximize else 1
    result = linprog([sign * v for v in c], A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq,
                     bounds=bounds, method="highs")
    if result.status == 2:
        return "INFEASIBLE", None
    if result.status == 3:
        return "UNBOUNDED", None
    return "OPTIMAL", sign * result.fun


def enumerate_best(ranges, feasible, objective, maximize=False):
    best = None
    for point in itertools.product(*ranges):
        if feasible(*point):
            value = objective(*point)
            if best is None or (value > best if maximize else value < best):
                best = value
    return ("INFEASIBLE", None) if best is None else ("OPTIMAL", best)


def transport_classic():
    supply = [350, 600]
    demand = [325, 300, 275]
    distance = [[2.5, 1.7, 1.8], [2.5, 1.8, 1.4]]
    cost = [90 * distance[p][m] / 1000 for p in range(2) for m in range(3)]
    a_ub, b_ub = [], []
    for p in range(2):
        a_ub.append([1 if q == p else 0 for q in range(2) for _ in range(3)])
        b_ub.append(supply[p])
    for m in range(3):
        a_ub.append([-1 if n == m else 0 for _ in range(2) for n in range(3)])
        b_ub.append(-demand[m])
    return lp(cost, a_ub, b_ub)


def assignment():
    cost = [[9, 2, 7], [6, 4, 3], [5, 8, 1]]
    best = min(sum(cost[w][t] for w, t in enumerate(order))
               for order in itertools.permutations(range(3)))
    return "OPTIMAL", best


def integers_negative():
    return enumerate_best(
        [range(-3, 5), range(0, 6), range(-2, 7)],
        lambda x, y, z: x + y + z >= 2 and 2 * x - y <= 3 and x - z == 1,
        lambda x, y, z: 3 * x - 2 * y + z)


def blend():
    return lp([2.0, 3.5, 1.25], [[0, -1, 0]], [-1], [[1, 1, 1]], [10],
              bounds=[(0, 6)] * 3)


def free_vars():
    # variables t, y, both free
    return lp([1, 0], [[-1, -1], [-1, 1]], [-2, 8], [[0, 1]], [4], bounds=[(None, None)] * 2)


def conflicts_mip():
    value = [5, 4, 3, 6]
    conflicts = [(0, 1), (1, 2), (2, 3), (0, 3)]
    return enumerate_best(
        [range(2)] * 4,
        lambda *pick: all(pick[i] + pick[j] <= 1 for i, j in conflicts),
        lambda *pick: sum(v * p for v, p in zip(value, pick)), maximize=True)


def roster_loop_index():
    return enumerate_best(
        [range(1, 4)] * 4,
        lambda *s: all(k in s for k in range(1, 4)),
        lambda *s: sum(s))


def roster_index_costs():
    return enumerate_best(
        [range(1, 4)] * 5,
        lambda *s: sum(s) >= 8,
        lambda *s: sum(k + p for p, k in enumerate(s, start=1)))


def roster_shift_changes():
    def cost(*shift):  # shift[n][d] at index 2 * (n - 1) + (d - 1)
        s = {(n, d): shift[2 * (n - 1) + d - 1] for n in (1, 2) for d in (1, 2)}
        changes = sum(0.5 * (1 - (s[n, d] == s[n, d + 1])) for n in (1, 2) for d in (1, 2) if d < 2)
        return sum(s.values()) + changes
    return enumerate_best(
        [range(1, 4)] * 4,
        lambda *shift: all(shift[d - 1] == 3 or shift[2 + d - 1] == 3 for d in (1, 2)), cost)


def shift_next_objective():
    return enumerate_best([range(2)] * 2, lambda *s: True,
                          lambda *s: sum(2 * (s[d] >= 1) for d in (1, 2) if d < 2), maximize=True)


def shift_next_constraint():
    return enumerate_best([range(2)] * 2,
                          lambda *s: sum(2 * (s[d] >= 1) for d in (1, 2) if d < 2) >= 2,
                          lambda *s: sum(s))


def shift_prev_objective():
    return enumerate_best([range(2)] * 2, lambda *s: True,
                          lambda *s: sum(2 * (s[d - 2] >= 1) for d in (1, 2) if d > 1),
                          maximize=True)


def filtered_terms_objective():
    jobs = [(1, 2), (3, 1), (2, 3)]
    w = {1: 1, 2: 0, 3: 2}
    days = (1, 2, 3)

    def value(*point):
        s = dict(zip(days, point))
        return (sum(2 * (s[j] - s[i + 1] >= 1) for i in days for j in days if i < j and w[i] > 0)
                + sum(s[i - 1] <= s[j + 1] for i in days for j in days if i > 1 and j < 3)
                + sum(1.5 * (1 - (s[i + 1] == s[j - 1])) for i in days if i < 3
                      for j in days if j > i)
                + sum(s[i + 1] >= j for i in days if i < 3 for j in (1, 2))
                + sum(s[i - 1] >= j - 1 for i in days if i > 1 for j in range(i, 4))
                + sum(weight * (s[day + 1] >= 1) for day, weight in jobs if day < 3)
                + sum(3 * (s[d + 1] == 0) if d < 3 else 0 for d in days)
                + sum(-(s[d - 1] == 2) if d >= 2 else 0 for d in days)
                - 2 * sum(point))
    return enumerate_best([range(3)] * 3, lambda *point: True, value, maximize=True)


def filtered_terms_statements():
    w = {1: 2, 2: 0, 3: 1}
    days = (1, 2, 3)

    def split(point):  # s[1..3], t[1..3][1..3] row by row, b[1..2], many
        s = dict(zip(days, point[:3]))
        t = {(i, d): point[3 + 3 * (i - 1) + d - 1] for i in days for d in days}
        return s, t, point[12:14], point[14]

    def feasible(*point):
        s, t, b, many = split(point)
        return (all(sum(2 * (t[i - 1, d + 1] >= 1) for d in days if d < 3 and w[d] > 0) >= 2
                    for i in days if i > 1)
                and all(not b[i - 1] or sum(2 * (s[d + 1] >= i) for d in days if d < 3) >= 2
                        for i in (1, 2))
                and many == (sum(s[d - 1] >= 2 for d in days if d > 1) >= 2)
                and all((2 * (s[d + 1] >= 1) if d < 3 else 2 + s[d]) >= 2 for d in days))

    def value(*point):
        s, t, b, many = split(point)
        changes = sum(1 - (s[d] == s[d + 1]) for d in days if d < 3)
        return 3 * sum(b) + 4 * many - changes - sum(s.values()) - sum(t.values())
    return enumerate_best([range(3)] * 3 + [range(2)] * 12, feasible, value, maximize=True)


def nurse_rostering():
    need = [2, 1, 2]
    senior = [1, 0, 1, 0, 0, 1]
    latest = [3, 3, 3, 2, 2, 3]
    pref = [[4, 2, 1], [1, 3, 5], [2, 2, 3], [1, 1.5, 9], [3, 1, 9], [5, 4, 2.5]]
    off_cost = 6

    def feasible(*s):
        return (all(s.count(k) >= need[k - 1] for k in range(1, 4))
                and all(shift <= last for shift, last in zip(s, latest))
                and any(shift == 3 and senior[n] for n, shift in enumerate(s))
                and not (s[0] == 3 and s[1] > 2))
    return enumerate_best(
        [range(4)] * 6, feasible,
        lambda *s: sum(pref[n][k - 1] if k else off_cost for n, k in enumerate(s)))


def task_assignment():
    cost = [[3, 5, 9], [4, 2, 6], [8, 3, 1], [2, 7, 4], [6, 6, 2]]
    level = [1, 2, 3, 1, 2]
    apart = [(2, 4), (0, 3)]

    def feasible(*task):
        return (all(1 <= task.count(t) <= 2 for t in range(1, 4))
                and all(task[a] != task[b] for a, b in apart))
    return enumerate_best(
        [range(1, 4)] * 5, feasible,
        lambda *task: sum(cost[w][t - 1] + 2.5 * (t > level[w]) for w, t in enumerate(task)))


def empty_apart():
    apart = []
    return enumerate_best(
        [range(1, 3)] * 2,
        lambda *s: all(s[a - 1] != s[b - 1] for a, b in apart),
        lambda *s: sum(s))


def empty_sets_timetable():
    cost = [3, 1, 2]
    conflicts, penalty, closed = [], [], []
    rooms, extra_cost = [], []

    def feasible(*slot):
        return (all(slot.count(t) <= 2 for t in range(1, 4))
                and all(slot[a - 1] != slot[b - 1] for a, b in conflicts if a < b)
                and all(s != t for s in slot for t in closed))

    def objective(*slot):
        # every room is used; an extra session's cheapest slot is 2 (its costs are positive)
        return (sum(cost[t - 1] for t in slot)
                + sum(p * (slot[a - 1] == slot[b - 1]) for (a, b), p in zip(conflicts, penalty))
                + 4 * len(rooms) + sum(2 * c for c in extra_cost))
    return enumerate_best([range(1, 4)] * 3, feasible, objective)


def empty_sets_knapsack():
    value = [6, 5, 4]
    weight = [4, 3, 3]
    banned = []  # items of the bans; the bonus days are none
    return enumerate_best(
        [range(2)] * 3,
        lambda *take: (sum(w * t for w, t in zip(weight, take)) <= 7
                       and not any(take[i] for i in banned)),
        lambda *take: sum(v * t for v, t in zip(value, take)), maximize=True)

FIXTURES = [transport_classic, assignment, integers_negative, blend, free_vars, conflicts_mip,
            roster_loop_index, roster_index_costs, roster_shift_changes, shift_next_objective,
            shift_next_constraint, shift_prev_objective, filtered_terms_objective,
            filtered_terms_statements, nurse_rostering, task_assignment, empty_apart,
            empty_sets_timetable, empty_sets_knapsack]

if __name__ == "__main__":
    for fixture in FIXTURES:
        status, value = fixture()
        print(f"{fixture.__name__}: {status}" + ("" if value is None else f" {value!r}"))
