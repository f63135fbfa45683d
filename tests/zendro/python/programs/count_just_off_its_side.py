# The generator's program (a reified count whose side lies 1.3e-7 off the values it takes:
# infeasible, as the point check reads it) for:
# int w[1..20] = [1, 2, 3, ...]; dvar int x[1..20] in 0..3; minimize sum(i) i * x[i]; sum(i) w[i] * (x[i] == 1) == 12.99999987;
w = {1: 1, 2: 2, 3: 3, 4: 1, 5: 2, 6: 3, 7: 1, 8: 2, 9: 3, 10: 1, 11: 2, 12: 3, 13: 1, 14: 2, 15: 3, 16: 1, 17: 2, 18: 3, 19: 1, 20: 2}
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 20
x = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='x', lb=0, ub=3)

model.update()

model.setObjective(gp.quicksum((i * x[i]) for i in range(1, 20 + 1)), GRB.MINIMIZE)

# Constraints
_cmp_expr_1 = {}
for i in range(1, 20 + 1):
    _cmp_expr_1[(i,)] = model.addVar(vtype=GRB.BINARY)
    # Reify (x[i] == 1) -> _cmp_expr_1[(i,)] with M=3.0
    model.addConstr(x[i] - 1 <= 0.25 + 3.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq1__cmp_expr_1[(i,)]' )
    model.addConstr(1 - x[i] <= 0.25 + 3.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq2__cmp_expr_1[(i,)]' )
    model.addConstr(x[i] - 1 >= -0.25 - 3.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq3__cmp_expr_1[(i,)]' )
    model.addConstr(1 - x[i] >= -0.25 - 3.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq4__cmp_expr_1[(i,)]' )
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(_cmp_expr_1[(i,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(i,)]' )
    model.addConstr(x[i] - 1 <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(i,)]' )
    model.addConstr(x[i] - 1 >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(i,)]' )
model.addConstr(gp.quicksum((w[i] * _cmp_expr_1[(i,)]) for i in range(1, 20 + 1)) == 12.99999987, name='c0')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
