// Running a generated gurobipy program in Python and reading back its results record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// No Python with the module a solver needs was found. The message says which module is
// missing and how a user gets it.
class PythonUnavailableError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The Python process did not hand back an answer: it crashed, was killed, or wrote
// something unreadable.
class PythonRunError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The program ran past its time limit (and the solver's own limit) and was stopped.
class PythonTimeoutError : public PythonRunError {
public:
  using PythonRunError::PythonRunError;
};

// An exception raised by the program: type_name() is its Python class ("GurobiError",
// "ZeroDivisionError"), what() its message, traceback() the whole Python traceback, which
// names the program's own file and lines.
class PythonError : public PyError {
public:
  PythonError(std::string type_name, const std::string& message, std::string traceback)
      : PyError(std::move(type_name), message), traceback_(std::move(traceback)) {}
  const std::string& traceback() const noexcept { return traceback_; }

private:
  std::string traceback_;
};

// The largest time limit a run takes, in seconds (about 31 years).
inline constexpr double kLargestTimeLimit = 1e9;

// A run with a time limit is killed this long after it: the solver counts its limit from its
// own start, so this covers Python's start, the solver module's import, building the model and
// the report. On a busy machine the import alone has taken 13 s.
inline constexpr double kRunMarginSeconds = 20.0;

struct RunOptions {
  SolverChoice solver = SolverChoice::scipy;
  std::optional<double> time_limit;      // seconds, handed to the solver as its limit
  std::string program_name = "model.py"; // the program's file name in tracebacks
};

struct RunResult {
  Value results_container; // the dict bound as results_container, as the program left it
  std::string output;      // what the program printed
  std::string errors;      // what it wrote to standard error (warnings)
};

// A Python started ahead of its program for one solver: the solver's module is imported while
// it waits in a run folder of its own, so a run handed to it pays for neither. It serves one
// run_python_program call; it ends with this process (a lifeline), and when dropped unused it
// is killed and its folder removed. Throws as run_python_program does for a missing module, and
// std::system_error when Python cannot start.
class PreparedPython {
public:
  explicit PreparedPython(SolverChoice solver);
  SolverChoice solver() const noexcept { return solver_; }

private:
  friend RunResult run_python_program(std::string_view, const struct RunOptions&, PreparedPython*);
  SolverChoice solver_;
  std::string python_;
  TempFolder folder_;
  std::unique_ptr<StartedProcess> process_; // none once used
};

// Runs a program text in Python 3 and returns what it left in `results_container` (the
// generated program stores its results record under 'gurobi_output').
//
// The program runs unchanged, under its own file name, in a private temporary folder with
// PYTHONUTF8=1 and `python3 -P`, so nothing in the user's folder can shadow a module. For
// the scipy choice the HiGHS layer is the module gurobipy. A time limit goes to the solver (the
// program then reports its time-limit status); it also bounds the whole run, so a process
// still running a few seconds past it (building the model, say) is killed. The Python process
// stays in the caller's process group, with python_memory_limit() as its memory limit.
//
// Throws std::invalid_argument for a program name that is not a plain
// "name.py", or a time limit that is negative or not a number; PythonUnavailableError,
// PythonError, PythonTimeoutError and PythonRunError as described above. The Python process
// ends with this process however it ends (a lifeline), and a stop signal deferred to the
// child (defer_stop_signals_to_children) ends it, removes the folder and throws
// StopRequested. A prepared Python of the same solver, not used before, runs the program
// instead of a new one (its folder holds the program).
RunResult run_python_program(std::string_view program_text, const RunOptions& options,
                             PreparedPython* prepared = nullptr);

// The interpreter for a solver: `python3` on the PATH, else /usr/bin/python3, whichever
// first imports the solver's module. Positive answers are kept in the user's cache folder
// (ProbeCache), so only the first run pays for the probe; a run that finds the module gone
// forgets the answer and probes again. Throws PythonUnavailableError.
std::string python_for_solver(SolverChoice solver);

// True when the interpreter the runner would use can import the module ("gurobipy"), with
// the same probe and cache. Throws std::invalid_argument for a name that is not a dotted
// Python module name.
bool python_module_importable(const std::string& module_name);

// The interpreters to probe, in order: `python3` found in the absolute folders of
// `path_variable` (a PATH value), then /usr/bin/python3, each listed once.
std::vector<std::string> python_candidates(std::string_view path_variable);

// The first candidate that runs `import_statement` with -P and succeeds, if any.
std::optional<std::string> first_python_with(const std::vector<std::string>& candidates,
                                             std::string_view import_statement);

// The address space a program's Python may take, in bytes: half the physical memory, or
// less where this process may take less. Past it the program fails with MemoryError.
std::uint64_t python_memory_limit();

// The folder holding the HiGHS layer and the runner's Python side.
std::filesystem::path python_dir();

} // namespace zendro
