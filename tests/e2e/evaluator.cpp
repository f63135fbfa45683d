/*
 * Computes the values of expression trees and the truth of conditions from a model's data and, if
 * given, one point of the decision variables. `evaluate` picks a handler by node type, and the
 * handlers call it again for their children; `holds` does the same for conditions and falls back
 * to `evaluate` for other nodes. Iterators live in a Scope that is passed down by reference:
 * `for_each_binding` pushes and pops bindings around the visits made by sums and aggregates.
 * Indexed names first build a key, which then selects a cell of the point or a data entry.
 */
#include "tests/e2e/evaluator.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace e2e {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

const std::string& type_of(const Value& node) {
  return node["type"].as_str();
}

// A key that may be absent or none.
const Value* optional_child(const Value& node, const char* key) {
  const Value* child = node.find(Value(key));
  return child == nullptr || child->is_none() ? nullptr : child;
}

// Booleans count as numbers, so a comparison of true with 1 takes the numeric path.
bool is_numeric(const Value& v) {
  return v.is_bool() || v.is_number();
}
bool is_exact_integer(const Value& v) {
  return v.is_bool() || v.is_int();
}

// `order` is the sign of a three-way comparison, negative when the left side is smaller. No
// tolerance applies here.
bool holds_for_order(const std::string& op, int order) {
  if (op == "<=")
    return order <= 0;
  if (op == "<")
    return order < 0;
  if (op == ">=")
    return order >= 0;
  if (op == ">")
    return order > 0;
  if (op == "==")
    return order == 0;
  if (op == "!=")
    return order != 0;
  throw zendro::ValueError("Unsupported comparison operator '" + op + "'");
}

// The tolerance widens <=, >= and == and narrows the strict operators, so > stays the exact
// opposite of <=, and < that of >=. With a tolerance of 0.001, a difference of 0.0005 satisfies
// <=, >= and ==, but neither < nor >.
bool holds_for_difference(const std::string& op, double difference, double tolerance) {
  if (op == "<=")
    return difference <= tolerance;
  if (op == ">")
    return difference > tolerance;
  if (op == ">=")
    return difference >= -tolerance;
  if (op == "<")
    return difference < -tolerance;
  if (op == "==")
    return std::fabs(difference) <= tolerance;
  if (op == "!=")
    return std::fabs(difference) > tolerance;
  throw zendro::ValueError("Unsupported comparison operator '" + op + "'");
}

Value arithmetic(const std::string& op, const Value& a, const Value& b) {
  if (op == "+")
    return zendro::add(a, b);
  if (op == "-")
    return zendro::subtract(a, b);
  if (op == "*")
    return zendro::multiply(a, b);
  if (op == "/")
    return zendro::true_divide(a, b);
  if (op == "//")
    return zendro::floor_divide(a, b);
  if (op == "%")
    return zendro::modulo(a, b);
  throw zendro::ValueError("Unsupported operator '" + op + "'");
}

// A float passes if rounding leaves it unchanged: 4.0 gives 4, while 4.5 throws. NaN throws too,
// since it is not equal to itself.
std::int64_t integral_bound(const Value& bound) {
  if (is_exact_integer(bound))
    return bound.as_int();
  if (bound.is_float() && std::nearbyint(bound.as_double()) == bound.as_double()) {
    return static_cast<std::int64_t>(bound.as_double());
  }
  throw zendro::ValueError("Range bound " + bound.repr() + " is not an integer");
}

// A linear search that returns the first match, so a repeated element resolves to its earliest
// position.
std::optional<std::size_t> position_in(const List& elements, const Value& element) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i] == element)
      return i;
  }
  return std::nullopt;
}

// Requires exactly one label and value pair per element, with a known string label at each even
// index. For the elements a and b, ["a", 1, "b", 2] passes, while ["a", "b"] has too few items.
// Numbers in the label places make the list count as plain data.
bool is_flat_label_list(const List& items, const List& elements) {
  if (items.size() != 2 * elements.size() || items.empty())
    return false;
  for (std::size_t i = 0; i < items.size(); i += 2) {
    if (!items[i].is_str() || !position_in(elements, items[i]))
      return false;
  }
  return true;
}

