/*
 * Carries OPL text through the parser, the generator and a Python run on behalf of the tests.
 * solve chains generate_program and run_program and turns an error into a test failure, while
 * run_program only hands the error back as text. run_programs joins several programs into one
 * batch and returns its whole results container.
 */
#include "solve_helpers.hpp"

#include <gtest/gtest.h>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/program_batch.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/python/python_runner.hpp"

namespace solverscript::testing {

std::string generate_program(const std::string& model_text, const std::string& data_text) {
  zendro::Value ast = zendro::parse_model(model_text);
  // Empty text skips the data parser and gives the generator a none value.
  zendro::Value data = data_text.empty() ? zendro::Value() : zendro::parse_data(data_text);
  return GurobiCodeGenerator(ast, data).generate_code();
}

ProgramRun run_program(const std::string& program) {
  ProgramRun run;
  // Exceptions end up as text in run.error and results keeps its default, so callers must look at
  // error before reading results.
  try {
    zendro::RunResult result = zendro::run_python_program(program, zendro::RunOptions{});
    run.results = result.results_container["gurobi_output"];
  } catch (const zendro::PythonError& error) {
    // Handlers are tried in order, so the one that can add type and traceback stands before the
    // general one.
    run.error = error.type_name() + ": " + error.what() + "\n" + error.traceback();
  } catch (const std::exception& error) {
    run.error = error.what();
  }
  return run;
}

zendro::Value run_programs(const std::map<std::string, std::string>& programs) {
  const std::string batch =
      test_support::program_batch(test_support::NamedPrograms(programs.begin(), programs.end()));
  return zendro::run_python_program(batch, zendro::RunOptions{}).results_container;
}

zendro::Value solve(const std::string& model_text, const std::string& data_text) {
  std::string program = generate_program(model_text, data_text);
  ProgramRun run = run_program(program);
  if (!run.error.empty()) {
    // ADD_FAILURE records the failure without leaving the test, so the caller carries on with the
    // none value returned below.
    ADD_FAILURE() << run.error << "\n--- program ---\n" << program;
    return zendro::Value();
  }
  return run.results;
}

} // namespace solverscript::testing
