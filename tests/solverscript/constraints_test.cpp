/*
 * Checks the Python text that the Gurobi code generator writes for constraint trees; the text is
 * compared and not run. Each test builds a tree with the tree_builders helpers, hands it to
 * _generate_single_constraint and reads the result from gurobi_code_lines. That buffer, the active
 * label, the indentation and the numbers in temporary names live in the generator and carry over
 * from one call to the next within a test. The tests therefore clear the buffer between cases,
 * while later expectations count on the temporary numbers having moved on.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// x, y continuous, b boolean, s indexed over S; n and m data.
class Constraints : public ::testing::Test {
protected:
  // R ends at the name n, not at a number, which is why loops over it are expected as range(1, n +
  // 1) although the data gives n as 3.
  Constraints()
      : gen(model({dvar("x", "float"), dvar("y", "float"), dvar("b", "boolean"),
                   typed_set("S", {1, 2}), range_decl("R", num(1), name("n")),
                   dvar_indexed("s", "float", {set_dim("S")})}),
            Value::dict({{"n", 3}, {"m", 2}})) {
    // Each variable maps to its own name, so a reference in a tree reads the same in the expected
    // row.
    for (const char* v : {"x", "y", "b", "s"})
      gen.gurobi_var_map.set(v, v);
  }
  // Returns a copy of the whole buffer, not just the lines of this call. Callers clear
  // gurobi_code_lines first or look only at the last lines.
  std::vector<std::string> emit(const Value& node, const std::string& prefix = "c0") {
    gen._generate_single_constraint(node, prefix, {});
    return gen.gurobi_code_lines;
  }
  // Gives a failure as Python would show it, type name first, so one string pins both the type and
  // the message. Lines and state that the generator had changed before the throw stay in gen, and
  // ForallFailures depends on this.
  std::string error_of(const Value& node) {
    try {
      emit(node);
    } catch (const zendro::PyError& error) {
      return error.type_name() + ": " + error.what();
    }
    return "no error";
  }
  // GoogleTest builds a new fixture for each test, so generator state passes between calls inside
  // one test but not between tests.
  GurobiCodeGenerator gen;
};

using Lines = std::vector<std::string>;

// A solver row cannot be strict, so x > 3 becomes x >= 3 plus 1e-05 and x < y becomes x <= y minus
// 1e-05. A comparison equated with true, on either side, is written as the bare comparison, with
// no binary for it. Two true constants still give a row, 1 == 1.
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
  // The expected value is a list of one line, so a case also fails if the generator adds a helper
  // variable or an extra row.
  for (const auto& [node, expected] : cases) {
    gen.gurobi_code_lines.clear();
    EXPECT_EQ(emit(node), Lines{expected}) << node.repr();
  }
}

// Python adds the numbers that open a side before any solver term; a side that sums decimals
// is written as gp.quicksum, whose expression keeps their magnitude. Integers stay as written.
TEST(ConstraintSides, NumbersWithDecimalsAreSummedInTheSolversExpression) {
  // start, deadline and n are declared in the same way and differ only in their data. The choice
  // between a plain difference and gp.quicksum thus follows the values: n - 1 stays as written,
  // while n - 0.5 is summed by the solver.
  GurobiCodeGenerator gen(
      model({dvar("x", "int"), dvar("y", "int"), external_param("start"),
             external_param("deadline"), external_param("n"), typed_set("K", {1, 2}),
             param("ends", {set_dim("K")}), param("starts", {set_dim("K")})}),
      Value::dict({{"start", 1765000000.13},
                   {"deadline", 1765000003.83},
                   {"n", 3},
                   {"ends", Value::list({1765000002.5, 1765000004.25})},
                   {"starts", Value::list({1765000000.13, 1765000001.0})}}));
  gen.gurobi_var_map.set("x", "x");
  gen.gurobi_var_map.set("y", "y");
  // Both values are near 1.765e9, yet their difference is only 3.7, so small losses in the large
  // numbers would weigh heavily in the bound.
  const Value span = binop("-", name("deadline"), name("start"));
  // A subtracted term enters the list negated, and a variable that follows the numbers joins the
  // same list, as in [deadline, -(start), x]. Where x comes first, as in x + start, or only the
  // integer n precedes it, the side keeps its plain form even though start is a decimal. Inside a
  // sum the rule applies to the body, and list data is read by position through K_index.
  const std::vector<std::pair<Value, std::string>> cases = {
      {constraint("<=", name("x"), span), "x <= gp.quicksum([deadline, -(start)])"},
      {constraint(">=", paren(span), name("x")), "gp.quicksum([deadline, -(start)]) >= x"},
      {constraint("<=", name("y"), binop("+", span, name("x"))),
       "y <= gp.quicksum([deadline, -(start), x])"},
      {constraint("<=", name("x"), binop("-", name("n"), num(0.5))),
       "x <= gp.quicksum([n, -(0.5)])"},
      {constraint("<=", name("x"), binop("-", name("n"), num(1))), "x <= (n - 1)"},
      {constraint(
           "<=", name("x"),
           sum({iter("k", named_set("K"))}, paren(binop("-", indexed("ends", {idx_ref("k")}),
                                                        indexed("starts", {idx_ref("k")}))))),
       "x <= gp.quicksum(gp.quicksum([ends[K_index[k]], -(starts[K_index[k]])]) for k in K)"},
      {constraint("<=", name("x"), sum({iter("k", named_set("K"))}, num(1))),
       "x <= sum(1 for k in K)"},
      {constraint("<=", binop("+", name("x"), name("start")), name("deadline")),
       "(x + start) <= deadline"},
      {constraint("<=", binop("+", binop("+", name("n"), name("x")), name("start")), num(4)),
       "(n + x + start) <= 4"},
  };
  // The table holds just the row; the addConstr call and the name c0 are the same for every case
  // and are added here.
  for (const auto& [node, row] : cases) {
    gen.gurobi_code_lines.clear();
    gen._generate_single_constraint(node, "c0", {});
    EXPECT_EQ(gen.gurobi_code_lines, Lines{"model.addConstr(" + row + ", name='c0')"});
  }
}

// When a boolean variable meets a comparison, the comparison gets a binary of its own and the row
// links the two. The first line creates that binary and the last one ties it to b, with the lines
// that define it in between.
TEST_F(Constraints, BooleanVariablesTiedToComparisons) {
  // b == (x >= 5): b is the reified comparison's binary; x has no bounds, so indicators.
  Lines lines = emit(constraint("==", name("b"), paren(cmp(">=", name("x"), num(5)))));
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[0], "_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)");
  EXPECT_EQ(lines[4], "model.addConstr(b == _cmp_expr_1, name='c0')");
  gen.gurobi_code_lines.clear();
  // The buffer was cleared but the counter was not, so the second comparison is _cmp_expr_2. The
  // operands keep their order: the row says that b must be 1 whenever x >= 5 holds.
  lines = emit(constraint("<=", paren(cmp(">=", name("x"), num(5))), name("b")));
  EXPECT_EQ(lines.back(), "model.addConstr(_cmp_expr_2 <= b, name='c0')");
}

TEST_F(Constraints, ComparisonOperandsOfAPlainRowAreBinaries) {
  // x == (y >= 5) with x continuous: a row over the binary, never a Python comparison.
  EXPECT_EQ(emit(constraint("==", name("x"), paren(cmp(">=", name("y"), num(5))))).back(),
            "model.addConstr(x == _cmp_expr_1, name='c0')");
  gen.gurobi_code_lines.clear();
  // Unlike x <= 4 equated with true, a != has no single linear row, so it is not unwrapped. Its
  // truth is written as one minus the binary, which makes the binary stand for x == 3.
  EXPECT_EQ(emit(constraint("==", paren(cmp("!=", name("x"), num(3))), bool_lit(true))).back(),
            "model.addConstr((1 - _cmp_expr_2) == 1, name='c0')");
  gen.gurobi_code_lines.clear();
  // Only true lets a comparison be written bare. With false the constant becomes 0 and the binary
  // is held to it, so x <= 3 must fail.
  EXPECT_EQ(emit(constraint("==", bool_lit(false), paren(cmp("<=", name("x"), num(3))))).back(),
            "model.addConstr(0 == _cmp_expr_3, name='c0')");
}

// Counts how many comparisons in a sum hold and bounds that count, directly or through a flag.
TEST_F(Constraints, CountsOfComparisons) {
  Value s_i = indexed("s", {idx_ref("i")});
  Value counted = sum({iter("i", named_set("S"))}, paren(cmp(">=", s_i, num(1))));
  // A count is a whole number, so strict and fractional bounds are moved to the nearest whole one
  // that means the same: > 2 becomes >= 3, < 2.5 becomes <= 2.0 and >= 1.5 becomes >= 2.0. No
  // 1e-05 margin is needed. A bound given as a decimal stays one in the text, hence 3.0 and not 3.
  const std::vector<std::tuple<std::string, Value, std::string>> bounds = {
      {">", num(2), ">= 3"},     {">=", num(2), ">= 2"},     {"<", num(2), "<= 1"},
      {"<=", num(2), "<= 2"},    {"==", num(2.0), "== 2.0"}, {">", num(2.5), ">= 3.0"},
      {"<", num(2.5), "<= 2.0"}, {">=", num(1.5), ">= 2.0"}, {"<=", num(1.5), "<= 1.0"},
  };
  for (const auto& [op, k, row] : bounds) {
    gen.gurobi_code_lines.clear();
    // The list keeps the name _cmp_sum_list_1 in every pass, unlike the _cmp_expr numbers, which
    // go on counting. Count rows also take the suffix _card.
    EXPECT_EQ(emit(constraint(op, counted, k)).back(),
              "model.addConstr(gp.quicksum(_cmp_sum_list_1) " + row + ", name='c0_card')")
        << op << " " << k.repr();
  }
  gen.gurobi_code_lines.clear();
  Lines lines = emit(constraint("==", name("y"), paren(cmp(">=", counted, num(2)))));
  // Stops the test before size() - 5 could wrap around on a shorter result.
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[lines.size() - 5], "# Reified cardinality (binop): y == (sum(comparisons) >= 2)");
  EXPECT_EQ(lines[lines.size() - 4], "_card_flag = model.addVar(vtype=GRB.BINARY)");
  EXPECT_EQ(lines[lines.size() - 3], "model.addConstr(y == _card_flag, name='c0_reif_card0')");
  // With the flag at 1 this row reads 2 - count <= 0, so at least two comparisons hold. With the
  // flag at 0 it asks nothing.
  EXPECT_EQ(lines[lines.size() - 2],
            "model.addConstr(2 * _card_flag - gp.quicksum(_cmp_sum_list_1) <= 0, "
            "name='c0_reif_card1')");
  // The opposite direction: with the flag at 0 the count may be at most 1, and with it at 1 the
  // bound rises to the list's length. For two elements that both hold, 2 - 1 - (2 - 2 + 1) * flag
  // <= 0 forces the flag to 1.
  EXPECT_EQ(lines.back(), "model.addConstr(gp.quicksum(_cmp_sum_list_1) - (2-1) - "
                          "(_cmp_sum_list_1_len - 2 + 1) * _card_flag <= 0, name='c0_reif_card2')");
}

TEST_F(Constraints, NotEqualRows) {
  // Two binaries differ exactly when their sum is 1. With b on both sides no value fits, just as b
  // != b can never hold.
  EXPECT_EQ(emit(constraint("!=", name("b"), name("b"))),
            Lines{"model.addConstr(b + b == 1, name='c0_xor')"});
  gen.gurobi_code_lines.clear();
  // Continuous sides without bounds: indicator constraints with the margin EPS.
  EXPECT_EQ(emit(constraint("!=", name("x"), name("y")), "c1"),
            (Lines{"neq_flag_c1 = model.addVar(vtype=GRB.BINARY, name='neq_flag_c1')",
                   "model.addGenConstrIndicator(neq_flag_c1, 0, x - y >= 1e-05, name='c1_neq1')",
                   "model.addGenConstrIndicator(neq_flag_c1, 1, y - x >= 1e-05, "
                   "name='c1_neq2')"}));
  gen.gurobi_code_lines.clear();
  // A boolean against an integer: three quarters of a step as margin, and M from the bounds
  // [0, 1] and [3, 3] with a whole step of margin and room.
  EXPECT_EQ(emit(constraint("!=", name("b"), num(3)), "c2"),
            (Lines{"neq_flag_c2 = model.addVar(vtype=GRB.BINARY, name='neq_flag_c2')",
                   "model.addConstr(b - 3 + 4.0 * neq_flag_c2 >= 0.75, name='c2_neq1')",
                   "model.addConstr(3 - b + 4.0 * (1 - neq_flag_c2) >= 0.75, name='c2_neq2')"}));
  gen.gurobi_code_lines.clear();
  // Sides a step of 2.5 apart: margin 1.875, and M = span 5 + margin + a quarter step, so the
  // row of the side not taken keeps that room where the difference reaches its bound.
  EXPECT_EQ(emit(constraint("!=", binop("*", num(2.5), name("b")), num(5)), "c3"),
            (Lines{"neq_flag_c3 = model.addVar(vtype=GRB.BINARY, name='neq_flag_c3')",
                   "model.addConstr((2.5 * b) - 5 + 7.5 * neq_flag_c3 >= 1.875, name='c3_neq1')",
                   "model.addConstr(5 - (2.5 * b) + 7.5 * (1 - neq_flag_c3) >= 1.875, "
                   "name='c3_neq2')"}));
  gen.gurobi_code_lines.clear();
  // Two truth values differ when exactly one holds: each comparison's binary, and one row.
  Lines truths = emit(constraint("!=", paren(cmp(">=", name("b"), num(1))), name("b")), "c4");
  EXPECT_EQ(truths.front(), "_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)");
  EXPECT_EQ(truths.back(), "model.addConstr(_cmp_expr_1 + b == 1, name='c4_xor')");
}

// A label replaces the prefix as the row's name. The active label is a Python expression with its
// own quotes, and one that is already active wins over a plain label on the constraint.
TEST_F(Constraints, LabelsNameTheRowsAndAreRestored) {
  Value labelled = constraint(">=", name("x"), num(1));
  labelled.dict_mut().set("label", "cap");
  EXPECT_EQ(emit(labelled), Lines{"model.addConstr(x >= 1, name='cap')"});
  EXPECT_EQ(gen._active_label_name_expr, std::nullopt);
  gen._active_label_name_expr = "'outer'";
  gen.gurobi_code_lines.clear();
  EXPECT_EQ(emit(labelled), Lines{"model.addConstr(x >= 1, name='outer')"});
  EXPECT_EQ(gen._active_label_name_expr, "'outer'");
  // The active label must survive a failing call too, or the rows after it would carry the wrong
  // name.
  EXPECT_EQ(error_of(rec({{"type", "disjunction"}, {"label", "l"}})),
            "NotImplementedError: Constraint type 'disjunction' is not supported by "
            "the Gurobi code generator.");
  EXPECT_EQ(gen._active_label_name_expr, "'outer'");
  // Each level of indentation is four spaces, so two levels give eight. The label is reset as
  // well, so that the row takes its name from the prefix again.
  gen.indent_level = 2;
  gen.gurobi_code_lines.clear();
  gen._active_label_name_expr.reset();
  EXPECT_EQ(emit(constraint("<=", name("x"), num(1))),
            Lines{"        model.addConstr(x <= 1, name='c0')"});
}

// The filter becomes an if line one level inside the loop, and its row moves in one level further.
// Without a label, the iterator names are appended to the prefix.
TEST_F(Constraints, ForallBlocksWriteLoopsGuardsAndNamedRows) {
  Value s_i = indexed("s", {idx_ref("i")});
  Value block = forall({iter("i", named_set("S"))}, constraint("<=", s_i, name("m")));
  block.dict_mut().set("index_constraint", cmp(">", name("i"), num(1)));
  EXPECT_EQ(
      emit(block, "c2"),
      (Lines{"for i in S:", "    if (i > 1):", "        model.addConstr(s[i] <= m, name='c2_i')"}));
  gen.gurobi_code_lines.clear();
  // Covers the three kinds of iterator: a range written in place, the named range R, printed by
  // its bounds, and a named range that is really the set S. Several iterators share one
  // itertools.product loop. In a block with several constraints, a row's position is added to its
  // name, while a templated label builds the name at run time: i = 1 and j = 2 give cap[1,2].
  Value three = forall({iter("i", range_spec(num(1), name("n"))), iter("j", named_range("R")),
                        iter("k", named_range("S"))},
                       list({constraint(">=", s_i, num(0)),
                             templated(constraint("<=", s_i, num(9)), "cap", {"i", "j"})}));
  EXPECT_EQ(emit(three),
            (Lines{"import itertools  # needed for multi-index forall",
                   "for i, j, k in itertools.product(range(1, n + 1), range(1, n + 1), S):",
                   "    model.addConstr(s[i] >= 0, name='c0_i_j_k_0')",
                   "    model.addConstr(s[i] <= 9, name=('cap' + '[' + ','.join(str(v) for v "
                   "in [i, j]) + ']'))"}));
  // The block must undo its own loop state, or the next constraint would be indented and would
  // still see i, j and k.
  EXPECT_EQ(gen.indent_level, 0);
  EXPECT_TRUE(gen._materialized_loop_vars.empty());
  EXPECT_TRUE(gen._active_iterator_ranges->entries().empty());
}

TEST_F(Constraints, NestedForallsExtendPrefixesAndLabels) {
  Value s_j = indexed("s", {idx_ref("j")});
  Value inner =
      forall({iter("j", named_set("S")), iter("k", named_set("S"))}, constraint("<=", s_j, num(1)));
  // The label sits on the inner block, yet its index i belongs to the outer loop. The inner row
  // takes it over, so the name follows i alone, as in in[1].
  Value outer = forall({iter("i", named_set("S"))}, templated(inner, "in", {"i"}));
  EXPECT_EQ(emit(outer),
            (Lines{"for i in S:", "    import itertools  # needed for multi-index forall",
                   "    for j, k in itertools.product(S, S):",
                   "        model.addConstr(s[j] <= 1, name=('in' + '[' + ','.join(str(v) for v "
                   "in [i]) + ']'))"}));
  gen.gurobi_code_lines.clear();
  // A templated label on a single constraint wins over the block's label, and with no indices it
  // is just its text, t. The constraint without a label and the nested block both fall back to
  // blk.
  Value labelled =
      forall({iter("i", named_set("S"))},
             list({constraint(">=", s_j, num(0)), templated(constraint("<=", s_j, num(1)), "t", {}),
                   forall({iter("j", named_set("S"))}, constraint("<=", s_j, num(2)))}));
  labelled.dict_mut().set("label", "blk");
  EXPECT_EQ(emit(labelled, "c4"),
            (Lines{"for i in S:", "    model.addConstr(s[j] >= 0, name='blk')",
                   "    model.addConstr(s[j] <= 1, name='t')",
                   "    for j in S:", "        model.addConstr(s[j] <= 2, name='blk')"}));
  gen.gurobi_code_lines.clear();
  gen._active_label_name_expr.reset();
  // With no label active, each level adds its iterator to the prefix: c0, then c0_i, then c0_i_j.
  Value unlabelled = forall({iter("i", named_set("S"))},
                            forall({iter("j", named_set("S"))}, constraint("<=", s_j, num(2))));
  EXPECT_EQ(emit(unlabelled, "c0").back(), "        model.addConstr(s[j] <= 2, name='c0_i_j')");
}

// The kind of iterator decides where a name is looked up: named_range accepts ranges and sets,
// while named_set accepts sets only, so R is refused there although it is declared.
TEST_F(Constraints, ForallFailures) {
  EXPECT_EQ(error_of(forall({iter("i", named_range("Q"))}, constraint("<=", name("x"), num(1)))),
            "ValueError: Range or set 'Q' not found in declarations.");
  EXPECT_EQ(error_of(forall({iter("i", named_set("R"))}, constraint("<=", name("x"), num(1)))),
            "ValueError: Set 'R' not found in declarations.");
  EXPECT_EQ(error_of(forall({iter("i", range_index(num(1), num(2)))}, num(1))),
            "ValueError: Unsupported range type for forall: range_index");
  // The three failures above come before the loop header is written, so the buffer is still empty.
  EXPECT_TRUE(gen.gurobi_code_lines.empty());
  Value filtered = forall({iter("i", named_set("S"))}, constraint("<=", name("x"), num(1)));
  // The filter turns into a Python if, which needs a value when the model is built, and s has none
  // until it is solved.
  filtered.dict_mut().set("index_constraint", cmp(">", indexed("s", {idx_ref("i")}), num(0)));
  EXPECT_EQ(error_of(filtered),
            "ValueError: Index constraint may not reference decision variables.");
  // Starts afresh from the same tree and data, so that the state checked at the end comes from a
  // single failure. The new generator has none of the fixture's variable names, so x is set again.
  gen = GurobiCodeGenerator(gen.ast, gen.data_dict);
  gen.gurobi_var_map.set("x", "x");
  EXPECT_EQ(error_of(rec(
                {{"type", "forall_constraint"}, {"iterators", list({iter("i", named_set("S"))})}})),
            "ValueError: Forall constraint node missing 'constraint' or 'constraints' key.");
  // This failure arises inside the loop. The iterators are taken back, but the indentation stays
  // at 1, so code that went on with this generator would write one level in.
  EXPECT_EQ(gen.indent_level, 1);
  EXPECT_TRUE(gen._materialized_loop_vars.empty());
  EXPECT_TRUE(gen._active_iterator_ranges->entries().empty());
}

} // namespace
} // namespace solverscript
