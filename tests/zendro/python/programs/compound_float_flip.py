# The generator's program for:
# dvar int x[1..3] in -1..1; dvar float y in -6..6; maximize -x[1] + x[2] + 1000*y;
# (!(-x[1] >= -1)) => 1000*y >= 6000;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVars(range(1, 3 + 1), vtype=GRB.INTEGER, name='x', lb=-1, ub=1)
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-6, ub=6)

model.update()

model.setObjective((-(x[1]) + x[2] + (1000 * y)), GRB.MAXIMIZE)

# Constraints
cmp_b1_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b1_c0')
model.addConstr(-(x[1]) - -1 >= -0.25 - 3.0 * (1 - cmp_b1_c0), name='c0_aux_ge_cmp_b1_c0' )
model.addConstr(-(x[1]) - -1 <= -0.75 + 3.0 * cmp_b1_c0, name='c0_aux_ge_relax_cmp_b1_c0' )
not_b2_c0 = model.addVar(vtype=GRB.BINARY, name='not_b2_c0')
model.addConstr(not_b2_c0 + cmp_b1_c0 == 1, name='c0_notlink_not_b2_c0' )
cmp_b3_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b3_c0')
model.addConstr((1000 * y) - 6000 >= 0 - 12000.012 * (1 - cmp_b3_c0), name='c0_aux_ge_cmp_b3_c0' )
model.addConstr((1000 * y) - 6000 <= -1e-05 + 12000.012 * cmp_b3_c0, name='c0_aux_ge_relax_cmp_b3_c0' )
model.addConstr(not_b2_c0 <= cmp_b3_c0, name='c0_impl_bin')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