// The second item of each row must itself be a sequence. This keeps a plain matrix such as [[1,
// 2], [3, 4]] from being taken for labelled rows, even when 1 and 3 are elements of the dimension.
bool is_label_row_list(const List& items, const List& elements) {
  if (items.empty())
    return false;
  return std::all_of(items.begin(), items.end(), [&](const Value& item) {
    return item.is_sequence() && item.size() == 2 && !item.at(0).is_sequence() &&
           position_in(elements, item.at(0)) && item.at(1).is_sequence();
  });
}

// Data written as ["a", 1, "b", 2] or [["a", [1, 2]], ["b", [3, 4]]]: a dict by label.
std::optional<Value> labelled_form(const List& items, const List& elements) {
  Dict labelled;
  if (is_flat_label_list(items, elements)) {
    for (std::size_t i = 0; i < items.size(); i += 2)
      labelled.set(items[i], items[i + 1]);
    return Value(std::move(labelled));
  }
  if (is_label_row_list(items, elements)) {
    for (const Value& item : items)
      labelled.set(item.at(0), item.at(1));
    return Value(std::move(labelled));
  }
  // Neither labelled shape fits, so the caller reads the list by position.
  return std::nullopt;
}

// Pops the binding it pushed, also when evaluation throws.
class ScopedBinding {
public:
  ScopedBinding(Scope& scope, Binding binding) : scope_(scope) { scope_.push(std::move(binding)); }
  ~ScopedBinding() { scope_.pop(); }
  // A copy would pop the same binding a second time and so remove one that belongs to an outer
  // loop.
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;

private:
  Scope& scope_;
};

} // namespace

bool is_comparison_op(const std::string& op) {
  return op == "<=" || op == "<" || op == ">=" || op == ">" || op == "==" || op == "!=";
}

// `variables` and `point` may be null, which gives an evaluator for data expressions only. The
// point is read at each lookup, so the caller may change its cells between evaluations, but it
// must outlive the evaluator.
Evaluator::Evaluator(const Declarations& declarations, double tolerance, const Variables* variables,
                     const Point* point)
    : declarations_(declarations), tolerance_(tolerance), variables_(variables), point_(point) {}

// The table is built on the first call and shared by all evaluators. A new expression type needs
// an entry here, or `evaluate` throws NotImplementedError. Where several types share a handler, as
// with minl and maxl, the handler reads the node's type again to tell them apart.
const std::unordered_map<std::string, Evaluator::Handler>& Evaluator::handlers() {
  static const std::unordered_map<std::string, Handler> table = {
      {"number", &Evaluator::literal},
      {"string_literal", &Evaluator::literal},
      {"boolean_literal", &Evaluator::literal},
      {"name", &Evaluator::name},
      {"parenthesized_expression", &Evaluator::parenthesized},
      {"uminus", &Evaluator::uminus},
      {"not", &Evaluator::logic},
      {"and", &Evaluator::logic},
      {"or", &Evaluator::logic},
      {"binop", &Evaluator::binop},
      {"indexed_name", &Evaluator::indexed_name},
      {"field_access", &Evaluator::field_access},
      {"funcall", &Evaluator::funcall},
      {"minl", &Evaluator::extremum_of_args},
      {"maxl", &Evaluator::extremum_of_args},
      {"conditional", &Evaluator::conditional},
      {"sum", &Evaluator::sum},
      {"min_agg", &Evaluator::aggregate_extremum},
      {"max_agg", &Evaluator::aggregate_extremum},
      {"tuple_literal", &Evaluator::tuple_literal},
  };
  return table;
}

