/*
 * Exercises the oracle on small hand-built model trees: whole solutions first, then single
 * comparisons, domains, logic and data expressions, and finally report text, variable names, the
 * objective and enumeration. Most parts are tables, where a case struct, a PrintTo that labels it
 * and one TEST_P body run once per row. Expected values follow by arithmetic from the models and
 * data built here, so a change to a model, its data or a tolerance means working them out again.
 * Expected messages are compared as exact text, including whether a number prints as an integer or
 * a float.
 */
#include "tests/e2e/oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/evaluator.hpp"
#include "tests/e2e/opl_text.hpp"
#include "tests/tree_builders.hpp"

namespace e2e {
namespace {

using namespace tree_builders;
using zendro::Dict;

// Wraps whatever number it is given, not just 1. Taking a Value keeps one(1) an integer and
// one(0.5) a float, a difference that the kind checks and the printed text depend on.
Value one(Value v) {
  return num(std::move(v));
}

// A production model with a labelled forall and a filter, with its data.
Value production_model() {
  // The upper end is the name `n`, so the size of this dimension comes from the data and not from
  // the model.
  const Value items_dim = range_dim("Items", one(1), name("n"));
  const Value make_i = indexed("make", {idx_ref("i")});
  return model(
      {at_line(external_param("n"), 2), at_line(range_decl("Items", one(1), name("n")), 3),
       at_line(typed_set_ext("Plants"), 4), at_line(param("profit", {items_dim}), 5),
       at_line(param("capacity", {set_dim("Plants")}), 6),
       at_line(param("usage", {set_dim("Plants"), items_dim}), 7),
       at_line(scalar_param("maxOut", 40.0), 8),
       at_line(dvar_indexed("make", "float+", {items_dim}), 10),
       at_line(dvar_indexed("use", "boolean", {set_dim("Plants")}), 11)},
      "maximize",
      sum({iter("i", named_range("Items"))}, binop("*", indexed("profit", {idx_ref("i")}), make_i)),
      {at_line(forall({iter("p", named_set("Plants"))},
                      templated(
                          at_line(constraint(
                                      "<=",
                                      sum({iter("i", named_range("Items"))},
                                          binop("*", indexed("usage", {idx_ref("p"), idx_ref("i")}),
                                                make_i)),
                                      binop("*", indexed("capacity", {idx_ref("p")}),
                                            indexed("use", {idx_ref("p")}))),
                                  17),
                          "cap", {"p"})),
               16),
       at_line(with_filter(forall({iter("i", named_range("Items"))},
                                  at_line(constraint("<=", make_i, name("maxOut")), 19)),
                           cmp(">", name("i"), one(1))),
               18),
       at_line(implies(constraint(">=", indexed("make", {idx_num(1)}), one(5)),
                       constraint("==", indexed("use", {str_lit("North")}), one(1))),
               20)});
}

Value production_data() {
  // Lists follow the order of their index sets: usage is 2, 3, 1.5 for North and 1, 2, 4 for
  // South. maxOut is absent because the model gives its value inline.
  return Value::dict({{"n", 3},
                      {"Plants", list({"North", "South"})},
                      {"profit", list({10, 12.5, 9})},
                      {"capacity", list({100, 80})},
                      {"usage", list({list({2, 3, 1.5}), list({1, 2, 4})})}});
}

// Keys use the reported spelling, with labels unquoted inside the brackets. The `use` values are
// doubles so that a test can pass something like 0.9999999 for a boolean.
Value production_solution(double make1, double make2, double make3, double north, double south) {
  return Value::dict({{"make[1]", make1},
                      {"make[2]", make2},
                      {"make[3]", make3},
                      {"use[North]", north},
                      {"use[South]", south}});
}

// Keeps the order of the violations, so comparing the result also checks the order in which
// statements are reported.
std::vector<std::string> names_of(const std::vector<Violation>& violations) {
  std::vector<std::string> names;
  for (const Violation& violation : violations)
    names.push_back(violation.constraint);
  return names;
}

TEST(OracleCheck, ProductionSolutionWithinEveryConstraintPasses) {
  const Oracle oracle(production_model(), production_data());
  const Value solution = production_solution(5, 10, 10, 1, 1);
  // North uses 2*5 + 3*10 + 1.5*10 = 55 of 100 and South 5 + 20 + 40 = 65 of 80. make[1] = 5
  // triggers the implication, which use[North] = 1 meets.
  EXPECT_TRUE(oracle.check(solution).empty());
  EXPECT_DOUBLE_EQ(oracle.objective(solution), 50 + 125 + 90);
}

TEST(OracleCheck, NamesEachBrokenStatementWithItsLoopValues) {
  const Oracle oracle(production_model(), production_data());
  // make[3] = 50 breaks maxOut, and both capacities; use[North] = 0 with make[1] = 5
  // breaks the implication.
  const auto violations = oracle.check(production_solution(5, 10, 50, 0, 1));
  // The capacity sides are 10 + 30 + 75 = 115 against 100 * 0 for North, and 5 + 20 + 200 = 225
  // against 80 for South. Of the maxOut bindings just i = 3 fails, since make[2] = 10 stays under
  // 40.
  EXPECT_EQ(names_of(violations),
            (std::vector<std::string>{"cap[North]", "cap[South]", "constraint 2 (line 19) for i=3",
                                      "constraint 3 (line 20)"}));
  EXPECT_EQ(violations[0].text, "sum(i in Items) usage[p][i] * make[i] <= capacity[p] * use[p]");
  // The left side is a float because of 1.5 and the float variables. The right side is an integer
  // capacity times a rounded boolean, so it prints as `0` and not `0.0`.
  EXPECT_EQ(violations[0].detail, "left 115.0, right 0");
  EXPECT_EQ(violations[2].text, "make[i] <= maxOut");
  EXPECT_EQ(violations[2].detail, "left 50.0, right 40.0");
  EXPECT_EQ(violations[3].text, "make[1] >= 5 => use[\"North\"] == 1");
  // The two numbers are the sides of the consequent, use["North"] and 1, not those of the
  // antecedent.
  EXPECT_EQ(violations[3].detail, "antecedent holds, consequent does not (left 0, right 1)");
  EXPECT_EQ(to_string(violations[2]),
            "constraint 2 (line 19) for i=3: make[i] <= maxOut (left 50.0, right 40.0)");
}

TEST(OracleCheck, FilteredOutBindingsAreNotChecked) {
  // With make[1] = 45, North carries 90 of 100 and South 45 of 80, and use[North] = 1 meets the
  // implication. The maxOut limit is thus the one statement that could fail if the filter were
  // ignored.
  const Oracle oracle(production_model(), production_data());
  // make[1] = 45 exceeds maxOut, but the forall's filter i > 1 leaves i = 1 out.
  EXPECT_TRUE(oracle.check(production_solution(45, 0, 0, 1, 1)).empty());
}

TEST(OracleCheck, RoundsBooleansBeforeEvaluating) {
  const Oracle oracle(production_model(), production_data());
  // Both values are 1e-7 away from 1, inside the default margin of 1e-6, so the domain pass
  // accepts them and the statements then see exactly 1.
  EXPECT_TRUE(oracle.check(production_solution(5, 10, 10, 0.9999999, 1.0000001)).empty());
}

TEST(OracleCheck, MissingVariableIsAnError) {
  const Oracle oracle(production_model(), production_data());
  Value solution = production_solution(5, 10, 10, 1, 1);
  solution.dict_mut().erase("use[South]");
  try {
    oracle.check(solution);
    // FAIL records a failure and returns instead of throwing, so the handler below cannot swallow
    // it.
    FAIL() << "expected ValueError";
  } catch (const zendro::ValueError& error) {
    // Both sides are C strings here, so EXPECT_STREQ is needed to compare the text; EXPECT_EQ
    // would compare pointers.
    EXPECT_STREQ(error.what(), "Variable 'use[South]' is missing from the solution");
  }
}

TEST(OracleCheck, IgnoresAuxiliaryVariablesOfTheSolvedProgram) {
  const Oracle oracle(production_model(), production_data());
  Value solution = production_solution(5, 10, 10, 1, 1);
  // The model declares no variable of this name, so its fractional value is neither tested against
  // a domain nor reported.
  solution.dict_mut().set("implication_flag_0", 0.5);
  EXPECT_TRUE(oracle.check(solution).empty());
}

// ---- comparisons at and around the boundary ----

struct ComparisonCase {
  std::string var_type;
  std::string op;
  // The value as a solver would report it, before rounding.
  double reported;
  // A Value and not a double, so that an integer bound stays an integer and the `int` rows reach
  // the exact integer comparison.
  Value bound;
  bool holds;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const ComparisonCase& c, std::ostream* out) {
  *out << c.var_type << " x = " << c.reported << " " << c.op << " " << c.bound.repr();
}

class ComparisonBoundary : public testing::TestWithParam<ComparisonCase> {};

TEST_P(ComparisonBoundary, HoldsExactlyWhenExpected) {
  const ComparisonCase& c = GetParam();
  // The case is the model's sole statement, so an empty result means that it held. For int and
  // boolean rows the reported value must also stay within the integrality margin; otherwise a
  // domain violation would be mistaken for a broken comparison.
  const Oracle oracle(model({dvar("x", c.var_type)}, "minimize", name("x"),
                            {constraint(c.op, name("x"), num(c.bound))}),
                      Value());
  const auto violations = oracle.check(Value::dict({{"x", c.reported}}), 1e-6);
  EXPECT_EQ(violations.empty(), c.holds)
      << c.var_type << " x = " << c.reported << " " << c.op << " " << c.bound.repr();
}

INSTANTIATE_TEST_SUITE_P(Table, ComparisonBoundary,
                         testing::Values(ComparisonCase{"float", "<=", 5.0, 5, true},
                                         ComparisonCase{"float", "<=", 5.0000005, 5, true},
                                         ComparisonCase{"float", "<=", 5.00001, 5, false},
                                         ComparisonCase{"float", "<", 4.99999, 5, true},
                                         ComparisonCase{"float", "<", 5.0, 5, false},
                                         ComparisonCase{"float", "<", 4.9999999, 5, false},
                                         ComparisonCase{"float", ">=", 5.0, 5, true},
                                         ComparisonCase{"float", ">=", 4.9999995, 5, true},
                                         ComparisonCase{"float", ">=", 4.9999, 5, false},
                                         ComparisonCase{"float", ">", 5.00001, 5, true},
                                         ComparisonCase{"float", ">", 5.0, 5, false},
                                         ComparisonCase{"float", ">", 5.0000001, 5, false},
                                         ComparisonCase{"float", "==", 5.0000005, 5, true},
                                         ComparisonCase{"float", "==", 5.001, 5, false},
                                         ComparisonCase{"float", "!=", 5.001, 5, true},
                                         ComparisonCase{"float", "!=", 5.0000001, 5, false},
                                         // Relative to the size of the sides.
                                         ComparisonCase{"float", "<=", 1000000.5, 1000000, true},
                                         ComparisonCase{"float", "<=", 1000002.0, 1000000, false},
                                         // Integers are rounded, then compared exactly.
                                         ComparisonCase{"int", "<", 4.9999999, 5, false},
                                         ComparisonCase{"int", "<", 4.0000001, 5, true},
                                         ComparisonCase{"int", "<=", 5.0000004, 5, true},
                                         ComparisonCase{"int", ">", 5.0000004, 5, false},
                                         ComparisonCase{"int", "!=", 4.9999999, 5, false},
                                         ComparisonCase{"int", "==", 1000001, 1000000, false},
                                         ComparisonCase{"boolean", ">=", 0.9999999, 1, true},
                                         ComparisonCase{"boolean", "<", 1e-7, 1, true},
                                         ComparisonCase{"int", "<=", 3.0, 2.5, false},
                                         ComparisonCase{"int", "<=", 2.0, 2.5, true}));

// ---- declared domains ----

struct DomainCase {
  std::string var_type;
  double reported;
  std::string problem; // "" when the value is in the domain
};

void PrintTo(const DomainCase& c, std::ostream* out) {
  *out << c.var_type << " " << c.reported;
}

class DeclaredDomain : public testing::TestWithParam<DomainCase> {};

TEST_P(DeclaredDomain, ReportsValuesOutsideTheDomain) {
  const DomainCase& c = GetParam();
  // Without statements a violation can come from the domain alone. The check below runs with the
  // default tolerance of 1e-6.
  const Oracle oracle(model({dvar("x", c.var_type)}, "minimize", name("x"), {}), Value());
  const auto violations = oracle.check(Value::dict({{"x", c.reported}}));
  if (c.problem.empty()) {
    EXPECT_TRUE(violations.empty()) << c.var_type << " " << c.reported;
    return;
  }
  // Has to be an ASSERT: going on with an empty list would make the violations[0] reads below go
  // out of range.
  ASSERT_EQ(violations.size(), 1u) << c.var_type << " " << c.reported;
  EXPECT_EQ(violations[0].constraint, "domain of x");
  EXPECT_EQ(violations[0].text, "dvar " + c.var_type + " x");
  EXPECT_EQ(violations[0].detail, c.problem);
}

// 1.0000001 lies within 1e-6 of an integer and -1e-9 within 1e-6 of zero, so both pass. The
// boolean 0.5 gives one message and not two, because the first problem found ends the test of a
// value. Plain int and float have no sign restriction, hence -7 and -3.25 are accepted.
INSTANTIATE_TEST_SUITE_P(Table, DeclaredDomain,
                         testing::Values(DomainCase{"boolean", 0.5, "value 0.5 is not integral"},
                                         DomainCase{"boolean", 2.0, "value 2.0 is neither 0 nor 1"},
                                         DomainCase{"boolean", 1.0000001, ""},
                                         DomainCase{"int", 2.5, "value 2.5 is not integral"},
                                         DomainCase{"int", -7.0, ""},
                                         DomainCase{"int+", -1.0, "value -1.0 is negative"},
                                         DomainCase{"float+", -1e-9, ""},
                                         DomainCase{"float+", -0.01, "value -0.01 is negative"},
                                         DomainCase{"float", -3.25, ""}));

// Bounds written `in lo..hi` are part of the domain, read from the data; brute force keeps
// within them.
TEST(DeclaredBounds, ValuesOutsideTheDeclaredRangeAreReported) {
  // The builder makes an unbounded variable, so the bounds are added to its record as expression
  // nodes. With the data below they become -4 and 2 * 3.25 = 6.5.
  Value x = dvar("x", "int");
  x.dict_mut().set("lower_bound", name("lo"));
  x.dict_mut().set("upper_bound", binop("*", num(2), name("hi")));
  const Oracle oracle(
      model({external_param("lo"), external_param("hi"), x}, "minimize", name("x"), {}),
      Value::dict({{"lo", -4}, {"hi", 3.25}}));
  // -4 sits exactly on the lower bound and 6 is inside the upper one. The message shows -4.0
  // although the data holds the integer -4, because the bound is kept and printed as a double.
  const std::pair<double, std::string> cases[] = {
      {-4.0, ""}, {6.0, ""}, {-5.0, "value -5.0 is below -4.0"}, {7.0, "value 7.0 is above 6.5"}};
  for (const auto& [value, problem] : cases) {
    SCOPED_TRACE(value);
    const auto violations = oracle.check(Value::dict({{"x", value}}));
    if (problem.empty()) {
      EXPECT_TRUE(violations.empty());
      continue;
    }
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].detail, problem);
  }
  // No statement mentions x, so the finite limits that enumeration needs can come from the
  // declared range alone. The minimum is its lower end.
  const BruteForceResult result = oracle.brute_force();
  EXPECT_EQ(result.status, "OPTIMAL");
  EXPECT_EQ(result.objective_value, -4.0);
}

