// A model whose optimum pairs values of differently shaped data key by key: a value read under a
// wrong key, or lost, changes the optimum. These data shapes (key/row pairs, a flat key/value
// list) the generator reads but the compiler's data checks refuse, so the model runs the
// generator directly; the other shapes are fixtures in tests/models/e2e.
#include <gtest/gtest.h>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

TEST(DataModelsSolvedInPython, EveryValueUnderItsKey) {
  const char* const model_text = R"(
{string} S = ...;
range R = 1..2;
float rows[S][R] = ...;
float pairs[S][R] = ...;
float w[S] = ...;
float lim[S] = ...;
dvar float+ x[S][R];
dvar float+ y[S];
maximize sum(s in S, r in R) rows[s][r] * x[s][r] + sum(s in S) w[s] * y[s];
subject to {
  forall(s in S, r in R) x[s][r] <= pairs[s][r];
  forall(s in S) y[s] <= lim[s];
}
)";
  const char* const data_text = R"(
S = {"a", "b"};
rows = #["a": [1, 2], "b": [3, 4]]#;
pairs = [["a", [10, 20]], ["b", [30, 40]]];
w = ["b", 7, "a", 3];
lim = [2, 5];
)";
  const Value results = solve(model_text, data_text);
  ASSERT_TRUE(results.is_dict());
  EXPECT_EQ(results["status"], Value("OPTIMAL")) << results.repr();
  // x at pairs: 1*10 + 2*20 + 3*30 + 4*40 = 300; y at lim: 3*2 + 7*5 = 41.
  EXPECT_NEAR(results["objective_value"].as_double(), 341.0, 1e-6 * 341.0);
}

} // namespace
} // namespace solverscript::testing