Value Evaluator::evaluate(const Value& expr, Scope& scope) const {
  const std::string& type = type_of(expr);
  const auto handler = handlers().find(type);
  if (handler == handlers().end()) {
    throw zendro::NotImplementedError("Expression type '" + type +
                                      "' is not supported by the oracle.");
  }
  return (this->*(handler->second))(expr, scope);
}

// The and and or cases stop early, so in a condition like i > 1 and a[i - 1] > 0 the second part
// is not evaluated for i = 1 and cannot fail on a missing entry. A node of a type not listed here
// is evaluated and judged by its truthiness.
bool Evaluator::holds(const Value& node, Scope& scope) const {
  const std::string& type = type_of(node);
  if (type == "constraint") {
    return compare(node["op"].as_str(), evaluate(node["left"], scope),
                   evaluate(node["right"], scope));
  }
  if (type == "not")
    return !holds(node["value"], scope);
  if (type == "and")
    return holds(node["left"], scope) && holds(node["right"], scope);
  if (type == "or")
    return holds(node["left"], scope) || holds(node["right"], scope);
  if (type == "parenthesized_expression")
    return holds(node["expression"], scope);
  return evaluate(node, scope).truthy();
}

bool Evaluator::compare(const std::string& op, const Value& a, const Value& b) const {
  if (is_numeric(a) && is_numeric(b)) {
    // Integers and booleans are compared exactly; the tolerance is only for values that went
    // through floating point.
    if (is_exact_integer(a) && is_exact_integer(b)) {
      return holds_for_order(op, zendro::compare(a, b));
    }
    const double x = a.as_double();
    const double y = b.as_double();
    // The tolerance is relative for large values and absolute below 1. With 1e-6, the values
    // 2000.0 and 2000.001 count as equal, because the allowed gap is about 0.002.
    const double scale = std::max({1.0, std::fabs(x), std::fabs(y)});
    return holds_for_difference(op, x - y, tolerance_ * scale);
  }
  // For other values, such as strings and tuples, equality needs no ordering, so it is settled
  // before the three-way comparison.
  if (op == "==")
    return a == b;
  if (op == "!=")
    return a != b;
  return holds_for_order(op, zendro::compare(a, b));
}

// Visits each combination of iterator values that passes the filter, the last iterator running
// fastest. The visitor returns false to stop; the result is then false as well. It is true after a
// full pass, also when there was nothing to visit.
bool Evaluator::for_each_binding(const List& iterators, const Value* filter, Scope& scope,
                                 const BindingVisitor& visit) const {
  return bind_from(iterators, 0, filter, scope, visit);
}

bool Evaluator::bind_from(const List& iterators, std::size_t position, const Value* filter,
                          Scope& scope, const BindingVisitor& visit) const {
  if (position == iterators.size()) {
    // The filter is tested only once all iterators are bound, since it may name any of them. A
    // rejected combination returns true, because false would end the whole enumeration.
    if (filter != nullptr && !holds(*filter, scope))
      return true;
    return visit(scope);
  }
  const Value& entry = iterators[position];
  const Value& range = entry["range"];
  const std::string tuple_type = range_tuple_type(range);
  // The range is computed after the outer iterators are bound, so it may depend on them: i in 1..3
  // with j in i..3 gives 3 + 2 + 1 = 6 combinations.
  for (const Value& element : range_elements(range, scope)) {
    // Lives for one pass of the loop, so the binding is gone before the next element is bound and
    // also on the early return below.
    ScopedBinding bound(scope, Binding{entry["iterator"].as_str(), element, tuple_type});
    if (!bind_from(iterators, position + 1, filter, scope, visit))
      return false;
  }
  return true;
}

List Evaluator::range_elements(const Value& range, Scope& scope) const {
  const std::string& type = type_of(range);
  if (type == "range_specifier")
    return integer_range(range["start"], range["end"], scope);
  const std::string& name = range["name"].as_str();
  if (type == "named_range") {
    const Value* decl = declarations_.find(name);
    if (decl != nullptr && type_of(*decl) == "range_declaration_inline") {
      // The bounds of a declared range are evaluated without iterators, so an iterator that shares
      // a parameter's name cannot change them.
      Scope outer;
      return integer_range((*decl)["start"], (*decl)["end"], outer);
    }
    // A named range that is not an inline range declaration is read as a set; `set_elements`
    // throws if it is not one.
    return declarations_.set_elements(name);
  }
  if (type == "named_set" || type == "named_set_dimension") {
    return declarations_.set_elements(name);
  }
  throw zendro::ValueError("Unsupported range type: " + type);
}

