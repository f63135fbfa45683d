/*
 * Answers questions about a parsed model by name: what kind a declaration is, which elements a set
 * holds and where a field sits in a tuple type. The constructor keeps the model, indexes the first
 * declaration of each name by pointer and folds inline parameter values into the data. After that,
 * lookups go through `find` for declarations and `data` for values, and the set and field queries
 * build on these two. Kinds are told apart by the declaration's type string alone.
 */
#include "tests/e2e/declarations.hpp"

#include <array>
#include <string_view>

namespace e2e {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

constexpr std::array<std::string_view, 5> kSetKinds = {"typed_set", "typed_set_external",
                                                       "set_declaration", "set_of_tuples",
                                                       "set_of_tuples_external"};

// Converts only the outer level: the element [1, "a"] becomes the tuple (1, "a"), the form in
// which the evaluator builds keys of several indices. Elements that are not sequences pass through
// unchanged.
List as_tuples(const List& elements) {
  List tuples;
  tuples.reserve(elements.size());
  for (const Value& element : elements) {
    tuples.push_back(element.is_sequence() ? Value::tuple(element.items()) : element);
  }
  return tuples;
}

// A set's data entry: a list, a dict (its keys) or a record {"elements": [...]}.
List elements_of_data(const Value& entry) {
  if (entry.is_sequence())
    return entry.items();
  if (entry.is_dict()) {
    // The "elements" key takes precedence: a dict that has it is read as a record, and its other
    // keys are not taken as set elements.
    if (const Value* wrapped = entry.find("elements"))
      return wrapped->items();
    return entry.as_dict().keys();
  }
  throw zendro::ValueError("Set data must be a list, got " + entry.repr());
}

} // namespace

bool is_set_kind(const std::string& type) {
  for (std::string_view kind : kSetKinds) {
    if (kind == type)
      return true;
  }
  return false;
}

bool is_parameter_kind(const std::string& type) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  return type.rfind("parameter_", 0) == 0;
}

Declarations::Declarations(Value model, const Value& data) : model_(std::move(model)) {
  if (data.is_dict())
    data_ = data.as_dict();
  for (const Value& decl : declarations().items()) {
    const std::string& name = decl["name"].as_str();
    // On a duplicate name try_emplace keeps the earlier entry. The pointers lead into `model_`, so
    // that tree must not be changed or replaced while they are in use.
    first_declaration_.try_emplace(name, &decl);
    // Supplied data wins over the inline value: with 5 in the model and 7 in the data, `data`
    // returns 7. For a repeated inline parameter the first value stays, in line with the name
    // index.
    if (decl["type"].as_str() == "parameter_inline" && !data_.contains(name)) {
      data_.set(name, decl["value"]);
    }
  }
}

const Value* Declarations::find(const std::string& name) const {
  const auto found = first_declaration_.find(name);
  return found == first_declaration_.end() ? nullptr : found->second;
}

const Value* Declarations::data(const std::string& name) const {
  return data_.find(Value(name));
}

bool Declarations::is_set(const std::string& name) const {
  const Value* decl = find(name);
  return decl != nullptr && is_set_kind((*decl)["type"].as_str());
}

bool Declarations::is_variable(const std::string& name) const {
  const Value* decl = find(name);
  if (decl == nullptr)
    return false;
  const std::string& type = (*decl)["type"].as_str();
  return type == "dvar" || type == "dvar_indexed";
}

List Declarations::set_elements(const std::string& name) const {
  const Value* decl = find(name);
  if (decl == nullptr || !is_set_kind((*decl)["type"].as_str())) {
    throw zendro::ValueError("'" + name + "' is not a declared set");
  }
  const std::string& type = (*decl)["type"].as_str();
  // Inline kinds take their elements from the declaration even if the data has an entry of that
  // name; the other kinds need that entry. A missing entry throws, so it cannot pass for an empty
  // set.
  const bool inline_kind = type == "typed_set" || type == "set_of_tuples";
  List elements;
  if (inline_kind) {
    elements = (*decl)["value"].items();
  } else if (const Value* entry = data(name)) {
    elements = elements_of_data(*entry);
  } else {
    throw zendro::ValueError("Set '" + name + "' has no data");
  }
  // The prefix covers both the inline and the external kind of tuple set.
  return type.rfind("set_of_tuples", 0) == 0 ? as_tuples(elements) : elements;
}

std::string Declarations::set_tuple_type(const std::string& name) const {
  const Value* decl = find(name);
  if (decl == nullptr)
    return "";
  const std::string& type = (*decl)["type"].as_str();
  if (type.rfind("set_of_tuples", 0) != 0)
    return "";
  return (*decl)["tuple_type"].as_str();
}

std::size_t Declarations::field_position(const std::string& type_name,
                                         const std::string& field) const {
  const Value* decl = find(type_name);
  if (decl == nullptr || (*decl)["type"].as_str() != "tuple_type") {
    throw zendro::ValueError("'" + type_name + "' is not a declared tuple type");
  }
  const List& fields = (*decl)["fields"].items();
  // The position follows the order of declaration and serves as an index into tuple values: with
  // fields from, to and cost, "to" gives 1.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]["name"].as_str() == field)
      return i;
  }
  throw zendro::ValueError("Tuple type '" + type_name + "' has no field '" + field + "'");
}

} // namespace e2e
