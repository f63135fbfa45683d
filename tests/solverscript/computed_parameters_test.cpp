// Scalars computed from the data are written as their values, whatever shape the data has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

// A model fragment with its data and the assignment expected in the generated program.
struct ComputedCase {
  const char* name;
  const char* model_text; // declares the computed parameter `t`
  const char* data_text;
  // Includes the number's formatting, so 5.0 and 5 are different results here.
  const char* written; // the line the program holds for `t`
};

// The expected values can be worked out by hand. The filter r != 2 leaves 1 + 3 + 4 + 6 = 14, the
// arcs leaving "a" give 3 * 1.5 + 2 * 0.25 = 5.0, and the jobs give the smaller of 9 / 2 and 6 /
// 4. With n = 11, half is 5, and 2 + 100 + 4 makes 106. In doubles 0.7*3 is 2.0999999999999996, so
// the expected 2.1 shows that the product is formed from the decimals as written.
const std::vector<ComputedCase> kCases = {
    {"range from 0, list data", "range R = 0..2;\nfloat a[R] = ...;\nfloat t = a[0] + 10 * a[2];",
     "a = [1, 2, 3];", "t = 31"},
    {"map data by key", "{string} S = ...;\nint a[S] = ...;\nint t = a[\"y\"] - a[\"x\"];",
     "S = {\"x\", \"y\"};\na = #[\"y\": 7, \"x\": 2]#;", "t = 5"},
    {"nested lists over set and range",
     "{string} S = ...;\nrange R = 1..3;\nint a[S][R] = ...;\nint t = sum(s in S, r in R: r != "
     "2) a[s][r];",
     "S = {\"p\", \"q\"};\na = [[1, 2, 3], [4, 5, 6]];", "t = 14"},
    {"map keyed by whole tuples",
     "{int} K = ...;\nfloat a[K][K] = ...;\nfloat t = max(i in K, j in K) a[i][j];",
     "K = {1, 2};\na = #[<1, 1>: 0.5, <1, 2>: 4, <2, 1>: -1, <2, 2>: 2]#;", "t = 4"},
    {"set of tuples: fields and a parameter over it",
     "tuple Arc { string o; string d; int cap; }\n{Arc} Arcs = ...;\nfloat w[Arcs] = ...;\n"
     "float t = sum(e in Arcs: e.o == \"a\") e.cap * w[e];",
     "Arcs = {<\"a\", \"b\", 3>, <\"b\", \"c\", 5>, <\"a\", \"c\", 2>};\nw = [1.5, 10, 0.25];",
     "t = 5.0"},
    {"tuple array by its index set",
     "tuple Job { int len; float due; }\n{string} J = ...;\nJob jobs[J] = ...;\nfloat t = "
     "min(j in J) jobs[j].due / jobs[j].len;",
     "J = {\"u\", \"v\"};\njobs = [<2, 9>, <4, 6>];", "t = 1.5"},
    {"earlier computed parameters, div, mod and conditionals",
     "int n = ...;\nint half = n div 2;\nint t = half % 3 + (n > 5 ? 100 : 0) + minl(n, 4);",
     "n = 11;", "t = 106"},
    {"dependent ranges", "int n = ...;\nint t = sum(i in 1..n, j in i..n) 1;", "n = 4;", "t = 10"},
    // In doubles 3.6999998092651367 and 0.30000000000000004: each number is read as its digits.
    {"a difference of timestamps",
     "float start = ...;\nfloat deadline = ...;\n"
     "float t = deadline - start;",
     "start = 1765000000.13;\ndeadline = 1765000003.83;", "t = 3.7"},
    {"a sum of decimals with an integer", "float a = ...;\nfloat t = a + 0.2 - 1;", "a = 0.1;",
     "t = -0.7"},
    // Sums, differences and products are exact over the numbers as written, rounded once.
    {"products summed", "float t = 0.7*3 + 0.7;", "", "t = 2.8"},
    {"a product alone", "float t = 0.7*3;", "", "t = 2.1"},
    {"a negated product", "float t = -(0.7*3) - 0.7;", "", "t = -2.8"},
    {"a difference of data and a product",
     "float start = ...;\nfloat deadline = ...;\nfloat t = deadline - start + 0.7*3;",
     "start = 1765000000.13;\ndeadline = 1765000003.83;", "t = 5.8"},
    {"a sum over a set of products", "int q[1..3] = ...;\nfloat t = sum(i in 1..3) 0.1 * q[i];",
     "q = [1, 2, 3];", "t = 0.6"},
    {"a difference in a conditional",
     "float start = ...;\nfloat deadline = ...;\nfloat t = (deadline > start ? deadline - start : "
     "0) + 0.1;",
     "start = 1765000000.13;\ndeadline = 1765000003.83;", "t = 3.8"},
    {"integers", "int n = ...;\nint t = 2 * 3 - 7 * n;", "n = 1;", "t = -1"},
    // A quotient has no exact decimal: the chain holding it is the doubles' throughout.
    {"a chain with a quotient", "float t = 0.7*3 + 0.7 + 2.0/2;", "", "t = 3.8"},
};

TEST(ComputedParameters, AreEvaluatedOverEveryDataShape) {
  for (const ComputedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fragments declare no variable or objective, so a minimal pair is appended to complete
    // the model. It does not use t, which therefore has to be written even though nothing refers
    // to it.
    const std::string model = std::string(c.model_text) + "\ndvar float+ x;\nminimize x;\n";
    const std::string program = generate_program(model, c.data_text);
    // The newlines on both sides make the whole line count: a program with "t = 31" would not pass
    // for an expected "t = 3", nor would an indented assignment.
    EXPECT_NE(program.find("\n" + std::string(c.written) + "\n"), std::string::npos) << program;
  }
}

// Runs the generated program instead of reading it. One computed scalar sizes a range and through
// it the data and the variables, so m = 2 * 2 - 1 = 3 must be known before c and x are built.
// Another, the budget, is the right side of a row.
TEST(ComputedParametersInPython, SizeRangesAndSolveAsData) {
  const Value results = solve(R"(
int n = ...;
int m = 2 * n - 1;
range R = 1..m;
float c[R] = ...;
float budget = sum(r in R) c[r] / 2;
dvar int+ x[R] in 0..1;
maximize sum(r in R) c[r] * x[r];
subject to {
  sum(r in R) c[r] * x[r] <= budget;
})",
                              "n = 2;\nc = [3, 4, 5];");
  // The status comes first, and the whole result is printed on failure, since an objective means
  // little without an optimal solve.
  EXPECT_EQ(results["status"], Value("OPTIMAL")) << results.repr();
  // The solver works in floating point, so the objective is compared within a tolerance. Any two
  // items cost at least 3 + 4 = 7 and exceed the budget.
  EXPECT_NEAR(results["objective_value"].as_double(), 5.0,
              1e-9); // budget 6: {5} is the best subset
}

} // namespace
} // namespace solverscript::testing
