// Bounds that size every big-M: collected rows, declared types, data and interval arithmetic.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;
using Lines = std::vector<std::string>;

// x, y float; b boolean; n int+; z float over S; w float over the range 1..3; data c, p.
class Bounds : public ::testing::Test {
protected:
  // The data makes c the scalar 4 and p a list with a negative and a fractional element, which the
  // interval and integrality tests below depend on. GoogleTest builds a new fixture for each test,
  // so rows collected in one do not reach another.
  Bounds()
      : gen(model({dvar("x", "float"), dvar("y", "float"), dvar("b", "boolean"), dvar("n", "int+"),
                   typed_set("S", {1, 2}), dvar_indexed("z", "float", {set_dim("S")}),
                   dvar_indexed("w", "float", {range_index(num(1), num(3))}),
                   rec({{"type", "parameter_external"}, {"name", "c"}}),
                   rec({{"type", "parameter_external"}, {"name", "p"}})}),
            Value::dict({{"c", 4}, {"p", Value::list({2, -1.5, 7})}})) {}

  void collect(List rows) { gen._collect_variable_bounds(list(std::move(rows))); }
  // Turns a missing interval into a pair with both ends open, so the two cases look alike through
  // this helper. A test that must tell them apart asks _linear_bounds_safe itself.
  BoundPair of(const Value& node) { return gen._linear_bounds_safe(node).value_or(BoundPair{}); }

  GurobiCodeGenerator gen;
};

// Compares exactly, without a tolerance. An open end is nullopt and equals nothing but nullopt, so
// a bound of 0 is never mistaken for no bound.
void expect_pair(const BoundPair& pair, std::optional<double> lower, std::optional<double> upper) {
  EXPECT_EQ(pair.lower, lower);
  EXPECT_EQ(pair.upper, upper);
}

// int+ fixes the lower end at 0 and leaves the upper one open. A node that is a number or an
// undeclared name yields an open pair rather than an error.
TEST_F(Bounds, DeclaredTypesGiveTheirNaturalBounds) {
  expect_pair(gen._var_bounds_safe(name("b")), 0.0, 1.0);
  expect_pair(gen._var_bounds_safe(name("n")), 0.0, std::nullopt);
  expect_pair(gen._var_bounds_safe(name("x")), std::nullopt, std::nullopt);
  expect_pair(gen._var_bounds_safe(num(3)), std::nullopt, std::nullopt);
  expect_pair(gen._var_bounds_safe(name("undeclared")), std::nullopt, std::nullopt);
}

TEST(DeclaredBounds, AreReadFromTheDataAndMeetTheTypesBounds) {
  // Works on its own copy of the declaration and adds the two bound nodes, which may be
  // expressions over the data.
  auto bounded = [](Value decl, Value lower, Value upper) {
    decl.dict_mut().set("lower_bound", std::move(lower));
    decl.dict_mut().set("upper_bound", std::move(upper));
    return decl;
  };
  GurobiCodeGenerator gen(
      model({rec({{"type", "parameter_external"}, {"name", "lo"}}),
             bounded(dvar("y", "float"), name("lo"), binop("*", num(2), name("lo"))),
             bounded(dvar("k", "int+"), num(-3), num(4)),
             bounded(dvar("b", "boolean"), num(-1), num(0.5))}),
      Value::dict({{"lo", 2.5}}));
  // With lo = 2.5 the upper bound 2 * lo is 5. The other two show the intersection with the type:
  // k in -3..4 meets int+ at 0..4, and b in -1..0.5 meets 0..1 at 0..0.5.
  expect_pair(gen._var_bounds_safe(name("y")), 2.5, 5.0);
  expect_pair(gen._var_bounds_safe(name("k")), 0.0, 4.0);
  expect_pair(gen._var_bounds_safe(name("b")), 0.0, 0.5);
}