// ---- implications and logic ----

struct LogicCase {
  std::string description;
  Value statement;
  // Doubles although the model declares both variables as int. The rows use whole numbers, so
  // neither rounding nor the domain pass decides a result.
  double x;
  double y;
  bool holds;
};

void PrintTo(const LogicCase& c, std::ostream* out) {
  *out << c.description;
}

class Logic : public testing::TestWithParam<LogicCase> {};

TEST_P(Logic, StatementHoldsExactlyWhenExpected) {
  const LogicCase& c = GetParam();
  // Both variables are unbounded integers, so with the row's statement as the single one, an empty
  // result is the same as the statement holding.
  const Oracle oracle(
      model({dvar("x", "int"), dvar("y", "int")}, "minimize", name("x"), {c.statement}), Value());
  EXPECT_EQ(oracle.check(Value::dict({{"x", c.x}, {"y", c.y}})).empty(), c.holds) << c.description;
}

// A comparison meant to sit inside logic or parentheses; the table uses constraint() for a whole
// statement or a plain side of an implication.
Value x_at_least(int k) {
  return cmp(">=", name("x"), num(k));
}
Value y_at_most(int k) {
  return cmp("<=", name("y"), num(k));
}

// An implication breaks just when its antecedent holds and its consequent does not: for `x >= 5 =>
// y <= 2`, (5, 3) breaks it, while (4, 3) and (5, 2) do not. The strict `x > 5` stays silent at 5.
// Statement-level logic is built as an implication from true, so it breaks when the logic itself
// is false. A comparison used as a number counts as 1 or 0: at x = 7, `y == (x >= 5)` needs y = 1,
// and at x = 4 it needs y = 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Logic,
    testing::Values(
        LogicCase{"fires on the boundary",
                  implies(constraint(">=", name("x"), num(5)), constraint("<=", name("y"), num(2))),
                  5, 3, false},
        LogicCase{"does not fire below it",
                  implies(constraint(">=", name("x"), num(5)), constraint("<=", name("y"), num(2))),
                  4, 3, true},
        LogicCase{"fired and met",
                  implies(constraint(">=", name("x"), num(5)), constraint("<=", name("y"), num(2))),
                  5, 2, true},
        LogicCase{"strict antecedent on the boundary",
                  implies(constraint(">", name("x"), num(5)), constraint("<=", name("y"), num(2))),
                  5, 3, true},
        LogicCase{"equality antecedent",
                  implies(constraint("==", name("x"), num(2)), constraint(">=", name("y"), num(1))),
                  2, 0, false},
        LogicCase{"and antecedent, one side false",
                  implies(both(x_at_least(5), y_at_most(1)), constraint("==", name("y"), num(9))),
                  5, 2, true},
        LogicCase{"and antecedent, both true",
                  implies(both(x_at_least(5), y_at_most(1)), constraint("==", name("y"), num(9))),
                  5, 1, false},
        LogicCase{"or antecedent",
                  implies(either(x_at_least(5), y_at_most(1)), constraint("==", name("x"), num(9))),
                  0, 1, false},
        LogicCase{"not antecedent (x != 2)",
                  implies(negation(paren(cmp("==", name("x"), num(2)))),
                          constraint("==", name("y"), num(0))),
                  3, 1, false},
        LogicCase{"not antecedent at x == 2",
                  implies(negation(paren(cmp("==", name("x"), num(2)))),
                          constraint("==", name("y"), num(0))),
                  2, 1, true},
        LogicCase{"statement-level or, neither",
                  implies(bool_lit(true), either(x_at_least(5), y_at_most(1))), 4, 2, false},
        LogicCase{"statement-level or, one",
                  implies(bool_lit(true), either(x_at_least(5), y_at_most(1))), 4, 1, true},
        LogicCase{"comparison used as a number", constraint("==", name("y"), paren(x_at_least(5))),
                  7, 1, true},
        LogicCase{"comparison used as a number, broken",
                  constraint("==", name("y"), paren(x_at_least(5))), 4, 1, false},
        LogicCase{"not-equal statement", constraint("!=", name("x"), name("y")), 3, 3, false}));

