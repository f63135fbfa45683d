/*
 * Checks how TupleSetHelper finds a set's elements from a parsed model and its data. The model is
 * a fixed list of declarations decoded from text, and the data is decoded case by case. A value
 * written in the model wins over the data, an external set is read from the data, and a declared
 * set absent from it raises SemanticError with the declaration's line. Data of an unusable shape
 * raises TypeError.
 */
#include <gtest/gtest.h>

#include <string>

#include "zendro/values/semantic_error.hpp"
#include "zendro/values/tuple_set_helper.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

using zendro::decode;
using zendro::SemanticError;
using zendro::TupleSetHelper;
using zendro::Value;

// A parsed model holding these declarations (written in the record form).
Value model(const char* declarations) {
  return Value::dict({{"type", "model"}, {"declarations", decode(declarations)}});
}

// The inline set mixes a list and a tuple as elements to show that both come out as tuples. The
// line numbers 4 and 6 return in the error test, and S has none on purpose.
const char* const kDeclarations = R"([
  {"type": "tuple_type", "name": "Arc", "fields": []},
  {"type": "set_of_tuples", "name": "Inline", "tuple_type": "Arc", "value": [[1, 2, 3.5], (2, 3, 1.0)]},
  {"type": "set_of_tuples_external", "name": "Arcs", "tuple_type": "Arc", "lineno": 4},
  {"type": "typed_set", "name": "Colors", "element_type": "string", "value": ["red", "green"]},
  {"type": "typed_set", "name": "NoValue", "element_type": "int"},
  {"type": "typed_set_external", "name": "Plants", "element_type": "string", "lineno": 6},
  {"type": "set_declaration", "name": "S"},
  {"type": "parameter_external", "name": "P", "lineno": 8}
])";

TEST(TupleSetHelper, ReadsEachSetShape) {
  // Inline ignores the data given for it. Sets of tuples turn nested lists into tuples at every
  // depth, so [1, [2]] becomes (1, (2,)), while the other sets keep inner lists as they are. A
  // dict with "elements" stands for that list; for Plants, a dict without it gives its keys. A
  // name that is neither declared nor in the data gives an empty list.
  const struct {
    const char* set_name;
    const char* data;
    const char* elements;
  } cases[] = {
      {"Inline", "{}", "[(1, 2, 3.5), (2, 3, 1.0)]"},
      {"Inline", R"({"Inline": [[9, 9, 9.0]]})", "[(1, 2, 3.5), (2, 3, 1.0)]"},
      {"Arcs", R"({"Arcs": [[1, "a"], [2, "b"]]})", "[(1, 'a'), (2, 'b')]"},
      {"Arcs", R"({"Arcs": {"elements": [[1, "a"], (2, "b")]}})", "[(1, 'a'), (2, 'b')]"},
      {"Arcs", R"({"Arcs": [["x", [1, [2]]]]})", "[('x', (1, (2,)))]"},
      {"Arcs", R"({"Arcs": []})", "[]"},
      {"Arcs", R"({"Arcs": {"elements": []}})", "[]"},
      {"Colors", "{}", "['red', 'green']"},
      {"NoValue", "{}", "[]"},
      {"Plants", R"({"Plants": ["p1", "p2"]})", "['p1', 'p2']"},
      {"Plants", R"({"Plants": {"elements": ["p1"]}})", "['p1']"},
      {"Plants", R"({"Plants": {"p1": 3, "p2": 4}})", "['p1', 'p2']"},
      {"Plants", R"({"Plants": ("p1", ["nested"])})", "['p1', ['nested']]"},
      {"S", R"({"S": [3, 1, 2]})", "[3, 1, 2]"},
      {"Undeclared", R"({"Undeclared": {"elements": [[1, 2]]}})", "[[1, 2]]"},
      {"Undeclared", "{}", "[]"},
      {"P", R"({"P": [1, 2]})", "[1, 2]"},
  };
  const Value ast = model(kDeclarations);
  for (const auto& c : cases) {
    const Value elements = TupleSetHelper::get_tuple_set(c.set_name, ast, decode(c.data));
    EXPECT_TRUE(elements.is_list()) << c.set_name << " " << c.data;
    // Comparing the repr tells a tuple from a list and 1.0 from 1, which compare equal as values.
    EXPECT_EQ(elements.repr(), c.elements) << c.set_name << " " << c.data;
  }
}

TEST(TupleSetHelper, TupleElementsServeAsKeys) {
  const Value elements = TupleSetHelper::get_tuple_set("Arcs", model(kDeclarations),
                                                       decode(R"({"Arcs": [["x", [1, 2]]]})"));
  zendro::Dict by_element;
  // A list here, even one nested inside the tuple, would be unhashable and make set raise.
  by_element.set(elements.at(0), 1);
  EXPECT_EQ(by_element.at(decode(R"(("x", (1, 2)))")), Value(1));
}

TEST(TupleSetHelper, ExternalSetWithoutDataIsASemanticError) {
  const struct {
    const char* set_name;
    // The line the error must carry, empty when the declaration has none.
    std::optional<int> lineno;
  } cases[] = {{"Arcs", 4}, {"Plants", 6}, {"S", std::nullopt}};
  const Value ast = model(kDeclarations);
  for (const auto& c : cases) {
    try {
      // The data is not empty, it just lacks this set.
      TupleSetHelper::get_tuple_set(c.set_name, ast, decode(R"({"Other": [1]})"));
      ADD_FAILURE() << c.set_name << " gave a result";
    } catch (const SemanticError& error) {
      EXPECT_EQ(error.what(), "Set '" + std::string(c.set_name) +
                                  "' declared in .mod but not found in .dat file.");
      EXPECT_EQ(error.lineno(), c.lineno) << c.set_name;
    }
  }
}

TEST(TupleSetHelper, ToleratesMissingNamesAndModels) {
  // A null name gives an empty list, even with a full model.
  EXPECT_EQ(TupleSetHelper::get_tuple_set(Value(), model(kDeclarations), decode("{}")).repr(),
            "[]");
  // Without a model, the data alone decides.
  EXPECT_EQ(TupleSetHelper::get_tuple_set("S", Value(), decode(R"({"S": [1]})")).repr(), "[1]");
  // Nothing declares S here, so its absence from the data is no error, unlike with the full model.
  EXPECT_EQ(TupleSetHelper::get_tuple_set("S", Value::dict({}), Value()).repr(), "[]");
}

TEST(TupleSetHelper, DataThatIsNoCollectionRaises) {
  // A string is refused, not split into its characters, and a null under "elements" is not taken
  // for an empty set.
  for (const char* data : {R"({"S": 5})", R"({"S": "abc"})", R"({"S": {"elements": null}})"})
    EXPECT_THROW(TupleSetHelper::get_tuple_set("S", model(kDeclarations), decode(data)),
                 zendro::TypeError)
        << data;
}

TEST(SemanticError, CarriesMessageAndOptionalLine) {
  const SemanticError with_line("Named range 'R' has no bounds.", 12);
  EXPECT_STREQ(with_line.what(), "Named range 'R' has no bounds.");
  EXPECT_EQ(with_line.lineno(), 12);
  const SemanticError without_line("Range 'R' not found in declarations.");
  // Without a line the field is empty, which callers can tell from a real line number.
  EXPECT_FALSE(without_line.lineno().has_value());
  // Code that catches std::runtime_error also catches this error.
  EXPECT_THROW(throw SemanticError("x"), std::runtime_error);
}

} // namespace
