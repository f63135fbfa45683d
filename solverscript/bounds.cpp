// Bound analysis: constant bounds that rows state for whole variables, declared bounds, data
// bounds and interval bounds of linear expressions. Every big-M is sized from these.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solverscript/bound_analysis.hpp"
#include "solverscript/data_shapes.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/linear_parts.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

using namespace analysis;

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

// A row that may determine a continuous variable, with the loops around it.
struct CandidateRow {
  Value left;
  Value right;
  std::vector<OpenLoop> loops;
};

template <typename Number> void append_bytes(std::string& out, Number number) {
  out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

// Appends a self-delimiting encoding of `root`: two values encode alike exactly when their repr
// texts are alike (every NaN prints as 'nan'). Walks with a stack of its own: expression chains
// are as deep as they are long.
void append_encoding(std::string& out, const Value& root) {
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value& value = *pending.back();
    pending.pop_back();
    out += static_cast<char>(value.kind());
    switch (value.kind()) {
    case Value::Kind::None:
      break;
    case Value::Kind::Bool:
      out += value.as_bool() ? '1' : '0';
      break;
    case Value::Kind::Int:
      append_bytes(out, value.as_int());
      break;
    case Value::Kind::Float: {
      const double number = value.as_double();
      append_bytes(out, std::isnan(number) ? std::numeric_limits<double>::quiet_NaN() : number);
      break;
    }
    case Value::Kind::Str:
      append_bytes(out, value.as_str().size());
      out += value.as_str();
      break;
    case Value::Kind::List:
    case Value::Kind::Tuple:
      append_bytes(out, value.items().size());
      for (auto item = value.items().rbegin(); item != value.items().rend(); ++item)
        pending.push_back(&*item);
      break;
    case Value::Kind::Dict:
      append_bytes(out, value.as_dict().size());
      for (auto item = value.as_dict().items().rbegin(); item != value.as_dict().items().rend();
           ++item) {
        pending.push_back(&item->second);
        pending.push_back(&item->first);
      }
      break;
    }
  }
}

// Writes what two rows share when they compare the same sides under the same loops, read with
// the sides in one order; `op` is turned with the sides.
void write_row_identity(std::string& identity, const Value& left, const Value& right,
                        std::string& op, const std::vector<OpenLoop>& loops) {
  identity.clear();
  append_bytes(identity, loops.size());
  for (const OpenLoop& loop : loops) {
    append_encoding(identity, Value(loop.iterator));
    append_encoding(identity, loop.range);
  }
  const auto left_start = static_cast<std::ptrdiff_t>(identity.size());
  append_encoding(identity, left);
  const auto right_start = static_cast<std::ptrdiff_t>(identity.size());
  append_encoding(identity, right);
  const std::string_view l(identity.data() + left_start,
                           static_cast<std::size_t>(right_start - left_start));
  const std::string_view r(identity.data() + right_start,
                           identity.size() - l.size() - static_cast<std::size_t>(left_start));
  if (r < l) {
    std::rotate(identity.begin() + left_start, identity.begin() + right_start, identity.end());
    op = op == "<=" ? ">=" : "<=";
  }
}

// The inequalities met so far, each with the senses it was met in (a set of
// kSenseAtLeast and kSenseAtMost). A row is kept as written and its identity written again
// only to tell it from another row whose identity hashes alike: storing every identity would
// cost more than the tree's rows themselves.
class InequalitiesSeen {
public:
  static constexpr unsigned kSenseAtLeast = 1;
  static constexpr unsigned kSenseAtMost = 2;

  // The senses seen for the row's identity, none yet for a new one; `op` is turned as the
  // identity turns the sides.
  unsigned& senses(const Value& left, const Value& right, std::string& op,
                   const std::vector<OpenLoop>& loops) {
    write_row_identity(identity_, left, right, op, loops);
    const std::size_t hash = std::hash<std::string_view>{}(identity_);
    auto [first, last] = rows_.equal_range(hash);
    for (auto seen = first; seen != last; ++seen) {
      std::string unused_op = op;
      write_row_identity(other_identity_, seen->second.left, seen->second.right, unused_op,
                         seen->second.loops);
      if (other_identity_ == identity_)
        return seen->second.senses;
    }
    return rows_.emplace(hash, Row{left, right, loops, 0})->second.senses;
  }

private:
  struct Row {
    Value left;
    Value right;
    std::vector<OpenLoop> loops;
    unsigned senses;
  };
  std::unordered_multimap<std::size_t, Row> rows_;
  std::string identity_;
  std::string other_identity_;
};

