// Linear expressions split into undetermined continuous variables and a rest the integers
// determine; the margin of strict comparisons from the step of the rest's values.
#include "solverscript/linear_parts.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "solverscript/bound_analysis.hpp"
#include "solverscript/lattice.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

using namespace analysis;

// Distinct numbers a lattice is kept with at most; past this its step is not worked out.
constexpr std::size_t kMaxGenerators = 4096;

std::optional<double> scaled_side(std::optional<double> side, double factor) {
  return side ? std::optional<double>(*side * factor) : std::nullopt;
}

BoundPair scaled_range(const BoundPair& range, double factor) {
  BoundPair scaled{scaled_side(range.lower, factor), scaled_side(range.upper, factor)};
  if (factor < 0)
    std::swap(scaled.lower, scaled.upper);
  return scaled;
}

std::optional<double> sum_of(std::optional<double> a, std::optional<double> b) {
  return a && b ? std::optional<double>(*a + *b) : std::nullopt;
}

LinearParts constant_parts(double value) {
  LinearParts parts;
  parts.generators = std::vector<double>{value};
  parts.range = {value, value};
  parts.value = value;
  return parts;
}

// Values that are whole integers within their interval: a binary or an integer variable.
LinearParts integer_parts(const LinearBounds& range) {
  LinearParts parts;
  parts.generators = std::vector<double>{1.0};
  parts.range = range.value_or(BoundPair{});
  parts.constant = false;
  parts.value = std::nullopt;
  return parts;
}

LinearParts scaled(LinearParts parts, double factor) {
  for (auto& [key, coefficient] : parts.floats)
    coefficient *= factor;
  std::erase_if(parts.floats, [](const auto& entry) { return entry.second == 0.0; });
  if (parts.generators) {
    for (double& g : *parts.generators)
      g *= factor;
  }
  parts.range = scaled_range(parts.range, factor);
  parts.value = scaled_side(parts.value, factor);
  return parts;
}

// The generators divided by `divisor`, when every division is exact.
std::optional<std::vector<double>> divided(const std::optional<std::vector<double>>& generators,
                                           double divisor) {
  if (!generators)
    return std::nullopt;
  std::vector<double> result;
  for (double g : *generators) {
    const double quotient = g / divisor;
    if (quotient * divisor != g)
      return std::nullopt;
    result.push_back(quotient);
  }
  return result;
}

// Every product of a generator of one side with one of the other: the products of the two
// sides' values are integer combinations of these.
std::optional<std::vector<double>> products(const std::optional<std::vector<double>>& a,
                                            const std::optional<std::vector<double>>& b) {
  if (!a || !b || a->size() * b->size() > kMaxGenerators)
    return std::nullopt;
  std::vector<double> result;
  for (double x : *a) {
    for (double y : *b)
      result.push_back(x * y);
  }
  return result;
}

std::optional<LinearParts> product_of(const LinearParts& left, const LinearParts& right) {
  if (left.constant && left.value)
    return scaled(right, *left.value);
  if (right.constant && right.value)
    return scaled(left, *right.value);
  if (!left.constant && !right.constant)
    return std::nullopt; // a product of variables
  const LinearParts& factor = left.constant ? left : right;
  const LinearParts& other = left.constant ? right : left;
  if (!other.floats.empty())
    return std::nullopt; // the coefficient of a float is no one number
  LinearParts parts;
  parts.generators = products(factor.generators, other.generators);
  parts.range = product(factor.range, other.range);
  parts.constant = other.constant;
  parts.value = std::nullopt;
  return parts;
}

