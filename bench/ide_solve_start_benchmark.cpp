// How long pressing Solve holds the window on large models: the longest single event the loop
// handles from the press until the solve has ended (the worker answers at once). The models:
// 40,000 indexed external declarations, one per line, with their data (about 900 KB); 10,000
// declarations on one line; 5 MB whose first 250,000 lines are a block comment, and 10 MB
// whose first 500,000 are, the editors' limit. Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct ModelAndData {
  std::string model;
  std::string data;
};

const std::string kTail = "dvar float+ x;\nminimize x;\n";

ModelAndData indexed_lines(int count) {
  ModelAndData texts{"range I = 1..2;\n", ""};
  for (int k = 0; k < count; ++k) {
    texts.model += "float p" + std::to_string(k) + "[I] = ...;\n";
    texts.data += "p" + std::to_string(k) + " = [1, 2];\n";
  }
  texts.model += kTail;
  return texts;
}

ModelAndData one_line(int count) {
  ModelAndData texts;
  for (int k = 0; k < count; ++k) {
    texts.model += "float q" + std::to_string(k) + " = ...; ";
    texts.data += "q" + std::to_string(k) + " = 1;\n";
  }
  texts.model += "\n" + kTail;
  return texts;
}

ModelAndData commented_out_lines(int lines) {
  ModelAndData texts{"/*\n", ""};
  char line[32];
  for (int k = 0; k < lines - 2; ++k) {
    std::snprintf(line, sizeof line, "   commented %06d\n", k);
    texts.model += line;
  }
  texts.model += "*/\n";
  for (int k = 0; k < 2000; ++k) {
    texts.model += "float c" + std::to_string(k) + " = ...;\n";
    texts.data += "c" + std::to_string(k) + " = 1;\n";
  }
  texts.model += kTail;
  return texts;
}

ModelAndData model_of(int kind) {
  switch (kind) {
  case 0:
    return indexed_lines(40000);
  case 1:
    return one_line(10000);
  case 2:
    return commented_out_lines(250000);
  default:
    return commented_out_lines(500000);
  }
}

// The window with a worker that answers at once, once its solver check has answered.
std::unique_ptr<kelvane::ZEZOZO> open_window() {
  kelvane::ZezozoOptions options;
  options.solver_worker_program =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelvane_core_test_worker")
          .string();
  options.gurobipy_importable = [] { return true; };
  auto ide = std::make_unique<kelvane::ZEZOZO>(options);
  while (ide->_solver_check_pending) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  return ide;
}

void fill(const kelvane::tk::Text& editor, const std::string& text) {
  editor.erase("1.0", "end");
  editor.insert("end", text);
}

double ms_between(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Handles events until the operation has ended: the longest one, in milliseconds.
double longest_event_until_idle(kelvane::ZEZOZO& ide) {
  double longest = 0;
  while (ide._active_operation) {
    auto start = Clock::now();
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
      longest = std::max(longest, ms_between(start, Clock::now()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return longest;
}

// Argument: 0 the indexed lines, 1 the one line, 2 and 3 the commented-out blocks.
void PressSolve(benchmark::State& state) {
  ModelAndData texts = model_of(static_cast<int>(state.range(0)));
  auto ide = open_window();
  fill(ide->model_text, texts.model);
  fill(ide->data_text, texts.data);
  ide->interp().call("update");
  double longest_press = 0;
  double longest_event = 0;
  for (auto _ : state) {
    ide->solver.set("answer");
    auto start = Clock::now();
    ide->run_model();
    longest_press = std::max(longest_press, ms_between(start, Clock::now()));
    longest_event = std::max(longest_event, longest_event_until_idle(*ide));
    state.SetIterationTime(ms_between(start, Clock::now()) / 1000.0);
  }
  state.counters["model_KB"] = static_cast<double>(texts.model.size()) / 1024.0;
  // The press itself, and the longest event after it until the solve has ended.
  state.counters["press_ms"] = longest_press;
  state.counters["then_longest_event_ms"] = longest_event;
}
BENCHMARK(PressSolve)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
