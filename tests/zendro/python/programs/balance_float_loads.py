# The generator's program (comparison binaries past 64 integer columns) for:
# int dur[1..5] = [2, 6, 2, 4, 3]; dvar int who[1..5] in 1..2; dvar float+ maxLoad; dvar float+ minLoad; minimize maxLoad - minLoad; forall(w in 1..2) maxLoad >= sum(t in 1..5) dur[t]*(who[t] == w); forall(w in 1..2) minLoad <= sum(t in 1..5) dur[t]*(who[t] == w);
model = gp.Model('OPLModel')

# Decision Variables and Parameters
dur = [2, 6, 2, 4, 3]
who = model.addVars(range(1, 5 + 1), vtype=GRB.INTEGER, name='who', lb=1, ub=2)
maxLoad = model.addVar(vtype=GRB.CONTINUOUS, name='maxLoad', lb=0)
minLoad = model.addVar(vtype=GRB.CONTINUOUS, name='minLoad', lb=0)

model.update()

model.setObjective((maxLoad - minLoad), GRB.MINIMIZE)

# Constraints
for w in range(1, 2 + 1):
    _cmp_expr_1 = {}
    for t in range(1, 5 + 1):
        _cmp_expr_1[(t,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (who[t] == w) -> _cmp_expr_1[(t,)] with M=2.0
        model.addConstr(who[t] - w <= 0.25 + 2.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq1__cmp_expr_1[(t,)]' )
        model.addConstr(w - who[t] <= 0.25 + 2.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq2__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w >= -0.25 - 2.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq3__cmp_expr_1[(t,)]' )
        model.addConstr(w - who[t] >= -0.25 - 2.0 * (1 - _cmp_expr_1[(t,)]), name='aux_reify_eq4__cmp_expr_1[(t,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_1[(t,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w <= -0.75 + 2.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(t,)]' )
        model.addConstr(who[t] - w >= 0.75 - 2.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(t,)]' )
    model.addConstr(maxLoad >= gp.quicksum((dur[((t) - 1)] * _cmp_expr_1[(t,)]) for t in range(1, 5 + 1)), name='c0_w')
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
    model.addConstr(minLoad <= gp.quicksum((dur[((t) - 1)] * _cmp_expr_2[(t,)]) for t in range(1, 5 + 1)), name='c1_w')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
