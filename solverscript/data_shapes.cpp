/*
 * Matches parameter data to declared dimensions: it checks nested lists against dimension lengths
 * and turns nested data into entries keyed by tuples of labels. Range bounds come from small
 * expression trees, which one function evaluates under a strict or a lenient rule. bind_dims sets
 * the dimensions, then bind_dimension_labels resolves their labels and starts from working_data
 * and the declarations; label-based flattening reads both, so it needs these two calls first, in
 * that order. check_shape uses the dimensions and data passed to it instead of the bound ones.
 * Flattened entries end up in dict_val through store.
 */
#include "solverscript/data_shapes.hpp"

#include <algorithm>

#include "solverscript/gurobi_code_generator.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

// The generator's most general error kind, for bound expressions it cannot evaluate.
[[noreturn]] void unsupported(const std::string& message) {
  throw zendro::PyError("Exception", message);
}

bool debug_enabled() {
  return logger().enabled(zendro::LogLevel::Debug);
}

std::int64_t to_integer(const Value& v) {
  return zendro::to_int(v).as_int();
}

// An operator other than +, - or * ends in floor division, so callers must filter with
// is_bound_operator first. "/" therefore yields an integer: 7 / 2 gives 3.
std::int64_t combine(const std::string& op, std::int64_t left, std::int64_t right) {
  const Value l(static_cast<long long>(left));
  const Value r(static_cast<long long>(right));
  if (op == "+")
    return zendro::add(l, r).as_int();
  if (op == "-")
    return zendro::subtract(l, r).as_int();
  if (op == "*")
    return zendro::multiply(l, r).as_int();
  return zendro::floor_divide(l, r).as_int();
}

bool is_bound_operator(const Value& op) {
  return op.is_str() &&
         (op.as_str() == "+" || op.as_str() == "-" || op.as_str() == "*" || op.as_str() == "/");
}

// One evaluation rule for every bound evaluator; `names` resolves "name" nodes.
std::int64_t evaluate_bound(const Value& expr, const Value& names, BoundRule rule) {
  // Lenient turns a non-dict expression into the general error here, while Strict goes straight to
  // indexing it.
  if (rule == BoundRule::Lenient && !expr.is_dict())
    unsupported("Unsupported range bound expr: " + expr.str());
  const Value kind = rule == BoundRule::Lenient ? expr.get("type") : expr["type"];
  if (kind == Value("number"))
    return to_integer(expr["value"]);
  if (kind == Value("name"))
    return to_integer(names[expr["value"]]);
  if (kind == Value("binop")) {
    const Value op = expr["op"];
    // Both operands are evaluated before the operator is checked, so an error inside an operand is
    // reported ahead of an unsupported operator.
    const std::int64_t left = evaluate_bound(expr["left"], names, rule);
    const std::int64_t right = evaluate_bound(expr["right"], names, rule);
    if (is_bound_operator(op))
      return combine(op.as_str(), left, right);
    // Lenient falls through to the general message below, which names the whole expression instead
    // of the operator.
    if (rule == BoundRule::Strict)
      unsupported("Unsupported binop in range bound expr: " + op.str());
  }
  unsupported("Unsupported range bound expr: " + expr.str());
}

// Reads the UTF-8 sequence length from the high bits of the lead byte: 110xxxxx means 2 and
// 1110xxxx means 3. Other bytes from 0x80 up count as 4.
std::size_t code_point_length(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if ((lead >> 5) == 0x6)
    return 2;
  if ((lead >> 4) == 0xE)
    return 3;
  return 4;
}

