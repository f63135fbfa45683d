/*
 * Finds a Python interpreter that can import what a solver needs, runs a program with it in a run
 * folder and turns the outcome into a result or an exception. ProbeCache spares repeated probes
 * across runs. The program runs under run_program.py, and answer_of reads the result or error file
 * after the process ends. A run either starts this runner afresh or uses a PreparedPython, whose
 * runner already waits for the program's arguments. When the runner reports the module missing,
 * the cached answer is dropped and the search starts over.
 */
#include "zendro/python/python_runner.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/install_paths.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/python/probe_cache.hpp"
#include "zendro/values/value_codec.hpp"

namespace zendro {
namespace {

// What a solver needs of Python, and how a user gets it.
struct SolverNeeds {
  SolverChoice solver;
  std::string_view import_statement;
  std::string_view module;
  std::string_view remedy;
};

// The import statement is also the cache key, so stored answers no longer apply once it is
// changed. needs_of dereferences its search result without a check, so every solver passed to it
// needs a row here.
constexpr std::array<SolverNeeds, 2> kSolverNeeds{{
    {SolverChoice::gurobi, "import gurobipy", "the module gurobipy",
     "Install Gurobi's Python package (pip install gurobipy) or choose the \"scipy\" solver."},
    {SolverChoice::scipy, "from scipy.optimize import milp",
     "the module scipy (1.9 or newer, with milp)",
     "Install SciPy: apt-get install python3-scipy on Debian or Ubuntu, or pip install scipy."},
}};

constexpr std::string_view kSystemPython = "/usr/bin/python3";
constexpr std::string_view kResultFile = "result.txt";
constexpr std::string_view kErrorFile = "error.txt";
constexpr auto kProbeTimeout = std::chrono::seconds(60);
constexpr std::size_t kStderrTailLength = 2000;
// run_program.py's exit status when the solver's module cannot be imported.
constexpr int kSolverModuleMissingExit = 3;
// The descriptor at which the Python process watches its lifeline.
constexpr int kLifelineFd = 3;

const SolverNeeds& needs_of(SolverChoice solver) {
  return *std::find_if(kSolverNeeds.begin(), kSolverNeeds.end(),
                       [solver](const SolverNeeds& needs) { return needs.solver == solver; });
}

void check_program_name(std::string_view name) {
  auto allowed = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
  };
  // The size test asks for at least one character before the ending: a.py passes, .py does not.
  // With slashes excluded, the name stays directly inside the run folder it is joined to.
  bool plain = name.size() > 3 && name.ends_with(".py") && name.front() != '.' &&
               std::all_of(name.begin(), name.end(), allowed);
  if (!plain) {
    throw std::invalid_argument("Program name '" + std::string(name) +
                                "' is not a plain file name ending in .py");
  }
}

void check_time_limit(const std::optional<double>& limit) {
  // The negated range test also rejects NaN, for which both comparisons are false; an absent limit
  // passes.
  if (limit && !(*limit >= 0.0 && *limit <= kLargestTimeLimit)) {
    throw std::invalid_argument("Time limit " + float_repr(*limit) +
                                " s is not a number of seconds from 0 to 1e9");
  }
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

std::string tried_list(const std::vector<std::string>& candidates) {
  if (candidates.empty()) {
    return "no python3 on the PATH and no " + std::string(kSystemPython);
  }
  std::string out;
  for (const std::string& candidate : candidates) {
    out += (out.empty() ? "" : ", ") + candidate;
  }
  return out;
}

// A module name as Python writes it: identifiers joined by dots. Anything else would change
// the probe's code.
bool is_module_name(std::string_view name) {
  bool start_of_part = true;
  for (char c : name) {
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    // A dot is refused where a part must begin, and so is a digit: a..b fails at the second dot
    // and 2a at its first character. A trailing dot is caught after the loop.
    if (c == '.' ? start_of_part : !(letter || (digit && !start_of_part))) {
      return false;
    }
    start_of_part = c == '.';
  }
  return !name.empty() && !start_of_part;
}

// The top-level module a probe statement imports: "scipy" of "from scipy.optimize import milp".
std::string top_level_module(std::string_view statement) {
  std::string_view rest = statement.substr(statement.find(' ') + 1);
  return std::string(rest.substr(0, rest.find_first_of(". ")));
}

// Python code that runs the statement; when the top-level module is absent altogether it
// prints the folders searched, one a line, and exits with 1.
std::string probe_code(std::string_view statement) {
  // The name test separates an absent module from a broken one: if scipy is there but something it
  // imports is missing, the error is raised again and leaves a traceback, from which probe draws
  // no negative answer to keep.
  return "import sys\ntry:\n    " + std::string(statement) +
         "\nexcept ModuleNotFoundError as missing:\n    if missing.name != '" +
         top_level_module(statement) +
         "':\n        raise\n    import site\n"
         "    print('\\n'.join([*sys.path, site.getusersitepackages()]))\n    sys.exit(1)\n";
}

// Holds one of three outcomes: importable, absent with the folders searched, or neither, which
// means that the probe settled nothing and python_running stores nothing.
struct ProbeAnswer {
  bool importable = false;
  // When the module is absent: the folders the interpreter searched for it.
  std::optional<std::vector<std::string>> searched;
};

ProbeAnswer probe(const std::string& candidate, std::string_view statement) {
  ProcessSpec spec;
  // -P keeps the current folder out of sys.path, so the answer does not depend on where the
  // process was started. Python before 3.11 does not know the option and exits with an error, so
  // it does not count as importable.
  spec.argv = {candidate, "-P", "-c", probe_code(statement)};
  spec.env = environment_with("PYTHONUTF8", "1");
  spec.timeout = kProbeTimeout;
  try {
    const ProcessResult result = run_process(spec);
    if (result.exited_with(0)) {
      return {true, std::nullopt};
    }
    // An uncaught Python exception exits with 1 too, but writes a traceback; the empty standard
    // error marks the deliberate exit in probe_code.
    if (result.exited_with(1) && result.err.empty()) {
      std::vector<std::string> folders;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);) {
        folders.push_back(line);
      }
      return {false, folders};
    }
  } catch (const std::system_error&) {
    // Not startable (a broken link or interpreter line): no answer to keep.
  }
  return {};
}

