"""Everyday planning models timed by solve_families_timing.py, each written twice from one
description: as OPL (model, and data or None) and as a GNU MathProg twin of its own
formulation, plus an enumeration of the small ones for the self-check.

  LotSizing   products made in periods: continuous production and stock, a binary setup per
              product and period, demand balance, each period's production held by the crews'
              capacity, crew integers in 0..most with `(crew[q] == crew[r]) => crew[q] >= 2`
              for every pair;
  Spread      tasks of given durations given to interchangeable workers, `minimize hi - lo`
              over non-negative floats above and below every worker's load, optionally with
              assignment costs;
  EmptyCover  a cover of binaries with a row whose filtered sum is empty
              (`sum(i in I: i > 20) x[i] >= 1`): infeasible;
  StartCapacity  integer starts of tasks under a capacity per slot counted through
              `(s[i] <= t) - (s[i] <= t - d[i])`, and a float makespan;
  PairRewards  integer machines of items with loads through `(a[i] == k)`, pairs kept apart,
              and rewards for pairs on one machine;
  LoadPenalty  tasks given to workers under a float maxLoad, a penalty for each worker whose
              load reaches a level, costs per task and worker;
  OneMachine  jobs with integer starts on one machine, kept apart by
              `!((s[a] + d[a] > s[b]) && (s[b] + d[b] > s[a]))`, released late; minimise a
              weight for each late job (a comparison in the objective) plus half of the float
              lateness;
  ValuesUsed  items of weights on integer values under capacities, pairs kept apart and a
              rule on one pair's values; minimise the values used (`(a[i] == k) => used[k]`);
  Machines    jobs on machines (an integer each) with integer starts after their release,
              no two on one machine overlapping; minimise the weighted ends;
  PairPenalties  items on interchangeable values under a capacity, rewards for pairs on one
              value, a penalty binary per value whose load passes a level (a big-M row), and
              rows over every pair that hold at every point (`a[i] + a[j] >= 2`).
  BusiestApart  items on integer values, pairs kept apart, a least load on one value, each
              value's load at most an integer busiest, and rows over every pair's comparison
              that hold at every point (`(x[i] == x[j]) <= 1`); minimise 3 * busiest.
"""

import itertools
import random

from glpk_answers import Reference


def opl_array(values):
    return "[" + ", ".join(map(str, values)) + "]"


def mathprog_vector(name, values):
    return f"param {name} := " + " ".join(f"{i} {v}" for i, v in enumerate(values, 1)) + ";"


def mathprog_table(name, rows):
    columns = " ".join(str(j) for j in range(1, len(rows[0]) + 1))
    body = " ".join(f"{i} " + " ".join(map(str, row)) for i, row in enumerate(rows, 1))
    return f"param {name} : {columns} := {body};"


def mathprog_text(model_lines, data_lines):
    return "\n".join(model_lines + ["solve;", "", "data;"] + data_lines + ["end;", ""])


def rewarded_pairs_twin(rewards):
    """A twin's parts for the rewards ((reward, u, v)) of pairs of items on one value, where
    x[i,k] puts item i on value k: (the declarations of the pairs, their rewards and
    same[u,v]; the objective's term; the row that lets same[u,v] be 1 only where u and v share
    a value; the rewards' data line)."""
    rewarded = ", ".join(f"({u}, {v})" for _r, u, v in rewards)
    declarations = [f"set Rewarded within I cross I := {{{rewarded}}};",
                    "param reward{Rewarded};", "var same{Rewarded} binary;"]
    term = "sum{(u, v) in Rewarded} reward[u,v] * same[u,v]"
    together = "s.t. together{(u, v) in Rewarded, k in K}: same[u,v] <= 1 - x[u,k] + x[v,k];"
    data = "param reward := " + " ".join(f"{u} {v} {r}" for r, u, v in rewards) + ";"
    return declarations, term, together, data


def rewards_won(rewards, a):
    """The rewards ((reward, u, v)) of the pairs that the assignment `a` puts on one value."""
    return sum(r for r, u, v in rewards if a[u - 1] == a[v - 1])


def items_data(w, cap, apart):
    """The OPL data of items of weights `w` on values of capacities `cap`, `apart` the Edges."""
    edges = ", ".join(f"<{u}, {v}>" for u, v in apart)
    return f"w = {opl_array(w)};\ncap = {opl_array(cap)};\nEdges = {{{edges}}};\n"


