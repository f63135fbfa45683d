// A results report of 100,000 solution lines into a session whose file already holds 10 MB:
// the time until the report is in the session, and until it is in the console and the
// session file. Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include "working_folder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

zendro::Value large_record() {
  zendro::Dict solution;
  for (int i = 0; i < 100000; ++i) {
    solution.set("x[" + std::to_string(i) + "]", i * 0.25);
  }
  zendro::Dict record;
  record.set("status", "OPTIMAL");
  record.set("objective_value", 12345.5);
  record.set("solution", zendro::Value::dict(std::move(solution)));
  record.set("message", "Optimal solution found.");
  return zendro::Value::dict(std::move(record));
}

// The window in a fresh working folder, with one earlier session of 10 MB already saved.
class ReportWindow {
public:
  ReportWindow() {
    ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    ide_ = std::make_unique<kelvane::ZEZOZO>();
    std::string earlier = ide_->_clear_output("Solve: Solving model...");
    std::string line(79, 'o');
    line += '\n';
    std::string text;
    while (text.size() < 10 * 1024 * 1024) {
      text += line;
    }
    ide_->_append_output(text, earlier);
    ide_->_flush_output_batch();
  }
  kelvane::ZEZOZO& ide() { return *ide_; }
  // Runs the event loop until nothing is pending, so the batch has reached console and file.
  void settle() {
    while (ide_->interp().pump_once()) {
    }
  }

private:
  kelvane_bench::WorkingFolder folder_{"kelvane-report-"};
  std::unique_ptr<kelvane::ZEZOZO> ide_;
};

void ReportOf100kLines(benchmark::State& state) {
  ReportWindow window;
  zendro::Value record = large_record();
  for (auto _ : state) {
    std::string id = window.ide()._clear_output("Solve: Solving model...");
    window.settle();
    auto start = std::chrono::steady_clock::now();
    window.ide()._display_solve_results(record, id, "scipy");
    auto in_session = std::chrono::steady_clock::now();
    window.settle();
    auto everywhere = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(everywhere - start).count());
    state.counters["session_ms"] =
        std::chrono::duration<double, std::milli>(in_session - start).count();
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(".zendro_session")) / (1024 * 1024);
  }
}
BENCHMARK(ReportOf100kLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
