// Short builders for parsed-model records, in the shapes the parser gives them, for tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zendro/values/value.hpp"

namespace tree_builders {

using zendro::List;
using zendro::Value;

// Builds nested Value trees by hand, so a test can state a parsed model without running the
// parser. Calls nest from the inside out: leaf records such as numbers and names become operands,
// those become constraints and declarations, and model gathers the lot. Most builders make a dict
// whose "type" string tells its kind, with child lists wrapped as list Values. A few take a
// finished dict instead, add one more key and return it, so they go around the builder of that
// node. Nothing checks names, operators or types, and no state is shared between calls.
inline Value rec(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}
inline Value list(List items = {}) {
  return Value::list(std::move(items));
}
// Makes a bare tuple Value with no "type" key; tuple_of makes the record of a tuple literal
// expression.
inline Value tup(List items) {
  return Value::tuple(std::move(items));
}

// ---- expressions ----
inline Value num(Value value) {
  return rec({{"type", "number"}, {"value", std::move(value)}});
}
// The identifier is stored under "value", while indexed, call and idx_ref store theirs under
// "name".
inline Value name(const std::string& id) {
  return rec({{"type", "name"}, {"value", id}});
}
inline Value str_lit(const std::string& text) {
  return rec({{"type", "string_literal"}, {"value", text}});
}
inline Value bool_lit(bool value) {
  return rec({{"type", "boolean_literal"}, {"value", value}});
}
inline Value binop(const std::string& op, Value left, Value right) {
  return rec(
      {{"type", "binop"}, {"op", op}, {"left", std::move(left)}, {"right", std::move(right)}});
}
// A comparison inside an expression.
inline Value cmp(const std::string& op, Value left, Value right) {
  // Shares the type "binop" with arithmetic; only the extra "sem_type" tells it apart, so
  // binop("<=", a, b) yields a different record from cmp("<=", a, b).
  return rec({{"type", "binop"},
              {"op", op},
              {"left", std::move(left)},
              {"right", std::move(right)},
              {"sem_type", "boolean"}});
}
inline Value paren(Value inner) {
  return rec({{"type", "parenthesized_expression"}, {"expression", std::move(inner)}});
}
// The operand goes under "value", as in negation, but paren keeps its inner node under
// "expression".
inline Value neg(Value inner) {
  return rec({{"type", "uminus"}, {"value", std::move(inner)}});
}
// The operator is the type itself, so there is no "op" key as in binop. The words and, or and not
// are reserved in C++, which rules them out as function names.
inline Value both(Value left, Value right) {
  return rec({{"type", "and"}, {"left", std::move(left)}, {"right", std::move(right)}});
}
inline Value either(Value left, Value right) {
  return rec({{"type", "or"}, {"left", std::move(left)}, {"right", std::move(right)}});
}
inline Value negation(Value inner) {
  return rec({{"type", "not"}, {"value", std::move(inner)}});
}
// The name is a plain string, not a name() record: indexed("x", {idx_ref("i")}) gives name "x" and
// a dimensions list of one record.
inline Value indexed(const std::string& id, List dimensions) {
  return rec({{"type", "indexed_name"}, {"name", id}, {"dimensions", list(std::move(dimensions))}});
}
// The base is itself a record, so accesses chain: field(field(name("a"), "b"), "c") has field "c"
// outside and the access to "b" as its base.
inline Value field(Value base, const std::string& field_name) {
  return rec({{"type", "field_access"}, {"base", std::move(base)}, {"field", field_name}});
}
inline Value call(const std::string& function, List args) {
  return rec({{"type", "funcall"}, {"name", function}, {"args", list(std::move(args))}});
}
// Has a type of its own and no "name" key, so it differs from call("minl", args), which makes a
// "funcall".
inline Value minl(List args) {
  return rec({{"type", "minl"}, {"args", list(std::move(args))}});
}
inline Value maxl(List args) {
  return rec({{"type", "maxl"}, {"args", list(std::move(args))}});
}
inline Value when(Value condition, Value then, Value otherwise) {
  return rec({{"type", "conditional"},
              {"condition", std::move(condition)},
              {"then", std::move(then)},
              {"else", std::move(otherwise)}});
}
inline Value tuple_of(List elements) {
  return rec({{"type", "tuple_literal"}, {"elements", list(std::move(elements))}});
}

// ---- index records ----
inline Value idx_ref(const std::string& id) {
  return rec({{"type", "name_reference_index"}, {"name", id}});
}
inline Value idx_num(Value value) {
  return rec({{"type", "number_literal_index"}, {"value", std::move(value)}});
}

// ---- iterators and ranges ----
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
// The filter is set on the node passed in, beside keys such as "iterators", and not inside one
// iterator. The node must be a dict.
inline Value with_filter(Value node, Value filter) {
  node.dict_mut().set("index_constraint", std::move(filter));
  return node;
}
inline Value sum(List iterators, Value body) {
  return rec({{"type", "sum"},
              {"iterators", list(std::move(iterators))},
              {"expression", std::move(body)}});
}
// Gives the same shape as sum with the type left to the caller; aggregate("sum", its, body) equals
// sum(its, body).
inline Value aggregate(const std::string& type, List iterators, Value body) {
  return rec(
      {{"type", type}, {"iterators", list(std::move(iterators))}, {"expression", std::move(body)}});
}

// ---- statements ----
inline Value constraint(const std::string& op, Value left, Value right) {
  return rec(
      {{"type", "constraint"}, {"op", op}, {"left", std::move(left)}, {"right", std::move(right)}});
}
inline Value labelled(Value node, const std::string& label) {
  node.dict_mut().set("label", label);
  return node;
}
// Stores a nested record under "label_template", where labelled stores a plain string under
// "label". The iterators here belong to the label and are separate from those of the node.
inline Value templated(Value node, const std::string& label, List iterators) {
  node.dict_mut().set("label_template",
                      rec({{"name", label}, {"iterators", list(std::move(iterators))}}));
  return node;
}
// Marks only the outermost record; nodes nested in it get no line from this call.
inline Value at_line(Value node, int line) {
  node.dict_mut().set("lineno", line);
  return node;
}
// A forall over one constraint, or over a block when `body` is a list.
inline Value forall(List iterators, Value body) {
  // The node starts without its body, since the key that holds the body depends on whether it is a
  // list.
  Value node = rec({{"type", "forall_constraint"}, {"iterators", list(std::move(iterators))}});
  node.dict_mut().set(body.is_list() ? "constraints" : "constraint", std::move(body));
  return node;
}
inline Value implies(Value antecedent, Value consequent) {
  return rec({{"type", "implication_constraint"},
              {"antecedent", std::move(antecedent)},
              {"consequent", std::move(consequent)}});
}

// ---- declarations ----
inline Value dvar(const std::string& id, const std::string& var_type) {
  return rec({{"type", "dvar"}, {"name", id}, {"var_type", var_type}});
}
inline Value dvar_indexed(const std::string& id, const std::string& var_type, List dimensions) {
  return rec({{"type", "dvar_indexed"},
              {"name", id},
              {"var_type", var_type},
              {"dimensions", list(std::move(dimensions))}});
}
// Names a set as a dimension of a declaration; named_set has the same keys but another type.
inline Value set_dim(const std::string& id) {
  return rec({{"type", "named_set_dimension"}, {"name", id}});
}
inline Value range_dim(const std::string& id, Value start, Value end) {
  return rec({{"type", "named_range_dimension"},
              {"name", id},
              {"start", std::move(start)},
              {"end", std::move(end)}});
}
// A named range dimension whose bounds come from the data.
inline Value range_no_bounds(const std::string& id) {
  // "start" and "end" are absent, not none, and the type is the same as range_dim's, so only the
  // presence of those keys separates the two.
  return rec({{"type", "named_range_dimension"}, {"name", id}});
}
// The unnamed counterpart of range_dim: bounds only, under a type that also differs from
// range_spec's.
inline Value range_index(Value start, Value end) {
  return rec({{"type", "range_index"}, {"start", std::move(start)}, {"end", std::move(end)}});
}
inline Value range_decl(const std::string& id, Value start, Value end) {
  return rec({{"type", "range_declaration_inline"},
              {"name", id},
              {"start", std::move(start)},
              {"end", std::move(end)}});
}
// An empty element list still leaves a "value" key holding an empty list, whereas typed_set_ext
// has no such key.
inline Value typed_set(const std::string& id, List elements) {
  return rec({{"type", "typed_set"}, {"name", id}, {"value", list(std::move(elements))}});
}
inline Value typed_set_ext(const std::string& id) {
  return rec({{"type", "typed_set_external"}, {"name", id}});
}
// Wraps each field name in a record of its own, in the given order: {"a", "b"} becomes two records
// with "name" a and b. Field types are not recorded.
inline Value tuple_type(const std::string& id, const std::vector<std::string>& fields) {
  List records;
  for (const std::string& field_name : fields)
    records.push_back(rec({{"name", field_name}}));
  return rec({{"type", "tuple_type"}, {"name", id}, {"fields", list(std::move(records))}});
}
// The parameter tuple_type hides the function of that name here, so the record holds the type's
// name as a string.
inline Value tuple_set(const std::string& id, const std::string& tuple_type, List tuples) {
  return rec({{"type", "set_of_tuples"},
              {"name", id},
              {"tuple_type", tuple_type},
              {"value", list(std::move(tuples))}});
}
inline Value tuple_set_ext(const std::string& id, const std::string& tuple_type) {
  return rec({{"type", "set_of_tuples_external"}, {"name", id}, {"tuple_type", tuple_type}});
}
// The index set is a single name, not a "dimensions" list as in param.
inline Value tuple_array(const std::string& id, const std::string& tuple_type,
                         const std::string& index_set) {
  return rec({{"type", "tuple_array_external"},
              {"name", id},
              {"tuple_type", tuple_type},
              {"index_set", index_set}});
}
inline Value scalar_param(const std::string& id, Value value) {
  return rec({{"type", "parameter_inline"}, {"name", id}, {"value", std::move(value)}});
}
inline Value external_param(const std::string& id) {
  return rec({{"type", "parameter_external_explicit"}, {"name", id}});
}
// An indexed parameter read from the data.
inline Value param(const std::string& id, List dimensions,
                   const std::string& kind = "parameter_external_explicit_indexed") {
  // Only the type changes with `kind`; the keys stay the same for any kind a test passes.
  return rec({{"type", kind}, {"name", id}, {"dimensions", list(std::move(dimensions))}});
}
// The value is stored as passed, so a caller with several values wraps them with list() first.
inline Value inline_param(const std::string& id, List dimensions, Value value) {
  return rec({{"type", "parameter_inline_indexed"},
              {"name", id},
              {"dimensions", list(std::move(dimensions))},
              {"value", std::move(value)}});
}

// A model minimising 0 unless another objective is given.
inline Value model(List declarations, Value objective = Value(), List constraints = {}) {
  // None marks an omitted objective, so passing Value() explicitly also gets the default of
  // minimising 0.
  if (objective.is_none())
    objective = rec({{"type", "minimize"}, {"expression", num(0)}});
  return rec({{"type", "model"},
              {"declarations", list(std::move(declarations))},
              {"objective", std::move(objective)},
              {"constraints", list(std::move(constraints))}});
}
// A model with objective `sense` ("minimize" or "maximize") of `objective`.
inline Value model(List declarations, const std::string& sense, Value objective, List constraints) {
  // Wraps the expression in an objective record and hands over to the overload above, whose
  // default is then skipped because the record is not none. With "maximize" and name("x"), the
  // objective has type "maximize" and the name record as its "expression".
  return model(std::move(declarations),
               rec({{"type", sense}, {"expression", std::move(objective)}}),
               std::move(constraints));
}

} // namespace tree_builders
