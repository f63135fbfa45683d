// solve() up to the point where Python would start, the results record it returns, and the
// `solve` and `export` commands. Nothing here hands Python a program (`zendro solve` starts one
// ahead, which its failures must end).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/process_table.hpp"
#include "tests/zendro/scoped_environment.hpp"
#include "zendro/cli/cli_solve.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/python/python_runner.hpp"

namespace zendro {
namespace {

// Exercises the file-based side of the compiler and the two commands built on it, using models and
// data written to a temporary folder. Most failures are gathered as message texts by small helpers
// and compared with the exact wording, including the file, the line and the stage that failed. The
// commands run inside this process with their output streams redirected, so exit code, standard
// output and standard error can be checked together. Whether a Python with the Gurobi module
// exists depends on the machine, so the cases that rely on its absence are added only where it is
// absent.
constexpr const char* kModel = "int n = ...;\n"
                               "dvar float+ x[1..n];\n"
                               "maximize sum(i in 1..n) x[i];\n"
                               "subject to { forall(i in 1..n) x[i] <= i; }\n";

// A temporary folder holding the files of one test.
class Files {
public:
  // Returns the full path, ready to be passed to the code under test. The stream is a temporary,
  // so it is flushed and closed at the end of its statement, before anyone reads the file. Binary
  // mode keeps each newline as the single byte that was given. A second write under the same name
  // replaces the first.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (folder_.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Gives the path without creating anything, which serves for files that must be absent and for
  // outputs a command is to write.
  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

private:
  TempFolder folder_{"zendro-compile-test-"};
};

std::string read_file(const std::string& path) {
  return zendro::read_text_file(path);
}

// Standard output and standard error of a command run in this process.
struct Captured {
  int exit_code;
  std::string out;
  std::string err;
};

// Swaps the buffers behind std::cout and std::cerr, runs the command and swaps them back. Only
// text written through these two streams is caught; what a child process writes to its own
// descriptors does not pass through here.
template <typename Command> Captured capture(Command command, std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  std::streambuf* saved_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* saved_err = std::cerr.rdbuf(err.rdbuf());
  const int code = command(args);
  // The original buffers must return before this function ends, because the string streams are
  // destroyed then and std::cout would be left pointing at a dead buffer.
  std::cout.rdbuf(saved_out);
  std::cerr.rdbuf(saved_err);
  return {code, out.str(), err.str()};
}

// Turns a failed solve into its message, so a test can compare it in one line. A solve that
// succeeds gives "no error", which matches no expected message and so fails the comparison.
// Exceptions of other types pass through to the test.
std::string solve_error(const std::string& model, const std::string& data,
                        SolverChoice solver = SolverChoice::scipy) {
  try {
    solve(model, data, solver);
  } catch (const SolveError& error) {
    return error.what();
  }
  return "no error";
}

// The numbered statuses show both paths: 9 and 13 have sentences of their own, while 12 falls
// through to the general one, which repeats the status text.
TEST(SolveRecord, MessagesForEveryStatus) {
  const std::pair<const char*, const char*> table[] = {
      {"OPTIMAL", "Optimal solution found."},
      {"INFEASIBLE", "Model is infeasible."},
      {"UNBOUNDED", "Model is unbounded."},
      {"INF_OR_UNBD", "Model is infeasible or unbounded."},
      {"OPTIMIZATION_STATUS_9", "Time limit reached before an optimal solution was found."},
      {"OPTIMIZATION_STATUS_12", "Solver ended with status OPTIMIZATION_STATUS_12."},
      {"OPTIMIZATION_STATUS_13", "A solution was found but it is not proven optimal."},
  };
  for (const auto& [status, message] : table)
    EXPECT_EQ(message_for_status(status), message) << status;
}

// The input starts with the solution and has an unknown key in the middle. The record must come
// out as status, objective_value, solution, stats, then the unknown key, then message. The
// comparison uses the printed text so that order counts. Inside the solution the variables keep
// their own order, y before x, and keys the program did not give are not filled in.
TEST(SolveRecord, KeysComeInAFixedOrderWithTheMessageLast) {
  const Value program_record = Value::dict({{"solution", Value::dict({{"y", 1.0}, {"x", 2.0}})},
                                            {"objective_value", 3.0},
                                            {"status", "OPTIMAL"},
                                            {"extra", 1},
                                            {"stats", Value::dict({{"Runtime", 0.5}})}});
  const Value record = finish_record(program_record);
  EXPECT_EQ(record.repr(), "{'status': 'OPTIMAL', 'objective_value': 3.0, 'solution': {'y': 1.0, "
                           "'x': 2.0}, 'stats': {'Runtime': 0.5}, 'extra': 1, 'message': "
                           "'Optimal solution found.'}");
  EXPECT_EQ(finish_record(Value::dict({{"status", "INFEASIBLE"}})).repr(),
            "{'status': 'INFEASIBLE', 'message': 'Model is infeasible.'}");
}

// The second argument is text of several lines. Only the line that starts with "HiGHS layer: "
// reaches the message, without that prefix and after a space; the unrelated warning is dropped.
TEST(SolveRecord, TheLayersNotesJoinTheMessage) {
  const Value record = finish_record(Value::dict({{"status", "OPTIMIZATION_STATUS_13"}}),
                                     "warning: other\nHiGHS layer: the solves disagree.\n");
  EXPECT_EQ(record["message"],
            Value("A solution was found but it is not proven optimal. the solves disagree."));
}

// None, a dictionary without a status and a status that is the number 2 are all refused, since no
// message could be chosen for them.
TEST(SolveRecord, ARecordWithoutATextStatusIsAFailure) {
  EXPECT_THROW(finish_record(Value()), SolveError);
  EXPECT_THROW(finish_record(Value::dict({{"objective_value", 1.0}})), SolveError);
  EXPECT_THROW(finish_record(Value::dict({{"status", 2}})), SolveError);
}

TEST(SolveFailures, NameTheFileTheLineAndTheStage) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const std::string data = files.write("d.dat", "n = 2;\n");
  const std::string broken_model = files.write("broken.mod", "dvar float+ x;\nminimize x\n;;");
  const std::string broken_data = files.write("broken.dat", "n = 2;\nn = 3;\n");
  const std::string bad_char = files.write("char.dat", "\nn = 2 $;\n");
  const std::string wrong_type = files.write("wrong.dat", "\nn = 2.5;\n");
  const std::string wrong_value = files.write("value.dat", "n = 2;\n\nextra = 1;\n");
  const std::string missing = files.path("absent.mod");