// Of several rows on one side the weakest is kept: x >= 2 and x >= -1 give -1, and y <= 9 beside y
// == 3 gives the upper bound 9. A looser bound still holds for every solution, so a big-M built on
// it is larger than needed but valid. The row 9 >= y checks that a variable on the right is read
// mirrored.
TEST_F(Bounds, RowsBoundingTheWholeVariableAreCollectedAtTheirLoosest) {
  Value z_i = indexed("z", {idx_ref("i")});
  collect({constraint(">=", name("x"), num(2)), constraint(">=", name("x"), num(-1)),
           constraint("<=", name("x"), name("c")), constraint(">=", num(9), name("y")),
           constraint("==", name("y"), num(3)),
           forall({iter("i", named_set("S"))}, constraint("<=", z_i, num(8))),
           forall({iter("i", named_set("S"))}, constraint(">=", z_i, num(1)))});
  expect_pair(of(name("x")), -1.0, 4.0);
  expect_pair(of(name("y")), 3.0, 9.0);
  expect_pair(of(z_i), 1.0, 8.0);
}

// Each row here falls short in its own way: z[1] is one element, the filter i > 1 skips an
// element, 1..2 misses w[3], x <= i has an iterator as its bound, y > 2 is strict, and the last
// holds only under a condition. Taking one of them as a bound of the whole variable could make a
// big-M too small and cut off solutions.
TEST_F(Bounds, RowsThatReachOnlySomeElementsBoundNothing) {
  Value z_i = indexed("z", {idx_ref("i")});
  Value filtered = forall({iter("i", named_set("S"))}, constraint("<=", z_i, num(8)));
  filtered.dict_mut().set("index_constraint", cmp(">", name("i"), num(1)));
  collect({constraint("<=", indexed("z", {idx_num(1)}), num(3)), filtered,
           forall({iter("i", range_spec(num(1), num(2)))},
                  constraint("<=", indexed("w", {idx_ref("i")}), num(5))),
           forall({iter("i", named_set("S"))}, constraint("<=", name("x"), name("i"))),
           constraint(">", name("y"), num(2)),
           implies(constraint(">=", name("y"), num(1)), constraint("<=", name("y"), num(2)))});
  expect_pair(of(z_i), std::nullopt, std::nullopt);
  expect_pair(of(indexed("w", {idx_ref("i")})), std::nullopt, std::nullopt);
  expect_pair(of(name("x")), std::nullopt, std::nullopt);
  expect_pair(of(name("y")), std::nullopt, std::nullopt);
  // The loop over all of w's declared range does bound it.
  collect({forall({iter("i", range_spec(num(1), num(3)))},
                  constraint("<=", indexed("w", {idx_ref("i")}), num(5)))});
  expect_pair(of(indexed("w", {idx_ref("i")})), std::nullopt, 5.0);
}

// Expects 5.0 where the data proves that the extra loop has at least one pass, and no bound
// otherwise.
struct ExtraLoopCase {
  const char* what;
  Value extra_range; // a loop whose iterator the bounded variable does not use
  Value data;
  std::optional<double> upper;
};

// A row repeated by a loop that may run zero times states nothing about the variable.
TEST(BoundsUnderExtraLoops, CountOnlyWhenTheDataShowsTheLoopRuns) {
  // With n = 0 the range 1..n is empty, as is T. With n = 2 even 1..n-1 still has one pass.
  const Value empty_set = Value::dict({{"n", 0}, {"T", Value::list()}});
  const Value filled = Value::dict({{"n", 2}, {"T", Value::list({"a"})}});
  const std::vector<ExtraLoopCase> cases = {
      {"literal range up to n = 0", range_spec(num(1), name("n")), empty_set, std::nullopt},
      {"literal range up to n = 2", range_spec(num(1), name("n")), filled, 5.0},
      {"n - 1 evaluated", range_spec(num(1), binop("-", name("n"), num(1))), filled, 5.0},
      {"named range K = 1..n, n = 0", named_range("K"), empty_set, std::nullopt},
      {"named range K = 1..n, n = 2", named_range("K"), filled, 5.0},
      {"inline empty set", named_set("E"), filled, std::nullopt},
      {"empty set from the data", named_set("T"), empty_set, std::nullopt},
      {"set from the data", named_set("T"), filled, 5.0},
      {"range read from a variable", range_spec(num(1), name("x")), filled, std::nullopt},
  };
  // Each case checks two rows under the extra loop, one on an indexed variable that also has its
  // full loop over S and one on a scalar, and both must come to the same upper bound. The
  // generator is new for each case because the data differs.
  for (const ExtraLoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    GurobiCodeGenerator gen(
        model({rec({{"type", "parameter_external"}, {"name", "n"}}),
               range_decl("K", num(1), name("n")), typed_set("S", {1, 2}), typed_set("E", {}),
               rec({{"type", "set_declaration"}, {"name", "T"}}), dvar("x", "float"),
               dvar_indexed("z", "float", {set_dim("S")})}),
        c.data);
    Value z_i = indexed("z", {idx_ref("i")});
    gen._collect_variable_bounds(
        list({forall({iter("k", c.extra_range), iter("i", named_set("S"))},
                     constraint("<=", z_i, num(5))),
              forall({iter("k", c.extra_range)}, constraint("<=", name("x"), num(5)))}));
    BoundPair z_bounds = gen._linear_bounds_safe(z_i).value_or(BoundPair{});
    BoundPair x_bounds = gen._linear_bounds_safe(name("x")).value_or(BoundPair{});
    EXPECT_EQ(z_bounds.upper, c.upper);
    EXPECT_EQ(x_bounds.upper, c.upper);
  }
}

