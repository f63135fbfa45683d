# The generator's program (HiGHS's presolve restarts this MIP at the root, and the restarted
# solve writes past a heap block, which kills the process that solves it) for:
# int nCourses = 7; int nSlots = 3; range C = 1..nCourses; range T = 1..nSlots; dvar int
# slot[C] in 1..nSlots; dvar float busiest in 0..21; maximize 2*(slot[5] == slot[7]) +
# 4*(slot[5] == slot[6]) + 0.5*(slot[2] == slot[6]) + 4*(slot[4] == slot[3]) - 10*busiest;
# subject to { forall(t in T) sum(c in C) (slot[c] == t) <= busiest; }
model = gp.Model('OPLModel')

# Decision Variables and Parameters
nCourses = 7
nSlots = 3
C = nCourses
T = nSlots
slot = model.addVars(range(1, C + 1), vtype=GRB.INTEGER, name='slot', lb=1, ub=nSlots)
busiest = model.addVar(vtype=GRB.CONTINUOUS, name='busiest', lb=0, ub=21)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[5] == slot[7]) -> _cmp_expr_1 with M=3.0
model.addConstr(slot[5] - slot[7] <= 0.25 + 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq1__cmp_expr_1' )
model.addConstr(slot[7] - slot[5] <= 0.25 + 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq2__cmp_expr_1' )
model.addConstr(slot[5] - slot[7] >= -0.25 - 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq3__cmp_expr_1' )
model.addConstr(slot[7] - slot[5] >= -0.25 - 3.0 * (1 - _cmp_expr_1), name='aux_reify_eq4__cmp_expr_1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_1 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1' )
model.addConstr(slot[5] - slot[7] <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1' )
model.addConstr(slot[5] - slot[7] >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1' )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[5] == slot[6]) -> _cmp_expr_2 with M=3.0
model.addConstr(slot[5] - slot[6] <= 0.25 + 3.0 * (1 - _cmp_expr_2), name='aux_reify_eq1__cmp_expr_2' )
model.addConstr(slot[6] - slot[5] <= 0.25 + 3.0 * (1 - _cmp_expr_2), name='aux_reify_eq2__cmp_expr_2' )
model.addConstr(slot[5] - slot[6] >= -0.25 - 3.0 * (1 - _cmp_expr_2), name='aux_reify_eq3__cmp_expr_2' )
model.addConstr(slot[6] - slot[5] >= -0.25 - 3.0 * (1 - _cmp_expr_2), name='aux_reify_eq4__cmp_expr_2' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_2 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2' )
model.addConstr(slot[5] - slot[6] <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2' )
model.addConstr(slot[5] - slot[6] >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2' )
_cmp_expr_3 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[2] == slot[6]) -> _cmp_expr_3 with M=3.0
model.addConstr(slot[2] - slot[6] <= 0.25 + 3.0 * (1 - _cmp_expr_3), name='aux_reify_eq1__cmp_expr_3' )
model.addConstr(slot[6] - slot[2] <= 0.25 + 3.0 * (1 - _cmp_expr_3), name='aux_reify_eq2__cmp_expr_3' )
model.addConstr(slot[2] - slot[6] >= -0.25 - 3.0 * (1 - _cmp_expr_3), name='aux_reify_eq3__cmp_expr_3' )
model.addConstr(slot[6] - slot[2] >= -0.25 - 3.0 * (1 - _cmp_expr_3), name='aux_reify_eq4__cmp_expr_3' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_3 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_3' )
model.addConstr(slot[2] - slot[6] <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_3' )
model.addConstr(slot[2] - slot[6] >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_3' )
_cmp_expr_4 = model.addVar(vtype=GRB.BINARY)
# Reify (slot[4] == slot[3]) -> _cmp_expr_4 with M=3.0
model.addConstr(slot[4] - slot[3] <= 0.25 + 3.0 * (1 - _cmp_expr_4), name='aux_reify_eq1__cmp_expr_4' )
model.addConstr(slot[3] - slot[4] <= 0.25 + 3.0 * (1 - _cmp_expr_4), name='aux_reify_eq2__cmp_expr_4' )
model.addConstr(slot[4] - slot[3] >= -0.25 - 3.0 * (1 - _cmp_expr_4), name='aux_reify_eq3__cmp_expr_4' )
model.addConstr(slot[3] - slot[4] >= -0.25 - 3.0 * (1 - _cmp_expr_4), name='aux_reify_eq4__cmp_expr_4' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_4 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_4' )
model.addConstr(slot[4] - slot[3] <= -0.75 + 3.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_4' )
model.addConstr(slot[4] - slot[3] >= 0.75 - 3.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_4' )
model.setObjective(((2 * _cmp_expr_1) + (4 * _cmp_expr_2) + (0.5 * _cmp_expr_3) + (4 * _cmp_expr_4) - (10 * busiest)), GRB.MAXIMIZE)

# Constraints
for t in range(1, nSlots + 1):
    _cmp_sum_list_1 = []  # auxiliaries for sum of comparisons
    for c in range(1, nCourses + 1):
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
    model.addConstr(gp.quicksum(_cmp_sum_list_1) <= busiest, name='c0_t')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