std::vector<std::string> interpreters_on_path() {
  const char* path = std::getenv("PATH");
  return python_candidates(path != nullptr ? path : "");
}

// The first candidate known to run the statement, else the first that runs it when probed.
// Known answers come first: a candidate without the module (a shim on the PATH) would
// otherwise be probed again on every run.
std::optional<std::string> python_running(const std::vector<std::string>& candidates,
                                          std::string_view statement) {
  ProbeCache cache;
  for (const std::string& candidate : candidates) {
    if (cache.knows(candidate, statement)) {
      return candidate;
    }
  }
  for (const std::string& candidate : candidates) {
    if (cache.knows_missing(candidate, statement)) {
      continue;
    }
    const ProbeAnswer answer = probe(candidate, statement);
    if (answer.importable) {
      cache.remember(candidate, statement);
      return candidate;
    }
    if (answer.searched) {
      cache.remember_missing(candidate, statement, *answer.searched);
    }
  }
  return std::nullopt;
}

std::string python_for(const SolverNeeds& needs) {
  const std::vector<std::string> candidates = interpreters_on_path();
  if (auto python = python_running(candidates, needs.import_statement)) {
    return *python;
  }
  throw PythonUnavailableError("The \"" + std::string(solver_name(needs.solver)) +
                               "\" solver needs Python 3.11 or newer with " +
                               std::string(needs.module) + ", and none was found (tried " +
                               tried_list(candidates) + "). " + std::string(needs.remedy));
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing before the test brings out errors of buffered writes; a failed open is caught here
  // too, since it leaves the stream in a failed state.
  if (!file.flush()) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
  }
}

