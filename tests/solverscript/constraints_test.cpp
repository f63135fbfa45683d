#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast_builders.hpp"
#include "solverscript/gurobi_code_generator.hpp"

namespace solverscript {
namespace {

using namespace solverscript::testing;

// x, y continuous, b boolean, s indexed over S; n and m data.
class Constraints : public ::testing::Test {
protected:
  Constraints()
      : gen(model({dvar("x", "float"), dvar("y", "float"), dvar("b", "boolean"),
                   typed_set("S", {1, 2}), range_decl("R", num(1), name("n")),
                   dvar_indexed("s", "float", {set_dim("S")})}),
            Value::dict({{"n", 3}, {"m", 2}})) {
    for (const char* v : {"x", "y", "b", "s"})
      gen.gurobi_var_map.set(v, v);
  }
  std::vector<std::string> emit(const Value& node, const std::string& prefix = "c0") {
    gen._generate_single_constraint(node, prefix, {});
    return gen.gurobi_code_lines;
  }
  std::string error_of(const Value& node) {
    try {
      emit(node);
    } catch (const zendro::PyError& error) {
      return error.type_name() + ": " + error.what();
    }
    return "no error";
  }
  GurobiCodeGenerator gen;
};

using Lines = std::vector<std::string>;

TEST_F(Constraints, ComparisonRows) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {constraint("<=", binop("+", name("x"), name("y")), num(10)),
       "model.addConstr((x + y) <= 10, name='c0')"},
      {constraint(">", name("x"), num(3)), "model.addConstr(x >= (3) + 1e-05, name='c0')"},
      {constraint("<", name("x"), name("y")), "model.addConstr(x <= (y) - 1e-05, name='c0')"},
      {constraint("==", paren(cmp("<=", name("x"), num(4))), bool_lit(true)),
       "model.addConstr(x <= 4, name='c0')"},
      {constraint("==", bool_lit(true), paren(cmp("<=", name("x"), num(3)))),
       "model.addConstr(x <= 3, name='c0')"},
      {constraint("==", bool_lit(true), bool_lit(true)), "model.addConstr(1 == 1, name='c0')"},
      {constraint(">=", sum({iter("i", named_set("S"))}, indexed("s", {idx_ref("i")})), num(1)),
       "model.addConstr(gp.quicksum(s[i] for i in S) >= 1, name='c0')"},
  };
  for (const auto& [node, expected] : cases) {
    gen.gurobi_code_lines.clear();
    EXPECT_EQ(emit(node), Lines{expected}) << node.repr();
  }
}

TEST_F(Constraints, FormsOfPartTwoAreRefused) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {constraint("==", name("b"), paren(cmp(">=", name("x"), num(5)))),
       "A boolean variable tied to a comparison"},
      {constraint("<=", paren(cmp(">=", name("x"), num(5))), name("b")),
       "A boolean variable tied to a comparison"},
      {constraint(">=", sum({iter("i", named_set("S"))}, paren(cmp(">=", name("i"), num(1)))),
                  num(2)),
       "A bound on a count of comparisons"},
      {constraint("==", name("y"),
                  paren(cmp(">=",
                            sum({iter("i", named_set("S"))},
                                paren(cmp(">=", indexed("s", {idx_ref("i")}), num(1)))),
                            num(2)))),
       "A variable equal to a counted comparison"},
      {constraint("!=", name("x"), name("y")), "A not-equal constraint"},
      {constraint("==", name("x"), paren(cmp(">=", name("y"), num(5)))),
       "A comparison used as an operand of a constraint"},
      {constraint("==", bool_lit(false), paren(cmp("<=", name("x"), num(3)))),
       "A comparison used as an operand of a constraint"},
      {constraint("==", paren(cmp("!=", name("x"), num(3))), bool_lit(true)),
       "A comparison used as an operand of a constraint"},
      {constraint("==", paren(name("b")), paren(cmp(">=", name("x"), num(5)))),
       "A comparison used as an operand of a constraint"},
  };
  for (const auto& [node, lead] : cases) {
    EXPECT_EQ(error_of(node), "NotImplementedError: " + lead +
                                  " is not supported by the Gurobi code generator yet.")
        << node.repr();
  }
  EXPECT_TRUE(gen.gurobi_code_lines.empty());
}

TEST_F(Constraints, LabelsNameTheRowsAndAreRestored) {
  Value labelled = constraint(">=", name("x"), num(1));
  labelled.dict_mut().set("label", "cap");
  EXPECT_EQ(emit(labelled), Lines{"model.addConstr(x >= 1, name='cap')"});
  EXPECT_EQ(gen._active_label_name_expr, std::nullopt);
  gen._active_label_name_expr = "'outer'";
  gen.gurobi_code_lines.clear();
  EXPECT_EQ(emit(labelled), Lines{"model.addConstr(x >= 1, name='outer')"});
  EXPECT_EQ(gen._active_label_name_expr, "'outer'");
  EXPECT_EQ(error_of(rec({{"type", "implication_constraint"}, {"label", "l"}})),
            "NotImplementedError: Constraint type 'implication_constraint' is not supported by "
            "the Gurobi code generator.");
  EXPECT_EQ(gen._active_label_name_expr, "'outer'");
  gen.indent_level = 2;
  gen.gurobi_code_lines.clear();
  gen._active_label_name_expr.reset();
  EXPECT_EQ(emit(constraint("<=", name("x"), num(1))),
            Lines{"        model.addConstr(x <= 1, name='c0')"});
}

