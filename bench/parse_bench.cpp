// Lexing, parsing and checking speed: models of 10,000 and 100,000 lines, a data file of a
// million numbers and a transportation data file of 10 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"

namespace {

// Declarations, then one constraint or forall block per line until 10,000 lines.
std::string large_model() {
  // The header is eight lines long, so the count starts at 8. The loop adds one line per turn
  // until the count is 9999, and the closing brace is the 10,000th, so a longer header needs a new
  // start value.
  std::string text = "int n = 100;\nrange R = 1..n;\n{string} S = ...;\n"
                     "float c[R][S] = ...;\ndvar float+ x[R][S];\ndvar boolean y[R];\n"
                     "minimize sum(i in R, s in S) c[i][s] * x[i][s];\nsubject to {\n";
  int line = 8;
  for (int k = 0; line < 9999; ++k, ++line) {
    // The index stays within 1 to 100, the range R that n = 100 gives: k = 99 yields 100 and k =
    // 100 yields 1 again.
    const std::string i = std::to_string(k % 100 + 1);
    // The four forms take turns line by line; k = 2, for one, writes y[3] == 1 => sum(s in S)
    // x[3][s] >= 1.
    switch (k % 4) {
    case 0:
      text += "  c" + std::to_string(k) + ": sum(s in S) x[" + i + "][s] <= " + i + " * y[" + i +
              "];\n";
      break;
    case 1:
      text += "  forall(s in S: c[" + i + "][s] > 0) x[" + i + "][s] >= 0.5 * c[" + i +
              "][s]; // lower bound\n";
      break;
    case 2:
      text += "  y[" + i + "] == 1 => sum(s in S) x[" + i + "][s] >= 1;\n";
      break;
    default:
      text += "  0 <= x[" + i + "][\"a\"] + x[" + i + "][\"b\"] <= 10;\n";
    }
  }
  return text + "}\n";
}

std::string million_numbers() {
  std::string text = "values = [\n";
  for (int k = 0; k < 1'000'000; ++k) {
    // Twenty numbers share a line, which makes 50,000 lines; k = 19 writes 19.5 and a line break.
    // The last number, k = 999,999, also gets a comma, so the list closes after a trailing one.
    text += std::to_string(k % 1000) + "." + std::to_string(k % 7) + (k % 20 == 19 ? ",\n" : ", ");
  }
  return text + "];\n";
}

void BM_ParseModel100000Lines(benchmark::State& state) {
  // Built before the timed loop, so making the text does not count towards the result.
  const std::string text = kelvane_bench::model_of_lines(100'000);
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::parse_model(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseModel100000Lines)->Unit(benchmark::kMillisecond);

// The editor's check: the whole text read, each token seen for colouring, no tree kept.
void BM_CheckModel100000Lines(benchmark::State& state) {
  const std::string text = kelvane_bench::model_of_lines(100'000);
  for (auto _ : state) {
    std::size_t tokens = 0;
    // The count goes to DoNotOptimize, so the work of the callback cannot be dropped as unused.
    zendro::check_model(text, [&](const zendro::Token&) { ++tokens; });
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckModel100000Lines)->Unit(benchmark::kMillisecond);

void BM_ParseTransportData10MB(benchmark::State& state) {
  const std::string text = kelvane_bench::transportation_data(1600);
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::parse_data(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTransportData10MB)->Unit(benchmark::kMillisecond);

void BM_CheckTransportData10MB(benchmark::State& state) {
  // Takes the same argument as BM_ParseTransportData10MB; change both together, or the two times
  // no longer compare.
  const std::string text = kelvane_bench::transportation_data(1600);
  for (auto _ : state)
    zendro::check_data(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckTransportData10MB)->Unit(benchmark::kMillisecond);

void BM_ParseModel10000Lines(benchmark::State& state) {
  const std::string text = large_model();
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::parse_model(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseModel10000Lines)->Unit(benchmark::kMillisecond);

void BM_LexModel10000Lines(benchmark::State& state) {
  const std::string text = large_model();
  // Each pass makes a new lexer, so its construction is part of the time.
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::OPLLexer().tokenize(text));
}
BENCHMARK(BM_LexModel10000Lines)->Unit(benchmark::kMillisecond);

void BM_ParseDataMillionNumbers(benchmark::State& state) {
  const std::string text = million_numbers();
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::parse_data(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDataMillionNumbers)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
