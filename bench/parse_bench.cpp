// Lexing and parsing speed: a model of 10,000 lines and a data file of a million numbers.
#include <benchmark/benchmark.h>

#include <string>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"

namespace {

// Declarations, then one constraint or forall block per line until 10,000 lines.
std::string large_model() {
  std::string text = "int n = 100;\nrange R = 1..n;\n{string} S = ...;\n"
                     "float c[R][S] = ...;\ndvar float+ x[R][S];\ndvar boolean y[R];\n"
                     "minimize sum(i in R, s in S) c[i][s] * x[i][s];\nsubject to {\n";
  int line = 8;
  for (int k = 0; line < 9999; ++k, ++line) {
    const std::string i = std::to_string(k % 100 + 1);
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
    text += std::to_string(k % 1000) + "." + std::to_string(k % 7) + (k % 20 == 19 ? ",\n" : ", ");
  }
  return text + "];\n";
}

void BM_ParseModel10000Lines(benchmark::State& state) {
  const std::string text = large_model();
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::parse_model(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseModel10000Lines)->Unit(benchmark::kMillisecond);

void BM_LexModel10000Lines(benchmark::State& state) {
  const std::string text = large_model();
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

BENCHMARK_MAIN();
