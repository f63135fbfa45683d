#include "zendro/genai/model_check.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <new>

#include <unistd.h>

#include "zendro/compiler/model_errors.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/install_paths.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/value_codec.hpp"

namespace zendro::genai {

namespace {

// An optimum, or a solution found before the time limit (9) or a suboptimal one (13).
bool has_solution(const std::string& status, bool has_objective) {
  return status == "OPTIMAL" || (has_objective && (status == "OPTIMIZATION_STATUS_9" ||
                                                   status == "OPTIMIZATION_STATUS_13"));
}

const InputName kModel{"the model"};
const InputName kData{"the data"};

constexpr std::uint64_t kCheckMemoryCeiling = 2ULL * 1024 * 1024 * 1024;
// Time the check's process has beyond the solver's limit: the run's own margin (Python's
// start, the solver's import, building the model) and the check's start, parse, program
// generation and report.
constexpr double kCheckMarginSeconds = kRunMarginSeconds + 10.0;
// The descriptor at which the check's process watches its lifeline.
constexpr int kLifelineFd = 3;

// AddressSanitizer reserves terabytes of address space as it starts: a sanitized build of the
// check's process runs without a memory limit of its own (its Python keeps one).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitable = false;
#else
constexpr bool kAddressSpaceLimitable = true;
#endif

// In the check's process, whose limit its Python shares.
std::string out_of_memory(std::string_view what) {
  return std::string(what) + " ran out of memory (the check's limit is " +
         memory_size_text(python_memory_limit()) + ").";
}

// Parses one text; a syntax error becomes the report's error.
template <typename Parse>
std::optional<Value> parse_part(std::string_view text, const InputName& part, Parse parse,
                                CheckReport& report) {
  try {
    return parse(text);
  } catch (const SyntaxError& error) {
    report.error = model_error_message(error, part);
  }
  return std::nullopt;
}

// What the check was doing when it ran out of time, by the stages the report has passed.
std::string_view stage_under_way(const CheckReport& report) {
  if (report.data_matches)
    return "solving";
  if (report.parsed)
    return "generating the program";
  return "parsing the model and data";
}

// The report of a check that ran out of time, `how` telling what stopped it.
void ran_out_of_time(CheckReport& report, const std::string& how) {
  report.timed_out = true;
  report.error =
      "The check ran out of time while " + std::string(stage_under_way(report)) + ": " + how;
}

std::optional<std::string> generate_program(Value model, Value data, const DataLines& lines,
                                            CheckReport& report) {
  try {
    return program_for_solver(
        generate_gurobi_program(std::move(model), std::move(data), lines).program,
        SolverChoice::scipy);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    report.error = model_error_message(error, kModel);
  }
  return std::nullopt;
}

void run_program(const std::string& program, const CheckOptions& options, CheckReport& report) {
  Value record;
  try {
    const RunResult result = run_python_program(
        program, RunOptions{SolverChoice::scipy, options.time_limit_seconds, "model.py"});
    const Value* output = result.results_container.find(Value("gurobi_output"));
    if (output == nullptr)
      throw SolveError("The generated program ended without a results record.");
    record = finish_record(*output);
  } catch (const PythonTimeoutError& error) {
    ran_out_of_time(report, error.what());
    return;
  } catch (const PythonError& error) {
    report.error = error.type_name() == "MemoryError"
                       ? out_of_memory("The solve")
                       : "The solve failed: " + error.type_name() + ": " + error.what();
    return;
  } catch (const std::exception& error) {
    report.error = std::string("The solve failed: ") + error.what();
    return;
  }
  report.solved = true;
  report.status = record["status"].as_str();
  if (const Value* objective = record.find(Value("objective_value"));
      objective && !objective->is_none())
    report.objective = objective->str();
  report.passed = has_solution(report.status, report.objective.has_value());
  if (!report.passed)
    report.error = "The solve ended " + report.status + ": " + record["message"].str();
}

void run_stages(std::string_view model_text, std::string_view data_text,
                const CheckOptions& options, const StageReached& reached, CheckReport& report) {
  std::optional<Value> model = parse_part(model_text, kModel, parse_model, report);
  if (!model)
    return;
  DataLines lines;
  std::optional<Value> data = parse_part(
      data_text, kData,
      [&lines](std::string_view text) { return parse_data_with_lines(text, lines); }, report);
  if (!data)
    return;
  report.parsed = true;
  if (reached)
    reached(report);
  const std::optional<std::string> program =
      generate_program(std::move(*model), std::move(*data), lines, report);
  if (!program)
    return;
  report.data_matches = true;
  if (reached)
    reached(report);
  run_program(*program, options, report);
}

// ---- the report across the process boundary ----

Value record_of(const CheckReport& report) {
  Dict record;
  record.set("parsed", report.parsed);
  record.set("data_matches", report.data_matches);
  record.set("solved", report.solved);
  record.set("passed", report.passed);
  record.set("timed_out", report.timed_out);
  record.set("status", report.status);
  record.set("objective", report.objective ? Value(*report.objective) : Value());
  record.set("error", report.error);
  return Value(std::move(record));
}

CheckReport report_of(const Value& record) {
  CheckReport report;
  report.parsed = record["parsed"].truthy();
  report.data_matches = record["data_matches"].truthy();
  report.solved = record["solved"].truthy();
  report.passed = record["passed"].truthy();
  report.timed_out = record["timed_out"].truthy();
  report.status = record["status"].as_str();
  if (const Value& objective = record["objective"]; objective.is_str())
    report.objective = objective.as_str();
  report.error = record["error"].as_str();
  return report;
}

ProcessSpec check_process_spec(const CheckOptions& options) {
  ProcessSpec spec;
  spec.argv = {(self_executable().parent_path() / "zendro").string(), std::string(kModelCheckRole),
               float_repr(options.time_limit_seconds)};
  spec.env = current_environment();
  spec.input_pipe = true;
  spec.lifeline_fd = kLifelineFd;
  spec.timeout = std::chrono::milliseconds(
      std::llround((options.time_limit_seconds + kCheckMarginSeconds) * 1000.0));
  if (kAddressSpaceLimitable)
    spec.memory_limit = options.memory_limit;
  spec.cancellation = options.cancellation;
  return spec;
}

// The last whole line the check's process wrote, read as a report: the one it wrote at the
// end, or at the last stage it passed. None when there is none.
std::optional<CheckReport> last_report(const std::string& out) {
  const std::size_t end = out.rfind('\n');
  if (end == std::string::npos)
    return std::nullopt;
  const std::string_view written(out.data(), end);
  const std::size_t start = written.rfind('\n') + 1; // 0 when it is the first line
  try {
    return report_of(decode(written.substr(start)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The report of a check's process that did not finish: the stages it passed, and why it ended.
CheckReport report_of_unfinished_process(const ProcessResult& result, CheckReport report,
                                         const CheckOptions& options) {
  if (result.timed_out) {
    ran_out_of_time(report, "it was stopped after " +
                                float_repr(options.time_limit_seconds + kCheckMarginSeconds) +
                                " s.");
  } else {
    report.error = "The check " + result.describe_end() + " without a report" +
                   (kAddressSpaceLimitable
                        ? " (its memory limit is " + memory_size_text(options.memory_limit) + ")."
                        : ".");
  }
  return report;
}

} // namespace

std::uint64_t check_memory_limit() {
  return std::min(kCheckMemoryCeiling, physical_memory() / 4);
}

CheckReport check_model_here(std::string_view model_text, std::string_view data_text,
                             const CheckOptions& options, const StageReached& reached) {
  CheckReport report;
  try {
    run_stages(model_text, data_text, options, reached, report);
  } catch (const std::bad_alloc&) {
    report.error = out_of_memory(report.parsed ? "Generating the program" : "Parsing");
  }
  return report;
}

CheckReport check_model(std::string_view model_text, std::string_view data_text,
                        const CheckOptions& options) {
  const std::string input =
      encode(Value::list({Value(std::string(model_text)), Value(std::string(data_text))}));
  ProcessResult result;
  try {
    result = StartedProcess(check_process_spec(options)).finish(input);
  } catch (const std::system_error& error) {
    CheckReport report;
    report.error = std::string("The check could not start: ") + error.what();
    return report;
  }
  std::optional<CheckReport> reported = last_report(result.out);
  if (result.exited_with(0) && reported)
    return *reported;
  return report_of_unfinished_process(result, reported.value_or(CheckReport{}), options);
}

int model_check_role(std::string_view time_limit_text) {
  try {
    end_with_parent(kLifelineFd, SIGKILL);
    const Value texts = decode(read_all(STDIN_FILENO));
    CheckOptions options;
    options.time_limit_seconds = std::stod(std::string(time_limit_text));
    const StageReached write_report = [](const CheckReport& report) {
      std::cout << encode(record_of(report)) << '\n' << std::flush;
    };
    write_report(check_model_here(texts.items().at(0).as_str(), texts.items().at(1).as_str(),
                                  options, write_report));
    return 0;
  } catch (const std::exception& error) {
    // Started some other way than by check_model: no lifeline, no input in the codec's form.
    std::cerr << "zendro: the model check's process cannot run: " << error.what() << '\n';
    return 1;
  }
}

std::string CheckReport::summary() const {
  if (passed) {
    std::string text = "Checked with zendro: the model and data parse, the data matches the "
                       "declarations, and the scipy solve ended " +
                       status;
    return text + (objective ? " with objective " + *objective + "." : ".");
  }
  std::string checked = "Checked with zendro: ";
  if (solved)
    checked += "the model and data parse and the data matches the declarations, but ";
  else if (data_matches)
    checked += "the model and data parse and the data matches the declarations; ";
  else if (parsed)
    checked += "the model and data parse; ";
  return checked + error;
}

} // namespace zendro::genai
