# The generator's program (a capacity assignment, infeasible: at most two items a value) for:
# dvar int a[1..11] in 1..5; dvar boolean used[1..5]; minimize sum(k in 1..5) used[k]; forall(k in 1..5) sum(i in 1..11) 3*(a[i] == k) <= 8; a[1], ..., a[5] pairwise !=; forall(i in 1..11, k in 1..5) (a[i] == k) => used[k] == 1;
Edges = [(1, 2), (1, 3), (1, 4), (1, 5), (2, 3), (2, 4), (2, 5), (3, 4), (3, 5), (4, 5)]
w = {1: 3, 2: 3, 3: 3, 4: 3, 5: 3, 6: 3, 7: 3, 8: 3, 9: 3, 10: 3, 11: 3}
cap = {1: 8, 2: 8, 3: 8, 4: 8, 5: 8}
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 11
K = 5
a = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='a', lb=1, ub=5)
used = model.addVars(range(1, K + 1), vtype=GRB.BINARY, name='used')

model.update()

model.setObjective(gp.quicksum(used[k] for k in range(1, 5 + 1)), GRB.MINIMIZE)

# Constraints
for k in range(1, 5 + 1):
    _cmp_expr_1 = {}
    for i in range(1, 11 + 1):
        _cmp_expr_1[(i,)] = model.addVar(vtype=GRB.BINARY)
        # Reify (a[i] == k) -> _cmp_expr_1[(i,)] with M=5.0
        model.addConstr(a[i] - k <= 0.25 + 5.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq1__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] <= 0.25 + 5.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq2__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= -0.25 - 5.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq3__cmp_expr_1[(i,)]' )
        model.addConstr(k - a[i] >= -0.25 - 5.0 * (1 - _cmp_expr_1[(i,)]), name='aux_reify_eq4__cmp_expr_1[(i,)]' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(_cmp_expr_1[(i,)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k <= -0.75 + 5.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1[(i,)]' )
        model.addConstr(a[i] - k >= 0.75 - 5.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1[(i,)]' )
    model.addConstr(gp.quicksum((w[i] * _cmp_expr_1[(i,)]) for i in range(1, 11 + 1)) <= cap[k], name='c0_k')
for e in Edges:
    neq_flag_c1_e = model.addVar(vtype=GRB.BINARY)
    model.addConstr(a[(e['u'] if isinstance(e, dict) else e[0])] - a[(e['v'] if isinstance(e, dict) else e[1])] + 5.0 * neq_flag_c1_e >= 0.75, name='c1_e_neq1')
    model.addConstr(a[(e['v'] if isinstance(e, dict) else e[1])] - a[(e['u'] if isinstance(e, dict) else e[0])] + 5.0 * (1 - neq_flag_c1_e) >= 0.75, name='c1_e_neq2')
import itertools  # needed for multi-index forall
for i, k in itertools.product(range(1, 11 + 1), range(1, 5 + 1)):
    implication_flag_c2_i_k = model.addVar(vtype=GRB.BINARY)  # 1 if antecedent True (auto-named inside loop)
    model.addConstr(a[i] - k <= 0.25 + 5.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_ant_eq1' )
    model.addConstr(k - a[i] <= 0.25 + 5.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_ant_eq2' )
    model.addConstr(a[i] - k >= -0.25 - 5.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_ant_eq3' )
    model.addConstr(k - a[i] >= -0.25 - 5.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_ant_eq4' )
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(implication_flag_c2_i_k + _eq_below + _eq_above == 1, name='c2_i_k_ant_eq5' )
    model.addConstr(a[i] - k <= -0.75 + 5.0 * (1 - _eq_below), name='c2_i_k_ant_eq6' )
    model.addConstr(a[i] - k >= 0.75 - 5.0 * (1 - _eq_above), name='c2_i_k_ant_eq7' )
    model.addConstr(used[k] - 1 <= 0.25 + 2.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_cons_eq1' )
    model.addConstr(1 - used[k] <= 0.25 + 2.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_cons_eq2' )
    model.addConstr(used[k] - 1 >= -0.25 - 2.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_cons_eq3' )
    model.addConstr(1 - used[k] >= -0.25 - 2.0 * (1 - implication_flag_c2_i_k), name='c2_i_k_cons_eq4' )

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
