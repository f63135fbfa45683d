// Failures of the generated program while it runs: the message names what failed and where,
// and carries no Python traceback.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "zendro/compiler/solve.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro {
namespace {

struct RunTimeCase {
  // Also the stem of the case's .mod and .dat files, so it must be unique in the table and fit for
  // a file name.
  const char* name;
  const char* model;
  const char* data;
  // The message after "Run-time Error" and the model file's place ("on line N of ..." or
  // "in ...", then the file's quoted path).
  int model_line; // 0: no line is known
  const char* message;
};

// Gives the failure's text, or "no error", which matches no expected message because those begin
// with "Run-time Error". An exception of another type is not caught and fails the test.
std::string solve_error(const std::string& model, const std::string& data) {
  try {
    solve(model, data, SolverChoice::scipy);
  } catch (const SolveError& error) {
    return error.what();
  }
  return "no error";
}

TEST(PythonSolveFailures, RunTimeErrorsNameTheStatementTheLineAndTheData) {
  const RunTimeCase table[] = {
      {"zero_in_a_keyed_array",
       "{string} I = ...;\nfloat d[I] = ...;\ndvar float+ x[I];\nminimize sum(i in I) x[i];\n"
       "subject to {\n  forall(i in I)\n    share: x[i] / d[i] >= 1;\n}\n",
       "I = {\"a\", \"b\"};\nd = #[\"a\": 2, \"b\": 0]#;\n", 7,
       "division by zero in constraint 'share'; the data file gives d['b'] the value 0 "
       "(.dat line 2)."},
      {"zero_in_a_list_over_a_set",
       "{string} I = ...;\nfloat d[I] = ...;\ndvar float+ x[I];\nminimize sum(i in I) x[i];\n"
       "subject to {\n  forall(i in I)\n    share: x[i] / d[i] >= 1;\n}\n",
       "I = {\"a\", \"b\"};\n\nd = [2, 0];\n", 7,
       "division by zero in constraint 'share'; the data file gives d['b'] the value 0 "
       "(.dat line 3)."},
      {"zero_in_a_list_over_a_range_in_an_unlabelled_row",
       "int n = ...;\nrange R = 0..n;\nfloat d[R] = ...;\ndvar float+ x[R];\n"
       "minimize sum(i in R) x[i];\nsubject to {\n  forall(i in R)\n    x[i] / d[i] >= 1;\n}\n",
       "n = 2;\nd = [1, 0, 3];\n", 8,
       "division by zero in a constraint; the data file gives d[1] the value 0 (.dat line 2)."},
      {"zero_in_nested_lists_in_a_block_of_unlabelled_rows",
       "{string} I = ...;\nfloat d[I][1..2] = ...;\ndvar float+ x;\nminimize x;\n"
       "subject to {\n  x >= 1;\n  forall(i in I, j in 1..2) {\n    x >= 0;\n"
       "    x / d[i][j] >= 1;\n  }\n}\n",
       "I = {\"a\", \"b\"};\nd = [[1, 2],\n     [3, 0]];\n", 9,
       "division by zero in a constraint; the data file gives d['b'][2] the value 0 "
       "(.dat line 2)."},
      {"zero_in_an_unlabelled_top_level_row",
       "dvar float+ x;\nfloat d = ...;\nminimize x;\nsubject to {\n  x >= 1;\n  x >= 2;\n"
       "  x / d >= 1;\n}\n",
       "d = 0;\n", 7,
       "division by zero in a constraint; the data file gives d the value 0 (.dat line 1)."},
      {"zero_scalar_in_a_labelled_row",
       "dvar float+ x;\nfloat d = ...;\nminimize x;\nsubject to {\n  lim: x / d >= 1;\n}\n",
       "d = 0;\n", 5,
       "division by zero in constraint 'lim'; the data file gives d the value 0 (.dat line 1)."},
      {"zero_in_the_objective", "dvar float+ x;\nfloat d = ...;\n\nminimize\n  x / d;\n",
       "d = 0;\n", 4,
       "division by zero in the objective; the data file gives d the value 0 (.dat line 1)."},
      {"zero_in_a_forall_filter",
       "{string} I = ...;\nfloat d[I] = ...;\ndvar float+ x[I];\nminimize sum(i in I) x[i];\n"
       "subject to {\n  forall(i in I: 1 / d[i] >= 1)\n    x[i] >= 1;\n}\n",
       "I = {\"a\", \"b\"};\nd = #[\"a\": 1, \"b\": 0]#;\n", 6,
       "division by zero in a constraint; the data file gives d['b'] the value 0 (.dat line 2)."},
      {"zero_in_the_rows_behind_a_reified_comparison",
       "dvar float+ x;\ndvar boolean b;\nfloat d = ...;\nminimize x;\nsubject to {\n  x >= 1;\n"
       "  b == (x / d >= 3);\n}\n",
       "d = 0;\n", 7,
       "division by zero in a constraint; the data file gives d the value 0 (.dat line 1)."},
      {"other_errors_keep_their_type_and_text",
       "dvar float+ x;\nfloat d = ...;\nminimize x;\nsubject to {\n  root: x * sqrt(d) >= 1;\n}\n",
       "d = -1;\n", 5, "ValueError: math domain error (in constraint 'root')"},
  };
  // One folder serves all the cases and has to outlive the loop, as every solve reads its files
  // from there.
  const TempFolder folder("zendro-run-time-test-");
  for (const RunTimeCase& c : table) {
    const std::string model = (folder.path() / (std::string(c.name) + ".mod")).string();
    const std::string data = (folder.path() / (std::string(c.name) + ".dat")).string();
    // Each unnamed stream closes its file at the end of its statement, so both are complete before
    // solve_error reads them.
    std::ofstream(model) << c.model;
    std::ofstream(data) << c.data;
    const std::string place =
        c.model_line > 0 ? " on line " + std::to_string(c.model_line) + " of" : " in";
    const std::string message = solve_error(model, data);
    // The whole text is compared, so words added before or after the message fail as well. The
    // check does not stop the loop, and the remaining cases still run.
    EXPECT_EQ(message, "Run-time Error" + place + " model file '" + model + "': " + c.message)
        << c.name;
    // Tells apart, when the comparison above fails, a leaked traceback from a mere change of
    // wording.
    EXPECT_EQ(message.find("Traceback"), std::string::npos) << c.name;
  }
}

} // namespace
} // namespace zendro
