// Shape checks, bound evaluation, set elements, labels and flattening of the data section.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data_fixtures.hpp"
#include "solverscript/data_shapes.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript::testing {
namespace {

using zendro::Dict;

// A frame over a model's declarations, with `working` as its working data.
struct Frame {
  // `working` goes only into the frame. The generator itself gets no data, so a test can tell
  // working data from data passed as an argument.
  Frame(List declarations, Value working) : gen(model(std::move(declarations))), frame(gen) {
    frame.working_data = std::move(working);
  }
  // Must stay above `frame`: members are built in declaration order, and the frame is constructed
  // from this generator.
  GurobiCodeGenerator gen;
  DataSectionFrame frame;
};

// Gives the message of a std::exception, not its type. Tests that care about the type use
// EXPECT_THROW instead.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- check_shape ----

struct ShapeCase {
  const char* label;
  Value data;
  const char* error; // empty when the data fits
};

// The lengths come from two places: Items has 3 members in the `data` argument, and Weeks has 4
// from its declared bounds 1..4. The `2D` or `1D` in a scalar's message is the number of
// dimensions still to go, so it falls from 2 at dimension 1 to 1 at dimension 2. A dictionary is
// refused like a scalar, whereas a tuple passes as a list.
TEST(CheckShape, ChecksEveryLevelAgainstSetsAndInlineRanges) {
  Frame f({range_decl("Weeks", num(1), num(4))}, rec({}));
  const Value data = rec({{"Items", list({"a", "b", "c"})}});
  const List dims{set_dim("Items"), range_no_bounds("Weeks")};
  const Value row = list({1, 2, 3, 4});
  const std::vector<ShapeCase> cases{
      {"fits", list({row, row, row}), ""},
      {"short outer", list({row, row}),
       "Parameter 'cost' data length 2 does not match declared dimension 'Items' of length 3 at "
       "dimension 1."},
      {"short row", list({row, list({5, 6, 7}), row}),
       "Parameter 'cost' data length 3 does not match declared dimension 'Weeks' of length 4 at "
       "dimension 2."},
      {"scalar", Value(7), "Parameter 'cost' expected a 2D array, got scalar at dimension 1."},
      {"scalar row", list({row, 5, row}),
       "Parameter 'cost' expected a 1D array, got scalar at dimension 2."},
      {"dict counts as scalar", rec({{"a", 1}}),
       "Parameter 'cost' expected a 2D array, got scalar at dimension 1."},
      {"tuples as lists", tup({row, row, tup({1, 2, 3, 4})}), ""},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string error = error_of([&] { f.frame.check_shape(c.data, dims, data, "cost"); });
    // An empty expected text stands for success, which `error_of` reports as "(no error)".
    EXPECT_EQ(error, *c.error ? c.error : "(no error)");
  }
}

// Each form of the set has two members. The record form has a single key, `elements`, so its
// length must come from the list inside and not from the number of keys.
TEST(CheckShape, SetLengthsFromListsRecordsAndMaps) {
  Frame f({}, rec({}));
  const List dims{set_dim("S")};
  for (const Value& set_value :
       {list({"a", "b"}), rec({{"elements", list({"a", "b"})}}), rec({{"a", 1}, {"b", 2}})}) {
    EXPECT_NO_THROW(f.frame.check_shape(list({1, 2}), dims, rec({{"S", set_value}}), "p"));
    EXPECT_THROW(f.frame.check_shape(list({1}), dims, rec({{"S", set_value}}), "p"),
                 zendro::SemanticError);
  }
}

// The value 3 is a scalar and would fail any real check. It passes here because the first
// dimension gives no length: an unnamed range, a set absent from the data, or no dimension at all.
TEST(CheckShape, UnknownFirstLengthChecksNothing) {
  Frame f({}, rec({}));
  const Value data = rec({{"T", list({"x"})}});
  EXPECT_NO_THROW(
      f.frame.check_shape(Value(3), {range_index(num(1), num(2)), set_dim("T")}, data, "p"));
  EXPECT_NO_THROW(f.frame.check_shape(Value(3), {set_dim("Missing"), set_dim("T")}, data, "p"));
  EXPECT_NO_THROW(f.frame.check_shape(Value(3), {}, data, "p"));
}

// N = 4.7 truncates to 4, so R is 1..4 and takes four values. Without N the evaluation fails with
// the missing name as its message, and the check is not skipped.
TEST(CheckShape, RangeBoundsComeFromTheGivenData) {
  Frame f({range_decl("R", num(1), name("N"))}, rec({}));
  const List dims{range_no_bounds("R")};
  EXPECT_NO_THROW(f.frame.check_shape(list({1, 2, 3, 4}), dims, rec({{"N", 4.7}}), "P"));
  EXPECT_EQ(error_of([&] { f.frame.check_shape(list({1}), dims, rec({}), "P"); }), "'N'");
}

// A range whose end is below its start has no members: only empty data fits it.
TEST(CheckShape, RangeEndingBelowItsStartTakesEmptyData) {
  // Plain end - start + 1 gives 0, -2 and -7 for the ends 2, 0 and -5. The expected length is 0
  // for each, so a negative length must never reach the comparison or the message.
  Frame f({range_decl("R", num(3), name("N"))}, rec({}));
  const List dims{range_no_bounds("R")};
  for (const long end : {2, 0, -5}) {
    SCOPED_TRACE(end);
    const Value data = rec({{"N", end}});
    EXPECT_EQ(f.frame.expected_length(dims.front(), data), 0);
    EXPECT_NO_THROW(f.frame.check_shape(list(), dims, data, "P"));
    EXPECT_EQ(error_of([&] { f.frame.check_shape(list({1}), dims, data, "P"); }),
              "Parameter 'P' data length 1 does not match declared dimension 'R' of length 0 at "
              "dimension 1.");
  }
}

// ---- bound evaluation ----

struct BoundCase {
  const char* label;
  Value expr;
  std::int64_t value;
};

// Runs each expression through both evaluators, which must agree on valid input. Fractional
// literals and data truncate toward zero, so -2.9 gives -2, but division floors: with N = 10, (1 -
// N) / 4 is -9 / 4 = -2.25 and gives -3.
TEST(BoundEvaluation, NumbersNamesAndArithmetic) {
  Frame f({}, rec({{"N", 10}, {"F", 4.7}, {"S", "3"}}));
  const std::vector<BoundCase> cases{
      {"float truncates", num(2.9), 2},
      {"negative float truncates toward zero", num(-2.9), -2},
      {"1 + N * 2", binop("+", num(1), binop("*", name("N"), num(2))), 21},
      {"(N - 1) / 4", binop("/", binop("-", name("N"), num(1)), num(4)), 2},
      {"(1 - N) / 4 floors", binop("/", binop("-", num(1), name("N")), num(4)), -3},
      {"float data", name("F"), 4},
      {"text data", name("S"), 3},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(f.frame._eval_expr_bound(c.expr), c.value);
    // `eval_expr` is checked under the strict rule. The frame is shared by the cases, so the rule
    // goes back to Lenient before the next one.
    f.frame.eval_rule = BoundRule::Strict;
    EXPECT_EQ(f.frame.eval_expr(c.expr), c.value);
    f.frame.eval_rule = BoundRule::Lenient;
  }
}

// The lenient rule quotes the whole rejected node, while the strict rule names just the operator,
// or the missing `type` key. Under both, operands are evaluated before the operator is judged, so
// `M % 2` with no M reports 'M' and not the `%`.
TEST(BoundEvaluation, RejectionsNameTheNodeOrTheOperator) {
  Frame f({}, rec({}));
  const Value modulo = binop("%", num(7), num(2));
  EXPECT_EQ(error_of([&] { f.frame._eval_expr_bound(modulo); }),
            "Unsupported range bound expr: {'type': 'binop', 'op': '%', 'left': {'type': "
            "'number', 'value': 7}, 'right': {'type': 'number', 'value': 2}}");
  EXPECT_EQ(error_of([&] {
              f.frame._eval_expr_bound(rec({{"value", 3}}));
            }),
            "Unsupported range bound expr: {'value': 3}");
  EXPECT_EQ(error_of([&] { f.frame._eval_expr_bound(Value(5)); }),
            "Unsupported range bound expr: 5");
  EXPECT_EQ(error_of([&] { f.frame._eval_expr_bound(binop("%", name("M"), num(2))); }), "'M'");
  f.frame.eval_rule = BoundRule::Strict;
  EXPECT_EQ(error_of([&] { f.frame.eval_expr(modulo); }),
            "Unsupported binop in range bound expr: %");
  EXPECT_EQ(error_of([&] { f.frame.eval_expr(rec({{"value", 3}})); }), "'type'");
  EXPECT_EQ(error_of([&] { f.frame.eval_expr(binop("%", name("M"), num(2))); }), "'M'");
}

// An integer division by zero is undefined in C++, so the evaluator has to raise its own error
// before dividing.
TEST(BoundEvaluation, DivisionByZeroIsAnError) {
  Frame f({}, rec({}));
  EXPECT_THROW(f.frame._eval_expr_bound(binop("/", num(1), num(0))), zendro::ZeroDivisionError);
}

// Three sources compete for R. The dimension's own bounds 2..5 win over the declared 1..4, which
// in turn wins over the 7..9 in the data.
TEST(RangeBounds, OwnBoundsThenDeclarationThenRangeData) {
  Frame with_decl({range_decl("R", num(1), num(4))},
                  rec({{"R", rec({{"type", "range_data"}, {"start", 7}, {"end", 9}})}}));
  EXPECT_EQ(with_decl.frame.get_range_bounds(range_no_bounds("R")), std::make_pair(1L, 4L));
  EXPECT_EQ(with_decl.frame.get_range_bounds(range_dim("R", num(2), num(5))),
            std::make_pair(2L, 5L));

  // With no declaration, the range record in the working data is the remaining source.
  Frame data_only({}, rec({{"R", rec({{"type", "range_data"}, {"start", 1}, {"end", 4}})}}));
  EXPECT_EQ(data_only.frame.get_range_bounds(range_no_bounds("R")), std::make_pair(1L, 4L));

  // Own bounds may be expressions: N is looked up in the working data, giving 2..5.
  Frame own({}, rec({{"N", 5}}));
  EXPECT_EQ(own.frame.get_range_bounds(range_index(num(2), name("N"))), std::make_pair(2L, 5L));
}

// A plain list stored under the range's name is not a source of bounds, even though its values
// look like a range.
TEST(RangeBounds, NoSourceIsASemanticError) {
  Frame f({}, rec({{"R", list({1, 2, 3, 4})}}));
  EXPECT_EQ(error_of([&] { f.frame.get_range_bounds(range_no_bounds("R")); }),
            "Named range 'R' has no bounds.");
  // Only one own bound: resolved as if it carried none.
  Frame half({range_decl("R", num(1), num(3))}, rec({}));
  // The lone start of 9 is dropped entirely rather than combined with the declared end, so the
  // answer is 1..3.
  EXPECT_EQ(half.frame.get_range_bounds(
                rec({{"type", "named_range_dimension"}, {"name", "R"}, {"start", num(9)}})),
            std::make_pair(1L, 3L));
}

// ---- set elements and keys ----

TEST(SetElements, NormalisedMembers) {
  // Order and duplicates survive, so {3, 1, 3} keeps three entries. Null counts as no members, a
  // map gives its keys, a string gives its characters, and inner lists become tuples so that they
  // can serve as dictionary keys.
  Frame f({}, rec({}));
  const std::vector<std::pair<Value, Value>> cases{
      {rec({{"elements", list({list({1, "a"}), list({2, "b"})})}}),
       list({tup({1, "a"}), tup({2, "b"})})},
      {list({3, 1, 3}), list({3, 1, 3})},
      {Value(), list()},
      {rec({{"elements", Value()}}), list()},
      {list({list({"x", list({1, 2})})}), list({tup({"x", tup({1, 2})})})},
      {rec({{"a", 1}, {"b", 2}}), list({"a", "b"})},
      {Value("ab"), list({"a", "b"})},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.repr());
    EXPECT_EQ(Value::list(f.frame._normalize_set_elems(input)), expected);
  }
  // A number cannot be iterated, so it is an error and not a set of one.
  EXPECT_THROW(f.frame._normalize_set_elems(Value(5)), zendro::TypeError);
}

