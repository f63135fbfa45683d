/*
 * Recognises special list forms of data values and turns the flat key/value form into a mapping.
 * The tests only inspect and convert nothing. The mapping step does no checks itself, so its input
 * should first pass the flat-list test.
 */
#include "solverscript/data_forms.hpp"

#include <algorithm>

namespace solverscript {

using zendro::Value;

bool is_flat_key_value_list(const Value& data) {
  if (!data.is_list() || data.size() == 0 || data.size() % 2 != 0)
    return false;
  const zendro::List& items = data.items();
  for (std::size_t i = 0; i < items.size(); i += 2) {
    const Value& value = items[i + 1];
    if (!items[i].is_str() || !(value.is_number() || value.is_bool()))
      return false;
  }
  return true;
}

// Needs an even item count, because items[i + 1] is read unchecked.
zendro::Dict flat_key_value_mapping(const zendro::List& items) {
  zendro::Dict mapping;
  for (std::size_t i = 0; i < items.size(); i += 2)
    mapping.set(items[i], items[i + 1]);
  return mapping;
}

bool is_set_by_range(const Value& declaration) {
  const Value dims = declaration.get("dimensions", Value::list());
  if (!dims.is_sequence() || dims.size() != 2)
    return false;
  return dims.items()[0].get("type") == Value("named_set_dimension") &&
         dims.items()[1].get("type") == Value("named_range_dimension");
}

bool is_key_row_list(const Value& data) {
  if (!data.is_list() || data.size() == 0)
    return false;
  // Rows are not compared with each other, so they may differ in length.
  return std::all_of(data.items().begin(), data.items().end(), [](const Value& item) {
    return item.is_sequence() && item.size() == 2 && item.items()[1].is_sequence();
  });
}

} // namespace solverscript
