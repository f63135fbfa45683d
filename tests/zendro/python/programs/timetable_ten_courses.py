# The generator's program (4^10 combinations of its own integers: past a million, within the
# layer's search) for:
# dvar int slot[1..10] in 1..4; dvar float busiest; minimize 1*(slot[1] == slot[6]) + 1*(slot[6] 
# == slot[8]) + 1*(slot[1] == slot[8]) + 2*(slot[4] == slot[6]) + 2*(slot[8] == slot[9]) + 
# 4*(slot[3] == slot[5]) + 2*(slot[4] == slot[5]) + 2*(slot[9] == slot[10]) + 1*(slot[1] == 
# slot[3]) + 4*(slot[1] == slot[2]) + 1.5*busiest; subject to { forall(t in 1..4) busiest >= sum(c 
# in 1..10) (slot[c] == t); } 
model = gp.Model('OPLModel')

# Decision Variables and Parameters
slot = model.addVars(range(1, 10 + 1), vtype=GRB.INTEGER, name='slot', lb=1, ub=4)
busiest = model.addVar(vtype=GRB.CONTINUOUS, name='busiest', lb=-GRB.INFINITY)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[1] == slot[6]) -> _cmp_expr_1 with M=4.0
model.addConstr(slot[1] - slot[6] <= 0.25 + 4.0 * (1 - _cmp_expr_1), name='aux_reify_eq1__cmp_expr_1' )
model.addConstr(slot[6] - slot[1] <= 0.25 + 4.0 * (1 - _cmp_expr_1), name='aux_reify_eq2__cmp_expr_1' )
model.addConstr(slot[1] - slot[6] >= -0.25 - 4.0 * (1 - _cmp_expr_1), name='aux_reify_eq3__cmp_expr_1' )
model.addConstr(slot[6] - slot[1] >= -0.25 - 4.0 * (1 - _cmp_expr_1), name='aux_reify_eq4__cmp_expr_1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_1 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1' )
model.addConstr(slot[1] - slot[6] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1' )
model.addConstr(slot[1] - slot[6] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1' )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[6] == slot[8]) -> _cmp_expr_2 with M=4.0
model.addConstr(slot[6] - slot[8] <= 0.25 + 4.0 * (1 - _cmp_expr_2), name='aux_reify_eq1__cmp_expr_2' )
model.addConstr(slot[8] - slot[6] <= 0.25 + 4.0 * (1 - _cmp_expr_2), name='aux_reify_eq2__cmp_expr_2' )
model.addConstr(slot[6] - slot[8] >= -0.25 - 4.0 * (1 - _cmp_expr_2), name='aux_reify_eq3__cmp_expr_2' )
model.addConstr(slot[8] - slot[6] >= -0.25 - 4.0 * (1 - _cmp_expr_2), name='aux_reify_eq4__cmp_expr_2' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_2 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2' )
model.addConstr(slot[6] - slot[8] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2' )
model.addConstr(slot[6] - slot[8] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2' )
_cmp_expr_3 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[1] == slot[8]) -> _cmp_expr_3 with M=4.0
model.addConstr(slot[1] - slot[8] <= 0.25 + 4.0 * (1 - _cmp_expr_3), name='aux_reify_eq1__cmp_expr_3' )
model.addConstr(slot[8] - slot[1] <= 0.25 + 4.0 * (1 - _cmp_expr_3), name='aux_reify_eq2__cmp_expr_3' )
model.addConstr(slot[1] - slot[8] >= -0.25 - 4.0 * (1 - _cmp_expr_3), name='aux_reify_eq3__cmp_expr_3' )
model.addConstr(slot[8] - slot[1] >= -0.25 - 4.0 * (1 - _cmp_expr_3), name='aux_reify_eq4__cmp_expr_3' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_3 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_3' )
model.addConstr(slot[1] - slot[8] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_3' )
model.addConstr(slot[1] - slot[8] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_3' )
_cmp_expr_4 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[4] == slot[6]) -> _cmp_expr_4 with M=4.0
model.addConstr(slot[4] - slot[6] <= 0.25 + 4.0 * (1 - _cmp_expr_4), name='aux_reify_eq1__cmp_expr_4' )
model.addConstr(slot[6] - slot[4] <= 0.25 + 4.0 * (1 - _cmp_expr_4), name='aux_reify_eq2__cmp_expr_4' )
model.addConstr(slot[4] - slot[6] >= -0.25 - 4.0 * (1 - _cmp_expr_4), name='aux_reify_eq3__cmp_expr_4' )
model.addConstr(slot[6] - slot[4] >= -0.25 - 4.0 * (1 - _cmp_expr_4), name='aux_reify_eq4__cmp_expr_4' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_4 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_4' )
model.addConstr(slot[4] - slot[6] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_4' )
model.addConstr(slot[4] - slot[6] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_4' )
_cmp_expr_5 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[8] == slot[9]) -> _cmp_expr_5 with M=4.0
model.addConstr(slot[8] - slot[9] <= 0.25 + 4.0 * (1 - _cmp_expr_5), name='aux_reify_eq1__cmp_expr_5' )
model.addConstr(slot[9] - slot[8] <= 0.25 + 4.0 * (1 - _cmp_expr_5), name='aux_reify_eq2__cmp_expr_5' )
model.addConstr(slot[8] - slot[9] >= -0.25 - 4.0 * (1 - _cmp_expr_5), name='aux_reify_eq3__cmp_expr_5' )
model.addConstr(slot[9] - slot[8] >= -0.25 - 4.0 * (1 - _cmp_expr_5), name='aux_reify_eq4__cmp_expr_5' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_5 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_5' )
model.addConstr(slot[8] - slot[9] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_5' )
model.addConstr(slot[8] - slot[9] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_5' )
_cmp_expr_6 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[3] == slot[5]) -> _cmp_expr_6 with M=4.0
model.addConstr(slot[3] - slot[5] <= 0.25 + 4.0 * (1 - _cmp_expr_6), name='aux_reify_eq1__cmp_expr_6' )
model.addConstr(slot[5] - slot[3] <= 0.25 + 4.0 * (1 - _cmp_expr_6), name='aux_reify_eq2__cmp_expr_6' )
model.addConstr(slot[3] - slot[5] >= -0.25 - 4.0 * (1 - _cmp_expr_6), name='aux_reify_eq3__cmp_expr_6' )
model.addConstr(slot[5] - slot[3] >= -0.25 - 4.0 * (1 - _cmp_expr_6), name='aux_reify_eq4__cmp_expr_6' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_6 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_6' )
model.addConstr(slot[3] - slot[5] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_6' )
model.addConstr(slot[3] - slot[5] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_6' )
_cmp_expr_7 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[4] == slot[5]) -> _cmp_expr_7 with M=4.0
model.addConstr(slot[4] - slot[5] <= 0.25 + 4.0 * (1 - _cmp_expr_7), name='aux_reify_eq1__cmp_expr_7' )
model.addConstr(slot[5] - slot[4] <= 0.25 + 4.0 * (1 - _cmp_expr_7), name='aux_reify_eq2__cmp_expr_7' )
model.addConstr(slot[4] - slot[5] >= -0.25 - 4.0 * (1 - _cmp_expr_7), name='aux_reify_eq3__cmp_expr_7' )
model.addConstr(slot[5] - slot[4] >= -0.25 - 4.0 * (1 - _cmp_expr_7), name='aux_reify_eq4__cmp_expr_7' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_7 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_7' )
model.addConstr(slot[4] - slot[5] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_7' )
model.addConstr(slot[4] - slot[5] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_7' )
_cmp_expr_8 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[9] == slot[10]) -> _cmp_expr_8 with M=4.0
model.addConstr(slot[9] - slot[10] <= 0.25 + 4.0 * (1 - _cmp_expr_8), name='aux_reify_eq1__cmp_expr_8' )
model.addConstr(slot[10] - slot[9] <= 0.25 + 4.0 * (1 - _cmp_expr_8), name='aux_reify_eq2__cmp_expr_8' )
model.addConstr(slot[9] - slot[10] >= -0.25 - 4.0 * (1 - _cmp_expr_8), name='aux_reify_eq3__cmp_expr_8' )
model.addConstr(slot[10] - slot[9] >= -0.25 - 4.0 * (1 - _cmp_expr_8), name='aux_reify_eq4__cmp_expr_8' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_8 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_8' )
model.addConstr(slot[9] - slot[10] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_8' )
model.addConstr(slot[9] - slot[10] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_8' )
_cmp_expr_9 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[1] == slot[3]) -> _cmp_expr_9 with M=4.0
model.addConstr(slot[1] - slot[3] <= 0.25 + 4.0 * (1 - _cmp_expr_9), name='aux_reify_eq1__cmp_expr_9' )
model.addConstr(slot[3] - slot[1] <= 0.25 + 4.0 * (1 - _cmp_expr_9), name='aux_reify_eq2__cmp_expr_9' )
model.addConstr(slot[1] - slot[3] >= -0.25 - 4.0 * (1 - _cmp_expr_9), name='aux_reify_eq3__cmp_expr_9' )
model.addConstr(slot[3] - slot[1] >= -0.25 - 4.0 * (1 - _cmp_expr_9), name='aux_reify_eq4__cmp_expr_9' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_9 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_9' )
model.addConstr(slot[1] - slot[3] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_9' )
model.addConstr(slot[1] - slot[3] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_9' )
_cmp_expr_10 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[1] == slot[2]) -> _cmp_expr_10 with M=4.0
model.addConstr(slot[1] - slot[2] <= 0.25 + 4.0 * (1 - _cmp_expr_10), name='aux_reify_eq1__cmp_expr_10' )
model.addConstr(slot[2] - slot[1] <= 0.25 + 4.0 * (1 - _cmp_expr_10), name='aux_reify_eq2__cmp_expr_10' )
model.addConstr(slot[1] - slot[2] >= -0.25 - 4.0 * (1 - _cmp_expr_10), name='aux_reify_eq3__cmp_expr_10' )
model.addConstr(slot[2] - slot[1] >= -0.25 - 4.0 * (1 - _cmp_expr_10), name='aux_reify_eq4__cmp_expr_10' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_10 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_10' )
model.addConstr(slot[1] - slot[2] <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_10' )
model.addConstr(slot[1] - slot[2] >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_10' )
model.setObjective(((1 * _cmp_expr_1) + (1 * _cmp_expr_2) + (1 * _cmp_expr_3) + (2 * _cmp_expr_4) + (2 * _cmp_expr_5) + (4 * _cmp_expr_6) + (2 * _cmp_expr_7) + (2 * _cmp_expr_8) + (1 * _cmp_expr_9) + (4 * _cmp_expr_10) + (1.5 * busiest)), GRB.MINIMIZE)

# Constraints
for t in range(1, 4 + 1):
    _cmp_sum_list_1 = []  # auxiliaries for sum of comparisons
    for c in range(1, 10 + 1):
        cmp_aux_1_c = model.addVar(vtype=GRB.BINARY)  # reified (slot[c] == t)
        # Reify (slot[c] == t) -> cmp_aux_1_c with M=4.0
        model.addConstr(slot[c] - t <= 0.25 + 4.0 * (1 - cmp_aux_1_c), name='aux_reify_eq1_cmp_aux_1_c' )
        model.addConstr(t - slot[c] <= 0.25 + 4.0 * (1 - cmp_aux_1_c), name='aux_reify_eq2_cmp_aux_1_c' )
        model.addConstr(slot[c] - t >= -0.25 - 4.0 * (1 - cmp_aux_1_c), name='aux_reify_eq3_cmp_aux_1_c' )
        model.addConstr(t - slot[c] >= -0.25 - 4.0 * (1 - cmp_aux_1_c), name='aux_reify_eq4_cmp_aux_1_c' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(cmp_aux_1_c + _eq_below + _eq_above == 1, name='aux_reify_eq5_cmp_aux_1_c' )
        model.addConstr(slot[c] - t <= -0.75 + 4.0 * (1 - _eq_below), name='aux_reify_eq6_cmp_aux_1_c' )
        model.addConstr(slot[c] - t >= 0.75 - 4.0 * (1 - _eq_above), name='aux_reify_eq7_cmp_aux_1_c' )
        _cmp_sum_list_1.append(cmp_aux_1_c)
    _cmp_sum_list_1_len = len(_cmp_sum_list_1)  # cardinality of comparison terms
    model.addConstr(busiest >= gp.quicksum(_cmp_sum_list_1), name='c0_t')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
