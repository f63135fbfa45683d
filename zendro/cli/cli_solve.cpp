#include "zendro/cli/cli_solve.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/results_report.hpp"
#include "zendro/values/value_codec.hpp"

namespace zendro::cli {

namespace {

// A command line that does not fit the command's usage.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Positional arguments, valued options (given as "--name value") and flags.
struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool has(const std::string& name) const { return options.contains(name); }
  std::string value_or(const std::string& name, const std::string& fallback) const {
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
  }
};

ParsedArguments parse_arguments(const std::vector<std::string>& args,
                                const std::vector<std::string>& valued,
                                const std::vector<std::string>& flags) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      parsed.options[arg] = "";
    } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      if (i + 1 == args.size())
        throw UsageError(arg + " needs a value");
      parsed.options[arg] = args[++i];
    } else if (arg.size() > 1 && arg.starts_with("-")) {
      throw UsageError("unknown option " + arg);
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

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
  if (used != text.size() || !std::isfinite(seconds) || seconds <= 0)
    throw UsageError("--time-limit needs a positive number of seconds, not '" + text + "'");
  return seconds;
}

std::string hex_escape(unsigned code, int digits, char letter) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text{'\\', letter};
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    text += kHex[(code >> shift) & 0xF];
  return text;
}

bool is_c1_control(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 == text.size())
    return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

// Appends the text with its control characters (C0, DEL and C1) written as \xNN or \u00NN, so
// that text from a model or data file cannot steer the terminal. Line breaks and tabs stay when
// `keep_layout`.
void append_escaped(std::string& shown, std::string_view text, bool keep_layout) {
  auto is_control = [keep_layout](unsigned char byte) {
    return (byte < 0x20 && !(keep_layout && (byte == '\n' || byte == '\t'))) || byte == 0x7F;
  };
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = is_c1_control(text, at);
    if (!c1 && !is_control(byte))
      continue;
    shown.append(text, run, at - run);
    if (c1)
      shown += hex_escape(static_cast<unsigned char>(text[++at]), 4, 'u');
    else
      shown += hex_escape(byte, 2, 'x');
    run = at + 1;
  }
  shown.append(text, run, text.size() - run);
}

std::string escape_controls(std::string_view text, bool keep_layout) {
  std::string shown;
  shown.reserve(text.size());
  append_escaped(shown, text, keep_layout);
  return shown;
}

constexpr ReportWording kReportWording{"", "Solver Statistics:", "  ", ""};

void write_output(const std::string& text, const std::optional<std::string>& path) {
  if (!path) {
    std::cout << text;
    return;
  }
  std::ofstream file(*path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file)
    throw std::runtime_error("cannot write " + *path);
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

int report_usage(const std::string& usage, const UsageError& error) {
  std::cerr << "zendro: " << escape_controls(error.what(), false) << "\nusage: " << usage << '\n';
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
CompiledSolve compile_answering_stops(const std::string& model_path, const std::string& data_path,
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

constexpr const char* kSolveUsage =
    "zendro solve MODEL DATA [--solver gurobi|scipy] [--json] [--time-limit S]";
constexpr const char* kExportUsage = "zendro export MODEL [DATA] [--solver gurobi|scipy] [-o FILE]";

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

int solve_command(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  defer_stop_signals_to_children();
  remove_abandoned_run_folders();
  try {
    const ParsedArguments parsed = parse_arguments(args, {"--solver", "--time-limit"}, {"--json"});
    if (parsed.positional.size() != 2)
      throw UsageError("solve needs a model file and a data file");
    const SolverChoice solver = solver_of(parsed);
    SolveOptions options{time_limit_of(parsed), started};
    PythonAhead python(solver);
    const CompiledSolve inputs =
        compile_answering_stops(parsed.positional[0], parsed.positional[1], options);
    options.prepared_python = python.for_run();
    const Value record = run_compiled(inputs, solver, options);
    if (parsed.has("--json"))
      std::cout << encode(record) << '\n';
    else
      std::cout << format_record(record, std::string(solver_name(solver)));
    return 0;
  } catch (const UsageError& error) {
    return report_usage(kSolveUsage, error);
  } catch (const CompileTimedOut& error) {
    // Python and its folder are gone with the try block; the compile still runs, so the
    // process ends here rather than through the static destructors it may be using.
    report_failure("solve", error);
    std::cout.flush();
    std::_Exit(1);
  } catch (const std::exception& error) {
    return report_failure("solve", error);
  } catch (const StopRequested& stop) {
    stop.end_process();
  }
}

int export_command(const std::vector<std::string>& args) {
  try {
    const ParsedArguments parsed = parse_arguments(args, {"--solver", "-o"}, {});
    if (parsed.positional.empty() || parsed.positional.size() > 2)
      throw UsageError("export needs a model file and at most one data file");
    const SolverChoice solver = solver_of(parsed);
    std::optional<std::string> data_path;
    if (parsed.positional.size() == 2)
      data_path = parsed.positional[1];
    std::optional<std::string> output;
    if (parsed.has("-o")) {
      output = parsed.options.at("-o");
      refuse_overwriting_an_input(*output, parsed.positional);
    }
    const CompiledModel compiled = compile_files(parsed.positional[0], data_path);
    const std::string program = program_for_solver(compiled.program, solver);
    write_output(stand_alone_program(program) + "\n", output);
    return 0;
  } catch (const UsageError& error) {
    return report_usage(kExportUsage, error);
  } catch (const std::exception& error) {
    return report_failure("export", error);
  }
}

} // namespace zendro::cli
