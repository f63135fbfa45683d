/*
 * Finds the elements of a named set by looking first at the model's declarations and then, where
 * needed, at the data dictionary. The declaration's kind settles both the source of the elements
 * and whether they are turned into tuples. Without a declaration the data entry is used as it is.
 * Absent things travel between the helpers as null pointers into the caller's values, and only the
 * final list is new.
 */
#include "zendro/values/tuple_set_helper.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zendro/values/semantic_error.hpp"

namespace zendro {

namespace {

constexpr std::array<std::string_view, 5> kSetKinds = {"typed_set", "typed_set_external",
                                                       "set_declaration", "set_of_tuples",
                                                       "set_of_tuples_external"};

// A node without the field counts as unequal, so no error is raised for it.
bool field_equals(const Value& node, const char* key, const Value& wanted) {
  const Value* field = node.find(key);
  return field && *field == wanted;
}

bool is_set_declaration(const Value& node) {
  if (!node.is_dict())
    return false;
  const Value* type = node.find("type");
  return type && type->is_str() &&
         std::find(kSetKinds.begin(), kSetKinds.end(), type->as_str()) != kSetKinds.end();
}

// Returns a pointer into ast, valid while ast is unchanged, or null when ast has no usable
// declarations or none with this name. The first match wins.
const Value* find_set_declaration(const Value& set_name, const Value& ast) {
  const Value* declarations = ast.is_dict() ? ast.find("declarations") : nullptr;
  if (!declarations || !declarations->is_sequence())
    return nullptr;
  for (const Value& node : declarations->items())
    if (is_set_declaration(node) && field_equals(node, "name", set_name))
      return &node;
  return nullptr;
}

const Value* data_entry(const Value& set_name, const Value& data) {
  // An unhashable name is ruled out first, because the dict lookup would raise TypeError for it
  // instead of reporting an absent entry.
  if (!data.is_dict() || !set_name.hashable())
    return nullptr;
  return data.find(set_name);
}

// A collection's elements: a list or tuple's items, a dict's keys.
List collection_items(const Value& collection) {
  if (collection.is_sequence())
    return collection.items();
  if (collection.is_dict())
    return collection.as_dict().keys();
  throw TypeError(std::string("'") + collection.type_name() + "' object is not iterable");
}

// Set data as the data dictionary holds it: a collection, or a record {"elements": ...}.
List data_elements(const Value& entry) {
  // A dict with an "elements" key is read as a record: {"elements": [1, 2]} gives 1 and 2. A dict
  // without that key gives its own keys, so {"a": 5} gives "a".
  if (entry.is_dict())
    if (const Value* elements = entry.find("elements"))
      return collection_items(*elements);
  return collection_items(entry);
}

// Converts recursively, so [1, [2, 3]] becomes (1, (2, 3)). An element that is not a list or tuple
// comes back unchanged. The nested lists must go too, since a tuple holding a list is not
// hashable.
Value as_tuple(const Value& element) {
  if (!element.is_sequence())
    return element;
  List items;
  items.reserve(element.size());
  for (const Value& item : element.items())
    items.push_back(as_tuple(item));
  return Value::tuple(std::move(items));
}

std::optional<int> lineno_of(const Value& declaration) {
  const Value* lineno = declaration.find("lineno");
  if (!lineno || !lineno->is_int())
    return std::nullopt;
  return static_cast<int>(lineno->as_int());
}

List declared_elements(const Value& declaration, const Value& set_name, const Value& data) {
  // The lookup cannot fail: is_set_declaration has already checked that the type is there and is a
  // text.
  const std::string& kind = declaration["type"].as_str();
  // These two kinds carry their elements in the model. A missing or None value means an empty set
  // here, whereas a missing data entry for the other kinds is an error.
  if (kind == "typed_set" || kind == "set_of_tuples") {
    const Value* value = declaration.find("value");
    return value && !value->is_none() ? collection_items(*value) : List{};
  }
  if (const Value* entry = data_entry(set_name, data))
    return data_elements(*entry);
  throw SemanticError("Set '" + set_name.str() + "' declared in .mod but not found in .dat file.",
                      lineno_of(declaration));
}

bool holds_tuples(const Value& declaration) {
  // The prefix covers both set_of_tuples and set_of_tuples_external.
  return declaration["type"].as_str().starts_with("set_of_tuples");
}

} // namespace

Value TupleSetHelper::get_tuple_set(const Value& set_name, const Value& ast, const Value& data) {
  const Value* declaration = find_set_declaration(set_name, ast);
  if (!declaration) {
    const Value* entry = data_entry(set_name, data);
    return Value::list(entry ? data_elements(*entry) : List{});
  }
  List elements = declared_elements(*declaration, set_name, data);
  // The elements are a copy made by collection_items, so converting them in place leaves ast and
  // data untouched.
  if (holds_tuples(*declaration))
    std::transform(elements.begin(), elements.end(), elements.begin(), as_tuple);
  return Value::list(std::move(elements));
}

} // namespace zendro