// Keys end up as Python dictionary keys, where lists are not hashable; hence the conversion also
// reaches a list inside a tuple. Other values pass through, and the identity check shows that a
// record comes back as the same object.
TEST(SetElements, KeysTurnListsIntoTuplesAtEveryDepth) {
  EXPECT_EQ(DataSectionFrame::_to_key(list()), tup({}));
  EXPECT_EQ(DataSectionFrame::_to_key(tup({1, list({2})})), tup({1, tup({2})}));
  EXPECT_EQ(DataSectionFrame::_to_key(Value("k")), Value("k"));
  const Value record = rec({{"f", 1}});
  EXPECT_EQ(DataSectionFrame::_to_key(record).identity(), record.identity());
}

TEST(SetElements, WorkingDataWinsOverDeclarations) {
  Frame from_data({}, rec({{"S", rec({{"elements", list({list({"a", 1})})}})}}));
  EXPECT_EQ(Value::list(*from_data.frame._resolve_set_elems("S")), list({tup({"a", 1})}));

  // A null entry in the working data counts as absent, so the elements from the declaration are
  // used, in their written order.
  Frame from_decl({typed_set("S", {2, 1})}, rec({{"S", Value()}}));
  EXPECT_EQ(Value::list(*from_decl.frame._resolve_set_elems("S")), list({2, 1}));

  // An empty optional means that the elements are unknown, which differs from a known set with no
  // members. An external set without data gives it, and so does a name that belongs to a range.
  Frame external({tuple_set_ext("S", "T")}, rec({}));
  EXPECT_FALSE(external.frame._resolve_set_elems("S").has_value());
  Frame range_only({range_decl("S", num(1), num(2))}, rec({}));
  EXPECT_FALSE(range_only.frame._resolve_set_elems("S").has_value());
}

