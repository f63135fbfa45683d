// Pieces of the bound analysis that its files share: variable references and their keys,
// loops that bound whole variables, and products of intervals.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"

namespace solverscript::analysis {

// A number, or a string that reads whole as one; nothing for anything else.
std::optional<double> number_value(const Value& value);

// The identifier a name or indexed name refers to.
std::optional<std::string> variable_base_name(const Value& node);

// The name of one element of an indexed variable whose indices are all literals, such as
// "y[1]" or "y['a']"; nothing for any other node.
std::optional<std::string> element_key(const Value& node);

// The declaration of the decision variable a node names, or null.
const Value* variable_declaration(const GurobiCodeGenerator& gen, const Value& node);

bool is_integer_variable(const Value& decl);

// An enclosing forall loop as the collection pass sees it.
struct OpenLoop {
  std::string iterator;
  Value range;
};

// A bound expression (numbers, scalar data, + - *) evaluated from the data; nothing when it
// reads anything else.
std::optional<double> data_bound_value(const GurobiCodeGenerator& gen, const Value& expr);

// A loop range that the data shows to have at least one member.
bool range_known_non_empty(const GurobiCodeGenerator& gen, const Value& range);

// The name a row's bound is kept under: the base name for a row about every element, the
// element's own name for one element named by literal indices; nothing for a row that bounds
// neither.
std::optional<std::string> bound_key(const GurobiCodeGenerator& gen, const Value& var_node,
                                     const std::vector<OpenLoop>& loops);

// The values a loop iterator (a name) or a number field of one (a field_access) takes, from the
// range `ranges` holds for the iterator: the integers of a range, the numbers of a set, one
// field of a set of tuples. Nothing for any other node, and where a value is not a number.
std::optional<LinearParts> iterator_values(const GurobiCodeGenerator& gen,
                                           const std::map<std::string, Value>& ranges,
                                           const Value& node);

// The interval of a product of two complete intervals; an empty pair when one is not complete.
BoundPair product(const BoundPair& a, const BoundPair& b);

} // namespace solverscript::analysis
