# The generator's program for:
# dvar int x[1..3] in -3..-1; dvar boolean b; dvar boolean c; dvar float y;
# dexpr float e = x[2] + 3*c - 2*x[3];
# minimize x[1] - 2*c;
# y == 250000*x[2] - 1002*c + 0.5;
# 10002*y + 0.5*x[1] > 250000*e - 5011767004;
# (c == -2.5*x[3] - 2*x[2] - 3.5) == (3*x[1] < -8.5);
# k3: (-249999.5*x[1] - 1002*e >= 745991.5) == (-2*y - 1002*e == 996993.5);
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVars(range(1, 3 + 1), vtype=GRB.INTEGER, name='x', lb=-3, ub=-1)
b = model.addVar(vtype=GRB.BINARY, name='b')
c = model.addVar(vtype=GRB.BINARY, name='c')
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-GRB.INFINITY)

model.update()

model.setObjective((x[1] - (2 * c)), GRB.MINIMIZE)

# Constraints
model.addConstr(y == ((250000 * x[2]) - (1002 * c) + 0.5), name='c0')
model.addConstr(((10002 * y) + (0.5 * x[1])) >= (((250000 * ((x[2] + (3 * c) - (2 * x[3])))) - 5011767004)) + 0.375, name='c1')
_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)
# Reify (c == ((-2.5 * x[3]) - (2 * x[2]) - 3.5)) -> _cmp_expr_1 with M=10.5
model.addConstr(c - ((-2.5 * x[3]) - (2 * x[2]) - 3.5) <= 0.125 + 10.5 * (1 - _cmp_expr_1), name='aux_reify_eq1__cmp_expr_1' )
model.addConstr(((-2.5 * x[3]) - (2 * x[2]) - 3.5) - c <= 0.125 + 10.5 * (1 - _cmp_expr_1), name='aux_reify_eq2__cmp_expr_1' )
model.addConstr(c - ((-2.5 * x[3]) - (2 * x[2]) - 3.5) >= -0.125 - 10.5 * (1 - _cmp_expr_1), name='aux_reify_eq3__cmp_expr_1' )
model.addConstr(((-2.5 * x[3]) - (2 * x[2]) - 3.5) - c >= -0.125 - 10.5 * (1 - _cmp_expr_1), name='aux_reify_eq4__cmp_expr_1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_1 + _eq_below + _eq_above == 1, name='aux_reify_eq5__cmp_expr_1' )
model.addConstr(c - ((-2.5 * x[3]) - (2 * x[2]) - 3.5) <= -0.375 + 10.5 * (1 - _eq_below), name='aux_reify_eq6__cmp_expr_1' )
model.addConstr(c - ((-2.5 * x[3]) - (2 * x[2]) - 3.5) >= 0.375 - 10.5 * (1 - _eq_above), name='aux_reify_eq7__cmp_expr_1' )
_cmp_expr_2 = model.addVar(vtype=GRB.BINARY)
# Reify ((3 * x[1]) < -8.5) -> _cmp_expr_2 with M=6.0
model.addConstr((3 * x[1]) - -8.5 <= -0.375 + 6.0 * (1 - _cmp_expr_2), name='aux_reify_lt1__cmp_expr_2' )
model.addConstr((3 * x[1]) - -8.5 >= -0.125 - 6.0 * _cmp_expr_2, name='aux_reify_lt2__cmp_expr_2' )
model.addConstr(_cmp_expr_1 == _cmp_expr_2, name='c2')
_cmp_expr_3 = model.addVar(vtype=GRB.BINARY)
# Reify (((-249999.5 * x[1]) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) >= 745991.5) -> _cmp_expr_3 with M=504008.504008
model.addConstr(((-249999.5 * x[1]) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 745991.5 >= -0.125 - 504008.504008 * (1 - _cmp_expr_3), name=('k3' + '_reify_ge1__cmp_expr_3') )
model.addConstr(((-249999.5 * x[1]) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 745991.5 <= -0.375 + 504008.504008 * _cmp_expr_3, name=('k3' + '_reify_ge2__cmp_expr_3') )
_cmp_expr_4 = model.addVar(vtype=GRB.BINARY)
# Reify (((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) == 996993.5) -> _cmp_expr_4 with M=506012.0060115
model.addConstr(((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 996993.5 <= 0.125 + 506012.0060115 * (1 - _cmp_expr_4), name=('k3' + '_reify_eq1__cmp_expr_4') )
model.addConstr(996993.5 - ((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) <= 0.125 + 506012.0060115 * (1 - _cmp_expr_4), name=('k3' + '_reify_eq2__cmp_expr_4') )
model.addConstr(((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 996993.5 >= -0.125 - 506012.0060115 * (1 - _cmp_expr_4), name=('k3' + '_reify_eq3__cmp_expr_4') )
model.addConstr(996993.5 - ((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) >= -0.125 - 506012.0060115 * (1 - _cmp_expr_4), name=('k3' + '_reify_eq4__cmp_expr_4') )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(_cmp_expr_4 + _eq_below + _eq_above == 1, name=('k3' + '_reify_eq5__cmp_expr_4') )
model.addConstr(((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 996993.5 <= -0.375 + 506012.0060115 * (1 - _eq_below), name=('k3' + '_reify_eq6__cmp_expr_4') )
model.addConstr(((-2 * y) - (1002 * ((x[2] + (3 * c) - (2 * x[3]))))) - 996993.5 >= 0.375 - 506012.0060115 * (1 - _eq_above), name=('k3' + '_reify_eq7__cmp_expr_4') )
model.addConstr(_cmp_expr_3 == _cmp_expr_4, name='k3')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