// Integer ranges and plain sets give an empty type. Bindings carry this string so that a field
// access on the iterator can later find the field's position.
std::string Evaluator::range_tuple_type(const Value& range) const {
  if (type_of(range) == "range_specifier")
    return "";
  return declarations_.set_tuple_type(range["name"].as_str());
}

// Both ends are included: 2..4 gives 2, 3, 4. If the start exceeds the end the list is empty and
// not an error, so a sum over it is 0.
List Evaluator::integer_range(const Value& start, const Value& end, Scope& scope) const {
  const std::int64_t first = integral_bound(evaluate(start, scope));
  const std::int64_t last = integral_bound(evaluate(end, scope));
  List elements;
  for (std::int64_t k = first; k <= last; ++k)
    elements.emplace_back(k);
  return elements;
}

// Lists the elements of one parameter dimension in order, which is what gives positions in list
// data their meaning. The scope is empty because a declaration stands outside any iteration.
List Evaluator::dimension_elements(const Value& dimension) const {
  const std::string& type = type_of(dimension);
  Scope outer;
  if (type == "named_set_dimension")
    return declarations_.set_elements(dimension["name"].as_str());
  if (type == "range_index")
    return integer_range(dimension["start"], dimension["end"], outer);
  if (type == "named_range_dimension") {
    // Bounds held by the dimension itself are used only if both are present. Otherwise a range
    // node is made from the name, so that `range_elements` resolves it like any other named range.
    if (optional_child(dimension, "start") && optional_child(dimension, "end")) {
      return integer_range(dimension["start"], dimension["end"], outer);
    }
    Value range = Value::dict({{"type", "named_range"}, {"name", dimension["name"]}});
    return range_elements(range, outer);
  }
  throw zendro::ValueError("Unsupported dimension type: " + type);
}

Value Evaluator::literal(const Value& node, Scope&) const {
  return node["value"];
}

Value Evaluator::name(const Value& node, Scope& scope) const {
  return resolve_name(node["value"].as_str(), scope);
}

Value Evaluator::resolve_name(const std::string& id, Scope& scope) const {
  // The order of the lookups decides shadowing: an iterator hides a variable or parameter of the
  // same name.
  if (const Binding* binding = scope.find(id))
    return binding->value;
  if (declarations_.is_variable(id))
    return variable_value(id, Value());
  if (const Value* entry = declarations_.data(id))
    return *entry;
  throw zendro::ValueError("Unknown name '" + id + "'");
}

Value Evaluator::parenthesized(const Value& node, Scope& scope) const {
  return evaluate(node["expression"], scope);
}

Value Evaluator::uminus(const Value& node, Scope& scope) const {
  return zendro::negate(evaluate(node["value"], scope));
}

// This cannot recurse endlessly: it is reached only for not, and, or, which `holds` settles itself
// without evaluating the same node again.
Value Evaluator::logic(const Value& node, Scope& scope) const {
  return Value(holds(node, scope));
}

Value Evaluator::binop(const Value& node, Scope& scope) const {
  const std::string& op = node["op"].as_str();
  const Value left = evaluate(node["left"], scope);
  const Value right = evaluate(node["right"], scope);
  // A comparison gives a boolean value under the same tolerance rules as a constraint.
  if (is_comparison_op(op))
    return Value(compare(op, left, right));
  return arithmetic(op, left, right);
}

