# The generator's program for:
# dvar int x[1..2] in -1..1;
# dvar boolean b;
# dvar boolean c;
# dvar float y;
# minimize x[1] + 0.5*(-1002*x[1] <= 3*x[1] - 1) + 1000000*(-b == -249999.5*y + 3*x[1] - 250999495)
#   + 1000000*(-c + 0.5*y == -504) - 0.5*y;
# subject to {
#   y == 1002*x[2] - b - 1;
# }
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVars(range(1, 2 + 1), vtype=GRB.INTEGER, name='x', lb=-1, ub=1)
b = model.addVar(vtype=GRB.BINARY, name='b')
c = model.addVar(vtype=GRB.BINARY, name='c')
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-GRB.INFINITY)

model.update()

_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify ((-1002 * x[1]) <= ((3 * x[1]) - 1)) -> _cmp_expr_1 with M=1007.0
model.addConstr((-1002 * x[1]) - ((3 * x[1]) - 1) <= 0.25 + 1007.0 * (1 - _cmp_expr_1), name='aux_reify_le1__cmp_expr_1' )
model.addConstr((-1002 * x[1]) - ((3 * x[1]) - 1) >= 0.75 - 1007.0 * _cmp_expr_1, name='aux_reify_le2__cmp_expr_1' )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify (-(b) == ((-249999.5 * y) + (3 * x[1]) - 250999495)) -> _cmp_expr_2 with M=501249498.7489975
model.addConstr(-(b) - ((-249999.5 * y) + (3 * x[1]) - 250999495) <= 0.125 + 501249498.7489975 * (1 - _cmp_expr_2), name='aux_reify_eq1__cmp_expr_2' )
model.addConstr(((-249999.5 * y) + (3 * x[1]) - 250999495) - -(b) <= 0.125 + 501249498.7489975 * (1 - _cmp_expr_2), name='aux_reify_eq2__cmp_expr_2' )
model.addConstr(-(b) - ((-249999.5 * y) + (3 * x[1]) - 250999495) >= -0.125 - 501249498.7489975 * (1 - _cmp_expr_2), name='aux_reify_eq3__cmp_expr_2' )
model.addConstr(((-249999.5 * y) + (3 * x[1]) - 250999495) - -(b) >= -0.125 - 501249498.7489975 * (1 - _cmp_expr_2), name='aux_reify_eq4__cmp_expr_2' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_2 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_2' )
model.addConstr(-(b) - ((-249999.5 * y) + (3 * x[1]) - 250999495) <= -0.375 + 501249498.7489975 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_2' )
model.addConstr(-(b) - ((-249999.5 * y) + (3 * x[1]) - 250999495) >= 0.375 - 501249498.7489975 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_2' )
_cmp_expr_3 = model.addVar(vtype=GRB.BINARY)
# Reify ((-(c) + (0.5 * y)) == -504) -> _cmp_expr_3 with M=1005.0
model.addConstr((-(c) + (0.5 * y)) - -504 <= 0.125 + 1005.0 * (1 - _cmp_expr_3), name='aux_reify_eq1__cmp_expr_3' )
model.addConstr(-504 - (-(c) + (0.5 * y)) <= 0.125 + 1005.0 * (1 - _cmp_expr_3), name='aux_reify_eq2__cmp_expr_3' )
model.addConstr((-(c) + (0.5 * y)) - -504 >= -0.125 - 1005.0 * (1 - _cmp_expr_3), name='aux_reify_eq3__cmp_expr_3' )
model.addConstr(-504 - (-(c) + (0.5 * y)) >= -0.125 - 1005.0 * (1 - _cmp_expr_3), name='aux_reify_eq4__cmp_expr_3' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_3 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_3' )
model.addConstr((-(c) + (0.5 * y)) - -504 <= -0.375 + 1005.0 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_3' )
model.addConstr((-(c) + (0.5 * y)) - -504 >= 0.375 - 1005.0 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_3' )
model.setObjective((x[1] + (0.5 * _cmp_expr_1) + (1000000 * _cmp_expr_2) + (1000000 * _cmp_expr_3) - (0.5 * y)), GRB.MINIMIZE)

# Constraints
model.addConstr(y == ((1002 * x[2]) - b - 1), name='c0')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
