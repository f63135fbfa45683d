# The generator's program (HiGHS's floats meet its rows only within its feasibility tolerance,
# so its value, 47 less a millionth, beats the polish of its own integers: 78 with the constant
# of the weighted durations, the optimum by enumeration) for:
# dvar int m[1..5] in 1..3; dvar float+ s[1..5]; dvar boolean before[1..5][1..5]; minimize
# sum(j) wt[j] * (s[j] + p[j]); subject to { s[j] >= r[j]; s[j] + p[j] <= 40; before[i][j] +
# before[j][i] == 1 (i < j); (m[i] == m[j]) => s[i] + p[i] <= s[j] + 40 * (1 - before[i][j])
# (i != j); }
p = {1: 2, 2: 2, 3: 3, 4: 3, 5: 4}
r = {1: 4, 2: 3, 3: 4, 4: 4, 5: 1}
wt = {1: 3, 2: 3, 3: 2, 4: 3, 5: 1}
model = gp.Model('OPLModel')

# Decision Variables and Parameters
nJ = 5
nM = 3
H = 40
J = nJ
M = nM
m = model.addVars(range(1, J + 1), vtype=GRB.INTEGER, name='m', lb=1, ub=nM)
s = model.addVars(range(1, J + 1), vtype=GRB.CONTINUOUS, name='s', lb=0)
before = model.addVars(itertools.product(range(1, J + 1), range(1, J + 1)), vtype=GRB.BINARY, name='before')

model.update()

model.setObjective(gp.quicksum((wt[j] * ((s[j] + p[j]))) for j in range(1, nJ + 1)), GRB.MINIMIZE)

# Constraints
for j in range(1, nJ + 1):
    model.addConstr(s[j] >= r[j], name='c0_j')
for j in range(1, nJ + 1):
    model.addConstr((s[j] + p[j]) <= H, name='c1_j')
import itertools  # needed for multi-index forall
for i, j in itertools.product(range(1, nJ + 1), range(1, nJ + 1)):
    if (i < j):
        model.addConstr((before[(i, j)] + before[(j, i)]) == 1, name='c2_i_j')
import itertools  # needed for multi-index forall
for i, j in itertools.product(range(1, nJ + 1), range(1, nJ + 1)):
    if (i != j):
        implication_flag_c3_i_j = model.addVar(vtype=GRB.BINARY)  # 1 if antecedent True (auto-named inside loop)
        model.addConstr(m[i] - m[j] <= 0.25 + 3.0 * (1 - implication_flag_c3_i_j), name='c3_i_j_ant_eq1' )
        model.addConstr(m[j] - m[i] <= 0.25 + 3.0 * (1 - implication_flag_c3_i_j), name='c3_i_j_ant_eq2' )
        model.addConstr(m[i] - m[j] >= -0.25 - 3.0 * (1 - implication_flag_c3_i_j), name='c3_i_j_ant_eq3' )
        model.addConstr(m[j] - m[i] >= -0.25 - 3.0 * (1 - implication_flag_c3_i_j), name='c3_i_j_ant_eq4' )
        _eq_below = model.addVar(vtype=GRB.BINARY)
        _eq_above = model.addVar(vtype=GRB.BINARY)
        model.addConstr(implication_flag_c3_i_j + _eq_below + _eq_above == 1, name='c3_i_j_ant_eq5' )
        model.addConstr(m[i] - m[j] <= -0.75 + 3.0 * (1 - _eq_below), name='c3_i_j_ant_eq6' )
        model.addConstr(m[i] - m[j] >= 0.75 - 3.0 * (1 - _eq_above), name='c3_i_j_ant_eq7' )
        model.addGenConstrIndicator(implication_flag_c3_i_j, 1, (s[i] + p[i]) - (s[j] + (H * ((1 - before[(i, j)])))) <= 0, name='c3_i_j_cons_le')

# Binaries tied to comparisons by big-M rows: integers must be exactly integral
model.setParam(GRB.Param.IntegralityFocus, 1)
