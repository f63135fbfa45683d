// The results record of a solve with N variables, as the runner reads it back: decoding the
// text the program wrote, putting the record in order, and writing it as JSON for --json or as
// the readable lines `zendro solve` prints without it.
#include <benchmark/benchmark.h>

#include <string>

#include "zendro/cli/cli_solve.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

using zendro::Value;

// {"gurobi_output": {"solution": {"ship[i,j]": x, ...}, "objective_value": ..., ...}}
std::string program_record_text(int variables) {
  std::string text = R"({"gurobi_output": {"solution": {)";
  for (int i = 0; i < variables; ++i) {
    if (i > 0)
      text += ", ";
    text += "\"ship[" + std::to_string(i / 500 + 1) + "," + std::to_string(i % 500 + 1) +
            "]\": " + (i % 3 == 0 ? std::to_string(i % 97) + ".25" : std::string("0.0"));
  }
  text += R"(}, "objective_value": 45684.0, "status": "OPTIMAL", "stats": {"MIPGap": null, )"
          R"("Runtime": 0.75, "NodeCount": 0.0, "IterCount": 1234.0}}})";
  return text;
}

void BM_DecodeRecord(benchmark::State& state) {
  const std::string text = program_record_text(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::decode(text));
}

void BM_FinishRecord(benchmark::State& state) {
  const Value container = zendro::decode(program_record_text(static_cast<int>(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::finish_record(container["gurobi_output"]));
}

void BM_EncodeRecord(benchmark::State& state) {
  const Value record = zendro::finish_record(
      zendro::decode(program_record_text(static_cast<int>(state.range(0))))["gurobi_output"]);
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::encode(record));
}

void BM_FormatRecord(benchmark::State& state) {
  const Value record = zendro::finish_record(
      zendro::decode(program_record_text(static_cast<int>(state.range(0))))["gurobi_output"]);
  for (auto _ : state)
    benchmark::DoNotOptimize(zendro::cli::format_record(record, "scipy"));
}

BENCHMARK(BM_DecodeRecord)->Arg(250000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishRecord)->Arg(250000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRecord)->Arg(250000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatRecord)->Arg(250000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
