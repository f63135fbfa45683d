// GurobiCodeGenerator: turns a parsed OPL model and its data into the text of a gurobipy program.
// One class; its operations are defined in the file of the subsystem they belong to.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zendro/logger.hpp"
#include "zendro/value.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

// Margins for strict comparisons and equality tests in linearised rows.
inline constexpr double EPS = 1e-5;
inline constexpr double EQ_TOL = 1e-6;

// The module logger "zendro.solverscript".
zendro::Logger& logger();

class GurobiCodeGenerator {
public:
  explicit GurobiCodeGenerator(Value ast, const Value& data_dict = Value());

  std::string generate_code();

  // ---- core: program skeleton and output (generator.cpp) ----
  void _add_code_line(const std::string& line);
  const Value* _find_declaration_by_name(const std::string& name,
                                         const std::vector<std::string>* types = nullptr) const;

  Value ast;
  Value data_dict;  // the generator's own dict: data plus inline parameter values
  std::vector<std::string> gurobi_code_lines;
  int indent_level = 0;
  Dict gurobi_var_map;
  std::optional<std::string> _active_label_name_expr;

  // ---- data section (data_emitter.cpp, data_shapes.cpp) ----
  void _generate_data_declarations(Value& data_dict);
  std::set<std::string> dict_params;
  std::optional<Dict> tuple_types;  // tuple type name -> fields; absent until the data section
};

}  // namespace solverscript
