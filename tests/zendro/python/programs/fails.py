model = gp.Model('OPLModel')
x = model.addVar(vtype=GRB.INTEGER, name='x', lb=0)
model.update()
model.setObjective(x, GRB.MINIMIZE)
if x >= 2:
    model.addConstr(x <= 3, name='c0')