class LotSizing:
    """Lot sizing over `periods` periods and `products` products with `crews` crew integers in
    0..`most` (seeded data)."""

    def __init__(self, periods, products=5, crews=4, most=31, seed=52, per_crew=25):
        rng = random.Random(f"lot-sizing/{seed}")
        self.periods, self.products, self.crews, self.most = periods, products, crews, most
        self.line = [rng.randint(60, 90) for _ in range(products)]
        # Orders of a full line's run, in three periods of five.
        self.demand = [[self.line[p] if rng.random() < 0.6 else 0 for _ in range(periods)]
                       for p in range(products)]
        self.setup_cost = [rng.randint(20, 60) for _ in range(products)]
        self.hold_cost = [rng.randint(40, 60) for _ in range(products)]
        self.per_crew = per_crew
        self.crew_cost = 40

    def opl(self):
        model = """int nP = ...; int nT = ...; int nQ = ...; int most = ...;
range P = 1..nP; range T = 1..nT; range Q = 1..nQ;
float demand[P][T] = ...; float line[P] = ...;
float setupCost[P] = ...; float holdCost[P] = ...;
float perCrew = ...; float crewCost = ...;
dvar float+ make[P][T]; dvar float+ stock[P][T]; dvar boolean setup[P][T];
dvar int crew[Q] in 0..most;
minimize sum(p in P, t in T) (setupCost[p]*setup[p][t] + holdCost[p]*stock[p][t])
  + sum(q in Q) crewCost*crew[q];
subject to {
  forall(p in P) make[p][1] - stock[p][1] == demand[p][1];
  forall(p in P, t in T: t > 1) stock[p][t-1] + make[p][t] - stock[p][t] == demand[p][t];
  forall(p in P, t in T) make[p][t] <= line[p]*setup[p][t];
  forall(t in T) sum(p in P) make[p][t] <= perCrew*sum(q in Q) crew[q];
  forall(q in Q, r in Q: q < r) (crew[q] == crew[r]) => crew[q] >= 2;
}
"""
        rows = ", ".join(opl_array(row) for row in self.demand)
        data = (f"nP = {self.products}; nT = {self.periods}; nQ = {self.crews};"
                f" most = {self.most};\ndemand = [{rows}];\nline = {opl_array(self.line)};\n"
                f"setupCost = {opl_array(self.setup_cost)};\n"
                f"holdCost = {opl_array(self.hold_cost)};\n"
                f"perCrew = {self.per_crew}; crewCost = {self.crew_cost};\n")
        return model, data

    def mathprog(self):
        """Each pair's logic through a binary small[q,v] per crew and value v below 2, 1
        exactly when crew[q] == v (else crew[q] >= 2): no two crews of a pair share a small
        value."""
        lines = [
            f"set P := 1..{self.products};", f"set T := 1..{self.periods};",
            f"set Q := 1..{self.crews};", f"param most := {self.most};",
            "set Pairs := setof{q in Q, r in Q: q < r} (q, r);", "set V := 0..1;",
            "param demand{P, T};", "param line{P};", "param setupCost{P};",
            "param holdCost{P};", f"param perCrew := {self.per_crew};",
            f"param crewCost := {self.crew_cost};",
            "var make{P, T} >= 0;", "var stock{P, T} >= 0;", "var setup{P, T} binary;",
            "var crew{Q} integer >= 0, <= most;", "var small{Q, V} binary;",
            "minimize cost: sum{p in P, t in T} (setupCost[p]*setup[p,t] + holdCost[p]*stock[p,t])"
            " + sum{q in Q} crewCost*crew[q];",
            "s.t. balance{p in P, t in T}:"
            " (if t > 1 then stock[p,t-1] else 0) + make[p,t] - stock[p,t] = demand[p,t];",
            "s.t. setupFirst{p in P, t in T}: make[p,t] <= line[p]*setup[p,t];",
            "s.t. capacity{t in T}: sum{p in P} make[p,t] <= perCrew*sum{q in Q} crew[q];",
            "s.t. oneSmall{q in Q}: sum{v in V} small[q,v] <= 1;",
            "s.t. atLeast{q in Q}:"
            " crew[q] >= sum{v in V} v*small[q,v] + 2*(1 - sum{v in V} small[q,v]);",
            "s.t. atMost{q in Q}:"
            " crew[q] <= sum{v in V} v*small[q,v] + most*(1 - sum{v in V} small[q,v]);",
            "s.t. differ{(q, r) in Pairs, v in V}: small[q,v] + small[r,v] <= 1;"]
        data = [mathprog_table("demand", self.demand), mathprog_vector("line", self.line),
                mathprog_vector("setupCost", self.setup_cost),
                mathprog_vector("holdCost", self.hold_cost)]
        return mathprog_text(lines, data)

    def brute_force(self):
        """Every crew point and setup plan, the production and stock of each by an LP."""
        import numpy as np
        from scipy.optimize import linprog
        best = None
        plans = list(itertools.product((0, 1), repeat=self.products * self.periods))
        for crew in itertools.product(range(self.most + 1), repeat=self.crews):
            if any(crew[q] == crew[r] and crew[q] < 2
                   for q, r in itertools.combinations(range(self.crews), 2)):
                continue
            for plan in plans:
                cost = self.plan_cost(np, linprog, sum(crew) * self.per_crew, plan)
                if cost is not None:
                    cost += self.crew_cost * sum(crew)
                    best = cost if best is None else min(best, cost)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)

    def plan_cost(self, np, linprog, capacity, plan):
        """The least setup and holding cost of a setup plan, None when no production meets
        the demand; columns make[p][t] then stock[p][t]."""
        n, periods = self.products * self.periods, self.periods
        c = np.concatenate([np.zeros(n), np.repeat(self.hold_cost, periods)])
        equal, rhs = np.zeros((n, 2 * n)), np.zeros(n)
        for p, t in itertools.product(range(self.products), range(periods)):
            k = p * periods + t
            equal[k, k], equal[k, n + k] = 1, -1
            if t:
                equal[k, n + k - 1] = 1
            rhs[k] = self.demand[p][t]
        within = np.zeros((periods, 2 * n))
        for p, t in itertools.product(range(self.products), range(periods)):
            within[t, p * periods + t] = 1
        highs = [self.line[p] * plan[p * periods + t]
                 for p in range(self.products) for t in range(periods)]
        done = linprog(c, A_ub=within, b_ub=np.full(periods, capacity), A_eq=equal, b_eq=rhs,
                       bounds=[(0, h) for h in highs] + [(0, None)] * n, method="highs")
        if done.status != 0:
            return None
        return done.fun + sum(self.setup_cost[p] * plan[p * periods + t]
                              for p in range(self.products) for t in range(periods))