// ---- evaluation on the data ----

Value data_model() {
  // This range starts at 0 and Items at 1, so a lookup that mixed up index value and list position
  // would go wrong in one of the two: p0[0] is the first entry, and so is profit[1].
  const Value r0 = range_dim("R0", one(0), one(2));
  const Value items_dim = range_dim("Items", one(1), name("n"));
  // The objective is a constant and there are no variables or statements; the declarations are all
  // that the evaluation tests need. The external ones get their values from data_dict(), while
  // Arcs and limit carry theirs inline.
  return model({external_param("n"), range_decl("Items", one(1), name("n")),
                range_decl("R0", one(0), one(2)), typed_set_ext("Plants"),
                param("profit", {items_dim}), param("capacity", {set_dim("Plants")}),
                param("usage", {set_dim("Plants"), items_dim}), param("p0", {r0}),
                param("flat", {set_dim("Plants")}), param("rows", {set_dim("Plants"), items_dim}),
                param("dist", {set_dim("Plants"), items_dim}),
                tuple_type("Arc", {"orig", "dest", "cost"}),
                tuple_set("Arcs", "Arc", {list({1, 2, 3.5}), list({2, 3, 1.0})}),
                tuple_set_ext("Links", "Arc"), tuple_array("arcs", "Arc", "Plants"),
                scalar_param("limit", 2)},
               "minimize", one(0), {});
}