// A scalar is an interval of one point. For p[i] the element is unknown, so the interval spans the
// least and the greatest value of 2, -1.5 and 7.
TEST_F(Bounds, DataGivesTheRangeOfItsValues) {
  expect_pair(of(name("c")), 4.0, 4.0);
  expect_pair(of(indexed("p", {idx_ref("i")})), -1.5, 7.0);
}

// With b in 0..1 and x in 2..6, subtraction pairs opposite ends: 0 - 6 = -6 and 1 - 2 = -1. A
// negative factor swaps the ends, and for p[i] * x all four corner products count: -3, -9, 14 and
// 42 give -9..42. The sum n + 5 is expected to have no bound at all, not even the lower 5, because
// n is open above. A quotient gives no interval.
TEST_F(Bounds, IntervalArithmetic) {
  collect({constraint(">=", name("x"), num(2)), constraint("<=", name("x"), num(6))});
  expect_pair(of(binop("+", name("b"), name("x"))), 2.0, 7.0);
  expect_pair(of(binop("-", name("b"), name("x"))), -6.0, -1.0);
  expect_pair(of(binop("*", num(-2), name("x"))), -12.0, -4.0);
  expect_pair(of(binop("*", indexed("p", {idx_ref("i")}), name("x"))), -9.0, 42.0);
  expect_pair(of(paren(binop("+", name("x"), num(1)))), 3.0, 7.0);
  expect_pair(of(neg(name("x"))), -6.0, -2.0);
  expect_pair(of(binop("+", name("n"), num(5))), std::nullopt, std::nullopt);
  EXPECT_FALSE(gen._linear_bounds_safe(binop("/", name("x"), num(2))).has_value());
}

// Five terms in 2..6 give 10..30. The filter i > 2 is not evaluated, although it would leave three
// terms: since any term may be missing, the lower end drops to 0 and the upper end stays at 30. A
// sum over the named set S gets no bounds, even though its elements are declared.
TEST_F(Bounds, SumsCountTheirTermsAndAFilterMayDropAnyOfThem) {
  collect({constraint(">=", name("x"), num(2)), constraint("<=", name("x"), num(6))});
  Value over_five = sum({iter("i", range_spec(num(1), num(5)))}, name("x"));
  expect_pair(of(over_five), 10.0, 30.0);
  Value filtered = over_five;
  filtered.dict_mut().set("index_constraint", cmp(">", name("i"), num(2)));
  expect_pair(of(filtered), 0.0, 30.0);
  expect_pair(of(sum({iter("i", named_set("S"))}, name("b"))), std::nullopt, std::nullopt);
}

