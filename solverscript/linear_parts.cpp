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

// A missing side means no known bound, and scaling keeps it missing.
std::optional<double> scaled_side(std::optional<double> side, double factor) {
  return side ? std::optional<double>(*side * factor) : std::nullopt;
}

BoundPair scaled_range(const BoundPair& range, double factor) {
  BoundPair scaled{scaled_side(range.lower, factor), scaled_side(range.upper, factor)};
  // A negative factor turns the range round: [2, 5] times -1 gives -2 and -5, which must be
  // swapped to [-5, -2]. A missing bound changes sides in the same way.
  if (factor < 0)
    std::swap(scaled.lower, scaled.upper);
  return scaled;
}

std::optional<double> sum_of(std::optional<double> a, std::optional<double> b) {
  return a && b ? std::optional<double>(*a + *b) : std::nullopt;
}

// Cancelled terms must go, because callers read an empty map as no such variable and
// solved_for_float counts the entries.
void drop_zeros(std::map<std::string, double>& terms) {
  std::erase_if(terms, [](const auto& entry) { return entry.second == 0.0; });
}

LinearParts constant_parts(double value) {
  LinearParts parts;
  parts.offset = value;
  parts.range = {value, value};
  return parts;
}

// One integer variable, or a truth value, as the term `text`.
LinearParts integer_term(const std::string& text, const LinearBounds& range) {
  LinearParts parts;
  // The text is the key under which equal terms meet, so the same element on both sides of a
  // difference cancels in combined.
  parts.integers[text] = 1.0;
  parts.range = range.value_or(BoundPair{});
  parts.constant = false;
  return parts;
}

LinearParts scaled(LinearParts parts, double factor) {
  for (std::map<std::string, double>* terms : {&parts.floats, &parts.integers}) {
    for (auto& [key, coefficient] : *terms)
      coefficient *= factor;
    drop_zeros(*terms);
  }
  parts.offset *= factor;
  if (parts.generators) {
    for (double& g : *parts.generators)
      g *= factor;
  }
  parts.range = scaled_range(parts.range, factor);
  return parts;
}

// `parts` divided by `divisor`; its lattice is kept only where every division is exact.
LinearParts divided(LinearParts parts, double divisor) {
  std::optional<std::vector<double>> numbers = parts.lattice();
  const bool exact = numbers && std::all_of(numbers->begin(), numbers->end(),
                                            [&](double g) { return g / divisor * divisor == g; });
  // The lattice was read above because this call consumes parts. If it is dropped afterwards,
  // lattice() gives nothing and _strict_margin has to find its step another way.
  parts = scaled(std::move(parts), 1.0 / divisor);
  if (!exact)
    parts.generators = std::nullopt;
  return parts;
}

// Every product of a number of one lattice with one of the other: the products of the two
// sides' values are integer combinations of these.
std::optional<std::vector<double>> products(const std::optional<std::vector<double>>& a,
                                            const std::optional<std::vector<double>>& b) {
  // The size is checked before multiplying, so lists of 100 and 50 numbers, with 5000 products,
  // are refused without building them.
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
  // A side with one known value scales the other and keeps its terms by name, so they can still
  // cancel later. The route further down loses the names and keeps only numbers.
  if (std::optional<double> factor = left.value())
    return scaled(right, *factor);
  if (std::optional<double> factor = right.value())
    return scaled(left, *factor);
  if (!left.constant && !right.constant)
    return std::nullopt; // a product of variables
  const LinearParts& factor = left.constant ? left : right;
  const LinearParts& other = left.constant ? right : left;
  if (!other.floats.empty())
    return std::nullopt; // the coefficient of a float is no one number
  LinearParts parts;
  // Data values {2, 3} times 4n + 6 give the products 8, 12, 12 and 18, whose common step is 2;
  // zero entries do not matter to lattice_step.
  parts.generators = products(factor.lattice(), other.lattice());
  parts.range = product(factor.range, other.range);
  parts.constant = other.constant;
  return parts;
}