// ---- dimension labels ----

TEST(DimensionLabels, RangesAndSets) {
  Frame f({range_decl("R", num(0), num(2))},
          rec({{"S", list({"a", "b", "c"})}, {"P", list({list({1, "x"}), list({2, "y"})})}}));
  EXPECT_EQ(Value::list(*f.frame._dim_labels(range_index(num(1), num(3)))), list({1, 2, 3}));
  EXPECT_EQ(f.frame._dim_start(range_index(num(1), num(3))), 1);
  // A reversed range has a known, empty list of labels; the unknown set and the unknown dimension
  // type below give no list at all.
  EXPECT_EQ(Value::list(*f.frame._dim_labels(range_index(num(3), num(1)))), list());
  EXPECT_EQ(Value::list(*f.frame._dim_labels(set_dim("S"))), list({"a", "b", "c"}));
  EXPECT_EQ(Value::list(*f.frame._dim_labels(set_dim("P"))), list({tup({1, "x"}), tup({2, "y"})}));
  EXPECT_FALSE(f.frame._dim_labels(set_dim("Nowhere")).has_value());
  EXPECT_FALSE(f.frame._dim_start(set_dim("S")).has_value());
  EXPECT_FALSE(f.frame._dim_labels(rec({{"type", "other"}})).has_value());
}

