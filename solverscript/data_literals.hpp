// Python source text of data values for the data section.
#pragma once

#include <string>

#include "zendro/values/value.hpp"

namespace solverscript {

// Appends the Python expression that evaluates to `value`: repr for every finite value, and
// float('nan'), float('inf'), float('-inf') for the non-finite floats, which have no literal.
void append_python_literal(std::string& out, const zendro::Value& value);
std::string python_literal(const zendro::Value& value);
std::string python_literal(const zendro::Dict& dict);

} // namespace solverscript
