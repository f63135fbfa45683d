// The one mapping from OPL names to the Python identifiers of the generated program.
//
// A name that is safe stays as it is. Any other name (a Python keyword or builtin, a name the
// program itself defines, a name shaped like the program's auxiliary or derived names, one that
// begins or ends with '_' or holds "__") is written with one '_' appended. Safe names never end
// with '_', so no two OPL names meet in Python, and derived names (`<S>_index`, `<a>_data`) never
// equal either kind.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "zendro/values/value.hpp"

namespace solverscript {

// Prefixes of the auxiliary variables the generator creates.
inline constexpr std::string_view kNotEqualFlagPrefix = "neq_flag_";
inline constexpr std::string_view kImplicationFlagPrefix = "implication_flag_";
inline constexpr std::string_view kComparisonAuxPrefix = "cmp_aux_";
// Kinds of boolean auxiliaries, named `<kind>_b<number>_<prefix>`.
inline constexpr std::array<std::string_view, 5> kBooleanAuxKinds = {"cmp", "not", "and", "or",
                                                                     "lit"};

// A Python keyword or builtin, or a name the generated program defines or calls.
bool is_reserved_python_name(std::string_view name);

// Shaped like an auxiliary variable of the generated program.
bool is_auxiliary_name(std::string_view name);

// The Python identifier that stands for OPL name `name` (which must be a Python name).
std::string python_name(std::string_view name);

// The names of one model and its data as the generated program writes them.
class ProgramNames {
public:
  // Rewrites every identifier of the parsed model and every key of the data to its Python
  // identifier, remembering the OPL name of each.
  void translate(zendro::Value& ast, zendro::Value& data);

  // The OPL name behind a Python identifier; the text itself when it is not a user's name.
  const std::string& opl_name(const std::string& python) const;

  // `candidate` for an auxiliary variable, lengthened while a user's name has that spelling in
  // OPL or in Python: its name text then never takes the place of a user's in the solution.
  std::string auxiliary(std::string candidate) const;

private:
  std::map<std::string, std::string> opl_by_python_;
  std::set<std::string> opl_names_;
};

} // namespace solverscript
