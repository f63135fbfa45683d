#include "zendro/opl/opl_names.hpp"

#include "solverscript/python_names.hpp"
#include "zendro/opl/opl_lexer.hpp"

namespace zendro::opl {

std::optional<std::string> identifier_problem(std::string_view name, std::string_view what) {
  if (solverscript::is_python_name(name))
    return std::nullopt;
  return std::string(what) + " " + quoted(std::string(name)) + " is not a valid identifier";
}

} // namespace zendro::opl
