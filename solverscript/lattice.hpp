// The step of the values a linear expression over integers takes, and the margin of a strict
// comparison of such values.
#pragma once

#include <optional>
#include <vector>

namespace solverscript {

// The largest step all of `generators` are whole multiples of, so that every integer
// combination of them is a multiple of it too: from their decimal digits (up to nine), else from
// their exact binary fractions; nothing when all are zero or the step would be finer than
// either allows.
std::optional<double> lattice_step(const std::vector<double>& generators);

} // namespace solverscript
