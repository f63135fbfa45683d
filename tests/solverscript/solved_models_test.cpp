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

struct SolvedCase {
  const char* name;
  const char* model_text;
  const char* data_text;
  const char* status;
  double objective;
};

// Each model exercises some constructs; the optimum was worked out by hand.
const std::vector<SolvedCase> kCases = {
    {"production: named range, set, 2-D data, boolean, labelled forall, filter", R"(
int n = ...;
range Items = 1..n;
{string} Plants = ...;
float profit[Items] = ...;
float capacity[Plants] = ...;
float usage[Plants][Items] = ...;
float maxOut = 40.0;
dvar float+ make[Items];
dvar boolean use[Plants];
maximize sum(i in Items) profit[i] * make[i];
subject to {
  forall(p in Plants)
    cap: sum(i in Items) usage[p][i] * make[i] <= capacity[p] * use[p];
  forall(i in Items: i > 1)
    make[i] <= maxOut;
})",
     R"(
n = 3;
Plants = {"North", "South"};
profit = [10, 12.5, 9];
capacity = [100, 80];
usage = [[2, 3, 1.5], [1, 2, 4]];
)",
     "OPTIMAL", 6680.0 / 13.0},
    {"range starting at 0: list data read by value, sum filter", R"(
int n = ...;
range R = 0..n;
float w[R] = ...;
dvar float+ x[R];
maximize sum(i in R) w[i] * x[i];
subject to {
  forall(i in R) x[i] <= i + 1;
  sum(i in R: i >= 1) x[i] <= 4;
})",
     "n = 3; w = [5, 1, 2, 3];", "OPTIMAL", 17.0},
    {"tuple set: field access, variables over tuples, filters on fields", R"(
tuple Arc { string orig; string dest; float cost; }
{Arc} Arcs = ...;
{string} Nodes = ...;
float supply[Nodes] = ...;
dvar float+ flow[Arcs];
minimize sum(a in Arcs) a.cost * flow[a];
subject to {
  forall(n in Nodes)
    bal: sum(a in Arcs: a.orig == n) flow[a] - sum(a in Arcs: a.dest == n) flow[a] == supply[n];
})",
     R"(
Arcs = {<"s", "a", 2>, <"s", "b", 4>, <"a", "b", 1>, <"a", "t", 7>, <"b", "t", 3>};
Nodes = {"s", "a", "b", "t"};
supply = [5, 0, 0, -5];
)",
     "OPTIMAL", 30.0},
    {"tuple array: records read by field", R"(
tuple Job { float dur; float weight; }
{string} Jobs = ...;
Job info[Jobs] = ...;
dvar boolean pick[Jobs];
maximize sum(j in Jobs) info[j].weight * pick[j];
subject to {
  sum(j in Jobs) info[j].dur * pick[j] <= 10;
})",
     R"(
Jobs = {"a", "b", "c"};
info = [<4, 5>, <6, 7>, <5, 6>];
)",
     "OPTIMAL", 12.0},
    {"2-D data given as nested dictionaries, multi-index sums", R"(
{string} I = ...;
{string} J = ...;
float c[I][J] = ...;
float s[I] = ...;
float d[J] = ...;
dvar float+ x[I][J];
minimize sum(i in I, j in J) c[i][j] * x[i][j];
subject to {
  forall(i in I) sum(j in J) x[i][j] <= s[i];
  forall(j in J) sum(i in I) x[i][j] >= d[j];
})",
     R"(
I = {"p", "q"};
J = {"u", "v", "w"};
c = #["p": #["u": 1, "v": 4, "w": 6]#, "q": #["u": 3, "v": 2, "w": 1]#]#;
s = [10, 10];
d = [5, 5, 5];
)",
     "OPTIMAL", 20.0},
    {"inline data, range x set, integers, functions, conditional, dependent ranges", R"(
int n = 4;
int m = ...;
range R = 0..m;
{string} S = {"a", "b"};
float cap[S] = [3, 5];
float g[R][S] = ...;
dvar int+ y[R][S];
dvar float z;
maximize sum(r in R, s in S) g[r][s] * y[r][s] - z;
subject to {
  forall(s in S) sum(r in R) y[r][s] <= cap[s];
  forall(r in R, s in S: r < m) y[r][s] <= 1;
  z >= maxl(1, 2) + sqrt(4) - minl(7, 3) + (n > 2 ? 1 : 0);
  forall(i in 1..n, j in i..n: i + j == 5) y[0]["a"] + 0 * i * j <= 2;
  z > -1;
})",
     "m = 2; g = [[1, 2], [3, 1], [2, 2]];", "OPTIMAL", 15.0},
    {"braced forall bodies, labels, strict inequality on integers, dexpr", R"(
{int} K = {1, 2, 3};
int lim[K] = [2, 2, 1];
dvar int x[K];
dexpr float total = sum(k in K) x[k];
maximize total;
subject to {
  forall(k in K) {
    up: x[k] <= lim[k];
    x[k] >= 0;
  }
  pair: x[1] + x[2] < 4;
  forall(i in K, j in K: i < j) x[i] - x[j] <= 5;
})",
     "", "OPTIMAL", 4.0},
    {"set from data, tuple-keyed data, 3-D variable, range with expression bounds, nested sums",
     R"(
set W = ...;
tuple Link { int a; int b; }
{Link} Links = ...;
float dist[Links] = ...;
int n = ...;
range T = 1..n-1;
dvar boolean use[Links];
dvar float+ q[W][T][1..2];
minimize sum(l in Links) dist[l] * use[l] + sum(w in W, t in T, k in 1..2) q[w][t][k];
subject to {
  sum(l in Links: l.a == 1) use[l] >= 1;
  sum(l in Links: l.b == 3) use[l] >= 1;
  forall(w in W, t in T) sum(k in 1..2) q[w][t][k] >= t;
  sum(i in 1..n, j in i..n) q["x"][1][1] * 0 + sum(i in 1..n, j in i..n) 1 <= 6;
})",
     R"(
