/*
 * Expands the declared decision variables over their index sets and converts between solution
 * records and points. The constructor settles keys and bounds once from the data; later
 * conversions walk variables and keys in that same order, so the value at [v][k] belongs to key k
 * of variable v. Records are matched by the names built from a key, which is why reading accepts
 * two spellings while writing uses the reported one.
 */
#include "tests/e2e/variables.hpp"

#include <cmath>

#include "tests/e2e/evaluator.hpp"

namespace e2e {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

// Every combination of one element per dimension, first dimension outermost.
List keys_of(const std::vector<List>& dimensions) {
  List keys;
  List current;
  const auto extend = [&](const auto& self, std::size_t depth) -> void {
    if (depth == dimensions.size()) {
      // A single dimension yields the bare element, more yield a tuple: {1,2} and {a,b} give
      // (1,a), (1,b), (2,a), (2,b). One empty dimension leaves no keys.
      keys.push_back(current.size() == 1 ? current.front() : Value::tuple(current));
      return;
    }
    for (const Value& element : dimensions[depth]) {
      current.push_back(element);
      self(self, depth + 1);
      current.pop_back();
    }
  };
  extend(extend, 0);
  return keys;
}

// A bound that is not declared stays nullopt, which keeps it distinct from a declared 0.
void set_declared_bounds(Variable& variable, const Value& declaration, const Evaluator& data_only) {
  Scope scope;
  if (declaration.contains("lower_bound"))
    variable.lower = data_only.evaluate(declaration["lower_bound"], scope).as_double();
  if (declaration.contains("upper_bound"))
    variable.upper = data_only.evaluate(declaration["upper_bound"], scope).as_double();
}

Variable variable_of(const Value& declaration, const Evaluator& data_only) {
  Variable variable;
  variable.name = declaration["name"].as_str();
  variable.var_type = declaration["var_type"].as_str();
  set_declared_bounds(variable, declaration, data_only);
  if (declaration["type"].as_str() == "dvar") {
    // The single none key lets the loops over keys treat a scalar like an indexed variable.
    variable.keys = {Value()};
  } else {
    std::vector<List> dimensions;
    for (const Value& dimension : declaration["dimensions"].items()) {
      dimensions.push_back(data_only.dimension_elements(dimension));
    }
    variable.dimensions = dimensions.size();
    variable.keys = keys_of(dimensions);
  }
  for (std::size_t k = 0; k < variable.keys.size(); ++k) {
    // A repeated element keeps its first position: keys 3, 5, 3 map 3 to 0 and 5 to 1, while
    // `keys` still has three entries.
    if (!variable.positions.contains(variable.keys[k])) {
      variable.positions.set(variable.keys[k], Value(static_cast<std::int64_t>(k)));
    }
  }
  return variable;
}

std::string joined(const List& components, bool flatten) {
  std::string text;
  for (const Value& component : components) {
    if (!text.empty())
      text += ",";
    // Flattening recurses into nested tuples, so components 1 and (2,3) become "1,2,3"; otherwise
    // the tuple is printed by its own str().
    text += flatten && component.is_tuple() ? joined(component.items(), true) : component.str();
  }
  return text;
}

List components_of(const Variable& variable, const Value& key) {
  // With one dimension the key is the element itself and must be wrapped. A tuple element is
  // spread instead, so key (1,a) gives x[1,a] here too.
  if (variable.dimensions == 1 && !key.is_tuple())
    return List{key};
  return key.items();
}

// The flattened spelling is a fallback; null means the record has neither name.
const Value* reported_value(const Variable& variable, const Value& key, const Value& solution) {
  if (const Value* value = solution.find(Value(variable.reported_name(key))))
    return value;
  return solution.find(Value(variable.flattened_name(key)));
}

} // namespace

std::string Variable::reported_name(const Value& key) const {
  if (dimensions == 0)
    return name;
  return name + "[" + joined(components_of(*this, key), false) + "]";
}

std::string Variable::flattened_name(const Value& key) const {
  if (dimensions == 0)
    return name;
  return name + "[" + joined(components_of(*this, key), true) + "]";
}

Variables::Variables(const Declarations& declarations, const Evaluator& data_only) {
  for (const Value& declaration : declarations.declarations().items()) {
    const std::string& type = declaration["type"].as_str();
    if (type != "dvar" && type != "dvar_indexed")
      continue;
    // The first declaration of a name wins; index_of searches the variables gathered so far.
    if (index_of(declaration["name"].as_str()))
      continue;
    variables_.push_back(variable_of(declaration, data_only));
  }
}

std::optional<std::size_t> Variables::index_of(const std::string& name) const {
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (variables_[i].name == name)
      return i;
  }
  return std::nullopt;
}

Point Variables::point_from_solution(const Value& solution) const {
  Point point;
  for (const Variable& variable : variables_) {
    List values;
    for (const Value& key : variable.keys) {
      const Value* value = reported_value(variable, key, solution);
      if (value == nullptr) {
        throw zendro::ValueError("Variable '" + variable.reported_name(key) +
                                 "' is missing from the solution");
      }
      values.emplace_back(value->as_double());
    }
    point.push_back(std::move(values));
  }
  return point;
}

Point Variables::rounded(const Point& raw) const {
  Point point = raw;
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    if (!variables_[v].integral())
      continue;
    // llround takes halves away from zero: 2.5 becomes 3, -2.5 becomes -3, and 0.9999999 becomes
    // 1.
    for (Value& value : point[v])
      value = Value(std::llround(value.as_double()));
  }
  return point;
}

// The point is indexed by position, so it needs one list per variable and one value per key, as
// point_from_solution builds it.
Value Variables::solution_of(const Point& point) const {
  Dict solution;
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    const Variable& variable = variables_[v];
    for (std::size_t k = 0; k < variable.keys.size(); ++k) {
      solution.set(Value(variable.reported_name(variable.keys[k])), point[v][k]);
    }
  }
  return Value(std::move(solution));
}

} // namespace e2e