  EXPECT_EQ(solve_error(missing, data),
            "Cannot read model file '" + missing + "': No such file or directory");
  EXPECT_EQ(solve_error(model, files.path("absent.dat")),
            "Cannot read data file '" + files.path("absent.dat") + "': No such file or directory");
  EXPECT_TRUE(solve_error(broken_model, data)
                  .starts_with("Parser Error on line 3 of model file '" + broken_model + "': "));
  EXPECT_EQ(solve_error(model, broken_data),
            "Parser Error on line 2 of data file '" + broken_data + "': 'n' is given twice");
  EXPECT_TRUE(solve_error(model, bad_char)
                  .starts_with("Lexer Error on line 2 of data file '" + bad_char + "': "));
  EXPECT_EQ(solve_error(model, wrong_type),
            "Semantic Error on line 1 of model file '" + model +
                "': Parameter 'n' is declared int but the .dat file gives it the value 2.5, "
                "which is not an integer. (.dat line 2)");
  // The unknown name has no declaration, so the message says "in model file" without a line and
  // gives only the line in the data.
  EXPECT_EQ(solve_error(model, wrong_value),
            "Semantic Error in model file '" + model +
                "': 'extra' is given in the .dat file (.dat line 3) but the model declares no "
                "parameter or set of that name.");
}

TEST(SolveFailures, GeneratorErrorsNameTheStatementsLineAndTheErrorType) {
  const Files files;
  const std::string data = files.write("d.dat", "");
  struct Case {
    const char* file;
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"agg.mod", "dvar float+ x[1..3];\nminimize min(i in 1..3) x[i];\n",
       "on line 2 of model file '{}': NotImplementedError: Expression type 'min_agg' is not "
       "supported by the Gurobi code generator."},
      {"minl.mod",
       "dvar int x in 0..5;\ndvar int y in 0..5;\nmaximize x + y;\nsubject to {\n  x <= 4;\n"
       "  forall(i in 1..2)\n    minl(x, y) >= i;\n}\n",
       "on line 7 of model file '{}': ValueError: minl over decision variables is not supported "
       "by the Gurobi code generator; compare each argument instead."},
      {"sqrt.mod", "dvar float x in 0..5;\nmaximize x;\nsubject to {\n  sqrt(x) <= 2;\n}\n",
       "on line 4 of model file '{}': ValueError: sqrt of decision variables is not supported "
       "by the Gurobi code generator: the model must stay linear in them."},
  };
  for (const Case& c : cases) {
    const std::string model = files.write(c.file, c.text);
    std::string expected = "Code generation failed " + c.message;
    // The path is known only once the file is written, so each message holds "{}" in its place.
    // Every row needs it, because replace throws when find gives npos. Only the first one is
    // filled in.
    expected.replace(expected.find("{}"), 2, model);
    EXPECT_EQ(solve_error(model, data), expected);
  }
}

