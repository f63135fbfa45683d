// How generated programs read parameter data, checked on the program text and in Python.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

// One model with its data, the dictionary read its program must contain, and the optimum it must
// reach. `what` labels the case in a failure.
struct LookupCase {
  const char* what;
  const char* model_text;
  const char* data_text;
  const char* lookup; // how the program reads the parameter
  double objective;
};

// Data whose shape the data section fixes is read with one dictionary lookup per term.
TEST(DataLookupsInPython, ParametersOfKnownShapeAreReadWithOneLookup) {
  // The optima are small enough to check by hand. The first takes x = 1 throughout: 1+2+3+4+5+6 =
  // 21. The second leaves the -1 term at zero: 1.5*2 + 2*2 = 7. The third spends each cap on its
  // best q: 2*4 + 3*5 = 23. The 3-D case minimizes, so just the negative terms count: -2-4-5-7 =
  // -18.
  const std::vector<LookupCase> cases = {
      {"2-D over ranges, nested lists",
       "float c[1..2][1..3] = ...; dvar float+ x[1..2][1..3] in 0..1;"
       "maximize sum(i in 1..2, j in 1..3) c[i][j] * x[i][j];",
       "c = [[1, 2, 3], [4, 5, 6]];", "c[(i, j)]", 21.0},
      {"1-D over a named range",
       "range R = 1..3; float s[R] = ...; dvar float+ x[R] in 0..2;"
       "maximize sum(r in R) s[r] * x[r];",
       "s = [1.5, -1, 2];", "s[r]", 7.0},
      {"1-D and 2-D over string sets",
       "{string} P = ...; {string} Q = ...; float cap[P] = ...; float u[P][Q] = ...;"
       "dvar float+ y[P][Q]; maximize sum(p in P, q in Q) u[p][q] * y[p][q];"
       "subject to { forall(p in P) sum(q in Q) y[p][q] <= cap[p]; }",
       R"(P = {"a", "b"}; Q = {"k", "m"}; cap = [2, 3]; u = [[1, 4], [5, 2]];)", "u[(p, q)]", 23.0},
      {"3-D over ranges",
       "float t[1..2][1..2][1..2] = ...; dvar float+ z[1..2][1..2][1..2] in 0..1;"
       "minimize sum(i in 1..2, j in 1..2, k in 1..2) t[i][j][k] * z[i][j][k];",
       "t = [[[1, -2], [3, -4]], [[-5, 6], [-7, 8]]];", "t[(i, j, k)]", -18.0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = generate_program(c.model_text, c.data_text);
    EXPECT_NE(program.find(c.lookup), std::string::npos) << program;
    // A run-time type test would mean the program still works out the shape for itself, although
    // the data section has already fixed it.
    EXPECT_EQ(program.find("isinstance("), std::string::npos) << program;
    // The text match shows only the form of the read. The optimum shows that the keys lead to the
    // right numbers.
    Value results = solve(c.model_text, c.data_text);
    EXPECT_EQ(results["status"], Value("OPTIMAL")) << results.repr();
    EXPECT_NEAR(results["objective_value"].as_double(), c.objective, 1e-6);
  }
}

} // namespace
} // namespace solverscript::testing
