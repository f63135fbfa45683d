// Short builders for parsed-model records in the shapes the parser gives them, for tests.
#pragma once

#include <string>

#include "zendro/values/value.hpp"

namespace e2e::tree {

using zendro::List;
using zendro::Value;

// The builders for model records all end here. Most put a "type" entry first, the tag that code
// such as walk branches on, so a changed tag or key must match its readers.
inline Value record(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}

// ---- expressions ----
inline Value num(Value value) {
  // The parameter is a Value, so the number enters the record in whatever kind the caller built.
  return record({{"type", "number"}, {"value", value}});
}
// Has the same layout as text, with the string under "value"; the tag alone tells an identifier
// from a string literal.
inline Value name(const std::string& id) {
  return record({{"type", "name"}, {"value", id}});
}
inline Value text(const std::string& value) {
  return record({{"type", "string_literal"}, {"value", value}});
}
inline Value boolean(bool value) {
  return record({{"type", "boolean_literal"}, {"value", value}});
}
// Parentheses stay in the tree as a node of their own, so a reader has to step through
// "expression" to reach the inner value.
inline Value paren(Value inner) {
  return record({{"type", "parenthesized_expression"}, {"expression", inner}});
}
inline Value neg(Value inner) {
  return record({{"type", "uminus"}, {"value", inner}});
}
inline Value op(const std::string& symbol, Value left, Value right) {
  return record({{"type", "binop"}, {"op", symbol}, {"left", left}, {"right", right}});
}
// A comparison inside an expression.
inline Value cmp(const std::string& symbol, Value left, Value right) {
  // Shares the "binop" tag with op; the extra sem_type entry is what marks the result as boolean.
  // A comparison that is a whole statement comes from constraint instead.
  return record({{"type", "binop"},
                 {"op", symbol},
                 {"left", left},
                 {"right", right},
                 {"sem_type", "boolean"}});
}
inline Value both(Value left, Value right) {
  return record({{"type", "and"}, {"left", left}, {"right", right}});
}
inline Value either(Value left, Value right) {
  return record({{"type", "or"}, {"left", left}, {"right", right}});
}
// Logical not, as opposed to the arithmetic neg; both keep their operand under "value".
inline Value negation(Value inner) {
  return record({{"type", "not"}, {"value", inner}});
}
// The indices are stored in order under "dimensions": at("x", {ref("i"), lit(2)}) holds two index
// records there.
inline Value at(const std::string& id, List indices) {
  return record({{"type", "indexed_name"}, {"name", id}, {"dimensions", Value::list(indices)}});
}
inline Value field(Value base, const std::string& field_name) {
  return record({{"type", "field_access"}, {"base", base}, {"field", field_name}});
}
inline Value call(const std::string& function, List args) {
  return record({{"type", "funcall"}, {"name", function}, {"args", Value::list(args)}});
}
// minl and maxl have tags of their own and carry no function name, unlike a record from call.
inline Value minl(List args) {
  return record({{"type", "minl"}, {"args", Value::list(args)}});
}
inline Value maxl(List args) {
  return record({{"type", "maxl"}, {"args", Value::list(args)}});
}
// The last parameter is stored under "else", which C++ reserves as a keyword.
inline Value when(Value condition, Value then, Value otherwise) {
  return record(
      {{"type", "conditional"}, {"condition", condition}, {"then", then}, {"else", otherwise}});
}
inline Value tuple_of(List elements) {
  return record({{"type", "tuple_literal"}, {"elements", Value::list(elements)}});
}

// ---- index records ----
inline Value ref(const std::string& id) {
  // Differs from name in both tag and key: the identifier sits under "name" here, not "value".
  return record({{"type", "name_reference_index"}, {"name", id}});
}
inline Value lit(Value value) {
  return record({{"type", "number_literal_index"}, {"value", value}});
}

// ---- iterators and ranges ----
inline Value named_set(const std::string& id) {
  return record({{"type", "named_set"}, {"name", id}});
}
inline Value named_range(const std::string& id) {
  return record({{"type", "named_range"}, {"name", id}});
}
// Bounds for an iterator. range_dim holds the same start and end for a declaration's dimension,
// under a different tag.
inline Value span(Value start, Value end) {
  return record({{"type", "range_specifier"}, {"start", start}, {"end", end}});
}
// Has no "type" entry; the kind of iteration is told by the tag of the nested range, as in
// iter("i", span(num(1), num(3))).
inline Value iter(const std::string& id, Value range) {
  return record({{"iterator", id}, {"range", range}});
}
// For a statement, wrap the forall and not its body: walk reads index_constraint from the forall
// record and passes a comparison on without looking at it.
inline Value with_filter(Value node, Value filter) {
  node.dict_mut().set("index_constraint", filter);
  return node;
}
inline Value sum(List iterators, Value body) {
  return record({{"type", "sum"}, {"iterators", Value::list(iterators)}, {"expression", body}});
}
// The general form of sum: aggregate("sum", iterators, body) builds the same record.
inline Value aggregate(const std::string& type, List iterators, Value body) {
  return record({{"type", type}, {"iterators", Value::list(iterators)}, {"expression", body}});
}

// ---- statements ----
inline Value constraint(const std::string& symbol, Value left, Value right) {
  return record({{"type", "constraint"}, {"op", symbol}, {"left", left}, {"right", right}});
}
// Works on a statement or on the top-level forall around it, since statement_name tries both. With
// "cap" on a forall that binds i=2, the name becomes "cap[2]".
inline Value labelled(Value node, const std::string& label) {
  node.dict_mut().set("label", label);
  return node;
}
// Must go on the comparison or implication itself, because statement_name does not look for a
// template on the enclosing forall. The iterators here are plain name strings, not iter records:
// templated(c, "cap", {"r"}) gives "cap[North]" when r is North.
inline Value templated(Value node, const std::string& label, List iterators) {
  node.dict_mut().set("label_template",
                      record({{"name", label}, {"iterators", Value::list(iterators)}}));
  return node;
}
// A line set on the inner statement takes precedence over one on its top-level forall.
inline Value at_line(Value node, int line) {
  node.dict_mut().set("lineno", line);
  return node;
}
// Stores one body under "constraint", the key walk tries first, so the body is reported at the
// forall's own position.
inline Value forall(List iterators, Value body) {
  return record(
      {{"type", "forall_constraint"}, {"iterators", Value::list(iterators)}, {"constraint", body}});
}
// Stores the bodies under "constraints", which adds a level to the position even for one body: in
// the second root statement it is "2.1", where forall would give "2".
inline Value forall_block(List iterators, List body) {
  return record({{"type", "forall_constraint"},
                 {"iterators", Value::list(iterators)},
                 {"constraints", Value::list(body)}});
}
// With a consequent built by constraint, violation_detail can also show its two sides.
inline Value implies(Value antecedent, Value consequent) {
  return record(
      {{"type", "implication_constraint"}, {"antecedent", antecedent}, {"consequent", consequent}});
}

// ---- declarations ----
inline Value dvar(const std::string& id, const std::string& var_type) {
  return record({{"type", "dvar"}, {"name", id}, {"var_type", var_type}});
}
inline Value dvar_over(const std::string& id, const std::string& var_type, List dimensions) {
  return record({{"type", "dvar_indexed"},
                 {"name", id},
                 {"var_type", var_type},
                 {"dimensions", Value::list(dimensions)}});
}
// The dimension form of a set reference, for lists such as that of dvar_over; iterators take
// named_set.
inline Value set_dim(const std::string& id) {
  return record({{"type", "named_set_dimension"}, {"name", id}});
}
inline Value range_dim(Value start, Value end) {
  return record({{"type", "range_index"}, {"start", start}, {"end", end}});
}
// Carries the bounds along with the name, while named_range for iterators has the name alone.
inline Value named_range_dim(const std::string& id, Value start, Value end) {
  return record({{"type", "named_range_dimension"}, {"name", id}, {"start", start}, {"end", end}});
}
inline Value range_decl(const std::string& id, Value start, Value end) {
  return record(
      {{"type", "range_declaration_inline"}, {"name", id}, {"start", start}, {"end", end}});
}
inline Value typed_set(const std::string& id, List elements) {
  return record({{"type", "typed_set"}, {"name", id}, {"value", Value::list(elements)}});
}
// Leaves out the "value" entry that typed_set has, so the elements have to come from outside the
// record.
inline Value external_set(const std::string& id) {
  return record({{"type", "typed_set_external"}, {"name", id}});
}
// Wraps each field name in a small record, in the given order: {"a", "b"} becomes two records
// whose "name" entries are a and b.
inline Value tuple_type(const std::string& id, List field_names) {
  List fields;
  for (const Value& field_name : field_names)
    fields.push_back(record({{"name", field_name}}));
  return record({{"type", "tuple_type"}, {"name", id}, {"fields", Value::list(fields)}});
}
// The name of the tuple type goes under "tuple_type", because "type" already holds the record's
// tag.
inline Value tuple_set(const std::string& id, const std::string& type, List tuples) {
  return record({{"type", "set_of_tuples"},
                 {"name", id},
                 {"tuple_type", type},
                 {"value", Value::list(tuples)}});
}
inline Value external_tuple_set(const std::string& id, const std::string& type) {
  return record({{"type", "set_of_tuples_external"}, {"name", id}, {"tuple_type", type}});
}
inline Value param(const std::string& id, Value value) {
  return record({{"type", "parameter_inline"}, {"name", id}, {"value", value}});
}
inline Value param_over(const std::string& id, List dimensions, Value value) {
  return record({{"type", "parameter_inline_indexed"},
                 {"name", id},
                 {"dimensions", Value::list(dimensions)},
                 {"value", value}});
}
inline Value external_param(const std::string& id) {
  return record({{"type", "parameter_external_explicit"}, {"name", id}});
}
inline Value external_param_over(const std::string& id, List dimensions) {
  return record({{"type", "parameter_external_explicit_indexed"},
                 {"name", id},
                 {"dimensions", Value::list(dimensions)}});
}
// The index is one set name stored as a string, not a list of dimension records.
inline Value tuple_array(const std::string& id, const std::string& type, const std::string& over) {
  return record(
      {{"type", "tuple_array_external"}, {"name", id}, {"tuple_type", type}, {"index_set", over}});
}

// The sense becomes the tag of the nested objective record. The order of constraints matters, as
// for_each_statement numbers that list from 1.
inline Value model(List declarations, const std::string& sense, Value objective, List constraints) {
  return record({{"type", "model"},
                 {"declarations", Value::list(declarations)},
                 {"objective", record({{"type", sense}, {"expression", objective}})},
                 {"constraints", Value::list(constraints)}});
}

// Builds a bare tuple value with no tag, as data for tuple_set, for example; tuple_of builds the
// expression record.
inline Value tup(List items) {
  return Value::tuple(std::move(items));
}
inline Value list(List items) {
  return Value::list(std::move(items));
}

} // namespace e2e::tree