// A single index is the key itself and several form a tuple: x[1] gives 1, and x[1, "a"] gives (1,
// "a"). A single index that already is a tuple stays as it is, so x[t] with t = (1, 2) finds the
// same entry as x[1, 2].
Value Evaluator::index_key(const Value& indexed_name, Scope& scope) const {
  const List& indices = indexed_name["dimensions"].items();
  List values;
  values.reserve(indices.size());
  for (const Value& index : indices)
    values.push_back(index_value(index, scope));
  return values.size() == 1 ? values.front() : Value::tuple(std::move(values));
}

// Index nodes have types of their own, such as name_reference_index, which the handler table does
// not know, so they are dispatched here. Nested indices come back to this method: with i = 2, the
// index -(i + 1) gives -3. A comparison operator inside an index throws in `arithmetic`.
Value Evaluator::index_value(const Value& index, Scope& scope) const {
  const std::string& type = type_of(index);
  if (type == "name_reference_index") {
    return resolve_name(index["name"].as_str(), scope);
  }
  if (type == "number_literal_index" || type == "string_literal")
    return index["value"];
  if (type == "binop") {
    return arithmetic(index["op"].as_str(), index_value(index["left"], scope),
                      index_value(index["right"], scope));
  }
  if (type == "uminus")
    return zendro::negate(index_value(index["value"], scope));
  if (type == "parenthesized_expression")
    return index_value(index["expression"], scope);
  if (type == "tuple_literal")
    return tuple_literal(index, scope);
  if (type == "field_access_index")
    return field_of(index["base"], index["field"].as_str(), scope);
  throw zendro::NotImplementedError("Index type '" + type + "' is not supported by the oracle.");
}

Value Evaluator::indexed_name(const Value& node, Scope& scope) const {
  const std::string& id = node["name"].as_str();
  const Value* decl = declarations_.find(id);
  if (decl == nullptr)
    throw zendro::ValueError("Unknown name '" + id + "'");
  const Value key = index_key(node, scope);
  // The declared kind decides where the key is looked up: in the current point, in a tuple array
  // or in parameter data. Sets and unindexed variables end in the error below.
  const std::string& kind = type_of(*decl);
  if (kind == "dvar_indexed")
    return variable_value(id, key);
  if (kind == "tuple_array" || kind == "tuple_array_external")
    return tuple_array_entry(*decl, key);
  if (is_parameter_kind(kind))
    return parameter_entry(*decl, key);
  throw zendro::ValueError("'" + id + "' cannot be indexed");
}

// `id` must name a decision variable, which both callers establish from the declarations, as its
// index is used without a check. An unindexed variable is looked up under the default Value as its
// key.
Value Evaluator::variable_value(const std::string& id, const Value& key) const {
  if (variables_ == nullptr || point_ == nullptr) {
    throw zendro::ValueError("Decision variable '" + id + "' in a data-only expression");
  }
  const std::size_t index = *variables_->index_of(id);
  const Variable& variable = variables_->all()[index];
  const Value* position = variable.positions.find(key);
  if (position == nullptr) {
    throw zendro::ValueError("Variable '" + variable.reported_name(key) + "' does not exist");
  }
  // A point holds one row per variable and one cell per key, in the order given by `positions`.
  return (*point_)[index][static_cast<std::size_t>(position->as_int())];
}

Value Evaluator::parameter_entry(const Value& declaration, const Value& key) const {
  const std::string& id = declaration["name"].as_str();
  const Value* entry = declarations_.data(id);
  if (entry == nullptr)
    entry = optional_child(declaration, "value");
  if (entry == nullptr)
    throw zendro::ValueError("Parameter '" + id + "' has no data");
  const List& dimensions = declaration["dimensions"].items();
  // With one dimension the whole key is the only component, even if it is a tuple from a tuple
  // set. With two dimensions the key (1, 2) splits into 1 and 2.
  const List components = dimensions.size() == 1 ? List{key} : key.items();
  if (components.size() != dimensions.size()) {
    throw zendro::ValueError("Parameter '" + id + "' takes " + std::to_string(dimensions.size()) +
                             " indices, got " + key.repr());
  }
  // A KeyError names at most the part that failed at some depth; the error thrown instead shows
  // the parameter and the full key.
  try {
    return lookup_entry(*entry, dimensions, components, 0);
  } catch (const zendro::KeyError&) {
    throw zendro::ValueError("Parameter '" + id + "' has no entry for " + key.repr());
  }
}