class Spread:
    """`tasks` tasks of durations `dur` given to `workers` workers; minimise hi - lo (plus
    assignment costs when given), hi and lo non-negative floats above and below each load."""

    def __init__(self, dur, workers, cost=None):
        self.dur, self.workers, self.cost = list(dur), workers, cost

    def opl(self):
        lines = [f"int nT = {len(self.dur)}; int nW = {self.workers};",
                 "range T = 1..nT; range W = 1..nW;", f"int dur[T] = {opl_array(self.dur)};",
                 "dvar int w[T] in 1..nW; dvar float+ hi; dvar float+ lo;"]
        objective = "hi - lo"
        if self.cost:
            rows = ", ".join(opl_array(row) for row in self.cost)
            lines.append(f"int cost[T][W] = [{rows}];")
            objective += " + sum(t in T, k in W) cost[t][k]*(w[t] == k)"
        lines += [f"minimize {objective};", "subject to {",
                  "  forall(k in W) sum(t in T) dur[t]*(w[t] == k) <= hi;",
                  "  forall(k in W) sum(t in T) dur[t]*(w[t] == k) >= lo;", "}", ""]
        return "\n".join(lines), None

    def mathprog(self):
        lines = [f"set T := 1..{len(self.dur)};", f"set W := 1..{self.workers};",
                 "param dur{T};", "param cost{T, W}, default 0;", "var x{T, W} binary;",
                 "var hi >= 0;", "var lo >= 0;",
                 "minimize spread: hi - lo + sum{t in T, k in W} cost[t,k]*x[t,k];",
                 "s.t. given{t in T}: sum{k in W} x[t,k] = 1;",
                 "s.t. above{k in W}: sum{t in T} dur[t]*x[t,k] <= hi;",
                 "s.t. below{k in W}: sum{t in T} dur[t]*x[t,k] >= lo;"]
        data = [mathprog_vector("dur", self.dur)]
        if self.cost:
            data.append(mathprog_table("cost", self.cost))
        return mathprog_text(lines, data)

    def brute_force(self):
        best = None
        for point in itertools.product(range(self.workers), repeat=len(self.dur)):
            loads = [0] * self.workers
            for task, worker in enumerate(point):
                loads[worker] += self.dur[task]
            value = max(loads) - min(loads)
            if self.cost:
                value += sum(self.cost[t][k] for t, k in enumerate(point))
            best = value if best is None else min(best, value)
        return Reference("OPTIMAL", best)


class EmptyCover:
    """Binaries x[1..n] of given costs, each window of three in a row covered, and a row
    over the x[i] with i > 20: none, so the row reads 0 >= 1."""

    def __init__(self, cost):
        self.cost = list(cost)

    def opl(self):
        n = len(self.cost)
        return "\n".join([
            f"int n = {n}; range I = 1..n; range J = 1..n-2;",
            f"int cost[I] = {opl_array(self.cost)};", "dvar boolean x[I];",
            "minimize sum(i in I) cost[i]*x[i];", "subject to {",
            "  forall(j in J) sum(i in I: i >= j && i <= j + 2) x[i] >= 1;",
            "  sum(i in I: i > 20) x[i] >= 1;", "}", ""]), None

    def mathprog(self):
        n = len(self.cost)
        lines = [f"set I := 1..{n};", f"set J := 1..{n - 2};", "param cost{I};",
                 "var x{I} binary;", "minimize total: sum{i in I} cost[i]*x[i];",
                 "s.t. window{j in J}: sum{i in I: i >= j and i <= j + 2} x[i] >= 1;",
                 "s.t. late: sum{i in I: i > 20} x[i] >= 1;"]
        return mathprog_text(lines, [mathprog_vector("cost", self.cost)])

    def brute_force(self):
        n = len(self.cost)
        feasible = [point for point in itertools.product((0, 1), repeat=n)
                    if all(sum(point[j:j + 3]) >= 1 for j in range(n - 2))
                    and sum(point[20:]) >= 1]
        if not feasible:
            return Reference("INFEASIBLE", None)
        return Reference("OPTIMAL", min(sum(c * x for c, x in zip(self.cost, point))
                                        for point in feasible))


