// The program skeleton: fixed lines around the passes, and the text of the whole program.
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

// Fixed lines of the program, each with the change of depth that follows it.
struct FixedLine {
  const char* text;
  int depth_change_after;
};

constexpr FixedLine kHeader[] = {
    {"import gurobipy as gp", 0},
    {"from gurobipy import GRB", 0},
    {"import itertools  # needed for multi-index forall", 0},
    {"import math  # for math.sqrt and friends", 0},
    {"", 0},
    {"def _safe_get(container, key, default=0):", 1},
    {"try:", 1},
    {"return container[key]", -1},
    {"except Exception:", 1},
    {"return default", -2},
    {"", 0},
};

constexpr FixedLine kOptimisation[] = {
    {"model.optimize()", 0},
    {"if model.status == GRB.INF_OR_UNBD:", 1},
    {"model.setParam(GRB.Param.DualReductions, 0)", 0},
    {"model.optimize()", -1},
    {"", 0},
};

constexpr FixedLine kResultsOpening[] = {
    {"results = {}", 0},
    {"if model.status == GRB.OPTIMAL:", 1},
    {"print('Optimal solution found:')", 0},
};

// The point the model holds and its objective, printed and put in the record, at the depth of
// the branch that reports them.
constexpr FixedLine kPoint[] = {
    {"solution = {}", 0},
    {"for v in model.getVars():", 1},
    {"print(f'{v.VarName}: {v.X}')", 0},
    {"solution[v.VarName] = v.X", -1},
    {"print(f'Objective value: {model.ObjVal}')", 0},
    {"results['solution'] = solution", 0},
    {"results['objective_value'] = model.ObjVal", 0},
};

constexpr FixedLine kOptimalStatusAndTheOthers[] = {
    {"results['status'] = 'OPTIMAL'", 0},
    {"stats = {}", 0},
    {"try:", 1},
    {"stats['MIPGap'] = model.MIPGap", -1},
    {"except AttributeError:", 1},
    {"stats['MIPGap'] = None", -1},
    {"stats['Runtime'] = model.Runtime", 0},
    {"stats['NodeCount'] = model.NodeCount", 0},
    {"stats['IterCount'] = model.IterCount", 0},
    {"results['stats'] = stats", -1},
    {"elif model.status == GRB.INF_OR_UNBD:", 1},
    {"print('Model is infeasible or unbounded')", 0},
    {"results['status'] = 'INF_OR_UNBD'", -1},
    {"elif model.status == GRB.INFEASIBLE:", 1},
    {"print('Model is infeasible')", 0},
    {"results['status'] = 'INFEASIBLE'", -1},
    {"elif model.status == GRB.UNBOUNDED:", 1},
    {"print('Model is unbounded')", 0},
    {"results['status'] = 'UNBOUNDED'", -1},
    {"else:", 1},
    {"print(f'Optimization ended with status {model.status}')", 0},
    {"results['status'] = f'OPTIMIZATION_STATUS_{model.status}'", 0},
    // A solve stopped before its proof (a time limit, an optimum not proven) keeps the point
    // it found.
    {"if model.SolCount > 0:", 1},
};

std::string join_lines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const auto& line : lines)
    total += line.size() + 1;
  std::string text;
  text.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += '\n';
    text += lines[i];
  }
  return text;
}

} // namespace

namespace {

template <std::size_t N> void write_fixed(GurobiCodeGenerator& gen, const FixedLine (&lines)[N]) {
  for (const FixedLine& line : lines) {
    gen._add_code_line(line.text);
    gen.indent_level += line.depth_change_after;
  }
}

} // namespace

std::string GurobiCodeGenerator::generate_code() {
  write_fixed(*this, kHeader);
  _generate_data_declarations(data_dict);
  _add_code_line("model = gp.Model('OPLModel')");
  _add_code_line("");
  _generate_declarations(ast["declarations"]);
  // Bounds the rows state size the big-M values of comparisons in the objective too.
  _collect_variable_bounds(ast.get("constraints", Value::list()));
  _generate_objective(ast["objective"]);
  _generate_constraints(ast["constraints"]);
  if (_logic_rows_written) {
    _add_code_line(
        "# Binaries tied to comparisons by big-M rows: integers must be exactly integral");
    _add_code_line("model.setParam(GRB.Param.IntegralityFocus, 1)");
  }
  write_fixed(*this, kOptimisation);
  write_fixed(*this, kResultsOpening);
  write_fixed(*this, kPoint);
  write_fixed(*this, kOptimalStatusAndTheOthers);
  write_fixed(*this, kPoint);
  indent_level -= 2; // out of the `if model.SolCount > 0:` and the `else:`
  _add_code_line("results_container['gurobi_output'] = results");
  return capitalise_boolean_words(join_lines(gurobi_code_lines));
}

} // namespace solverscript
