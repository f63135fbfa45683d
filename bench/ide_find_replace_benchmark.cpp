// Find and Replace over a 100,000-line model and line diffs of two 50,000-line texts.
// Needs a display: run under xvfb-run.
//
// The Find Next figures near the start of the text take turns with a plain Tk text widget
// holding the same text, searched with its own "search" and marked the same way, so that a
// loaded machine slows both alike; each turn ends when the window is idle again.
#include "kelvane_app/core/line_diff.hpp"
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

// No colouring work: these figures are the search and the edit alone.
class QuietSyntax : public kelvane::SyntaxToolkit {
public:
  kelvane::SyntaxReport check_model(const std::string&) const override { return {}; }
  kelvane::SyntaxReport check_data(const std::string&) const override { return {}; }
};

kelvane::ZezozoOptions quiet_window() {
  kelvane::ZezozoOptions options;
  options.browser = [](const std::string&) {};
  options.syntax = std::make_shared<QuietSyntax>();
  options.solver_worker_program = KELVANE_PROGRAM;
  return options;
}

// 100,000 lines; every tenth holds "cost" (10,000 matches); "needle" only on line 99,990.
std::string large_model() {
  std::string text;
  for (int line = 1; line <= 100000; ++line) {
    if (line == 99990) {
      text += "  needle[i] <= 3;\n";
    } else if (line % 10 == 0) {
      text += "  cost[i] <= capacity[i] + " + std::to_string(line) + ";\n";
    } else {
      text += "  x" + std::to_string(line) + "[i] >= demand[i] - 1;\n";
    }
  }
  return text;
}

std::string range_of(const kelvane::tk::Text& text) {
  auto ranges = text.tag_ranges("find_match");
  return ranges.size() == 2 ? ranges[0] + " " + ranges[1] : "";
}

kelvane::FindReplaceDialog& open_dialog(kelvane::ZEZOZO& ide, const std::string& find) {
  ide.model_text.insert("1.0", large_model());
  ide._open_find_replace_dialog();
  kelvane::FindReplaceDialog& dialog = *ide.find_replace_dialogs.back();
  dialog.fg_var.set(find);
  return dialog;
}

