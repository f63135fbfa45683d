model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVar(vtype=GRB.CONTINUOUS, name='x', lb=0)
y = model.addVar(vtype=GRB.CONTINUOUS, name='y', lb=-GRB.INFINITY)
z = model.addVar(vtype=GRB.CONTINUOUS, name='z', lb=0)
b = model.addVar(vtype=GRB.BINARY, name='b')
f = model.addVar(vtype=GRB.BINARY, name='f')
model.update()

model.setObjective(2 * x + b - f, GRB.MAXIMIZE)

# Constraints: x <= y + 1 and y <= 5 - z bound x by 6 only through two rows
model.addConstr(x - y <= 1, name='c0')
model.addConstr(y + z <= 5, name='c1')
model.addGenConstrIndicator(b, 1, x <= 2, name='c2_indicator')
model.addGenConstrIndicator(f, 0, (x - 3) <= -1e-05, name='c3_indicator')