// The distinct numbers among the leaves of a data value, in their order; nothing when a leaf is
// not a number or there are too many.
std::optional<std::vector<double>> data_numbers(const Value& data) {
  std::vector<double> numbers;
  std::set<double> seen;
  std::vector<const Value*> pending{&data};
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    if (value->is_number() || value->is_bool()) {
      const double number = value->as_double();
      if (!std::isfinite(number))
        return std::nullopt;
      if (seen.insert(number).second)
        numbers.push_back(number);
      if (numbers.size() > kMaxGenerators)
        return std::nullopt;
    } else if (value->is_sequence()) {
      for (const Value& item : value->items())
        pending.push_back(&item);
    } else if (value->is_dict()) {
      for (const auto& [key, item] : value->as_dict())
        pending.push_back(&item);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

bool is_truth_value(const Value& node) {
  return is_comparison_record(node) || is_not_equal_record(node) || is_type(node, "and") ||
         is_type(node, "or") || is_type(node, "not");
}

bool is_arithmetic_link(const Value& node) {
  return is_type(node, "binop") && text_is_one_of(node.get("op"), {"+", "-", "*", "/"});
}

} // namespace

std::optional<std::pair<std::string, LinearParts>> solved_for_float(const LinearParts& parts) {
  if (parts.floats.size() != 1)
    return std::nullopt;
  const auto& [key, coefficient] = *parts.floats.begin();
  LinearParts rest = parts;
  rest.floats.clear();
  std::optional<std::vector<double>> generators = divided(rest.generators, -coefficient);
  LinearParts values = scaled(std::move(rest), -1.0 / coefficient);
  values.generators = std::move(generators);
  return std::pair{key, std::move(values)};
}

LinearPartsReader::LinearPartsReader(const GurobiCodeGenerator& gen, FloatKey key_of)
    : gen_(gen), key_of_(std::move(key_of)) {}

std::optional<LinearParts> LinearPartsReader::difference(const Value& left,
                                                         const Value& right) const {
  std::optional<LinearParts> l = read(left);
  std::optional<LinearParts> r = read(right);
  if (!l || !r)
    return std::nullopt;
  return combined("-", std::move(*l), *r);
}

std::optional<LinearParts> LinearPartsReader::read(const Value& node) const {
  if (!is_arithmetic_link(node))
    return leaf(node);
  LeftChain chain = left_chain(node, is_arithmetic_link);
  std::optional<LinearParts> parts = leaf(*chain.first);
  for (const Value* link : chain.links) {
    if (!parts)
      return std::nullopt;
    std::optional<LinearParts> right = read(link->get("right"));
    if (!right)
      return std::nullopt;
    parts = combined(link->get("op").as_str(), std::move(*parts), *right);
  }
  return parts;
}

std::optional<LinearParts> LinearPartsReader::combined(const std::string& op, LinearParts left,
                                                       const LinearParts& right) const {
  if (op == "*")
    return product_of(left, right);
  if (op == "/") {
    if (!right.constant || !right.value || *right.value == 0.0)
      return std::nullopt;
    std::optional<std::vector<double>> generators = divided(left.generators, *right.value);
    LinearParts parts = scaled(std::move(left), 1.0 / *right.value);
    parts.generators = std::move(generators);
    return parts;
  }
  const double sign = op == "-" ? -1.0 : 1.0;
  for (const auto& [key, coefficient] : right.floats)
    left.floats[key] += sign * coefficient;
  std::erase_if(left.floats, [](const auto& entry) { return entry.second == 0.0; });
  if (left.generators && right.generators) {
    left.generators->insert(left.generators->end(), right.generators->begin(),
                            right.generators->end());
  } else {
    left.generators = std::nullopt;
  }
  const BoundPair other = scaled_range(right.range, sign);
  left.range = {sum_of(left.range.lower, other.lower), sum_of(left.range.upper, other.upper)};
  left.constant = left.constant && right.constant;
  left.value = sum_of(left.value, scaled_side(right.value, sign));
  return left;
}

std::optional<LinearParts> LinearPartsReader::leaf(const Value& node) const {
  if (is_type(node, "number")) {
    std::optional<double> value = number_value(node.get("value"));
    return value ? std::optional<LinearParts>(constant_parts(*value)) : std::nullopt;
  }
  if (is_type(node, "boolean_literal"))
    return constant_parts(node.get("value").truthy() ? 1.0 : 0.0);
  if (is_type(node, "parenthesized_expression"))
    return read(node.get("expression"));
  if (is_type(node, "uminus")) {
    std::optional<LinearParts> inner = read(node.get("value"));
    return inner ? std::optional<LinearParts>(scaled(std::move(*inner), -1.0)) : std::nullopt;
  }
  if (is_type(node, "sum"))
    return sum(node);
  if (is_truth_value(node))
    return integer_parts(BoundPair{0.0, 1.0});
  if (is_type(node, "name") || is_type(node, "indexed_name")) {
    if (const Value* decl = variable_declaration(gen_, node))
      return variable(node, *decl);
    return data(node);
  }
  return std::nullopt;
}

std::optional<LinearParts> LinearPartsReader::variable(const Value& node, const Value& decl) const {
  if (is_integer_variable(decl))
    return integer_parts(gen_._linear_bounds_safe(node));
  for (const std::optional<std::string>& key : {element_key(node), variable_base_name(node)}) {
    auto found = key ? gen_._determined_floats.find(*key) : gen_._determined_floats.end();
    if (found != gen_._determined_floats.end()) {
      LinearParts parts = integer_parts(gen_._linear_bounds_safe(node));
      parts.generators = found->second;
      return parts;
    }
  }
  std::optional<std::string> key = key_of_ ? key_of_(node) : std::nullopt;
  if (!key)
    return std::nullopt;
  LinearParts parts;
  parts.floats[*key] = 1.0;
  parts.constant = false;
  parts.value = std::nullopt;
  return parts;
}

std::optional<LinearParts> LinearPartsReader::data(const Value& node) const {
  std::optional<std::string> name = variable_base_name(node);
  const Value* entry =
      name && gen_.data_dict.is_dict() ? gen_.data_dict.find(Value(*name)) : nullptr;
  if (entry == nullptr)
    return std::nullopt;
  std::optional<std::vector<double>> numbers = data_numbers(*entry);
  std::optional<BoundPair> range = data_range(*entry);
  if (!numbers || !range || numbers->empty())
    return std::nullopt;
  if (numbers->size() == 1)
    return constant_parts(numbers->front());
  LinearParts parts;
  parts.generators = std::move(numbers);
  parts.range = *range;
  parts.value = std::nullopt;
  return parts;
}

std::optional<LinearParts> LinearPartsReader::sum(const Value& node) const {
  std::optional<LinearParts> inner = read(node.get("expression"));
  if (!inner || !inner->floats.empty())
    return std::nullopt;
  LinearParts parts;
  parts.generators = std::move(inner->generators);
  parts.range = gen_._linear_bounds_safe(node).value_or(BoundPair{});
  parts.constant = inner->constant;
  parts.value = std::nullopt;
  return parts;
}

Margin GurobiCodeGenerator::_strict_margin(const Value& left_node, const Value& right_node) const {
  std::optional<LinearParts> parts = LinearPartsReader(*this).difference(left_node, right_node);
  std::optional<double> step;
  if (parts && parts->floats.empty() && parts->generators)
    step = lattice_step(*parts->generators);
  if (!step && _is_integral_expression(left_node) && _is_integral_expression(right_node))
    step = 1.0;
  return step ? step_margin(*step) : Margin{};
}

Margin step_margin(double step) {
  const double margin = step * 0.75;
  return {margin, float_text(margin), step / 4};
}

} // namespace solverscript
