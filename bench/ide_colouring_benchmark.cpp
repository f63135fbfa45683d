// Colouring a 5,000-line model (lexing and parsing apart from Tk's tagging) and the window's
// start-up. Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

namespace {

// A valid model of exactly 5,000 lines.
std::string five_thousand_line_model() {
  // The count runs 1 line for the range, 2 x 1,249 declarations (2,499 so far), 2 for the
  // objective and the opening of the constraints (2,501), 2,498 constraints (4,999) and the
  // closing brace, 5,000 in all. Changing the number of blocks shifts the split, and the loop
  // below fills up the rest.
  std::string model = "range R = 1..10;\n";
  int lines = 1;
  const int blocks = 1249;
  for (int i = 0; i < blocks; ++i) {
    model += "float c" + std::to_string(i) + "[R] = ...;\n";
    model += "dvar float+ x" + std::to_string(i) + "[R];\n";
    lines += 2;
  }
  model += "minimize sum(i in R) c0[i] * x0[i]; // objective\n";
  model += "subject to {\n";
  lines += 2;
  for (int i = 0; lines < 4999; ++i, ++lines) {
    // Wraps round to names that were declared: 2,498 constraints over 1,249 blocks use each
    // variable exactly twice.
    int k = i % blocks;
    model +=
        "  forall(i in R) x" + std::to_string(k) + "[i] <= c" + std::to_string(k) + "[i] + 1.5;\n";
  }
  model += "}\n";
  return model;
}

// Built on the first call and kept, so the benchmarks share one text.
const std::string& model_text() {
  static const std::string text = five_thousand_line_model();
  return text;
}

void LexAndParse(benchmark::State& state) {
  auto syntax = kelvane::zendro_syntax_toolkit();
  for (auto _ : state) {
    auto report = syntax->check_model(model_text() + "\n");
    // A model that fails to parse would give the time of a parse cut short, so the run is marked
    // as failed and left at once.
    if (report.failure) {
      state.SkipWithError(report.failure->message.c_str());
      break;
    }
    benchmark::DoNotOptimize(report.tokens.data());
  }
}
BENCHMARK(LexAndParse)->Unit(benchmark::kMillisecond);

// Hands back one report computed beforehand, so a pass measures Tk's tagging alone.
class PrecomputedSyntax : public kelvane::SyntaxToolkit {
public:
  explicit PrecomputedSyntax(kelvane::SyntaxReport report) : report_(std::move(report)) {}
  // The text passed in is ignored, so the report fits only while the editor holds model_text().
  // Returning by value copies the report, a cost that stays in the tagging figure.
  kelvane::SyntaxReport check_model(const std::string&) const override { return report_; }
  kelvane::SyntaxReport check_data(const std::string&) const override { return {}; }

private:
  kelvane::SyntaxReport report_;
};

kelvane::ZezozoOptions window_options(bool precomputed) {
  kelvane::ZezozoOptions options;
  // An empty handler, so that the window opens no browser during a run.
  options.browser = [](const std::string&) {};
  if (precomputed) {
    options.syntax = std::make_shared<PrecomputedSyntax>(
        kelvane::zendro_syntax_toolkit()->check_model(model_text() + "\n"));
  }
  return options;
}

// The window is built and filled before the loop, so a pass is one highlight() of unchanged text.
// The error is looked at once, after the loop, and turns the result into a failure.
void colouring_pass(benchmark::State& state, bool precomputed) {
  kelvane::ZEZOZO ide(window_options(precomputed));
  ide.model_text.erase("1.0", "end");
  ide.model_text.insert("1.0", model_text());
  for (auto _ : state) {
    ide.highlight(ide.model_text);
  }
  if (ide._last_syntax_error) {
    state.SkipWithError(ide._last_syntax_error->c_str());
  }
}
void FullColouringPass(benchmark::State& state) {
  colouring_pass(state, false);
}
BENCHMARK(FullColouringPass)->Unit(benchmark::kMillisecond);

// FullColouringPass less this figure is roughly the share of lexing and parsing.
void TaggingOnly(benchmark::State& state) {
  colouring_pass(state, true);
}
BENCHMARK(TaggingOnly)->Unit(benchmark::kMillisecond);

// Construction of the window and the first drawing of it, until Tk is idle.
void StartUpUntilIdle(benchmark::State& state) {
  for (auto _ : state) {
    kelvane::ZezozoOptions options;
    options.browser = [](const std::string&) {};
    kelvane::ZEZOZO ide(options);
    // Tk's update handles all waiting events, drawing included. The window is destroyed at the end
    // of the pass, within the timed part.
    ide.interp().call("update");
  }
}
BENCHMARK(StartUpUntilIdle)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
