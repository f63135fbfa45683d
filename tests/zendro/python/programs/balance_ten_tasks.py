# The generator's program (HiGHS's solves disagree, and the big-M rows leave the comparisons'
# binaries free until each variable is fixed) for:
# int dur[1..10] = [3, 6, 6, 2, 6, 4, 4, 3, 4, 3]; dvar int who[1..10] in 1..3; dvar float+ 
# maxLoad; dvar float+ minLoad; minimize -minLoad; subject to { forall(w in 1..3) maxLoad >= sum(t 
# in 1..10) dur[t]*(who[t] == w); forall(w in 1..3) minLoad <= sum(t in 1..10) dur[t]*(who[t] == 
# w); } 
model = gp.Model('OPLModel')

# Decision Variables and Parameters
dur = [3, 6, 6, 2, 6, 4, 4, 3, 4, 3]
who = model.addVars(range(1, 10 + 1), vtype=GRB.INTEGER, name='who', lb=1, ub=3)
maxLoad = model.addVar(vtype=GRB.CONTINUOUS, name='maxLoad', lb=0)
minLoad = model.addVar(vtype=GRB.CONTINUOUS, name='minLoad', lb=0)

model.update()

model.setObjective(-(minLoad), GRB.MINIMIZE)

# Constraints
for w in range(1, 3 + 1):
    _cmp_expr_1 = {}
    for t in range(1, 10 + 1):
        _cmp_expr_1[(t,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (who[t] == w) -> _cmp_expr_1[(t,)] with M=3.0
        model.addConstr(who[t] - w <= 0.25 + 3.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq1__cmp_expr_1[(t,)]' )
        model.addConstr(w - who[t] <= 0.25 + 3.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq2__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w >= -0.25 - 3.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq3__cmp_expr_1[(t,)]' )
        model.addConstr(w - who[t] >= -0.25 - 3.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq4__cmp_expr_1[(t,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_1[(t,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(t,)]' )
    model.addConstr(maxLoad >= gp.quicksum((dur[((t) - 1)] * _cmp_expr_1[(t,)]) for t in range(1, 10 + 1)), name='c0_w')
for w in range(1, 3 + 1):
    _cmp_expr_2 = {}
    for t in range(1, 10 + 1):
        _cmp_expr_2[(t,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (who[t] == w) -> _cmp_expr_2[(t,)] with M=3.0
        model.addConstr(who[t] - w <= 0.25 + 3.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq1__cmp_expr_2[(t,)]' )
        model.addConstr(w - who[t] <= 0.25 + 3.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq2__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w >= -0.25 - 3.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq3__cmp_expr_2[(t,)]' )
        model.addConstr(w - who[t] >= -0.25 - 3.0 * (1 - _cmp_expr_2[(t,)]), name='aux_reify_eq4__cmp_expr_2[(t,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_2[(t,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2[(t,)]' )
        model.addConstr(who[t] - w >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2[(t,)]' )
    model.addConstr(minLoad <= gp.quicksum((dur[((t) - 1)] * _cmp_expr_2[(t,)]) for t in range(1, 10 + 1)), name='c1_w')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
