// The toolkit's compiler: OPL model and data text in, a runnable solver program out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// The lines of a program one model statement wrote (a constraint statement, a forall
// included, or the objective), and where the statement sits in the parsed model: the keys and
// list positions that lead to it from the root, e.g. {"constraints", 2, "constraint"}.
struct StatementLines {
  List place;
  std::size_t first_line = 0; // 1-based
  std::size_t last_line = 0;
};

// What one compilation gives.
struct CompiledModel {
  Value model;         // the parsed model
  std::string program; // the program text; its last line hands the results to the caller
  Value data;          // the data dictionary ({} without data text)
  std::vector<StatementLines> statement_lines; // the lines of `program` each statement wrote

  // The innermost statement of `model` that wrote line `line` (1-based) of `program`, if any.
  const Value* statement_on_line(std::size_t line) const;
};

class OPLCompiler {
public:
  // Parses the model and the data, checks the data against the declarations, and generates
  // the program for `solver`: gurobi gives the gurobipy program; scipy the same program
  // with the HiGHS layer inlined as its own module, so it runs with Python and SciPy alone.
  // Raises LexerError/ParserError for broken text, SemanticError for data that does not fit
  // the model, and whatever the generator raises.
  CompiledModel compile_model(std::string_view model_text,
                              const std::optional<std::string>& data_text,
                              SolverChoice solver = SolverChoice::gurobi) const;
};

// The program to hand out for `solver`: the gurobipy program itself for gurobi; for scipy
// the same program with the HiGHS layer inlined ahead of it. Its last line stays the one that
// hands the results to the caller.
std::string program_for_solver(std::string gurobi_program, SolverChoice solver);

// Checks `data` against `model` (below) and generates the gurobipy program from them. `lines`
// gives the data line of each entry, for messages.
CompiledModel generate_gurobi_program(Value model, Value data, const DataLines& lines = {});

// Checks the data dictionary against the model's declarations before any code is generated:
// every external parameter, external set and tuple array has a data entry; no name declared
// with a value in the model has one; data of `int` parameters holds integers only; then the
// checks of data_checks.hpp. Raises SemanticError carrying the declaration's lineno.
void check_data_against_model(const Value& model, const Value& data, const DataLines& lines = {});

} // namespace zendro