// The file's bytes; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  try {
    return read_text_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::chrono::milliseconds backstop_for(double time_limit) {
  // The runner is told the bare limit, while this longer time becomes the process timeout, so it
  // has kRunMarginSeconds more to finish. A limit of 2.5 contributes 2500 ms; the largest, 1e9 s,
  // comes to about 1e12 ms, which still fits.
  double seconds = time_limit + kRunMarginSeconds;
  return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// run_program.py in the run folder, for one solver; the program's own arguments follow.
ProcessSpec runner_spec(const std::string& python, SolverChoice solver,
                        const std::filesystem::path& folder) {
  ProcessSpec spec;
  // The result and error names are relative and resolve against the cwd set below, the same folder
  // in which answer_of looks for them. -B keeps Python from writing bytecode files for the modules
  // it imports.
  spec.argv = {python,
               "-P",
               "-B",
               (python_dir() / "run_program.py").string(),
               "--solver",
               std::string(solver_name(solver)),
               "--result",
               std::string(kResultFile),
               "--error",
               std::string(kErrorFile),
               "--lifeline-fd",
               std::to_string(kLifelineFd)};
  spec.env = environment_with("PYTHONUTF8", "1");
  spec.cwd = folder;
  // Must equal the number passed after --lifeline-fd, which tells the runner where to watch.
  spec.lifeline_fd = kLifelineFd;
  spec.memory_limit = python_memory_limit();
  return spec;
}

std::vector<std::string> program_arguments(const RunOptions& options) {
  // Both routes take their words from here: python_spec appends them to the command line,
  // program_line sends them to a waiting process.
  std::vector<std::string> words{"--program", options.program_name};
  if (options.time_limit) {
    words.insert(words.end(), {"--time-limit", float_repr(*options.time_limit)});
  }
  return words;
}

std::optional<std::chrono::milliseconds> backstop_of(const RunOptions& options) {
  if (options.time_limit) {
    return backstop_for(*options.time_limit);
  }
  return std::nullopt;
}

ProcessSpec python_spec(const std::string& python, const RunOptions& options,
                        const std::filesystem::path& folder) {
  ProcessSpec spec = runner_spec(python, options.solver, folder);
  const std::vector<std::string> words = program_arguments(options);
  spec.argv.insert(spec.argv.end(), words.begin(), words.end());
  spec.timeout = backstop_of(options);
  return spec;
}

// The line a prepared Python waits for: its program's arguments as a JSON list.
std::string program_line(const RunOptions& options) {
  List words;
  for (const std::string& word : program_arguments(options)) {
    words.emplace_back(word);
  }
  return encode(Value::list(std::move(words))) + "\n";
}

Value decode_answer(const std::string& text) {
  try {
    return decode(text);
  } catch (const PyError& error) {
    throw PythonRunError(std::string("The Python program's answer cannot be read: ") +
                         error.what());
  }
}

std::string stderr_tail(const std::string& err) {
  if (err.empty()) {
    return "";
  }
  // Keeps the end, where Python puts the exception itself: of 5000 bytes the last 2000 remain,
  // from offset 3000.
  std::size_t start = err.size() > kStderrTailLength ? err.size() - kStderrTailLength : 0;
  return ":\n" + err.substr(start);
}

[[noreturn]] void throw_program_error(const std::string& error_text) {
  Value failure = decode_answer(error_text);
  throw PythonError(failure["type"].as_str(), failure["message"].as_str(),
                    failure["traceback"].as_str());
}

RunResult answer_of(ProcessResult& process, const std::filesystem::path& folder,
                    const RunOptions& options) {
  // Tested first, because a process that was stopped has no exit status of its own to judge by.
  // The message names the requested limit without the margin.
  if (process.timed_out) {
    throw PythonTimeoutError("The run reached its time limit of " +
                             float_repr(options.time_limit.value_or(0.0)) +
                             " s before the program had finished, and was stopped.");
  }
  // Exit 0 without a readable result file, or 1 without a readable error file, falls through to
  // the general error at the end.
  if (process.exited_with(0)) {
    if (auto record = read_file(folder / kResultFile)) {
      return {decode_answer(*record), std::move(process.out), std::move(process.err)};
    }
  }
  if (process.exited_with(1)) {
    if (auto error = read_file(folder / kErrorFile)) {
      throw_program_error(*error);
    }
  }
  throw PythonRunError("Python " + process.describe_end() + " without an answer" +
                       stderr_tail(process.err));
}

} // namespace

