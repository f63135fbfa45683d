// Find and Replace over a 100,000-line model and line diffs of two 50,000-line texts.
// Needs a display: run under xvfb-run.
#include "kelvane_app/core/line_diff.hpp"
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>


namespace {

// No colouring work: these figures are the search and the edit alone.
class QuietSyntax : public kelvane::SyntaxToolkit {
public:
  // An empty report whatever the text, so there are no tokens to tag.
  kelvane::SyntaxReport check_model(const std::string&) const override { return {}; }
  kelvane::SyntaxReport check_data(const std::string&) const override { return {}; }
};

kelvane::ZezozoOptions quiet_window() {
  kelvane::ZezozoOptions options;
  options.browser = [](const std::string&) {};
  options.syntax = std::make_shared<QuietSyntax>();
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

// Fills the editor before opening the dialog, then takes the newest dialog from the window's list.
// The window owns that dialog, so the reference must not be used after ide is gone.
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
  // Argument 0 searches for plain text and 1 for a regular expression. "needle" has no special
  // characters, so both look for the same single match.
  dialog.regex_var.set(state.range(0) != 0);
  for (auto _ : state) {
    // Clearing the mark in each pass means that a mark found after the loop was set by the last
    // search, not left over from an earlier one.
    ide.model_text.tag_remove("find_match", "1.0", "end");
    dialog._find_next();
  }
  if (ide.model_text.tag_ranges("find_match").empty()) {
    state.SkipWithError("no match marked");
  }
}
BENCHMARK(FindNextMarksAMatchNearTheEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ReplaceAllOfTenThousandMatches(benchmark::State& state) {
  kelvane::ZEZOZO ide(quiet_window());
  kelvane::FindReplaceDialog& dialog = open_dialog(ide, "cost");
  dialog.rp_var.set("price");
  // Tk's text always ends in a newline of its own. Stopping at end-1c leaves it out, so putting
  // the text back does not add a line each time.
  std::string original = ide.model_text.get("1.0", "end-1c");
  for (auto _ : state) {
    // A pass leaves no "cost" to replace, so the original text is restored before the next one,
    // with the clock stopped.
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
      // Skips the rest of the pass, so a removed line, though a multiple of 20, does not come back
      // as a changed one.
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
    // Splitting both texts into lines is part of the measured time.
    auto lines = kelvane::line_diff(kelvane::split_lines(older), kelvane::split_lines(newer));
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(LineDiffOfTwo50kLineTexts)->Unit(benchmark::kMillisecond);

void DiffViewOfTwo50kLineTexts(benchmark::State& state) {
  kelvane::ZEZOZO ide(quiet_window());
  auto [older, newer] = two_versions();
  // The view gets a toplevel of its own, and one view is filled again in every pass. The loop
  // calls no update, so drawing that Tk leaves for its idle time is not in the figure.
  auto page = kelvane::tk::create<kelvane::tk::Widget>(ide.interp(), "toplevel", ".page");
  kelvane::tk::Text view = ide._create_diff_preview_text(page);
  for (auto _ : state) {
    ide._populate_diff_preview_text(view, older, newer);
  }
}
BENCHMARK(DiffViewOfTwo50kLineTexts)->Unit(benchmark::kMillisecond);

} // namespace
