#include "zendro/cli/cli_solve.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "zendro/cli/standard_output.hpp"
#include "zendro/cli/terminal_text.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/results_report.hpp"
#include "zendro/values/value_codec.hpp"

namespace zendro::cli {

namespace {

SolverChoice solver_of(const ParsedArguments& parsed) {
  if (!parsed.has("--solver"))
    return SolverChoice::gurobi;
  try {
    return solver_choice_of(parsed.options.at("--solver"));
  } catch (const ValueError& error) {
    throw UsageError(error.what());
  }
}

std::optional<double> time_limit_of(const ParsedArguments& parsed) {
  if (!parsed.has("--time-limit"))
    return std::nullopt;
  const std::string& text = parsed.options.at("--time-limit");
  std::size_t used = 0;
  double seconds = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !(seconds > 0 && seconds <= kLargestTimeLimit))
    throw UsageError("--time-limit needs a positive number of seconds up to 1e9, not '" + text +
                     "'");
  return seconds;
}

// The -o value that names standard output rather than a file.
constexpr std::string_view kStandardOutputName = "-";

constexpr ReportWording kReportWording{"", "Solver Statistics:", "  ", ""};

void write_output(const std::string& text, const std::optional<std::string>& path) {
  if (path)
    write_file_whole(*path, text);
  else
    print(text);
}

// The program may not take the place of the model or data file it is made from.
void refuse_overwriting_an_input(const std::string& output,
                                 const std::vector<std::string>& inputs) {
  std::error_code error;
  for (const std::string& input : inputs) {
    if (std::filesystem::equivalent(output, input, error)) {
      throw UsageError("-o " + output + " is the input file " + input +
                       "; choose another file for the program");
    }
  }
}

int report_failure(const std::string& command, const std::exception& error) {
  std::cerr << "zendro " << command << ": " << escape_controls(error.what(), true) << '\n';
  return 1;
}

// A Python for the solver, started now so that it imports the solver's module while the files
// compile.
class PythonAhead {
public:
  explicit PythonAhead(SolverChoice solver) {
    try {
      python_.emplace(solver);
    } catch (const PythonUnavailableError&) {
      unavailable_ = std::current_exception();
    } catch (const std::exception&) {
      // The run starts a Python of its own and says what fails.
    }
  }

  // The Python for the run (none: the run starts its own). Raises the error of a solver module
  // that no Python has, as the run would, without probing for it again.
  PreparedPython* for_run() {
    if (unavailable_)
      std::rethrow_exception(unavailable_);
    return python_ ? &*python_ : nullptr;
  }

private:
  std::optional<PreparedPython> python_;
  std::exception_ptr unavailable_;
};

// The time limit ran out while the files compiled; the compile is left to end with the process.
class CompileTimedOut : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// When a solve's time limit runs out, counted from `started`; none without a limit.
std::optional<std::chrono::steady_clock::time_point> deadline_of(const SolveOptions& options) {
  if (!options.time_limit_seconds || !options.started)
    return std::nullopt;
  return *options.started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(*options.time_limit_seconds));
}

// Compiles the files on a thread of its own while this one waits, so that a stop signal is
// answered at once (StopRequested), and the time limit (CompileTimedOut), rather than once the
// compiler is done; a compile left behind that way ends with the process.
CompiledSolve compile_answering_stops(const std::string& model_path,
                                      const std::optional<std::string>& data_path,
                                      const SolveOptions& options) {
  std::packaged_task<CompiledSolve()> compile(
      [model_path, data_path] { return compile_for_solve(model_path, data_path); });
  std::future<CompiledSolve> compiled = compile.get_future();
  Pipe done = make_pipe();
  std::thread compiler([compile = std::move(compile), done_end = std::move(done.write)]() mutable {
    compile();
    done_end.reset();
  });
  try {
    if (!wait_readable(done.read.get(), deadline_of(options))) {
      compiler.detach(); // the process ends at once, and the compile with it
      throw CompileTimedOut(time_limit_message(options.time_limit_seconds.value_or(0.0),
                                               "while the model was being compiled"));
    }
  } catch (const StopRequested&) {
    compiler.detach(); // the process ends by the signal, and the compile with it
    throw;
  } catch (const CompileTimedOut&) {
    throw;
  } catch (...) {
    compiler.join();
    throw;
  }
  compiler.join();
  return compiled.get();
}

constexpr std::string_view kModelAndData[] = {"MODEL", "DATA"};