struct BoundCollector {
  GurobiCodeGenerator& gen;
  std::vector<CandidateRow> equalities;
  InequalitiesSeen inequalities;
  static constexpr unsigned kSenseAtLeast = InequalitiesSeen::kSenseAtLeast;
  static constexpr unsigned kSenseAtMost = InequalitiesSeen::kSenseAtMost;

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
    note_candidate(left, right, op.as_str(), loops);
    if (is_variable(left)) {
      record(left, op.as_str(), gen._linear_bounds_safe(right), loops);
    } else if (is_variable(right)) {
      std::string mirrored = op.as_str() == ">=" ? "<=" : op.as_str() == "<=" ? ">=" : "==";
      record(right, mirrored, gen._linear_bounds_safe(left), loops);
    }
  }

  // An equality, or the second of two opposite inequalities between the same sides.
  void note_candidate(const Value& left, const Value& right, std::string op,
                      const std::vector<OpenLoop>& loops) {
    if (op != "==") {
      unsigned& senses = inequalities.senses(left, right, op, loops);
      const unsigned sense = op == ">=" ? kSenseAtLeast : kSenseAtMost;
      const bool seen = (senses & sense) != 0;
      senses |= sense;
      if (seen || senses != (kSenseAtLeast | kSenseAtMost))
        return;
    }
    equalities.push_back({left, right, loops});
  }

  // Rows that leave one continuous variable undetermined fix it, and with it its bounds; a
  // variable they fix may fix another in turn.
  void determine_floats() {
    std::vector<bool> used(equalities.size(), false);
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t i = 0; i < equalities.size(); ++i) {
        if (!used[i] && determines(equalities[i]))
          used[i] = progress = true;
      }
    }
  }

  bool determines(const CandidateRow& row) {
    LinearPartsReader reader(gen, [&](const Value& var) { return bound_key(gen, var, row.loops); });
    std::optional<LinearParts> parts = reader.difference(row.left, row.right);
    std::optional<std::pair<std::string, LinearParts>> solved =
        parts ? solved_for_float(*parts) : std::nullopt;
    if (!solved)
      return false;
    const auto& [key, values] = *solved;
    // Inside a loop, the text of an element names another element outside it.
    gen._determined_floats.emplace(key, row.loops.empty() ? values : values.detached());
    record_bounds(key, "==", values.range);
    return true;
  }

  bool is_variable(const Value& node) const {
    std::optional<std::string> base = variable_base_name(node);
    if (!base)
      return false;
    const Value* decl = gen._find_declaration_by_name(*base);
    return decl != nullptr && decl->contains("var_type");
  }

  void record(const Value& var_node, const std::string& op, const LinearBounds& bounds,
              const std::vector<OpenLoop>& loops) {
    std::optional<std::string> key = bound_key(gen, var_node, loops);
    if (key && bounds)
      record_bounds(*key, op, *bounds);
  }

  void record_bounds(const std::string& key, const std::string& op, const BoundPair& bounds) {
    if ((op == ">=" || op == "==") && bounds.lower && std::isfinite(*bounds.lower))
      loosen(*gen._collected_lbs, key, *bounds.lower, [](double v, double e) { return v < e; });
    if ((op == "<=" || op == "==") && bounds.upper && std::isfinite(*bounds.upper))
      loosen(*gen._collected_ubs, key, *bounds.upper, [](double v, double e) { return v > e; });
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
  // Ten times a solver's feasibility tolerance at the row's own scale: a relaxed row then holds
  // with room the solver sees, also where the difference reaches its bound.
  constexpr double relative_room = 1e-6;
  return span + std::max(margin, std::fabs(span) * relative_room);
}

std::optional<double> resolvable_big_m(std::optional<double> span, const Margin& margin,
                                       bool equality) {
  if (!span)
    return std::nullopt;
  const double big_m = big_m_with_margin(*span, margin.value + margin.room);
  // The least right-hand side a row tells apart from zero.
  const double resolution =
      margin.room > 0 ? margin.room : (equality ? margin.equality_tolerance() : margin.value);
  // A sixteenth of it, for the rounding of M: past 2**-48 of M it is lost.
  constexpr double kResolvedFraction = 0x1p-48;
  return big_m * kResolvedFraction <= resolution ? std::optional<double>(big_m) : std::nullopt;
}

void GurobiCodeGenerator::_collect_variable_bounds(const Value& constraints) {
  if (!_collected_lbs) {
    _collected_lbs.emplace();
    _collected_ubs.emplace();
  }
  BoundCollector collector{*this, {}, {}};
  std::vector<OpenLoop> loops;
  for (const Value& constraint : constraints.items())
    collector.walk(constraint, loops);
  collector.determine_floats();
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
  if (std::optional<LinearParts> values = iterator_values(*this, _iterator_ranges, node))
    return values->range;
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
  if (is_comparison_record(node) || is_not_equal_record(node))
    return BoundPair{0.0, 1.0}; // a truth value as a number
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
  if (std::optional<LinearParts> values = iterator_values(*this, _iterator_ranges, node)) {
    const std::vector<double>& numbers = *values->generators;
    return std::all_of(numbers.begin(), numbers.end(),
                       [](double n) { return n == std::nearbyint(n); });
  }
  const std::string_view type = type_of(node);
  if (type == "number")
    return data_is_integral(node.get("value"));
  if (type == "boolean_literal")
    return true;
  if (type == "name" || type == "indexed_name") {
    std::string base = *variable_base_name(node);
    const Value* decl = _find_declaration_by_name(base);
    if (decl != nullptr && decl->contains("var_type")) {
      return text_is_one_of(decl->get("var_type"), {"int", "int+", "boolean"});
    }
    const Value* data = data_dict.is_dict() ? data_dict.find(Value(base)) : nullptr;
    return data != nullptr && data_is_integral(*data);
  }
  if (type == "parenthesized_expression")
    return _is_integral_expression(node.get("expression"));
  if (type == "uminus")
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
  if (type == "sum")
    return _is_integral_expression(node.get("expression"));
  return false;
}

} // namespace solverscript