Value data_dict() {
  // Keyed by the whole index tuple. Just two of the six plant and item pairs have an entry, so the
  // table may look up no others.
  Dict dist;
  dist.set(tup({"North", 1}), 1.5);
  dist.set(tup({"South", 2}), 2.5);
  // The parameters deliberately differ in layout. usage is nested by position, capacity is keyed
  // by label, flat alternates label and value, and rows pairs a label with its list of values.
  // arcs follows the order of Plants, so arcs["South"] is the second tuple, (2, 3, 1.0).
  return Value::dict(
      {{"n", 3},
       {"Plants", list({"North", "South"})},
       {"profit", list({10, 12.5, 9})},
       {"capacity", Value::dict({{"North", 100}, {"South", 80}})},
       {"usage", list({list({2, 3, 1.5}), list({1, 2, 4})})},
       {"p0", list({7, 8, 9})},
       {"flat", list({"North", 1, "South", 2})},
       {"rows", list({list({"North", list({1, 2, 3})}), list({"South", list({4, 5, 6})})})},
       {"dist", Value(std::move(dist))},
       {"Links", list({list({1, 3, 2.0})})},
       {"arcs", list({tup({1, 2, 3.5}), tup({2, 3, 1.0})})}});
}

struct EvaluationCase {
  std::string description;
  Value expression;
  Value expected;
};