class StartCapacity:
    """Tasks of durations `dur` starting at integers s[i] in 0..`last_start`, each slot t of
    0..len(cap)-1 running at most cap[t] of them (a task runs in t where s <= t < s + d,
    through two comparisons), ending by a float makespan of at most `horizon`; minimise
    10 * makespan plus the starts weighted by `wt`. The twin starts each task through a
    binary per slot."""

    def __init__(self, dur, cap, wt, last_start, horizon):
        self.dur, self.cap, self.wt = list(dur), list(cap), list(wt)
        self.last_start, self.horizon = last_start, horizon

    def opl(self):
        model = f"""range I = 1..{len(self.dur)}; range T = 0..{len(self.cap) - 1};
int d[I] = ...; int cap[T] = ...; int wt[I] = ...;
dvar int s[I] in 0..{self.last_start};
dvar float makespan in 0..{self.horizon};
minimize 10 * makespan + sum(i in I) wt[i] * s[i];
subject to {{
  forall(t in T) sum(i in I) ((s[i] <= t) - (s[i] <= t - d[i])) <= cap[t];
  forall(i in I) s[i] + d[i] <= makespan;
}}
"""
        data = (f"d = {opl_array(self.dur)};\ncap = {opl_array(self.cap)};\n"
                f"wt = {opl_array(self.wt)};\n")
        return model, data

    def mathprog(self):
        lines = [f"set I := 1..{len(self.dur)};", f"set T := 0..{len(self.cap) - 1};",
                 f"set S := 0..{self.last_start};", "param d{I};", "param cap{T};",
                 "param wt{I};", "var x{I, S} binary;",
                 f"var makespan >= 0, <= {self.horizon};",
                 "minimize total: 10 * makespan + sum{i in I, u in S} wt[i] * u * x[i,u];",
                 "s.t. once{i in I}: sum{u in S} x[i,u] = 1;",
                 "s.t. held{t in T}: sum{i in I, u in S: u <= t and u > t - d[i]} x[i,u]"
                 " <= cap[t];",
                 "s.t. ends{i in I}: sum{u in S} u * x[i,u] + d[i] <= makespan;"]
        data = [mathprog_vector("d", self.dur), mathprog_vector("wt", self.wt),
                "param cap := " + " ".join(f"{t} {c}" for t, c in enumerate(self.cap)) + ";"]
        return mathprog_text(lines, data)

    def brute_force(self):
        best = None
        for starts in itertools.product(range(self.last_start + 1), repeat=len(self.dur)):
            running = [sum(1 for s, d in zip(starts, self.dur) if s <= t < s + d)
                       for t in range(len(self.cap))]
            makespan = max(s + d for s, d in zip(starts, self.dur))
            if makespan > self.horizon or any(r > c for r, c in zip(running, self.cap)):
                continue
            value = 10 * makespan + sum(w * s for w, s in zip(self.wt, starts))
            best = value if best is None else min(best, value)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class PairRewards:
    """Items of weights `w` put on machines 1..len(cap) (a[i], an integer), each machine's
    load within its capacity and below a float `busiest` of at most `most`; the pairs of
    `apart` on different machines; maximise -5 * busiest plus a reward for each pair of
    `rewards` ((reward, u, v)) on one machine. The twin assigns through a binary per item and
    machine."""

    def __init__(self, w, cap, apart, rewards, most):
        self.w, self.cap, self.apart, self.rewards, self.most = w, cap, apart, rewards, most

    def opl(self):
        n, k = len(self.w), len(self.cap)
        rewards = "".join(f" + {r} * (a[{u}] == a[{v}])" for r, u, v in self.rewards)
        model = f"""range I = 1..{n}; range K = 1..{k};
float w[I] = ...; float cap[K] = ...;
dvar int a[I] in 1..{k};
tuple E {{ int u; int v; }}
{{E}} Edges = ...;
dvar float busiest in 0..{self.most};
maximize -5 * busiest{rewards};
subject to {{
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= cap[k];
  forall(e in Edges) a[e.u] != a[e.v];
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= busiest;
}}
"""
        return model, items_data(self.w, self.cap, self.apart)

    def mathprog(self):
        n, k = len(self.w), len(self.cap)
        pairs = ", ".join(f"({u}, {v})" for u, v in self.apart)
        declarations, rewarded, together, reward_data = rewarded_pairs_twin(self.rewards)
        lines = [f"set I := 1..{n};", f"set K := 1..{k};", "param w{I};", "param cap{K};",
                 f"set Apart within I cross I := {{{pairs}}};", *declarations,
                 "var x{I, K} binary;", f"var busiest >= 0, <= {self.most};",
                 f"maximize total: -5 * busiest + {rewarded};",
                 "s.t. placed{i in I}: sum{k in K} x[i,k] = 1;",
                 "s.t. capacity{k in K}: sum{i in I} w[i] * x[i,k] <= cap[k];",
                 "s.t. loads{k in K}: sum{i in I} w[i] * x[i,k] <= busiest;",
                 "s.t. apart{(u, v) in Apart, k in K}: x[u,k] + x[v,k] <= 1;", together]
        data = [mathprog_vector("w", self.w), mathprog_vector("cap", self.cap), reward_data]
        return mathprog_text(lines, data)

    def brute_force(self):
        best = None
        machines = range(1, len(self.cap) + 1)
        for a in itertools.product(machines, repeat=len(self.w)):
            loads = [sum(w for w, m in zip(self.w, a) if m == k) for k in machines]
            if any(load > c for load, c in zip(loads, self.cap)) or max(loads) > self.most \
                    or any(a[u - 1] == a[v - 1] for u, v in self.apart):
                continue
            value = -5 * max(loads) + rewards_won(self.rewards, a)
            best = value if best is None else max(best, value)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class LoadPenalty:
    """Tasks of integer durations `dur` given to `workers` workers (who[t]), a float maxLoad
    above every load, `penalty` for each worker whose load reaches `over` (a comparison in
    the objective) and costs per task and worker; minimise their sum. The twin assigns
    through binaries, the penalty through a binary per worker."""

    def __init__(self, dur, workers, over, penalty, cost):
        self.dur, self.workers, self.over, self.penalty = list(dur), workers, over, penalty
        self.cost = cost

    def opl(self):
        rows = ", ".join(opl_array(row) for row in self.cost)
        load = "sum(t in T) dur[t] * (who[t] == w)"
        model = f"""range T = 1..{len(self.dur)}; range W = 1..{self.workers};
int dur[T] = ...; int cost[T][W] = ...; int over = ...;
dvar int who[T] in 1..{self.workers};
dvar float maxLoad;
minimize maxLoad + {self.penalty} * sum(w in W) ({load} >= over)
  + sum(t in T, w in W) cost[t][w] * (who[t] == w);
subject to {{
  forall(w in W) maxLoad >= {load};
}}
"""
        return model, f"dur = {opl_array(self.dur)};\ncost = [{rows}];\nover = {self.over};\n"

    def mathprog(self):
        lines = [f"set T := 1..{len(self.dur)};", f"set W := 1..{self.workers};",
                 "param dur{T};", "param cost{T, W};", "var x{T, W} binary;",
                 "var reached{W} binary;", "var maxLoad;",
                 "minimize total: maxLoad + "
                 f"{self.penalty} * sum{{w in W}} reached[w] + sum{{t in T, w in W}} cost[t,w] * x[t,w];",
                 "s.t. given{t in T}: sum{w in W} x[t,w] = 1;",
                 "s.t. above{w in W}: maxLoad >= sum{t in T} dur[t] * x[t,w];",
                 f"s.t. penalised{{w in W}}: sum{{t in T}} dur[t] * x[t,w] <= {self.over - 1}"
                 f" + {sum(self.dur)} * reached[w];"]
        return mathprog_text(lines, [mathprog_vector("dur", self.dur),
                                     mathprog_table("cost", self.cost)])

    def brute_force(self):
        best = None
        for who in itertools.product(range(self.workers), repeat=len(self.dur)):
            loads = [sum(d for d, w in zip(self.dur, who) if w == k)
                     for k in range(self.workers)]
            value = max(loads) + self.penalty * sum(load >= self.over for load in loads) + sum(
                self.cost[t][w] for t, w in enumerate(who))
            best = value if best is None else min(best, value)
        return Reference("OPTIMAL", best)


