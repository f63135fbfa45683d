// Large data files in the window: opening one, a keystroke, the passes after a pause in typing,
// scrolling and switching tabs. The data is an N x N transportation file (N = 400 is ~650 KB,
// N = 500 ~1 MB), the shape bench/transport_files.py writes. Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

std::string quoted_names(const char* prefix, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::string(i > 1 ? ", " : "") + "\"" + prefix + std::to_string(i) + "\"";
  }
  return text;
}

std::string number_list(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> cost(1, 100);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(cost(random));
  }
  return text;
}

std::string transportation_data(int side) {
  std::mt19937 random(7);
  std::string text = "Plants = {" + quoted_names("P", side) + "};\nMarkets = {" +
                     quoted_names("M", side) + "};\nsupply = [" + number_list(random, side) +
                     "];\ndemand = [" + number_list(random, side) + "];\ncost = [\n";
  for (int row = 0; row < side; ++row) {
    text += "  [" + number_list(random, side) + (row + 1 < side ? "],\n" : "]];\n");
  }
  return text;
}

// Answers every file dialog with one path and every question with yes.
class FixedDialogs : public kelvane::tk::Dialogs {
public:
  explicit FixedDialogs(std::string path) : path_(std::move(path)) {}
  void info(const std::string&, const std::string&) override {}
  void warning(const std::string&, const std::string&) override {}
  void error(const std::string&, const std::string&) override {}
  bool ask_yes_no(const std::string&, const std::string&) override { return true; }
  kelvane::tk::Answer ask_yes_no_cancel(const std::string&, const std::string&) override {
    return kelvane::tk::Answer::yes;
  }
  std::optional<std::string> open_file(const std::string&, const kelvane::tk::FileTypes&) override {
    return path_;
  }
  std::optional<std::string> save_file(const std::string&, const std::string&,
                                       const kelvane::tk::FileTypes&) override {
    return path_;
  }
  std::vector<std::string> open_files(const std::string&, const kelvane::tk::FileTypes&) override {
    return {path_};
  }
  std::optional<std::string> save_file_named(const std::string&, const std::string&,
                                             const kelvane::tk::FileTypes&) override {
    return path_;
  }

private:
  std::string path_;
};

std::string data_file(int side) {
  auto path = std::filesystem::temp_directory_path() /
              ("kelvane-bench-transport-" + std::to_string(side) + ".dat");
  std::ofstream(path, std::ios::binary) << transportation_data(side);
  return path.string();
}

std::unique_ptr<kelvane::ZEZOZO> window_with_dialogs(const std::string& path) {
  kelvane::ZezozoOptions options;
  options.browser = [](const std::string&) {};
  options.dialogs = std::make_shared<FixedDialogs>(path);
  auto ide = std::make_unique<kelvane::ZEZOZO>(options);
  ide->interp().call("update");
  return ide;
}

// Everything the event loop has to do now, drawing included.
void settle(kelvane::ZEZOZO& ide) {
  ide.interp().call("update");
}

void OpenDataFile(benchmark::State& state) {
  std::string path = data_file(static_cast<int>(state.range(0)));
  auto ide = window_with_dialogs(path);
  for (auto _ : state) {
    ide->open_data();
    settle(*ide);
  }
}
BENCHMARK(OpenDataFile)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

std::unique_ptr<kelvane::ZEZOZO> window_showing_data(int side) {
  auto ide = window_with_dialogs(data_file(side));
  ide->open_data();
  settle(*ide);
  ide->data_text.mark_set("insert", "200.10");
  ide->data_text.see("insert");
  settle(*ide);
  return ide;
}

// One typed character as the key bindings see it, until the event loop is free again.
void Keystroke(benchmark::State& state) {
  auto ide = window_showing_data(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ide->data_text.insert("insert", "7");
    ide->_on_text_change(ide->data_text, true);
    settle(*ide);
  }
}
BENCHMARK(Keystroke)->Arg(400)->Arg(500)->Unit(benchmark::kMillisecond);

// The colouring pass after a short pause, then the check after a longer one.
void PauseAfterTyping(benchmark::State& state) {
  auto ide = window_showing_data(static_cast<int>(state.range(0)));
  bool validate = state.range(1) != 0;
  for (auto _ : state) {
    ide->data_text.insert("insert", "7");
    ide->_run_scheduled_highlight(ide->data_text, true, validate);
    settle(*ide);
  }
}
BENCHMARK(PauseAfterTyping)
    ->Args({400, 0})
    ->Args({400, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);

void ScrollOnePage(benchmark::State& state) {
  auto ide = window_showing_data(static_cast<int>(state.range(0)));
  int direction = 1;
  for (auto _ : state) {
    ide->data_text.call("yview", "scroll", direction, "pages");
    settle(*ide);
    direction = -direction;
  }
}
BENCHMARK(ScrollOnePage)->Arg(500)->Unit(benchmark::kMillisecond);

void SwitchToDataTab(benchmark::State& state) {
  auto ide = window_showing_data(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ide->editor_notebook.select(ide->model_frame);
    settle(*ide);
    ide->editor_notebook.select(ide->data_frame);
    settle(*ide);
  }
}
BENCHMARK(SwitchToDataTab)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
