/*
 * Looks up one environment variable, copies its value and treats an empty one as unset.
 */
#include "zendro/posix/environment.hpp"

#include <cstdlib>

namespace zendro {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0')
    return std::nullopt;
  return std::string(value);
}

} // namespace zendro