List characters(const std::string& text) {
  List out;
  for (std::size_t i = 0; i < text.size();) {
    // The clamp keeps a sequence cut off at the end of the text from running past it. "aé" is
    // three bytes and gives two items, of one and two bytes.
    const std::size_t n =
        std::min(code_point_length(static_cast<unsigned char>(text[i])), text.size() - i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

Value integers(std::int64_t first, std::int64_t last) {
  List out;
  // For an empty range the difference can be negative, and the cast would turn it into a huge
  // reservation.
  if (last >= first)
    out.reserve(static_cast<std::size_t>(last - first) + 1);
  for (std::int64_t i = first; i <= last; ++i)
    out.emplace_back(static_cast<long long>(i));
  return Value::list(std::move(out));
}

} // namespace

// Follows Python's iteration rules: a dict yields its keys and a string its characters; a value
// that is no sequence, dict or string raises TypeError.
List python_iteration(const Value& value) {
  if (value.is_sequence())
    return value.items();
  if (value.is_dict())
    return value.as_dict().keys();
  if (value.is_str())
    return characters(value.as_str());
  throw zendro::TypeError(std::string("'") + value.type_name() + "' object is not iterable");
}

// Both ends are included, so 2 to 5 has length 4, and an end below the start gives 0 instead of a
// negative length.
std::int64_t range_length(std::int64_t start, std::int64_t end) {
  return end < start ? 0 : combine("+", combine("-", end, start), 1);
}

// Returns a reference into the argument, which must outlive the result. A dict without "elements"
// is returned whole, so its own keys then act as the members.
const Value& unwrap_elements(const Value& set_value) {
  if (set_value.is_dict()) {
    if (const Value* elements = set_value.as_dict().find("elements"))
      return *elements;
  }
  return set_value;
}

DataSectionFrame::DataSectionFrame(const GurobiCodeGenerator& self)
    : working_data(Value::dict(Dict{})), self_(self) {}

void DataSectionFrame::bind_dims(List dims) {
  dims_ = std::move(dims);
  // The cached flags are indexed by position in the old dimensions and would misjudge keys of the
  // new ones. Labels and starts are not refreshed here.
  tuple_set_dims_.reset();
}

// ---- shape check ----

void DataSectionFrame::check_shape(const Value& param_data, const List& dims,
                                   const Value& data_dict, const std::string& param_name,
                                   std::size_t dim) const {
  check_shape_from(param_data, dims, 0, data_dict, param_name, dim);
}

// An empty result means the length is unknown and turns the check off for this dimension; it
// differs from 0, which demands empty data. Names are looked up in data_dict, not in working_data.
std::optional<std::int64_t> DataSectionFrame::expected_length(const Value& d,
                                                              const Value& data_dict) const {
  const Value kind = d.get("type");
  if (kind == Value("named_range_dimension")) {
    const Value& name = d["name"];
    const Value* range_decl =
        name.is_str() ? self_._find_declaration_by_name(name.as_str(), &kRangeDeclarationKinds)
                      : nullptr;
    if (range_decl == nullptr)
      return std::nullopt;
    const std::int64_t start = evaluate_bound((*range_decl)["start"], data_dict, BoundRule::Strict);
    const std::int64_t end = evaluate_bound((*range_decl)["end"], data_dict, BoundRule::Strict);
    return range_length(start, end);
  }
  if (kind == Value("named_set_dimension")) {
    const Value& name = d["name"];
    const Value set_obj = data_dict.is_dict() ? data_dict.get(name) : Value();
    if (set_obj.is_none())
      return std::nullopt;
    return static_cast<std::int64_t>(unwrap_elements(set_obj).size());
  }
  return std::nullopt;
}

void DataSectionFrame::check_shape_from(const Value& param_data, const List& dims,
                                        std::size_t first, const Value& data_dict,
                                        const std::string& param_name, std::size_t dim) const {
  // Reached only when the dimension list is empty from the start, since the recursion below stops
  // at the last dimension.
  if (first >= dims.size()) {
    if (debug_enabled())
      logger().debug("shape " + param_name + ": reached scalar at dim " + std::to_string(dim));
    return;
  }
  const Value& d = dims[first];
  const std::optional<std::int64_t> expected = expected_length(d, data_dict);
  // levels counts the dimensions still to match, for the "2D array" wording, while position is
  // one-based for messages.
  const std::size_t levels = dims.size() - first;
  const std::string position = std::to_string(dim + 1);
  if (debug_enabled()) {
    logger().debug("shape " + param_name + ": dim " + position +
                   " expected_len=" + (expected ? std::to_string(*expected) : "None") + " actual=" +
                   (param_data.is_sequence() ? std::to_string(param_data.size()) : "scalar") +
                   " dim_type=" + d.get("type").str() + " dim_name=" + d.get("name").str());
  }
  // Nothing below an unknown dimension is checked either, because the recursion happens further
  // down.
  if (!expected)
    return;
  if (!param_data.is_sequence()) {
    if (debug_enabled())
      logger().debug("shape error " + param_name + ": expected " + std::to_string(levels) +
                     "D array, got scalar at dim " + position);
    throw zendro::SemanticError("Parameter '" + param_name + "' expected a " +
                                std::to_string(levels) + "D array, got scalar at dimension " +
                                position + ".");
  }
  const auto length = static_cast<std::int64_t>(param_data.size());
  // With a set of 2 by a range 1 to 3 and dim 0, [[1, 2, 3], [4, 5]] passes at dimension 1; its
  // second row then fails with length 2 against 3 at dimension 2.
  if (length != *expected) {
    const std::string dim_name = d["name"].str();
    if (debug_enabled())
      logger().debug("shape error " + param_name + ": data length " + std::to_string(length) +
                     " does not match declared dimension '" + dim_name + "' length " +
                     std::to_string(*expected) + " at dim " + position);
    throw zendro::SemanticError("Parameter '" + param_name + "' data length " +
                                std::to_string(length) + " does not match declared dimension '" +
                                dim_name + "' of length " + std::to_string(*expected) +
                                " at dimension " + position + ".");
  }
  // Items of the last dimension are leaves and are not inspected.
  if (levels < 2)
    return;
  for (const Value& sub : param_data.items())
    check_shape_from(sub, dims, first + 1, data_dict, param_name, dim + 1);
}

// ---- range bounds ----

std::int64_t DataSectionFrame::_eval_expr_bound(const Value& expr) const {
  return evaluate_bound(expr, working_data, BoundRule::Lenient);
}

std::int64_t DataSectionFrame::eval_expr(const Value& expr) const {
  return evaluate_bound(expr, working_data, eval_rule);
}

std::pair<std::int64_t, std::int64_t>
DataSectionFrame::get_range_bounds(const Value& rng_dim) const {
  return range_bounds(rng_dim, eval_rule);
}

// Tries three sources in order: the node's own start and end, the range declaration of that name,
// then a "range_data" entry in working_data. The start is evaluated before the end, so its error
// surfaces first.
std::pair<std::int64_t, std::int64_t> DataSectionFrame::range_bounds(const Value& rng_dim,
                                                                     BoundRule rule) const {
  auto evaluate = [&](const Value& expr) { return evaluate_bound(expr, working_data, rule); };
  const Value s_node = rng_dim.get("start");
  const Value e_node = rng_dim.get("end");
  // Both ends must be expression dicts; a node with just one of them falls back to its name.
  if (s_node.is_dict() && e_node.is_dict()) {
    const std::int64_t start = evaluate(s_node);
    return {start, evaluate(e_node)};
  }
  const Value name = rng_dim.get("name");
  const Value* decl_rng =
      name.is_str() ? self_._find_declaration_by_name(name.as_str(), &kRangeDeclarationKinds)
                    : nullptr;
  if (decl_rng != nullptr && decl_rng->is_dict()) {
    const std::int64_t start = evaluate((*decl_rng)["start"]);
    return {start, evaluate((*decl_rng)["end"])};
  }
  // The name may be a value that cannot be a dict key, so it is tested before the lookup.
  const Value rd = name.hashable() ? working_data.get(name) : Value();
  if (rd.is_dict() && rd.get("type") == Value("range_data"))
    return {to_integer(rd["start"]), to_integer(rd["end"])};
  throw zendro::SemanticError("Named range '" + name.str() + "' has no bounds.");
}

// Uses the lenient rule whatever eval_rule says, unlike get_range_bounds. A range_index holds its
// own expressions and needs no name lookup.
std::pair<std::int64_t, std::int64_t>
DataSectionFrame::range_dimension_bounds(const Value& dim) const {
  if (dim.get("type") == Value("range_index")) {
    const std::int64_t start = _eval_expr_bound(dim["start"]);
    return {start, _eval_expr_bound(dim["end"])};
  }
  return range_bounds(dim, BoundRule::Lenient);
}

// ---- set elements and keys ----

List DataSectionFrame::_normalize_set_elems(const Value& obj) const {
  const Value& elems = unwrap_elements(obj);
  if (elems.is_none())
    return {};
  List members = python_iteration(elems);
  // Members given as lists become tuples, so they compare equal to the keys that _to_key makes
  // from the data.
  for (Value& member : members)
    member = _to_key(member);
  return members;
}

// Makes a value usable as a dict key by turning sequences into tuples at every depth: [1, [2, 3]]
// becomes (1, (2, 3)). Scalars and tuples without nested sequences come back unchanged.
Value DataSectionFrame::_to_key(const Value& x) {
  if (!x.is_sequence())
    return x;
  const List& items = x.items();
  if (x.is_tuple() &&
      std::none_of(items.begin(), items.end(), [](const Value& v) { return v.is_sequence(); }))
    return x;
  List converted;
  converted.reserve(items.size());
  for (const Value& item : items)
    converted.push_back(_to_key(item));
  return Value::tuple(std::move(converted));
}

// Values in working_data win over the declaration's own value. No result means the set was found
// in neither place, whereas an empty list means a known set without members.
std::optional<List> DataSectionFrame::_resolve_set_elems(const Value& set_name) const {
  Value set_obj = working_data.get(set_name);
  if (set_obj.is_none() && set_name.is_str()) {
    if (const Value* set_decl =
            self_._find_declaration_by_name(set_name.as_str(), &kElementSetKinds))
      set_obj = set_decl->get("value");
  }
  if (set_obj.is_none())
    return std::nullopt;
  return _normalize_set_elems(set_obj);
}

// ---- dimension labels ----

namespace {

bool is_range_dimension(const Value& kind) {
  return kind == Value("named_range_dimension") || kind == Value("range_index");
}

} // namespace

// An empty result marks a dimension whose labels are unknown, such as an unresolved set or another
// kind; _pos_to_label then falls back to numbering. Ranges are expanded in full, one label per
// integer.
std::optional<List> DataSectionFrame::_dim_labels(const Value& dim) const {
  const Value kind = dim.get("type");
  if (kind == Value("named_set_dimension"))
    return _resolve_set_elems(dim["name"]);
  if (!is_range_dimension(kind))
    return std::nullopt;
  const auto [start, end] = range_dimension_bounds(dim);
  return integers(start, end).items();
}

std::optional<std::int64_t> DataSectionFrame::_dim_start(const Value& dim) const {
  const Value kind = dim.get("type");
  if (kind == Value("range_index"))
    return _eval_expr_bound(dim["start"]);
  if (kind == Value("named_range_dimension"))
    return range_dimension_bounds(dim).first;
  return std::nullopt;
}

// Turns the zero-based position j into a label. Known labels are used only if the given length is
// absent or equals their count; otherwise a range counts on from its start, and the rest number
// from 1. For a range 5 to 8 given 2 items, j = 1 yields 6; for a set of 3 given 2 items it yields
// 2.
Value DataSectionFrame::_pos_to_label(std::size_t dim_idx, std::size_t j,
                                      std::optional<std::size_t> provided_len) const {
  const std::optional<List>& lbls = labels_per_dim.at(dim_idx);
  const auto position = static_cast<long long>(j);
  if (lbls && (!provided_len || *provided_len == lbls->size()))
    return j < lbls->size() ? (*lbls)[j] : Value(position + 1);
  const std::optional<std::int64_t>& start = starts_per_dim.at(dim_idx);
  if (start)
    return zendro::add(Value(static_cast<long long>(*start)), Value(position));
  return Value(position + 1);
}

// Both vectors run parallel to dims_ and are indexed by dimension. The labels are a snapshot, so
// call this again after bind_dims or after a change to the sets or ranges in working_data.
void DataSectionFrame::bind_dimension_labels() {
  labels_per_dim.clear();
  starts_per_dim.clear();
  for (const Value& dim : dims_)
    labels_per_dim.push_back(_dim_labels(dim));
  for (const Value& dim : dims_)
    starts_per_dim.push_back(_dim_start(dim));
}

// ---- flattening ----

namespace {

// Visits leaves depth first with their index path and stops once the visitor returns false. Leaves
// may sit at different depths: [[1, 2], 3] is visited as (0, 0), (0, 1) and (1). An empty list
// visits nothing and returns true.
bool walk_positions(const Value& arr, const DataSectionFrame::PositionVisitor& visit,
                    DataSectionFrame::Position& pos) {
  if (!arr.is_sequence())
    return visit(pos, arr);
  const List& items = arr.items();
  const bool nested =
      std::any_of(items.begin(), items.end(), [](const Value& v) { return v.is_sequence(); });
  for (std::size_t i = 0; i < items.size(); ++i) {
    pos.push_back(i);
    const bool go_on = nested ? walk_positions(items[i], visit, pos) : visit(pos, items[i]);
    // Popped before the stop check, so the path is restored on an early exit too.
    pos.pop_back();
    if (!go_on)
      return false;
  }
  return true;
}

} // namespace

// pos comes by value: the caller can pass a starting path, and its own copy stays untouched.
bool DataSectionFrame::_flatten_positions(const Value& arr, const PositionVisitor& visit,
                                          Position pos) {
  return walk_positions(arr, visit, pos);
}

bool DataSectionFrame::is_tuple_set_name(const Value& name) const {
  if (!name.is_str())
    return false;
  const Value* decl = self_._find_declaration_by_name(name.as_str());
  if (decl == nullptr || !decl->truthy())
    return false;
  const Value kind = decl->get("type");
  return kind == Value("set_of_tuples") || kind == Value("set_of_tuples_external");
}

// A full key has one component per dimension, and a component is a sequence exactly where the
// dimension is a set of tuples. For a tuple set by a range, [["a", "b"], 3] qualifies and ["a", 3]
// does not.
bool DataSectionFrame::_is_full_key(const Value& k) const {
  if (!k.is_sequence() || k.size() != dims_.size())
    return false;
  if (!tuple_set_dims_) {
    // Declarations do not change during the data section: look each dimension up once.
    std::vector<bool> flags;
    for (const Value& d : dims_)
      flags.push_back(d.get("type") == Value("named_set_dimension") &&
                      is_tuple_set_name(d["name"]));
    tuple_set_dims_ = std::move(flags);
  }
  const List& components = k.items();
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i].is_sequence() != (*tuple_set_dims_)[i])
      return false;
  }
  return true;
}