// The declared start of 0 must carry through to both the labels and the start. A named range
// without bounds anywhere throws, unlike an unknown set, which just has no labels.
TEST(DimensionLabels, NamedRangeWithoutOwnBoundsUsesItsDeclaration) {
  Frame f({range_decl("R", num(0), num(2))}, rec({}));
  EXPECT_EQ(Value::list(*f.frame._dim_labels(range_no_bounds("R"))), list({0, 1, 2}));
  EXPECT_EQ(f.frame._dim_start(range_no_bounds("R")), 0);
  Frame none({}, rec({}));
  EXPECT_THROW(none.frame._dim_labels(range_no_bounds("R")), zendro::SemanticError);
}

// The arguments are the dimension, the zero-based position and, optionally, the length of the row
// being read. A label is used only if that length equals the number of labels; otherwise a number
// is made up from the position.
TEST(DimensionLabels, PositionsTakeLabelsOnlyWhenLengthsMatch) {
  Frame f({}, rec({{"S", list({"a", "b", "c"})}}));
  f.frame.bind_dims(
      {set_dim("S"), range_index(num(2), num(4)), set_dim("Nowhere"), range_index(num(5), num(4))});
  // Works on the dimensions bound just above, so the order of these two calls matters.
  f.frame.bind_dimension_labels();
  const DataSectionFrame& fr = f.frame;
  EXPECT_EQ(fr._pos_to_label(0, 1, 3), Value("b"));
  // A row of 2 does not fit the 3 labels of S, so position 1 becomes the one-based number 2.
  EXPECT_EQ(fr._pos_to_label(0, 1, 2), Value(2));
  EXPECT_EQ(fr._pos_to_label(0, 5), Value(6));
  // A range falls back to counting from its own start: 2 + 4 = 6, although the range ends at 4.
  EXPECT_EQ(fr._pos_to_label(1, 4, 5), Value(6));
  EXPECT_EQ(fr._pos_to_label(1, 0, 3), Value(2));
  EXPECT_EQ(fr._pos_to_label(2, 3, 1), Value(4));
  // Dimension 3 is the empty range 5..4. With no length given, position 0 becomes plain 1; with
  // length 2, as on the next line, position 1 counts from the start: 5 + 1 = 6.
  EXPECT_EQ(fr._pos_to_label(3, 0), Value(1));
  EXPECT_EQ(fr._pos_to_label(3, 1, 2), Value(6));
}