class OneMachine:
    """Jobs of durations `dur` starting at integers s[j] in `rel`[j]..`horizon` on one
    machine, no two overlapping (`!(... && ...)`); minimise w[j] for each job ending after
    due[j] plus half of the float lateness past the due dates. The twin orders each pair
    through a binary and big-M rows, and marks a late job through a binary."""

    def __init__(self, dur, due, rel, w, horizon):
        self.dur, self.due, self.rel, self.w = list(dur), list(due), list(rel), list(w)
        self.horizon = horizon

    def opl(self):
        model = f"""range J = 1..{len(self.dur)};
int H = ...; int dur[J] = ...; int due[J] = ...; int rel[J] = ...; float w[J] = ...;
dvar int start[J] in 0..H;
dvar float+ late[J];
minimize sum(j in J) w[j]*(start[j] + dur[j] > due[j]) + sum(j in J) 0.5*late[j];
subject to {{
  forall(a in J, b in J: a < b) !((start[a] + dur[a] > start[b]) && (start[b] + dur[b] > start[a]));
  forall(j in J) start[j] >= rel[j];
  forall(j in J) late[j] >= start[j] + dur[j] - due[j];
}}
"""
        data = (f"H = {self.horizon}; dur = {opl_array(self.dur)}; due = {opl_array(self.due)};"
                f" rel = {opl_array(self.rel)}; w = {opl_array(self.w)};\n")
        return model, data

    def mathprog(self):
        big = self.horizon + max(self.dur)
        lines = [f"set J := 1..{len(self.dur)};", "param dur{J};", "param due{J};",
                 "param rel{J};", "param w{J};",
                 f"var s{{J}} integer >= 0, <= {self.horizon};",
                 "var first{a in J, b in J: a < b} binary;", "var tardy{J} binary;",
                 "var late{J} >= 0;",
                 "minimize total: sum{j in J} w[j] * tardy[j] + sum{j in J} 0.5 * late[j];",
                 "s.t. released{j in J}: s[j] >= rel[j];",
                 "s.t. before{a in J, b in J: a < b}: "
                 f"s[a] + dur[a] <= s[b] + {big} * (1 - first[a,b]);",
                 "s.t. after{a in J, b in J: a < b}: "
                 f"s[b] + dur[b] <= s[a] + {big} * first[a,b];",
                 f"s.t. marked{{j in J}}: s[j] + dur[j] - due[j] <= {big} * tardy[j];",
                 "s.t. lateness{j in J}: late[j] >= s[j] + dur[j] - due[j];"]
        data = [mathprog_vector(name, values) for name, values in
                (("dur", self.dur), ("due", self.due), ("rel", self.rel), ("w", self.w))]
        return mathprog_text(lines, data)

    def brute_force(self):
        best = None
        jobs = range(len(self.dur))
        for starts in itertools.product(range(self.horizon + 1), repeat=len(self.dur)):
            ends = [s + d for s, d in zip(starts, self.dur)]
            if any(s < r for s, r in zip(starts, self.rel)) or any(
                    ends[a] > starts[b] and ends[b] > starts[a]
                    for a, b in itertools.combinations(jobs, 2)):
                continue
            value = sum(w for w, e, d in zip(self.w, ends, self.due) if e > d) + sum(
                0.5 * max(0, e - d) for e, d in zip(ends, self.due))
            best = value if best is None else min(best, value)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class ValuesUsed:
    """Items of weights `w` put on values 1..len(cap) (a[i], an integer), each value's load
    within its capacity, the pairs of `apart` on different values and a[u] + a[v] >= `least`
    for the pair (u, v) of `rule`; minimise the values used, each marked through
    `(a[i] == k) => used[k] == 1`. The twin assigns through a binary per item and value."""

    def __init__(self, w, cap, apart, rule, least):
        self.w, self.cap, self.apart, self.rule, self.least = w, cap, apart, rule, least

    def opl(self):
        n, k = len(self.w), len(self.cap)
        u, v = self.rule
        model = f"""range I = 1..{n}; range K = 1..{k};
float w[I] = ...; float cap[K] = ...;
dvar int a[I] in 1..{k};
tuple E {{ int u; int v; }}
{{E}} Edges = ...;
dvar boolean used[K];
minimize sum(k in K) used[k];
subject to {{
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= cap[k];
  forall(e in Edges) a[e.u] != a[e.v];
  a[{u}] + a[{v}] >= {self.least};
  forall(i in I, k in K) (a[i] == k) => used[k] == 1;
}}
"""
        return model, items_data(self.w, self.cap, self.apart)

    def mathprog(self):
        n, k = len(self.w), len(self.cap)
        u, v = self.rule
        pairs = ", ".join(f"({u}, {v})" for u, v in self.apart)
        lines = [f"set I := 1..{n};", f"set K := 1..{k};", "param w{I};", "param cap{K};",
                 f"set Apart within I cross I := {{{pairs}}};", "var x{I, K} binary;",
                 "var used{K} binary;", "minimize values: sum{k in K} used[k];",
                 "s.t. placed{i in I}: sum{k in K} x[i,k] = 1;",
                 "s.t. capacity{k in K}: sum{i in I} w[i] * x[i,k] <= cap[k];",
                 "s.t. apart{(p, q) in Apart, k in K}: x[p,k] + x[q,k] <= 1;",
                 f"s.t. rule: sum{{k in K}} k * (x[{u},k] + x[{v},k]) >= {self.least};",
                 "s.t. marked{i in I, k in K}: x[i,k] <= used[k];"]
        return mathprog_text(lines, [mathprog_vector("w", self.w),
                                     mathprog_vector("cap", self.cap)])

    def brute_force(self):
        best = None
        values = range(1, len(self.cap) + 1)
        u, v = self.rule
        for a in itertools.product(values, repeat=len(self.w)):
            loads = [sum(w for w, m in zip(self.w, a) if m == k) for k in values]
            if any(load > c for load, c in zip(loads, self.cap)) or any(
                    a[p - 1] == a[q - 1] for p, q in self.apart) or a[u - 1] + a[v - 1] < \
                    self.least:
                continue
            used = len(set(a))
            best = used if best is None else min(best, used)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class Machines:
    """Jobs of durations `dur` on `machines` machines (mach[j], an integer) starting at
    integers s[j] in `rel`[j]..`horizon`, no two on one machine overlapping
    (`!(... && ... && ...)`); minimise the weighted ends w[j] * (s[j] + dur[j]). The twin
    puts jobs on machines through binaries and orders each pair through a binary and big-M
    rows that hold where both are on one machine."""

    def __init__(self, dur, rel, w, machines, horizon):
        self.dur, self.rel, self.w = list(dur), list(rel), list(w)
        self.machines, self.horizon = machines, horizon

    def opl(self):
        model = f"""range J = 1..{len(self.dur)};
int H = ...; int dur[J] = ...; int rel[J] = ...; int w[J] = ...;
dvar int mach[J] in 1..{self.machines};
dvar int start[J] in 0..H;
minimize sum(j in J) w[j] * (start[j] + dur[j]);
subject to {{
  forall(a in J, b in J: a < b) !((mach[a] == mach[b]) && (start[a] + dur[a] > start[b]) && (start[b] + dur[b] > start[a]));
  forall(j in J) start[j] >= rel[j];
}}
"""
        data = (f"H = {self.horizon}; dur = {opl_array(self.dur)}; rel = {opl_array(self.rel)};"
                f" w = {opl_array(self.w)};\n")
        return model, data

    def mathprog(self):
        big = self.horizon + max(self.dur)
        lines = [f"set J := 1..{len(self.dur)};", f"set M := 1..{self.machines};",
                 "param dur{J};", "param rel{J};", "param w{J};",
                 f"var s{{J}} integer >= 0, <= {self.horizon};", "var on{J, M} binary;",
                 "var first{a in J, b in J: a < b} binary;",
                 "minimize total: sum{j in J} w[j] * (s[j] + dur[j]);",
                 "s.t. placed{j in J}: sum{m in M} on[j,m] = 1;",
                 "s.t. released{j in J}: s[j] >= rel[j];",
                 "s.t. before{a in J, b in J, m in M: a < b}: s[a] + dur[a] <= s[b] + "
                 f"{big} * (1 - first[a,b]) + {big} * (2 - on[a,m] - on[b,m]);",
                 "s.t. after{a in J, b in J, m in M: a < b}: s[b] + dur[b] <= s[a] + "
                 f"{big} * first[a,b] + {big} * (2 - on[a,m] - on[b,m]);"]
        data = [mathprog_vector(name, values) for name, values in
                (("dur", self.dur), ("rel", self.rel), ("w", self.w))]
        return mathprog_text(lines, data)

    def brute_force(self):
        """Each machine's jobs in every order, each started as early as its release and the
        job before allow (the weighted ends only grow with a start)."""
        best = None
        for mach in itertools.product(range(self.machines), repeat=len(self.dur)):
            total = 0
            for m in range(self.machines):
                costs = [self.sequence_cost(order) for order in
                         itertools.permutations(j for j, k in enumerate(mach) if k == m)]
                costs = [c for c in costs if c is not None]
                if not costs:
                    break
                total += min(costs)
            else:
                best = total if best is None else min(best, total)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)

    def sequence_cost(self, order):
        """The weighted ends of the jobs of `order` on one machine, or None past the horizon."""
        free, cost = 0, 0
        for j in order:
            start = max(free, self.rel[j])
            if start > self.horizon:
                return None
            free = start + self.dur[j]
            cost += self.w[j] * free
        return cost


