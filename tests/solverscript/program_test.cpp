/*
 * Runs generate_code on small models and checks the resulting Python program as text. The empty
 * model fixes the entire skeleton, and the other tests search for the fragment their model should
 * add: the objective, the constraint rows or a data assignment. Models that cannot give a program
 * must throw instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// Compared character for character, so spaces and blank lines count, and there is no newline after
// the last line. The generated program solves again with DualReductions at 0 when the status is
// INF_OR_UNBD, so that Gurobi can tell infeasible from unbounded. It assigns into
// results_container without defining it, so whatever runs the program has to provide that name.
const char* const kEmptyProgram = R"(import gurobipy as gp
from gurobipy import GRB
import itertools  # needed for multi-index forall
import math  # for math.sqrt and friends

def _safe_get(container, key, default=0):
    try:
        return container[key]
    except Exception:
        return default

# Data from .dat file
model = gp.Model('OPLModel')

# Decision Variables and Parameters

model.update()

model.setObjective(0, GRB.MINIMIZE)

# Constraints

model.optimize()
if model.status == GRB.INF_OR_UNBD:
    model.setParam(GRB.Param.DualReductions, 0)
    model.optimize()

results = {}
if model.status == GRB.OPTIMAL:
    print('Optimal solution found:')
    solution = {}
    for v in model.getVars():
        print(f'{v.VarName}: {v.X}')
        solution[v.VarName] = v.X
    print(f'Objective value: {model.ObjVal}')
    results['solution'] = solution
    results['objective_value'] = model.ObjVal
    results['status'] = 'OPTIMAL'
    stats = {}
    try:
        stats['MIPGap'] = model.MIPGap
    except AttributeError:
        stats['MIPGap'] = None
    stats['Runtime'] = model.Runtime
    stats['NodeCount'] = model.NodeCount
    stats['IterCount'] = model.IterCount
    results['stats'] = stats
elif model.status == GRB.INF_OR_UNBD:
    print('Model is infeasible or unbounded')
    results['status'] = 'INF_OR_UNBD'
elif model.status == GRB.INFEASIBLE:
    print('Model is infeasible')
    results['status'] = 'INFEASIBLE'
elif model.status == GRB.UNBOUNDED:
    print('Model is unbounded')
    results['status'] = 'UNBOUNDED'
else:
    print(f'Optimization ended with status {model.status}')
    results['status'] = f'OPTIMIZATION_STATUS_{model.status}'
    if model.SolCount > 0:
        solution = {}
        for v in model.getVars():
            print(f'{v.VarName}: {v.X}')
            solution[v.VarName] = v.X
        print(f'Objective value: {model.ObjVal}')
        results['solution'] = solution
        results['objective_value'] = model.ObjVal
results_container['gurobi_output'] = results)";

TEST(Program, AnEmptyModelGivesTheWholeSkeleton) {
  GurobiCodeGenerator gen(model({}));
  EXPECT_EQ(gen.generate_code(), kEmptyProgram);
  // Indentation must be back at 0 after a run, or anything generated next would start indented.
  EXPECT_EQ(gen.indent_level, 0);
}

// The lines stay in the generator between runs and the result is all of them joined by newlines.
// Use a new generator to get a single program.
TEST(Program, ASecondRunAppendsASecondProgram) {
  GurobiCodeGenerator gen(model({}));
  gen.generate_code();
  EXPECT_EQ(gen.generate_code(), std::string(kEmptyProgram) + "\n" + kEmptyProgram);
}

// The sense is matched exactly: only the lower-case "maximize" gives GRB.MAXIMIZE, and "Maximize"
// ends up as GRB.MINIMIZE.
TEST(Program, ObjectiveSenseAndMissingRootKeys) {
  Value maximize =
      model({dvar("x", "float+")}, rec({{"type", "maximize"}, {"expression", name("x")}}));
  EXPECT_NE(GurobiCodeGenerator(maximize).generate_code().find(
                "model.setObjective(x, GRB.MAXIMIZE)\n\n# Constraints"),
            std::string::npos);
  Value capital =
      model({dvar("x", "float+")}, rec({{"type", "Maximize"}, {"expression", name("x")}}));
  EXPECT_NE(
      GurobiCodeGenerator(capital).generate_code().find("model.setObjective(x, GRB.MINIMIZE)"),
      std::string::npos);
  // Each key is removed from a fresh model, so every failure comes from one missing key. This is
  // stricter than construction alone, which accepts a model without declarations.
  for (const char* key : {"declarations", "objective", "constraints"}) {
    Value ast = model({});
    ast.dict_mut().erase(key);
    EXPECT_THROW(GurobiCodeGenerator(ast).generate_code(), zendro::KeyError) << key;
  }
}

// The comparison is wrapped in parentheses, so the check has to look through them to find that the
// expression is a truth value and not a quantity.
TEST(Program, AComparisonIsNoObjective) {
  for (const char* op : {"==", "!=", "<=", ">"}) {
    Value ast =
        model({dvar("x", "float"), dvar("y", "float")},
              rec({{"type", "minimize"}, {"expression", paren(cmp(op, name("x"), name("y")))}}));
    EXPECT_THROW(GurobiCodeGenerator(ast).generate_code(), zendro::ValueError) << op;
  }
}

// The prefix is the constraint's position in the list, counted from 0. Searching for the three
// rows as one block, from the heading to the blank line, also proves their order and that nothing
// comes between them.
TEST(Program, ConstraintsGetPositionalPrefixes) {
  Value ast = model({dvar("x", "float+")}, Value(),
                    {constraint(">=", name("x"), num(1)), constraint("<=", name("x"), num(5)),
                     constraint("==", name("x"), num(2))});
  std::string program = GurobiCodeGenerator(ast).generate_code();
  EXPECT_NE(
      program.find("# Constraints\nmodel.addConstr(x >= 1, name='c0')\n"
                   "model.addConstr(x <= 5, name='c1')\nmodel.addConstr(x == 2, name='c2')\n\n"),
      std::string::npos);
}

// The word true inside string data must stay as it is and not become Python's True.
TEST(Program, StringDataKeepsItsWords) {
  Value ast = model({scalar_param("s", "a true b")});
  std::string program = GurobiCodeGenerator(ast).generate_code();
  EXPECT_NE(program.find("s = 'a true b'"), std::string::npos);
}

} // namespace
} // namespace solverscript