// ---- flattening ----

std::string walk(const Value& arr, DataSectionFrame::Position start = {},
                 std::size_t stop_after = 100) {
  // Renders each visit as a (position, leaf) pair, in visiting order, so that one string checks
  // positions, leaves and order together.
  std::string out;
  std::size_t seen = 0;
  DataSectionFrame::_flatten_positions(
      arr,
      [&](const DataSectionFrame::Position& pos, const Value& leaf) {
        List indices;
        for (std::size_t i : pos)
          indices.emplace_back(static_cast<long long>(i));
        out += Value::tuple({Value::tuple(indices), leaf}).repr() + " ";
        // The return value tells the walk whether to go on. It turns false on visit number
        // `stop_after`, so that visit is still recorded.
        return ++seen < stop_after;
      },
      std::move(start));
  return out;
}

// Only lists are descended into, so a dictionary is a leaf. Depth may differ between branches, and
// empty lists yield no visits but still use up their index: in [[], [5]] the 5 sits at (1, 0). A
// bare scalar is visited at the starting position itself.
TEST(FlattenPositions, RowMajorWithRaggedDepth) {
  EXPECT_EQ(walk(list({list({1, 2}), list({3, 4})})),
            "((0, 0), 1) ((0, 1), 2) ((1, 0), 3) ((1, 1), 4) ");
  EXPECT_EQ(walk(list({1, list({2, 3})})), "((0,), 1) ((1, 0), 2) ((1, 1), 3) ");
  EXPECT_EQ(walk(list()), "");
  EXPECT_EQ(walk(list({list(), list()})), "");
  EXPECT_EQ(walk(list({list(), list({5})})), "((1, 0), 5) ");
  EXPECT_EQ(walk(Value(7)), "((), 7) ");
  EXPECT_EQ(walk(Value(7), {2}), "((2,), 7) ");
  EXPECT_EQ(walk(list({rec({{"k", 1}}), "s"})), "((0,), {'k': 1}) ((1,), 's') ");
}

// The stop has to reach the outer level too: after (0, 0), neither the rest of the first row nor
// the second row is visited.
TEST(FlattenPositions, StopsWhenTheVisitorSaysSo) {
  EXPECT_EQ(walk(list({list({1, 2}), list({3, 4})}), {}, 1), "((0, 0), 1) ");
}

