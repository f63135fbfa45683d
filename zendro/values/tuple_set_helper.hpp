// Elements of a named set, read from the parsed model and its data dictionary.
#pragma once

#include "zendro/values/value.hpp"

namespace zendro {

class TupleSetHelper {
public:
  // The elements of the set named set_name, in order, as a new list.
  // The first declaration of that name among the set kinds decides where they come from:
  // the declaration's own `value` for typed_set and set_of_tuples; the data entry for
  // typed_set_external, set_of_tuples_external and set_declaration, given as a list, as
  // {"elements": list}, or as a dict (its keys). A name no set declares takes its data entry.
  // For the set_of_tuples kinds every list or tuple element becomes a tuple, nested lists
  // included, so elements can serve as keys; other sets keep their elements as they are.
  // Raises SemanticError (with the declaration's lineno) for a set declared external whose
  // data entry is missing, and TypeError for a data entry that is not a collection. A set
  // nothing is known about gives [].
  static Value get_tuple_set(const Value& set_name, const Value& ast, const Value& data);
};

} // namespace zendro
