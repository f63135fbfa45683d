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
            roster_loop_index, roster_index_costs, nurse_rostering, task_assignment, empty_apart,
            empty_sets_timetable, empty_sets_knapsack]

if __name__ == "__main__":
    for fixture in FIXTURES:
        status, value = fixture()
        print(f"{fixture.__name__}: {status}" + ("" if value is None else f" {value!r}"))
