// Long chains of terms and factors, built as trees, generated and solved with the HiGHS layer.
// Models written as OPL text live as fixtures in tests/models.
#include <gtest/gtest.h>

#include <cmath>

#include "solve_helpers.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript::testing {
namespace {

using namespace tree_builders;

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

// 1 * 1 * ... * x[1] over `factors` factors, written as one chain of *.
Value product(std::size_t factors) {
  Value node = num(1);
  for (std::size_t k = 2; k < factors; ++k)
    node = binop("*", node, num(1));
  return binop("*", node, indexed("x", {idx_num(1)}));
}

TEST(SolvedModelsInPython, LongChainsOfTermsCompileAndSolve) {
  for (std::size_t terms : {300u, 5000u, 20000u}) {
    SCOPED_TRACE(terms);
    const Value last = num(static_cast<long>(terms));
    Value ast =
        model({dvar_indexed("x", "float+", {range_index(num(1), last)})}, "maximize", chain(terms),
              {forall({iter("i", range_spec(num(1), last))},
                      constraint("<=", indexed("x", {idx_ref("i")}), num(1))),
               constraint("<=", product(terms), num(1))});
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
