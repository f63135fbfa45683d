# The generator's program (HiGHS's reduced-cost fixing at the root fixes a binary away from the
# optimum, with and without presolve) for:
# float dur[1..5] = [2.5, 3, 9, 1, 2.5]; float cost[1..5][1..2] = [[1, 5], [0.5, 0], [0.5, 2], [1, 2], [2, 5]]; dvar int who[1..5] in 1..2; dvar float+ minLoad; maximize - sum(t in 1..5, w in 1..2) cost[t][w]*(who[t] == w) + minLoad; forall(w in 1..2) minLoad <= sum(t in 1..5) 0.5*dur[t]*(who[t] == w); who[1] == 1; who[4] == 1;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
dur = [2.5, 3, 9, 1, 2.5]
cost = {(1, 1): 1, (1, 2): 5, (2, 1): 0.5, (2, 2): 0, (3, 1): 0.5, (3, 2): 2, (4, 1): 1, (4, 2): 2, (5, 1): 2, (5, 2): 5}
who = model.addVars(range(1, 5 + 1), vtype=GRB.INTEGER, name='who', lb=1, ub=2)
minLoad = model.addVar(vtype=GRB.CONTINUOUS, name='minLoad', lb=0)

model.update()

_cmp_expr_1 = {}
import itertools  # needed for multi-index forall
for t, w in itertools.product(range(1, 5 + 1), range(1, 2 + 1)):
    _cmp_expr_1[(t, w)] = model.addVar(vtype=GRB.BINARY)
    # Reify (who[t] == w) -> _cmp_expr_1[(t, w)] with M=2.0
    model.addConstr(who[t] - w <= 0.25 + 2.0 * (1 - _cmp_expr_1[(t, w)]), name='aux_reify_eq1__cmp_expr_1[(t, w)]' )
    model.addConstr(w - who[t] <= 0.25 + 2.0 * (1 - _cmp_expr_1[(t, w)]), name='aux_reify_eq2__cmp_expr_1[(t, w)]' )
    model.addConstr(who[t] - w >= -0.25 - 2.0 * (1 - _cmp_expr_1[(t, w)]), name='aux_reify_eq3__cmp_expr_1[(t, w)]' )
    model.addConstr(w - who[t] >= -0.25 - 2.0 * (1 - _cmp_expr_1[(t, w)]), name='aux_reify_eq4__cmp_expr_1[(t, w)]' )
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(_cmp_expr_1[(t, w)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(t, w)]' )
    model.addConstr(who[t] - w <= -0.75 + 2.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(t, w)]' )
    model.addConstr(who[t] - w >= 0.75 - 2.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(t, w)]' )
model.setObjective((-(gp.quicksum((cost[(t, w)] * _cmp_expr_1[(t, w)]) for t in range(1, 5 + 1) for w in range(1, 2 + 1))) + minLoad), GRB.MAXIMIZE)

# Constraints
for w in range(1, 2 + 1):
    _cmp_expr_2 = {}
    for t in range(1, 5 + 1):
        _cmp_expr_2[(t,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (who[t] == w) -> _cmp_expr_2[(t,)] with M=2.0
        model.addConstr(who[t] - w <= 0.25 + 2.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq1__cmp_expr_2[(t,)]' )
        model.addConstr(w - who[t] <= 0.25 + 2.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq2__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w >= -0.25 - 2.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq3__cmp_expr_2[(t,)]' )
        model.addConstr(w - who[t] >= -0.25 - 2.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq4__cmp_expr_2[(t,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_2[(t,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w <= -0.75 + 2.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w >= 0.75 - 2.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2[(t,)]' )
    model.addConstr(minLoad <= gp.quicksum(((0.5 * dur[((t) - 1)]) * _cmp_expr_2[(t,)]) for t in range(1, 5 + 1)), name='c0_w')
model.addConstr(who[1] == 1, name='c1')
model.addConstr(who[4] == 1, name='c2')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
