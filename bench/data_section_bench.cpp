// The data section of a transportation model with an N x N cost matrix: how long the generator
// takes to write it, and how long Python takes to load what it wrote.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.hpp"
#include "solverscript/gurobi_code_generator.hpp"

namespace {

using kelvane_bench::cost_rows;
using kelvane_bench::names;
using kelvane_bench::peak_rss_mib;
using solverscript::GurobiCodeGenerator;
using zendro::Value;

// Only the declarations carry anything here: the objective is null and the constraint list empty,
// because data_section() asks the generator for the data declarations and nothing else.
Value transport_model() {
  auto set = [](const char* name) {
    return Value::dict({{"type", "typed_set_external"}, {"name", name}});
  };
  auto dim = [](const char* name) {
    return Value::dict({{"type", "named_set_dimension"}, {"name", name}});
  };
  // The order of the dimensions fixes the layout of the matrix: plants are its rows and customers
  // its columns.
  Value cost = Value::dict({{"type", "parameter_external_explicit_indexed"},
                            {"name", "cost"},
                            {"dimensions", Value::list({dim("Plants"), dim("Customers")})}});
  return Value::dict({{"type", "model"},
                      {"declarations", Value::list({set("Plants"), set("Customers"), cost})},
                      {"objective", Value()},
                      {"constraints", Value::list()}});
}

// The keys must be the names declared in transport_model(). With n = 250 this gives P0 to P249, C0
// to C249 and 62,500 costs.
Value transport_data(int n) {
  return Value::dict(
      {{"Plants", names("P", n)}, {"Customers", names("C", n)}, {"cost", cost_rows(n)}});
}

// Runs a single stage of the generator rather than generate_code(), feeding it the generator's own
// data_dict and then joining the lines it left in gurobi_code_lines. The generator is new on each
// call, so lines of an earlier call cannot pile up in the text.
std::string data_section(const Value& model, const Value& data) {
  GurobiCodeGenerator gen(model, data);
  gen._generate_data_declarations(gen.data_dict);
  std::string text;
  for (const std::string& line : gen.gurobi_code_lines)
    text += line + "\n";
  return text;
}

void BM_WriteCostData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Model and data are built before the loop, so a pass times the generator's construction, its
  // data stage and the joining of the lines.
  const Value model = transport_model();
  const Value data = transport_data(n);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = data_section(model, data);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["entries"] = static_cast<double>(n) * n;
  state.counters["text_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // This is the high-water mark of the whole process, which never falls. Running the sizes in
  // ascending order keeps a larger run from hiding a smaller one's peak.
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_WriteCostData)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Wall time of `/usr/bin/python3` running the written data section (start-up included).
void BM_PythonLoadsCostData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The text is generated and written before any timing starts. The file has to outlive
  // time_command(), since its destructor deletes it.
  const kelvane_bench::TemporaryPythonFile file("kelvane-bench-data-",
                                                data_section(transport_model(), transport_data(n)));
  kelvane_bench::time_command(state, "/usr/bin/python3 " + file.path().string());
}
// Manual time is needed because time_command() reports through SetIterationTime(); one iteration
// is one start of Python.
BENCHMARK(BM_PythonLoadsCostData)
    ->Arg(250)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
