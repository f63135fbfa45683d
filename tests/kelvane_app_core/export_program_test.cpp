// The exported text and the proposed file name of Export.
#include "kelvane_app/core/export_program.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Trailing line feeds are taken off first, then the last line with the line feed before it:
// "a\nb\nc\n\n" loses "c" and gives "a\nb". Line feeds that end the remaining text stay, as
// "a\n\nb" shows.
TEST(ExportProgram, TheLastLineGoesWithTheTrailingLineFeeds) {
  EXPECT_EQ(exported_program_text("a\nb\nc\n\n"), "a\nb");
  EXPECT_EQ(exported_program_text("a\nb\nresults_container['gurobi_output'] = results"), "a\nb");
  EXPECT_EQ(exported_program_text("only line\n"), "");
  EXPECT_EQ(exported_program_text(""), "");
  EXPECT_EQ(exported_program_text("a\n\nb"), "a\n");
}

// The folder and the last suffix are dropped before the solver is added, so "a.b.mod" keeps "a.b".
// A leading dot does not start a suffix, so ".model" stays whole. A missing or empty path gives
// "model".
TEST(ExportProgram, TheProposedNameComesFromTheModelFileAndTheSolver) {
  struct Case {
    std::optional<std::string> model_file;
    zendro::SolverChoice solver;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, zendro::SolverChoice::gurobi, "model_gurobi.py"},
      {"", zendro::SolverChoice::scipy, "model_scipy.py"},
      {"/work/models/transport.mod", zendro::SolverChoice::scipy, "transport_scipy.py"},
      {"/work/models/transport.mod", zendro::SolverChoice::gurobi, "transport_gurobi.py"},
      {"/work/.model", zendro::SolverChoice::gurobi, ".model_gurobi.py"},
      {"/work/a.b.mod", zendro::SolverChoice::scipy, "a.b_scipy.py"},
      {"plain", zendro::SolverChoice::gurobi, "plain_gurobi.py"},
      {"..x.mod", zendro::SolverChoice::gurobi, "..x_gurobi.py"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proposed_export_name(c.model_file, c.solver), c.expected)
        << c.model_file.value_or("(none)");
  }
}

} // namespace
} // namespace kelvane