W = {"x", "y"};
Links = {<1, 2>, <2, 3>, <1, 3>};
dist = [2, 2, 5];
n = 3;
)",
     "OPTIMAL", 10.0},
    {"strings with quotes, backslashes, the word true and characters outside ASCII", R"(
{string} S = ...;
dvar float+ x[S];
minimize sum(s in S) x[s];
subject to {
  x["it's true"] >= 1;
  forall(s in S: s != "q\"uote\\") lab: x[s] >= 0.5;
})",
     R"(S = {"it's true", "q\"uote\\", "tab\there", "é✓", "🙂"};)", "OPTIMAL", 2.5},
    {"sums over data only are numbers: a product with a variable, a division by one", R"(
{string} S = ...;
{string} A = ...;
{string} Q = ...;
float r[S][A] = ...;
int n = ...;
float w[Q] = ...;
dvar float+ x[A];
maximize sum(a in A) (sum(s in S) r[s][a] / n) * x[a];
subject to {
  sum(a in A) x[a] <= 10;
  forall(a in A) x[a] / sum(q in Q) w[q] <= 2;
})",
     R"(
S = {"s1", "s2"};
A = {"a", "b"};
Q = {"q1", "q2"};
r = [[1, 4], [3, 2]];
n = 2;
w = [1, 1];
)",
     "OPTIMAL", 20.0},
    {"a row under a loop that runs zero times is no bound for a big-M", R"(
int n = ...;
range I = 1..2;
dvar float+ x[I];
dvar boolean b;
maximize 2 * x[1] + x[2];
subject to {
  forall(k in 1..n, i in I) x[i] <= 5;
  x[1] + x[2] <= 200;
  b == (x[1] >= 50);
})",
     "n = 0;", "OPTIMAL", 400.0},
    {"big-M beside bounds of 1e12", R"(
dvar float x;
dvar boolean b;
maximize x - b;
subject to {
  x >= -1e12;
  x <= 1e12;
  b == (x >= 5);
})",
     "", "OPTIMAL", 1e12 - 1},
    {"declared bounds 0..10 cap each variable and size the consequent's big-M", R"(
dvar int x[1..2] in 0..10;
maximize 3 * x[1] + 2 * x[2];
subject to {
  x[1] >= 3 => x[2] <= 2;
  x[1] + x[2] <= 15;
})",
     "", "OPTIMAL", 34.0},
    {"bounds from data expressions, a negative lower one sizing the big-M", R"(
float lo = ...;
float hi = ...;
dvar float y[1..2] in lo..2 * hi;
minimize 2 * y[1] + y[2];
subject to {
  y[1] <= 0 => y[2] >= 1;
})",
     "lo = -4; hi = 3.25;", "OPTIMAL", -7.0},
    {"a declared lower bound below zero leaves int+ non-negative",
     "{string} S = {\"a\", \"b\"}; dvar int+ k[S] in -3..4; minimize sum(s in S) k[s];", "",
     "OPTIMAL", 0.0},
    {"declared bounds with lo > hi", "int lo = 5; dvar int x in lo..3; minimize x;", "",
     "INFEASIBLE", 0.0},
    {"infeasible", "dvar float+ x; minimize x; subject to { x >= 3; x <= 2; }", "", "INFEASIBLE",
     0.0},
    {"unbounded", "dvar float x; minimize x; subject to { x <= 2; }", "", "UNBOUNDED", 0.0},
};

TEST(SolvedModelsInPython, KnownOptima) {
  for (const SolvedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Value results = solve(c.model_text, c.data_text);
    ASSERT_TRUE(results.is_dict()) << results.repr();
    EXPECT_EQ(results["status"], Value(c.status)) << results.repr();
    if (std::string(c.status) == "OPTIMAL") {
      EXPECT_NEAR(results["objective_value"].as_double(), c.objective,
                  1e-6 * (1 + std::abs(c.objective)));
    }
  }
}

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
