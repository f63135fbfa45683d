// The whole program of a transportation model with an N x N cost matrix: how long the generator
// takes and how much memory it holds, and how long Python takes to compile what it wrote.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.hpp"
#include "solverscript/gurobi_code_generator.hpp"

namespace {

using kelvane_bench::cost_rows;
using kelvane_bench::names;
using kelvane_bench::peak_rss_mib;
using solverscript::GurobiCodeGenerator;
using zendro::List;
using zendro::Value;

// Takes pairs of Values, so strings, lists and nested records can stand side by side as fields of
// one node.
Value rec(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}
Value set_dim(const char* name) {
  return rec({{"type", "named_set_dimension"}, {"name", name}});
}
Value ref(const char* name) {
  return rec({{"type", "name_reference_index"}, {"name", name}});
}
// A use of an indexed name, whose dims are ref() nodes naming iterators. The declarations made by
// param() take set_dim() nodes naming sets instead, so the two kinds must not be swapped.
Value at(const char* name, List dims) {
  return rec({{"type", "indexed_name"}, {"name", name}, {"dimensions", Value::list(dims)}});
}
// Binds an iterator to a set. A ref() with the same iterator name, inside the sum or forall that
// holds this node, stands for the current element.
Value over(const char* iterator, const char* set) {
  return rec({{"iterator", iterator}, {"range", rec({{"type", "named_set"}, {"name", set}})}});
}
// Several iterators in one node make a single sum over all their combinations, as the objective
// does with p and c.
Value sum(List iterators, Value body) {
  return rec({{"type", "sum"}, {"iterators", Value::list(iterators)}, {"expression", body}});
}
Value param(const char* name, List dims) {
  return rec({{"type", "parameter_external_explicit_indexed"},
              {"name", name},
              {"dimensions", Value::list(dims)}});
}

// minimize sum(p, c) cost[p][c] * x[p][c]  s.t.  supply and demand rows.
Value transport_model() {
  // The same node serves the objective and both constraints, so its indices must be called p and c
  // wherever it is used. The objective's sum binds both; in the supply rows forall binds p and the
  // sum binds c, and in the demand rows it is the other way round.
  Value x_pc = at("x", {ref("p"), ref("c")});
  Value objective = sum({over("p", "Plants"), over("c", "Customers")},
                        rec({{"type", "binop"},
                             {"op", "*"},
                             {"left", at("cost", {ref("p"), ref("c")})},
                             {"right", x_pc}}));
  // One constraint for each element of the set. The right side may use the iterator too: supply[p]
  // is looked up with the p bound here.
  auto forall = [&](const char* it, const char* set, const char* op, Value left, Value right) {
    return rec({{"type", "forall_constraint"},
                {"iterators", Value::list({over(it, set)})},
                {"constraint",
                 rec({{"type", "constraint"}, {"op", op}, {"left", left}, {"right", right}})}});
  };
  // Names tie the parts together: what the objective and constraints refer to must be declared
  // here, and the two sets and three parameters must also be keys of transport_data(). The
  // variable x has no data entry, as its values are for the solver to find.
  return rec(
      {{"type", "model"},
       {"declarations",
        Value::list(
            {rec({{"type", "typed_set_external"}, {"name", "Plants"}}),
             rec({{"type", "typed_set_external"}, {"name", "Customers"}}),
             param("cost", {set_dim("Plants"), set_dim("Customers")}),
             param("supply", {set_dim("Plants")}), param("demand", {set_dim("Customers")}),
             rec({{"type", "dvar_indexed"},
                  {"name", "x"},
                  {"var_type", "float+"},
                  {"dimensions", Value::list({set_dim("Plants"), set_dim("Customers")})}})})},
       {"objective", rec({{"type", "minimize"}, {"expression", objective}})},
       {"constraints", Value::list({forall("p", "Plants", "<=", sum({over("c", "Customers")}, x_pc),
                                           at("supply", {ref("p")})),
                                    forall("c", "Customers", ">=", sum({over("p", "Plants")}, x_pc),
                                           at("demand", {ref("c")}))})}});
}

// Total supply exceeds total demand, so the model has a feasible plan at every positive n: with n
// = 250 the plants offer 25,000 and the customers ask for 22,500. The benchmarks only generate and
// compile the program, so nothing is solved.
Value transport_data(int n) {
  List supply;
  List demand;
  for (int i = 0; i < n; ++i) {
    supply.emplace_back(100);
    demand.emplace_back(90);
  }
  return rec({{"Plants", names("P", n)},
              {"Customers", names("C", n)},
              {"cost", cost_rows(n)},
              {"supply", Value::list(std::move(supply))},
              {"demand", Value::list(std::move(demand))}});
}

void BM_GenerateTransportProgram(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Value model = transport_model();
  const Value data = transport_data(n);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A temporary generator for each pass, so its construction counts in the time and no state
    // carries over from the pass before.
    std::string program = GurobiCodeGenerator(model, data).generate_code();
    bytes = program.size();
    benchmark::DoNotOptimize(program);
  }
  // The cast comes before the multiplication, so the product is worked out in floating point and
  // cannot overflow an int.
  state.counters["cost_entries"] = static_cast<double>(n) * n;
  state.counters["program_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // The peak covers the whole process, with the model, the data and any earlier benchmark in it,
  // not the generator's share alone.
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_GenerateTransportProgram)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// Wall time of `/usr/bin/python3` compiling the generated program (start-up included).
void BM_PythonCompilesTransportProgram(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Generation is finished before time_command() starts its clock, and the file stays on disk
  // until this object goes out of scope.
  const kelvane_bench::TemporaryPythonFile file(
      "kelvane-bench-program-",
      GurobiCodeGenerator(transport_model(), transport_data(n)).generate_code());
  // Python's compile() parses the text and makes bytecode without running it, so the figure holds
  // no solver work and the program's own imports are not carried out. The outer double quotes are
  // for the shell, the single quotes inside for Python.
  kelvane_bench::time_command(state, "/usr/bin/python3 -c \"compile(open('" + file.path().string() +
                                         "').read(), 'p', 'exec')\"");
}
// Each iteration starts a new Python process and reports its time by hand, hence manual time.
BENCHMARK(BM_PythonCompilesTransportProgram)
    ->Arg(250)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
