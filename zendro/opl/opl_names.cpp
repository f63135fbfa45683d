#include "zendro/opl/opl_names.hpp"

#include <array>
#include <cctype>

namespace zendro::opl {

namespace {

constexpr std::array python_keywords{
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// Names the generated program defines or calls.
constexpr std::array program_names{
    "model",    "gp",    "GRB",   "itertools", "math",          "results", "results_container",
    "solution", "stats", "v",     "_safe_get", "range",         "len",     "sum",
    "min",      "max",   "str",   "print",     "enumerate",     "zip",     "isinstance",
    "dict",     "list",  "tuple", "Exception", "AttributeError"};

// Prefixes of the auxiliary variables the generator creates.
constexpr std::array auxiliary_prefixes{"neq_flag_", "implication_flag_", "cmp_aux_"};
constexpr std::array auxiliary_stems{"cmp_b", "not_b", "and_b", "or_b", "lit_b"};

bool is_ascii_identifier(std::string_view name) {
  if (name.empty())
    return false;
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!letter(name[0]))
    return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9'))
      return false;
  }
  return true;
}

template <typename Table> bool listed(const Table& table, std::string_view name) {
  for (std::string_view entry : table) {
    if (entry == name)
      return true;
  }
  return false;
}

// `<stem><digits>_...`, as the generator names reified comparisons and logic.
bool is_auxiliary_name(std::string_view name) {
  for (std::string_view prefix : auxiliary_prefixes) {
    if (name.starts_with(prefix))
      return true;
  }
  for (std::string_view stem : auxiliary_stems) {
    if (!name.starts_with(stem))
      continue;
    std::size_t at = stem.size();
    const std::size_t digits_start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
      ++at;
    if (at > digits_start && at < name.size() && name[at] == '_')
      return true;
  }
  return false;
}

} // namespace

std::optional<std::string> identifier_problem(std::string_view name, std::string_view what) {
  const std::string quoted = std::string(what) + " '" + std::string(name) + "'";
  if (!is_ascii_identifier(name))
    return quoted + " is not a valid identifier";
  if (listed(python_keywords, name))
    return quoted + " is a reserved word";
  if (listed(program_names, name))
    return quoted + " is reserved by the generated program";
  if (name.starts_with("_") || name.find("__") != std::string_view::npos) {
    return quoted + " may not begin with '_' or contain '__'";
  }
  if (is_auxiliary_name(name))
    return quoted + " is reserved for auxiliary variables";
  return std::nullopt;
}

} // namespace zendro::opl
