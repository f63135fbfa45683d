// The mapping from OPL names to the Python identifiers of the generated program.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "solverscript/python_names.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// The kept names include near misses of the moved ones: S_indexes stays while S_index moves, and
// cmp stays while cmp_aux_1 moves, so a mere resemblance to a reserved form does not rename.
TEST(PythonNames, SafeNamesStayAndOthersGetATrailingUnderscore) {
  for (const char* kept : {"x", "Items", "cost_2", "cmp", "index", "data_set", "S_indexes"})
    EXPECT_EQ(python_name(kept), kept);
  // Three kinds of name move: words Python or the program itself uses, names with a leading,
  // trailing or double underscore, and names shaped like auxiliaries or derived names. Exactly one
  // underscore is added even when one is there, so x_ becomes x__ and stays apart from x.
  for (const char* moved : {"lambda",    "from",       "pass",
                            "None",      "len",        "abs",
                            "print",     "model",      "results",
                            "stats",     "solution",   "v",
                            "gp",        "GRB",        "math",
                            "_x",        "x_",         "a__b",
                            "X__map",    "neq_flag_a", "implication_flag_",
                            "cmp_aux_1", "and_b12_x",  "lit_b3_",
                            "S_index",   "T_data"})
    EXPECT_EQ(python_name(moved), std::string(moved) + "_") << moved;
  // Text that is no identifier is refused, not renamed: an underscore at its end would leave the
  // bracket and semicolon in place.
  EXPECT_THROW(python_name("x]);import os#"), zendro::ValueError);
}

// No two OPL names meet in Python, and no derived name equals a user's.
TEST(PythonNames, UsersNamesAndDerivedNamesNeverMeet) {
  // The list holds chains that a careless renaming would fold together: model becomes model_, so
  // model_ must itself move on to model__, and model__ to model___.
  const std::vector<std::string> names = {
      "model",   "model_", "model__", "S",           "S_index",     "S_index_", "S__index",
      "T",       "T_data", "x",       "x_",          "_x",          "_x_",      "lambda",
      "lambda_", "a__b",   "a__b_",   "neq_flag_c0", "neq_flag_c0_"};
  std::set<std::string> users;
  // insert reports false when the string is already in the set, so a clash is reported at the
  // later of the two names.
  for (const std::string& name : names)
    EXPECT_TRUE(users.insert(python_name(name)).second) << name;
  // This needs its own loop, because the set must hold every user name first. S derives S_index,
  // which is free because the user's own S_index has become S_index_.
  for (const std::string& name : names) {
    for (const char* suffix : {"_index", "_data"})
      EXPECT_FALSE(users.contains(python_name(name) + suffix)) << name << suffix;
  }
}

TEST(PythonNames, TranslateRenamesTheTreeAndTheDataAndRemembersTheOplNames) {
  // Each reserved word appears both where it is introduced and where it is used, so a rename that
  // missed one place would leave the tree inconsistent.
  Value ast = model({typed_set("from", {1, 2}), dvar_indexed("lambda", "float", {set_dim("from")}),
                     rec({{"type", "parameter_external"}, {"name", "x"}})},
                    rec({{"type", "minimize"},
                         {"expression", sum({iter("pass", named_set("from"))},
                                            indexed("lambda", {idx_ref("pass")}))}}));
  Value data = Value::dict({{"from", Value::list({1, 2})}, {"x", 3}});
  ProgramNames names;
  // Both arguments are changed in place, and the checks below read the same two objects.
  names.translate(ast, data);
  const Value& declarations = ast["declarations"];
  EXPECT_EQ(declarations.at(0)["name"], Value("from_"));
  EXPECT_EQ(declarations.at(1)["name"], Value("lambda_"));
  EXPECT_EQ(declarations.at(1)["dimensions"].at(0)["name"], Value("from_"));
  const Value& sum_node = ast["objective"]["expression"];
  EXPECT_EQ(sum_node["iterators"].at(0)["iterator"], Value("pass_"));
  EXPECT_EQ(sum_node["expression"]["dimensions"].at(0)["name"], Value("pass_"));
  EXPECT_TRUE(data.contains(Value("from_")));
  EXPECT_TRUE(data.contains(Value("x")));
  EXPECT_EQ(names.opl_name("lambda_"), "lambda");
  EXPECT_EQ(names.opl_name("x"), "x");
  // This name occurs in neither the tree nor the data, and a name without a record comes back
  // unchanged.
  EXPECT_EQ(names.opl_name("cmp_b1_c0"), "cmp_b1_c0");
}

TEST(PythonNames, AuxiliaryNamesStepAroundUsersNames) {
  Value ast = model({dvar("neq_flag_c0_i", "float")});
  Value data = Value::dict({});
  ProgramNames names;
  names.translate(ast, data);
  // The user's variable is written neq_flag_c0_i_ and named neq_flag_c0_i: an auxiliary takes
  // neither spelling.
  EXPECT_EQ(names.auxiliary("neq_flag_c0_i_"), "neq_flag_c0_i_x");
  // The suffix is x because an underscore would produce neq_flag_c0_i_, the spelling already given
  // to the user's variable.
  EXPECT_EQ(names.auxiliary("neq_flag_c0_i"), "neq_flag_c0_ix");
  EXPECT_EQ(names.auxiliary("neq_flag_c0_j"), "neq_flag_c0_j");
}

} // namespace
} // namespace solverscript