// The key is a tuple even for a single dimension, and storing the same key again replaces its
// value.
void DataSectionFrame::store(const List& prefix, const Value& label, const Value& leaf) {
  List key = prefix;
  key.push_back(label);
  dict_val.set(Value::tuple(std::move(key)), leaf);
}

void DataSectionFrame::_flatten(const Value& node, std::size_t dim_idx, const List& prefix) {
  walk_labels(node, dim_idx, prefix,
              [this](const List& above, const Value& label, const Value& leaf) {
                store(above, label, leaf);
              });
}

// Descends one dimension per nesting level, taking labels from dict keys or from list positions.
// With a set of a and b by a range 1 to 2, {"a": [5, 6]} sends ("a", 1) with 5 and ("a", 2) with 6
// to the sink.
void DataSectionFrame::walk_labels(const Value& node, std::size_t dim_idx, const List& prefix,
                                   const LeafSink& sink) const {
  const bool last = dim_idx + 1 >= dims_.size();
  auto place = [&](const Value& label, const Value& item) {
    // At the last dimension the item is passed on as it is, even if it is still a list or dict.
    if (last) {
      sink(prefix, label, item);
      return;
    }
    List deeper = prefix;
    deeper.push_back(label);
    walk_labels(item, dim_idx + 1, deeper, sink);
  };
  if (node.is_dict()) {
    for (const auto& [key, item] : node.as_dict())
      place(_to_key(key), item);
  } else if (node.is_sequence()) {
    const List& items = node.items();
    for (std::size_t j = 0; j < items.size(); ++j)
      place(_pos_to_label(dim_idx, j, items.size()), items[j]);
  } else {
    // A scalar above the last dimension counts as a list of one, and this repeats for each
    // dimension still below it.
    place(_pos_to_label(dim_idx, 0, 1), node);
  }
}

// Dimensions with unknown labels are skipped. An unhashable label counts as not distinct, since it
// could not be looked up in seen.
bool DataSectionFrame::labels_are_distinct() const {
  for (const std::optional<List>& labels : labels_per_dim) {
    if (!labels)
      continue;
    Dict seen;
    for (const Value& label : *labels) {
      if (!label.hashable() || seen.contains(label))
        return false;
      seen.set(label, Value());
    }
  }
  return true;
}

} // namespace solverscript