// The distinct numbers among the leaves of a data value, in their order; nothing when a leaf is
// not a number or there are too many.
std::optional<std::vector<double>> data_numbers(const Value& data) {
  std::vector<double> numbers;
  std::set<double> seen;
  // An explicit stack walks nested data without recursion. Only the values of a dict are followed,
  // not its keys.
  std::vector<const Value*> pending{&data};
  while (!pending.empty()) {
    const Value* value = pending.back();
    pending.pop_back();
    if (value->is_number() || value->is_bool()) {
      const double number = value->as_double();
      // This must precede the insertion, since a NaN has no place in the ordering of the set.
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

// A binop node can also hold a comparison, so the operator has to be checked before the node is
// read as arithmetic.
bool is_arithmetic_link(const Value& node) {
  return is_type(node, "binop") && text_is_one_of(node.get("op"), {"+", "-", "*", "/"});
}

} // namespace

std::optional<double> LinearParts::value() const {
  // The offset is the whole value only when nothing else contributes. After x - x the terms are
  // gone but constant is still false, so the result is not taken as a known factor.
  if (!constant || !integers.empty() || !generators || !generators->empty())
    return std::nullopt;
  return offset;
}

std::optional<std::vector<double>> LinearParts::lattice() const {
  if (!generators)
    return std::nullopt;
  // The value is an integer combination of these numbers as long as there are no floats, which
  // callers must check themselves. 2n + 4m + 6 gives 2, 4 and 6, so its step is 2.
  std::vector<double> numbers = *generators;
  for (const auto& [text, coefficient] : integers)
    numbers.push_back(coefficient);
  numbers.push_back(offset);
  return numbers;
}

// Moves the integer coefficients into the generators, so the step survives while the terms can no
// longer cancel by name. With no generators the lattice was unknown already and stays so.
LinearParts LinearParts::detached() const {
  LinearParts parts = *this;
  parts.integers.clear();
  if (parts.generators) {
    for (const auto& [text, coefficient] : integers)
      parts.generators->push_back(coefficient);
  }
  return parts;
}

std::optional<std::pair<std::string, LinearParts>> solved_for_float(const LinearParts& parts) {
  if (parts.floats.size() != 1)
    return std::nullopt;
  const auto [key, coefficient] = *parts.floats.begin();
  LinearParts rest = parts;
  rest.floats.clear();
  // Reads parts as equal to zero and solves for its one float. For 2f - 6n + 4 the rest -6n + 4 is
  // divided by -2, which gives f = 3n - 2. The coefficient is not zero as long as drop_zeros has
  // run.
  return std::pair{key, divided(std::move(rest), -coefficient)};
}

// The iterator ranges are copied, so sum can add its own iterators to a reader without touching
// the generator's. key_of may be empty; a float that is not determined then makes the whole
// reading fail.
LinearPartsReader::LinearPartsReader(const GurobiCodeGenerator& gen, FloatKey key_of)
    : gen_(gen), key_of_(std::move(key_of)), iterator_ranges_(gen._iterator_ranges) {}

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
  // The left chain is walked in a loop, so a long a + b + c + ... does not deepen the recursion;
  // only right operands recurse. Links are applied from left to right, as - and / require.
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
    std::optional<double> divisor = right.value();
    if (!divisor || *divisor == 0.0)
      return std::nullopt;
    return divided(std::move(left), *divisor);
  }
  const double sign = op == "-" ? -1.0 : 1.0;
  for (const auto& [key, coefficient] : right.floats)
    left.floats[key] += sign * coefficient;
  for (const auto& [text, coefficient] : right.integers)
    left.integers[text] += sign * coefficient;
  drop_zeros(left.floats);
  drop_zeros(left.integers);
  left.offset += sign * right.offset;
  // The sum has a known lattice only if both sides do, since one unknown part could take any
  // value.
  if (left.generators && right.generators) {
    left.generators->insert(left.generators->end(), right.generators->begin(),
                            right.generators->end());
  } else {
    left.generators = std::nullopt;
  }
  // [0, 10] minus [2, 5] adds [-5, -2] and gives [-5, 8]. Cancelled terms do not narrow this: x -
  // x with x in [0, 1] still gets [-1, 1], so the range is an outer bound.
  const BoundPair other = scaled_range(right.range, sign);
  left.range = {sum_of(left.range.lower, other.lower), sum_of(left.range.upper, other.upper)};
  left.constant = left.constant && right.constant;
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
    return integer_term(node.repr(), BoundPair{0.0, 1.0});
  // Iterators are tried before declarations and data, so a name that iterator_values recognizes is
  // not looked up as either.
  if (std::optional<LinearParts> values = iterator_values(gen_, iterator_ranges_, node))
    return values;
  if (is_type(node, "name") || is_type(node, "indexed_name")) {
    if (const Value* decl = variable_declaration(gen_, node))
      return variable(node, *decl);
    return data(node);
  }
  return std::nullopt;
}

