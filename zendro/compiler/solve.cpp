/*
 * Turns a model file and an optional data file into a generated Python program, runs it, and
 * shapes what it returns into the results record. Files are read and parsed, model first, and one
 * gurobipy program is generated whichever solver will run it; the solver matters only at the run.
 * The parsed model, the data and the line of each data entry are kept after compiling, because a
 * run-time failure is traced back through them to a statement and a zero in the data. Lower-level
 * errors are rethrown as SolveError with a message that names the file or stage.
 */
#include "zendro/compiler/solve.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "zendro/compiler/data_checks.hpp"
#include "zendro/compiler/model_errors.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"

namespace zendro {

namespace {

// Both views point at string literals, which live as long as the program does, so nothing here
// owns text.
struct StatusMessage {
  std::string_view status;
  std::string_view message;
};

// The size has to follow the list: a larger number than there are entries would leave empty ones,
// and an empty status would then match with an empty message.
constexpr std::array<StatusMessage, 6> kStatusMessages{{
    {"OPTIMAL", "Optimal solution found."},
    {"INFEASIBLE", "Model is infeasible."},
    {"UNBOUNDED", "Model is unbounded."},
    {"INF_OR_UNBD", "Model is infeasible or unbounded."},
    {"OPTIMIZATION_STATUS_9", "Time limit reached before an optimal solution was found."},
    {"OPTIMIZATION_STATUS_13", "A solution was found but it is not proven optimal."},
}};

// Has to equal, to the last space, what the layer writes at the start of a note; layer_notes drops
// lines that differ.
constexpr std::string_view kLayerNotePrefix = "HiGHS layer: ";
// Given to the runner as the program's name and searched for in tracebacks by
// failing_program_line. Both uses must share this constant, or failures lose their statement and
// model line.
constexpr std::string_view kProgramName = "model.py";

constexpr std::array<std::string_view, 4> kRecordOrder{"status", "objective_value", "solution",
                                                       "stats"};

// One input file: where it is, and what the messages call it.
struct InputFile {
  // A reference, not a copy: the path string must outlive the InputFile.
  const std::string& path;
  InputName name; // "model file 'z.mod'"

