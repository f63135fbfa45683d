// The data section's lines, marks and errors, stage by stage and for every data shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "data_fixtures.hpp"
#include "tests/memory_cap.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript::testing {
namespace {

// A set's line is followed by this one, which maps each element to its position.
const char* const kItemsIndex = "Items_index = {v:i for i,v in enumerate(Items)}";

// Building a DataSection runs the whole emitter, so the constructor is the only call needed to
// bring out an error. Just SemanticError is turned into text; any other exception fails the test.
std::string semantic_error_of(List declarations, Value data) {
  try {
    DataSection section(std::move(declarations), std::move(data));
  } catch (const zendro::SemanticError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- whole section ----

TEST(DataSection, LinesInTheirOrder) {
  // Pins the full order. The set and its index appear once before the mark and twice after it, and
  // the parameter comes last, when the names it belongs to exist.
  DataSection s({typed_set_ext("Items"), param("cap", {set_dim("Items")})},
                rec({{"Items", list({"a", "b"})}, {"cap", list({10, 20})}}));
  const std::vector<std::string> expected{"Items = ['a', 'b']",
                                          kItemsIndex,
                                          "# Data from .dat file",
                                          "Items = ['a', 'b']",
                                          kItemsIndex,
                                          "Items = ['a', 'b']",
                                          kItemsIndex,
                                          "cap = {'a': 10, 'b': 20}"};
  EXPECT_EQ(s.lines(), expected);
  // dict_params collects the parameters that were written as dictionaries. The set Items is not
  // among them.
  EXPECT_EQ(s.gen.dict_params, std::set<std::string>{"cap"});
}

// The mark is written even when there is nothing to put under it.
TEST(DataSection, NoDeclarationsAndNoData) {
  DataSection s({}, Value());
  EXPECT_EQ(s.lines(), std::vector<std::string>{"# Data from .dat file"});
  EXPECT_TRUE(s.gen.dict_params.empty());
}

// ---- stage 1: data rewrites and set lines ----

TEST(DataSection, TupleSetListsBecomeRecordsHoldingTheSameList) {
  // The plain list in the data is replaced by a record with an elements entry. The identity check
  // shows that the record holds the same list object and not an equal copy, while the line writes
  // each row as a tuple.
  const Value elements = list({list({1, "a"}), list({2, "b"})});
  DataSection s({tuple_type("P", {"n", "c"}), tuple_set_ext("R", "P")}, rec({{"R", elements}}));
  const Value& record = s.gen.data_dict["R"];
  ASSERT_TRUE(record.is_dict());
  EXPECT_EQ(record["elements"].identity(), elements.identity());
  EXPECT_TRUE(s.has_line("R = [(1, 'a'), (2, 'b')]"));
}

// A loop over an empty set of tuples still needs the set's name.
TEST(DataSection, EmptyTupleSetsAreWrittenEmpty) {
  struct Case {
    const char* label;
    Value set;
    Value data;
  };
  // An empty set can come from the data or from the declaration, and both must give the same
  // lines.
  const std::vector<Case> cases{
      {"from the data", tuple_set_ext("R", "P"), rec({{"R", list()}})},
      {"inline", tuple_set("R", "P", {}), rec({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DataSection s({tuple_type("P", {"a", "b"}), c.set}, c.data);
    // Two writes are expected here, against three for the typed set in LinesInTheirOrder.
    EXPECT_EQ(std::count(s.lines().begin(), s.lines().end(), "R = []"), 2);
  }
}

struct FlatPairsCase {
  const char* label;
  Value data;
  Value after; // the data entry once the section ran
};

TEST(DataSection, FlatKeyValueListsBecomeMaps) {
  // A flat list is read as key, value, key, value only if it is a non-empty list of even length
  // with text at each key position and a number or boolean at each value position. Failing one of
  // these leaves the data as it was. A repeated key keeps its last value, so a, 1, a, 2 gives a
  // map with a at 2.
  const std::vector<FlatPairsCase> cases{
      {"pairs", list({"a", 1, "b", 2.5}), rec({{"a", 1}, {"b", 2.5}})},
      {"repeated key", list({"a", 1, "a", 2}), rec({{"a", 2}})},
      {"bool value", list({"a", true}), rec({{"a", true}})},
      {"number at a key position", list({"a", 1, 2, 3}), list({"a", 1, 2, 3})},
      {"text at a value position", list({"a", "b"}), list({"a", "b"})},
      {"odd length", list({"a", 1, "b"}), list({"a", 1, "b"})},
      {"empty", list(), list()},
      {"tuple", tup({"a", 1}), tup({"a", 1})},
  };
  for (const FlatPairsCase& c : cases) {
    SCOPED_TRACE(c.label);
    DataSection s({param("P", {set_dim("S")})}, rec({{"P", c.data}}));
    EXPECT_EQ(s.gen.data_dict["P"], c.after);
  }
}

// S has one element and both lists have four items. The first reads as pairs and becomes a map
// before lengths are compared, so it passes; the second stays a list, and its length of 4 is held
// against 1.
TEST(DataSection, FlatKeyValueListsAreNotShapeChecked) {
  const List decls{typed_set_ext("S"), param("P", {set_dim("S")})};
  EXPECT_EQ(semantic_error_of(decls, rec({{"S", list({"x"})}, {"P", list({"a", 1, "b", 2})}})),
            "(no error)");
  EXPECT_EQ(semantic_error_of(decls, rec({{"S", list({"x"})}, {"P", list({"a", 1, 2, 3})}})),
            "Parameter 'P' data length 4 does not match declared dimension 'S' of length 1 at "
            "dimension 1.");
}

// The first line takes the inline value, but the assignment found afterwards comes from the data,
// so the data has the last word.
TEST(DataSection, TypedSetsFromInlineValueOrData) {
  DataSection inline_wins({typed_set("S", {3})}, rec({{"S", list({1, 2})}}));
  EXPECT_EQ(inline_wins.lines().front(), "S = [3]");
  EXPECT_EQ(inline_wins.assignment("S"), "S = [1, 2]");

  // An empty inline value counts as none, and the data is used from the first line on.
  DataSection empty_inline({typed_set("S", {})}, rec({{"S", list({1, 2})}}));
  EXPECT_EQ(empty_inline.lines().front(), "S = [1, 2]");

  // With no value at all the set is still written, as an empty list, so that its index and loops
  // over it have a name to refer to.
  DataSection nothing({typed_set_ext("S")}, rec({}));
  EXPECT_EQ(nothing.lines()[0], "S = []");
  EXPECT_EQ(nothing.lines()[1], "S_index = {v:i for i,v in enumerate(S)}");

  DataSection texts({typed_set_ext("S")}, rec({{"S", list({"x", "y"})}}));
  EXPECT_EQ(texts.lines().front(), "S = ['x', 'y']");
}

// A set may arrive as a record with an elements entry. Each of its writes has to unpack the
// record, or one of them would put the record itself into the program.
TEST(DataSection, TypedSetGivenAsRecordIsWrittenByItsElements) {
  DataSection s({typed_set_ext("S")}, rec({{"S", rec({{"elements", list({"x", "y"})}})}}));
  std::size_t writes = 0;
  for (const std::string& line : s.lines()) {
    // The blank and the equals sign in the prefix keep the S_index lines out of the count.
    if (line.rfind("S = ", 0) != 0)
      continue;
    EXPECT_EQ(line, "S = ['x', 'y']");
    ++writes;
  }
  EXPECT_EQ(writes, 3u);
}

// Each row is matched to the fields of its tuple type by position, and a second line pairs the
// records with the elements of the set. A short row leaves out the fields it has no value for, and
// values beyond the last field are dropped.
TEST(DataSection, TupleArraysAsRecordsPerRow) {
  const List decls{tuple_type("Pair", {"a", "b"}), typed_set_ext("S"),
                   tuple_array("T", "Pair", "S")};
  DataSection s(decls, rec({{"S", list({"p", "q"})}, {"T", list({list({1, "x"}), list({2})})}}));
  EXPECT_EQ(s.lines()[2], "T_data = [{'a': 1, 'b': 'x'}, {'a': 2}]");
  EXPECT_EQ(s.lines()[3], "T = {idx: rec for idx, rec in zip(S, T_data)}");

  DataSection extra(decls, rec({{"T", list({list({1, "x", 9})})}}));
  EXPECT_TRUE(extra.has_line("T_data = [{'a': 1, 'b': 'x'}]"));

  // An empty list in the data still gives a T_data line, while a missing entry gives none;
  // assignment returns an empty string for a name that was not written.
  DataSection empty(decls, rec({{"T", list()}}));
  EXPECT_TRUE(empty.has_line("T_data = []"));

  DataSection no_data(decls, rec({}));
  EXPECT_EQ(no_data.assignment("T_data"), "");
}

// The array is declared ahead of the type that names its fields. A walk in declaration order meets
// T before those fields are known, so the records can only be written once the type has been seen.
TEST(DataSection, TupleArrayBeforeItsTypeIsWrittenOnlyByTheSecondWalk) {
  DataSection s({tuple_array("T", "Pair", "S"), tuple_type("Pair", {"a"}), typed_set_ext("S")},
                rec({{"S", list({"p"})}, {"T", list({list({1})})}}));
  std::size_t writes = 0;
  // The comparison adds 0 or 1, so the sum is the number of matching lines.
  for (const std::string& line : s.lines())
    writes += line == "T_data = [{'a': 1}]";
  EXPECT_EQ(writes, 1u);
}

// ---- stage 2: nested lists and one-dimensional checks ----

TEST(DataSection, NestedListsBecomeDictionariesKeyedByLabels) {
  // Must be created before the section, since the messages are logged while the section is being
  // built.
  LogCapture log;
  DataSection s(
      {typed_set_ext("Items"), param("cost", {range_index(num(1), num(2)), set_dim("Items")})},
      rec({{"Items", list({"a", "b"})}, {"cost", list({list({1.5, 2}), list({3, 4})})}}));
  // The outer list runs over the first dimension and the inner lists over the second, so the 2 at
  // row 0, column 1 gets the key (1, 'b').
  EXPECT_EQ(s.assignment("cost"), "cost = {(1, 'a'): 1.5, (1, 'b'): 2, (2, 'a'): 3, (2, 'b'): 4}");
  EXPECT_EQ(log.infos,
            std::vector<std::string>{"Emitting flattened dict for 'cost' with 4 entries"});
  EXPECT_TRUE(s.gen.dict_params.contains("cost"));
}

// 1 and 1.0 are the same key in Python, so the four elements give two keys. The row 1, 2, 3, 4
// sets a to 1 and then 3, and 1 to 2 and then 4. The first spelling, 1, is kept, and the log
// counts the entries that remain.
TEST(DataSection, RepeatedSetElementsKeepTheFirstPositionAndTheLastValue) {
  LogCapture log;
  DataSection s(
      {typed_set_ext("Items"), param("cost", {range_index(num(1), num(1)), set_dim("Items")})},
      rec({{"Items", list({"a", 1, "a", 1.0})}, {"cost", list({list({1, 2, 3, 4})})}}));
  EXPECT_EQ(s.assignment("cost"), "cost = {(1, 'a'): 3, (1, 1): 4}");
  EXPECT_EQ(log.infos,
            std::vector<std::string>{"Emitting flattened dict for 'cost' with 2 entries"});
}

// The labels start at the range's lower bound, here 0, and not at 1 or at the position in a set.
TEST(DataSection, NamedRangesKeepTheirStart) {
  DataSection s({typed_set_ext("Items"), range_decl("R", num(0), num(1)),
                 param("cost", {set_dim("Items"), range_dim("R", num(0), num(1))})},
                rec({{"Items", list({"a", "b"})}, {"cost", list({list({1, 2}), list({3, 4})})}}));
  EXPECT_EQ(s.assignment("cost"), "cost = {('a', 0): 1, ('a', 1): 2, ('b', 0): 3, ('b', 1): 4}");
}

// An entry named after the parameter with __map added is taken before the plain one, so the nines
// are not written. The set comes after cost in the data, and its labels are still found.
TEST(DataSection, MapEntriesAreThePreferredValue) {
  DataSection s(
      {typed_set_ext("Items"), param("cost", {range_index(num(1), num(1)), set_dim("Items")})},
      rec({{"cost", list({list({9, 9})})},
           {"Items", list({"a", "b"})},
           {"cost__map", list({list({1, 2})})}}));
  EXPECT_EQ(s.assignment("cost"), "cost = {(1, 'a'): 1, (1, 'b'): 2}");
}

// Data that does not match two by two gives neither a line nor a mark in dict_params: a row mixed
// with a number, a flat list, three rows instead of two, and lists nested too deep.
TEST(DataSection, NestedListsThatDoNotFitAreNotWritten) {
  const List decls{param("cost", {range_index(num(1), num(2)), range_index(num(1), num(2))})};
  for (const Value& data :
       {list({list({1, 2}), 3}), list({1, 2}), list({list({1, 2}), list({3, 4}), list({5, 6})}),
        list({list({list({1}), list({2})})})}) {
    SCOPED_TRACE(data.repr());
    DataSection s(decls, rec({{"cost", data}}));
    EXPECT_EQ(s.assignment("cost"), "");
    EXPECT_FALSE(s.gen.dict_params.contains("cost"));
  }
  // Two empty rows do not count as a misfit; they give a dictionary without entries.
  DataSection empty(decls, rec({{"cost", list({list(), list()})}}));
  EXPECT_EQ(empty.assignment("cost"), "cost = {}");
}

// Over a set, each key must hold a single value, and the message quotes the offending one. The
// same map over a plain index range is not held to this rule.
TEST(DataSection, OneDimensionalMapsRefuseArrayValues) {
  EXPECT_EQ(semantic_error_of({typed_set_ext("Items"), param("p", {set_dim("Items")})},
                              rec({{"Items", list({"a"})}, {"p", rec({{"a", list({2.0})}})}})),
            "Parameter 'p' declared as 1-D over 'Items' expects scalar values per key, but data "
            "provides an array for key 'a'. Use scalar values (e.g., 2.0), not [2.0].");
  EXPECT_EQ(semantic_error_of({param("p", {range_index(num(1), num(1))})},
                              rec({{"p", rec({{"a", list({2.0})}})}})),
            "(no error)");
}

// ---- stage 3: dictionary-shaped data ----

struct DictCase {
  // Names the route that the case is meant to take; it shows up in the trace when an expectation
  // fails.
  const char* label;
  List declarations;
  Value data;
  // The full expected line. The test cuts the parameter's name from its first word, so it must
  // start with that name and a blank.
  const char* line;
  // The log messages show which route wrote the line, as several could give similar text. The
  // label-keyed routes log nothing, hence their empty lists.
  std::vector<std::string> infos;
};

TEST(DataSection, DictionaryShapedParameters) {
  const Value items = list({"a", "b"});
  // Full tuple keys are written as they are. A mix of a one-element tuple and a plain key is
  // brought to one-element tuples. If a key covers just the first tuple set, its list runs over
  // the second, so 5 and 6 go to ('m', 1) and ('m', 2). Label-keyed rows may be lists, read by
  // position, or maps, read by label, even within one parameter.
  const std::vector<DictCase> cases{
      {"normalised",
       {typed_set_ext("From"), typed_set_ext("To"),
        param("dist", {set_dim("From"), set_dim("To")})},
       rec({{"From", items},
            {"To", list({"x", "y"})},
            {"dist", rec({{tup({"a", "x"}), 1.5}, {tup({"b", "y"}), 2}})}}),
       "dist = {('a', 'x'): 1.5, ('b', 'y'): 2}",
       {"Emitting normalized scalar mapping for 'dist' with 2 entries"}},
      {"fallback",
       {typed_set_ext("Items"), param("p", {set_dim("Items")})},
       rec({{"Items", items}, {"p", rec({{tup({"a"}), 1}, {"b", 2}})}}),
       "p = {('a',): 1, ('b',): 2}",
       {"Emitting fallback normalized mapping for 'p' with 2 entries"}},
      {"expanded",
       {tuple_type("Arc", {"o", "d"}), tuple_type("Mode", {"m", "k"}), tuple_set_ext("Arcs", "Arc"),
        tuple_set_ext("Modes", "Mode"), param("flow", {set_dim("Arcs"), set_dim("Modes")})},
       rec({{"Arcs", list({list({"a", "b"})})},
            {"Modes", list({list({"m", 1}), list({"m", 2})})},
            {"flow", rec({{tup({"a", "b"}), list({5, 6})}})}}),
       "flow = {(('a', 'b'), ('m', 1)): 5, (('a', 'b'), ('m', 2)): 6}",
       {"Emitting expanded flat mapping for 'flow' with 2 entries"}},
      {"label keyed",
       {typed_set_ext("Items"), param("cost", {set_dim("Items"), range_index(num(1), num(2))})},
       rec({{"Items", items}, {"cost", rec({{"a", list({1, 2})}, {"b", rec({{1, 3}, {2, 4}})}})}}),
       "cost = {('a', 1): 1, ('a', 2): 2, ('b', 1): 3, ('b', 2): 4}",
       {}},
      {"label keyed over a named range without own bounds",
       {typed_set_ext("Items"), range_decl("R", num(1), num(3)),
        param("cost", {set_dim("Items"), range_no_bounds("R")})},
       rec({{"Items", items}, {"cost", rec({{"a", list({1, 2, 3})}, {"b", list({4, 5, 6})}})}}),
       "cost = {('a', 1): 1, ('a', 2): 2, ('a', 3): 3, ('b', 1): 4, ('b', 2): 5, ('b', 3): 6}",
       {}},
  };
  for (const DictCase& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    DataSection s(c.declarations, c.data);
    const std::string line = c.line;
    // Everything up to the first blank is the parameter's name.
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_EQ(s.assignment(name), line);
    EXPECT_EQ(log.infos, c.infos);
    EXPECT_TRUE(s.gen.dict_params.contains(name));
  }
}

// Both columns carry the label a, so 5 and then 6 land on the key (1, 'a') and the last one stays.
TEST(DataSection, LabelKeyedDataWithRepeatedLabels) {
  DataSection s(
      {typed_set_ext("Items"), param("cost", {range_index(num(1), num(1)), set_dim("Items")})},
      rec({{"Items", list({"a", "a"})}, {"cost", rec({{1, list({5, 6})}})}}));
  EXPECT_EQ(s.assignment("cost"), "cost = {(1, 'a'): 6}");
}

// An empty map for this one-dimensional parameter gives no line and no mark, in contrast to the
// set-by-range parameter in SetByRangeForms, which is written as an empty dictionary.
TEST(DataSection, EmptyDictionaryIsLeftUnwritten) {
  DataSection s({param("p", {set_dim("S")})}, rec({{"p", rec({})}}));
  EXPECT_EQ(s.assignment("p"), "");
  EXPECT_FALSE(s.gen.dict_params.contains("p"));
}

// ---- stage 4: set-by-range parameters ----

TEST(DataSection, SetByRangeForms) {
  // The parameter names R without bounds, so its labels 1 and 2 have to come from the range
  // declaration.
  const List decls{typed_set_ext("Items"), range_decl("R", num(1), num(2)),
                   param("cost", {set_dim("Items"), range_no_bounds("R")})};
  const Value items = list({"a", "b"});
  {
    LogCapture log;
    // Each row brings its own label, and the values after it are spread over the range.
    DataSection pairs(
        decls, rec({{"Items", items},
                    {"cost", list({list({"a", list({1, 2})}), list({"b", list({3, 4})})})}}));
    EXPECT_EQ(pairs.assignment("cost"),
              "cost = {('a', 1): 1, ('a', 2): 2, ('b', 1): 3, ('b', 2): 4}");
    EXPECT_EQ(log.infos, std::vector<std::string>{
                             "Emitting tuple-range flattened dict for 'cost' with 4 entries"});
  }
  {
    LogCapture log;
    // The cells are one-element lists, a level deeper than the two dimensions. They are kept whole
    // as values and the rows take their labels from the set by position.
    DataSection rows(
        decls, rec({{"Items", items},
                    {"cost", list({list({list({1}), list({2})}), list({list({3}), list({4})})})}}));
    EXPECT_EQ(rows.assignment("cost"),
              "cost = {('a', 1): [1], ('a', 2): [2], ('b', 1): [3], ('b', 2): [4]}");
    EXPECT_EQ(log.infos, std::vector<std::string>{
                             "Emitting row-major flattened dict for 'cost' with 4 entries"});
  }
  DataSection empty(decls, rec({{"Items", items}, {"cost", rec({})}}));
  EXPECT_EQ(empty.assignment("cost"), "cost = {}");
  EXPECT_TRUE(empty.gen.dict_params.contains("cost"));
}

// R has no declaration to take bounds from, so no labels can be made and the error names the
// range.
TEST(DataSection, SetByRangeWithoutRangeBounds) {
  EXPECT_EQ(semantic_error_of(
                {typed_set_ext("Items"), param("cost", {set_dim("Items"), range_no_bounds("R")})},
                rec({{"Items", list({"a"})}, {"cost", list({list({1, 2})})}})),
            "Named range 'R' has no bounds.");
}

// ---- stage 5: one-dimensional parameters ----

TEST(DataSection, OneDimensionalParameters) {
  // The dimension is written as a range but names a set, and the set's elements become the keys.
  DataSection over_typed_set({typed_set_ext("S"), param("p", {range_no_bounds("S")})},
                             rec({{"S", list({"a", "b"})}, {"p", list({1.5, 2})}}));
  EXPECT_EQ(over_typed_set.assignment("p"), "p = {'a': 1.5, 'b': 2}");

  // The upper bound is the name n, which the data gives as 3, so the three values get the keys 1
  // to 3.
  DataSection over_range({range_decl("R", num(1), name("n")), param("c", {range_no_bounds("R")})},
                         rec({{"n", 3}, {"c", list({10, 20, 30})}}));
  EXPECT_EQ(over_range.assignment("c"), "c = {1: 10, 2: 20, 3: 30}");

  DataSection from_zero(
      {range_decl("R", num(0), num(2)), param("c", {range_dim("R", num(0), num(2))})},
      rec({{"c", list({10, 20, 30})}}));
  EXPECT_EQ(from_zero.assignment("c"), "c = {0: 10, 1: 20, 2: 30}");

  // An element of a tuple set is one key, so the row list ('a', 1) becomes a tuple and not two
  // dimensions.
  DataSection over_tuples(
      {tuple_type("P", {"n", "k"}), tuple_set_ext("T", "P"), param("d", {set_dim("T")})},
      rec({{"T", list({list({"a", 1}), list({"b", 2})})}, {"d", list({5, 6})}}));
  EXPECT_EQ(over_tuples.assignment("d"), "d = {('a', 1): 5, ('b', 2): 6}");

  // S is not declared here, and its elements are taken straight from the data.
  DataSection data_only({param("f", {set_dim("S")})},
                        rec({{"S", list({"x", "y"})}, {"f", list({true, false})}}));
  EXPECT_EQ(data_only.assignment("f"), "f = {'x': True, 'y': False}");

  // Each of these sections holds one parameter, and that one must be marked as a dictionary.
  for (const DataSection* s : {&over_typed_set, &over_range, &from_zero, &over_tuples, &data_only})
    EXPECT_EQ(s->gen.dict_params.size(), 1u);
}

// Values must reach Python unchanged. A null becomes None, and since Python has no literal for
// not-a-number or infinity, these are written as float calls. Text keeps its quotes, its non-ASCII
// characters and words such as true, which must not turn into a Python constant.
TEST(DataSection, OneDimensionalKeysAndValuesAreTheDataGiven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  DataSection s({param("f", {set_dim("S")}), range_decl("R", num(1), num(3)),
                 param("g", {range_no_bounds("R")})},
                rec({{"S", list({tup({"a", 1}), "\xF0\x9F\x98\x80", "it's"})},
                     {"f", list({Value(), nan, -inf})},
                     {"g", list({"x \"q\" true", list({1, 2}), inf})}}));
  EXPECT_EQ(s.assignment("f"),
            "f = {('a', 1): None, '\xF0\x9F\x98\x80': float('nan'), \"it's\": float('-inf')}");
  EXPECT_EQ(s.assignment("g"), "g = {1: 'x \"q\" true', 2: [1, 2], 3: float('inf')}");
}

// The set's record is unpacked for the keys as well. With the element a given twice, the second
// value replaces the first.
TEST(DataSection, TypedSetRecordNamedAsRange) {
  DataSection s({typed_set_ext("S"), param("p", {range_no_bounds("S")})},
                rec({{"S", rec({{"elements", list({"a", "b"})}})}, {"p", list({1, 2})}}));
  EXPECT_EQ(s.assignment("p"), "p = {'a': 1, 'b': 2}");
  DataSection repeated({typed_set_ext("S"), param("p", {range_no_bounds("S")})},
                       rec({{"S", list({"a", "a"})}, {"p", list({1, 2})}}));
  EXPECT_EQ(repeated.assignment("p"), "p = {'a': 2}");
}

// The wording depends on the dimension: a set is reported by its number of elements, a range by
// its length, here 3 because n is 3.
TEST(DataSection, OneDimensionalLengthErrors) {
  EXPECT_EQ(semantic_error_of({typed_set_ext("S"), param("p", {range_no_bounds("S")})},
                              rec({{"S", list({"a", "b"})}, {"p", list({1})}})),
            "Parameter 'p' has 1 items but declared set 'S' has 2 elements.");
  EXPECT_EQ(
      semantic_error_of({range_decl("R", num(1), name("n")), param("c", {range_no_bounds("R")})},
                        rec({{"n", 3}, {"c", list({10, 20})}})),
      "Parameter 'c' data length 2 does not match declared dimension 'R' of length 3 at "
      "dimension 1.");
}

// A set-by-range parameter whose rows are far shorter than its range: every data form gives the
// length error before anything sized by the range is built. Each form runs in a child process
// under a memory cap, where building the range's labels fails.
TEST(DataSectionRangeBombs, EveryRowFormGivesTheLengthErrorFirst) {
  // The first dimension fits, with two rows for the two elements of S, so the error can only come
  // from the second, where 3 values meet a range of 30000000.
  const List declarations{typed_set_ext("S"), range_decl("R", num(1), num(30'000'000)),
                          param("rows", {set_dim("S"), range_no_bounds("R")})};
  const Value rows = list({10, 20, 30});
  // In the last two forms the keys stand in a different order from the set, b before a, and the
  // error must not depend on that.
  const std::pair<const char*, Value> forms[] = {
      {"nested lists", list({rows, rows})},
      {"key/row pairs", list({list({"b", rows}), list({"a", rows})})},
      {"map", rec({{"b", rows}, {"a", rows}})},
  };
  for (const auto& [form, data] : forms) {
    SCOPED_TRACE(form);
    // The cap is set inside the statement, so it holds for the child and not for the test program.
    // The child prints the message to stderr, where the pattern is matched from start to end, and
    // leaves through exit with code 0; an exception that is no SemanticError would not get that
    // far.
    EXPECT_EXIT(
        {
          test_support::cap_own_memory();
          std::cerr << semantic_error_of(declarations,
                                         rec({{"S", list({"a", "b"})}, {"rows", data}}));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Parameter 'rows' data length 3 does not match declared dimension 'R' of length "
        "30000000 at dimension 2\\.$");
  }
}

// S is declared but has no elements, so the two values have no keys. An empty line takes the place
// of the assignment, no error is raised and p is not marked as a dictionary.
TEST(DataSection, SetParameterWithoutUsableElementsGetsAnEmptyLine) {
  DataSection s({typed_set_ext("S"), param("p", {set_dim("S")})}, rec({{"p", list({1, 2})}}));
  EXPECT_EQ(s.lines().back(), "");
  EXPECT_EQ(s.assignment("p"), "");
  EXPECT_FALSE(s.gen.dict_params.contains("p"));
}

// ---- names written into the program ----

TEST(DataSection, NamesThatAreNoIdentifiersAreRefused) {
  // The set's name is written as bare text into the zip line of the array, where brackets and
  // semicolons would become part of the program. The constructor throws instead, and with a
  // ValueError, not the SemanticError used for data that does not fit.
  EXPECT_THROW(DataSection({tuple_type("P", {"a"}), tuple_array("T", "P", "S); import os; (")},
                           rec({{"T", list({list({1})})}})),
               zendro::ValueError);
}

} // namespace
} // namespace solverscript::testing
