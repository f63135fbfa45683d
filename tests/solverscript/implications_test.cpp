// Implication constraints: shortcuts, the general route and boolean expressions as binaries.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;
using Lines = std::vector<std::string>;

// x, y float; k int; b, b1, b2 boolean.
class Implications : public ::testing::Test {
protected:
  // A fresh fixture object is built for each TEST_F, so variable bounds or auxiliary numbering
  // left in gen by one test cannot reach another. Within one test they do carry over from one emit
  // call to the next.
  Implications()
      : gen(model({dvar("x", "float"), dvar("y", "float"), dvar("k", "int"), dvar("b", "boolean"),
                   dvar("b1", "boolean"), dvar("b2", "boolean")})) {
    // Each variable maps to its own name, so the expected lines can spell x, k or b exactly as the
    // model declares them.
    for (const char* v : {"x", "y", "k", "b", "b1", "b2"})
      gen.gurobi_var_map.set(v, v);
  }
  Lines emit(const Value& node, const std::string& prefix = "c0", const IteratorMap& its = {}) {
    // Only the emitted lines are dropped here. Clearing them makes an index such as lines[5] count
    // from the first line of the implication just emitted, and also discards whatever a call that
    // threw had already written.
    gen.gurobi_code_lines.clear();
    gen._generate_single_constraint(node, prefix, its);
    return gen.gurobi_code_lines;
  }
  GurobiCodeGenerator gen;
};

// For x >= 3 the two antecedent rows pin the flag from both sides: at 1 it demands x - 3 >= 0, at
// 0 it demands x - 3 <= -1e-05, so x = 4 can only go with flag 1. The consequent needs just one
// row, because at flag 0 the implication leaves y free.
TEST_F(Implications, GeneralRouteTiesAFlagAndEnforcesTheConsequentWhileItIsOne) {
  EXPECT_EQ(
      emit(implies(constraint(">=", name("x"), num(3)), constraint("<=", name("y"), num(5)))),
      (Lines{
          "implication_flag_c0 = model.addVar(vtype=GRB.BINARY, name='implication_flag_c0')  "
          "# 1 if antecedent true",
          "model.addGenConstrIndicator(implication_flag_c0, 1, (x - 3) >= 0.0, "
          "name='c0_ant_ge_ind1')",
          "model.addGenConstrIndicator(implication_flag_c0, 0, (x - 3) <= -1e-05, "
          "name='c0_ant_ge_ind0')",
          "model.addGenConstrIndicator(implication_flag_c0, 1, y - 5 <= 0, name='c0_cons_le')"}));
  // Inside a loop the flag is unnamed; known bounds give big-M rows sized from them.
  gen._collect_variable_bounds(
      list({constraint(">=", name("y"), num(0)), constraint("<=", name("y"), num(10))}));
  // The non-empty iterator map is what marks this call as being inside a loop. The bounds
  // collected above make y - 4 run from -4 to 6, and the row uses the larger magnitude plus 1e-05,
  // which is 6.00001. At flag 0 it reads y - 4 >= -6.00001, which every y from 0 to 10 meets; at
  // flag 1 it reads y - 4 >= 0.
  Lines in_loop =
      emit(implies(constraint(">", name("x"), num(3)), constraint(">=", name("y"), num(4))), "c1_i",
           {{"i", "i"}});
  EXPECT_EQ(in_loop.front(), "implication_flag_c1_i = model.addVar(vtype=GRB.BINARY)  # 1 if "
                             "antecedent true (auto-named inside loop)");
  EXPECT_EQ(in_loop.back(), "model.addConstr(y - 4 >= 0 - 6.00001 * (1 - implication_flag_c1_i), "
                            "name='c1_i_cons_ge' )");
}

TEST_F(Implications, AnEqualityAntecedentForcesTheFlagBothWays) {
  Lines lines =
      emit(implies(constraint("==", name("k"), num(2)), constraint("<=", name("y"), num(5))));
  // An ASSERT rather than an EXPECT, because the checks below index up to lines[9] and would read
  // past the end of a shorter list.
  ASSERT_EQ(lines.size(), 11U);
  EXPECT_EQ(lines[1], "model.addGenConstrIndicator(implication_flag_c0, 1, k - 2 <= 0.25, "
                      "name='c0_ant_eq1')");
  EXPECT_EQ(lines[5], "_eq_below = model.addVar(vtype=GRB.BINARY)");
  EXPECT_EQ(lines[7], "model.addConstr(implication_flag_c0 + _eq_below + _eq_above == 1, "
                      "name='c0_ant_eq5' )");
  // Integer sides: equal within a quarter, unequal at least three quarters apart.
  EXPECT_EQ(lines[8], "model.addGenConstrIndicator(_eq_below, 1, k - 2 <= -0.75, "
                      "name='c0_ant_eq6')");
  EXPECT_EQ(lines[9], "model.addGenConstrIndicator(_eq_above, 1, k - 2 >= 0.75, "
                      "name='c0_ant_eq7')");
}

