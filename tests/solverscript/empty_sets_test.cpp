// Every construct over an empty set or range, for every kind of set and every place its
// members are given: generated, run in Python with the HiGHS layer, and solved to the optimum
// the model has when the loops over the set never run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "solve_helpers.hpp"

namespace solverscript::testing {
namespace {

// A set E with no members, its data, and a condition on a member `e` for filters.
struct EmptySet {
  const char* label;
  const char* declarations;
  const char* data;
  const char* filter;
  bool tuples; // members have the fields a and b
};

const std::vector<EmptySet>& empty_sets() {
  static const std::vector<EmptySet> sets{
      {"tuples_from_data", "tuple Pair { int a; int b; }\n{Pair} E = ...;\n", "E = {};\n",
       "e.a > 0", true},
      {"tuples_inline", "tuple Pair { int a; int b; }\n{Pair} E = {};\n", "", "e.a > 0", true},
      {"labelled_tuples", "tuple Job { string a; int b; }\n{Job} E = ...;\n", "E = {};\n",
       "e.b > 0", false},
      {"strings_from_data", "{string} E = ...;\n", "E = {};\n", "e != \"z\"", false},
      {"strings_inline", "{string} E = {};\n", "", "e != \"z\"", false},
      {"ints_from_data", "{int} E = ...;\n", "E = {};\n", "e > 0", false},
      {"ints_inline", "{int} E = {};\n", "", "e > 0", false},
      {"floats_from_data", "{float} E = ...;\n", "E = {};\n", "e > 0", false},
      {"untyped_from_data", "set E = ...;\n", "E = {};\n", "e > 0", false},
      {"range", "range E = 1..0;\n", "", "e > 0", false},
      {"range_to_data", "int m = ...;\nrange E = 3..m;\n", "m = 0;\n", "e > 0", false},
  };
  return sets;
}

// A construct over E in a model whose optimum is 2 when E is empty (each would raise it, or
// make the model infeasible, over a member).
struct Construct {
  const char* label;
  const char* model; // ": F)" stands for the set's filter
  const char* data;
  bool needs_fields;
};

const std::vector<Construct>& constructs() {
  static const std::vector<Construct> all{
      {"forall", "subject to { forall(e in E) s[1] >= 2; }", "", false},
      {"filtered_forall", "subject to { forall(e in E: F) s[1] >= 2; }", "", false},
      {"nested_forall", "subject to { forall(n in 1..2, e in E) s[n] >= 2; }", "", false},
      {"sum", "subject to { s[1] + sum(e in E) s[2] <= 1; }", "", false},
      {"filtered_sum", "subject to { s[1] + sum(e in E: F) s[2] <= 1; }", "", false},
      {"objective_sum", "minimize sum(n in 1..2) s[n] + sum(e in E) 5 * s[1];", "", false},
      {"filtered_objective_sum", "minimize sum(n in 1..2) s[n] + sum(e in E: F) 5 * s[1];", "",
       false},
      {"counted_comparisons", "subject to { sum(e in E) (s[1] == 1) <= 0; }", "", false},
      {"weighted_comparisons", "minimize sum(n in 1..2) s[n] + sum(e in E) 3 * (s[1] == 1);", "",
       false},
      {"implication", "subject to { forall(e in E) (s[1] == 1) => (s[2] == 2); }", "", false},
      {"dexpr", "dexpr int t = sum(e in E) s[1];\nminimize sum(n in 1..2) s[n] + t;", "", false},
      {"variables_over_it",
       "dvar int x[E] in 0..3;\nminimize sum(n in 1..2) s[n] + sum(e in E) x[e];\n"
       "subject to { forall(e in E) x[e] >= 1; }",
       "", false},
      {"variables_over_it_and_a_range",
       "dvar int x[1..2][E] in 0..3;\nminimize sum(n in 1..2) s[n] + sum(n in 1..2, e in E) "
       "x[n][e];\nsubject to { forall(n in 1..2, e in E) x[n][e] >= 1; }",
       "", false},
      {"data_over_it", "float f[E] = ...;\nsubject to { forall(e in E) s[1] >= 1 + f[e]; }",
       "f = [];\n", false},
      {"data_map_over_it", "float f[E] = ...;\nsubject to { forall(e in E) s[1] >= 1 + f[e]; }",
       "f = #[]#;\n", false},
      {"inline_data_over_it",
       "float f[E] = [];\nminimize sum(n in 1..2) s[n] + sum(e in E) f[e] * s[1];", "", false},
      {"rows_over_it",
       "float g[E][1..2] = ...;\nsubject to { forall(e in E, n in 1..2) s[n] >= g[e][n]; }",
       "g = [];\n", false},
      {"fields", "subject to { forall(e in E) s[e.a] != s[e.b]; }", "", true},
      {"fields_in_a_sum", "minimize sum(n in 1..2) s[n] + sum(e in E: e.a < e.b) s[e.a];", "",
       true},
  };
  return all;
}

// The model of a construct over a set: the objective unless the construct has its own, and
// constraints unless the construct has its own.
std::string model_text(const EmptySet& set, const Construct& construct) {
  std::string body = construct.model;
  if (const std::size_t at = body.find(": F)"); at != std::string::npos)
    body.replace(at + 2, 1, set.filter);
  std::string text = std::string(set.declarations) + "dvar int s[1..2] in 1..2;\n";
  if (body.find("minimize") == std::string::npos) {
    const std::size_t objective_at = body.find("subject to");
    text += body.substr(0, objective_at) + "minimize sum(n in 1..2) s[n];\n" +
            body.substr(objective_at);
  } else {
    text += body;
    if (body.find("subject to") == std::string::npos)
      text += "\nsubject to { s[1] >= 1; }";
  }
  return text + "\n";
}

TEST(EmptySetsInPython, EveryConstructRunsAsIfItsLoopsNeverRan) {
  std::map<std::string, std::string> programs;
  std::map<std::string, std::string> models;
  for (const EmptySet& set : empty_sets()) {
    for (const Construct& construct : constructs()) {
      if (construct.needs_fields && !set.tuples)
        continue;
      const std::string name = std::string(set.label) + "/" + construct.label;
      models[name] = model_text(set, construct);
      try {
        programs[name] = generate_program(models[name], std::string(set.data) + construct.data);
      } catch (const std::exception& error) {
        ADD_FAILURE() << name << ": " << error.what() << "\n" << models[name];
      }
    }
  }
  const zendro::Value records = run_programs(programs);
  for (const auto& [name, program] : programs) {
    SCOPED_TRACE(name + "\n" + models[name]);
    const zendro::Value record = records[name];
    if (record.contains("error")) {
      ADD_FAILURE() << record["error"].str();
      continue;
    }
    EXPECT_EQ(record["status"], zendro::Value("OPTIMAL"));
    EXPECT_NEAR(record.get("objective_value", zendro::Value(-1)).as_double(), 2.0, 1e-9);
  }
}

} // namespace
} // namespace solverscript::testing