TEST_F(Bounds, BigMCoversTheWholeDifference) {
  collect({constraint(">=", name("x"), num(0)), constraint("<=", name("x"), num(10))});
  // x - 3 lies in -3..7, so the larger magnitude, 7, is the estimate. Without bounds on y there is
  // no finite value to give.
  EXPECT_EQ(gen._estimate_bigM_for_difference(name("x"), num(3)), 7.0);
  EXPECT_EQ(gen._estimate_bigM_for_difference(name("x"), name("y")), std::nullopt);
  // Rows tied to a binary carry the span plus the strict margin.
  auto tag = [](const std::string& t) { return "'" + t + "'"; };
  // With a = 1 the first row forces x - 3 >= 0 and the second relaxes to x - 3 <= 7. With a = 0
  // the second forces x - 3 <= -1e-05 and the first relaxes to -7.00001, below the least possible
  // difference. Without the added margin the second row would cut off x = 10.
  Lines rows = gen._reification_rows(7.0, Margin{}, "x", "3", ">=", "a", tag);
  EXPECT_EQ(rows, (Lines{"model.addConstr(x - 3 >= 0 - 7.00001 * (1 - a), name='ge1' )",
                         "model.addConstr(x - 3 <= -1e-05 + 7.00001 * a, name='ge2' )"}));
  // A wider margin widens the big-M with it.
  rows = gen._reification_rows(7.0, Margin{1.0, "1"}, "n", "3", ">", "a", tag);
  EXPECT_EQ(rows, (Lines{"model.addConstr(n - 3 >= 1.0 - 8.0 * (1 - a), name='gt1' )",
                         "model.addConstr(n - 3 <= 0 + 8.0 * a, name='gt2' )"}));
}

// A bound on z[1] belongs to that element alone: z[2] and the general z[i] must stay open, since
// z[i] may stand for another element.
TEST_F(Bounds, ElementsNamedByLiteralIndicesKeepBoundsOfTheirOwn) {
  Value z1 = indexed("z", {idx_num(1)});
  Value w2 = indexed("w", {idx_num(2)});
  collect({constraint("==", z1, num(-1000.5)),
           forall({iter("k", range_spec(num(1), num(0)))}, constraint("<=", w2, num(5))),
           forall({iter("k", range_spec(num(1), num(2)))}, constraint(">=", w2, num(-5)))});
  expect_pair(of(z1), -1000.5, -1000.5);
  expect_pair(of(indexed("z", {idx_num(2)})), std::nullopt, std::nullopt);
  expect_pair(of(indexed("z", {idx_ref("i")})), std::nullopt, std::nullopt);
  // A loop that may run zero times states nothing; one that runs does.
  expect_pair(of(w2), -5.0, std::nullopt);
}

// The bounding side may itself contain variables, and its far end is used. y = 5b gives 0..5, so x
// <= y + 2 gives at most 7, and x >= n gives at least 0 from the type of n.
TEST_F(Bounds, RowsAgainstAnExpressionBoundByItsInterval) {
  collect({constraint("==", name("y"), binop("*", num(5), name("b"))),
           constraint("<=", name("x"), binop("+", name("y"), num(2))),
           constraint(">=", name("x"), name("n"))});
  expect_pair(of(name("y")), 0.0, 5.0);
  expect_pair(of(name("x")), 0.0, 7.0);
}

// The margin between two sides both as a number and as the text that goes into the generated rows.
struct MarginCase {
  const char* what;
  Value left;
  Value right;
  double margin;
  const char* text;
};

// Both are compared exactly, so the text must not show digits left over from rounding.
void expect_margins(const GurobiCodeGenerator& gen, const std::vector<MarginCase>& cases) {
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.what);
    Margin margin = gen._strict_margin(c.left, c.right);
    EXPECT_EQ(margin.value, c.margin);
    EXPECT_EQ(margin.text, c.text);
  }
}

