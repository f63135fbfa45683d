// Recognisers of the list forms that the data section reads as something other than nested
// rows: shared with the compiler's data checks, so both read a value the same way.
#pragma once

#include "zendro/values/value.hpp"

namespace solverscript {

// A list alternating texts and numbers, ["a", 1, "b", 2.5]: the data of an indexed parameter
// given as keys and values.
bool is_flat_key_value_list(const zendro::Value& data);

// The map of a flat key/value list, in list order; a repeated key keeps its first place and
// takes its last value.
zendro::Dict flat_key_value_mapping(const zendro::List& items);

// A parameter declared over a named set followed by a named range.
bool is_set_by_range(const zendro::Value& declaration);

// A non-empty list of [key, row] pairs, [["a", [1, 2, 3]], ["b", [4, 5, 6]]].
bool is_key_row_list(const zendro::Value& data);

} // namespace solverscript
