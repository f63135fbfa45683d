/*
 * Renders a parsed-model node as OPL by recursion on its `type` field: opl_text picks the form for
 * a kind, and the helpers for argument lists, iterators, indices and foralls call it back for
 * nested nodes. Operator cases add no parentheses of their own; grouping shows up where the tree
 * holds a parenthesized_expression node. The text therefore follows the tree, with loop names left
 * as names.
 */
#include "tests/e2e/opl_text.hpp"

namespace e2e {

using zendro::List;
using zendro::Value;

namespace {

const std::string& type_of(const Value& node) {
  return node["type"].as_str();
}

std::string joined(const List& nodes, const std::string& separator) {
  std::string text;
  for (const Value& node : nodes) {
    if (!text.empty())
      text += separator;
    text += opl_text(node);
  }
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Escapes the two characters that would otherwise end or alter the literal: N"o becomes
    // "N\"o".
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string operator_text(const std::string& op) {
  // The tree stores these two operators as symbols, while OPL spells them as words: `j // 2`
  // prints as `j div 2`.
  if (op == "//")
    return "div";
  if (op == "%")
    return "mod";
  return op;
}

std::string iterators_text(const Value& node) {
  std::string text;
  for (const Value& entry : node["iterators"].items()) {
    if (!text.empty())
      text += ", ";
    text += entry["iterator"].as_str() + " in " + opl_text(entry["range"]);
  }
  // A filter may be absent altogether or present with the value none; both mean that nothing
  // follows the iterators.
  if (const Value* filter = node.find("index_constraint"); filter && !filter->is_none()) {
    text += ": " + opl_text(*filter);
  }
  return text;
}

std::string indices_text(const Value& node) {
  std::string text;
  for (const Value& index : node["dimensions"].items())
    text += "[" + opl_text(index) + "]";
  return text;
}

std::string forall_text(const Value& node) {
  const std::string head = "forall(" + iterators_text(node) + ") ";
  // A body is either one statement under `constraint` or a list under `constraints`. The single
  // form is tried first; the list goes in braces, as in `forall(i in I) { a <= 1 b <= 2 }`.
  if (const Value* body = node.find("constraint"))
    return head + opl_text(*body);
  std::string text = head + "{";
  for (const Value& statement : node["constraints"].items())
    text += " " + opl_text(statement);
  return text + " }";
}

} // namespace

std::string opl_text(const Value& node) {
  const std::string& type = type_of(node);
  // repr keeps integers and floats apart, so 2 prints as `2` and 2.0 as `2.0`.
  if (type == "number" || type == "number_literal_index")
    return node["value"].repr();
  if (type == "string_literal")
    return quoted(node["value"].as_str());
  if (type == "boolean_literal")
    return node["value"].truthy() ? "true" : "false";
  if (type == "name")
    return node["value"].as_str();
  if (type == "name_reference_index")
    return node["name"].as_str();
  if (type == "parenthesized_expression")
    return "(" + opl_text(node["expression"]) + ")";
  if (type == "uminus")
    return "-" + opl_text(node["value"]);
  if (type == "not")
    return "!" + opl_text(node["value"]);
  if (type == "and")
    return opl_text(node["left"]) + " && " + opl_text(node["right"]);
  if (type == "or")
    return opl_text(node["left"]) + " || " + opl_text(node["right"]);
  if (type == "binop" || type == "constraint") {
    return opl_text(node["left"]) + " " + operator_text(node["op"].as_str()) + " " +
           opl_text(node["right"]);
  }
  if (type == "indexed_name")
    return node["name"].as_str() + indices_text(node);
  if (type == "field_access" || type == "field_access_index") {
    return opl_text(node["base"]) + "." + node["field"].as_str();
  }
  if (type == "funcall")
    return node["name"].as_str() + "(" + joined(node["args"].items(), ", ") + ")";
  if (type == "minl" || type == "maxl") {
    return type + "(" + joined(node["args"].items(), ", ") + ")";
  }
  if (type == "conditional") {
    return opl_text(node["condition"]) + " ? " + opl_text(node["then"]) + " : " +
           opl_text(node["else"]);
  }
  if (type == "sum")
    return "sum(" + iterators_text(node) + ") " + opl_text(node["expression"]);
  // The first three letters of the kind are the OPL name: min_agg gives `min`, max_agg gives
  // `max`.
  if (type == "min_agg" || type == "max_agg") {
    return type.substr(0, 3) + "(" + iterators_text(node) + ") " + opl_text(node["expression"]);
  }
  if (type == "tuple_literal")
    return "<" + joined(node["elements"].items(), ", ") + ">";
  if (type == "range_specifier")
    return opl_text(node["start"]) + ".." + opl_text(node["end"]);
  if (type == "named_range" || type == "named_set" || type == "named_set_dimension") {
    return node["name"].as_str();
  }
  if (type == "implication_constraint") {
    const Value& antecedent = node["antecedent"];
    // Statement-level logic is kept as an implication from `true`.
    if (type_of(antecedent) == "boolean_literal" && antecedent["value"].truthy()) {
      // Dropping the `true =>` makes the report read as the statement itself, for instance `x >= 1
      // || y >= 1`.
      return opl_text(node["consequent"]);
    }
    return opl_text(antecedent) + " => " + opl_text(node["consequent"]);
  }
  if (type == "forall_constraint")
    return forall_text(node);
  // A placeholder instead of an exception, so a report about a larger statement still comes out
  // when one nested node has a kind not listed above.
  return "<" + type + ">";
}

} // namespace e2e