void PrintTo(const EvaluationCase& c, std::ostream* out) {
  *out << c.description;
}

class DataEvaluation : public testing::TestWithParam<EvaluationCase> {};

TEST_P(DataEvaluation, GivesThePythonValue) {
  const EvaluationCase& c = GetParam();
  // A named local, because the evaluator keeps a reference to it; a temporary would be gone before
  // evaluate() runs.
  const Declarations declarations(data_model(), data_dict());
  const Evaluator evaluator(declarations, 1e-9);
  Scope scope;
  const Value actual = evaluator.evaluate(c.expression, scope);
  EXPECT_EQ(actual, c.expected) << c.description << ": got " << actual.repr();
  // The kind is compared as well as the value, since integer and float results must stay apart:
  // minl of 3, 1.5 and 2 gives the float 1.5, while maxl of the same numbers keeps the integer 3.
  EXPECT_EQ(actual.kind(), c.expected.kind()) << c.description << ": got " << actual.repr();
}

Value items() {
  return named_range("Items");
}

// The profit sum is 10 + 12.5 + 9 = 31.5; with i > 1 the usage sum is 3 + 1.5 + 2 + 4 = 10.5.
// Index arithmetic gives 1 + limit = 3, hence profit[3] = 9. The arc costs add to 3.5 + 1.0 = 4.5,
// and orig >= 2 leaves one arc, whose dest is 3. Division rounds down, so -7 div 2 is -4. Counting
// i >= 2 over 1..3 gives 2, and letting j start at i gives 3 + 2 + 1 = 6 pairs.
INSTANTIATE_TEST_SUITE_P(
    Table, DataEvaluation,
    testing::Values(
        EvaluationCase{"sum over a named range",
                       sum({iter("i", items())}, indexed("profit", {idx_ref("i")})), 31.5},
        EvaluationCase{"filtered sum over two iterators",
                       with_filter(sum({iter("p", named_set("Plants")), iter("i", items())},
                                       indexed("usage", {idx_ref("p"), idx_ref("i")})),
                                   cmp(">", name("i"), one(1))),
                       10.5},
        EvaluationCase{"dict keyed by label", indexed("capacity", {str_lit("South")}), 80},
        EvaluationCase{"range starting at 0", indexed("p0", {idx_num(0)}), 7},
        EvaluationCase{"flat label list", indexed("flat", {str_lit("South")}), 2},
        EvaluationCase{"rows keyed by label", indexed("rows", {str_lit("South"), idx_num(2)}), 5},
        EvaluationCase{"dict keyed by tuples", indexed("dist", {str_lit("North"), idx_num(1)}),
                       1.5},
        EvaluationCase{"index arithmetic",
                       indexed("profit", {rec({{"type", "binop"},
                                               {"op", "+"},
                                               {"left", idx_num(1)},
                                               {"right", idx_ref("limit")}})}),
                       9},
        EvaluationCase{"field of a tuple-set iterator",
                       sum({iter("a", named_set("Arcs"))}, field(name("a"), "cost")), 4.5},
        EvaluationCase{"filter on a field",
                       with_filter(sum({iter("a", named_set("Arcs"))}, field(name("a"), "dest")),
                                   cmp(">=", field(name("a"), "orig"), one(2))),
                       3},
        EvaluationCase{"external tuple set from lists",
                       sum({iter("l", named_set("Links"))}, field(name("l"), "cost")), 2.0},
        EvaluationCase{"tuple array element", field(indexed("arcs", {str_lit("South")}), "dest"),
                       3},
        EvaluationCase{
            "max over a range",
            aggregate("max_agg", {iter("i", items())}, indexed("profit", {idx_ref("i")})), 12.5},
        EvaluationCase{
            "min over a range",
            aggregate("min_agg", {iter("i", items())}, indexed("profit", {idx_ref("i")})), 9},
        EvaluationCase{"conditional", when(cmp(">", name("n"), one(2)), one(1), one(0)), 1},
        EvaluationCase{"minl", minl({one(3), one(1.5), one(2)}), 1.5},
        EvaluationCase{"maxl", maxl({one(3), one(1.5), one(2)}), 3},
        EvaluationCase{"sqrt", call("sqrt", {one(16)}), 4.0},
        EvaluationCase{"abs", call("abs", {one(-3)}), 3},
        EvaluationCase{"div rounds toward minus infinity", binop("//", one(-7), one(2)), -4},
        EvaluationCase{"mod", binop("%", one(7), one(3)), 1},
        EvaluationCase{"true division", binop("/", one(7), one(2)), 3.5},
        EvaluationCase{"unary minus", neg(name("n")), -3},
        EvaluationCase{
            "counting comparisons",
            sum({iter("i", range_spec(one(1), name("n")))}, paren(cmp(">=", name("i"), one(2)))),
            2},
        EvaluationCase{
            "dependent ranges",
            sum({iter("i", range_spec(one(1), one(3))), iter("j", range_spec(name("i"), one(3)))},
                one(1)),
            6},
        EvaluationCase{
            "logic",
            either(negation(paren(cmp("==", name("n"), one(3)))), cmp("<", name("n"), one(2))),
            false},
        EvaluationCase{"strings compare", cmp("!=", str_lit("North"), str_lit("South")), true},
        EvaluationCase{"tuple literal", tuple_of({one(1), str_lit("a")}), tup({1, "a"})},
        EvaluationCase{"inline parameter", name("limit"), 2}));

