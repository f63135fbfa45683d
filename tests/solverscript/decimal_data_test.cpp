// Data with large numbers and decimals, generated and solved with the HiGHS layer: the answer
// is that of the numbers as written, not of their nearest doubles.
#include <gtest/gtest.h>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

// Each duration is a difference of timestamps: 3.7 and 1.2 + 1.3 = 2.5 as written, and
// 3.6999998 and 2.4999998 in doubles, where x1 + x2 = 37, y = 37 and z = 250 break the rows.
// As written: x = (20, 17) costs 94, y = 37 and z = 250 give -287: -193.
TEST(DecimalData, DurationsOfTimestampsSolveAsWritten) {
  const Value results = solve(R"(
float start = ...;
float deadline = ...;
float window = deadline - start;
range K = 1..2;
float ends[K] = ...;
float starts[K] = ...;
dvar int x1 in 0..40;
dvar int x2 in 0..40;
dvar int y in 0..40;
dvar int z in 0..400;
minimize 3*x1 + 2*x2 - y - z;
subject to {
  x1 >= 20;
  0.1*x1 + 0.1*x2 == deadline - start;
  0.1*y <= window;
  0.01*z <= sum(k in K) (ends[k] - starts[k]);
})",
                              "start = 1765000000.13;\ndeadline = 1765000003.83;\n"
                              "starts = [1765000000.13, 1765000001.01];\n"
                              "ends = [1765000001.33, 1765000002.31];\n");
  ASSERT_EQ(results["status"], Value("OPTIMAL")) << results.repr();
  EXPECT_EQ(results["objective_value"].as_double(), -193.0);
  const Value& solution = results["solution"];
  EXPECT_EQ(solution["x1"].as_double(), 20.0);
  EXPECT_EQ(solution["x2"].as_double(), 17.0);
  EXPECT_EQ(solution["y"].as_double(), 37.0);
  EXPECT_EQ(solution["z"].as_double(), 250.0);
}

} // namespace
} // namespace solverscript::testing