// Consumes one component per level and looks at the data's shape anew each time, so a dict may
// hold lists and a list may hold dicts.
Value Evaluator::lookup_entry(const Value& entry, const List& dimensions, const List& components,
                              std::size_t depth) const {
  if (depth == components.size())
    return entry;
  if (entry.is_dict()) {
    // A dict may be keyed by all remaining components at once or be nested. For [1, 2], {(1, 2):
    // 5} matches here, while {1: {2: 5}} falls through to the step-by-step lookup. A single
    // remaining component needs no tuple.
    if (components.size() - depth > 1) {
      const Value rest =
          Value::tuple(List(components.begin() + static_cast<long>(depth), components.end()));
      if (const Value* whole = entry.find(rest))
        return *whole;
    }
    return lookup_entry(entry[components[depth]], dimensions, components, depth + 1);
  }
  if (!entry.is_sequence())
    throw zendro::KeyError(components[depth]);
  const List elements = dimension_elements(dimensions[depth]);
  if (const auto labelled = labelled_form(entry.items(), elements)) {
    // The depth stays the same because only the form has changed; the dict branch then consumes
    // the component, so this step cannot repeat on the same list.
    return lookup_entry(*labelled, dimensions, components, depth);
  }
  // Plain lists are indexed by the element's position and not by its value: over the dimension
  // 2..4, the list [10, 20, 30] gives 20 for index 3. A list shorter than the dimension fails only
  // for the elements it does not reach.
  const auto position = position_in(elements, components[depth]);
  if (!position || *position >= entry.size())
    throw zendro::KeyError(components[depth]);
  return lookup_entry(entry.items()[*position], dimensions, components, depth + 1);
}

Value Evaluator::tuple_array_entry(const Value& declaration, const Value& key) const {
  const std::string& id = declaration["name"].as_str();
  const Value* entry = declarations_.data(id);
  if (entry == nullptr)
    throw zendro::ValueError("Tuple array '" + id + "' has no data");
  // Dict data is looked up by key. List data has its rows in the order of the index set, so the
  // key's position there selects the row.
  if (entry->is_dict())
    return (*entry)[key];
  const List elements = declarations_.set_elements(declaration["index_set"].as_str());
  const auto position = position_in(elements, key);
  if (!position || *position >= entry->size()) {
    throw zendro::ValueError("Tuple array '" + id + "' has no entry for " + key.repr());
  }
  const Value& row = entry->items()[*position];
  // A row written as a list is returned as a tuple, the form that tuple-set elements have.
  return row.is_sequence() ? Value::tuple(row.items()) : row;
}

Value Evaluator::field_access(const Value& node, Scope& scope) const {
  return field_of(node["base"], node["field"].as_str(), scope);
}

Value Evaluator::field_of(const Value& base_node, const std::string& field, Scope& scope) const {
  const Value base = evaluate(base_node, scope);
  // A dict holds its fields by name, so the tuple type is needed only for a sequence, where the
  // field's name must become a position.
  if (base.is_dict())
    return base[Value(field)];
  if (!base.is_sequence()) {
    throw zendro::TypeError("Field '" + field + "' of a value that is not a tuple: " + base.repr());
  }
  return base.at(static_cast<std::int64_t>(
      declarations_.field_position(tuple_type_of(base_node, scope), field)));
}