struct ErrorCase {
  std::string description;
  Value expression;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.description;
}

class DataEvaluationError : public testing::TestWithParam<ErrorCase> {};

TEST_P(DataEvaluationError, RaisesWithAClearMessage) {
  const ErrorCase& c = GetParam();
  // x is declared, but the evaluator below gets neither variables nor a point, which is what the
  // row for `x` relies on. c has entries for 1 and 2, so c[3] is the missing one.
  const Declarations declarations(
      model({dvar("x", "int"), param("c", {range_index(one(1), one(2))})}, "minimize", one(0), {}),
      Value::dict({{"c", list({1, 2})}}));
  const Evaluator evaluator(declarations, 1e-9);
  Scope scope;
  try {
    evaluator.evaluate(c.expression, scope);
    FAIL() << c.description << ": no error";
  } catch (const zendro::PyError& error) {
    // The expected message is a std::string, so EXPECT_EQ compares text here, not pointers.
    EXPECT_EQ(error.what(), c.message) << c.description;
  }
}

// The range 2..1 has no elements, and a minimum of nothing has no value to return, so it must
// raise. The record of type `mystery` has no handler and shows that an unknown kind is refused
// instead of being skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, DataEvaluationError,
    testing::Values(
        ErrorCase{"unknown name", name("q"), "Unknown name 'q'"},
        ErrorCase{"variable without a point", name("x"),
                  "Decision variable 'x' in a data-only expression"},
        ErrorCase{"missing entry", indexed("c", {idx_num(3)}), "Parameter 'c' has no entry for 3"},
        ErrorCase{"unknown function", call("exp", {one(1)}),
                  "Function 'exp' is not supported by the oracle."},
        ErrorCase{"empty aggregate",
                  aggregate("min_agg", {iter("i", range_spec(one(2), one(1)))}, name("i")),
                  "min_agg of nothing"},
        ErrorCase{"unknown node", rec({{"type", "mystery"}}),
                  "Expression type 'mystery' is not supported by the oracle."}));

// ---- OPL text in reports ----

struct TextCase {
  Value node;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.text;
}

class OplText : public testing::TestWithParam<TextCase> {};

TEST_P(OplText, ReadsLikeTheSource) {
  // The text depends on the tree alone, so names such as Arcs or f need no declaration.
  EXPECT_EQ(opl_text(GetParam().node), GetParam().text);
}

// The first row loses its `true =>`, while the second keeps the arrow because its antecedent is a
// real condition; the parentheses around y == 2 come from the paren node. The third puts the
// filter after a colon, escapes the quote inside the label and spells `//` as div. The fourth
// shortens max_agg to max and keeps the decimal point of 2.0.
INSTANTIATE_TEST_SUITE_P(
    Table, OplText,
    testing::Values(
        TextCase{implies(bool_lit(true),
                         either(cmp(">=", name("x"), one(1)), cmp(">=", name("y"), one(1)))),
                 "x >= 1 || y >= 1"},
        TextCase{implies(both(cmp(">=", name("x"), one(1)),
                              negation(paren(cmp("==", name("y"), one(2))))),
                         constraint("<=", name("z"), one(0.5))),
                 "x >= 1 && !(y == 2) => z <= 0.5"},
        TextCase{
            with_filter(
                forall({iter("a", named_set("Arcs")), iter("j", range_spec(one(1), name("n")))},
                       constraint("<=",
                                  indexed("f", {tuple_of({field(name("a"), "orig"), one(2)})}),
                                  binop("//", name("j"), one(2)))),
                cmp("!=", str_lit("N\"o"), name("s"))),
            "forall(a in Arcs, j in 1..n: \"N\\\"o\" != s) f[<a.orig, 2>] <= j div 2"},
        TextCase{aggregate("max_agg", {iter("i", named_range("I"))},
                           when(cmp(">", indexed("c", {idx_ref("i"), idx_num(-1)}), one(0)),
                                neg(name("x")), call("sqrt", {one(2.0)}))),
                 "max(i in I) c[i][-1] > 0 ? -x : sqrt(2.0)"}));

// ---- reported variable names ----

