# The generator's program for:
# range I = 1..3;
# dvar int x[I] in -1..3;
# dvar boolean b[1..2];
# dvar float y in -1000000000..1000000000;
# maximize -1*x[1] + 5*x[3] + 0.5*y;
# subject to {
#   y == -0.5 - 249999.5*x[2] - 2.5*b[1];
#   x[2] <= 2;
#   c1: (10002*y - 1002*x[3] < 2500489998) + (-2*b[1] + 1000000*y >= 249996499998.5)
#     + (-2.5*x[3] - 2*y <= 499992.5) == 2;
# }
model = gp.Model('OPLModel')

# Decision Variables and Parameters
I = 3
x = model.addVars(range(1, I + 1), vtype=GRB.INTEGER, name='x', lb=-1, ub=3)
b = model.addVars(range(1, 2 + 1), vtype=GRB.BINARY, name='b')
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-1000000000, ub=1000000000)

model.update()

model.setObjective(((-1 * x[1]) + (5 * x[3]) + (0.5 * y)), GRB.MAXIMIZE)

# Constraints
model.addConstr(y == (-0.5 - (249999.5 * x[2]) - (2.5 * b[1])), name='c0')
model.addConstr(x[2] <= 2, name='c1')
_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (((10002 * y) - (1002 * x[3])) < 2500489998) -> _cmp_expr_1 with M=10002018009.008007
model.addConstr(((10002 * y) - (1002 * x[3])) - 2500489998 <= -2.25 + 10002018009.008007 * (1 - _cmp_expr_1), name=('c1' + '_reify_lt1__cmp_expr_1') )
model.addConstr(((10002 * y) - (1002 * x[3])) - 2500489998 >= -0.75 - 10002018009.008007 * _cmp_expr_1, name=('c1' + '_reify_lt2__cmp_expr_1') )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify (((-2 * b[1]) + (1000000 * y)) >= 249996499998.5) -> _cmp_expr_2 with M=999998999998.5
model.addConstr(((-2 * b[1]) + (1000000 * y)) - 249996499998.5 >= -0.125 - 999998999998.5 * (1 - _cmp_expr_2), name=('c1' + '_reify_ge1__cmp_expr_2') )
model.addConstr(((-2 * b[1]) + (1000000 * y)) - 249996499998.5 <= -0.375 + 999998999998.5 * _cmp_expr_2, name=('c1' + '_reify_ge2__cmp_expr_2') )
_cmp_expr_3 = model.addVar(vtype=GRB.BINARY)
# Reify (((-2.5 * x[3]) - (2 * y)) <= 499992.5) -> _cmp_expr_3 with M=1000014.000013
model.addConstr(((-2.5 * x[3]) - (2 * y)) - 499992.5 <= 0.125 + 1000014.000013 * (1 - _cmp_expr_3), name=('c1' + '_reify_le1__cmp_expr_3') )
model.addConstr(((-2.5 * x[3]) - (2 * y)) - 499992.5 >= 0.375 - 1000014.000013 * _cmp_expr_3, name=('c1' + '_reify_le2__cmp_expr_3') )
model.addConstr((_cmp_expr_1 + _cmp_expr_2 + _cmp_expr_3) == 2, name='c1')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
