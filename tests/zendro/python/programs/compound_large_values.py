# The generator's program for:
# dvar int x in 0..1; dvar float y in -100000..100000; minimize y; y >= 2524.497; (1000 * x == 1000) && (1000 * x <= 1000) => y <= 2524.497;
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVar(vtype=GRB.INTEGER, name='x', lb=0, ub=1)
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-100000, ub=100000)

model.update()

model.setObjective(y, GRB.MINIMIZE)

# Constraints
model.addConstr(y >= 2524.497, name='c0')
cmp_b1_c1 = model.addVar(vtype=GRB.BINARY, name='cmp_b1_c1')
model.addConstr((1000 * x) - 1000 <= 250.0 + 2000.0 * (1 - cmp_b1_c1), name='c1_aux_eq1_cmp_b1_c1' )
model.addConstr(1000 - (1000 * x) <= 250.0 + 2000.0 * (1 - cmp_b1_c1), name='c1_aux_eq2_cmp_b1_c1' )
model.addConstr((1000 * x) - 1000 >= -250.0 - 2000.0 * (1 - cmp_b1_c1), name='c1_aux_eq3_cmp_b1_c1' )
model.addConstr(1000 - (1000 * x) >= -250.0 - 2000.0 * (1 - cmp_b1_c1), name='c1_aux_eq4_cmp_b1_c1' )
_eq_below = model.addVar(vtype=GRB.BINARY)
_eq_above = model.addVar(vtype=GRB.BINARY)
model.addConstr(cmp_b1_c1 + _eq_below + _eq_above == 1, name='c1_aux_eq5_cmp_b1_c1' )
model.addConstr((1000 * x) - 1000 <= -750.0 + 2000.0 * (1 - _eq_below), name='c1_aux_eq6_cmp_b1_c1' )
model.addConstr((1000 * x) - 1000 >= 750.0 - 2000.0 * (1 - _eq_above), name='c1_aux_eq7_cmp_b1_c1' )
cmp_b2_c1 = model.addVar(vtype=GRB.BINARY, name='cmp_b2_c1')
model.addConstr((1000 * x) - 1000 <= 250.0 + 2000.0 * (1 - cmp_b2_c1), name='c1_aux_le_cmp_b2_c1' )
model.addConstr((1000 * x) - 1000 >= 750.0 - 2000.0 * cmp_b2_c1, name='c1_aux_le_relax_cmp_b2_c1' )
and_b3_c1 = model.addVar(vtype=GRB.BINARY, name='and_b3_c1')
model.addConstr(and_b3_c1 <= cmp_b1_c1, name='c1_and1_and_b3_c1' )
model.addConstr(and_b3_c1 <= cmp_b2_c1, name='c1_and2_and_b3_c1' )
model.addConstr(and_b3_c1 >= cmp_b1_c1 + cmp_b2_c1 - 1, name='c1_and3_and_b3_c1' )
cmp_b4_c1 = model.addVar(vtype=GRB.BINARY, name='cmp_b4_c1')
model.addConstr(y - 2524.497 <= 0 + 97475.600475503 * (1 - cmp_b4_c1), name='c1_aux_le_cmp_b4_c1' )
model.addConstr(y - 2524.497 >= 1e-05 - 97475.600475503 * cmp_b4_c1, name='c1_aux_le_relax_cmp_b4_c1' )
model.addConstr(and_b3_c1 <= cmp_b4_c1, name='c1_impl_bin')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