void FindNextMarksAMatchNearTheEnd(benchmark::State& state) {
  kelvane::ZEZOZO ide(quiet_window());
  kelvane::FindReplaceDialog& dialog = open_dialog(ide, "needle");
  dialog.regex_var.set(state.range(0) != 0);
  for (auto _ : state) {
    ide.model_text.tag_remove("find_match", "1.0", "end");
    dialog._find_next();
  }
  if (ide.model_text.tag_ranges("find_match").empty()) {
    state.SkipWithError("no match marked");
  }
}
BENCHMARK(FindNextMarksAMatchNearTheEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Milliseconds from the start of `step` until Tk's idle work after it is done.
double milliseconds_until_idle(kelvane::tk::Interp& interp, const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  interp.call("update", "idletasks");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A plain Tk text with the same text, marking its first "cost" as the dialog does.
kelvane::tk::Text plain_text_beside(kelvane::ZEZOZO& ide) {
  auto page = kelvane::tk::create<kelvane::tk::Widget>(ide.interp(), "toplevel", ".plain_page");
  auto plain = kelvane::tk::create<kelvane::tk::Text>(ide.interp(), "text", page.child("text"));
  ide.interp().call("pack", plain.path(), "-fill", "both", "-expand", 1);
  plain.insert("1.0", large_model());
  return plain;
}

void plain_find_next(const kelvane::tk::Text& plain) {
  std::string at = plain.call("search", "-nocase", "--", "cost", "1.0", "end").str();
  std::string end = at + "+4c";
  plain.tag_remove("find_match", "1.0", "end");
  plain.tag_remove("sel", "1.0", "end");
  plain.call("tag", "add", "find_match", at, end);
  plain.call("tag", "add", "sel", at, end);
  plain.mark_set("insert", end);
  plain.see(at);
}

// An edit at the end of a text: one character typed and taken back.
void edit_at_the_end(const kelvane::tk::Text& text) {
  text.insert("end-1c", " ");
  text.erase("end-2c", "end-1c");
}

// Find Next from the top to the first of 10,000 matches, line 10. With `changed`, each turn
// starts with an edit of the text, timed too, so that its cost to Find (the text read anew
// once the window is idle) shows against the plain text's edit.
void find_next_near_the_start_in_turns(benchmark::State& state, bool changed) {
  kelvane::ZEZOZO ide(quiet_window());
  kelvane::FindReplaceDialog& dialog = open_dialog(ide, "cost");
  kelvane::tk::Text plain = plain_text_beside(ide);
  ide.interp().call("update");
  double kelvane_ms = 0;
  double plain_ms = 0;
  for (auto _ : state) {
    ide.model_text.tag_remove("find_match", "1.0", "end");
    if (changed) {
      kelvane_ms += milliseconds_until_idle(ide.interp(), [&] { edit_at_the_end(ide.model_text); });
      plain_ms += milliseconds_until_idle(ide.interp(), [&] { edit_at_the_end(plain); });
    }
    kelvane_ms += milliseconds_until_idle(ide.interp(), [&] { dialog._find_next(); });
    plain_ms += milliseconds_until_idle(ide.interp(), [&] { plain_find_next(plain); });
  }
  if (range_of(ide.model_text) != "10.2 10.6" || range_of(plain) != "10.2 10.6") {
    state.SkipWithError("the first match was not marked");
  }
  auto per_turn = [&](double total) {
    return benchmark::Counter(total / static_cast<double>(state.iterations()));
  };
  state.counters["kelvane_ms"] = per_turn(kelvane_ms);
  state.counters["plain_tk_ms"] = per_turn(plain_ms);
  state.counters["ratio"] = benchmark::Counter(kelvane_ms / plain_ms);
}

void FindNextNearTheStartInTurns(benchmark::State& state) {
  find_next_near_the_start_in_turns(state, false);
}
BENCHMARK(FindNextNearTheStartInTurns)->Unit(benchmark::kMillisecond);

void AnEditThenFindNextInTurns(benchmark::State& state) {
  find_next_near_the_start_in_turns(state, true);
}
BENCHMARK(AnEditThenFindNextInTurns)->Unit(benchmark::kMillisecond);

void ReplaceAllOfTenThousandMatches(benchmark::State& state) {
  kelvane::ZEZOZO ide(quiet_window());
  kelvane::FindReplaceDialog& dialog = open_dialog(ide, "cost");
  dialog.rp_var.set("price");
  std::string original = ide.model_text.get("1.0", "end-1c");
  for (auto _ : state) {
    state.PauseTiming();
    ide.model_text.call("replace", "1.0", "end-1c", original);
    state.ResumeTiming();
    dialog._replace_all();
  }
  if (ide.model_text.get("10.0", "10.end").find("price") == std::string::npos) {
    state.SkipWithError("nothing replaced");
  }
}
BENCHMARK(ReplaceAllOfTenThousandMatches)->Unit(benchmark::kMillisecond);

// Two 50,000-line texts differing in every twentieth line, plus inserted and removed blocks.
std::pair<std::string, std::string> two_versions() {
  std::string older;
  std::string newer;
  for (int line = 0; line < 50000; ++line) {
    std::string text = "  forall(i in R) x" + std::to_string(line) + "[i] <= c[i];\n";
    older += text;
    if (line % 1000 == 500) {
      continue; // removed
    }
    newer += line % 20 == 0 ? "  forall(i in R) y" + std::to_string(line) + "[i] <= c[i];\n" : text;
    if (line % 1000 == 700) {
      newer += "  added" + std::to_string(line) + ";\n";
    }
  }
  return {older, newer};
}

void LineDiffOfTwo50kLineTexts(benchmark::State& state) {
  auto [older, newer] = two_versions();
  for (auto _ : state) {
    auto lines = kelvane::line_diff(kelvane::split_lines(older), kelvane::split_lines(newer));
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(LineDiffOfTwo50kLineTexts)->Unit(benchmark::kMillisecond);

void DiffViewOfTwo50kLineTexts(benchmark::State& state) {
  kelvane::ZEZOZO ide(quiet_window());
  auto [older, newer] = two_versions();
  auto page = kelvane::tk::create<kelvane::tk::Widget>(ide.interp(), "toplevel", ".page");
  kelvane::tk::Text view = ide._create_diff_preview_text(page);
  for (auto _ : state) {
    ide._populate_diff_preview_text(view, older, newer);
  }
}
BENCHMARK(DiffViewOfTwo50kLineTexts)->Unit(benchmark::kMillisecond);

} // namespace