TEST(VariableNames, FollowTheSolvedProgramsNaming) {
  // The variables cover the shapes a key can have: none at all, two plain indices, a single tuple,
  // and a tuple followed by a plain index.
  const Value m =
      model({typed_set("S", {"a", "b"}), tuple_type("Arc", {"orig", "dest"}),
             tuple_set("Arcs", "Arc", {list({1, 2})}), dvar("z", "float"),
             dvar_indexed("x", "int", {range_index(one(1), one(2)), set_dim("S")}),
             dvar_indexed("y", "boolean", {set_dim("Arcs")}),
             dvar_indexed("w", "float", {set_dim("Arcs"), range_index(one(0), one(0))})},
            "minimize", one(0), {});
  // The sets and tuples are written inline, so the oracle works with no data.
  const Oracle oracle(m, Value());
  std::vector<std::string> names;
  for (const Variable& variable : oracle.variables().all()) {
    for (const Value& key : variable.keys)
      names.push_back(variable.reported_name(key));
  }
  // The last index runs fastest, so x[1,b] comes before x[2,a]. A key that is one tuple shows its
  // fields bare, as in y[1,2]; a tuple that is part of a longer key keeps its parentheses, as in
  // w[(1, 2),0].
  EXPECT_EQ(names, (std::vector<std::string>{"z", "x[1,a]", "x[1,b]", "x[2,a]", "x[2,b]", "y[1,2]",
                                             "w[(1, 2),0]"}));
  const Variable& w = oracle.variables().all().back();
  // The second spelling of the same key spreads the tuple's fields among the other indices.
  EXPECT_EQ(w.flattened_name(w.keys.front()), "w[1,2,0]");
  // w is given under its flattened name and the other variables under their reported names, so the
  // check below would raise a missing-variable error if the flattened form were not accepted.
  const Value solution = Value::dict({{"z", 1.5},
                                      {"x[1,a]", 0},
                                      {"x[1,b]", 0},
                                      {"x[2,a]", 0},
                                      {"x[2,b]", 0},
                                      {"y[1,2]", 1},
                                      {"w[1,2,0]", 0.5}});
  EXPECT_TRUE(oracle.check(solution).empty());
}

// ---- objective ----

TEST(OracleObjective, UsesRoundedIntegersAndExactFloats) {
  const Oracle oracle(model({dvar("k", "int"), dvar("f", "float")}, "minimize",
                            binop("+", binop("*", one(10), name("k")), name("f")), {}),
                      Value());
  // k rounds to 3, giving 10 * 3 + 0.25 = 30.25. Unrounded it would be 30.249998, far outside what
  // EXPECT_DOUBLE_EQ allows. f is a float and must keep its 0.25.
  EXPECT_DOUBLE_EQ(oracle.objective(Value::dict({{"k", 2.9999998}, {"f", 0.25}})), 30.25);
}

// ---- brute force ----

Value knapsack() {
  // Values 10, 13, 7, 8 and weights 3, 4, 2, 3 under a limit of 7. Items 1 and 2 fill it exactly
  // for 23; the runner-up, items 2 and 4, also weighs 7 but is worth 21.
  const Value items_dim = range_dim("I", one(1), one(4));
  const Value take_i = indexed("take", {idx_ref("i")});
  return model(
      {range_decl("I", one(1), one(4)), inline_param("value", {items_dim}, list({10, 13, 7, 8})),
       inline_param("weight", {items_dim}, list({3, 4, 2, 3})),
       dvar_indexed("take", "boolean", {items_dim})},
      "maximize",
      sum({iter("i", named_range("I"))}, binop("*", indexed("value", {idx_ref("i")}), take_i)),
      {labelled(constraint("<=",
                           sum({iter("i", named_range("I"))},
                               binop("*", indexed("weight", {idx_ref("i")}), take_i)),
                           one(7)),
                "capacity")});
}

TEST(BruteForce, FindsTheKnapsackOptimum) {
  const Oracle oracle(knapsack(), Value());
  const BruteForceResult result = oracle.brute_force();
  EXPECT_EQ(result.status, "OPTIMAL");
  EXPECT_DOUBLE_EQ(result.objective_value, 23);
  // Four booleans give 2^4 points, and the count includes those that break the capacity.
  EXPECT_EQ(result.points, 16u);
  // The optimum is unique, so the whole solution can be compared without depending on the order of
  // enumeration.
  EXPECT_EQ(result.solution,
            Value::dict({{"take[1]", 1}, {"take[2]", 1}, {"take[3]", 0}, {"take[4]", 0}}));
  // Feeds the result back through check, which shows that its keys are names the oracle itself
  // accepts.
  EXPECT_TRUE(oracle.check(result.solution).empty());
}

TEST(BruteForce, FindsTheCheapestAssignment) {
  const Value workers = range_spec(one(1), one(3));
  const Value x_wt = indexed("x", {idx_ref("w"), idx_ref("t")});
  // The first forall gives each worker one task and the second gives each task one worker, so the
  // feasible points are the six permutations.
  const Value m = model(
      {param("cost", {range_index(one(1), one(3)), range_index(one(1), one(3))}),
       dvar_indexed("x", "boolean", {range_index(one(1), one(3)), range_index(one(1), one(3))})},
      "minimize",
      sum({iter("w", workers), iter("t", workers)},
          binop("*", indexed("cost", {idx_ref("w"), idx_ref("t")}), x_wt)),
      {forall({iter("w", workers)}, constraint("==", sum({iter("t", workers)}, x_wt), one(1))),
       forall({iter("t", workers)}, constraint("==", sum({iter("w", workers)}, x_wt), one(1)))});
  const Value data =
      Value::dict({{"cost", list({list({4, 1, 3}), list({2, 0, 5}), list({3, 2, 2})})}});
  const BruteForceResult result = Oracle(m, data).brute_force();
  EXPECT_EQ(result.status, "OPTIMAL");
  // Worker 1 takes task 2, worker 2 task 1 and worker 3 task 3, for 1 + 2 + 2 = 5. Using the free
  // pair, worker 2 on task 2, costs at least 6 in total, so picking the cheapest cell first would
  // miss the optimum.
  EXPECT_DOUBLE_EQ(result.objective_value, 5);
  // Nine booleans give 2^9 points: the equalities span several variables and do not shrink the
  // search.
  EXPECT_EQ(result.points, 512u);
  EXPECT_EQ(result.solution["x[1,2]"], Value(1));
  EXPECT_EQ(result.solution["x[2,1]"], Value(1));
  EXPECT_EQ(result.solution["x[3,3]"], Value(1));
}