// The step is the greatest common divisor of the coefficients and the constant: 1002 n against 3
// moves in steps of 3, giving 2.25, and n against 2.5 in steps of 0.5, giving 0.375. For p[i] * n
// the elements 2, -1.5 and 7 share the step 0.5. Where the terms cancel, the step counts as 1. A
// single free float removes the step, whatever the integers beside it, and EPS is used.
TEST_F(Bounds, StrictMarginIsThreeQuartersOfTheStepOfTheValuesElseEps) {
  collect({constraint(">=", name("x"), num(0)), constraint("<=", name("x"), num(10))});
  expect_margins(
      gen, {
               {"integers", binop("*", num(1002), name("n")), num(3), 2.25, "2.25"},
               {"integer against a number off its step", name("n"), num(2.5), 0.375, "0.375"},
               {"integers with decimal coefficients",
                binop("+", binop("*", num(-2.5), name("b")), binop("*", num(1000000), name("n"))),
                num(-1000002.5), 1.875, "1.875"},
               {"integers with a coefficient of many decimals",
                binop("*", num(0.1234567), name("n")), num(1), 7.5e-08, "7.5e-08"},
               {"a number exact only in binary", binop("*", num(10000), name("n")),
                num(10000000001.015625), 0.05859375, "0.05859375"},
               {"integer under a coefficient from data",
                binop("*", indexed("p", {idx_ref("i")}), name("n")), num(0), 0.375, "0.375"},
               {"integer under a scalar from data", binop("*", name("c"), name("n")), num(2), 1.5,
                "1.5"},
               {"a difference that is always zero", binop("*", num(0.5), name("n")),
                binop("*", num(0.5), name("n")), 0.75, "0.75"},
               {"free float", name("x"), num(3), EPS, "1e-05"},
               {"free float under a large coefficient", binop("*", num(-1000000), name("x")),
                num(-7500000), EPS, "1e-05"},
               {"free float under data", binop("*", indexed("p", {idx_ref("i")}), name("x")),
                binop("*", num(300000), name("y")), EPS, "1e-05"},
               {"product of variables", binop("*", name("x"), name("y")), num(1), EPS, "1e-05"},
               {"integer beside a free float",
                binop("+", binop("*", num(1000000), name("n")), name("x")), num(3), EPS, "1e-05"},
           });
  // A quarter step of room at equality.
  EXPECT_EQ(gen._strict_margin(binop("*", num(2.5), name("n")), num(5)).room, 0.625);
  // Without a step there is nothing to take a quarter of, so a free float gets no room.
  EXPECT_EQ(gen._strict_margin(name("x"), num(5)).room, 0.0);
}

// Loop iterators take the values of their ranges: integers, the numbers of a set, a field of a
// set of tuples. A comparison against them has the margin and bounds of one against numbers.
TEST(IteratorMargins, AreThoseOfTheValuesTheRangesHold) {
  Value arc = name("a");
  // Ties the iterator to the tuple type declared below, whose cost field holds 2 and 6 in the set
  // A.
  arc.dict_mut().set("sem_type", "Arc");
  GurobiCodeGenerator gen(
      model({dvar("n", "int+"), dvar("x", "float"), typed_set("H", {0.5, 1.5}),
             tuple_type("Arc", {"label", "cost"}),
             tuple_set("A", "Arc", {tup({"p", 2}), tup({"q", 6})}), typed_set("W", {"p", "q"})}));
  // The ranges must be entered before the queries, since the margins and bounds of k, h, a and w
  // come from them. The elements of W are texts, which have no step, so a comparison with w falls
  // back to EPS.
  gen._enter_iterator_ranges(list({iter("k", range_spec(num(1), num(3))), iter("h", named_set("H")),
                                   iter("a", named_set("A")), iter("w", named_set("W"))}));
  expect_margins(
      gen, {
               {"integer against a range's iterator", name("n"), name("k"), 0.75, "0.75"},
               {"integer against a set's halves", name("n"), name("h"), 0.375, "0.375"},
               {"integer against a field of tuples", binop("*", num(2), name("n")),
                field(arc, "cost"), 1.5, "1.5"},
               {"a sum over its own iterator",
                sum({iter("j", range_spec(num(1), num(2)))}, binop("*", name("j"), name("n"))),
                name("k"), 0.75, "0.75"},
               {"float against an iterator", name("x"), name("k"), EPS, "1e-05"},
               {"integer against a set of texts", name("n"), name("w"), EPS, "1e-05"},
           });
  expect_pair(gen._linear_bounds_safe(name("k")).value_or(BoundPair{}), 1.0, 3.0);
  expect_pair(gen._linear_bounds_safe(field(arc, "cost")).value_or(BoundPair{}), 2.0, 6.0);
  // h - k runs from 0.5 - 3 = -2.5 to 1.5 - 1 = 0.5, so the larger magnitude is 2.5.
  EXPECT_EQ(gen._estimate_bigM_for_difference(name("h"), name("k")), 2.5);
}