std::filesystem::path python_dir() {
  return python_layer_dir();
}

std::uint64_t python_memory_limit() {
  const std::uint64_t half = physical_memory() / 2;
  // With 16 GiB of memory the half is 8 GiB; an own limit of 4 GiB lowers the result to 4, one of
  // 12 GiB leaves it at 8.
  return std::min(half, own_memory_limit().value_or(half));
}

std::vector<std::string> python_candidates(std::string_view path_variable) {
  std::vector<std::string> candidates;
  std::istringstream folders{std::string(path_variable)};
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::filesystem::path candidate = std::filesystem::path(folder) / "python3";
    // An empty PATH entry gives the relative path python3 and is skipped. The search stops at the
    // first hit, so later PATH folders are not considered.
    if (candidate.is_absolute() && is_executable_file(candidate)) {
      candidates.push_back(candidate.string());
      break;
    }
  }
  // Where /bin is a link to /usr/bin, both paths name one file; comparing files rather than names
  // avoids probing it twice. The list has at most two entries.
  bool listed = !candidates.empty() && same_file(candidates.front(), kSystemPython);
  if (!listed && is_executable_file(kSystemPython)) {
    candidates.emplace_back(kSystemPython);
  }
  return candidates;
}

std::optional<std::string> first_python_with(const std::vector<std::string>& candidates,
                                             std::string_view import_statement) {
  for (const std::string& candidate : candidates) {
    if (probe(candidate, import_statement).importable) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string python_for_solver(SolverChoice solver) {
  return python_for(needs_of(solver));
}

bool python_module_importable(const std::string& module_name) {
  // Checked before the name becomes part of a statement, since probe_code inserts that text
  // unquoted.
  if (!is_module_name(module_name)) {
    throw std::invalid_argument("'" + module_name + "' is not a Python module name");
  }
  return python_running(interpreters_on_path(), "import " + module_name).has_value();
}

PreparedPython::PreparedPython(SolverChoice solver)
    : solver_(solver), python_(python_for(needs_of(solver))), folder_(kRunFolderPrefix) {
  // The solver is fixed from here on, while the program's name and time limit arrive later over
  // the input pipe; hence run_python_program uses this process only for a matching solver.
  ProcessSpec spec = runner_spec(python_, solver_, folder_.path());
  spec.argv.emplace_back("--wait-for-program");
  spec.input_pipe = true;
  process_ = std::make_unique<StartedProcess>(spec);
}

RunResult run_python_program(std::string_view program_text, const RunOptions& options,
                             PreparedPython* prepared) {
  const SolverNeeds& needs = needs_of(options.solver);
  check_program_name(options.program_name);
  check_time_limit(options.time_limit);
  if (prepared != nullptr && prepared->process_ && prepared->solver_ == options.solver) {
    // Moving the process out makes a prepared Python good for one run; a later call with the same
    // object finds no process and takes the ordinary route.
    const std::unique_ptr<StartedProcess> process = std::move(prepared->process_);
    // The file must be in place before finish sends the line that names it to the waiting runner.
    write_file(prepared->folder_.path() / options.program_name, program_text);
    ProcessResult result = process->finish(program_line(options), backstop_of(options));
    if (!result.exited_with(kSolverModuleMissingExit)) {
      return answer_of(result, prepared->folder_.path(), options);
    }
    // Without this, python_for could get the same interpreter back from the cache and run into the
    // missing module again.
    ProbeCache().forget(prepared->python_, needs.import_statement);
  }
  std::string python = python_for(needs);
  TempFolder folder(kRunFolderPrefix);
  write_file(folder.path() / options.program_name, program_text);
  ProcessResult process = run_process(python_spec(python, options, folder.path()));
  if (process.exited_with(kSolverModuleMissingExit)) {
    // The cached answer is out of date (the module was removed): probe again.
    ProbeCache().forget(python, needs.import_statement);
    // There is one retry at most: python_for throws when no interpreter qualifies, and a second
    // missing-module exit is left to answer_of, which reports a run without an answer.
    python = python_for(needs);
    process = run_process(python_spec(python, options, folder.path()));
  }
  return answer_of(process, folder.path(), options);
}

} // namespace zendro
