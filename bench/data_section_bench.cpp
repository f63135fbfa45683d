// The data section of a transportation model with an N x N cost matrix: how long the generator
// takes to write it, and how long Python takes to load what it wrote.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "solverscript/gurobi_code_generator.hpp"

namespace {

using solverscript::GurobiCodeGenerator;
using zendro::Dict;
using zendro::List;
using zendro::Value;

Value names(const std::string& prefix, int n) {
  List out;
  for (int i = 0; i < n; ++i)
    out.emplace_back(prefix + std::to_string(i));
  return Value::list(std::move(out));
}

Value transport_model() {
  auto set = [](const char* name) {
    return Value::dict({{"type", "typed_set_external"}, {"name", name}});
  };
  auto dim = [](const char* name) {
    return Value::dict({{"type", "named_set_dimension"}, {"name", name}});
  };
  Value cost = Value::dict({{"type", "parameter_external_explicit_indexed"},
                            {"name", "cost"},
                            {"dimensions", Value::list({dim("Plants"), dim("Customers")})}});
  return Value::dict({{"type", "model"},
                      {"declarations", Value::list({set("Plants"), set("Customers"), cost})},
                      {"objective", Value()},
                      {"constraints", Value::list()}});
}

Value transport_data(int n) {
  List rows;
  for (int i = 0; i < n; ++i) {
    List row;
    for (int j = 0; j < n; ++j)
      row.emplace_back(1.0 + (i * 7 + j * 13) % 1000 / 8.0);
    rows.emplace_back(std::move(row));
  }
  return Value::dict({{"Plants", names("P", n)},
                      {"Customers", names("C", n)},
                      {"cost", Value::list(std::move(rows))}});
}

std::string data_section(const Value& model, const Value& data) {
  GurobiCodeGenerator gen(model, data);
  gen._generate_data_declarations(gen.data_dict);
  std::string text;
  for (const std::string& line : gen.gurobi_code_lines)
    text += line + "\n";
  return text;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_WriteCostData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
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
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_WriteCostData)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Wall time of `/usr/bin/python3` running the written data section (start-up included).
void BM_PythonLoadsCostData(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("kelvane-bench-data-" + std::to_string(getpid()) + ".py");
  std::ofstream(file) << data_section(transport_model(), transport_data(n));
  const std::string command = "/usr/bin/python3 " + file.string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("python failed");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_PythonLoadsCostData)
    ->Arg(250)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