// Rows that leave a continuous variable one value for each choice of the integers determine it,
// whatever their shape; its values then have the step of the integers' terms.
TEST(DeterminedFloats, AreReadFromAnyRowThatLeavesThemOneValue) {
  // Rows on y, with the margin that shows whether they fix its value: EPS means that y is still
  // treated as a free float.
  struct Case {
    const char* what;
    List rows;
    double margin; // of y against a number: three quarters of the step of y's values
  };
  // For 2y + 3n = 7, y = 3.5 - 1.5n has the step 0.5 and the margin 0.375. Through x = 3n, y = 2x
  // + 4 becomes 6n + 4 with the step 2. Opposite inequalities count as an equality when their
  // sides match as written, which 4 and 4.0 do not.
  const std::vector<Case> cases = {
      {"difference equal to zero",
       {constraint("==", binop("-", name("y"), name("n")), num(0))},
       0.75},
      {"variable on the right", {constraint("==", binop("*", num(2), name("n")), name("y"))}, 1.5},
      {"with a coefficient of its own",
       {constraint("==", binop("+", binop("*", num(2), name("y")), binop("*", num(3), name("n"))),
                   num(7))},
       0.375},
      {"opposite inequalities",
       {constraint(">=", name("y"), binop("*", num(4), name("n"))),
        constraint("<=", name("y"), binop("*", num(4), name("n")))},
       3.0},
      {"opposite inequalities, one written mirrored",
       {constraint(">=", name("y"), binop("*", num(4), name("n"))),
        constraint(">=", binop("*", num(4), name("n")), name("y"))},
       3.0},
      {"opposite inequalities whose sides differ as 4 and 4.0 do",
       {constraint(">=", name("y"), binop("*", num(4), name("n"))),
        constraint("<=", name("y"), binop("*", num(4.0), name("n")))},
       EPS},
      {"through another float",
       {constraint("==", name("y"), binop("+", binop("*", num(2), name("x")), num(4))),
        constraint("==", name("x"), binop("*", num(3), name("n")))},
       1.5},
      {"only bounded", {constraint("<=", name("y"), name("n"))}, EPS},
      {"one inequality twice",
       {constraint(">=", name("y"), name("n")), constraint(">=", name("y"), name("n"))},
       EPS},
      {"two floats in one row",
       {constraint("==", binop("+", name("y"), name("x")), name("n"))},
       EPS},
  };
  // A new generator for each case keeps the rows of one from fixing y in the next. Comparing with
  // 0 leaves the step to the values of y alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GurobiCodeGenerator gen(model({dvar("x", "float"), dvar("y", "float"), dvar("n", "int+")}),
                            Value::dict({}));
    gen._collect_variable_bounds(list(c.rows));
    EXPECT_EQ(gen._strict_margin(name("y"), num(0)).value, c.margin);
  }
}

// -y + 10000000 n with y = 0.5 n - 1.5 takes the values 9999999.5 n + 1.5: a step of
// 9999999.5, not the 0.5 of its written terms.
TEST(DeterminedFloats, TermsOfOneIntegerAreMergedAcrossTheFloatsItFixes) {
  GurobiCodeGenerator gen(model({dvar("y", "float"), dvar("n", "int+")}), Value::dict({}));
  gen._collect_variable_bounds(
      list({constraint("==", name("y"), binop("-", binop("*", num(0.5), name("n")), num(1.5)))}));
  Value left = binop("+", neg(name("y")), binop("*", num(10000000), name("n")));
  // The constant 1.5 cancels against the right side, leaving the coefficient of n as the step.
  EXPECT_EQ(gen._strict_margin(left, num(1.5)).value, 9999999.5 * 0.75);
  // Inside a loop the same text may name other elements: only the numbers count.
  GurobiCodeGenerator looped(model({dvar_indexed("y", "float", {range_index(num(1), num(2))}),
                                    dvar_indexed("n", "int+", {range_index(num(1), num(2))})}),
                             Value::dict({}));
  Value y_i = indexed("y", {idx_ref("i")});
  Value n_i = indexed("n", {idx_ref("i")});
  looped._collect_variable_bounds(
      list({forall({iter("i", range_spec(num(1), num(2)))},
                   constraint("==", y_i, binop("-", binop("*", num(0.5), n_i), num(1.5))))}));
  // The row was collected for y[i] and n[i], so these terms are not merged and the step is the 0.5
  // common to the written numbers. This margin still holds, because multiples of 9999999.5 are
  // multiples of 0.5 as well.
  Value y_1 = indexed("y", {idx_num(1)});
  Value n_1 = indexed("n", {idx_num(1)});
  EXPECT_EQ(
      looped._strict_margin(binop("+", neg(y_1), binop("*", num(10000000), n_1)), num(1.5)).value,
      0.375);
}

