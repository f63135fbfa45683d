// Checks of data values against the model's declarations, as strict as the checks of values
// written in the model itself: types of scalars, set elements and tuple fields, the shape of
// arrays and maps, names the model does not declare, and magnitudes no solver can take.
#pragma once

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// Raises SemanticError naming the parameter or set, with the declaration's line, and the data
// line where `lines` knows it.
void check_data_values(const Value& model, const Value& data, const DataLines& lines = {});

} // namespace zendro