Value forall(List iterators, Value body) {
  Value node = rec({{"type", "forall_constraint"}, {"iterators", list(std::move(iterators))}});
  node.dict_mut().set(body.is_list() ? "constraints" : "constraint", body);
  return node;
}

Value with_template(Value node, const std::string& label, List iterators) {
  node.dict_mut().set("label_template", rec({{"name", label}, {"iterators", list(iterators)}}));
  return node;
}

TEST_F(Constraints, ForallBlocksWriteLoopsGuardsAndNamedRows) {
  Value s_i = indexed("s", {idx_ref("i")});
  Value block = forall({iter("i", named_set("S"))}, constraint("<=", s_i, name("m")));
  block.dict_mut().set("index_constraint", cmp(">", name("i"), num(1)));
  EXPECT_EQ(
      emit(block, "c2"),
      (Lines{"for i in S:", "    if (i > 1):", "        model.addConstr(s[i] <= m, name='c2_i')"}));
  gen.gurobi_code_lines.clear();
  Value three = forall({iter("i", range_spec(num(1), name("n"))), iter("j", named_range("R")),
                        iter("k", named_range("S"))},
                       list({constraint(">=", s_i, num(0)),
                             with_template(constraint("<=", s_i, num(9)), "cap", {"i", "j"})}));
  EXPECT_EQ(emit(three),
            (Lines{"import itertools  # needed for multi-index forall",
                   "for i, j, k in itertools.product(range(1, n + 1), range(1, n + 1), S):",
                   "    model.addConstr(s[i] >= 0, name='c0_i_j_k_0')",
                   "    model.addConstr(s[i] <= 9, name=('cap' + '[' + ','.join(str(v) for v "
                   "in [i, j]) + ']'))"}));
  EXPECT_EQ(gen.indent_level, 0);
  EXPECT_EQ(gen._materialized_loop_depth, 0);
  EXPECT_TRUE(gen._active_iterator_ranges->entries().empty());
}

TEST_F(Constraints, NestedForallsExtendPrefixesAndLabels) {
  Value s_j = indexed("s", {idx_ref("j")});
  Value inner =
      forall({iter("j", named_set("S")), iter("k", named_set("S"))}, constraint("<=", s_j, num(1)));
  Value outer = forall({iter("i", named_set("S"))}, with_template(inner, "in", {"i"}));
  EXPECT_EQ(emit(outer),
            (Lines{"for i in S:", "    import itertools  # needed for multi-index forall",
                   "    for j, k in itertools.product(S, S):",
                   "        model.addConstr(s[j] <= 1, name=('in' + '[' + ','.join(str(v) for v "
                   "in [i]) + ']'))"}));
  gen.gurobi_code_lines.clear();
  Value labelled = forall(
      {iter("i", named_set("S"))},
      list({constraint(">=", s_j, num(0)), with_template(constraint("<=", s_j, num(1)), "t", {}),
            forall({iter("j", named_set("S"))}, constraint("<=", s_j, num(2)))}));
  labelled.dict_mut().set("label", "blk");
  EXPECT_EQ(emit(labelled, "c4"),
            (Lines{"for i in S:", "    model.addConstr(s[j] >= 0, name='blk')",
                   "    model.addConstr(s[j] <= 1, name='t')",
                   "    for j in S:", "        model.addConstr(s[j] <= 2, name='blk')"}));
  gen.gurobi_code_lines.clear();
  gen._active_label_name_expr.reset();
  Value unlabelled = forall({iter("i", named_set("S"))},
                            forall({iter("j", named_set("S"))}, constraint("<=", s_j, num(2))));
  EXPECT_EQ(emit(unlabelled, "c0").back(), "        model.addConstr(s[j] <= 2, name='c0_i_j')");
}

TEST_F(Constraints, ForallFailures) {
  EXPECT_EQ(error_of(forall({iter("i", named_range("Q"))}, constraint("<=", name("x"), num(1)))),
            "ValueError: Range or set 'Q' not found in declarations.");
  EXPECT_EQ(error_of(forall({iter("i", named_set("R"))}, constraint("<=", name("x"), num(1)))),
            "ValueError: Set 'R' not found in declarations.");
  EXPECT_EQ(error_of(forall({iter("i", range_index(num(1), num(2)))}, num(1))),
            "ValueError: Unsupported range type for forall: range_index");
  EXPECT_TRUE(gen.gurobi_code_lines.empty());
  Value filtered = forall({iter("i", named_set("S"))}, constraint("<=", name("x"), num(1)));
  filtered.dict_mut().set("index_constraint", cmp(">", indexed("s", {idx_ref("i")}), num(0)));
  EXPECT_EQ(error_of(filtered),
            "ValueError: Index constraint may not reference decision variables.");
  gen = GurobiCodeGenerator(gen.ast, gen.data_dict);
  gen.gurobi_var_map.set("x", "x");
  EXPECT_EQ(error_of(rec(
                {{"type", "forall_constraint"}, {"iterators", list({iter("i", named_set("S"))})}})),
            "ValueError: Forall constraint node missing 'constraint' or 'constraints' key.");
  EXPECT_EQ(gen.indent_level, 1);
  EXPECT_EQ(gen._materialized_loop_depth, 0);
  EXPECT_TRUE(gen._active_iterator_ranges->entries().empty());
}

} // namespace
} // namespace solverscript
