// The check every method runs, one row per outcome; and methods called from several threads.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "method_fixture.hpp"
#include "tests/memory_cap.hpp"
#include "tests/process_table.hpp"
#include "tests/range_bombs.hpp"
#include "zendro/genai/model_check.hpp"

namespace zendro::genai::testing {
namespace {

// The flags follow the stages of a check: parsed, data matched, solved, passed. In the rows below
// a stage is true only if those before it are. The error is compared by its beginning, which
// leaves the parser free in the rest of its wording.
struct CheckCase {
  const char* name;
  std::string model;
  std::string data;
  bool parsed, data_matches, solved, passed;
  std::string error_start;
};

// Names the row in a failure message.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.name;
}

class ModelCheck : public ::testing::TestWithParam<CheckCase> {};

// A summary has the same opening for each outcome. It ends with a full stop when the check passed
// and with the error itself when it did not.
TEST_P(ModelCheck, SaysHowFarTheModelGot) {
  const CheckCase& row = GetParam();
  const CheckReport report = check_model(row.model, row.data);
  EXPECT_EQ(report.parsed, row.parsed);
  EXPECT_EQ(report.data_matches, row.data_matches);
  EXPECT_EQ(report.solved, row.solved);
  EXPECT_EQ(report.passed, row.passed);
  EXPECT_TRUE(report.error.starts_with(row.error_start)) << report.error;
  EXPECT_TRUE(report.summary().starts_with("Checked with zendro: ")) << report.summary();
  EXPECT_TRUE(report.summary().ends_with(row.passed ? "." : report.error)) << report.summary();
}

// MissingData parses, since empty data is valid syntax, but then leaves a declaration without its
// value. Infeasible asks for x >= 2 and x <= 1: the solver ran to its end, so solved is true while
// passed is false. The row's name becomes part of the test's name, so it may hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCheck,
    ::testing::Values(
        CheckCase{"Solves", kGoodModel, kGoodData, true, true, true, true, ""},
        CheckCase{"ModelSyntax", kBrokenModel, kGoodData, false, false, false, false,
                  "Parser Error on line 4 of the model: "},
        CheckCase{"DataSyntax", kGoodModel, "n = ;\n", false, false, false, false,
                  "Parser Error on line 1 of the data: "},
        CheckCase{"MissingData", kGoodModel, "", true, false, false, false,
                  "Semantic Error on line 1 of the model: "},
        CheckCase{"Infeasible",
                  "dvar float+ x;\nminimize x;\nsubject to {\n  x >= 2;\n  x <= 1;\n}\n", "", true,
                  true, true, false, "The solve ended INFEASIBLE: Model is infeasible."}),
    [](const auto& info) { return std::string(info.param.name); });

// This process's resident memory, in bytes.
std::uint64_t resident_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The prefix is six characters long. stoull skips the blanks after it and stops at the unit,
    // which is kB: "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
    if (line.starts_with("VmRSS:"))
      return std::stoull(line.substr(6)) * 1024;
  }
  // Reached when the status file cannot be read or has no such line.
  return 0;
}

// The check runs in a process of its own: a model made to exhaust memory ends that process's
// check with its message, and the caller (the window) does not grow.
TEST(ContainedModelCheck, RangeBombsEndWithTheDataErrorAndTheCallerDoesNotGrow) {
  // The default limit stays in force when the helper offers no cap for this build.
  CheckOptions capped;
  if (const auto cap = test_support::child_memory_cap())
    capped.memory_limit = *cap;
  // Taken once before the loop and compared after it, so the 50 MiB allowance covers the growth
  // over all the range bombs together, not that of each.
  const std::uint64_t before = resident_memory();
  for (const test_support::RangeBomb& bomb : test_support::range_bombs()) {
    SCOPED_TRACE(bomb.name);
    const CheckReport report = check_model(bomb.model, bomb.data, capped);
    EXPECT_TRUE(report.parsed);
    EXPECT_FALSE(report.data_matches);
    EXPECT_EQ(report.error, "Semantic Error on line " + std::to_string(bomb.model_line) +
                                " of the model: " + bomb.message);
  }
  EXPECT_LT(resident_memory(), before + 50 * 1024 * 1024);
  EXPECT_TRUE(test_support::children_of(::getpid()).empty());
}

