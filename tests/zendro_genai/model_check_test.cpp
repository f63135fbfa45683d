// The check every method runs, one row per outcome; and methods called from several threads.
#include <thread>

#include "method_fixture.hpp"
#include "zendro/genai/model_check.hpp"

namespace zendro::genai::testing {
namespace {

struct CheckCase {
  const char* name;
  std::string model;
  std::string data;
  bool parsed, data_matches, solved, passed;
  std::string error_start;
};

class ModelCheck : public ::testing::TestWithParam<CheckCase> {};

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

// Methods are called on the window's worker threads, several at once.
using MethodThreads = MethodConversation;

TEST_F(MethodThreads, RunsOnSeveralThreadsAtOnce) {
  constexpr int kRuns = 3;
  for (int i = 0; i < kRuns; ++i)
    reply(fenced(kGoodModel, kGoodData));
  std::vector<std::string> assessments(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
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

} // namespace
} // namespace zendro::genai::testing