TEST(BruteForce, TakesIntegerBoundsFromTheStatements) {
  // -2 <= x <= 3 (one bound written mirrored), 0 <= y < 4 (int+), z[i] <= i inside a forall.
  const Value m =
      model({dvar("x", "int"), dvar("y", "int+"),
             dvar_indexed("z", "int+", {range_index(one(1), one(2))})},
            "maximize",
            binop("+", binop("-", binop("*", one(2), name("x")), name("y")),
                  binop("+", indexed("z", {idx_num(1)}), indexed("z", {idx_num(2)}))),
            {constraint("<=", name("x"), one(3)), constraint("<=", one(-2), paren(name("x"))),
             constraint("<", name("y"), one(4)),
             constraint(">=", binop("+", name("x"), name("y")), one(4)),
             forall({iter("i", range_spec(one(1), one(2)))},
                    constraint("<=", indexed("z", {idx_ref("i")}), name("i")))});
  const BruteForceResult result = Oracle(m, Value()).brute_force();
  EXPECT_EQ(result.status, "OPTIMAL");
  // x goes to its bound 3, and x + y >= 4 then forces y up to 1. With z[1] = 1 and z[2] = 2 the
  // total is 6 - 1 + 1 + 2 = 8.
  EXPECT_DOUBLE_EQ(result.objective_value, 2 * 3 - 1 + 1 + 2);
  // The factors are the sizes of -2..3 for x, 0..3 for y, 0..1 for z[1] and 0..2 for z[2]. The
  // statement x + y >= 4 involves two variables and narrows none of them, so points it rules out
  // are still counted.
  EXPECT_EQ(result.points, 6u * 4u * 2u * 3u);
}

TEST(BruteForce, StopsWhereAnImplicationJustStopsApplying) {
  // x >= 5 => y == 0: the best point keeps x one below the threshold.
  const Value m =
      model({dvar("x", "int+"), dvar("y", "boolean")}, "maximize",
            binop("+", name("x"), binop("*", one(10), name("y"))),
            {constraint("<=", name("x"), one(10)),
             implies(constraint(">=", name("x"), one(5)), constraint("==", name("y"), one(0)))});
  const BruteForceResult result = Oracle(m, Value()).brute_force();
  // With y = 1 the implication keeps x below 5, so 4 + 10 = 14 is the best. Giving up y frees x to
  // reach 10, which is worth just 10.
  EXPECT_DOUBLE_EQ(result.objective_value, 14);
  EXPECT_EQ(result.solution, Value::dict({{"x", 4}, {"y", 1}}));
}

TEST(BruteForce, ReportsInfeasibleModels) {
  const Value contradictory =
      model({dvar("x", "boolean")}, "minimize", name("x"),
            {constraint(">=", name("x"), one(1)), constraint("<=", name("x"), one(0))});
  const BruteForceResult empty = Oracle(contradictory, Value()).brute_force();
  EXPECT_EQ(empty.status, "INFEASIBLE");
  // The two statements bound x to 1 from below and 0 from above. That range is empty, so there is
  // no point to examine.
  EXPECT_EQ(empty.points, 0u);

  const Value too_much = model({dvar("x", "boolean"), dvar("y", "boolean")}, "minimize", name("x"),
                               {constraint(">=", binop("+", name("x"), name("y")), one(3))});
  const BruteForceResult searched = Oracle(too_much, Value()).brute_force();
  EXPECT_EQ(searched.status, "INFEASIBLE");
  // x + y reaches 2 at most, but no bound on a single variable reveals that, so all four points
  // are tried and rejected.
  EXPECT_EQ(searched.points, 4u);
}

struct RefusalCase {
  std::string description;
  Value model;
  // Passed to brute_force as the largest number of points it may search.
  std::uint64_t limit;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.description;
}

class BruteForceRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BruteForceRefusal, RaisesInsteadOfGuessing) {
  const RefusalCase& c = GetParam();
  try {
    // The oracle is built inside the try as well, so a ValueError from its constructor would also
    // be caught and have its message compared.
    Oracle(c.model, Value()).brute_force(c.limit);
    FAIL() << c.description << ": no error";
  } catch (const zendro::ValueError& error) {
    EXPECT_EQ(error.what(), c.message) << c.description;
  }
}

// f lies between 0 and 1, yet a float is refused whatever its bounds. In the second row a
// statement bounds k[1] but not k[2], and the message names the element that lacks a bound. Eleven
// booleans make 2^11 = 2048 points, above the limit of 1000; the count is printed as a float,
// hence 2048.0.
INSTANTIATE_TEST_SUITE_P(
    Table, BruteForceRefusal,
    testing::Values(
        RefusalCase{"float variable",
                    model({dvar("f", "float+")}, "minimize", name("f"),
                          {constraint("<=", name("f"), one(1))}),
                    1000, "Brute force needs boolean or integer variables; 'f' is float+"},
        RefusalCase{"unbounded integer",
                    model({dvar_indexed("k", "int+", {range_index(one(1), one(2))})}, "minimize",
                          one(0), {constraint("<=", indexed("k", {idx_num(1)}), one(1))}),
                    1000, "Brute force needs finite bounds for k[2]"},
        RefusalCase{"too many points",
                    model({dvar_indexed("b", "boolean", {range_index(one(1), one(11))})},
                          "minimize", one(0), {}),
                    1000, "The search space of 2048.0 points exceeds the limit of 1000"}));

} // namespace
} // namespace e2e
