# The rostering program in the generator's form with its comparisons written in half steps,
# (0.5 * s[n] == 0.5 * k): margins of 1e-6 against rows of decimal coefficients, which
# HiGHS breaks within its tolerance and the layer's rows do not move onto a lattice.
# {string} N = {"a", "b", "c", "d"}; dvar int s[N] in 1..3; minimize sum(n in N, k in 1..3) k * (0.5 * s[n] == 0.5 * k); forall(k in 1..3) sum(n in N) (0.5 * s[n] == 0.5 * k) >= 1;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
N = ['a', 'b', 'c', 'd']
s = model.addVars(N, vtype=GRB.INTEGER, name='s', lb=1, ub=3)

model.update()

_cmp_expr_1 = {}
import itertools  # needed for multi-index forall
for n, k in itertools.product(N, range(1, 3 + 1)):
    _cmp_expr_1[(n, k)] = model.addVar(vtype=GRB.BINARY)
    # Reify (s[n] == k) -> _cmp_expr_1[(n, k)] with indicator constraints
    model.addGenConstrIndicator(_cmp_expr_1[(n, k)], 1, 0.5 * s[n] - 0.5 * k <= 1e-06, name='aux_reify_eq1__cmp_expr_1[(n, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(n, k)], 1, 0.5 * k - 0.5 * s[n] <= 1e-06, name='aux_reify_eq2__cmp_expr_1[(n, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(n, k)], 1, 0.5 * s[n] - 0.5 * k >= -1e-06, name='aux_reify_eq3__cmp_expr_1[(n, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(n, k)], 1, 0.5 * k - 0.5 * s[n] >= -1e-06, name='aux_reify_eq4__cmp_expr_1[(n, k)]')
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(_cmp_expr_1[(n, k)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(n, k)]' )
    model.addGenConstrIndicator(_eq_below, 1, 0.5 * s[n] - 0.5 * k <= -1e-06, name='aux_reify_eq6__cmp_expr_1[(n, k)]')
    model.addGenConstrIndicator(_eq_above, 1, 0.5 * s[n] - 0.5 * k >= 1e-06, name='aux_reify_eq7__cmp_expr_1[(n, k)]')
model.setObjective(gp.quicksum((k * _cmp_expr_1[(n, k)]) for n in N for k in range(1, 3 + 1)), GRB.MINIMIZE)

# Constraints
for k in range(1, 3 + 1):
    _cmp_sum_list_1 = []  # auxiliaries for sum of comparisons
    for n in N:
        cmp_aux_1_n = model.addVar(vtype=GRB.BINARY)  # reified (s[n] == k)
        # Reify (s[n] == k) -> cmp_aux_1_n with indicator constraints
        model.addGenConstrIndicator(cmp_aux_1_n, 1, 0.5 * s[n] - 0.5 * k <= 1e-06, name='aux_reify_eq1_cmp_aux_1_n')
        model.addGenConstrIndicator(cmp_aux_1_n, 1, 0.5 * k - 0.5 * s[n] <= 1e-06, name='aux_reify_eq2_cmp_aux_1_n')
        model.addGenConstrIndicator(cmp_aux_1_n, 1, 0.5 * s[n] - 0.5 * k >= -1e-06, name='aux_reify_eq3_cmp_aux_1_n')
        model.addGenConstrIndicator(cmp_aux_1_n, 1, 0.5 * k - 0.5 * s[n] >= -1e-06, name='aux_reify_eq4_cmp_aux_1_n')
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(cmp_aux_1_n + _eq_below + _eq_above == 1, name='aux_reify_eq5_cmp_aux_1_n' )
        model.addGenConstrIndicator(_eq_below, 1, 0.5 * s[n] - 0.5 * k <= -1e-06, name='aux_reify_eq6_cmp_aux_1_n')
        model.addGenConstrIndicator(_eq_above, 1, 0.5 * s[n] - 0.5 * k >= 1e-06, name='aux_reify_eq7_cmp_aux_1_n')
        _cmp_sum_list_1.append(cmp_aux_1_n)
    _cmp_sum_list_1_len = len(_cmp_sum_list_1)  # cardinality of comparison terms
    model.addConstr(gp.quicksum(_cmp_sum_list_1) >= 1, name='c0_k_card')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