// The program from a file must equal the one compiled from the same text directly, so reading
// through files adds nothing of its own.
TEST(CompileFiles, DataFileIsOptional) {
  const Files files;
  const std::string model = files.write("m.mod", "dvar float+ x;\nminimize x;\n");
  const CompiledModel compiled = compile_files(model, std::nullopt);
  EXPECT_EQ(compiled.data, Value(Dict{}));
  EXPECT_EQ(compiled.program, OPLCompiler().compile_model(read_file(model), std::nullopt).program);
}

// Newlines at the end are dropped first, then the last line together with the one newline before
// it. So "a\nb\nlast\n\n" gives "a\nb", while "a\n\nlast" keeps its blank line and gives "a\n". A
// program of a single line, or none, gives an empty text.
TEST(CliText, StandAloneProgramDropsTheLastLine) {
  const std::pair<const char*, const char*> table[] = {
      {"a\nb\nlast", "a\nb"}, {"a\nb\nlast\n\n", "a\nb"}, {"only", ""}, {"", ""},
      {"a\n\nlast", "a\n"},
  };
  for (const auto& [program, expected] : table)
    EXPECT_EQ(cli::stand_alone_program(program), expected) << program;
}

// Values are printed as Python would print them: 12.0 keeps its decimal, an empty value reads None
// and a small number reads 1e-05. The second record shows that absent sections leave no heading
// behind, whereas an empty message still gets its line.
TEST(CliText, RecordAsReadableLines) {
  const Value record =
      Value::dict({{"status", "OPTIMAL"},
                   {"objective_value", 12.0},
                   {"solution", Value::dict({{"y", 0.1}, {"x[a,1]", 2}})},
                   {"stats", Value::dict({{"MIPGap", Value()}, {"Runtime", 1e-05}})},
                   {"message", "Optimal solution found."}});
  EXPECT_EQ(cli::format_record(record, "scipy"), "Solver: scipy\n"
                                                 "Status: OPTIMAL\n"
                                                 "Objective: 12.0\n"
                                                 "Solution:\n"
                                                 "  y: 0.1\n"
                                                 "  x[a,1]: 2\n"
                                                 "Solver Statistics:\n"
                                                 "  MIPGap: None\n"
                                                 "  Runtime: 1e-05\n"
                                                 "Message: Optimal solution found.\n");
  EXPECT_EQ(cli::format_record(Value::dict({{"status", "INFEASIBLE"}, {"message", ""}}), "gurobi"),
            "Solver: gurobi\nStatus: INFEASIBLE\nMessage: \n");
}

TEST(CliText, ControlCharactersFromTheModelAreEscaped) {
  const Value record =
      Value::dict({{"status", "OPTIMAL"},
                   {"solution", Value::dict({{"x[\x1b]0;title\x07,\x1b[31mred]", 1},
                                             {"y[\xc2\x9b"
                                              "2J\n]",
                                              2}})},
                   {"message", "done\r"}});
  EXPECT_EQ(cli::format_record(record, "scipy"), "Solver: scipy\n"
                                                 "Status: OPTIMAL\n"
                                                 "Solution:\n"
                                                 "  x[\\x1b]0;title\\x07,\\x1b[31mred]: 1\n"
                                                 "  y[\\u009b2J\\x0a]: 2\n"
                                                 "Message: done\\x0d\n");
}

