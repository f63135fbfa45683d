model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVar(vtype=GRB.CONTINUOUS, name='x', lb=0)
y = model.addVar(name='y')
z = model.addVar(vtype=GRB.CONTINUOUS, name='z', lb=-GRB.INFINITY)
model.update()

model.setObjective(3 * x + 2 * y - z / 2 + 1, GRB.MAXIMIZE)

# Constraints
model.addConstr(x + y <= 4, name='c0')
model.addConstr(x + 3 * y <= 6, name='c1')
model.addConstr(-x >= -3, name='c2')
model.addConstr(2 <= z, name='c3')
model.addConstr(z - 1 == 1 + 0 * x, name='c4')
