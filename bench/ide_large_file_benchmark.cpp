// Large data files in the window: opening one, a keystroke, the passes after a pause in typing,
// scrolling and switching tabs. The data is an N x N transportation file (N = 400 is ~650 KB,
// N = 500 ~1 MB, N = 1600 ~10 MB), the shape bench/transport_files.py writes. Also a model of
// 100,000 lines. Needs a display: run under xvfb-run. bench/plain_text_floor.tcl times the same
// texts in a plain Tk text widget.
#include "bench/bench_support.hpp"
#include "kelvane_app/core/session_file.hpp"
#include "kelvane_app/find_replace.hpp"
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

// Answers every file dialog with one path and every question with yes.
class FixedDialogs : public kelvane::tk::Dialogs {
public:
  explicit FixedDialogs(std::string path) : path_(std::move(path)) {}
  void answer_with(std::string path) { path_ = std::move(path); }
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
  std::ofstream(path, std::ios::binary) << kelvane_bench::transportation_data(side);
  return path.string();
}

std::unique_ptr<kelvane::ZEZOZO> window_with_dialogs(std::shared_ptr<FixedDialogs> dialogs) {
  kelvane::ZezozoOptions options;
  options.browser = [](const std::string&) {};
  options.dialogs = std::move(dialogs);
  auto ide = std::make_unique<kelvane::ZEZOZO>(options);
  ide->interp().call("update");
  return ide;
}

std::unique_ptr<kelvane::ZEZOZO> window_with_dialogs(const std::string& path) {
  return window_with_dialogs(std::make_shared<FixedDialogs>(path));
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

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Draws the window, then handles events until the colouring passes have ended. Tk's own
// line measuring goes on in the background afterwards, as it does in a plain text widget.
void pump_or_nap() {
  if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void finish_passes(kelvane::ZEZOZO& ide) {
  settle(ide);
  while (ide.colouring_pending()) {
    pump_or_nap();
  }
}

bool has_number_tag_in_view(kelvane::ZEZOZO& ide) {
  return !ide.data_text.call("tag", "nextrange", "NUMBER", "@0,0", "@1000,600").str().empty();
}

// The longest single event the loop handled during the given time.
double longest_event_ms(std::chrono::milliseconds duration) {
  double longest = 0;
  auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    auto start = Clock::now();
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
      longest = std::max(longest, milliseconds_since(start));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return longest;
}

// A working folder whose session file names the files, as the last run left it.
std::filesystem::path folder_with_session_naming(const std::optional<std::string>& model_path,
                                                 const std::optional<std::string>& data_path) {
  auto folder = std::filesystem::temp_directory_path() / "kelvane-bench-session";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / kelvane::SESSION_FILE_NAME) << kelvane::session_document_text(
      kelvane::OutputSessions(), model_path, data_path, kelvane::SessionClock::now());
  return folder;
}

// The window starts, reopens the data file from the session file, the Data tab is chosen and
// its colours and check are done.
void StartWithSessionData(benchmark::State& state) {
  std::string path = data_file(static_cast<int>(state.range(0)));
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_with_session_naming(std::nullopt, path));
  double coloured_ms = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto ide = window_with_dialogs(path);
    ide->editor_notebook.select(ide->data_frame);
    settle(*ide);
    while (!has_number_tag_in_view(*ide)) {
      pump_or_nap();
    }
    coloured_ms += milliseconds_since(start);
    finish_passes(*ide);
    state.PauseTiming();
    ide.reset();
    state.ResumeTiming();
  }
  std::filesystem::current_path(previous);
  state.counters["until_coloured_ms"] = coloured_ms / static_cast<double>(state.iterations());
}
BENCHMARK(StartWithSessionData)->Arg(1600)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keys typed through Tk into the shown data, a fifth of a second apart, then the passes after
// the pause: the longest single event the loop handled meanwhile.
void LongestEventWhileTyping(benchmark::State& state) {
  auto ide = window_showing_data(static_cast<int>(state.range(0)));
  finish_passes(*ide);
  ide->interp().call("focus", "-force", ide->data_text.path());
  double longest = 0;
  for (auto _ : state) {
    for (int key = 0; key < 10; ++key) {
      ide->interp().call("event", "generate", ide->data_text.path(), "<KeyPress-7>", "-when",
                         "tail");
      ide->interp().call("event", "generate", ide->data_text.path(), "<KeyRelease-7>", "-when",
                         "tail");
      longest = std::max(longest, longest_event_ms(std::chrono::milliseconds(200)));
    }
    longest = std::max(longest, longest_event_ms(std::chrono::milliseconds(3000)));
  }
  state.counters["longest_event_ms"] = longest;
}
BENCHMARK(LongestEventWhileTyping)->Arg(1600)->Unit(benchmark::kMillisecond)->Iterations(2);

