// Small helpers shared by the generator's source files: node tests, joining, scoped state.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace solverscript {

// The text of a record's "type"; empty for anything else.
inline std::string_view type_of(const zendro::Value& node) {
  if (!node.is_dict())
    return {};
  const zendro::Value* found = node.find("type");
  return found != nullptr && found->is_str() ? std::string_view(found->as_str())
                                             : std::string_view();
}

// `type` names a kind of record, never empty.
inline bool is_type(const zendro::Value& node, std::string_view type) {
  return type_of(node) == type;
}

inline bool text_is_one_of(const zendro::Value& text,
                           std::initializer_list<std::string_view> options) {
  return text.is_str() && std::find(options.begin(), options.end(), text.as_str()) != options.end();
}

// The node under any chain of parenthesized_expression records.
inline zendro::Value unwrap_parentheses(zendro::Value node) {
  while (is_type(node, "parenthesized_expression"))
    node = node.get("expression");
  return node;
}

// A binop or constraint record comparing with one of >=, <=, ==, >, < ("!=" is not one).
inline bool is_comparison_record(const zendro::Value& node) {
  return (is_type(node, "binop") || is_type(node, "constraint")) &&
         text_is_one_of(node.get("op"), {">=", "<=", "==", ">", "<"});
}

// A binop record adding or subtracting.
inline bool is_additive(const zendro::Value& node) {
  return is_type(node, "binop") && text_is_one_of(node.get("op"), {"+", "-"});
}

// A binop or constraint record comparing with "!=".
inline bool is_not_equal_record(const zendro::Value& node) {
  return (is_type(node, "binop") || is_type(node, "constraint")) &&
         text_is_one_of(node.get("op"), {"!="});
}

// A chain of operators nested down their left operands, flattened: ((a + b) - c) gives first = a
// and links = [a + b, (a + b) - c], the records in written order. Every link satisfies
// `is_link`; `first` does not. Walked in a loop, so a chain as long as a model's terms is fine.
struct LeftChain {
  const zendro::Value* first;
  std::vector<const zendro::Value*> links;
};

template <typename IsLink> LeftChain left_chain(const zendro::Value& root, IsLink is_link) {
  std::vector<const zendro::Value*> links;
  const zendro::Value* node = &root;
  for (; is_link(*node); node = &(*node)["left"])
    links.push_back(node);
  std::reverse(links.begin(), links.end());
  return {node, std::move(links)};
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      text += separator;
    text += parts[i];
  }
  return text;
}

// Gives a piece of generator state its saved value back when the scope ends, however it ends.
template <typename T> class Restorer {
public:
  explicit Restorer(T& state) : state_(state), saved_(state) {}
  Restorer(T& state, T saved) : state_(state), saved_(std::move(saved)) {}
  ~Restorer() { state_ = std::move(saved_); }
  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

private:
  T& state_;
  T saved_;
};

} // namespace solverscript
