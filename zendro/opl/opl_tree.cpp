/*
 * Builds, classifies, copies and walks the dict records of a parsed model. The kind of a record is
 * its "type" entry, which node_type reads and the other helpers branch on. deep_copy rebuilds the
 * containers and draws new ids for sums, going along chains of `left` operands in a loop and into
 * other nesting by recursion. visit offers the records to a callback, and referenced_names
 * collects its set through it.
 */
#include "zendro/opl/opl_tree.hpp"

#include <array>
#include <vector>

namespace zendro::opl {

Value make_node(std::string_view type, std::initializer_list<std::pair<Value, Value>> fields) {
  std::vector<Dict::Item> items;
  items.reserve(fields.size() + 1);
  items.emplace_back(Value("type"), Value(type));
  items.insert(items.end(), fields.begin(), fields.end());
  return Value::dict(Dict(std::move(items)));
}

std::string_view node_type(const Value& node) {
  // Anything without a string "type" gives an empty view, so callers can compare the result
  // without checking the node first. The view refers to text held by the node and must not outlive
  // it.
  if (!node.is_dict())
    return {};
  const Value* type = node.find(Value("type"));
  return type && type->is_str() ? std::string_view(type->as_str()) : std::string_view();
}

bool is_comparison_op(std::string_view op) {
  constexpr std::array ops{"==", "!=", "<=", ">=", "<", ">"};
  for (std::string_view candidate : ops) {
    if (candidate == op)
      return true;
  }
  return false;
}

bool is_comparison(const Value& node) {
  // The type is tested first, so `op` is looked up on binop records alone.
  return node_type(node) == "binop" && is_comparison_op(node["op"].as_str());
}

bool is_logic(const Value& node) {
  const std::string_view type = node_type(node);
  return type == "and" || type == "or" || type == "not";
}

// Follows `expression` by pointer and copies nothing: the result refers into `node`, or is `node`
// itself when there are no parentheses.
const Value& strip_parens(const Value& node) {
  const Value* current = &node;
  while (node_type(*current) == "parenthesized_expression")
    current = &(*current)["expression"];
  return *current;
}

Value parenthesize_loose(const Value& node) {
  const std::string_view type = node_type(node);
  if (type != "not" && type != "conditional")
    return node;
  return make_node("parenthesized_expression", {{"expression", node}});
}

namespace {

// A copy of one record whose `left` field, when given, is `left_copy`.
Value copy_record(const Value& record, NodeIds& ids, const Value* left_copy) {
  const bool is_sum = node_type(record) == "sum";
  std::vector<Dict::Item> copy;
  copy.reserve(record.size());
  for (const auto& [key, value] : record.as_dict()) {
    if (is_sum && key == Value("node_id")) {
      copy.emplace_back(key, Value(ids.take()));
    } else if (left_copy && key == Value("left")) {
      // The operand was copied in the previous round of deep_copy's loop; copying it again here
      // would recurse down the whole chain.
      copy.emplace_back(key, *left_copy);
    } else {
      copy.emplace_back(key, deep_copy(value, ids));
    }
  }
  return Value::dict(Dict(std::move(copy)));
}

} // namespace

Value deep_copy(const Value& node, NodeIds& ids) {
  if (node.is_list() || node.is_tuple()) {
    List items;
    items.reserve(node.size());
    for (const Value& item : node.items())
      items.push_back(deep_copy(item, ids));
    return node.is_list() ? Value::list(std::move(items)) : Value::tuple(std::move(items));
  }
  if (!node.is_dict())
    return node;
  // The chain runs through records whose `left` is itself a record, so `chain.first` is the
  // innermost one, whose fields can be copied by plain recursion.
  const LeftChain chain = left_chain(node, [](const Value& record) {
    const Value* left = record.find(Value("left"));
    return left != nullptr && left->is_dict();
  });
  Value copy = copy_record(*chain.first, ids, nullptr);
  // Works from the inside out: for ((a + b) - c) with records as operands, a is copied first, then
  // a + b around that copy, then the whole. Each new record is finished before it replaces `copy`,
  // so reading the old one through the pointer is fine.
  for (const Value* link : chain.links)
    copy = copy_record(*link, ids, &copy);
  return copy;
}

void visit(const Value& node, const std::function<bool(const Value&)>& enter) {
  if (node.is_list() || node.is_tuple()) {
    for (const Value& item : node.items())
      visit(item, enter);
    return;
  }
  if (!node.is_dict() || !enter(node))
    return;
  for (const auto& [key, value] : node.as_dict()) {
    if (value.is_dict() || value.is_list())
      visit(value, enter);
  }
}

std::set<std::string> referenced_names(const Value& node) {
  std::set<std::string> names;
  visit(node, [&](const Value& record) {
    const std::string_view type = node_type(record);
    if (type == "name")
      names.insert(record["value"].as_str());
    else if (type == "name_reference_index")
      names.insert(record["name"].as_str());
    // Going on into the children also finds names nested inside a name_reference_index.
    return true;
  });
  return names;
}

} // namespace zendro::opl
