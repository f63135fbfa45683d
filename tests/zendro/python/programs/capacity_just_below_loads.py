# The generator's program (16 items of weight 3 on 6 values under a capacity 1.2e-8 below
# a load of 4 items; optimum 6, as the point check reads it, where 4 values would hold
# the loads within a tolerance) for:
# dvar int a[1..16] in 1..6; dvar boolean used[1..6]; minimize sum(k) used[k]; forall(k) sum(i) 3 * (a[i] == k) <= 11.999999988; forall(i, k) (a[i] == k) => used[k] == 1;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 16
K = 6
a = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='a', lb=1, ub=6)
used = model.addVars(range(1, K + 1), vtype=GRB.BINARY, name='used')

model.update()

model.setObjective(gp.quicksum(used[k] for k in range(1, 6 + 1)), GRB.MINIMIZE)

# Constraints
for k in range(1, 6 + 1):
    _cmp_expr_1 = {}
    for i in range(1, 16 + 1):
        _cmp_expr_1[(i,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (a[i] == k) -> _cmp_expr_1[(i,)] with M=6.0
        model.addConstr(a[i] - k <= 0.25 + 6.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq1__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] <= 0.25 + 6.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq2__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= -0.25 - 6.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq3__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] >= -0.25 - 6.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq4__cmp_expr_1[(i,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_1[(i,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k <= -0.75 + 6.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= 0.75 - 6.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(i,)]' )
    model.addConstr(gp.quicksum((3 * _cmp_expr_1[(i,)]) for i in range(1, 16 + 1)) <= 11.999999988, name='c0_k')
import itertools  # needed for multi-index forall
for i, k in itertools.product(range(1, 16 + 1), range(1, 6 + 1)):
    implication_flag_c1_i_k = model.addVar(vtype=GRB.BINARY)  # 1 if antecedent True (auto-named inside loop)
    model.addConstr(a[i] - k <= 0.25 + 6.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_ant_eq1' )
    model.addConstr(k - a[i] <= 0.25 + 6.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_ant_eq2' )
    model.addConstr(a[i] - k >= -0.25 - 6.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_ant_eq3' )
    model.addConstr(k - a[i] >= -0.25 - 6.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_ant_eq4' )
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(implication_flag_c1_i_k + _eq_below + _eq_above == 1, name='c1_i_k_ant_eq5' )
    model.addConstr(a[i] - k <= -0.75 + 6.0 * (1 - _eq_below), name='c1_i_k_ant_eq6' )
    model.addConstr(a[i] - k >= 0.75 - 6.0 * (1 - _eq_above), name='c1_i_k_ant_eq7' )
    model.addConstr(used[k] - 1 <= 0.25 + 2.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_cons_eq1' )
    model.addConstr(1 - used[k] <= 0.25 + 2.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_cons_eq2' )
    model.addConstr(used[k] - 1 >= -0.25 - 2.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_cons_eq3' )
    model.addConstr(1 - used[k] >= -0.25 - 2.0 * (1 - implication_flag_c1_i_k), name='c1_i_k_cons_eq4' )

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
