#include "zendro/genai/model_check.hpp"

#include "zendro/model_errors.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/opl_compiler.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/solve.hpp"

namespace zendro::genai {

namespace {

// An optimum, or a solution found before the time limit (9) or a suboptimal one (13).
bool has_solution(const std::string& status, bool has_objective) {
  return status == "OPTIMAL" || (has_objective && (status == "OPTIMIZATION_STATUS_9" ||
                                                   status == "OPTIMIZATION_STATUS_13"));
}

const InputName kModel{"the model"};
const InputName kData{"the data"};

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

std::optional<std::string> generate_program(Value model, Value data, CheckReport& report) {
  try {
    return program_for_solver(generate_gurobi_program(std::move(model), std::move(data)).program,
                              "scipy");
  } catch (const std::exception& error) {
    report.error = model_error_message(error, kModel);
  }
  return std::nullopt;
}

void run_program(const std::string& program, const CheckOptions& options, CheckReport& report) {
  Value record;
  try {
    const RunResult result =
        run_python_program(program, RunOptions{"scipy", options.time_limit_seconds, "model.py"});
    const Value* output = result.results_container.find(Value("gurobi_output"));
    if (output == nullptr)
      throw SolveError("The generated program ended without a results record.");
    record = finish_record(*output);
  } catch (const PythonError& error) {
    report.error = "The solve failed: " + error.type_name() + ": " + error.what();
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

} // namespace

CheckReport check_model(std::string_view model_text, std::string_view data_text,
                        const CheckOptions& options) {
  CheckReport report;
  std::optional<Value> model = parse_part(model_text, kModel, parse_model, report);
  if (!model)
    return report;
  std::optional<Value> data = parse_part(data_text, kData, parse_data, report);
  if (!data)
    return report;
  report.parsed = true;
  const std::optional<std::string> program =
      generate_program(std::move(*model), std::move(*data), report);
  if (!program)
    return report;
  report.data_matches = true;
  run_program(*program, options, report);
  return report;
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