// y = 5b + 1 takes the values 1 and 6. Solving -2x = y for x divides by a negative number, so the
// ends swap: -3..-0.5.
TEST_F(Bounds, ADeterminedFloatTakesTheBoundsOfItsValues) {
  collect({constraint("==", binop("-", name("y"), binop("*", num(5), name("b"))), num(1)),
           constraint("==", binop("*", num(-2), name("x")), name("y"))});
  expect_pair(of(name("y")), 1.0, 6.0);
  expect_pair(of(name("x")), -3.0, -0.5);
}

TEST(BigMMargin, StaysVisibleBesideLargeSpans) {
  EXPECT_EQ(big_m_with_margin(7.0), 7.00001);
  EXPECT_EQ(big_m_with_margin(3.0, 1.0), 4.0);
  // Neighbouring doubles near 1e15 are 0.125 apart, so simply adding 1e-05 would round back to the
  // span and lose the margin. The result has to be rounded up instead.
  for (double span : {1e11, 1e13, 1e15}) {
    EXPECT_GE(big_m_with_margin(span) - span, EPS) << span;
    EXPECT_GT(big_m_with_margin(span, 1.0) - span, 1.0) << span;
  }
}

// Past 2**48 times the least right-hand side a row tells apart, M's rounding would swallow it:
// such rows become indicator constraints.
TEST(BigMMargin, IsGivenOnlyWhereDoublesResolveTheMarginBesideIt) {
  const Margin step = step_margin(1.0); // rows at -0.75, -0.25, 0.25, 0.75
  // The span 7 comes back one whole step wider. An unknown span gives no big-M.
  EXPECT_EQ(resolvable_big_m(7.0, step), 8.0);
  EXPECT_EQ(resolvable_big_m(std::nullopt, step), std::nullopt);
  // The least right-hand side is 0.25 here, and 2**48 times that is about 7.04e13, which lies
  // between the two spans tested.
  EXPECT_TRUE(resolvable_big_m(6e13, step).has_value());
  EXPECT_EQ(resolvable_big_m(1e14, step), std::nullopt);
  // Without a step: the margin EPS, or for equality the tolerance EQ_TOL, is what counts.
  EXPECT_TRUE(resolvable_big_m(2e9, Margin{}).has_value());
  // For EPS the limit is about 2.8e9, so 2e9 still passes. The flag selects equality, whose finer
  // tolerance brings the limit below the same span.
  EXPECT_EQ(resolvable_big_m(2e9, Margin{}, true), std::nullopt);
}

// Data counts by its values: c is 4 and keeps a product with a boolean integral, while p holds
// -1.5, so p[i] cannot be relied on to be an integer.
TEST_F(Bounds, IntegralExpressions) {
  EXPECT_TRUE(gen._is_integral_expression(binop("+", name("n"), num(2))));
  EXPECT_TRUE(gen._is_integral_expression(binop("*", name("c"), name("b"))));
  EXPECT_FALSE(gen._is_integral_expression(name("x")));
  EXPECT_FALSE(gen._is_integral_expression(indexed("p", {idx_ref("i")})));
  EXPECT_FALSE(gen._is_integral_expression(num(2.5)));
}

} // namespace
} // namespace solverscript
