/*
 * Turns a model file and an optional data file into a results record by generating a Python
 * program and running it. Each text is read and parsed, the two parsed values go to the generator,
 * and the resulting program runs under the chosen solver. The record it leaves is then reordered
 * and given a readable message. Along the way, failures of reading, parsing, generating and
 * running are rethrown as SolveError, with the input file or the Python traceback named where that
 * is known.
 */
#include "zendro/solve.hpp"

#include <array>
#include <cstring>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/opl_compiler.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/semantic_error.hpp"

namespace zendro {

namespace {

struct StatusMessage {
  std::string_view status;
  std::string_view message;
};

// Statuses without a name of their own carry their number, as in OPTIMIZATION_STATUS_9. The match
// is on the exact text, so a status missing here gets the general sentence of message_for_status.
constexpr std::array<StatusMessage, 6> kStatusMessages{{
    {"OPTIMAL", "Optimal solution found."},
    {"INFEASIBLE", "Model is infeasible."},
    {"UNBOUNDED", "Model is unbounded."},
    {"INF_OR_UNBD", "Model is infeasible or unbounded."},
    {"OPTIMIZATION_STATUS_9", "Time limit reached before an optimal solution was found."},
    {"OPTIMIZATION_STATUS_13", "A solution was found but it is not proven optimal."},
}};

constexpr std::string_view kLayerNotePrefix = "HiGHS layer: ";

constexpr std::array<std::string_view, 4> kRecordOrder{"status", "objective_value", "solution",
                                                       "stats"};

// One input file: what the messages call it, and where it is.
struct InputFile {
  std::string_view role; // "model file" or "data file"
  // Held by reference, so an InputFile must not outlive the path string it was built from.
  const std::string& path;

  std::string where(std::optional<int> line) const {
    std::string text = line ? " on line " + std::to_string(*line) + " of " : " in ";
    return text + std::string(role) + " " + str_repr(path);
  }
};

std::string read_text(const InputFile& file) {
  try {
    return read_text_file(file.path);
  } catch (const std::system_error& error) {
    throw SolveError("Cannot read " + std::string(file.role) + " " + str_repr(file.path) + ": " +
                     error.code().message());
  }
}

template <typename Parse> Value parse_file(const InputFile& file, Parse parse) {
  // Reading stays outside the try block because read_text already throws a finished SolveError.
  // Only lexer and parser errors are given a line here; other exceptions from parse pass through
  // unchanged.
  const std::string text = read_text(file);
  try {
    return parse(text);
  } catch (const LexerError& error) {
    throw SolveError("Lexer Error" + file.where(error.lineno()) + ": " + error.what());
  } catch (const ParserError& error) {
    throw SolveError("Parser Error" + file.where(error.lineno()) + ": " + error.what());
  }
}

CompiledModel generate(const InputFile& model_file, Value model, Value data) {
  // Errors are placed in the model file even when the data value played a part, since only the
  // model's name is passed in. The separate PyError branch adds the Python type name, which what()
  // does not contain.
  try {
    return generate_gurobi_program(std::move(model), std::move(data));
  } catch (const SemanticError& error) {
    throw SolveError("Semantic Error" + model_file.where(error.lineno()) + ": " + error.what());
  } catch (const PyError& error) {
    throw SolveError("Code generation failed" + model_file.where(std::nullopt) + ": " +
                     error.type_name() + ": " + error.what());
  } catch (const std::exception& error) {
    throw SolveError("Code generation failed" + model_file.where(std::nullopt) + ": " +
                     error.what());
  }
}

// The layer's notes among the program's standard error lines, without their prefix.
std::string layer_notes(const std::string& solver_output) {
  std::string notes;
  std::istringstream lines(solver_output);
  for (std::string line; std::getline(lines, line);) {
    // Each note gets a leading space so that it can follow the status sentence directly: "HiGHS
    // layer: abc" adds " abc". Lines without the prefix are dropped.
    if (line.starts_with(kLayerNotePrefix))
      notes += " " + line.substr(kLayerNotePrefix.size());
  }
  return notes;
}

// The record the program left under results_container['gurobi_output'], and what it wrote
// to standard error.
std::pair<Value, std::string> run(const std::string& program, const std::string& solver,
                                  const SolveOptions& options) {
  RunResult result;
  try {
    // PythonError is caught before the general handler because its type name and traceback would
    // be lost if only what() were kept.
    result = run_python_program(program, RunOptions{solver, options.time_limit_seconds});
  } catch (const PythonError& error) {
    throw SolveError("The generated program failed: " + error.type_name() + ": " + error.what() +
                     "\n\n" + error.traceback());
  } catch (const std::exception& error) {
    throw SolveError(error.what());
  }
  // The record is copied because the pointer refers into the local result, which ends with this
  // function.
  if (const Value* record = result.results_container.find(Value("gurobi_output")))
    return {*record, std::move(result.errors)};
  throw SolveError("The generated program ended without a results record.");
}

} // namespace

std::string message_for_status(const std::string& status) {
  for (const StatusMessage& entry : kStatusMessages) {
    if (entry.status == status)
      return std::string(entry.message);
  }
  return "Solver ended with status " + status + ".";
}

Value finish_record(const Value& program_record, const std::string& solver_output) {
  // The dict test must come first, as the lookup of the status relies on it. After this check the
  // status can be read as a string below.
  if (!program_record.is_dict() || !program_record.get("status").is_str())
    throw SolveError("The program returned no status: " + program_record.repr());
  Dict record;
  // Known keys go first in a fixed order, and absent ones are skipped. The second loop adds what
  // remains in the program's own order, so a record with runtime, solution and status comes out as
  // status, solution, runtime.
  for (std::string_view key : kRecordOrder) {
    if (const Value* value = program_record.find(Value(key)))
      record.set(Value(key), *value);
  }
  for (const auto& [key, value] : program_record.as_dict()) {
    if (!record.contains(key))
      record.set(key, value);
  }
  // Set after both loops, so this text replaces a message the program may have stored itself.
  record.set("message",
             message_for_status(program_record["status"].as_str()) + layer_notes(solver_output));
  return Value(std::move(record));
}

CompiledModel compile_files(const std::string& model_path,
                            const std::optional<std::string>& data_path) {
  const InputFile model_file{"model file", model_path};
  Value model = parse_file(model_file, [](const std::string& text) { return parse_model(text); });
  // Without a data file the generator receives an empty dict, not a None value.
  Value data{Dict{}};
  if (data_path) {
    const InputFile data_file{"data file", *data_path};
    data = parse_file(data_file, [](const std::string& text) { return parse_data(text); });
  }
  return generate(model_file, std::move(model), std::move(data));
}

Value solve(const std::string& model_path, const std::string& data_path, const std::string& solver,
            const SolveOptions& options) {
  // The name is checked before the files are touched, so a wrong solver is reported without
  // parsing or generating anything.
  try {
    check_solver_name(solver);
  } catch (const ValueError& error) {
    throw SolveError(error.what());
  }
  const CompiledModel compiled = compile_files(model_path, data_path);
  const auto [record, solver_output] = run(compiled.program, solver, options);
  return finish_record(record, solver_output);
}

} // namespace zendro
