# The generator's program for:
# dvar int x in 0..1; dvar float y in -6..6; minimize y; (y <= -6) || (x == 1);
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVar(vtype=GRB.INTEGER, name='x', lb=0, ub=1)
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-6, ub=6)

model.update()

model.setObjective(y, GRB.MINIMIZE)

# Constraints
lit_b1_c0 = model.addVar(vtype=GRB.BINARY, name='lit_b1_c0')
model.addConstr(lit_b1_c0 == 1, name='c0_lit_lit_b1_c0' )
cmp_b2_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b2_c0')
model.addConstr(y - -6 <= 0 + 12.000012 * (1 - cmp_b2_c0), name='c0_aux_le_cmp_b2_c0' )
model.addConstr(y - -6 >= 1e-05 - 12.000012 * cmp_b2_c0, name='c0_aux_le_relax_cmp_b2_c0' )
cmp_b3_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b3_c0')
model.addConstr(x - 1 <= 0.25 + 2.0 * (1 - cmp_b3_c0), name='c0_aux_eq1_cmp_b3_c0' )
model.addConstr(1 - x <= 0.25 + 2.0 * (1 - cmp_b3_c0), name='c0_aux_eq2_cmp_b3_c0' )
model.addConstr(x - 1 >= -0.25 - 2.0 * (1 - cmp_b3_c0), name='c0_aux_eq3_cmp_b3_c0' )
model.addConstr(1 - x >= -0.25 - 2.0 * (1 - cmp_b3_c0), name='c0_aux_eq4_cmp_b3_c0' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(cmp_b3_c0 + _eq_below + _eq_above == 1, name='c0_aux_eq5_cmp_b3_c0' )
model.addConstr(x - 1 <= -0.75 + 2.0 * (1 - _eq_below), name='c0_aux_eq6_cmp_b3_c0' )
model.addConstr(x - 1 >= 0.75 - 2.0 * (1 - _eq_above), name='c0_aux_eq7_cmp_b3_c0' )
or_b4_c0 = model.addVar(vtype=GRB.BINARY, name='or_b4_c0')
model.addConstr(or_b4_c0 >= cmp_b2_c0, name='c0_or1_or_b4_c0' )
model.addConstr(or_b4_c0 >= cmp_b3_c0, name='c0_or2_or_b4_c0' )
model.addConstr(or_b4_c0 <= cmp_b2_c0 + cmp_b3_c0, name='c0_or3_or_b4_c0' )
model.addConstr(lit_b1_c0 <= or_b4_c0, name='c0_impl_bin')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
