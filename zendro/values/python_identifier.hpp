// What makes a text usable as a Python identifier, for the parser's names and the generator's.
#pragma once

#include <string_view>

#include "zendro/values/ascii.hpp"

namespace zendro {

// [A-Za-z_][A-Za-z0-9_]* in ASCII.
bool is_python_name(std::string_view text);

} // namespace zendro
