// `zendro solve` on models that would exhaust memory or never finish building: each ends with
// its message, within its limits. The command runs in a child process under a memory cap, so a
// regression fails here rather than taking the machine down.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/memory_cap.hpp"
#include "tests/range_bombs.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro {
namespace {

using Clock = std::chrono::steady_clock;

class OversizedModels : public ::testing::Test {
protected:
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (folder_.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // `zendro solve MODEL DATA --solver scipy` with `extra` arguments, under `cap`.
  ProcessResult solve(const std::string& model, const std::string& data,
                      std::optional<std::uint64_t> cap,
                      const std::vector<std::string>& extra = {}) const {
    ProcessSpec spec;
    spec.argv = {ZENDRO_CLI_PATH,      "solve",    write("m.mod", model),
                 write("d.dat", data), "--solver", "scipy"};
    spec.argv.insert(spec.argv.end(), extra.begin(), extra.end());
    spec.env = current_environment();
    spec.memory_limit = cap;
    spec.timeout = std::chrono::seconds(180); // ends only a run that hangs
    return run_process(spec);
  }

  std::string model_path() const { return (folder_.path() / "m.mod").string(); }

private:
  TempFolder folder_{"zendro-oversized-"};
};

TEST_F(OversizedModels, RangesFarLongerThanTheirDataGiveTheDataErrorInEveryForm) {
  for (const test_support::RangeBomb& bomb : test_support::range_bombs()) {
    SCOPED_TRACE(bomb.name);
    const ProcessResult run = solve(bomb.model, bomb.data, test_support::child_memory_cap());
    EXPECT_TRUE(run.exited_with(1)) << run.describe_end();
    EXPECT_EQ(run.err, "zendro solve: Semantic Error on line " + std::to_string(bomb.model_line) +
                           " of model file '" + model_path() + "': " + bomb.message + "\n");
  }
}

// A computed parameter walks its ranges without listing them: six million members would take
// more than the cap as a list.
TEST_F(OversizedModels, AComputedSumOverALongRangeBuildsNoListOfItsMembers) {
  ProcessSpec spec;
  spec.argv = {ZENDRO_CLI_PATH, "export",
               write("m.mod", "float t = sum(i in 1..6000000) i;\ndvar float+ x;\n"
                              "minimize x + t;\n")};
  spec.env = current_environment();
  spec.timeout = std::chrono::seconds(60);
  spec.memory_limit = test_support::child_memory_cap();
  const ProcessResult run = run_process(spec);
  EXPECT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  EXPECT_NE(run.out.find("t = 18000003000000\n"), std::string::npos);
}

// Suites that run a program in Python.
using PythonOversizedModels = OversizedModels;

TEST_F(PythonOversizedModels, ARunOutOfMemorySaysSo) {
  if (!test_support::kAddressSpaceCappable)
    GTEST_SKIP()
        << "a sanitized zendro cannot be capped, and its Python would take half the memory";
  const ProcessResult run =
      solve(test_support::kHugeVariableArray, "", test_support::child_memory_cap(1ULL << 30));
  EXPECT_TRUE(run.exited_with(1)) << run.describe_end();
  EXPECT_EQ(run.err, "zendro solve: Run-time Error in model file '" + model_path() +
                         "': the program ran out of memory (its limit is 1 GB): the model is too "
                         "large to build here.\n");
}

// The time limit bounds the whole run, whether the model is still being compiled or the
// program is still building it (stopped 20 s past the limit).
TEST_F(PythonOversizedModels, TheTimeLimitCoversBuildingTheModel) {
  struct Case {
    const char* name;
    std::string model;
    std::string while_doing;
  };
  const Case cases[] = {
      {"compiling",
       "float t = sum(i in 1..4000, j in 1..4000) i * j;\ndvar float+ x;\n"
       "minimize x + t;\n",
       "while the model was being compiled"},
      {"building",
       "range I = 1..100000;\ndvar float+ x;\nminimize x;\n"
       "subject to { forall(i in I, j in I: i + j < 0) x >= i; }\n",
       "before the program had built and solved the model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = Clock::now();
    const ProcessResult run =
        solve(c.model, "", test_support::child_memory_cap(1ULL << 30), {"--time-limit", "1"});
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(100));
    EXPECT_TRUE(run.exited_with(1)) << run.describe_end();
    EXPECT_EQ(run.err, "zendro solve: The solve reached its time limit of 1.0 s " + c.while_doing +
                           ", and was stopped.\n");
  }
}

} // namespace
} // namespace zendro