// A key needs exactly one component per bound dimension. At the tuple set Arcs the component must
// be a tuple or list, and at the range it must be a scalar, so (3, 1) and ((3,), (1, 2)) both
// fail.
TEST(FullKeys, OneComponentPerDimensionWithTuplesAtTupleSets) {
  Frame f({tuple_set_ext("Arcs", "Arc"), typed_set("Items", {5})}, rec({}));
  f.frame.bind_dims({range_index(num(1), num(3)), set_dim("Arcs")});
  EXPECT_TRUE(f.frame._is_full_key(tup({3, tup({1, 2})})));
  EXPECT_TRUE(f.frame._is_full_key(list({3, list({1, 2})})));
  EXPECT_FALSE(f.frame._is_full_key(tup({3, 1})));
  EXPECT_FALSE(f.frame._is_full_key(tup({tup({3}), tup({1, 2})})));
  EXPECT_FALSE(f.frame._is_full_key(tup({3, tup({1, 2}), 0})));
  EXPECT_FALSE(f.frame._is_full_key(Value(3)));

  f.frame.bind_dims({set_dim("Items")});
  // Even with a single dimension the key must be wrapped: 5 is not a full key, but (5,) is.
  EXPECT_FALSE(f.frame._is_full_key(Value(5)));
  EXPECT_TRUE(f.frame._is_full_key(tup({5})));
  EXPECT_FALSE(f.frame._is_full_key(tup({5, 6})));

  // With no dimensions, the empty tuple is the one key that fits.
  f.frame.bind_dims({});
  EXPECT_TRUE(f.frame._is_full_key(tup({})));
  EXPECT_FALSE(f.frame._is_full_key(tup({1})));
}

// Binds dimensions, then their labels, then flattens from level 0 with an empty key prefix.
// `_flatten` adds to `dict_val`, and callers reuse one frame, so the dictionary is cleared first.
std::string flatten(Frame& f, List dims, const Value& data) {
  f.frame.bind_dims(std::move(dims));
  f.frame.bind_dimension_labels();
  f.frame.dict_val = Dict{};
  f.frame._flatten(data, 0, {});
  return Value::dict(f.frame.dict_val).repr();
}

TEST(Flatten, KeysByLabelsOfEveryLevel) {
  Frame f({}, rec({{"S", list({"a", "b", "c"})}, {"T", list({"p", "q"})}}));
  const List ij{range_index(num(1), num(2)), range_index(num(1), num(3))};
  // The second row is one value short. Its columns still count from the range's start, giving (2,
  // 1) and (2, 2), with no entry for (2, 3).
  EXPECT_EQ(flatten(f, ij, rec({{1, list({10, 20, 30})}, {2, list({40, 50})}})),
            "{(1, 1): 10, (1, 2): 20, (1, 3): 30, (2, 1): 40, (2, 2): 50}");
  // A scalar where a row is expected lands on the first column.
  EXPECT_EQ(flatten(f, ij, rec({{1, 7}})), "{(1, 1): 7}");
  EXPECT_EQ(flatten(f, {set_dim("S"), set_dim("T")}, rec({{"a", list({1, 2})}})),
            "{('a', 'p'): 1, ('a', 'q'): 2}");
  // Three values do not fit the two labels of T, so the columns become 1, 2, 3 instead of 'p',
  // 'q'.
  EXPECT_EQ(flatten(f, {set_dim("S"), set_dim("T")}, rec({{"a", list({1, 2, 3})}})),
            "{('a', 1): 1, ('a', 2): 2, ('a', 3): 3}");
  const List two_by_two{range_index(num(1), num(2)), range_index(num(1), num(2))};
  // Nesting deeper than the dimensions is not flattened further: the inner lists stay whole as
  // values.
  EXPECT_EQ(flatten(f, two_by_two, rec({{1, list({list({1, 2}), list({3})})}})),
            "{(1, 1): [1, 2], (1, 2): [3]}");
  // A tuple key in an outer dictionary is kept as one component, so the result is ((1, 2), 1) and
  // not (1, 2, 1).
  EXPECT_EQ(flatten(f, two_by_two, rec({{tup({1, 2}), rec({{1, 5}})}})), "{((1, 2), 1): 5}");
  EXPECT_EQ(flatten(f, two_by_two, rec({})), "{}");
}

} // namespace
} // namespace solverscript::testing
