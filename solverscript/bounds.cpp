// Bound analysis: constant bounds that rows state for whole variables, declared bounds, data
// bounds and interval bounds of linear expressions. Every big-M is sized from these.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "solverscript/data_shapes.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

std::optional<double> number_value(const Value& value) {
  if (value.is_number() || value.is_bool())
    return value.as_double();
  if (value.is_str()) {
    try {
      std::size_t used = 0;
      double parsed = std::stod(value.as_str(), &used);
      if (used == value.as_str().size())
        return parsed;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> variable_base_name(const Value& node) {
  Value name = is_type(node, "name")           ? node.get("value")
               : is_type(node, "indexed_name") ? node.get("name")
                                               : Value();
  if (!name.is_str())
    return std::nullopt;
  return name.as_str();
}

// The name of one element of an indexed variable whose indices are all literals, such as
// "y[1]" or "y['a']"; nothing for any other node.
std::optional<std::string> element_key(const Value& node) {
  if (!is_type(node, "indexed_name") || !node.get("name").is_str() ||
      !node.get("dimensions").is_sequence())
    return std::nullopt;
  std::string key = node.get("name").as_str() + "[";
  const char* separator = "";
  for (const Value& index : node.get("dimensions").items()) {
    if (!is_type(index, "number_literal_index") && !is_type(index, "string_literal"))
      return std::nullopt;
    key += separator + index.get("value").repr();
    separator = ",";
  }
  return key + "]";
}

// The declaration of the decision variable a node names, or null.
const Value* variable_declaration(const GurobiCodeGenerator& gen, const Value& node) {
  if (!is_type(node, "name") && !is_type(node, "indexed_name"))
    return nullptr;
  const Value* decl = gen._find_declaration_by_name(*variable_base_name(node));
  return decl != nullptr && decl->contains("var_type") ? decl : nullptr;
}

bool is_integer_variable(const Value& decl) {
  return text_is_one_of(decl.get("var_type"), {"int", "int+", "boolean"});
}

// The numbers of the expression over integer variables that a row sets a continuous variable
// (or its element) equal to; nothing when no row does.
std::optional<std::vector<double>> fixed_float_terms(const GurobiCodeGenerator& gen,
                                                     const Value& node) {
  for (const std::optional<std::string>& key : {element_key(node), variable_base_name(node)}) {
    if (!key)
      continue;
    auto found = gen._fixed_float_terms.find(*key);
    if (found != gen._fixed_float_terms.end())
      return found->second;
  }
  return std::nullopt;
}

// The coefficients and constants of a linear expression over integer variables (and
// continuous ones fixed to such expressions) whose numbers are all written in the model;
// nothing for any other expression.
std::optional<std::vector<double>> integer_lattice_terms(const GurobiCodeGenerator& gen,
                                                         const Value& node) {
  if (is_type(node, "number")) {
    std::optional<double> value = number_value(node.get("value"));
    return value ? std::optional<std::vector<double>>(std::vector<double>{*value}) : std::nullopt;
  }
  if (const Value* decl = variable_declaration(gen, node)) {
    if (is_integer_variable(*decl))
      return std::vector<double>{1.0};
    return fixed_float_terms(gen, node);
  }
  if (is_type(node, "parenthesized_expression"))
    return integer_lattice_terms(gen, node.get("expression"));
  if (is_type(node, "uminus"))
    return integer_lattice_terms(gen, node.get("value"));
  if (!is_type(node, "binop") || !text_is_one_of(node.get("op"), {"+", "-", "*"}))
    return std::nullopt;
  std::optional<std::vector<double>> left = integer_lattice_terms(gen, node.get("left"));
  std::optional<std::vector<double>> right = integer_lattice_terms(gen, node.get("right"));
  if (!left || !right)
    return std::nullopt;
  if (node.get("op") != Value("*")) {
    left->insert(left->end(), right->begin(), right->end());
    return left;
  }
  // A product scales the other side's terms by a number written as one.
  const bool left_number = is_type(unwrap_parentheses(node.get("left")), "number");
  const bool right_number = is_type(unwrap_parentheses(node.get("right")), "number");
  if (!left_number && !right_number)
    return std::nullopt;
  double factor = left_number ? left->front() : right->front();
  std::vector<double> scaled = left_number ? *right : *left;
  for (double& term : scaled)
    term *= factor;
  return scaled;
}

// An enclosing forall loop as the collection pass sees it.
struct OpenLoop {
  std::string iterator;
  Value range;
};

// A loop range that runs over exactly the members of a declared dimension.
bool range_covers_dimension(const Value& range, const Value& dimension) {
  std::string name = dimension.get("name").is_str() ? dimension.get("name").as_str() : "";
  if (is_type(dimension, "named_set_dimension")) {
    return (is_type(range, "named_set") || is_type(range, "named_set_dimension")) &&
           range.get("name") == Value(name);
  }
  if (is_type(dimension, "named_range_dimension"))
    return is_type(range, "named_range") && range.get("name") == Value(name);
  if (is_type(dimension, "range_index")) {
    return is_type(range, "range_specifier") && range.get("start") == dimension.get("start") &&
           range.get("end") == dimension.get("end");
  }
  return false;
}

// A bound expression (numbers, scalar data, + - *) evaluated from the data; nothing when it
// reads anything else.
std::optional<double> data_bound_value(const GurobiCodeGenerator& gen, const Value& expr) {
  if (is_type(expr, "number"))
    return number_value(expr.get("value"));
  if (is_type(expr, "name") && expr.get("value").is_str() && gen.data_dict.is_dict()) {
    const Value* decl = gen._find_declaration_by_name(expr.get("value").as_str());
    const Value* data = gen.data_dict.find(expr.get("value"));
    if (decl == nullptr || decl->contains("var_type") || data == nullptr || !data->is_number())
      return std::nullopt;
    return data->as_double();
  }
  if (is_type(expr, "binop") && text_is_one_of(expr.get("op"), {"+", "-", "*"})) {
    std::optional<double> left = data_bound_value(gen, expr.get("left"));
    std::optional<double> right = data_bound_value(gen, expr.get("right"));
    if (!left || !right)
      return std::nullopt;
    const std::string op = expr.get("op").as_str();
    return op == "+" ? *left + *right : op == "-" ? *left - *right : *left * *right;
  }
  return std::nullopt;
}

bool bounds_known_non_empty(const GurobiCodeGenerator& gen, const Value& start, const Value& end) {
  std::optional<double> first = data_bound_value(gen, start);
  std::optional<double> last = data_bound_value(gen, end);
  return first && last && std::trunc(*first) <= std::trunc(*last);
}

bool set_known_non_empty(const GurobiCodeGenerator& gen, const std::string& name) {
  const Value* decl = gen._find_declaration_by_name(name);
  if (decl == nullptr)
    return false;
  if (decl->get("value").is_sequence())
    return decl->get("value").size() > 0;
  const Value* data = gen.data_dict.is_dict() ? gen.data_dict.find(Value(name)) : nullptr;
  if (data == nullptr)
    return false;
  const Value& elements = unwrap_elements(*data);
  return (elements.is_sequence() || elements.is_dict()) && elements.size() > 0;
}

// A loop range that the data shows to have at least one member. A range that reads an
// enclosing iterator, or anything the data does not settle, may be empty.
bool range_known_non_empty(const GurobiCodeGenerator& gen, const Value& range) {
  if (is_type(range, "range_specifier"))
    return bounds_known_non_empty(gen, range.get("start"), range.get("end"));
  if (!range.get("name").is_str())
    return false;
  const std::string name = range.get("name").as_str();
  if (is_type(range, "named_range")) {
    const Value* decl = gen._find_declaration_by_name(name, &kRangeDeclarationKinds);
    return decl != nullptr && bounds_known_non_empty(gen, decl->get("start"), decl->get("end"));
  }
  if (is_type(range, "named_set") || is_type(range, "named_set_dimension"))
    return set_known_non_empty(gen, name);
  return false;
}

// A row about var_node bounds every element of the variable: its indices are distinct
// unfiltered loop variables that run over the declared dimensions (none for a scalar), and
// every other enclosing loop is known to run at least once. A loop that may run zero times
// states nothing.
bool bounds_whole_variable(const GurobiCodeGenerator& gen, const Value& var_node,
                           const std::vector<OpenLoop>& loops) {
  std::vector<std::string> used;
  if (is_type(var_node, "indexed_name")) {
    const Value* decl = gen._find_declaration_by_name(var_node.get("name").str());
    if (decl == nullptr || !is_type(*decl, "dvar_indexed"))
      return false;
    const Value dims = decl->get("dimensions");
    const Value indices = var_node.get("dimensions");
    if (!dims.is_sequence() || !indices.is_sequence() || dims.size() != indices.size())
      return false;
    for (std::size_t k = 0; k < dims.size(); ++k) {
      const Value& index = indices.items()[k];
      if (!is_type(index, "name_reference_index") || !index.get("name").is_str())
        return false;
      const std::string iterator = index.get("name").as_str();
      if (std::find(used.begin(), used.end(), iterator) != used.end())
        return false;
      used.push_back(iterator);
      auto loop = std::find_if(loops.begin(), loops.end(),
                               [&](const OpenLoop& l) { return l.iterator == iterator; });
      if (loop == loops.end() || !range_covers_dimension(loop->range, dims.items()[k]))
        return false;
    }
  } else if (!is_type(var_node, "name")) {
    return false;
  }
  return std::all_of(loops.begin(), loops.end(), [&](const OpenLoop& loop) {
    return std::find(used.begin(), used.end(), loop.iterator) != used.end() ||
           range_known_non_empty(gen, loop.range);
  });
}

struct BoundCollector {
  GurobiCodeGenerator& gen;

  void walk(const Value& node, std::vector<OpenLoop>& loops) {
    if (!node.is_dict())
      return;
    if (is_type(node, "constraint")) {
      visit_row(node, loops);
    } else if (is_type(node, "forall_constraint")) {
      // A filtered loop reaches only some elements: its rows bound none of them all.
      if (!node.get("index_constraint").is_none())
        return;
      std::size_t depth = loops.size();
      // An entry of another form is a loop that matches no index and may be empty.
      for (const Value& entry : node.get("iterators", Value::list()).items()) {
        bool named = entry.is_dict() && entry.get("iterator").is_str();
        loops.push_back(
            {named ? entry.get("iterator").as_str() : "", named ? entry.get("range") : Value()});
      }
      if (node.contains("constraint"))
        walk(node["constraint"], loops);
      if (node.contains("constraints")) {
        for (const Value& child : node["constraints"].items())
          walk(child, loops);
      }
      loops.resize(depth);
    }
  }

  // A row `variable op expression` (or mirrored) bounds the variable by the expression's
  // interval, as far as that is known.
  void visit_row(const Value& row, const std::vector<OpenLoop>& loops) {
    Value op = row.get("op");
    if (!text_is_one_of(op, {">=", "<=", "=="}))
      return;
    const Value left = row.get("left");
    const Value right = row.get("right");
    if (is_variable(left)) {
      record(left, op.as_str(), gen._linear_bounds_safe(right), loops);
      if (op == Value("=="))
        record_fixing(left, right, loops);
    } else if (is_variable(right)) {
      std::string mirrored = op.as_str() == ">=" ? "<=" : op.as_str() == "<=" ? ">=" : "==";
      record(right, mirrored, gen._linear_bounds_safe(left), loops);
      if (op == Value("=="))
        record_fixing(right, left, loops);
    }
  }

  // A continuous variable set equal to an expression over integer variables takes only the
  // values that expression's numbers allow.
  void record_fixing(const Value& var_node, const Value& expression,
                     const std::vector<OpenLoop>& loops) {
    const Value* decl = variable_declaration(gen, var_node);
    if (decl == nullptr || is_integer_variable(*decl))
      return;
    std::optional<std::string> key = bound_key(var_node, loops);
    std::optional<std::vector<double>> terms = integer_lattice_terms(gen, expression);
    if (key && terms)
      gen._fixed_float_terms.emplace(*key, std::move(*terms));
  }

  bool is_variable(const Value& node) const {
    std::optional<std::string> base = variable_base_name(node);
    if (!base)
      return false;
    const Value* decl = gen._find_declaration_by_name(*base);
    return decl != nullptr && decl->contains("var_type");
  }

  // The name a row's bound is kept under: the base name for a row about every element, the
  // element's own name for one element named by literal indices.
  std::optional<std::string> bound_key(const Value& var_node,
                                       const std::vector<OpenLoop>& loops) const {
    if (bounds_whole_variable(gen, var_node, loops))
      return variable_base_name(var_node);
    std::optional<std::string> element = element_key(var_node);
    bool every_loop_runs = std::all_of(loops.begin(), loops.end(), [&](const OpenLoop& loop) {
      return range_known_non_empty(gen, loop.range);
    });
    return element && every_loop_runs ? element : std::nullopt;
  }

  void record(const Value& var_node, const std::string& op, const LinearBounds& bounds,
              const std::vector<OpenLoop>& loops) {
    std::optional<std::string> key = bound_key(var_node, loops);
    if (!key || !bounds)
      return;
    if ((op == ">=" || op == "==") && bounds->lower && std::isfinite(*bounds->lower))
      loosen(*gen._collected_lbs, *key, *bounds->lower, [](double v, double e) { return v < e; });
    if ((op == "<=" || op == "==") && bounds->upper && std::isfinite(*bounds->upper))
      loosen(*gen._collected_ubs, *key, *bounds->upper, [](double v, double e) { return v > e; });
  }

  template <typename Looser>
  static void loosen(std::map<std::string, double>& bounds, const std::string& name, double value,
                     Looser looser) {
    auto found = bounds.find(name);
    if (found == bounds.end())
      bounds.emplace(name, value);
    else if (looser(value, found->second))
      found->second = value;
  }
};

// Least and greatest number among the leaves of a data value; nothing when a leaf is not one.
std::optional<BoundPair> data_range(const Value& data) {
  if (data.is_number() || data.is_bool()) {
    double v = data.as_double();
    if (!std::isfinite(v))
      return std::nullopt;
    return BoundPair{v, v};
  }
  std::vector<Value> leaves;
  if (data.is_sequence())
    leaves = data.items();
  else if (data.is_dict())
    leaves = data.as_dict().values();
  else
    return std::nullopt;
  if (leaves.empty())
    return std::nullopt;
  BoundPair range;
  for (const Value& leaf : leaves) {
    std::optional<BoundPair> inner = data_range(leaf);
    if (!inner)
      return std::nullopt;
    range.lower = range.lower ? std::min(*range.lower, *inner->lower) : inner->lower;
    range.upper = range.upper ? std::max(*range.upper, *inner->upper) : inner->upper;
  }
  return range;
}

bool data_is_integral(const Value& data) {
  if (data.is_int() || data.is_bool())
    return true;
  if (data.is_float())
    return std::isfinite(data.as_double()) && std::floor(data.as_double()) == data.as_double();
  if (data.is_sequence()) {
    return std::all_of(data.items().begin(), data.items().end(), data_is_integral);
  }
  if (data.is_dict()) {
    std::vector<Value> values = data.as_dict().values();
    return std::all_of(values.begin(), values.end(), data_is_integral);
  }
  return false;
}

std::optional<double> tighter_lower(std::optional<double> a, std::optional<double> b) {
  if (a && b)
    return std::max(*a, *b);
  return a ? a : b;
}

std::optional<double> tighter_upper(std::optional<double> a, std::optional<double> b) {
  if (a && b)
    return std::min(*a, *b);
  return a ? a : b;
}

BoundPair product(const BoundPair& a, const BoundPair& b) {
  if (!a.complete() || !b.complete())
    return {};
  double corners[] = {*a.lower * *b.lower, *a.lower * *b.upper, *a.upper * *b.lower,
                      *a.upper * *b.upper};
  return {*std::min_element(std::begin(corners), std::end(corners)),
          *std::max_element(std::begin(corners), std::end(corners))};
}

// Number of terms of a sum whose ranges are literal integer ranges; nothing otherwise.
std::optional<double> literal_term_count(const Value& iterators) {
  double count = 1;
  for (const Value& entry : iterators.items()) {
    const Value rng = entry.get("range");
    if (!is_type(rng, "range_specifier") || !is_type(rng.get("start"), "number") ||
        !is_type(rng.get("end"), "number"))
      return std::nullopt;
    std::optional<double> start = number_value(rng.get("start").get("value"));
    std::optional<double> end = number_value(rng.get("end").get("value"));
    if (!start || !end)
      return std::nullopt;
    double first = std::trunc(*start);
    double last = std::trunc(*end);
    count *= last >= first ? last - first + 1 : 0;
  }
  return count;
}

} // namespace

double big_m_with_margin(double span, double margin) {
  constexpr double relative_margin = 1e-9;
  return span + std::max(margin, std::fabs(span) * relative_margin);
}

void GurobiCodeGenerator::_collect_variable_bounds(const Value& constraints) {
  if (!_collected_lbs) {
    _collected_lbs.emplace();
    _collected_ubs.emplace();
  }
  BoundCollector collector{*this};
  std::vector<OpenLoop> loops;
  for (const Value& constraint : constraints.items())
    collector.walk(constraint, loops);
}

BoundPair GurobiCodeGenerator::_var_bounds_safe(const Value& var_node) const {
  std::optional<std::string> name = variable_base_name(var_node);
  if (!name)
    return {};
  const Value* decl = _find_declaration_by_name(*name);
  if (decl == nullptr)
    return {};
  Value var_type = decl->get("var_type");
  BoundPair bounds;
  if (var_type == Value("boolean"))
    bounds = {0.0, 1.0};
  if (var_type == Value("int+") || var_type == Value("float+"))
    bounds = {0.0, std::nullopt};
  if (decl->contains("lower_bound")) {
    bounds.lower = tighter_lower(bounds.lower, data_bound_value(*this, decl->get("lower_bound")));
  }
  if (decl->contains("upper_bound")) {
    bounds.upper = tighter_upper(bounds.upper, data_bound_value(*this, decl->get("upper_bound")));
  }
  return bounds;
}

namespace {

LinearBounds binop_bounds(const Value& op, const LinearBounds& l, const LinearBounds& r) {
  if (!l || !r)
    return std::nullopt;
  if (op == Value("*"))
    return product(*l, *r);
  if (!l->complete() || !r->complete())
    return text_is_one_of(op, {"+", "-"}) ? LinearBounds(BoundPair{}) : std::nullopt;
  if (op == Value("+"))
    return BoundPair{*l->lower + *r->lower, *l->upper + *r->upper};
  if (op == Value("-"))
    return BoundPair{*l->lower - *r->upper, *l->upper - *r->lower};
  return std::nullopt;
}

} // namespace

LinearBounds GurobiCodeGenerator::_linear_bounds_safe(const Value& node) const {
  if (!node.is_dict())
    return std::nullopt;
  if (is_type(node, "name") || is_type(node, "indexed_name")) {
    std::string base = *variable_base_name(node);
    const Value* decl = _find_declaration_by_name(base);
    bool variable = decl != nullptr && decl->contains("var_type");
    BoundPair bounds = _var_bounds_safe(node);
    if (!variable && data_dict.is_dict()) {
      if (const Value* data = data_dict.find(Value(base))) {
        if (std::optional<BoundPair> known = data_range(*data))
          bounds = *known;
      }
    }
    if (_collected_lbs) {
      for (const std::optional<std::string>& key :
           {std::optional<std::string>(base), element_key(node)}) {
        if (!key)
          continue;
        auto lower = _collected_lbs->find(*key);
        auto upper = _collected_ubs->find(*key);
        if (lower != _collected_lbs->end())
          bounds.lower = tighter_lower(bounds.lower, lower->second);
        if (upper != _collected_ubs->end())
          bounds.upper = tighter_upper(bounds.upper, upper->second);
      }
    }
    return bounds;
  }
  if (is_type(node, "number")) {
    std::optional<double> v = number_value(node.get("value", Value(0)));
    if (!v)
      return std::nullopt;
    return BoundPair{*v, *v};
  }
  if (is_type(node, "parenthesized_expression"))
    return _linear_bounds_safe(node.get("expression"));
  if (is_type(node, "uminus")) {
    LinearBounds inner = _linear_bounds_safe(node.get("value"));
    if (!inner)
      return std::nullopt;
    BoundPair negated;
    if (inner->upper)
      negated.lower = -*inner->upper;
    if (inner->lower)
      negated.upper = -*inner->lower;
    return negated;
  }
  if (is_type(node, "binop")) {
    LeftChain chain = left_chain(node, [](const Value& n) { return is_type(n, "binop"); });
    LinearBounds bounds = _linear_bounds_safe(*chain.first);
    for (const Value* link : chain.links) {
      LinearBounds right = _linear_bounds_safe(link->get("right"));
      bounds = binop_bounds(link->get("op"), bounds, right);
    }
    return bounds;
  }
  if (is_type(node, "sum")) {
    LinearBounds inner = _linear_bounds_safe(node.get("expression"));
    if (!inner)
      return std::nullopt;
    std::optional<double> count = literal_term_count(node.get("iterators", Value::list()));
    if (!inner->complete() || !count)
      return BoundPair{};
    if (node.get("index_constraint").is_none())
      return BoundPair{*inner->lower * *count, *inner->upper * *count};
    // A filter keeps anywhere from none to all of the terms.
    return BoundPair{std::min(0.0, *inner->lower) * *count, std::max(0.0, *inner->upper) * *count};
  }
  return std::nullopt;
}

std::optional<double>
GurobiCodeGenerator::_estimate_bigM_for_difference(const Value& left_node,
                                                   const Value& right_node) const {
  LinearBounds l = _linear_bounds_safe(left_node);
  LinearBounds r = _linear_bounds_safe(right_node);
  if (!l || !r || !l->complete() || !r->complete())
    return std::nullopt;
  double diff_lower = *l->lower - *r->upper;
  double diff_upper = *l->upper - *r->lower;
  double span = std::max(std::fabs(diff_lower), std::fabs(diff_upper));
  if (!std::isfinite(span))
    return std::nullopt;
  return span;
}

bool GurobiCodeGenerator::_is_integral_expression(const Value& node) const {
  if (is_type(node, "number"))
    return data_is_integral(node.get("value"));
  if (is_type(node, "boolean_literal"))
    return true;
  if (is_type(node, "name") || is_type(node, "indexed_name")) {
    std::string base = *variable_base_name(node);
    const Value* decl = _find_declaration_by_name(base);
    if (decl != nullptr && decl->contains("var_type")) {
      return text_is_one_of(decl->get("var_type"), {"int", "int+", "boolean"});
    }
    const Value* data = data_dict.is_dict() ? data_dict.find(Value(base)) : nullptr;
    return data != nullptr && data_is_integral(*data);
  }
  if (is_type(node, "parenthesized_expression"))
    return _is_integral_expression(node.get("expression"));
  if (is_type(node, "uminus"))
    return _is_integral_expression(node.get("value"));
  auto is_integral_operation = [](const Value& n) {
    return is_type(n, "binop") && text_is_one_of(n.get("op"), {"+", "-", "*"});
  };
  if (is_integral_operation(node)) {
    LeftChain chain = left_chain(node, is_integral_operation);
    return std::all_of(
               chain.links.begin(), chain.links.end(),
               [&](const Value* link) { return _is_integral_expression((*link)["right"]); }) &&
           _is_integral_expression(*chain.first);
  }
  if (is_type(node, "sum"))
    return _is_integral_expression(node.get("expression"));
  return false;
}

namespace {

// The largest magnitude a constant expression takes, from its interval bounds.
std::optional<double> magnitude(const LinearBounds& bounds) {
  if (!bounds || !bounds->complete())
    return std::nullopt;
  return std::max(std::fabs(*bounds->lower), std::fabs(*bounds->upper));
}

// The largest step all of `values` are whole multiples of, for values written with at most six
// decimals; nothing when there is none such.
std::optional<double> common_step(const std::vector<double>& values) {
  constexpr int max_decimals = 6;
  double scale = 1.0;
  for (int decimals = 0; decimals <= max_decimals; ++decimals, scale *= 10.0) {
    bool whole = std::all_of(values.begin(), values.end(), [&](double v) {
      double scaled = v * scale;
      return std::fabs(scaled) < 9e15 && scaled == std::nearbyint(scaled);
    });
    if (!whole)
      continue;
    long long step = 0;
    for (double v : values)
      step = std::gcd(step, std::llabs(std::llround(v * scale)));
    return step == 0 ? std::nullopt : std::optional<double>(static_cast<double>(step) / scale);
  }
  return std::nullopt;
}

} // namespace

std::optional<double> GurobiCodeGenerator::_largest_coefficient(const Value& node) const {
  if (is_type(node, "number"))
    return 0.0;
  if (is_type(node, "name") || is_type(node, "indexed_name")) {
    const Value* decl = variable_declaration(*this, node);
    return decl != nullptr && !is_integer_variable(*decl) ? 1.0 : 0.0;
  }
  if (is_type(node, "parenthesized_expression"))
    return _largest_coefficient(node.get("expression"));
  if (is_type(node, "uminus"))
    return _largest_coefficient(node.get("value"));
  if (is_type(node, "sum"))
    return _largest_coefficient(node.get("expression"));
  if (!is_type(node, "binop"))
    return std::nullopt;
  std::optional<double> left = _largest_coefficient(node.get("left"));
  std::optional<double> right = _largest_coefficient(node.get("right"));
  if (!left || !right)
    return std::nullopt;
  const Value op = node.get("op");
  if (text_is_one_of(op, {"+", "-"}))
    return std::max(*left, *right);
  if (op == Value("*") && (*left == 0.0 || *right == 0.0)) {
    const Value& factor = *left == 0.0 ? node.get("left") : node.get("right");
    if (*left == 0.0 && *right == 0.0)
      return 0.0;
    std::optional<double> size = magnitude(_linear_bounds_safe(factor));
    return size ? std::optional<double>(*size * std::max(*left, *right)) : std::nullopt;
  }
  return std::nullopt;
}

Margin GurobiCodeGenerator::_strict_margin(const Value& left_node, const Value& right_node) const {
  if (_is_integral_expression(left_node) && _is_integral_expression(right_node))
    return {1.0, "1"};
  std::optional<std::vector<double>> left_terms = integer_lattice_terms(*this, left_node);
  std::optional<std::vector<double>> right_terms = integer_lattice_terms(*this, right_node);
  if (left_terms && right_terms) {
    left_terms->insert(left_terms->end(), right_terms->begin(), right_terms->end());
    std::optional<double> step = common_step(*left_terms);
    // Values a whole step apart: three quarters of a step decides between them, and a
    // quarter step is room for a float the rows fix only to within the solver's tolerance.
    if (step && *step / 4 >= EPS)
      return {*step * 0.75, float_text(*step * 0.75), *step / 4};
  }
  std::optional<double> left = _largest_coefficient(left_node);
  std::optional<double> right = _largest_coefficient(right_node);
  if (!left || !right || std::max(*left, *right) <= 1.0 || !std::isfinite(*left + *right))
    return {};
  // Rounded to 15 digits, so that EPS times 1e7 is written 100.0.
  std::array<char, 32> digits{};
  std::snprintf(digits.data(), digits.size(), "%.15g", EPS * std::max(*left, *right));
  double value = std::strtod(digits.data(), nullptr);
  return {value, float_text(value)};
}

} // namespace solverscript
