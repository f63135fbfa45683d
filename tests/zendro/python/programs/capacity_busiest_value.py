# The generator's program (a capacity assignment, optimum 6) for:
# dvar int a[1..9] in 1..4; dvar float busiest; minimize busiest; forall(k in 1..4) sum(i in 1..9) 2*(a[i] == k) <= 6; a[1], a[2], a[3], a[4] pairwise !=; a[6] != 2; forall(k in 1..4) sum(i in 1..9) 2*(a[i] == k) <= busiest;
Edges = [(1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]
w = {1: 2, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 7: 2, 8: 2, 9: 2}
cap = {1: 6, 2: 6, 3: 6, 4: 6}
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 9
K = 4
a = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='a', lb=1, ub=4)
busiest = model.addVar(vtype=GRB.CONTINUOUS, name='busiest', lb=-GRB.INFINITY)

model.update()

model.setObjective(busiest, GRB.MINIMIZE)

# Constraints
for k in range(1, 4 + 1):
    _cmp_expr_1 = {}
    for i in range(1, 9 + 1):
        _cmp_expr_1[(i,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (a[i] == k) -> _cmp_expr_1[(i,)] with M=4.0
        model.addConstr(a[i] - k <= 0.25 + 4.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq1__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] <= 0.25 + 4.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq2__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= -0.25 - 4.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq3__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] >= -0.25 - 4.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq4__cmp_expr_1[(i,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_1[(i,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(i,)]' )
    model.addConstr(gp.quicksum((w[i] * _cmp_expr_1[(i,)]) for i in range(1, 9 + 1)) <= cap[k], name='c0_k')
for e in Edges:
    neq_flag_c1_e = model.addVar(vtype=GRB.BINARY)
    model.addConstr(a[(e['u'] if isinstance(e, dict) else e[0])] - a[(e['v'] if isinstance(e, dict) else e[1])] + 4.0 * neq_flag_c1_e >= 0.75, name='c1_e_neq1')
    model.addConstr(a[(e['v'] if isinstance(e, dict) else e[1])] - a[(e['u'] if isinstance(e, dict) else e[0])] + 4.0 * (1 - neq_flag_c1_e) >= 0.75, name='c1_e_neq2')
neq_flag_c2 = model.addVar(vtype=GRB.BINARY, name='neq_flag_c2')
model.addConstr(a[6] - 2 + 3.0 * neq_flag_c2 >= 0.75, name='c2_neq1')
model.addConstr(2 - a[6] + 3.0 * (1 - neq_flag_c2) >= 0.75, name='c2_neq2')
for k in range(1, 4 + 1):
    _cmp_expr_2 = {}
    for i in range(1, 9 + 1):
        _cmp_expr_2[(i,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (a[i] == k) -> _cmp_expr_2[(i,)] with M=4.0
        model.addConstr(a[i] - k <= 0.25 + 4.0 * (1 - _cmp_expr_2[(i,)]), name='aux_reify_eq1__cmp_expr_2[(i,)]' )
        model.addConstr(k - a[i] <= 0.25 + 4.0 * (1 - _cmp_expr_2[(i,)]), name='aux_reify_eq2__cmp_expr_2[(i,)]' )
        model.addConstr(a[i] - k >= -0.25 - 4.0 * (1 - _cmp_expr_2[(i,)]), name='aux_reify_eq3__cmp_expr_2[(i,)]' )
        model.addConstr(k - a[i] >= -0.25 - 4.0 * (1 - _cmp_expr_2[(i,)]), name='aux_reify_eq4__cmp_expr_2[(i,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_2[(i,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2[(i,)]' )
        model.addConstr(a[i] - k <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2[(i,)]' )
        model.addConstr(a[i] - k >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2[(i,)]' )
    model.addConstr(gp.quicksum((w[i] * _cmp_expr_2[(i,)]) for i in range(1, 9 + 1)) <= busiest, name='c3_k')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
