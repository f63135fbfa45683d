# The generator's program (comparison binaries past 64 integer columns) for:
# dvar int slot[1..7] in 1..3; dvar float busiest; minimize 4*(slot[1] == slot[2]) + 1.5*busiest; forall(t in 1..3) busiest >= sum(c in 1..7) (slot[c] == t);
model = gp.Model('OPLModel')

# Decision Variables and Parameters
slot = model.addVars(range(1, 7 + 1), vtype=GRB.INTEGER, name='slot', lb=1, ub=3)
busiest = model.addVar(vtype=GRB.CONTINUOUS, name='busiest', lb=-GRB.INFINITY)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[1] == slot[2]) -> _cmp_expr_1 with M=3.0
model.addConstr(slot[1] - slot[2] <= 0.25 + 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq1__cmp_expr_1' )
model.addConstr(slot[2] - slot[1] <= 0.25 + 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq2__cmp_expr_1' )
model.addConstr(slot[1] - slot[2] >= -0.25 - 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq3__cmp_expr_1' )
model.addConstr(slot[2] - slot[1] >= -0.25 - 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq4__cmp_expr_1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_1 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1' )
model.addConstr(slot[1] - slot[2] <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1' )
model.addConstr(slot[1] - slot[2] >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1' )
model.setObjective(((4 * _cmp_expr_1) + (1.5 * busiest)), GRB.MINIMIZE)

# Constraints
for t in range(1, 3 + 1):
    _cmp_sum_list_1 = []  # auxiliaries for sum of comparisons
    for c in range(1, 7 + 1):
        cmp_aux_1_c = model.addVar(vtype=GRB.BINARY)  # reified (slot[c] == t)
        # Reify (slot[c] == t) -> cmp_aux_1_c with M=3.0
        model.addConstr(slot[c] - t <= 0.25 + 3.0 * (1 - cmp_aux_1_c), name='aux_reify_eq1_cmp_aux_1_c' )
        model.addConstr(t - slot[c] <= 0.25 + 3.0 * (1 - cmp_aux_1_c), name='aux_reify_eq2_cmp_aux_1_c' )
        model.addConstr(slot[c] - t >= -0.25 - 3.0 * (1 - cmp_aux_1_c), name='aux_reify_eq3_cmp_aux_1_c' )
        model.addConstr(t - slot[c] >= -0.25 - 3.0 * (1 - cmp_aux_1_c), name='aux_reify_eq4_cmp_aux_1_c' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(cmp_aux_1_c + _eq_below + _eq_above == 1, name='aux_reify_eq5_cmp_aux_1_c' )
        model.addConstr(slot[c] - t <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6_cmp_aux_1_c' )
        model.addConstr(slot[c] - t >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7_cmp_aux_1_c' )
        _cmp_sum_list_1.append(cmp_aux_1_c)
    _cmp_sum_list_1_len = len(_cmp_sum_list_1)  # cardinality of comparison terms
    model.addConstr(busiest >= gp.quicksum(_cmp_sum_list_1), name='c0_t')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