TEST_F(Implications, SidesAStepApartLeaveAQuarterStepOfRoomAtEquality) {
  // 2.5*k takes values 2.5 apart: its comparisons hold within 0.625 of equality.
  Value stepped = binop("*", num(2.5), name("k"));
  // This antecedent always takes three lines, the flag and its two indicators, so the consequent's
  // first row is at index 3 for every operator below.
  Value antecedent = constraint(">=", name("x"), num(3));
  // With k = 2 the difference (2.5 * k) - 5 is 0 and meets each row; the neighbours k = 1 and k =
  // 3 give -2.5 and 2.5, far outside the 0.625 of room. The room therefore absorbs rounding
  // without letting in a wrong integer.
  const std::vector<std::tuple<std::string, std::string>> consequents = {
      {">=", "model.addGenConstrIndicator(implication_flag_c0, 1, (2.5 * k) - 5 >= -0.625, "
             "name='c0_cons_ge')"},
      {"<=", "model.addGenConstrIndicator(implication_flag_c0, 1, (2.5 * k) - 5 <= 0.625, "
             "name='c0_cons_le')"},
      {"==", "model.addGenConstrIndicator(implication_flag_c0, 1, (2.5 * k) - 5 <= 0.625, "
             "name='c0_cons_eq1')"},
  };
  // For == only the first of its rows is compared, the upper side named c0_cons_eq1.
  for (const auto& [op, line] : consequents)
    EXPECT_EQ(emit(implies(antecedent, constraint(op, stepped, num(5))))[3], line) << op;
  Lines equal_antecedent =
      emit(implies(constraint("==", stepped, num(5)), constraint("<=", name("y"), num(5))));
  // As an antecedent the same step gives both limits: equality holds up to a quarter of 2.5, or
  // 0.625, and being below starts at three quarters, or 1.875. The gap between them holds no value
  // that 2.5 * k - 5 can take.
  EXPECT_EQ(equal_antecedent[1], "model.addGenConstrIndicator(implication_flag_c0, 1, (2.5 * k) "
                                 "- 5 <= 0.625, name='c0_ant_eq1')");
  EXPECT_EQ(equal_antecedent[8], "model.addGenConstrIndicator(_eq_below, 1, (2.5 * k) - 5 <= "
                                 "-1.875, name='c0_ant_eq6')");
}

// When one side fixes a binary, that binary can serve as the indicator and no flag is needed. A
// consequent b == 1 is turned round: b = 0 must imply that the antecedent fails, so x > 5 becomes
// x <= 5 and x >= 5 becomes x <= 4.99999. Where the antecedent b1 >= 1 is itself over a binary,
// its failure is b1 <= 0.25, three quarters of a step below 1. An antecedent that fixes b is used
// directly, and b <= 0 counts as b == 0.
TEST_F(Implications, IndicatorShortcuts) {
  const std::vector<std::tuple<Value, Value, std::string>> cases = {
      {constraint(">", name("x"), num(5)), constraint("==", name("b"), num(1)),
       "model.addGenConstrIndicator(b, 0, x <= 5, name='c0_indicator_contra')"},
      {constraint(">=", name("x"), num(5)), constraint("==", name("b"), bool_lit(true)),
       "model.addGenConstrIndicator(b, 0, x <= 4.99999, name='c0_indicator_contra_ge')"},
      {constraint(">=", name("b1"), num(1)), constraint("==", name("b2"), num(1)),
       "model.addGenConstrIndicator(b2, 0, b1 <= 0.25, name='c0_indicator_contra_ge')"},
      {constraint("==", name("b"), num(1)), constraint("<=", name("x"), num(10)),
       "model.addGenConstrIndicator(b, 1, x <= 10, name='c0_indicator')"},
      {constraint("==", name("b"), num(0)), constraint(">", name("x"), num(3)),
       "model.addGenConstrIndicator(b, 0, x >= (3) + 1e-05, name='c0_indicator')"},
      {constraint("<=", name("b"), num(0)), constraint("==", name("x"), num(2)),
       "model.addGenConstrIndicator(b, 0, x == 2, name='c0_indicator')"},
  };
  for (const auto& [antecedent, consequent, line] : cases) {
    // Comparing the whole output with a single line also proves that no flag variable was created.
    EXPECT_EQ(emit(implies(antecedent, consequent)), Lines{line}) << antecedent.repr();
  }
  // An integer variable is not a binary: general route.
  EXPECT_EQ(emit(implies(constraint("==", name("k"), num(1)), constraint("<=", name("x"), num(10))))
                .front()
                .substr(0, 19),
            "implication_flag_c0");
}