// A fresh window each time, so the first open is the one measured.
void OpenLargeModel(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "kelvane-bench-large.mod";
  std::ofstream(path, std::ios::binary)
      << kelvane_bench::model_of_lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto ide = window_with_dialogs(path.string());
    state.ResumeTiming();
    ide->open_model();
    finish_passes(*ide);
    state.PauseTiming();
    ide.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(OpenLargeModel)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// How soon the lines in view are coloured and a typed error is named, whatever the file's
// size. Each figure is the time from the action until it shows, events handled meanwhile.

// A valid model of `lines` lines (~30 bytes each) with comments over two lines.
std::string commented_model(int lines) {
  std::string text = "range R = 1..10;\ndvar float+ x[R];\n";
  for (int block = 0; 2 + 4 * (block + 1) < lines; ++block) {
    std::string n = std::to_string(block);
    text += "/* block " + n + ": a cost and its\n   bound */\nfloat c" + n + " = " +
            std::to_string(block % 97) + ".5; // the cost of item " + n + "\nint b" + n + " = " +
            std::to_string(block % 13) + "; // its bound\n";
  }
  return text + "minimize sum(i in R) x[i];\n";
}

std::string model_file(int lines) {
  auto path = std::filesystem::temp_directory_path() /
              ("kelvane-bench-commented-" + std::to_string(lines) + ".mod");
  std::ofstream(path, std::ios::binary) << commented_model(lines);
  return path.string();
}

bool has_tag_in_view(const kelvane::tk::Text& editor, const std::string& tag) {
  return !editor.call("tag", "nextrange", tag, "@0,0", "@1000,600").str().empty();
}

bool has_tag_at(const kelvane::tk::Text& editor, const std::string& index, const std::string& tag) {
  auto names = editor.tag_names(index);
  return std::find(names.begin(), names.end(), tag) != names.end();
}

// Handles events until done() holds, then draws; the milliseconds since start.
double ms_until_shown(kelvane::ZEZOZO& ide, Clock::time_point start,
                      const std::function<bool()>& done) {
  while (!done()) {
    pump_or_nap();
  }
  ide.interp().call("update", "idletasks");
  return milliseconds_since(start);
}

struct LargeFile {
  bool is_model;
  std::string path;
};

LargeFile large_file(const benchmark::State& state) {
  bool is_model = state.range(0) == 0;
  return {is_model, is_model ? model_file(100000) : data_file(1600)};
}

const kelvane::tk::Text& editor_of(kelvane::ZEZOZO& ide, bool is_model) {
  return is_model ? ide.model_text : ide.data_text;
}

void open_file(kelvane::ZEZOZO& ide, bool is_model) {
  is_model ? ide.open_model() : ide.open_data();
}

const char* in_view_tag(bool is_model) {
  return is_model ? "COMMENT" : "NUMBER";
}

// Opens the file and handles events until its lines in view are coloured: the seconds that
// took. The open command's own milliseconds (reading the file, putting it into the editor)
// are added to open_ms.
double seconds_until_coloured_after_open(kelvane::ZEZOZO& ide, bool is_model, double& open_ms) {
  auto start = Clock::now();
  open_file(ide, is_model);
  open_ms += milliseconds_since(start);
  const auto& editor = editor_of(ide, is_model);
  return ms_until_shown(ide, start,
                        [&] { return has_tag_in_view(editor, in_view_tag(is_model)); }) /
         1000.0;
}

void count_open_call(benchmark::State& state, double open_ms) {
  state.counters["open_call_ms"] = open_ms / static_cast<double>(state.iterations());
}

// Argument data: 0 for the model of 100,000 lines, 1 for the 10 MB data.
void for_model_and_data(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("data")
      ->Arg(0)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

// A fresh window opens the file: until the lines in view carry their colours.
void ColourInViewAfterOpen(benchmark::State& state) {
  LargeFile file = large_file(state);
  double open_ms = 0;
  for (auto _ : state) {
    auto ide = window_with_dialogs(file.path);
    state.SetIterationTime(seconds_until_coloured_after_open(*ide, file.is_model, open_ms));
    finish_passes(*ide);
  }
  count_open_call(state, open_ms);
}
BENCHMARK(ColourInViewAfterOpen)->Apply(for_model_and_data);

// The file open with its passes done and the line in view; typing is one insert and the
// bindings' handler, as in Keystroke. Line 201 and 99,001 of the model are declarations
// (199 and 200 are a comment).
std::unique_ptr<kelvane::ZEZOZO> window_showing(const LargeFile& file, long line = 201) {
  auto ide = window_with_dialogs(file.path);
  if (!file.is_model) {
    ide->editor_notebook.select(ide->data_frame);
  }
  open_file(*ide, file.is_model);
  const auto& editor = editor_of(*ide, file.is_model);
  editor.mark_set("insert", std::to_string(line) + ".0");
  editor.see("insert");
  finish_passes(*ide);
  return ide;
}

// Types the text at the caret and handles events until shown() holds: the seconds that took.
double seconds_until_shown_after_typing(kelvane::ZEZOZO& ide, bool is_model,
                                        const std::string& text,
                                        const std::function<bool()>& shown) {
  const auto& editor = editor_of(ide, is_model);
  auto start = Clock::now();
  editor.insert("insert", text);
  ide._on_text_change(editor, !is_model);
  return ms_until_shown(ide, start, shown) / 1000.0;
}

// A line with a keyword typed in view: until the keyword is coloured.
void ColourInViewAfterKey(benchmark::State& state) {
  LargeFile file = large_file(state);
  auto ide = window_showing(file, state.range(1));
  const auto& editor = editor_of(*ide, file.is_model);
  for (auto _ : state) {
    std::string at = editor.index("insert");
    const char* tag = file.is_model ? "FLOAT" : "BOOLEAN";
    state.SetIterationTime(seconds_until_shown_after_typing(
        *ide, file.is_model, file.is_model ? "float k = 1;\n" : "true, ",
        [&] { return has_tag_at(editor, at, tag); }));
    finish_passes(*ide);
  }
}
BENCHMARK(ColourInViewAfterKey)
    ->ArgNames({"data", "line"})
    ->Args({0, 201})
    ->Args({1, 201})
    ->Args({0, 99001})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A second data file opened while the first one's pass runs: until its lines in view are
// coloured.
void SecondFileDuringTheFirstsPass(benchmark::State& state) {
  std::string first = data_file(1600);
  std::string second = data_file(1500);
  double open_ms = 0;
  for (auto _ : state) {
    auto dialogs = std::make_shared<FixedDialogs>(first);
    auto ide = window_with_dialogs(dialogs);
    ide->editor_notebook.select(ide->data_frame);
    ide->open_data();
    while (!has_tag_in_view(ide->data_text, "NUMBER")) {
      pump_or_nap();
    }
    pump_or_nap(); // the first pass has started
    dialogs->answer_with(second);
    state.SetIterationTime(seconds_until_coloured_after_open(*ide, false, open_ms));
    finish_passes(*ide);
  }
  count_open_call(state, open_ms);
}
BENCHMARK(SecondFileDuringTheFirstsPass)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A typed syntax error: until the status bar's syntax field names it (the pause before the
// check included).
void TypedErrorReachesTheStatusBar(benchmark::State& state) {
  LargeFile file = large_file(state);
  auto ide = window_showing(file);
  const auto& editor = editor_of(*ide, file.is_model);
  for (auto _ : state) {
    std::string at = editor.index("insert");
    std::string typed = file.is_model ? "float = ;\n" : "= = ";
    state.SetIterationTime(seconds_until_shown_after_typing(*ide, file.is_model, typed, [&] {
      return ide->status_syntax_var->get().find("Error") != std::string::npos;
    }));
    // Until the check of the mended text has taken the error off the field.
    editor.erase(at, at + "+" + std::to_string(typed.size()) + "c");
    ide->_on_text_change(editor, !file.is_model);
    while (ide->status_syntax_var->get() != "Syntax OK") {
      pump_or_nap();
    }
    finish_passes(*ide);
  }
}
BENCHMARK(TypedErrorReachesTheStatusBar)->Apply(for_model_and_data);

// A model whose objective is one sum on a single line (line 3) of 2,000 or 20,000 terms
// (15 KB and 170 KB): opened, restored from the session file, then edited on that line.
// Each figure is the longest single event the loop handled meanwhile, which is how long the
// window stopped answering; bench/plain_text_floor.tcl gives the plain Tk text's figures for
// the same files, bench/coloured_columns.tcl Tk's cost of the colours on such a line.

std::string long_sum_file(int terms) {
  auto path = std::filesystem::temp_directory_path() /
              ("kelvane-bench-long-sum-" + std::to_string(terms) + ".mod");
  std::ofstream(path, std::ios::binary) << kelvane_bench::long_sum_model(terms);
  return path.string();
}

// Handles events for at least `at_least` and until done() holds, then for a further quarter
// second (Tk draws and measures lines at idle); the longest single event meanwhile, in
// milliseconds.
double longest_event_until(const std::function<bool()>& done,
                           std::chrono::milliseconds at_least = std::chrono::milliseconds(0)) {
  double longest = 0;
  auto handle_one = [&] {
    auto start = Clock::now();
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
      longest = std::max(longest, milliseconds_since(start));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  auto earliest = Clock::now() + at_least;
  while (Clock::now() < earliest || !done()) {
    handle_one();
  }
  auto end = Clock::now() + std::chrono::milliseconds(250);
  while (Clock::now() < end) {
    handle_one();
  }
  return longest;
}

// The passes have ended and the long line's start carries its colour.
std::function<bool()> long_line_shown(kelvane::ZEZOZO& ide) {
  return
      [&ide] { return !ide.colouring_pending() && has_tag_at(ide.model_text, "3.0", "MAXIMIZE"); };
}

// The action, timed, then the events after it until its passes have ended: the longest of
// them all. After an edit the passes wait for the pause in typing.
double longest_stall(kelvane::ZEZOZO& ide, const std::function<void()>& action,
                     std::chrono::milliseconds at_least = std::chrono::milliseconds(0)) {
  auto start = Clock::now();
  action();
  double took = milliseconds_since(start);
  return std::max(took, longest_event_until(long_line_shown(ide), at_least));
}

void count_longest(benchmark::State& state, double longest) {
  state.counters["longest_event_ms"] = longest;
}

void LongLineOpened(benchmark::State& state) {
  std::string path = long_sum_file(static_cast<int>(state.range(0)));
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto ide = window_with_dialogs(path);
    state.ResumeTiming();
    longest = std::max(longest, longest_stall(*ide, [&] { ide->open_model(); }));
  }
  count_longest(state, longest);
}
BENCHMARK(LongLineOpened)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window starts in a folder whose session file names the model: the start itself
// (the window built, the file read and shown, the first drawing; with 10 terms that is the
// window's own start) and the longest event after it until the passes end.
void LongLineRestored(benchmark::State& state) {
  std::string path = long_sum_file(static_cast<int>(state.range(0)));
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_with_session_naming(path, std::nullopt));
  double start_ms = 0;
  double longest = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto ide = window_with_dialogs(path);
    start_ms = std::max(start_ms, milliseconds_since(start));
    longest = std::max(longest, longest_event_until(long_line_shown(*ide)));
    state.PauseTiming();
    ide.reset();
    state.ResumeTiming();
  }
  std::filesystem::current_path(previous);
  state.counters["start_ms"] = start_ms;
  count_longest(state, longest);
}
BENCHMARK(LongLineRestored)
    ->Arg(10)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void press(kelvane::ZEZOZO& ide, const std::string& key) {
  for (const char* kind : {"KeyPress-", "KeyRelease-"}) {
    ide.interp().call("event", "generate", ide.model_text.path(),
                      "<" + std::string(kind) + key + ">", "-when", "tail");
  }
}

