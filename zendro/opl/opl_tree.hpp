// Helpers over the records of the parsed model.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace zendro::opl {

// A record with "type" first, then the given keys.
Value make_node(std::string_view type, std::initializer_list<std::pair<Value, Value>> fields = {});

// The "type" of a record, or "" for anything else.
std::string_view node_type(const Value& node);

bool is_comparison_op(std::string_view op);
// A binop whose op is one of the six comparisons.
bool is_comparison(const Value& node);
bool is_logic(const Value& node); // and, or, not
// The node inside any number of parenthesized_expression records.
const Value& strip_parens(const Value& node);
// `not` and conditionals print without outer parentheses; as operands they need them.
Value parenthesize_loose(const Value& node);

// Hands out the node_id of sum records: unique within one parsed model.
class NodeIds {
public:
  int take() { return next_++; }

private:
  int next_ = 1;
};

// A copy that shares no container with the original; copied sums get fresh node ids.
Value deep_copy(const Value& node, NodeIds& ids);

// A chain of records nested down their `left` operands, flattened: ((a + b) - c) gives
// first = a and links = [a + b, (a + b) - c], in written order. Every link satisfies `is_link`;
// `first` does not. Walked in a loop, so a chain as long as a model's terms is fine.
struct LeftChain {
  const Value* first;
  std::vector<const Value*> links;
};

template <typename IsLink> LeftChain left_chain(const Value& root, IsLink is_link) {
  std::vector<const Value*> links;
  const Value* node = &root;
  for (; is_link(*node); node = &(*node)["left"])
    links.push_back(node);
  return {node, {links.rbegin(), links.rend()}};
}

// Pre-order walk over every record below and including `node`; `enter` returns false to skip
// the record's children.
void visit(const Value& node, const std::function<bool(const Value&)>& enter);

// The names of iterators, parameters and variables that `node` mentions: `name` records and
// index records naming them.
std::set<std::string> referenced_names(const Value& node);

} // namespace zendro::opl