TASK_DURATIONS = [2, 3, 4, 4, 9, 8, 1, 7, 3, 9]
BALANCE_DURATIONS = [5, 3, 8, 2, 7, 4, 6, 1, 9, 3, 5, 2]


class PairPenalties:
    """Items of integer weights `w` on values 1..`values` (a[i]), each value's load at most
    `cap`; maximise the rewards `rewards` ((reward, u, v)) of pairs on one value less
    `penalty` for each value whose load passes `level` (a binary over[k] with a big-M row),
    with a row a[i] + a[j] >= 2 for every pair, which every point holds. The twin assigns
    through a binary per item and value."""

    def __init__(self, w, values, cap, level, penalty, rewards):
        self.w, self.values, self.cap, self.level = w, values, cap, level
        self.penalty, self.rewards = penalty, rewards

    def opl(self):
        rewards = " + ".join(f"{r} * (a[{u}] == a[{v}])" for r, u, v in self.rewards)
        model = f"""range I = 1..{len(self.w)}; range K = 1..{self.values};
int w[I] = ...; int cap = ...; int level = ...;
dvar int a[I] in 1..{self.values};
dvar boolean over[K];
maximize {rewards} - {self.penalty} * sum(k in K) over[k];
subject to {{
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= cap;
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= level + {sum(self.w)} * over[k];
  forall(i in I, j in I: i < j) a[i] + a[j] >= 2;
}}
"""
        return model, f"w = {opl_array(self.w)};\ncap = {self.cap};\nlevel = {self.level};\n"

    def mathprog(self):
        declarations, rewarded, together, reward_data = rewarded_pairs_twin(self.rewards)
        lines = [f"set I := 1..{len(self.w)};", f"set K := 1..{self.values};", "param w{I};",
                 *declarations, "var x{I, K} binary;", "var over{K} binary;",
                 f"maximize total: {rewarded} - {self.penalty} * sum{{k in K}} over[k];",
                 "s.t. placed{i in I}: sum{k in K} x[i,k] = 1;",
                 f"s.t. capacity{{k in K}}: sum{{i in I}} w[i] * x[i,k] <= {self.cap};",
                 f"s.t. passed{{k in K}}: sum{{i in I}} w[i] * x[i,k] <= {self.level}"
                 f" + {sum(self.w)} * over[k];",
                 "s.t. pairs{i in I, j in I: i < j}: sum{k in K} k * (x[i,k] + x[j,k]) >= 2;",
                 together]
        return mathprog_text(lines, [mathprog_vector("w", self.w), reward_data])

    def brute_force(self):
        best = None
        values = range(1, self.values + 1)
        for a in itertools.product(values, repeat=len(self.w)):
            loads = [sum(w for w, v in zip(self.w, a) if v == k) for k in values]
            if max(loads) > self.cap:
                continue
            value = rewards_won(self.rewards, a) - \
                self.penalty * sum(load > self.level for load in loads)
            best = value if best is None else max(best, value)
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class BusiestApart:
    """Items of integer weights `w` on values 1..`values` (x[i]), the pairs of `apart` on
    different values, a load of at least `least` on value `marked`, each value's load at
    most an integer busiest, and `(x[i] == x[j]) <= 1` for every pair, which every point
    holds; minimise 3 * busiest. The twin assigns through a binary per item and value."""

    def __init__(self, w, values, apart, marked, least):
        self.w, self.values, self.apart, self.marked, self.least = w, values, apart, marked, least

    def opl(self):
        model = f"""range I = 1..{len(self.w)}; range K = 1..{self.values};
int w[I] = ...;
tuple E {{ int u; int v; }}
{{E}} Edges = ...;
dvar int x[I] in 1..{self.values};
dvar int+ busiest;
minimize 3 * busiest;
subject to {{
  forall(e in Edges) x[e.u] != x[e.v];
  sum(i in I) w[i] * (x[i] == {self.marked}) >= {self.least};
  forall(k in K) sum(i in I) w[i] * (x[i] == k) <= busiest;
  forall(i in I, j in I: i < j) (x[i] == x[j]) <= 1;
}}
"""
        edges = ", ".join(f"<{u}, {v}>" for u, v in self.apart)
        return model, f"w = {opl_array(self.w)};\nEdges = {{{edges}}};\n"

    def mathprog(self):
        pairs = ", ".join(f"({u}, {v})" for u, v in self.apart)
        lines = [f"set I := 1..{len(self.w)};", f"set K := 1..{self.values};", "param w{I};",
                 f"set Apart within I cross I := {{{pairs}}};", "var x{I, K} binary;",
                 "var busiest integer >= 0;", "minimize spread: 3 * busiest;",
                 "s.t. placed{i in I}: sum{k in K} x[i,k] = 1;",
                 "s.t. apart{(p, q) in Apart, k in K}: x[p,k] + x[q,k] <= 1;",
                 f"s.t. marked: sum{{i in I}} w[i] * x[i,{self.marked}] >= {self.least};",
                 "s.t. load{k in K}: sum{i in I} w[i] * x[i,k] <= busiest;"]
        return mathprog_text(lines, [mathprog_vector("w", self.w)])

    def brute_force(self):
        best = None
        values = range(1, self.values + 1)
        for x in itertools.product(values, repeat=len(self.w)):
            loads = [sum(w for w, m in zip(self.w, x) if m == k) for k in values]
            if any(x[p - 1] == x[q - 1] for p, q in self.apart) or \
                    loads[self.marked - 1] < self.least:
                continue
            best = 3 * max(loads) if best is None else min(best, 3 * max(loads))
        return Reference("INFEASIBLE", None) if best is None else Reference("OPTIMAL", best)