  InputFile(std::string_view role, const std::string& file_path)
      : path(file_path), name{std::string(role) + " " + str_repr(file_path)} {}
};

std::string read_text(const InputFile& file) {
  try {
    return read_text_file(file.path);
  } catch (const std::system_error& error) {
    throw SolveError("Cannot read " + file.name.text + ": " + error.code().message());
  }
}

// The line of the program that was running when it failed: the last frame in its own file.
std::optional<std::size_t> failing_program_line(const std::string& traceback) {
  const std::string frame = "File \"" + std::string(kProgramName) + "\", line ";
  const std::size_t at = traceback.rfind(frame);
  if (at == std::string::npos)
    return std::nullopt;
  // atoi stops at the first non-digit, so "12, in <module>" gives 12. It gives 0 when no digits
  // follow, which the next line turns into no line at all.
  const int line = std::atoi(traceback.c_str() + at + frame.size());
  return line > 0 ? std::optional<std::size_t>(line) : std::nullopt;
}

// The user's label of a statement: its own, or the name of its label template in a forall.
std::optional<std::string> label_of(const Value& statement) {
  if (const Value label = statement.get("label"); label.is_str())
    return label.as_str();
  const Value* template_ = statement.find(Value("label_template"));
  if (template_ != nullptr && template_->get("name").is_str())
    return (*template_)["name"].as_str();
  return std::nullopt;
}

// The names read inside the divisors of the divisions under `node`.
void divisor_names(const Value& node, bool in_divisor, std::vector<std::string>& names) {
  if (node.is_sequence()) {
    for (const Value& child : node.items())
      divisor_names(child, in_divisor, names);
    return;
  }
  if (!node.is_dict())
    return;
  // A dictionary without a text type is not skipped: it counts as no known node, but its children
  // are still searched.
  const std::string type = node.get("type").is_str() ? node["type"].as_str() : "";
  if (in_divisor && (type == "indexed_name" || type == "name")) {
    // The two node kinds keep their identifier under different keys, "value" for a plain name and
    // "name" for an indexed one.
    const Value name = type == "name" ? node.get("value") : node.get("name");
    if (name.is_str())
      names.push_back(name.as_str());
  }
  const bool division = type == "binop" && node.get("op") == Value("/");
  // Only the right operand of "/" starts a divisor; the left one inherits the state of its parent.
  for (const auto& [key, child] : node.as_dict())
    divisor_names(child, in_divisor || (division && key == Value("right")), names);
}

// Where a parameter's data holds a zero, named as the model indexes it ("d", "d['b']",
// "d[2]"), or "an entry of d" where the members of a list's dimension are not known.
std::optional<std::string> first_zero(const Value& value, const std::string& access,
                                      const DimensionMembers& members,
                                      std::span<const Value> dimensions) {
  if (value.is_number())
    return value.as_double() == 0.0 ? std::optional<std::string>(access) : std::nullopt;
  // subspan(1) on an empty span is undefined, so an exhausted list of dimensions is passed on as
  // it is.
  const std::span<const Value> inner = dimensions.empty() ? dimensions : dimensions.subspan(1);
  if (value.is_dict()) {
    for (const auto& [key, item] : value.as_dict()) {
      if (auto found = first_zero(item, access + "[" + key.repr() + "]", members, inner))
        return found;
    }
  } else if (value.is_sequence()) {
    const std::optional<Members> keys =
        dimensions.empty() ? std::nullopt : members.of(dimensions.front());
    // Positions stand for members only when the counts agree; otherwise a key could name the wrong
    // entry or at(k) could run past the end.
    const bool keyed = keys && keys->size() == value.size();
    for (std::size_t k = 0; k < value.size(); ++k) {
      const Value& item = value.items()[k];
      if (!keyed) {
        // Only whether a zero was found is used here, not the inner text, so nested lists do not
        // give "an entry of an entry of d". Passing no dimensions keeps the deeper levels unkeyed
        // too.
        if (first_zero(item, access, members, {}))
          return "an entry of " + access;
        continue;
      }
      if (auto found = first_zero(item, access + "[" + keys->at(k).repr() + "]", members, inner))
        return found;
    }
  }
  return std::nullopt;
}

// The dimensions the model declares for the parameter `name` (none for a scalar).
std::span<const Value> declared_dimensions(const DimensionMembers& members,
                                           const std::string& name) {
  const Value* declaration = members.declaration(name);
  const Value* dimensions =
      declaration != nullptr ? declaration->find(Value("dimensions")) : nullptr;
  if (dimensions == nullptr || !dimensions->is_sequence())
    return {};
  return dimensions->items();
}

// One input file's whereabouts, and the model and data the program was generated from: what
// a run-time failure's message can point at.
struct FailureContext {
  const InputFile& model_file;
  const CompiledModel& compiled;
  const DataLines& data_lines;
};

// "; the data file gives d['b'] the value 0 (.dat line 2)" for a divisor of `statement`.
std::string zero_divisor_in(const FailureContext& context, const Value& statement) {
  std::vector<std::string> names;
  divisor_names(statement, false, names);
  const DimensionMembers members(context.compiled.model, context.compiled.data);
  // Names are tried in the order the tree gave them, and the first with a zero in its data is
  // reported. A divisor that is zero for another reason, such as a difference of two equal values,
  // may leave the result empty.
  for (const std::string& name : names) {
    const Value* data = context.compiled.data.find(Value(name));
    if (data == nullptr)
      continue;
    if (auto zero = first_zero(*data, name, members, declared_dimensions(members, name))) {
      auto line = context.data_lines.find(name);
      return "; the data file gives " + *zero + " the value 0" +
             (line == context.data_lines.end()
                  ? ""
                  : " (.dat line " + std::to_string(line->second) + ")");
    }
  }
  return "";
}

// The statement a failing line of the program adds, and how the message names it.
struct FailingStatement {
  const Value* node = nullptr; // the constraint or the objective
  std::string description;     // " in constraint 'share'", " in a constraint", ...
};

FailingStatement failing_statement(const CompiledModel& compiled,
                                   std::optional<std::size_t> program_line) {
  const Value* statement = program_line ? compiled.statement_on_line(*program_line) : nullptr;
  if (statement == nullptr)
    return {};
  // Compares addresses, not contents: statement_on_line has to return a pointer into this same
  // compiled.model for the objective to be recognised.
  if (statement == compiled.model.find(Value("objective")))
    return {statement, " in the objective"};
  if (const std::optional<std::string> label = label_of(*statement))
    return {statement, " in constraint '" + *label + "'"};
  return {statement, " in a constraint"};
}

// The message for a failure of the generated program: what failed, in which statement and on
// which model line where the program's line shows it, and no Python traceback.
std::string run_time_message(const FailureContext& context, const PythonError& error) {
  const FailingStatement statement =
      failing_statement(context.compiled, failing_program_line(error.traceback()));
  std::optional<int> line;
  if (statement.node != nullptr && statement.node->get("lineno").is_int())
    line = static_cast<int>((*statement.node)["lineno"].as_int());
  const std::string where = "Run-time Error" + context.model_file.name.where(line) + ": ";
  if (error.type_name() == "MemoryError") {
    return where + "the program ran out of memory" + statement.description + " (its limit is " +
           memory_size_text(python_memory_limit()) + "): the model is too large to build here.";
  }
  if (error.type_name() == "ZeroDivisionError") {
    // Without a known statement the divisors of the whole model are searched, so the message can
    // still point at a zero in the data.
    const Value& searched = statement.node != nullptr ? *statement.node : context.compiled.model;
    return where + "division by zero" + statement.description + zero_divisor_in(context, searched) +
           ".";
  }
  // The description starts with a space so that it can follow other text directly; substr(1)
  // removes it inside the parentheses, giving "(in the objective)".
  return where + error.type_name() + ": " + error.what() +
         (statement.description.empty() ? "" : " (" + statement.description.substr(1) + ")");
}

// Reading stays outside the try block, since read_text already throws a finished SolveError; only
// syntax errors get the file's name and line added here.
template <typename Parse> Value parse_file(const InputFile& file, Parse parse) {
  const std::string text = read_text(file);
  try {
    return parse(text);
  } catch (const SyntaxError& error) {
    throw SolveError(model_error_message(error, file.name));
  }
}

CompiledModel generate(const InputFile& model_file, Value model, Value data,
                       const DataLines& data_lines) {
  try {
    return generate_gurobi_program(std::move(model), std::move(data), data_lines);
  } catch (const std::exception& error) {
    throw SolveError(model_error_message(error, model_file.name));
  }
}

// The layer's notes among the program's standard error lines, without their prefix.
std::string layer_notes(const std::string& solver_output) {
  std::string notes;
  std::istringstream lines(solver_output);
  for (std::string line; std::getline(lines, line);) {
    // Each note brings its own leading space, so the result can be appended to the status message
    // as it is, and is empty when there are no notes.
    if (line.starts_with(kLayerNotePrefix))
      notes += " " + line.substr(kLayerNotePrefix.size());
  }
  return notes;
}

// The record the program left under results_container['gurobi_output'], and what it wrote
// to standard error.
// The solver's share of the time limit: what is left of it since it began to count.
std::optional<double> time_left(const SolveOptions& options) {
  // Without a limit this returns none, and without a start time the whole limit.
  if (!options.time_limit_seconds || !options.started)
    return options.time_limit_seconds;
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - *options.started;
  // With a limit of 10 s and 3 s spent the solver gets 7 s; with 12 s spent it gets 0, not a
  // negative limit.
  return std::max(0.0, *options.time_limit_seconds - spent.count());
}

std::pair<Value, std::string> run(const FailureContext& context, SolverChoice solver,
                                  const SolveOptions& options) {
  RunResult result;
  try {
    result = run_python_program(context.compiled.program,
                                RunOptions{solver, time_left(options), std::string(kProgramName)},
                                options.prepared_python);
  } catch (const PythonError& error) {
    throw SolveError(run_time_message(context, error));
  } catch (const PythonUnavailableError& error) {
    throw SolveError(error.what(), SolveError::Cause::solver_unavailable);
  } catch (const PythonTimeoutError&) {
    // Quotes the full limit the caller set, not the share that was left for the solver.
    throw SolveError(time_limit_message(options.time_limit_seconds.value_or(0.0),
                                        "before the program had built and solved the model"));
  } catch (const std::exception& error) {
    throw SolveError(error.what());
  }
  if (const Value* record = result.results_container.find(Value("gurobi_output")))
    return {*record, std::move(result.errors)};
  throw SolveError("The generated program ended without a results record.");
}

// The model is parsed before the data file is opened, so a broken model is reported first.
// data_lines is filled while the data is parsed and stays empty without a data file, when data is
// an empty dictionary.
CompiledModel compile_inputs(const InputFile& model_file,
                             const std::optional<std::string>& data_path, DataLines& data_lines) {
  Value model = parse_file(model_file, [](const std::string& text) { return parse_model(text); });
  Value data{Dict{}};
  if (data_path) {
    const InputFile data_file{"data file", *data_path};
    data = parse_file(data_file, [&data_lines](const std::string& text) {
      return parse_data_with_lines(text, data_lines);
    });
  }
  return generate(model_file, std::move(model), std::move(data), data_lines);
}

} // namespace

std::string time_limit_message(double time_limit_seconds, const std::string& while_doing) {
  return "The solve reached its time limit of " + float_repr(time_limit_seconds) + " s " +
         while_doing + ", and was stopped.";
}

std::string message_for_status(const std::string& status) {
  for (const StatusMessage& entry : kStatusMessages) {
    if (entry.status == status)
      return std::string(entry.message);
  }
  return "Solver ended with status " + status + ".";
}

Value finish_record(const Value& program_record, const std::string& solver_output) {
  // Everything below relies on a dictionary with a text status, so this check has to come first.
  if (!program_record.is_dict() || !program_record.get("status").is_str())
    throw SolveError("The program returned no status: " + program_record.repr());
  Dict record;
  // Known keys are copied first and absent ones skipped; the second loop adds the rest. A record
  // with stats, status and x comes out as status, stats, x, message.
  for (std::string_view key : kRecordOrder) {
    if (const Value* value = program_record.find(Value(key)))
      record.set(Value(key), *value);
  }
  for (const auto& [key, value] : program_record.as_dict()) {
    if (!record.contains(key))
      record.set(key, value);
  }
  // Set after both loops, so the toolkit's text wins over a "message" entry that the program's
  // record may hold.
  record.set("message",
             message_for_status(program_record["status"].as_str()) + layer_notes(solver_output));
  return Value(std::move(record));
}

CompiledModel compile_files(const std::string& model_path,
                            const std::optional<std::string>& data_path) {
  // Needed only while compiling: the lines are dropped on return, because no run follows that
  // would report them.
  DataLines data_lines;
  return compile_inputs(InputFile{"model file", model_path}, data_path, data_lines);
}

CompiledSolve compile_for_solve(const std::string& model_path,
                                const std::optional<std::string>& data_path) {
  CompiledSolve inputs{model_path, {}, {}};
  // The InputFile refers to the path stored in inputs, and the data lines are written straight
  // into inputs, ready for run_compiled.
  inputs.compiled =
      compile_inputs(InputFile{"model file", inputs.model_path}, data_path, inputs.data_lines);
  return inputs;
}

Value run_compiled(const CompiledSolve& inputs, SolverChoice solver, const SolveOptions& options) {
  const InputFile model_file{"model file", inputs.model_path};
  // The context holds only references, so model_file and inputs must stay alive until run returns.
  const auto [record, solver_output] =
      run({model_file, inputs.compiled, inputs.data_lines}, solver, options);
  return finish_record(record, solver_output);
}

Value solve(const std::string& model_path, const std::string& data_path, SolverChoice solver,
            const SolveOptions& options) {
  // Compile time counts against the limit only when the caller has set options.started beforehand.
  return run_compiled(compile_for_solve(model_path, data_path), solver, options);
}

} // namespace zendro
