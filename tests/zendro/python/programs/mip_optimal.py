items = [1, 2, 3]
kinds = ['a', 'b']
model = gp.Model('OPLModel')

# Decision Variables and Parameters
x = model.addVars(range(1, 3 + 1), vtype=GRB.INTEGER, name='x', lb=0)
y = model.addVars(itertools.product(items, kinds), vtype=GRB.BINARY, name='y')
w = model.addVars(kinds, vtype=GRB.CONTINUOUS, name='w', lb=0)
flag = model.addVar(vtype=GRB.BINARY)
model.update()

model.setObjective(gp.quicksum(2 * x[i] for i in items) + gp.quicksum([y[i, k] for i in items for k in kinds]) + w['a'] - flag + gp.quicksum([]), GRB.MAXIMIZE)

# Constraints
for i in items:
    model.addConstr(x[i] <= 2.5, name=('cap' + '[' + ','.join(str(v) for v in [i]) + ']'))
    model.addConstr(y[i, 'a'] + y[(i, 'b')] <= 1, name='pick')
model.addConstr(gp.quicksum(x[i] for i in items) <= 5, name='total')
model.addConstr(w['a'] <= 1.5 * flag, name='link')
model.addConstr(gp.quicksum([]) <= 0, name='empty')