class SlotPenalties:
    """Items of integer weights `w` on slots 1..`slots` (slot[i]), each slot's load an integer
    variable summed from the items' comparisons with it, a binary over[k] with a big-M row
    load[k] <= thr[k] + sum(w) * over[k] for each slot, and `(slot[i] == slot[j]) <= 1` for
    every pair, which every point holds; maximise the rewards `rewards` ((reward, u, v)) of
    pairs on one slot less `penalty` for each slot over its threshold. The twin assigns
    through a binary per item and slot."""

    def __init__(self, w, slots, thr, penalty, rewards):
        self.w, self.slots, self.thr, self.penalty, self.rewards = w, slots, thr, penalty, rewards

    def opl(self):
        rewards = " + ".join(f"{r} * (slot[{u}] == slot[{v}])" for r, u, v in self.rewards)
        total = sum(self.w)
        model = f"""range I = 1..{len(self.w)}; range K = 1..{self.slots};
int w[I] = ...; int thr[K] = ...;
dvar int slot[I] in 1..{self.slots};
dvar boolean over[K];
dvar int load[K] in 0..{total};
maximize {rewards} - {self.penalty} * sum(k in K) over[k];
subject to {{
  forall(k in K) load[k] == sum(i in I) w[i] * (slot[i] == k);
  forall(k in K) load[k] <= thr[k] + {total} * over[k];
  forall(i in I, j in I: i < j) (slot[i] == slot[j]) <= 1;
}}
"""
        return model, f"w = {opl_array(self.w)};\nthr = {opl_array(self.thr)};\n"

    def mathprog(self):
        declarations, rewarded, together, reward_data = rewarded_pairs_twin(self.rewards)
        lines = [f"set I := 1..{len(self.w)};", f"set K := 1..{self.slots};", "param w{I};",
                 "param thr{K};", *declarations, "var x{I, K} binary;", "var over{K} binary;",
                 f"maximize total: {rewarded} - {self.penalty} * sum{{k in K}} over[k];",
                 "s.t. placed{i in I}: sum{k in K} x[i,k] = 1;",
                 f"s.t. passed{{k in K}}: sum{{i in I}} w[i] * x[i,k] <= thr[k]"
                 f" + {sum(self.w)} * over[k];", together]
        data = [mathprog_vector("w", self.w), mathprog_vector("thr", self.thr), reward_data]
        return mathprog_text(lines, data)

    def brute_force(self):
        best = None
        slots = range(1, self.slots + 1)
        for a in itertools.product(slots, repeat=len(self.w)):
            loads = [sum(w for w, v in zip(self.w, a) if v == k) for k in slots]
            value = rewards_won(self.rewards, a) - \
                self.penalty * sum(load > t for load, t in zip(loads, self.thr))
            best = value if best is None else max(best, value)
        return Reference("OPTIMAL", best)


def balance_costs(tasks, workers, seed=52):
    rng = random.Random(f"balance/{seed}")
    return [[rng.choice([0, 1, 2, 3]) for _ in range(workers)] for _ in range(tasks)]


