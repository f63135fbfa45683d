// Generated programs run with the HiGHS layer and reach the known optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve_helpers.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript::testing {
namespace {

using namespace tree_builders;

struct NamedSolution {
  const char* what;
  const char* model_text;
  const char* data_text;
  double objective;
  std::vector<std::pair<const char*, double>> values; // solution keys as the user wrote them
};

// Python keywords and builtins, names of the program's own, and names shaped like its auxiliary
// and derived names: each is the user's name, in the solution as written.
TEST(SolvedModelsInPython, EveryNameAUserMayChooseReachesTheSolution) {
  const std::vector<NamedSolution> cases = {
      {"keywords, builtins and the program's own names as variables",
       R"(
dvar float+ v;
dvar float+ model;
dvar float+ lambda;
dvar float+ results;
dvar float+ stats;
dvar float+ solution;
dvar int+ len;
dvar float+ pass;
dvar boolean from;
minimize v + model + lambda + results + stats + solution + len + pass - from;
subject to {
  v >= 1; model >= 2; lambda >= 3; results >= 4; stats >= 5; solution >= 6;
  len >= 7; pass >= 8;
  print: v + model <= 100;
})",
       "",
       35.0,
       {{"v", 1},
        {"model", 2},
        {"lambda", 3},
        {"results", 4},
        {"stats", 5},
        {"solution", 6},
        {"len", 7},
        {"pass", 8},
        {"from", 1}}},
      {"sets, data, tuple types and fields, iterators and labels",
       R"(
{string} from = ...;
float len[from] = ...;
tuple pass { string lambda; float print; }
{pass} results = ...;
dvar float+ stats[from];
dvar float+ gp;
minimize sum(v in from) len[v] * stats[v] + gp;
subject to {
  forall(lambda in from) ct: stats[lambda] >= 1;
  forall(r in results) gp >= r.print;
})",
       R"(
from = {"a", "b"};
len = [2, 3];
results = {<"a", 4>, <"b", 6>};
)",
       11.0,
       {{"stats[a]", 1}, {"stats[b]", 1}, {"gp", 6}}},
      {"names shaped like auxiliary and derived names",
       R"(
{int} S = ...;
int S_index = ...;
float X__map = ...;
dvar int+ neq_flag_c0;
dvar int _x[S];
dvar int x_[S];
maximize neq_flag_c0 + sum(s in S) (_x[s] + x_[s]);
subject to {
  neq_flag_c0 != S_index;
  neq_flag_c0 <= 5;
  forall(s in S) _x[s] <= s;
  forall(s in S) x_[s] <= X__map;
})",
       "S = {1, 2};\nS_index = 5;\nX__map = 3;",
       13.0,
       {{"neq_flag_c0", 4}, {"_x[1]", 1}, {"_x[2]", 2}, {"x_[1]", 3}, {"x_[2]", 3}}},
  };
  for (const NamedSolution& c : cases) {
    SCOPED_TRACE(c.what);
    Value results = solve(c.model_text, c.data_text);
    ASSERT_EQ(results.get("status"), Value("OPTIMAL")) << results.repr();
    EXPECT_NEAR(results["objective_value"].as_double(), c.objective, 1e-6);
    const Value& solution = results["solution"];
    for (const auto& [key, value] : c.values) {
      ASSERT_TRUE(solution.contains(Value(key))) << key << " in " << solution.repr();
      EXPECT_NEAR(solution[Value(key)].as_double(), value, 1e-6) << key;
    }
  }
}

// x[1] + 2 x[2] + x[3] + ... over `terms` terms, written as one chain of + and -.
Value chain(std::size_t terms) {
  Value node = indexed("x", {idx_num(1)});
  for (std::size_t k = 2; k <= terms; ++k) {
    Value term = indexed("x", {idx_num(static_cast<long>(k))});
    if (k % 2 == 0)
      term = binop("*", num(2), term);
    node = binop(k % 5 == 0 ? "-" : "+", node, term);
  }
  return node;
}

TEST(SolvedModelsInPython, LongChainsOfTermsCompileAndSolve) {
  for (std::size_t terms : {300u, 5000u}) {
    SCOPED_TRACE(terms);
    Value ast = model(
        {dvar_indexed("x", "float+", {range_index(num(1), num(static_cast<long>(terms)))})},
        rec({{"type", "maximize"}, {"expression", chain(terms)}}),
        {rec({{"type", "forall_constraint"},
              {"iterators", list({iter("i", range_spec(num(1), num(static_cast<long>(terms))))})},
              {"constraint", constraint("<=", indexed("x", {idx_ref("i")}), num(1))}})});
    ProgramRun run = run_program(GurobiCodeGenerator(ast).generate_code());
    ASSERT_EQ(run.error, "");
    // Every term but the subtracted ones (k divisible by 5) is at its bound 1.
    double expected = 0;
    for (std::size_t k = 1; k <= terms; ++k) {
      double coefficient = (k % 2 == 0 && k > 1) ? 2.0 : 1.0;
      if (k % 5 != 0)
        expected += coefficient;
    }
    EXPECT_NEAR(run.results["objective_value"].as_double(), expected, 1e-6 * expected);
  }
}

} // namespace
} // namespace solverscript::testing
