// `zendro parse MODEL [DATA]` as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "zendro/posix/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the built command-line program in a shell and checks its exit status and its output. The
// tests write their inputs with write() into the fixture's temporary folder, pass the paths to
// run_cli and look at the CliRun it returns. The status is 1 when an input is missing or wrong and
// 2 when the command line itself is.
struct CliRun {
  int status;
  std::string output;
};

CliRun run_cli(const std::string& arguments) {
  // popen gives this string to a shell, which splits it at spaces; 2>&1 puts error messages into
  // the same output as results.
  const std::string command = std::string(ZENDRO_CLI_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    throw std::runtime_error("popen failed");
  std::string output;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  // Closing waits for the program to end. It comes after the pipe is drained, since a program
  // still writing to a closed pipe could be killed by a signal and lose its real status.
  const int status = pclose(pipe);
  // A program ended by a signal gives -1, which no exit status can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class ZendroParseCommand : public ::testing::Test {
protected:
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the program opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  zendro::TempFolder folder_{"zendro_cli_"};
  // Bound to the path inside folder_, so it must stay declared after it: members are initialised
  // in declaration order.
  const fs::path& dir_ = folder_.path();
};

TEST_F(ZendroParseCommand, PrintsTheModelAndTheDataAsPythonLiterals) {
  const std::string model = write("m.mod", "int n = ...;\ndvar boolean b;\nmaximize b;");
  const std::string data = write("d.dat", "n = 3;\nS = {<1, \"a\">};");
  const CliRun run = run_cli("parse " + model + " " + data);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "{'type': 'model', 'declarations': [{'type': 'parameter_external_explicit', 'name': "
            "'n', 'param_type': 'int', 'inline': False, 'external': True, 'lineno': 1}, {'type': "
            "'dvar', 'name': 'b', 'var_type': 'boolean', 'lineno': 2}], 'objective': {'type': "
            "'maximize', 'expression': {'type': 'name', 'value': 'b'}, 'lineno': 3}, "
            "'constraints': []}\n"
            "{'n': 3, 'S': [(1, 'a')]}\n");
}

TEST_F(ZendroParseCommand, ReportsTheErrorWithItsLine) {
  const std::string model = write("m.mod", "dvar float x;\n\nminimize x +;");
  const CliRun bad_model = run_cli("parse " + model);
  EXPECT_EQ(bad_model.status, 1);
  EXPECT_EQ(bad_model.output,
            "model: Parser Error on line 3: Unexpected ';', expected an expression\n");

  // An empty model parses, so the failure below can come only from the data.
  const std::string good = write("g.mod", "");
  const std::string data = write("d.dat", "n = 3;\nm = @;");
  const CliRun bad_data = run_cli("parse " + good + " " + data);
  EXPECT_EQ(bad_data.status, 1);
  EXPECT_NE(bad_data.output.find("data: Lexer Error on line 2: Illegal character '@'"),
            std::string::npos);
}

TEST_F(ZendroParseCommand, RefusesMissingFilesAndUnknownCommands) {
  EXPECT_EQ(run_cli("parse " + (dir_ / "absent.mod").string()).status, 1);
  EXPECT_EQ(run_cli("parse").status, 2);
  const CliRun unknown = run_cli("frobnicate");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("usage: zendro <command>"), std::string::npos);
}

} // namespace
