# The generator's program (the layer's first search runs out of its budget of work at half and
# at the usual budgets, where HiGHS's solves then settle the answer; at twice the budgets the
# search settles it) for:
# range J = 1..6; int w[J] = [2, 3, 4, 4, 4, 3]; dvar int pos[J] in 1..6; minimize sum(j in J)
# w[j] * pos[j] + 5 * (pos[2] == pos[6] + 1) + 6 * (pos[3] == pos[4] + 1); subject to {
# forall(i in J, j in J: i < j) pos[i] != pos[j]; }
w = {1: 2, 2: 3, 3: 4, 4: 4, 5: 4, 6: 3}
model = gp.Model('OPLModel')

# Decision Variables and Parameters
J = 6
pos = model.addVars(range(1, J + 1), vtype=GRB.INTEGER, name='pos', lb=1, ub=6)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (pos[2] == (pos[6] + 1)) -> _cmp_expr_1 with M=7.0
model.addConstr(pos[2] - (pos[6] + 1) <= 0.25 + 7.0 * (1 - _cmp_expr_1), name='aux_reify_eq1__cmp_expr_1' )
model.addConstr((pos[6] + 1) - pos[2] <= 0.25 + 7.0 * (1 - _cmp_expr_1), name='aux_reify_eq2__cmp_expr_1' )
model.addConstr(pos[2] - (pos[6] + 1) >= -0.25 - 7.0 * (1 - _cmp_expr_1), name='aux_reify_eq3__cmp_expr_1' )
model.addConstr((pos[6] + 1) - pos[2] >= -0.25 - 7.0 * (1 - _cmp_expr_1), name='aux_reify_eq4__cmp_expr_1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_1 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1' )
model.addConstr(pos[2] - (pos[6] + 1) <= -0.75 + 7.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1' )
model.addConstr(pos[2] - (pos[6] + 1) >= 0.75 - 7.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1' )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify (pos[3] == (pos[4] + 1)) -> _cmp_expr_2 with M=7.0
model.addConstr(pos[3] - (pos[4] + 1) <= 0.25 + 7.0 * (1 - _cmp_expr_2), name='aux_reify_eq1__cmp_expr_2' )
model.addConstr((pos[4] + 1) - pos[3] <= 0.25 + 7.0 * (1 - _cmp_expr_2), name='aux_reify_eq2__cmp_expr_2' )
model.addConstr(pos[3] - (pos[4] + 1) >= -0.25 - 7.0 * (1 - _cmp_expr_2), name='aux_reify_eq3__cmp_expr_2' )
model.addConstr((pos[4] + 1) - pos[3] >= -0.25 - 7.0 * (1 - _cmp_expr_2), name='aux_reify_eq4__cmp_expr_2' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_2 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2' )
model.addConstr(pos[3] - (pos[4] + 1) <= -0.75 + 7.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2' )
model.addConstr(pos[3] - (pos[4] + 1) >= 0.75 - 7.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2' )
model.setObjective((gp.quicksum((w[j] * pos[j]) for j in range(1, 6 + 1)) + (5 * _cmp_expr_1) + (6 * _cmp_expr_2)), GRB.MINIMIZE)

# Constraints
for i, j in itertools.product(range(1, 6 + 1), range(1, 6 + 1)):
    if (i < j):
        neq_flag_c0_i_j = model.addVar(vtype=GRB.BINARY)
        model.addConstr(pos[i] - pos[j] + 6.0 * neq_flag_c0_i_j >= 0.75, name='c0_i_j_neq1')
        model.addConstr(pos[j] - pos[i] + 6.0 * (1 - neq_flag_c0_i_j) >= 0.75, name='c0_i_j_neq2')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
