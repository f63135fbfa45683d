// Runs generated programs: OPL text -> parser -> generator -> Python with the HiGHS layer.
#pragma once

#include <map>
#include <string>

#include "zendro/values/value.hpp"

namespace solverscript::testing {

// The program the generator writes for a model text and a data text.
std::string generate_program(const std::string& model_text, const std::string& data_text);

// What one run of a program gave: the results record on success, else Python's error.
struct ProgramRun {
  zendro::Value results; // results_container['gurobi_output']
  std::string error;     // type, message and traceback when the program raised
};

// Runs a generated program with the gurobipy-compatible layer on HiGHS.
ProgramRun run_program(const std::string& program);

// Runs programs in one Python, each in a namespace of its own: the results record of each by
// its name, or {"error": traceback} for one that raised.
zendro::Value run_programs(const std::map<std::string, std::string>& programs);

// generate_program then run_program; a failed run fails the calling test.
zendro::Value solve(const std::string& model_text, const std::string& data_text = "");

} // namespace solverscript::testing