// Exit code 2 marks a command line that was not understood, as opposed to 1 for a solve or export
// that failed. None of the named files exist, so a bad option that slipped through would not end
// in this code and usage text. The value nan needs a check of its own, since it compares false
// with every number, and a test for "zero or less" would let it pass.
TEST(CliUsage, BadCommandLinesExitTwoWithTheUsage) {
  const std::vector<std::vector<std::string>> solve_cases = {
      {},
      {"m.mod", "d.dat", "extra"},
      {"m.mod", "d.dat", "--solver"},
      {"m.mod", "d.dat", "--solver", "cplex"},
      {"m.mod", "d.dat", "--solver=cplex"},
      {"m.mod", "d.dat", "--time-limit", "0"},
      {"m.mod", "d.dat", "--time-limit", "ten"},
      {"m.mod", "d.dat", "--time-limit=nan"},
      {"m.mod", "d.dat", "--verbose"},
  };
  for (const auto& args : solve_cases) {
    const Captured run = capture(cli::solve_command, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: zendro solve MODEL [DATA]"), std::string::npos) << run.err;
  }
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b", "c"}, {"a", "-o"}}) {
    const Captured run = capture(cli::export_command, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("usage: zendro export MODEL"), std::string::npos) << run.err;
  }
}

// The message solve() gives when no Python has the module the "gurobi" solver needs; none where
// one has it.
std::optional<std::string> gurobi_missing_message(const std::string& model,
                                                  const std::string& data) {
  // Looks for a suitable Python first and runs the solve only when there is none, so this helper
  // never starts a Gurobi solve that could succeed.
  try {
    python_for_solver(SolverChoice::gurobi);
    return std::nullopt;
  } catch (const PythonUnavailableError&) {
    return solve_error(model, data, SolverChoice::gurobi);
  }
}

// Only a solver module that no Python has makes a solve's failure the unavailable solver's:
// the same solve fails otherwise when its files do.
TEST(SolveFailures, OnlyAMissingSolverModuleMakesTheSolverUnavailable) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const std::string data = files.write("d.dat", "n = 2;\n");
  const std::string broken = files.write("broken.mod", "dvar float+ x\nminimize x;\n");
  const std::string missing_n = files.write("missing_n.dat", "m = 2;\n");
  // The strings are held by reference, so they must be named variables that outlive the table, as
  // the locals above are.
  struct Case {
    const std::string& model;
    const std::string& data;
    SolverChoice solver;
    SolveError::Cause cause;
  };
  // The first row asks for gurobi with a model that does not parse. Its cause must be "failed"
  // even on a machine without the Gurobi module, so that a mistake in the file is not reported as
  // a missing solver.
  std::vector<Case> cases = {
      {broken, data, SolverChoice::gurobi, SolveError::Cause::failed},
      {model, missing_n, SolverChoice::scipy, SolveError::Cause::failed},
  };
  if (gurobi_missing_message(model, data))
    cases.push_back({model, data, SolverChoice::gurobi, SolveError::Cause::solver_unavailable});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.data);
    try {
      solve(c.model, c.data, c.solver);
      // A non-fatal failure, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const SolveError& error) {
      EXPECT_EQ(error.cause(), c.cause) << error.what();
    }
  }
}

// What `zendro export ARGS` reports after "zendro export: ".
std::string export_failure(const std::vector<std::string>& args) {
  const Captured run = capture(cli::export_command, args);
  // These checks are non-fatal because GoogleTest's fatal ones return without a value and cannot
  // be used in a function that returns a string.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string prefix = "zendro export: ";
  EXPECT_TRUE(run.err.starts_with(prefix) && run.err.ends_with("\n")) << run.err;
  // Cuts the prefix at the front and the newline at the end, which leaves the bare message for
  // comparison with that of another command.
  return run.err.substr(prefix.size(), run.err.size() - prefix.size() - 1);
}

