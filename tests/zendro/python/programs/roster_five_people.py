# The generator's program (its margins of 1e-6 against loop indices) for:
# dvar int s[1..5] in 1..3; minimize sum(p in 1..5, k in 1..3) (k + p) * (s[p] == k); sum(p in 1..5) s[p] >= 8;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
s = model.addVars(range(1, 5 + 1), vtype=GRB.INTEGER, name='s', lb=1, ub=3)

model.update()

_cmp_expr_1 = {}
import itertools  # needed for multi-index forall
for p, k in itertools.product(range(1, 5 + 1), range(1, 3 + 1)):
    _cmp_expr_1[(p, k)] = model.addVar(vtype=GRB.BINARY)
    # Reify (s[p] == k) -> _cmp_expr_1[(p, k)] with indicator constraints
    model.addGenConstrIndicator(_cmp_expr_1[(p, k)], 1, s[p] - k <= 1e-06, name='aux_reify_eq1__cmp_expr_1[(p, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(p, k)], 1, k - s[p] <= 1e-06, name='aux_reify_eq2__cmp_expr_1[(p, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(p, k)], 1, s[p] - k >= -1e-06, name='aux_reify_eq3__cmp_expr_1[(p, k)]')
    model.addGenConstrIndicator(_cmp_expr_1[(p, k)], 1, k - s[p] >= -1e-06, name='aux_reify_eq4__cmp_expr_1[(p, k)]')
    _eq_below = model.addVar(vtype=GRB.BINARY)
    _eq_above = model.addVar(vtype=GRB.BINARY)
    model.addConstr(_cmp_expr_1[(p, k)] + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1[(p, k)]' )
    model.addGenConstrIndicator(_eq_below, 1, s[p] - k <= -1e-06, name='aux_reify_eq6__cmp_expr_1[(p, k)]')
    model.addGenConstrIndicator(_eq_above, 1, s[p] - k >= 1e-06, name='aux_reify_eq7__cmp_expr_1[(p, k)]')
model.setObjective(gp.quicksum((((k + p)) * _cmp_expr_1[(p, k)]) for p in range(1, 5 + 1) for k in range(1, 3 + 1)), GRB.MINIMIZE)

# Constraints
model.addConstr(gp.quicksum(s[p] for p in range(1, 5 + 1)) >= 8, name='c0')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
