// The declaration pass: decision variables, ranges, sets, tuple types and parameters.
#include <unordered_map>

#include "solverscript/data_literals.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"
#include "zendro/values/semantic_error.hpp"
#include "zendro/values/tuple_set_helper.hpp"

namespace solverscript {

namespace {

using DeclarationHandler = void (GurobiCodeGenerator::*)(const Value&);

// Maps a declaration's type text to the method that writes it; the table is built on the first
// call and shared afterwards. Sets of tuples, typed sets and variables over a single named set are
// missing here or bypass their entry, because _generate_declarations picks their methods before it
// looks in this table. A new kind needs an entry here or a branch there, or it is refused.
const std::unordered_map<std::string, DeclarationHandler>& declaration_handlers() {
  using G = GurobiCodeGenerator;
  static const std::unordered_map<std::string, DeclarationHandler> handlers = {
      {"dvar", &G::_decl_dvar},
      {"dvar_indexed", &G::_decl_dvar_indexed},
      {"tuple_type", &G::_decl_tuple_type},
      {"range_declaration_inline", &G::_decl_range_declaration_inline},
      {"range_declaration_external", &G::_decl_range_declaration_external},
      {"set_declaration", &G::_decl_set_declaration},
      {"parameter_inline", &G::_decl_parameter_inline},
      {"parameter_inline_indexed", &G::_decl_parameter_inline_indexed},
      {"parameter_external", &G::_decl_parameter_external},
      {"parameter_external_indexed", &G::_decl_parameter_external_indexed},
      {"parameter_external_explicit", &G::_decl_parameter_external_explicit},
      {"parameter_external_explicit_indexed", &G::_decl_parameter_external_explicit_indexed},
  };
  return handlers;
}

// The model line for an error message, or nothing when the declaration carries no integer there,
// so a missing line number does not hide the real error.
std::optional<int> lineno_of(const Value& decl) {
  Value lineno = decl.get("lineno");
  if (!lineno.is_int())
    return std::nullopt;
  return static_cast<int>(lineno.as_int());
}

// Picks out variables with exactly one dimension that is a named set. These go to
// _decl_dvar_one_set, while a named set among several dimensions stays with _decl_dvar_indexed.
bool is_single_set_dvar(const Value& decl) {
  if (!is_type(decl, "dvar_indexed"))
    return false;
  Value dimensions = decl.get("dimensions", Value::list());
  return dimensions.is_sequence() && dimensions.size() == 1 &&
         is_type(dimensions.items()[0], "named_set_dimension");
}

void log_parameter(const Value& decl) {
  // Leaves before the message is put together, so the texts are built just when debug output is
  // on.
  if (!logger().enabled(zendro::LogLevel::Debug))
    return;
  logger().debug("_generate_declarations: Emitting parameter '" + decl.get("name").str() +
                 "' type=" + decl.get("type").str() + " inline=" + decl.get("inline").str() +
                 " external=" + decl.get("external").str());
}

// vtype and lower bound of a decision variable, by its declared type.
struct VariableKind {
  const char* vtype; // nullptr: none written
  const char* lower_bound;
};

// Lower bounds of free types are spelled out because Gurobi gives a variable a lower bound of 0
// unless told otherwise. Binary variables need none. An unknown type gets neither a vtype nor a
// bound.
VariableKind variable_kind(const std::string& var_type) {
  static const std::unordered_map<std::string, VariableKind> kinds = {
      {"boolean", {"GRB.BINARY", ""}},
      {"int+", {"GRB.INTEGER", ", lb=0"}},
      {"int", {"GRB.INTEGER", ", lb=-GRB.INFINITY"}},
      {"float+", {"GRB.CONTINUOUS", ", lb=0"}},
      {"float", {"GRB.CONTINUOUS", ", lb=-GRB.INFINITY"}},
  };
  auto found = kinds.find(var_type);
  return found != kinds.end() ? found->second : VariableKind{nullptr, ""};
}

} // namespace

// Bound arguments of addVar/addVars: the type's lower bound unless one is declared; a
// declared lower bound of a non-negative type is kept non-negative.
std::string GurobiCodeGenerator::_bound_arguments(const Value& decl,
                                                  const std::string& type_lower_bound) {
  std::string bounds = type_lower_bound;
  if (decl.contains("lower_bound")) {
    // Bounds are translated with no open iterators and as symbolic text, so a name in them is
    // written as it stands without being looked up in the data.
    std::string lower = _traverse_expression(decl["lower_bound"], {}, true);
    bool non_negative = decl["var_type"].str().ends_with("+");
    // With a declared bound L, float+ gives ", lb=max(0, L)" and float gives ", lb=L". The leading
    // comma is part of the text, since it follows the name argument.
    bounds = ", lb=" + (non_negative ? "max(0, " + lower + ")" : lower);
  }
  if (decl.contains("upper_bound"))
    bounds += ", ub=" + _traverse_expression(decl["upper_bound"], {}, true);
  return bounds;
}

// Keyword arguments after the index of addVar/addVars: vtype, name and bounds.
std::string GurobiCodeGenerator::_variable_arguments(const Value& decl) {
  // The returned text ends with the parenthesis that closes the call, so callers write the opening
  // "model.addVar(" or "model.addVars(" and must not close it again.
  VariableKind kind = variable_kind(decl["var_type"].str());
  std::string vtype = kind.vtype != nullptr ? std::string("vtype=") + kind.vtype + ", " : "";
  return vtype + "name='" + program_names.opl_name(decl["name"].str()) + "'" +
         _bound_arguments(decl, kind.lower_bound) + ")";
}

namespace {

// Elements of a set value as the generated program iterates them.
const List& set_elements(const Value& value, List& keys) {
  // Follows Python's iteration: a sequence gives its items and a dict its keys. The result refers
  // to the caller's keys list, which therefore has to outlive the loop over it; the local value
  // cannot serve, as it ends with this call.
  Value elements = value.is_dict() && value.contains("elements") ? value["elements"] : value;
  if (elements.is_sequence()) {
    keys = elements.items();
  } else if (elements.is_dict()) {
    keys = elements.as_dict().keys();
  } else {
    throw zendro::TypeError(std::string("'") + elements.type_name() + "' object is not iterable");
  }
  return keys;
}

} // namespace

// Walks the declarations in model order and writes Python for each, so a declaration can use names
// that earlier ones bound. The order of the tests matters: sets and single-set variables are taken
// out before the handler table is asked, and parameters listed in dict_params are passed over.
void GurobiCodeGenerator::_generate_declarations(const Value& declarations) {
  _add_code_line("# Decision Variables and Parameters");
  // Starts each run with no tuple types. The tuple_type declarations fill this in as they are met,
  // and _expr_field_access reads it to find a field's position, so a type has to come before the
  // expressions that use it.
  tuple_types = Dict{};
  logger().debug("Entering _generate_declarations");
  for (const Value& decl : declarations.items()) {
    const Value& type_value = decl["type"];
    if (!type_value.is_str()) {
      throw zendro::TypeError(std::string("declaration type must be a str, not ") +
                              type_value.type_name());
    }
    const std::string& type = type_value.as_str();
    bool parameter = type.starts_with("parameter_");
    if (parameter)
      log_parameter(decl);
    // These kinds write nothing in this pass. They need this test because the handler table has no
    // entry for them and would refuse them.
    if (type == "dexpr" || type == "dexpr_indexed" || type == "tuple_array" ||
        type == "tuple_array_external" || type == "constraint_declaration") {
      continue;
    }
    if (type == "set_of_tuples" || type == "set_of_tuples_external") {
      _decl_set_of_tuples(decl);
    } else if (type == "typed_set" || type == "typed_set_external") {
      _decl_typed_set(decl);
    } else if (is_single_set_dvar(decl)) {
      _decl_dvar_one_set(decl);
    } else if (parameter && dict_params.contains(decl.get("name").str())) {
      continue;
    } else {
      auto handler = declaration_handlers().find(type);
      if (handler == declaration_handlers().end()) {
        throw zendro::NotImplementedError("Declaration type '" + type +
                                          "' is not supported by the Gurobi code generator.");
      }
      (this->*(handler->second))(decl);
    }
  }
  _add_code_line("");
  // Gurobi queues new variables until the model is updated, so this comes after the last
  // declaration and before whatever code uses them.
  _add_code_line("model.update()");
  _add_code_line("");
}

// ---- decision variables ----

void GurobiCodeGenerator::_decl_dvar(const Value& decl) {
  const std::string& name = checked_identifier(decl["name"]);
  _add_code_line(name + " = model.addVar(" + _variable_arguments(decl));
  // Registering the name is what makes later expressions treat it as a solver variable: _expr_name
  // and the indexed-name translation both look it up in this map.
  gurobi_var_map.set(name, name);
}

// Turns each dimension into a Python iterable and creates one variable per combination. One
// iterable is passed as it is and gives plain keys; several go through itertools.product and give
// tuple keys such as (i, j), which is the form that variable_form writes when it reads the
// variable.
void GurobiCodeGenerator::_decl_dvar_indexed(const Value& decl) {
  const std::string& name = checked_identifier(decl["name"]);
  const Value& dimensions = decl["dimensions"];
  std::vector<std::string> range_args;
  for (const Value& dim : dimensions.items()) {
    std::string type = dim["type"].str();
    if (type == "range_index") {
      std::string start = _traverse_expression(dim["start"], {}, true);
      std::string end = _traverse_expression(dim["end"], {}, true);
      // Python's range leaves out its end, so 1..N becomes range(1, N + 1).
      range_args.push_back("range(" + start + ", " + end + " + 1)");
    } else if (type == "named_range_dimension") {
      // The range's name stands for its upper end, because _decl_range_declaration_inline binds
      // the name to the end alone. The start has to come from the dimension itself and is 1 when
      // it has none.
      std::string start =
          dim.contains("start") ? _traverse_expression(dim["start"], {}, true) : "1";
      range_args.push_back("range(" + start + ", " + checked_identifier(dim["name"]) + " + 1)");
    } else if (type == "named_set_dimension") {
      const std::string& set_name = checked_identifier(dim["name"]);
      Value elements = zendro::TupleSetHelper::get_tuple_set(set_name, ast, data_dict);
      range_args.push_back(set_name);
      if (!_emitted_tuple_sets)
        _emitted_tuple_sets.emplace();
      // A set used by several dimensions or variables is assigned once. The assignment is written
      // while the dimensions are walked, so it stands before the addVars line that iterates over
      // it.
      if (!_emitted_tuple_sets->contains(set_name)) {
        _add_code_line(set_name + " = " + python_literal(elements));
        _emitted_tuple_sets->insert(set_name);
      }
    } else {
      throw zendro::ValueError("Unsupported dimension type in declaration for " + name + ": " +
                               type);
    }
  }
  // Without this check an empty list would become itertools.product(), which yields one empty
  // tuple and not an empty index.
  if (range_args.empty()) {
    throw zendro::ValueError("Indexed decision variable '" + name + "' has no dimensions.");
  }
  std::string index =
      range_args.size() == 1 ? range_args[0] : "itertools.product(" + join(range_args, ", ") + ")";
  _add_code_line(name + " = model.addVars(" + index + ", " + _variable_arguments(decl));
  gurobi_var_map.set(name, name);
}

// Passes the set's name straight to addVars and writes no assignment for the set, so the generated
// program must have bound that name by then.
void GurobiCodeGenerator::_decl_dvar_one_set(const Value& decl) {
  const std::string& set_name = checked_identifier(decl["dimensions"].at(0)["name"]);
  std::string var_type = decl["var_type"].str();
  const std::string& name = checked_identifier(decl["name"]);
  // Any type that is neither boolean nor starts with "int" becomes continuous, unlike
  // variable_kind, which leaves the vtype out for a type it does not know.
  std::string vtype = var_type == "boolean"         ? "GRB.BINARY"
                      : var_type.starts_with("int") ? "GRB.INTEGER"
                                                    : "GRB.CONTINUOUS";
  // This is the bound used when the declaration gives none; _bound_arguments replaces it with a
  // declared one.
  std::string lower_bound = var_type == "boolean"                        ? ""
                            : var_type == "int+" || var_type == "float+" ? ", lb=0"
                                                                         : ", lb=-GRB.INFINITY";
  _add_code_line(name + " = model.addVars(" + set_name + ", vtype=" + vtype + ", name='" +
                 program_names.opl_name(name) + "'" + _bound_arguments(decl, lower_bound) + ")");
  gurobi_var_map.set(name, name);
}

// ---- ranges, sets and tuple types ----

void GurobiCodeGenerator::_decl_range_declaration_inline(const Value& decl) {
  const std::string& name = checked_identifier(decl["name"]);
  _add_code_line(name + " = " + _traverse_expression(decl["end"], {}, true));
}

// Refuses every such declaration, since a range's bounds have to be in the model and not in the
// data.
void GurobiCodeGenerator::_decl_range_declaration_external(const Value& decl) {
  std::string name = decl["name"].str();
  throw zendro::SemanticError("Range '" + name +
                              "' declared as external. Ranges must be defined in the model with "
                              "explicit bounds (e.g., range Items = 1..N;)");
}

void GurobiCodeGenerator::_decl_set_declaration(const Value& decl) {
  const Value& name_value = decl["name"];
  const Value* entry = data_dict.find(name_value);
  if (entry == nullptr) {
    throw zendro::SemanticError("Set '" + name_value.str() +
                                    "' declared in .mod but not found in .dat file.",
                                lineno_of(decl));
  }
  // Data may hold a set as a bare value or as a record with "elements"; both are written as the
  // bare value.
  bool wrapped = entry->is_dict() && entry->contains("elements");
  _add_code_line(checked_identifier(name_value) + " = " +
                 python_literal(wrapped ? (*entry)["elements"] : *entry));
}

void GurobiCodeGenerator::_decl_typed_set(const Value& decl) {
  const Value& name_value = decl["name"];
  Value candidate = decl.get("value");
  // An inline value wins over the data unless it is missing or empty. If the data has no entry
  // either, an empty list stays as it is and a missing value becomes one, so the program gets an
  // empty list and no error is raised.
  if (!candidate.truthy() && data_dict.contains(name_value))
    candidate = data_dict[name_value];
  if (candidate.is_none())
    candidate = Value::list();
  List keys;
  std::vector<std::string> literals;
  for (const Value& element : set_elements(candidate, keys)) {
    literals.push_back(python_literal(element));
  }
  _add_code_line(checked_identifier(name_value) + " = [" + join(literals, ", ") + "]");
}

// Writes nothing, yet the method is needed: without its branch in _generate_declarations this kind
// would reach the handler table and be refused. _decl_dvar_indexed writes a tuple set when a
// variable's dimension names it.
void GurobiCodeGenerator::_decl_set_of_tuples(const Value&) {}

void GurobiCodeGenerator::_decl_tuple_type(const Value& decl) {
  const Value& fields = decl["fields"];
  const Value& name = decl["name"];
  // Lets the method work when no run of _generate_declarations has set up the table. The fields
  // are kept for translation and no Python is written.
  if (!tuple_types)
    tuple_types = Dict{};
  tuple_types->set(name, fields);
}

// ---- parameters ----

void GurobiCodeGenerator::_decl_parameter_inline(const Value& decl) {
  const std::string& name = checked_identifier(decl["name"]);
  _add_code_line(name + " = " + python_literal(decl["value"]));
}

// A parameter over one named set is written as a dict from element to value: elements a and b with
// values 3 and 5 give {'a': 3, 'b': 5}. Other shapes, and an empty set, are written as the plain
// value.
void GurobiCodeGenerator::_decl_parameter_inline_indexed(const Value& decl) {
  const std::string& name = checked_identifier(decl["name"]);
  Value dimensions = decl.get("dimensions", Value::list());
  if (dimensions.is_sequence() && dimensions.size() == 1 &&
      is_type(dimensions.items()[0], "named_set_dimension")) {
    std::string set_name = dimensions.items()[0]["name"].str();
    Value elements = zendro::TupleSetHelper::get_tuple_set(set_name, ast, data_dict);
    if (elements.truthy()) {
      static const List no_values;
      Value values = decl.get("value");
      // A missing or empty value counts as no values, so it fails the length check below with a
      // clear message. The empty list is static because the reference outlives this statement.
      const List& value_items = values.truthy() ? values.items() : no_values;
      const List& keys = elements.items();
      // Values are paired with elements by position, so a differing length would leave elements
      // without a value or read past the end of the values.
      if (value_items.size() != keys.size()) {
        throw zendro::SemanticError("Parameter '" + name + "' length " +
                                    std::to_string(value_items.size()) +
                                    " does not match index set '" + set_name + "' length " +
                                    std::to_string(keys.size()) + ".");
      }
      // Scalar elements are the keys themselves, as the indexed reads look them up.
      Dict table;
      for (std::size_t i = 0; i < keys.size(); ++i)
        table.set(keys[i], value_items[i]);
      _add_code_line(name + " = " + python_literal(table));
      return;
    }
  }
  _add_code_line(name + " = " + python_literal(decl["value"]));
}

// Copies the data entry into the program as a literal. The data has to hold the name; the error
// suggests "= ...;" because this form of declaration does not say that the value comes from
// outside.
void GurobiCodeGenerator::_decl_parameter_external(const Value& decl) {
  const Value& name_value = decl["name"];
  const Value* entry = data_dict.find(name_value);
  if (entry == nullptr) {
    throw zendro::SemanticError("Parameter '" + name_value.str() +
                                    "' declared in .mod but not found in .dat file. Add '= "
                                    "...;' to explicitly declare it as external if intended.",
                                lineno_of(decl));
  }
  _add_code_line(checked_identifier(name_value) + " = " + python_literal(*entry));
}

void GurobiCodeGenerator::_decl_parameter_external_indexed(const Value& decl) {
  _decl_parameter_external(decl);
}

// Works like _decl_parameter_external except for the error text, which here can say that the model
// asked for the value with "= ...".
void GurobiCodeGenerator::_decl_parameter_external_explicit(const Value& decl) {
  const Value& name_value = decl["name"];
  const Value* entry = data_dict.find(name_value);
  if (entry == nullptr) {
    throw zendro::SemanticError("Parameter '" + name_value.str() +
                                    "' declared with '= ...' in .mod but not found in .dat file.",
                                lineno_of(decl));
  }
  _add_code_line(checked_identifier(name_value) + " = " + python_literal(*entry));
}

void GurobiCodeGenerator::_decl_parameter_external_explicit_indexed(const Value& decl) {
  _decl_parameter_external_explicit(decl);
}

} // namespace solverscript
