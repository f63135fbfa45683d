# The generator's program (HiGHS's LP relaxation of it is left unclassified, with and without
# presolve: the row c2 holds entries near 2.5e5 beside a right-hand side near 5e12; the optimum
# by enumeration is 10000001 at x[2] = 2, b[1] = 1) for:
# dvar int x[1..2] in 0..3; dvar boolean b[1..1]; dvar float y[1..1] in -1e9..1e9;
# maximize 5*b[1] - x[2] + 0.5*y[1] - 3000000*(0.5*x[1] > 1);
# subject to { y[1] == -1.5 - 2.5*b[1] + 10000000*x[2]; x[1] <= 2; x[2] <= 3;
# forall(i in 1..2: i >= 1) x[i] <= -2 => 0.5*x[1] > 0;
# c2: 0.5*x[2] - 249999.5*y[1] >= -4999989624999.25; c3: b[1] == (5*x[2] > 9); }
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 2
x = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='x', lb=0, ub=3)
b = model.addVars(range(1, 1 + 1), vtype=GRB.BINARY, name='b')
y = model.addVars(range(1, 1 + 1), vtype=GRB.CONTINUOUS, name='y', lb=-1000000000, ub=1000000000)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify ((0.5 * x[1]) > 1) -> _cmp_expr_1 with M=1.5
model.addConstr((0.5 * x[1]) - 1 >= 0.375 - 1.5 * (1 - _cmp_expr_1), name='aux_reify_gt1__cmp_expr_1' )
model.addConstr((0.5 * x[1]) - 1 <= 0.125 + 1.5 * _cmp_expr_1, name='aux_reify_gt2__cmp_expr_1' )
model.setObjective(((5 * b[1]) - (1 * x[2]) + (0.5 * y[1]) - (3000000 * _cmp_expr_1)), GRB.MAXIMIZE)

# Constraints
model.addConstr(y[1] == (-1.5 - (2.5 * b[1]) + (10000000 * x[2])), name='c0')
model.addConstr(x[1] >= 0, name='c1')
model.addConstr(x[1] <= 2, name='c2')
model.addConstr(x[2] >= 0, name='c3')
model.addConstr(x[2] <= 3, name='c4')
for i in range(1, 2 + 1):
    if (i >= 1):
        implication_flag_c5_i = model.addVar(vtype=GRB.BINARY)  # 1 if antecedent True (auto-named inside loop)
        model.addGenConstrIndicator(implication_flag_c5_i, 1, (x[i] - -2) <= 0.25, name='c5_i_ant_le_ind1')
        model.addGenConstrIndicator(implication_flag_c5_i, 0, (x[i] - -2) >= 0.75, name='c5_i_ant_le_ind0')
        model.addConstr((0.5 * x[1]) - 0 >= 0.375 - 1.5 * (1 - implication_flag_c5_i), name='c5_i_cons_gt' )
model.addConstr(((0.5 * x[2]) - (249999.5 * y[1])) >= -4999989624999.25, name='c2')
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify ((5 * x[2]) > 9) -> _cmp_expr_2 with M=10.0
model.addConstr((5 * x[2]) - 9 >= 0.75 - 10.0 * (1 - _cmp_expr_2), name=('c3' + '_reify_gt1__cmp_expr_2') )
model.addConstr((5 * x[2]) - 9 <= 0.25 + 10.0 * _cmp_expr_2, name=('c3' + '_reify_gt2__cmp_expr_2') )
model.addConstr(b[1] == _cmp_expr_2, name='c3')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