// The tuple type is taken from what the base iterates over or indexes, and only when that
// says nothing from the node's own `sem_type`.
std::string Evaluator::tuple_type_of(const Value& base_node, Scope& scope) const {
  const std::string& type = type_of(base_node);
  if (type == "parenthesized_expression")
    return tuple_type_of(base_node["expression"], scope);
  if (type == "name") {
    const Binding* binding = scope.find(base_node["value"].as_str());
    // An iterator without a tuple type, such as one over an integer range, falls through to
    // `sem_type`.
    if (binding != nullptr && !binding->tuple_type.empty())
      return binding->tuple_type;
  }
  if (type == "indexed_name") {
    const Value* decl = declarations_.find(base_node["name"].as_str());
    if (decl != nullptr && optional_child(*decl, "tuple_type")) {
      return (*decl)["tuple_type"].as_str();
    }
  }
  if (const Value* sem_type = optional_child(base_node, "sem_type"))
    return sem_type->as_str();
  throw zendro::ValueError("Cannot tell the tuple type of a field-access base");
}

Value Evaluator::funcall(const Value& node, Scope& scope) const {
  const std::string& function = node["name"].as_str();
  const List& args = node["args"].items();
  // The argument count is part of the match, so sqrt with two arguments ends in the error below.
  if (args.size() == 1 && function == "sqrt") {
    return Value(std::sqrt(evaluate(args[0], scope).as_double()));
  }
  if (args.size() == 1 && function == "abs") {
    const Value x = evaluate(args[0], scope);
    // Works on the value itself and not on a double, so a non-negative argument is returned as it
    // came.
    return zendro::compare(x, Value(0)) < 0 ? zendro::negate(x) : x;
  }
  throw zendro::NotImplementedError("Function '" + function + "' is not supported by the oracle.");
}

namespace {

// An empty list throws, as there is no neutral value to return. The strict test keeps the first of
// equal values.
Value extremum(const List& values, bool smallest, const std::string& what) {
  if (values.empty())
    throw zendro::ValueError(what + " of nothing");
  Value best = values.front();
  for (const Value& value : values) {
    const int order = zendro::compare(value, best);
    if (smallest ? order < 0 : order > 0)
      best = value;
  }
  return best;
}

} // namespace

Value Evaluator::extremum_of_args(const Value& node, Scope& scope) const {
  List values;
  for (const Value& arg : node["args"].items())
    values.push_back(evaluate(arg, scope));
  const std::string& type = type_of(node);
  return extremum(values, type == "minl", type);
}

// Only the chosen branch is evaluated, so i > 1 ? a[i - 1] : 0 does not look up a[0] for i = 1.
Value Evaluator::conditional(const Value& node, Scope& scope) const {
  return holds(node["condition"], scope) ? evaluate(node["then"], scope)
                                         : evaluate(node["else"], scope);
}

Value Evaluator::sum(const Value& node, Scope& scope) const {
  // The integer 0 is the result when the ranges are empty or the filter rejects every combination.
  Value total(0);
  for_each_binding(node["iterators"].items(), optional_child(node, "index_constraint"), scope,
                   [&](Scope& inner) {
                     total = zendro::add(total, evaluate(node["expression"], inner));
                     // Returning true visits all combinations, which is why the result of the
                     // enumeration can be ignored.
                     return true;
                   });
  return total;
}

// Collects all values before comparing them. Unlike a sum, an aggregate with no accepted
// combination throws.
Value Evaluator::aggregate_extremum(const Value& node, Scope& scope) const {
  List values;
  for_each_binding(node["iterators"].items(), optional_child(node, "index_constraint"), scope,
                   [&](Scope& inner) {
                     values.push_back(evaluate(node["expression"], inner));
                     return true;
                   });
  const std::string& type = type_of(node);
  return extremum(values, type == "min_agg", type);
}

// Elements are evaluated in the current scope: with i = 2, the literal (i, i + 1) gives (2, 3).
// `index_value` uses this handler as well, so a tuple written as an index is built in the same
// way.
Value Evaluator::tuple_literal(const Value& node, Scope& scope) const {
  List elements;
  for (const Value& element : node["elements"].items()) {
    elements.push_back(evaluate(element, scope));
  }
  return Value::tuple(std::move(elements));
}

} // namespace e2e