std::optional<LinearParts> LinearPartsReader::variable(const Value& node, const Value& decl) const {
  if (is_integer_variable(decl))
    return integer_term(node.repr(), gen_._linear_bounds_safe(node));
  // The key of the single element is tried before the base name, so an entry for one element wins
  // over one for the whole variable.
  for (const std::optional<std::string>& key : {element_key(node), variable_base_name(node)}) {
    auto found = key ? gen_._determined_floats.find(*key) : gen_._determined_floats.end();
    if (found != gen_._determined_floats.end()) {
      LinearParts parts = found->second;
      // The stored parts supply the lattice, but the bounds are taken afresh for this node.
      parts.range = gen_._linear_bounds_safe(node).value_or(BoundPair{});
      parts.constant = false;
      return parts;
    }
  }
  std::optional<std::string> key = key_of_ ? key_of_(node) : std::nullopt;
  if (!key)
    return std::nullopt;
  LinearParts parts;
  parts.floats[*key] = 1.0;
  parts.constant = false;
  return parts;
}

std::optional<LinearParts> LinearPartsReader::data(const Value& node) const {
  std::optional<std::string> name = variable_base_name(node);
  const Value* entry =
      name && gen_.data_dict.is_dict() ? gen_.data_dict.find(Value(*name)) : nullptr;
  if (entry == nullptr)
    return std::nullopt;
  // The whole entry is read whatever the index, so p[i] stands for any number in p. A table with
  // the same number everywhere counts as a constant; one with 2, 4 and 6 has step 2 and range [2,
  // 6].
  std::optional<std::vector<double>> numbers = data_numbers(*entry);
  if (!numbers || numbers->empty())
    return std::nullopt;
  if (numbers->size() == 1)
    return constant_parts(numbers->front());
  LinearParts parts;
  const auto [least, greatest] = std::minmax_element(numbers->begin(), numbers->end());
  parts.range = {*least, *greatest};
  parts.generators = std::move(numbers);
  return parts;
}

std::optional<LinearParts> LinearPartsReader::sum(const Value& node) const {
  // Works on a copy, so the sum's iterators are known inside its body and vanish afterwards.
  LinearPartsReader body = *this;
  for (const Value& entry : node.get("iterators", Value::list()).items())
    body.iterator_ranges_[entry["iterator"].as_str()] = entry["range"];
  std::optional<LinearParts> inner = body.read(node.get("expression"));
  if (!inner || !inner->floats.empty())
    return std::nullopt;
  // Its terms name elements by the sum's own iterators: only their numbers count outside it.
  LinearParts parts;
  parts.generators = inner->lattice();
  // The inner range covers one term only, so the bounds are asked for the sum as a whole.
  parts.range = gen_._linear_bounds_safe(node).value_or(BoundPair{});
  parts.constant = inner->constant;
  return parts;
}

Margin GurobiCodeGenerator::_strict_margin(const Value& left_node, const Value& right_node) const {
  std::optional<LinearParts> parts = LinearPartsReader(*this).difference(left_node, right_node);
  std::optional<double> step;
  if (parts && parts->floats.empty()) {
    if (std::optional<std::vector<double>> numbers = parts->lattice()) {
      // A difference that is always zero is apart from any other value by any step.
      const bool always_zero =
          std::all_of(numbers->begin(), numbers->end(), [](double n) { return n == 0.0; });
      // lattice_step gives nothing when all numbers are zero, so that case is handled here. For 2n
      // > 5 the numbers 2 and -5 give step 1; for 2n > 4, 2 and -4 give step 2.
      step = always_zero ? 1.0 : lattice_step(*numbers);
    }
  }
  // Integral sides that could not be split, such as a product of two integer variables, still
  // differ by whole numbers.
  if (!step && _is_integral_expression(left_node) && _is_integral_expression(right_node))
    step = 1.0;
  return step ? step_margin(*step) : Margin{};
}

Margin step_margin(double step) {
  // Margin and room add up to one step. Step 2 gives margin 1.5 and room 0.5: the neighbour at
  // distance 2 clears the margin by 0.5, and a difference of 0 may drift by 0.5, so solver
  // tolerances do not blur the two cases.
  const double margin = step * 0.75;
  return {margin, float_text(margin), step / 4};
}

} // namespace solverscript