// Runs out of memory at two different stages. With 1 GB the model parses and its data matches, and
// the memory goes during the solve. With 96 MB a long model text already exhausts it while being
// parsed, so the report must say so and leave parsed false.
TEST(ContainedModelCheck, AModelTooLargeToBuildRunsOutOfTheChecksMemory) {
  if (!test_support::kAddressSpaceCappable)
    GTEST_SKIP() << "a sanitized check cannot be capped, and its Python would take half the memory";
  CheckOptions options;
  // 1 << 30 bytes is what the message calls 1 GB.
  options.memory_limit = 1ULL << 30;
  const CheckReport in_python = check_model(test_support::kHugeVariableArray, "", options);
  EXPECT_TRUE(in_python.data_matches);
  EXPECT_FALSE(in_python.solved);
  EXPECT_EQ(in_python.error, "The solve ran out of memory (the check's limit is 1 GB).");
  std::string rows;
  // Each row is a constraint with its own name, as in "c7: x[1] + 7 * x[2] >= 1;". The 50000 rows
  // give the parser far more to hold than two variables would.
  for (int i = 0; i < 50000; ++i)
    rows += "  c" + std::to_string(i) + ": x[1] + " + std::to_string(i) + " * x[2] >= 1;\n";
  // 96 << 20 bytes is 96 MB. The other options stay as they were for the first check.
  options.memory_limit = 96ULL << 20;
  const CheckReport in_parse = check_model(
      "dvar float+ x[1..2];\nminimize x[1];\nsubject to {\n" + rows + "}\n", "", options);
  EXPECT_FALSE(in_parse.parsed);
  EXPECT_EQ(in_parse.error, "Parsing ran out of memory (the check's limit is 96 MB).");
}

// A check that runs out of time says so and how far it got, whichever limit stops it: the
// check's own, during the program's generation, or its run's, while Python builds the model.
// Neither is a fault of the model, and no process is left behind.
struct TimeOutCase {
  // The two rows stop at different stages, which data_matches tells apart: false while the program
  // is still being generated, true once Python is building the model.
  const char* name;
  std::string model;
  bool data_matches;
  std::string error;
};

