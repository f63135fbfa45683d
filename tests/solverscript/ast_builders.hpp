// Small builders for parsed-model records, in the shapes the parser gives them.
#pragma once

#include <string>
#include <utility>

#include "zendro/values/value.hpp"

namespace solverscript::testing {

using zendro::List;
using zendro::Value;

// The node builders below all end here, so a parsed-model record is a plain dict Value keyed by
// strings.
inline Value rec(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}
inline Value list(List items = {}) {
  return Value::list(std::move(items));
}
inline Value tup(List items) {
  return Value::tuple(std::move(items));
}

// Takes a Value rather than a C++ number, so the caller decides which kind of number the record
// holds.
inline Value num(Value value) {
  return rec({{"type", "number"}, {"value", std::move(value)}});
}
inline Value name(const std::string& id) {
  return rec({{"type", "name"}, {"value", id}});
}
inline Value str_lit(const std::string& text) {
  return rec({{"type", "string_literal"}, {"value", text}});
}
inline Value bool_lit(bool value) {
  return rec({{"type", "boolean_literal"}, {"value", value}});
}
// Carries no "sem_type"; a comparison that needs one is built with cmp.
inline Value binop(const std::string& op, Value left, Value right) {
  return rec(
      {{"type", "binop"}, {"op", op}, {"left", std::move(left)}, {"right", std::move(right)}});
}
// Has the same "binop" type as arithmetic and differs by the "sem_type" entry, which marks the
// result as boolean.
inline Value cmp(const std::string& op, Value left, Value right) {
  return rec({{"type", "binop"},
              {"op", op},
              {"left", std::move(left)},
              {"right", std::move(right)},
              {"sem_type", "boolean"}});
}
// Parentheses are a node of their own around the inner expression, so a model with them does not
// equal the same model without them.
inline Value paren(Value inner) {
  return rec({{"type", "parenthesized_expression"}, {"expression", std::move(inner)}});
}
// A name used as an index has its own type and keeps its text under "name", where the name builder
// above uses "value".
inline Value idx_ref(const std::string& id) {
  return rec({{"type", "name_reference_index"}, {"name", id}});
}
inline Value idx_num(Value value) {
  return rec({{"type", "number_literal_index"}, {"value", std::move(value)}});
}
// The dimensions are index records such as those from idx_ref, idx_num or range_index, one per
// subscript: x[i][1] is indexed("x", {idx_ref("i"), idx_num(1)}).
inline Value indexed(const std::string& id, List dimensions) {
  return rec({{"type", "indexed_name"}, {"name", id}, {"dimensions", list(std::move(dimensions))}});
}
// Unlike the other nodes here, an iterator record has no "type" entry; it is recognised by its
// place in the iterators list of a sum.
inline Value iter(const std::string& id, Value range) {
  return rec({{"iterator", id}, {"range", std::move(range)}});
}
inline Value range_spec(Value start, Value end) {
  return rec({{"type", "range_specifier"}, {"start", std::move(start)}, {"end", std::move(end)}});
}
inline Value named_range(const std::string& id) {
  return rec({{"type", "named_range"}, {"name", id}});
}
inline Value named_set(const std::string& id) {
  return rec({{"type", "named_set"}, {"name", id}});
}
inline Value sum(List iterators, Value body) {
  return rec({{"type", "sum"},
              {"iterators", list(std::move(iterators))},
              {"expression", std::move(body)}});
}
// Holds the same operator and sides as cmp, but under the type "constraint" and without
// "sem_type".
inline Value constraint(const std::string& op, Value left, Value right) {
  return rec(
      {{"type", "constraint"}, {"op", op}, {"left", std::move(left)}, {"right", std::move(right)}});
}
inline Value set_dim(const std::string& id) {
  return rec({{"type", "named_set_dimension"}, {"name", id}});
}
// Describes a declared dimension and carries the range's bounds along with its name, whereas
// set_dim gives the name alone.
inline Value range_dim(const std::string& id, Value start, Value end) {
  return rec({{"type", "named_range_dimension"},
              {"name", id},
              {"start", std::move(start)},
              {"end", std::move(end)}});
}
// A range standing in an index position; its bounds have the same keys as in range_spec, and the
// type alone tells the two apart.
inline Value range_index(Value start, Value end) {
  return rec({{"type", "range_index"}, {"start", std::move(start)}, {"end", std::move(end)}});
}
inline Value dvar(const std::string& id, const std::string& var_type) {
  return rec({{"type", "dvar"}, {"name", id}, {"var_type", var_type}});
}
inline Value dvar_indexed(const std::string& id, const std::string& var_type, List dimensions) {
  return rec({{"type", "dvar_indexed"},
              {"name", id},
              {"var_type", var_type},
              {"dimensions", list(std::move(dimensions))}});
}
inline Value range_decl(const std::string& id, Value start, Value end) {
  return rec({{"type", "range_declaration_inline"},
              {"name", id},
              {"start", std::move(start)},
              {"end", std::move(end)}});
}
// The elements are stored under "value", wrapped as a list Value in the order given.
inline Value typed_set(const std::string& id, List elements) {
  return rec({{"type", "typed_set"}, {"name", id}, {"value", list(std::move(elements))}});
}
inline Value model(List declarations, Value objective = Value(), List constraints = {}) {
  // A caller interested only in declarations can leave the objective out: the none Value is
  // replaced by "minimize 0", so the record always has an objective. This has to come before the
  // objective is moved into the record.
  if (objective.is_none())
    objective = rec({{"type", "minimize"}, {"expression", num(0)}});
  return rec({{"type", "model"},
              {"declarations", list(std::move(declarations))},
              {"objective", std::move(objective)},
              {"constraints", list(std::move(constraints))}});
}

} // namespace solverscript::testing
