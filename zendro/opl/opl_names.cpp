/*
 * Checks a name against Python's rule for names and words the failure, leaving the caller to throw
 * it with a line.
 */
#include "zendro/opl/opl_names.hpp"

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/python_identifier.hpp"

namespace zendro::opl {

std::optional<std::string> identifier_problem(std::string_view name, std::string_view what) {
  if (is_python_name(name))
    return std::nullopt;
  return std::string(what) + " " + quoted(std::string(name)) + " is not a valid identifier";
}

} // namespace zendro::opl