void PrintTo(const TimeOutCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckOutOfTime : public ::testing::TestWithParam<TimeOutCase> {};

TEST_P(CheckOutOfTime, SaysSoAndHowFarItGot) {
  const TimeOutCase& row = GetParam();
  CheckOptions options;
  // Both expected messages derive from this value: the run is stopped at 0.5 s, while the check as
  // a whole is stopped at 30.5 s, which is 30 s more.
  options.time_limit_seconds = 0.5;
  const CheckReport report = check_model(row.model, "", options);
  EXPECT_TRUE(report.timed_out);
  // Running out of time sets an error but does not count as a failure of the model. Methods need
  // this difference to decide whether to ask for a repair.
  EXPECT_FALSE(report.failed());
  EXPECT_TRUE(report.parsed);
  EXPECT_EQ(report.data_matches, row.data_matches);
  EXPECT_FALSE(report.solved);
  EXPECT_EQ(report.error, row.error);
  EXPECT_TRUE(report.summary().ends_with("; " + row.error)) << report.summary();
  // The stopped process must also have been waited for, or it would still be listed as a child of
  // this one.
  EXPECT_TRUE(test_support::children_of(::getpid()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckOutOfTime,
    ::testing::Values(
        TimeOutCase{"Generating", kEndlessToGenerate, false,
                    "The check ran out of time while generating the program: it was stopped after "
                    "30.5 s."},
        TimeOutCase{"Solving", kEndlessToBuild, true,
                    "The check ran out of time while solving: The run reached its time limit of "
                    "0.5 s before the program had finished, and was stopped."}),
    [](const auto& info) { return std::string(info.param.name); });

// Methods are called on the window's worker threads, several at once.
using MethodThreads = MethodConversation;

// Three threads call the same module object at once. The queued replies are identical because the
// order in which the threads' requests reach the server is not fixed.
TEST_F(MethodThreads, RunsOnSeveralThreadsAtOnce) {
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i)
    reply(fenced(kGoodModel, kGoodData));
  // Sized before the threads start, so each thread writes its own element and the vector does not
  // reallocate under them.
  std::vector<std::string> assessments(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    // The index is captured by value, since the loop goes on changing it while the threads run. It
    // also gives each run its own file names, as a solve refuses existing targets.
    threads.emplace_back([&, i] {
      const std::string stem = path(("run" + std::to_string(i)).c_str());
      assessments[i] =
          import_method_module("zendro_standard")
              .generative_solve(PromptInput{"p", {}}, stem + ".mod", stem + ".dat", options());
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_TRUE(assessments[i].ends_with("OPTIMAL with objective 6.0.")) << assessments[i];
    EXPECT_EQ(read(path(("run" + std::to_string(i) + ".mod").c_str())), kGoodModel);
  }
}

// A check that runs out of time finds no fault: no method sends its draft or revision back,
// by a repair request or a reflection. The four calls run at once.
TEST_F(MethodThreads, NoneAsksAgainAfterACheckThatRanOutOfTime) {
  // One identical reply for each call, so it does not matter which thread takes which.
  for (int i = 0; i < 4; ++i)
    reply(fenced(kEndlessToBuild, ""));
  // Written once before the threads start, after which they are only read. The fixture's ask()
  // would rewrite these files in each call, so a local one takes its place.
  std::ofstream(path("current.mod")) << kGoodModel;
  std::ofstream(path("current.dat")) << kGoodData;
  std::string generated;
  Feedback answered;
  // An exception that leaves a thread's function ends the whole process. The wrapper turns it into
  // a test failure, so the other threads can finish and be joined.
  auto failing_on_error = [](const std::function<void()>& call) {
    return [call] {
      try {
        call();
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    };
  };
  // The method's key serves as the file stem, so the two generating calls write different files. A
  // null pointer means the caller has no use for the text.
  const auto generate = [&](const char* key, std::string* assessment) {
    const std::string stem = path(key);
    std::string text = import_method_module(key).generative_solve(
        PromptInput{"p", {}}, stem + ".mod", stem + ".dat", options());
    if (assessment != nullptr)
      *assessment = std::move(text);
  };
  const auto ask = [&](const char* key, Feedback* feedback) {
    Feedback given = import_method_module(key).generative_feedback(
        PromptInput{"q", {}}, path("current.mod"), path("current.dat"), options());
    if (feedback != nullptr)
      *feedback = std::move(given);
  };
  // Each result variable is written by one thread and read after the joins, so it needs no lock.
  // Running the calls together lets their time limits overlap instead of adding up.
  std::vector<std::thread> threads;
  threads.emplace_back(failing_on_error([&] { generate("zendro_generative", &generated); }));
  threads.emplace_back(failing_on_error([&] { generate("zendro_reflexion", nullptr); }));
  threads.emplace_back(failing_on_error([&] { ask("zendro_standard", &answered); }));
  threads.emplace_back(failing_on_error([&] { ask("zendro_reflexion", nullptr); }));
  for (std::thread& thread : threads)
    thread.join();
  // One request for each call. A repair or a reflection would show as a fifth.
  EXPECT_EQ(server.requests().size(), 4u);
  const std::string out_of_time =
      "The check ran out of time while solving: The run reached its time limit of 10.0 s before "
      "the program had finished, and was stopped.";
  // The 10.0 s in the message is the limit that applies when a method runs the check, as the test
  // sets none. The summary names the stages passed before it says what stopped the check.
  EXPECT_TRUE(generated.ends_with("the data matches the declarations; " + out_of_time))
      << generated;
  EXPECT_EQ(answered.revised_model, kEndlessToBuild);
  // The reply held nothing but fenced blocks, so no words of the model come before the check's
  // sentence.
  EXPECT_TRUE(answered.feedback.starts_with("Revision Checked with zendro: ")) << answered.feedback;
  EXPECT_TRUE(answered.feedback.ends_with(out_of_time)) << answered.feedback;
}

} // namespace
} // namespace zendro::genai::testing
