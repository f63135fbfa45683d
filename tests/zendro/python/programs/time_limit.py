import random

# A market split instance: hard for branch and bound, built in no time.
rng = random.Random(7)
rows, cols = 4, 30
a = [[rng.randrange(100) for j in range(cols)] for i in range(rows)]
model = gp.Model('OPLModel')
x = model.addVars(range(cols), vtype=GRB.BINARY, name='x')
s = model.addVars(range(rows), lb=-GRB.INFINITY, name='s')
t = model.addVars(range(rows), name='t')
model.update()
model.setObjective(gp.quicksum(t[i] for i in range(rows)), GRB.MINIMIZE)
for i in range(rows):
    model.addConstr(gp.quicksum(a[i][j] * x[j] for j in range(cols)) + s[i] == sum(a[i]) // 2)
    model.addConstr(t[i] >= s[i])
    model.addConstr(t[i] >= -s[i])
