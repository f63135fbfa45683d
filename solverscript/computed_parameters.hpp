// Scalar parameters computed from the data (`int M = sum(i in I) cap[i];`): evaluated once
// before the program is written, so that they stand in it, and in the bound analysis, as
// inline parameters do.
#pragma once

#include "zendro/values/value.hpp"

namespace solverscript {

// The declaration list with each `parameter_computed` replaced by a `parameter_inline` holding
// its value. Raises SemanticError with the declaration's line when a value cannot be computed.
zendro::Value with_computed_parameters(const zendro::Value& declarations,
                                       const zendro::Value& data);

} // namespace solverscript