// Opens the Find and Replace dialog with the texts given.
kelvane::FindReplaceDialog& find_dialog(kelvane::ZEZOZO& ide, const std::string& find,
                                        const std::string& replace) {
  if (ide.find_replace_dialogs.empty() || !ide.find_replace_dialogs.back()->is_open()) {
    ide._open_find_replace_dialog(true);
  }
  auto& dialog = *ide.find_replace_dialogs.back();
  dialog.fg_var.set(find);
  dialog.rp_var.set(replace);
  return dialog;
}

// What the user does on the long line, the caret standing at its end.
struct LineEdit {
  const char* name;
  std::function<void(kelvane::ZEZOZO&, int terms)> act;
};

const std::vector<LineEdit>& line_edits() {
  static const std::vector<LineEdit> edits{
      {"type", [](kelvane::ZEZOZO& ide, int) { press(ide, "7"); }},
      {"delete", [](kelvane::ZEZOZO& ide, int) { press(ide, "BackSpace"); }},
      {"paste",
       [](kelvane::ZEZOZO& ide, int) {
         ide.interp().call("clipboard", "clear");
         ide.interp().call("clipboard", "append", "+x[1]");
         ide.interp().call("event", "generate", ide.model_text.path(), "<<Paste>>", "-when",
                           "tail");
         press(ide, "v");
       }},
      {"caret left", [](kelvane::ZEZOZO& ide, int) { press(ide, "Left"); }},
      {"caret home and end",
       [](kelvane::ZEZOZO& ide, int) {
         press(ide, "Home");
         press(ide, "End");
       }},
      {"scroll along",
       [](kelvane::ZEZOZO& ide, int) {
         ide.model_text.call("xview", "scroll", -3, "pages");
         ide.model_text.call("xview", "moveto", 1.0);
       }},
      {"find the last term",
       [](kelvane::ZEZOZO& ide, int terms) {
         find_dialog(ide, "+x[" + std::to_string(terms) + "]", "")._find_next();
       }},
      {"replace all",
       [](kelvane::ZEZOZO& ide, int) { find_dialog(ide, "x[2]", "x[2]")._replace_all(); }},
  };
  return edits;
}

// The model open, its passes done, the caret at the long line's end; then one edit at a
// time, each followed by the passes after the pause in typing.
void LongLineEdited(benchmark::State& state) {
  int terms = static_cast<int>(state.range(0));
  const LineEdit& edit = line_edits()[static_cast<std::size_t>(state.range(1))];
  state.SetLabel(edit.name);
  auto ide = window_with_dialogs(long_sum_file(terms));
  ide->open_model();
  ide->model_text.mark_set("insert", "3.end");
  ide->model_text.see("insert");
  ide->interp().call("focus", "-force", ide->model_text.path());
  longest_event_until(long_line_shown(*ide));
  double longest = 0;
  for (auto _ : state) {
    longest = std::max(longest,
                       longest_stall(
                           *ide, [&] { edit.act(*ide, terms); }, std::chrono::milliseconds(1200)));
  }
  count_longest(state, longest);
}
BENCHMARK(LongLineEdited)
    ->ArgNames({"terms", "edit"})
    ->Apply([](benchmark::internal::Benchmark* benchmark) {
      for (int terms : {2000, 20000}) {
        for (std::size_t edit = 0; edit < line_edits().size(); ++edit) {
          benchmark->Args({terms, static_cast<std::int64_t>(edit)});
        }
      }
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
