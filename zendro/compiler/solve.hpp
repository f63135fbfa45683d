// The toolkit's solve entry point: a model file and a data file in, the results record out.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// A solve that could not produce a results record; the message says which file, line and
// stage failed, or carries the program's Python traceback. Its cause is solver_unavailable when
// no Python with the solver's module was found.
class SolveError : public std::runtime_error {
public:
  enum class Cause { failed, solver_unavailable };

  explicit SolveError(const std::string& message, Cause cause = Cause::failed)
      : std::runtime_error(message), cause_(cause) {}
  Cause cause() const noexcept { return cause_; }

private:
  Cause cause_;
};

struct SolveOptions {
  // Handed to the solver as its own time limit; the status then tells that it was reached. It
  // bounds the whole run: a program still busy a few seconds past it is stopped (SolveError).
  std::optional<double> time_limit_seconds;
  // When the time limit began to count, if before the run (the compile's time counts too):
  // the solver then gets what is left of it.
  std::optional<std::chrono::steady_clock::time_point> started;
  // A Python started ahead for this solve (not owned); it runs the program when its solver is
  // the solve's.
  PreparedPython* prepared_python = nullptr;
};

// Compiles the model and data files (UTF-8 OPL text) and runs the program with `solver`.
// Returns the results record: `status`, then `objective_value`,
// `solution` and `stats` when the program reported them, and a `message` of the toolkit's
// own. Raises SolveError for every failure.
Value solve(const std::string& model_path, const std::string& data_path,
            SolverChoice solver = SolverChoice::gurobi, const SolveOptions& options = {});

// A model and data file compiled for run_compiled, with what a run-time failure's message
// points at: the model file's path and the data entries' lines.
struct CompiledSolve {
  std::string model_path;
  CompiledModel compiled;
  DataLines data_lines;
};

// solve() in its two steps, for a caller with work of its own between them (starting Python):
// compile_for_solve raises SolveError as solve() does for the files (no data file: the model
// alone, as compile_files takes it), run_compiled runs the program with `solver` and returns the
// results record or raises SolveError.
CompiledSolve compile_for_solve(const std::string& model_path,
                                const std::optional<std::string>& data_path);
Value run_compiled(const CompiledSolve& inputs, SolverChoice solver,
                   const SolveOptions& options = {});

// Reads and parses the model file and the data file (none: no data), checks the data against
// the model and generates the gurobipy program. Raises SolveError naming the file, the line
// and the stage that failed.
CompiledModel compile_files(const std::string& model_path,
                            const std::optional<std::string>& data_path);

// "The solve reached its time limit of 5 s ...": a run stopped at its time limit, `while` saying
// what it was doing ("while the model was being compiled").
std::string time_limit_message(double time_limit_seconds, const std::string& while_doing);

// The toolkit's one-line message for a status the generated program reports.
std::string message_for_status(const std::string& status);

// The program's record in a fixed key order (status, objective_value, solution, stats, then
// anything else) with `message` added. `solver_output` is what the program wrote to standard
// error: the HiGHS layer's notes on an answer it could not vouch for ("HiGHS layer: ..."
// lines) are added to the message. Raises SolveError when the record has no text status.
Value finish_record(const Value& program_record, const std::string& solver_output = "");

} // namespace zendro
