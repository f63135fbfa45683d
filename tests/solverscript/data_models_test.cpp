// Models whose optimum pairs values of differently shaped data key by key: a value read under
// a wrong key, or lost, changes the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

struct DataModelCase {
  const char* name;
  const char* model_text;
  const char* data_text;
  double objective;
};

const std::vector<DataModelCase> kDataModels = {
    {"1-D list over a range from 0, nested list over a set and that range", R"(
{string} S = ...;
range R = 0..2;
float c[R] = ...;
float u[S][R] = ...;
dvar float+ x[S][R];
maximize sum(s in S, r in R) c[r] * x[s][r];
subject to { forall(s in S, r in R) x[s][r] <= u[s][r]; }
)",
     R"(
S = {"a", "😀"};
c = [1, 10, 100];
u = [[1, 2, 3], [4, 5, 6]];
)",
     975.0},
    {"dictionary of rows, key/row pairs, flat key/value list, list over a set", R"(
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
)",
     R"(
S = {"a", "b"};
rows = #["a": [1, 2], "b": [3, 4]]#;
pairs = [["a", [10, 20]], ["b", [30, 40]]];
w = ["b", 7, "a", 3];
lim = [2, 5];
)",
     341.0},
    {"list over a set of tuples, dictionary keyed by tuples, tuple array", R"(
tuple Arc { string o; string d; }
tuple Cap { float lim; }
{Arc} Arcs = ...;
{string} From = ...;
{string} To = ...;
float cost[Arcs] = ...;
float dist[From][To] = ...;
Cap caps[From] = ...;
dvar float+ z[Arcs];
dvar float+ q[From][To];
maximize sum(a in Arcs) cost[a] * z[a] + sum(f in From, t in To) dist[f][t] * q[f][t];
subject to {
  forall(a in Arcs) z[a] <= 1;
  forall(f in From, t in To) q[f][t] <= caps[f].lim;
}
)",
     R"(
Arcs = {<"a", "x">, <"b", "y">};
From = {"a", "b"};
To = {"x", "y"};
cost = [3, 5];
dist = #[<"b", "y">: 7, <"a", "x">: 2, <"b", "x">: 5, <"a", "y">: 3]#;
caps = [<4>, <6>];
)",
     100.0},
};

TEST(DataModelsSolvedInPython, EveryValueUnderItsKey) {
  for (const DataModelCase& c : kDataModels) {
    SCOPED_TRACE(c.name);
    const Value results = solve(c.model_text, c.data_text);
    ASSERT_TRUE(results.is_dict());
    EXPECT_EQ(results["status"], Value("OPTIMAL")) << results.repr();
    EXPECT_NEAR(results["objective_value"].as_double(), c.objective, 1e-6 * c.objective);
  }
}

} // namespace
} // namespace solverscript::testing
