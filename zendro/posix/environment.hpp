// Reading the process environment.
#pragma once

#include <optional>
#include <string>

namespace zendro {

// The variable's value when it is set and not empty.
std::optional<std::string> environment_value(const char* name);

} // namespace zendro
