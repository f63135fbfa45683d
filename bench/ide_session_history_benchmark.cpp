// A window whose working folder holds a long history: 300 sessions in a 30 MB session file.
// Times how long the window's thread is held by a click on a session row and by asking for a
// save (what each batch of appended output does), how long a solve takes to be reported once
// its worker has answered (the core tests' worker, which answers at once, so the figure is the
// window's own share), and how long closing takes. Needs a display (run under xvfb-run) and
// kelvane_core_test_worker beside this program.
#include "kelvane_app/core/session_file.hpp"
#include "kelvane_app/zezozo.hpp"

#include "working_folder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 300;
constexpr int kLinesPerSession = 1250; // of 80 characters: 100 kB a session, 30 MB in all

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Waits for the session file's writer where the window has one (a build that writes on the
// window's thread has nothing to wait for).
template <class Window> void wait_for_session_saves(Window& ide) {
  if constexpr (requires { ide._wait_for_session_saves(); }) {
    ide._wait_for_session_saves();
  }
}

void run_until_idle(kelvane::ZEZOZO& ide) {
  while (ide.interp().pump_once()) {
  }
}

void write_history(const std::filesystem::path& folder, int sessions) {
  kelvane::OutputSessions history;
  std::string line = std::string(79, 'x') + "\n";
  std::string console;
  for (int i = 0; i < kLinesPerSession; ++i) {
    console += line;
  }
  auto when = kelvane::SessionClock::now() - std::chrono::hours(24);
  for (int i = 0; i < sessions; ++i) {
    std::string id = history.begin("Solve: Solving model...", when + std::chrono::seconds(i));
    history.append(console, id);
    history._record_output_session_artifacts(id, "dvar float+ x;\nminimize x;", "");
  }
  std::ofstream(folder / kelvane::SESSION_FILE_NAME, std::ios::binary)
      << kelvane::session_document_text(history, std::nullopt, std::nullopt,
                                        kelvane::SessionClock::now());
}

// A working folder of its own with the history in it, current while the window runs.
class HistoryFolder {
public:
  explicit HistoryFolder(int sessions) { write_history(folder_.path(), sessions); }
  double file_megabytes() const {
    return static_cast<double>(
               std::filesystem::file_size(folder_.path() / kelvane::SESSION_FILE_NAME)) /
           1e6;
  }

private:
  kelvane_bench::WorkingFolder folder_{"kelvane-history-"};
};

std::unique_ptr<kelvane::ZEZOZO> open_window() {
  kelvane::ZezozoOptions options;
  options.solver_worker_program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelvane_core_test_worker")
          .string();
  options.gurobipy_importable = [] { return true; };
  options.model_listers = {{kelvane::Provider::openai, [] { return std::vector<std::string>{}; }}};
  auto ide = std::make_unique<kelvane::ZEZOZO>(options);
  run_until_idle(*ide);
  wait_for_session_saves(*ide);
  return ide;
}

void ClickASessionRow(benchmark::State& state) {
  HistoryFolder folder(kSessions);
  auto ide = open_window();
  int row = 0;
  double longest = 0;
  for (auto _ : state) {
    row = (row + 7) % kSessions;
    ide->request_listbox.call("selection", "clear", 0, "end");
    ide->request_listbox.call("selection", "set", row);
    auto start = Clock::now();
    ide->_on_request_select();
    run_until_idle(*ide);
    double held = seconds_between(start, Clock::now());
    state.SetIterationTime(held);
    longest = std::max(longest, held);
    wait_for_session_saves(*ide);
  }
  state.counters["longest_ms"] = longest * 1000;
  state.counters["file_MB"] = folder.file_megabytes();
}
BENCHMARK(ClickASessionRow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// What the window's thread does for each batch of appended output: ask for a save.
void AskForASave(benchmark::State& state) {
  HistoryFolder folder(kSessions);
  auto ide = open_window();
  std::string id = ide->_begin_new_output_session("Solve: Solving model...");
  run_until_idle(*ide);
  for (auto _ : state) {
    ide->output_sessions.append("one more line of output\n", id);
    auto start = Clock::now();
    ide->_save_session();
    state.SetIterationTime(seconds_between(start, Clock::now()));
    wait_for_session_saves(*ide);
  }
  state.counters["file_MB"] = folder.file_megabytes();
}
BENCHMARK(AskForASave)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

// One whole write of the history on the writer's thread, from the request to the file in place.
void WriteTheHistory(benchmark::State& state) {
  HistoryFolder folder(kSessions);
  auto ide = open_window();
  std::string id = ide->output_sessions._output_session_ids.front();
  for (auto _ : state) {
    ide->output_sessions.append("one more line of output\n",
                                id); // an unchanged state is not written
    auto start = Clock::now();
    ide->_save_session();
    wait_for_session_saves(*ide);
    state.SetIterationTime(seconds_between(start, Clock::now()));
  }
  state.counters["file_MB"] = folder.file_megabytes();
}
BENCHMARK(WriteTheHistory)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// From Solve pressed to the report in the console, with a worker that answers at once.
void ReportATinySolve(benchmark::State& state) {
  HistoryFolder folder(static_cast<int>(state.range(0)));
  auto ide = open_window();
  ide->model_text.insert("1.0", "dvar float+ x;\nminimize x;\n");
  double longest = 0;
  for (auto _ : state) {
    ide->solver.set("answer");
    auto start = Clock::now();
    ide->run_model();
    while (ide->_active_operation) {
      ide->interp().pump_once();
    }
    run_until_idle(*ide);
    double taken = seconds_between(start, Clock::now());
    state.SetIterationTime(taken);
    longest = std::max(longest, taken);
    wait_for_session_saves(*ide);
  }
  state.counters["longest_ms"] = longest * 1000;
  state.counters["file_MB"] = folder.file_megabytes();
}
BENCHMARK(ReportATinySolve)
    ->Arg(0)
    ->Arg(kSessions)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// From the close command to the window gone with its files written.
void CloseTheWindow(benchmark::State& state) {
  HistoryFolder folder(kSessions);
  double longest = 0;
  for (auto _ : state) {
    auto ide = open_window();
    auto start = Clock::now();
    ide->_on_close();
    ide.reset();
    double taken = seconds_between(start, Clock::now());
    state.SetIterationTime(taken);
    longest = std::max(longest, taken);
  }
  state.counters["longest_ms"] = longest * 1000;
  state.counters["file_MB"] = folder.file_megabytes();
}
BENCHMARK(CloseTheWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
