// The assistant's own cost: the check of a 1,000-line generated model (parse, data checks,
// program generation and the scipy solve), and a whole "Standard" run against a local server
// that answers at once with that model, whose difference is the run's own overhead.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "fake_provider.hpp"
#include "zendro/genai/method_registry.hpp"
#include "zendro/genai/model_check.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace {

using namespace zendro::genai;

constexpr int kConstraintLines = 990;

// About 1,000 lines: a few declarations, then one labelled constraint a line.
std::string generated_model() {
  std::string model = "int n = ...;\nrange I = 1..n;\nfloat weight[I] = ...;\n"
                      "dvar float+ x[I];\nmaximize sum(i in I) weight[i] * x[i];\n"
                      "subject to {\n";
  for (int i = 1; i <= kConstraintLines; ++i)
    model += "  c" + std::to_string(i) + ": x[" + std::to_string(i) +
             "] <= " + std::to_string(i % 17 + 1) + ";\n";
  return model + "}\n";
}

std::string generated_data() {
  std::string weights;
  for (int i = 1; i <= kConstraintLines; ++i)
    weights += (i > 1 ? ", " : "") + std::to_string(i % 5 + 1);
  return "n = " + std::to_string(kConstraintLines) + ";\nweight = [" + weights + "];\n";
}

void BM_CheckThousandLineModel(benchmark::State& state) {
  const std::string model = generated_model();
  const std::string data = generated_data();
  for (auto _ : state) {
    const CheckReport report = check_model(model, data);
    if (!report.passed)
      state.SkipWithError(report.error.c_str());
  }
}
BENCHMARK(BM_CheckThousandLineModel)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StandardRunWithThousandLineReply(benchmark::State& state) {
  testing::FakeProviderServer server;
  testing::ProviderEnvironment environment(server);
  zendro::TempFolder folder("genai-bench");
  const std::string reply =
      "```model\n" + generated_model() + "```\n```data\n" + generated_data() + "```\n";
  int run = 0;
  for (auto _ : state) {
    server.queue({200, testing::openai_reply(reply), {}});
    const std::string stem = (folder.path() / ("gen" + std::to_string(++run))).string();
    import_method_module("zendro_standard")
        .generative_solve(PromptInput{"A big model.", {}}, stem + ".mod", stem + ".dat",
                          CallOptions{std::string("bench"), std::string("openai"), {}});
  }
}
BENCHMARK(BM_StandardRunWithThousandLineReply)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