constexpr OptionSpec kSolverOption{"--solver", "gurobi|scipy",
                                   "gurobipy (the default), or the same program on SciPy's HiGHS"};

constexpr OptionSpec kSolveOptions[] = {
    kSolverOption,
    {"--json", "", "print the results record as one line of JSON"},
    {"--time-limit", "S", "bound the whole solve to S seconds"},
};

constexpr OptionSpec kExportOptions[] = {
    kSolverOption,
    {"-o", "FILE", "write the program to FILE instead of standard output (- keeps it there)"},
};

// The data file, when one is given.
std::optional<std::string> data_path_of(const ParsedArguments& parsed) {
  if (parsed.operands.size() < 2)
    return std::nullopt;
  return parsed.operands[1];
}

// Compiles and solves the files, and prints the record as text or, with --json, in one line.
int solve_and_print(const ParsedArguments& parsed, SolverChoice solver, SolveOptions options) {
  remove_abandoned_run_folders();
  try {
    PythonAhead python(solver);
    const CompiledSolve inputs =
        compile_answering_stops(parsed.operands[0], data_path_of(parsed), options);
    options.prepared_python = python.for_run();
    const Value record = run_compiled(inputs, solver, options);
    if (parsed.has("--json"))
      print(encode(record) + '\n');
    else
      print(format_record(record, std::string(solver_name(solver))));
    return 0;
  } catch (const CompileTimedOut& error) {
    // Python and its folder are gone with the try block; the compile still runs, so the
    // process ends here rather than through the static destructors it may be using.
    report_failure("solve", error);
    std::cout.flush();
    reap_adopted_children();
    std::_Exit(1);
  } catch (const std::exception& error) {
    return report_failure("solve", error);
  } catch (const StopRequested& stop) {
    reap_adopted_children();
    stop.end_process();
  }
}

// solve_and_print; the zendro program adopts what the solve's Python leaves (the HiGHS layer's
// keeper, in a session of its own, ends as that Python ends) and reaps it here before it ends.
int solve_files(const ParsedArguments& parsed, SolverChoice solver, SolveOptions options) {
  defer_stop_signals_to_children();
  const int status = solve_and_print(parsed, solver, std::move(options));
  reap_adopted_children();
  return status;
}

// Writes the files' program for `solver` to `output`, or to standard output.
int export_files(const ParsedArguments& parsed, SolverChoice solver,
                 const std::optional<std::string>& output) {
  try {
    const CompiledModel compiled = compile_files(parsed.operands[0], data_path_of(parsed));
    const std::string program = program_for_solver(compiled.program, solver);
    write_output(stand_alone_program(program) + "\n", output);
    return 0;
  } catch (const std::exception& error) {
    return report_failure("export", error);
  }
}

} // namespace

std::string format_record(const Value& record, const std::string& solver) {
  std::string text;
  for (std::string_view line : results_report_lines(record, solver, kReportWording)) {
    line.remove_suffix(1); // the line feed, which stays as it is
    append_escaped(text, line, false);
    text += '\n';
  }
  return text;
}

std::string stand_alone_program(const std::string& program) {
  std::string text = program;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const std::size_t last_break = text.rfind('\n');
  text.erase(last_break == std::string::npos ? 0 : last_break);
  return text;
}

const CommandSpec kSolveCommand{
    "solve", kModelAndData, 1,
    "Solves the OPL model with its data and prints the solver, status, objective, solution and "
    "statistics.",
    kSolveOptions};

const CommandSpec kExportCommand{
    "export", kModelAndData, 1,
    "Writes the model as a Python program that runs on its own (for scipy, with the HiGHS "
    "layer included).",
    kExportOptions};

int solve_command(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  return run_command(kSolveCommand, args, [started](const ParsedArguments& parsed) {
    const SolverChoice solver = solver_of(parsed);
    return solve_files(parsed, solver, SolveOptions{time_limit_of(parsed), started});
  });
}

int export_command(const std::vector<std::string>& args) {
  return run_command(kExportCommand, args, [](const ParsedArguments& parsed) {
    const SolverChoice solver = solver_of(parsed);
    std::optional<std::string> output;
    if (parsed.has("-o") && parsed.options.at("-o") != kStandardOutputName) {
      output = parsed.options.at("-o");
      refuse_overwriting_an_input(*output, parsed.operands);
    }
    return export_files(parsed, solver, output);
  });
}

} // namespace zendro::cli