# (name, model, answer known beforehand or None)
NAMED = [
    ("lot sizing 400", LotSizing(400), None),
    ("lot sizing 800", LotSizing(800), None),
    ("hi - lo, 10 tasks", Spread(TASK_DURATIONS, 5), Reference("OPTIMAL", 2)),
    ("hi - lo, 9 tasks", Spread(TASK_DURATIONS[:9], 5), None),
    ("balance float+ loads", Spread(BALANCE_DURATIONS, 4, balance_costs(12, 4)), None),
    ("empty filtered cover", EmptyCover([3, 5, 2, 4, 6, 1, 7, 3, 2, 5]),
     Reference("INFEASIBLE", None)),
    ("12 starts, capacity 2", StartCapacity([3, 2, 2, 3, 3, 2, 2, 3, 3, 3, 2, 2], [2] * 14,
                                            [1] * 11 + [0], 10, 14),
     Reference("INFEASIBLE", None)),
    ("12 items, pair rewards", PairRewards([1, 1, 1.5] + [1] * 9, [4] * 5,
                                           list(itertools.combinations(range(1, 6), 2)),
                                           [(4, 1, 10), (1, 7, 12), (4, 1, 4), (4, 2, 6)], 13.5),
     Reference("OPTIMAL", -6)),
    ("10 tasks, 3 workers, penalties", LoadPenalty([3, 4, 8, 4, 9, 6, 1, 9, 2, 3], 3, 16, 10,
                                                   [[0] * 3] * 10), Reference("OPTIMAL", 29)),
    ("balance 10 tasks, 5 workers, costs", Spread(
        [7, 1, 5, 9, 8, 7, 5, 8, 6, 4], 5,
        [[2, 1, 0, 2, 1], [2, 0, 0, 2, 3], [0, 2, 3, 2, 1], [3, 3, 2, 0, 0], [0, 3, 0, 3, 2],
         [1, 2, 0, 1, 1], [1, 1, 3, 0, 0], [2, 3, 0, 2, 2], [0, 2, 1, 2, 3], [0, 3, 2, 1, 2]]),
     Reference("OPTIMAL", 9)),
    ("5 jobs, one machine", OneMachine([3, 2, 4, 1, 3], [5, 4, 12, 6, 9], [0, 1, 0, 2, 3],
                                       [2, 1.5, 3, 1, 2.5], 16), Reference("OPTIMAL", 5.5)),
    ("16 items on 5 values, values used", ValuesUsed(
        [2] * 16, [7] * 5, list(itertools.combinations(range(1, 6), 2)), (10, 3), 6),
     Reference("INFEASIBLE", None)),
    # At most 4 items fit a value, so 14 need 4 values; the answer's point uses 4.
    ("14 items on 5 values, edges, values used", ValuesUsed(
        [2] * 14, [8] * 5, [(1, 2), (1, 3), (2, 3), (3, 4), (4, 5), (5, 6), (6, 7), (2, 8), (8, 9)],
        (14, 3), 3), Reference("OPTIMAL", 4)),
    ("5 jobs, 3 machines", Machines([4, 3, 5, 2, 6], [0, 1, 0, 2, 3], [2, 1, 3, 1, 2], 3, 20),
     Reference("OPTIMAL", 53)),
    ("6 jobs, one machine", OneMachine([2, 3, 1, 4, 2, 3], [4, 6, 3, 12, 8, 10],
                                       [0, 0, 1, 2, 0, 3], [2, 1.5, 1, 3, 2.5, 1], 18), None),
    # The rows over every pair hide that the values are interchangeable unless they are seen
    # to hold everywhere.
    ("7 items on 6 values, pairs and penalties", PairPenalties(
        [3, 6, 6, 3, 4, 6, 5], 6, 14, 6, 8,
        [(4, 4, 5), (2, 2, 5), (2, 4, 7), (2, 2, 4), (4, 2, 3), (1, 6, 7), (1, 5, 7), (2, 3, 6),
         (1, 3, 7), (3, 5, 6)]), Reference("OPTIMAL", 0)),
    # The comparisons of every pair, read by no row left, would make HiGHS's problem over the
    # values as binaries three times the model's: a column per pair of values of each pair.
    ("7 items on 6 values apart, busiest", BusiestApart(
        [3] * 7, 6, [(1, 2), (2, 3), (3, 4), (4, 5), (5, 6), (6, 7)], 2, 2),
     Reference("OPTIMAL", 18)),
    # Each slot's load an integer variable of 24 values: with a value column per value,
    # HiGHS's solves over the search space took several times the plain run.
    ("7 items on 6 slots, loads over thresholds", SlotPenalties(
        [5, 4, 4, 3, 3, 2, 2], 6, [7] * 6, 9,
        [(4, 1, 4), (2, 2, 7), (2, 4, 7), (2, 1, 3), (1, 3, 5), (1, 1, 7), (2, 3, 4), (1, 2, 4)]),
     Reference("OPTIMAL", 6)),
]

# The same shapes small enough to enumerate, for the self-check.
TINY = [
    ("tiny lot sizing", LotSizing(2, products=2, crews=3, most=2, seed=7, per_crew=40)),
    ("tiny hi - lo", Spread([2, 3, 4, 4, 9, 1], 3)),
    ("tiny balance", Spread([5, 3, 8, 2, 7, 4], 3, balance_costs(6, 3))),
    ("tiny empty cover", EmptyCover([3, 5, 2, 4, 6, 1, 7, 3, 2, 5])),
    ("tiny starts", StartCapacity([2, 3, 1, 2], [1, 2, 2, 1, 2, 1], [1, 2, 0, 1], 4, 6)),
    ("tiny penalties", LoadPenalty([3, 4, 8, 4, 9, 6], 3, 12, 10, balance_costs(6, 3))),
    ("tiny pair rewards", PairRewards([1, 1.5, 1, 1, 1], [3, 3, 2], [(1, 2)],
                                      [(2, 1, 3), (1, 2, 4), (3, 3, 5)], 3)),
    ("tiny values used", ValuesUsed([2] * 6, [5, 5, 4], [(1, 2)], (1, 3), 5)),
    ("tiny machines", Machines([3, 2, 4, 2], [0, 1, 0, 2], [2, 1, 3, 1], 2, 6)),
    ("tiny one machine", OneMachine([3, 2, 1, 2], [3, 4, 2, 6], [0, 1, 0, 2], [2, 1.5, 1, 3],
                                    7)),
    ("tiny pairs and penalties", PairPenalties([3, 6, 3, 4, 5], 4, 10, 6, 4,
                                               [(3, 1, 2), (2, 2, 3), (4, 3, 5), (1, 1, 4)])),
    ("tiny busiest apart", BusiestApart([3, 2, 3, 1, 2], 4, [(1, 2), (2, 3)], 2, 3)),
    ("tiny loads over thresholds", SlotPenalties([3, 2, 3, 2], 3, [4, 4, 4], 3,
                                                 [(2, 1, 2), (1, 2, 3), (3, 1, 4)])),
]