// Operands are turned into binaries before the operator that uses them, and one counter runs on
// from the antecedent into the consequent, hence cmp_b5 after and_b4. The rows copy the truth
// tables: the literal fixed at 0 forces not_b3 to 1, and and_b4 >= 1 + 1 - 1 then forces and_b4 to
// 1.
TEST_F(Implications, BooleanExpressionsBecomeBinariesNumberedFromTheLeaves) {
  Value antecedent = both(bool_lit(true), negation(bool_lit(false)));
  Lines lines = emit(implies(antecedent, constraint("<=", name("x"), num(1))));
  const Lines expected_head = {
      "lit_b1_c0 = model.addVar(vtype=GRB.BINARY, name='lit_b1_c0')",
      "model.addConstr(lit_b1_c0 == 1, name='c0_lit_lit_b1_c0' )",
      "lit_b2_c0 = model.addVar(vtype=GRB.BINARY, name='lit_b2_c0')",
      "model.addConstr(lit_b2_c0 == 0, name='c0_lit_lit_b2_c0' )",
      "not_b3_c0 = model.addVar(vtype=GRB.BINARY, name='not_b3_c0')",
      "model.addConstr(not_b3_c0 + lit_b2_c0 == 1, name='c0_notlink_not_b3_c0' )",
      "and_b4_c0 = model.addVar(vtype=GRB.BINARY, name='and_b4_c0')",
      "model.addConstr(and_b4_c0 <= lit_b1_c0, name='c0_and1_and_b4_c0' )",
      "model.addConstr(and_b4_c0 <= not_b3_c0, name='c0_and2_and_b4_c0' )",
      "model.addConstr(and_b4_c0 >= lit_b1_c0 + not_b3_c0 - 1, name='c0_and3_and_b4_c0' )",
      "cmp_b5_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b5_c0')"};
  // Guards the iterator range below, which would run past the end if fewer lines came out.
  ASSERT_GT(lines.size(), expected_head.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + expected_head.size()), expected_head);
  // The comparison's binary is bound both ways, then the one row ties the two sides.
  EXPECT_EQ(lines[11], "model.addGenConstrIndicator(cmp_b5_c0, 1, x - 1 <= 0, "
                       "name='c0_aux_le_cmp_b5_c0')");
  EXPECT_EQ(lines[12], "model.addGenConstrIndicator(cmp_b5_c0, 0, x - 1 >= 1e-05, "
                       "name='c0_aux_le_relax_cmp_b5_c0')");
  // and_b4 <= cmp_b5 is the implication itself: 1 on the left forces 1 on the right, while 0 on
  // the left leaves the right side free.
  EXPECT_EQ(lines.back(), "model.addConstr(and_b4_c0 <= cmp_b5_c0, name='c0_impl_bin')");
}

// Both operands get their binaries first, so the outer comparison is number 3. At cmp_b3 = 1 its
// row needs cmp_b1 - lit_b2 <= 0.25, and as lit_b2 is 0, cmp_b1 cannot be 1. At cmp_b3 = 0 the
// limit rises to 2.25, which no difference of two binaries exceeds.
TEST_F(Implications, AComparisonOfTruthValuesKeepsItsOperatorAndRightSide) {
  // (x >= 3) == false: the binary of x >= 3 compared with a binary fixed at 0.
  Value side = constraint("==", paren(cmp(">=", name("x"), num(3))), bool_lit(false));
  Lines lines = emit(implies(side, constraint("<=", name("y"), num(1))));
  EXPECT_EQ(lines[0], "cmp_b1_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b1_c0')");
  EXPECT_EQ(lines[3], "lit_b2_c0 = model.addVar(vtype=GRB.BINARY, name='lit_b2_c0')");
  EXPECT_EQ(lines[5], "cmp_b3_c0 = model.addVar(vtype=GRB.BINARY, name='cmp_b3_c0')");
  // Truth values lie a whole step apart.
  EXPECT_EQ(lines[6], "model.addConstr(cmp_b1_c0 - lit_b2_c0 <= 0.25 + 2.0 * (1 - "
                      "cmp_b3_c0), name='c0_aux_eq1_cmp_b3_c0' )");
}

TEST_F(Implications, Failures) {
  // Folds type and message into one string so that a single comparison checks both. An input that
  // is accepted gives "no error", which then shows up as a mismatch.
  auto error_of = [&](const Value& node) -> std::string {
    try {
      emit(node);
    } catch (const zendro::PyError& error) {
      return error.type_name() + ": " + error.what();
    }
    return "no error";
  };
  // A bare boolean name is refused both as a whole side and, further down, as an operand of a
  // conjunction, but with different messages because different steps reject it.
  EXPECT_EQ(error_of(implies(name("b"), constraint("<=", name("x"), num(1)))),
            "ValueError: Implication constraints must be between constraints or binops.");
  EXPECT_EQ(
      error_of(implies(constraint("!=", name("x"), num(3)), constraint("<=", name("y"), num(1)))),
      "ValueError: Unsupported antecedent operator in implication: !=");
  EXPECT_EQ(error_of(implies(both(name("b"), cmp(">=", name("x"), num(1))),
                             constraint("<=", name("y"), num(1)))),
            "ValueError: Unsupported boolean expression type for auxiliary binary: name");
  // A node lacking its key reports the quoted key name, as a Python dictionary lookup does.
  EXPECT_EQ(error_of(rec({{"type", "implication_constraint"}})), "KeyError: 'antecedent'");
}

} // namespace
} // namespace solverscript