// Each message is worked out through solve() or the export command, or written out, and the solve
// command must print the same text after its own prefix. The row without a data file takes its
// text from export, so the two commands must agree on it.
TEST(CliSolve, FailuresExitOneWithTheMessageAndLeaveNoPythonOrFolder) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const std::string data = files.write("d.dat", "n = 2;\n");
  const std::string missing_n = files.write("missing_n.dat", "m = 2;\n");
  const std::string broken = files.write("broken.mod", "dvar float+ x\nminimize x;\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{model, missing_n, "--solver", "scipy"},
       "Semantic Error on line 1 of model file '" + model +
           "': Parameter 'n' declared with '= ...' in .mod but not found in .dat file."},
      {{broken, data, "--solver", "scipy"}, solve_error(broken, data)},
      {{broken, data, "--solver", "gurobi"}, solve_error(broken, data, SolverChoice::gurobi)},
      {{files.path("absent.mod"), data, "--solver", "scipy"},
       solve_error(files.path("absent.mod"), data)},
      {{model, "--solver", "scipy"}, export_failure({model})},
  };
  if (auto message = gurobi_missing_message(model, data))
    cases.push_back({{model, data, "--solver", "gurobi"}, *message});
  // The expected messages are collected before TMPDIR is changed, and the folder of the input
  // files already exists, so this new folder starts empty and sees only what the solve command
  // creates. It is declared before the variable's guard and therefore outlives it.
  const TempFolder tmp("zendro-cli-tmpdir-");
  const test_support::ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
  for (const Case& failure : cases) {
    const Captured run = capture(cli::solve_command, failure.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zendro solve: " + failure.message + "\n");
    // The command may start Python before it has compiled the model. A failure must end that
    // process and also collect it before returning, since an exited child that nobody has waited
    // for would still be a child of this process.
    EXPECT_TRUE(test_support::children_of(::getpid()).empty()) << failure.message;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << failure.message;
  }
}

// The expected text is built from one compilation: the program is converted for each solver, its
// last line is removed and a newline is added. The file and standard output must hold the same
// bytes. Both solvers write to the same path, so the second export also checks that an earlier
// output is replaced.
TEST(CliExport, WritesTheStandAloneProgram) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const std::string data = files.write("d.dat", "n = 2;\n");
  const std::string output = files.path("out.py");
  const CompiledModel compiled = compile_files(model, data);

  for (const SolverChoice solver : kSolverChoices) {
    const std::string name(solver_name(solver));
    const Captured to_file =
        capture(cli::export_command, {model, data, "--solver", name, "-o", output});
    EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
    const std::string expected =
        cli::stand_alone_program(program_for_solver(compiled.program, solver)) + "\n";
    EXPECT_EQ(read_file(output), expected);
    const Captured to_stdout = capture(cli::export_command, {model, data, "--solver", name});
    EXPECT_EQ(to_stdout.exit_code, 0);
    EXPECT_EQ(to_stdout.out, expected);
  }
  // The line that hands the results over is meaningful only to the code that runs the program, so
  // an exported script must not mention its container.
  EXPECT_EQ(read_file(output).find("results_container"), std::string::npos);
}

TEST(CliExport, RefusesToOverwriteItsOwnModelOrData) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const std::string data = files.write("d.dat", "n = 2;\n");
  // The third path names the data file through "./", so comparing the paths as plain text would
  // not be enough to notice that it is an input.
  for (const std::string& output : {model, data, files.path("./d.dat")}) {
    const Captured run = capture(cli::export_command, {model, data, "-o", output});
    EXPECT_EQ(run.exit_code, 2) << output;
    EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
  }
  // The refusal must come before the output is opened, because opening it for writing would
  // already have emptied the input.
  EXPECT_EQ(read_file(model), kModel);
  EXPECT_EQ(read_file(data), "n = 2;\n");
}

// The model needs n and no data file is given. Standard output must stay empty, so a caller who
// redirects it does not end up with part of a program.
TEST(CliExport, MissingDataIsReportedWithItsLine) {
  const Files files;
  const std::string model = files.write("m.mod", kModel);
  const Captured run = capture(cli::export_command, {model});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("zendro export: Semantic Error on line 1 of model file"))
      << run.err;
}

} // namespace
} // namespace zendro
