/*
 * Drives a real window with very large or very long text and checks that it stays responsive,
 * keeps the text whole and colours only what it should. Fixtures start the window, put text in an
 * editor, then pump the Tk event loop until colouring or the syntax check settles; the tests read
 * the result back from the editor's tags, its text and the status variables. Because the work
 * finishes through that loop, an expected result is polled for with a time limit, and any option a
 * test changes is set before start().
 */
#include "gui_fixture.hpp"

#include "kelvane_app/core/colour_spans.hpp"
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/session_file.hpp"

#include <cctype>
#include <fstream>
#include <optional>

namespace kelvane::testing {
namespace {

using LargeText = GuiTest;

// rows lines of "  [1, 2, ..., columns]," - long lines full of numbers.
std::string number_rows(int rows, int columns) {
  // For columns = 3 the row is "  [1, 2, 3],": two blanks and the bracket take columns 0 to 2, so
  // the first number sits at column 3, the index the tests probe.
  std::string row = "  [";
  for (int i = 1; i <= columns; ++i) {
    row += std::to_string(i) + (i < columns ? ", " : "],\n");
  }
  std::string text;
  for (int i = 0; i < rows; ++i) {
    text += row;
  }
  return text;
}

// How many numbers of such a line start within the coloured columns.
std::size_t coloured_numbers(int columns) {
  // Rebuilds one such row and counts digits with no digit before them. A number that starts inside
  // the limit and runs past it still counts once, since its range is cut and not dropped.
  std::string row = number_rows(1, columns);
  std::size_t count = 0;
  for (std::size_t at = 0; at < static_cast<std::size_t>(COLOURED_COLUMNS) && at < row.size();
       ++at) {
    bool starts = std::isdigit(static_cast<unsigned char>(row[at])) != 0 &&
                  (at == 0 || std::isdigit(static_cast<unsigned char>(row[at - 1])) == 0);
    count += starts ? 1 : 0;
  }
  return count;
}

bool has_tag(const tk::Text& editor, const std::string& index, const std::string& tag) {
  auto names = editor.tag_names(index);
  return std::find(names.begin(), names.end(), tag) != names.end();
}

// The NUMBER ranges on one line, as the text they cover.
std::vector<std::string> numbers_on_line(const tk::Text& editor, int line) {
  std::vector<std::string> found;
  std::string from = std::to_string(line) + ".0";
  for (;;) {
    // Tk answers with the start and end of the next range, or with an empty list when none is
    // left. Searching on from the end just found moves past that range, so the loop comes to an
    // end.
    auto range =
        editor.call("tag", "nextrange", "NUMBER", from, std::to_string(line) + ".end").elements();
    if (range.size() < 2) {
      return found;
    }
    found.push_back(editor.get(range[0].str(), range[1].str()));
    from = range[1].str();
  }
}

// Loads the text into the data editor and waits until its pass is over, so the tests begin with
// finished results and only the tags outside the view still missing.
class ShownLargeData : public LargeText {
protected:
  ZEZOZO& show_data(const std::string& text) {
    auto& window = start();
    window.editor_notebook.select(window.data_frame);
    focus_editor(window.data_text);
    window.data_text.insert("1.0", text);
    window.highlight(window.data_text, true, false);
    EXPECT_TRUE(finish_colouring(std::chrono::seconds(30)));
    // Layout and scroll callbacks still queued after the pass run here; without this a test could
    // read the view before it has settled.
    call({"update"});
    return window;
  }
};

TEST_F(ShownLargeData, ColoursWhatScrollsIntoViewDownAndAcross) {
  auto& window = show_data(number_rows(3000, 400));
  EXPECT_TRUE(has_tag(window.data_text, "1.3", "NUMBER"));
  EXPECT_FALSE(has_tag(window.data_text, "2500.3", "NUMBER"));
  window.data_text.see("2500.3");
  EXPECT_TRUE(pump_until([&] { return has_tag(window.data_text, "2500.3", "NUMBER"); }));
  // "  [1, 2, ..., 9, 10, ..." : column 701 lies inside a three-digit number
  window.data_text.see("2500.701");
  // Nine one-digit numbers take 3 columns each and ninety two-digit ones 4 each, so 100 starts at
  // 3 + 27 + 360 = 390. From there each takes 5, which puts 162 at column 700 and its middle digit
  // at 701.
  EXPECT_TRUE(pump_until([&] { return has_tag(window.data_text, "2500.701", "NUMBER"); }));
  // A range placed a few columns off would take in a comma, blank or bracket, so digits alone show
  // that each range lies on its number.
  for (const std::string& number : numbers_on_line(window.data_text, 2500)) {
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
  }
  EXPECT_FALSE(has_tag(window.data_text, "10.701", "NUMBER"));
  window.colour_lines(window.data_text, 10, 10);
  EXPECT_EQ(numbers_on_line(window.data_text, 10).size(), coloured_numbers(400));
  // Past the coloured columns the line keeps the plain text colour.
  window.data_text.see("2500.1500");
  // Something that must not happen cannot be polled for, so the scroll callback gets time to run
  // first. Column 1500 is the first digit of 322, a number that would be tagged if the limit did
  // not apply.
  pump_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(has_tag(window.data_text, "2500.1500", "NUMBER"));
  // Searches backwards from the line's end for its last range. The end of that range may touch the
  // limit but not pass it.
  auto last = window.data_text.call("tag", "prevrange", "NUMBER", "2500.end").elements();
  ASSERT_EQ(last.size(), 2U);
  EXPECT_EQ(window.data_text
                .call("compare", last[1].str(), "<=", "2500." + std::to_string(COLOURED_COLUMNS))
                .as_int(),
            1);
}

// The lines in view are coloured when the pass starts, the rest when the worker is done.
TEST_F(LargeText, DataInViewIsColouredBeforeTheWholeTextsPassEnds) {
  auto& window = start();
  window.editor_notebook.select(window.data_frame);
  focus_editor(window.data_text);
  // Lets the passes from start-up end first, so that the running flag polled for below belongs to
  // the pass over the new text.
  ASSERT_TRUE(finish_colouring());
  window.data_text.insert("1.0", number_rows(3000, 400));
  window.highlight(window.data_text, true);
  ASSERT_TRUE(pump_until([&] { return window._editor_passes[window.data_text.path()].running; }));
  EXPECT_TRUE(has_tag(window.data_text, "1.3", "NUMBER"));
  EXPECT_LT(numbers_on_line(window.data_text, 1).size(), 400U); // only the columns in view
  window.colour_lines(window.data_text, 2500, 2500);
  EXPECT_FALSE(has_tag(window.data_text, "2500.3", "NUMBER"));
  ASSERT_TRUE(finish_colouring(std::chrono::seconds(30)));
  window.colour_lines(window.data_text, 1, 2500);
  EXPECT_EQ(numbers_on_line(window.data_text, 1).size(), coloured_numbers(400));
  EXPECT_EQ(numbers_on_line(window.data_text, 2500).size(), coloured_numbers(400));
}

TEST_F(ShownLargeData, ScrollbarStillFollowsTheView) {
  auto& window = show_data(number_rows(3000, 20));
  window.data_text.see("end");
  call({"update"});
  // Both commands return the first and last visible fraction, so equal strings mean that the
  // slider matches the view.
  EXPECT_EQ(call({window.data_vbar.path(), "get"}), call({window.data_text.path(), "yview"}));
}

// After an edit, what comes into view is coloured from the text as it stands, not from the
// spans of the pass before the edit.
TEST_F(ShownLargeData, EditedTextInViewIsColouredFromItsOwnTextBeforeTheNextPass) {
  auto& window = show_data(number_rows(3000, 20));
  // Four characters at the very start shift all the text after them, so results held from the
  // finished pass no longer fit it.
  window.data_text.insert("1.0", "xyz ");
  window._on_text_change(window.data_text, true);
  for (const char* kind : {"fast", "validate"}) {
    // Both kinds have to be cancelled: a pass that ran while the loop is pumped below would bring
    // fresh results and hide what is tested.
    window._cancel_scheduled_highlight(window.data_text, kind); // no pass colours meanwhile
  }
  window.data_text.see("1500.0");
  ASSERT_TRUE(pump_until([&] { return numbers_on_line(window.data_text, 1500).size() == 20; }));
  // The count alone could be right with shifted ranges; the first one must also cover exactly the
  // "1" at column 3.
  EXPECT_EQ(numbers_on_line(window.data_text, 1500).front(), "1");
  window.highlight(window.data_text, true, false);
  ASSERT_TRUE(finish_colouring(std::chrono::seconds(30)));
  window.colour_lines(window.data_text, 1, 1);
  EXPECT_EQ(numbers_on_line(window.data_text, 1), numbers_on_line(window.data_text, 1500));
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// One line with a very long token and a syntax error after it. The name only labels failures, and
// is_model picks the editor and the kind of file.
struct LongToken {
  const char* name;
  std::string line;
  bool is_model;
};

// What follows the token breaks each line: an operator without its right operand, an initialiser
// without a value, a stray "$", and a second number with nothing between. The check therefore has
// an error to report for each.
std::vector<LongToken> long_tokens() {
  return {
      {"string literal", "string s = \"" + std::string(5000, 'a') + "\" +;\n", true},
      {"identifier", "int " + std::string(6000, 'n') + " = ;\n", true},
      {"number", "int n = " + std::string(6000, '7') + "$;\n", true},
      {"data number", "n = " + std::string(6000, '7') + " 1;\n", false},
  };
}

class LongSyntaxErrors : public LargeText {
protected:
  // The syntax toolkit goes into the options before the window starts. The two delays are cut to 5
  // and 20 ms so that the passes start soon after a change and fall within the 60 ms pumped by the
  // typing test.
  ZEZOZO& start_checking() {
    options.syntax = zendro_syntax_toolkit();
    auto& window = start();
    window._highlight_debounce_ms = 5;
    window._highlight_validate_idle_ms = 20;
    focus_editor(window.model_text);
    return window;
  }
  void expect_alive_and_shown(ZEZOZO& window, const tk::Text& editor, const LongToken& token) {
    EXPECT_TRUE(finish_colouring());
    call({"update"});
    // Tk keeps a newline of its own at the end of a text. Leaving out that one character gives
    // back exactly what was put in, including the line's own newline.
    EXPECT_EQ(editor.get("1.0", "end-1c"), token.line) << token.name;
    std::string shown = window.status_syntax_var->get();
    EXPECT_NE(shown, "Syntax OK") << token.name;
    // The limit counts characters but size() counts bytes, and the ellipsis of a cut text takes
    // three, so the bound is three bytes a character.
    EXPECT_LE(shown.size(), 3 * STATUS_TEXT_LIMIT) << token.name;
  }
};

TEST_F(LongSyntaxErrors, TypedLongTokensLeaveTheWindowAndTheTextAlive) {
  auto& window = start_checking();
  for (const LongToken& token : long_tokens()) {
    const tk::Text& editor = token.is_model ? window.model_text : window.data_text;
    window.editor_notebook.select(token.is_model ? window.model_frame : window.data_frame);
    editor.erase("1.0", "end");
    editor.insert("1.0", token.line);
    // Forgets the error of the previous token first; otherwise the wait below would end at once on
    // an old result.
    window._last_syntax_error_by_widget[editor.path()].reset();
    window._on_text_change(editor, !token.is_model);
    ASSERT_TRUE(pump_until([&] {
      return window._last_syntax_error_by_widget[editor.path()].has_value();
    })) << token.name;
    pump_for(std::chrono::milliseconds(60)); // both passes of the data editor
    window._update_caret_position(editor);
    expect_alive_and_shown(window, editor, token);
  }
}

TEST_F(LongSyntaxErrors, OpenedLongTokensLeaveTheWindowAndTheTextAlive) {
  auto& window = start_checking();
  for (const LongToken& token : long_tokens()) {
    auto path = work_dir / (std::string(token.is_model ? "long.mod" : "long.dat"));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is opened. The three model tokens reuse one path, each overwriting the last.
    std::ofstream(path) << token.line;
    // Queues the answer for the file dialog, one for each open call below.
    dialogs->file_answers.push_back(path.string());
    token.is_model ? window.open_model() : window.open_data();
    expect_alive_and_shown(window, token.is_model ? window.model_text : window.data_text, token);
  }
}

TEST_F(LongSyntaxErrors, LongMessagesAreCutInTheStatusBarAndInMessageBoxes) {
  // Makes opening the address fail, so that the window has to report it in a message box, with a
  // text far over the limit.
  options.browser = [](const std::string&) { throw std::runtime_error("no browser"); };
  auto& window = start();
  window.status_var->set(std::string(5000, 'm'));
  EXPECT_EQ(window.status_message_var->get(), std::string(299, 'm') + "\xE2\x80\xA6");
  call({"update"});
  window._open_url(std::string(9000, 'u'));
  ASSERT_FALSE(dialogs->calls.empty());
  const auto& shown = dialogs->calls.back();
  EXPECT_EQ(shown.kind, "error");
  // The limit counts the ellipsis as one character but it takes three bytes, hence one less and
  // three more.
  EXPECT_EQ(shown.message.size(), MESSAGE_BOX_TEXT_LIMIT - 1 + 3);
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

using LongConsoleLines = GuiTest;

TEST_F(LongConsoleLines, AStoredLongLineIsShownBrokenAndKeptWhole) {
  auto& window = start();
  const std::string line(200000, 'x');
  std::string id = window._begin_new_output_session("Long");
  window._append_output(line + "\n", id);
  window._flush_output_batch();
  window._show_output_session(id);
  call({"update"});
  // The store must hold the line unbroken; only the text widget gets it in pieces.
  EXPECT_NE(window.output_sessions.text_of(id).find(line + "\n"), std::string::npos);
  std::string shown = window.output_text.get("1.0", "end-1c");
  std::size_t longest = 0;
  // Walks the shown lines. On the last one find() returns npos, which min() turns into the size,
  // and start then goes one past it and ends the loop.
  for (std::size_t start = 0; start <= shown.size();) {
    std::size_t end = std::min(shown.find('\n', start), shown.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  EXPECT_EQ(longest, CONSOLE_LINE_LIMIT);
  // Breaking may add newlines but must not drop or repeat a character.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 200000);
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// The longest time between two ticks of a timer of the event loop: the longest the window
// left its user without an answer.
class LoopTicker {
public:
  explicit LoopTicker(tk::Interp& interp) : interp_(interp) { tick(); }
  // The pending callback holds this object's address, so it must not outlive it; copying is ruled
  // out for the same reason.
  ~LoopTicker() { interp_.after_cancel(id_); }
  LoopTicker(const LoopTicker&) = delete;
  LoopTicker& operator=(const LoopTicker&) = delete;

  std::chrono::steady_clock::duration longest_gap() const { return longest_; }

private:
  // Each tick books the next one 10 ms ahead, so a gap is those 10 ms plus whatever kept the loop
  // busy. The first tick only sets the starting time, and a stall counts once the tick after it
  // has run.
  void tick() {
    auto now = std::chrono::steady_clock::now();
    if (last_) {
      longest_ = std::max(longest_, now - *last_);
    }
    last_ = now;
    id_ = interp_.after(10, [this] { tick(); });
  }

  tk::Interp& interp_;
  std::string id_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::chrono::steady_clock::duration longest_{};
};

// A model whose objective is one flat sum of `terms` terms, all on line 3.
std::string long_sum_model(int terms) {
  std::string text = "range R = 1.." + std::to_string(terms) + ";\ndvar float+ x[R];\nmaximize ";
  for (int term = 1; term <= terms; ++term) {
    text += (term > 1 ? "+x[" : "x[") + std::to_string(term) + "]";
  }
  return text + ";\nsubject to {\n  forall(i in R) x[i] <= 1;\n}\n";
}

// Only tags that name a token kind count, so the ERROR tag, which covers the whole line in the
// test below, does not.
bool has_colour(const tk::Text& editor, const std::string& index) {
  auto names = editor.tag_names(index);
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return is_token_kind(name); });
}

using LongLines = GuiTest;

// A 20,000-term sum on one line (170 KB), reopened from the session file and typed into at
// its end: the window keeps answering, the line's start is coloured and its rest past the
// coloured columns is not, and the check still reads the whole line.
TEST_F(LongLines, ALongSumRestoredAndTypedIntoLeavesTheWindowAnswering) {
  const auto model_path = work_dir / "long_sum.mod";
  std::ofstream(model_path) << long_sum_model(20000);
  // Must be in place before start(), which reads it and opens the model named in it.
  std::ofstream(work_dir / SESSION_FILE_NAME) << session_document_text(
      OutputSessions(), model_path.string(), std::nullopt, SessionClock::now());
  options.syntax = zendro_syntax_toolkit();
  auto before_start = std::chrono::steady_clock::now();
  auto& window = start();
  auto start_took = std::chrono::steady_clock::now() - before_start;
  LoopTicker ticker(window.interp());
  focus_editor(window.model_text);
  ASSERT_TRUE(finish_colouring(std::chrono::seconds(60)));
  // One character before the line's end is just in front of the semicolon, so the typed keys turn
  // the end into "+7+;". The last plus lacks an operand, which is the error the check has to find.
  window.model_text.mark_set("insert", "3.end -1c");
  window.model_text.see("insert");
  for (const char* key : {"plus", "7", "plus"}) {
    for (const char* kind : {"<KeyPress-", "<KeyRelease-"}) {
      // Placed at the end of the queue, the event is handled by the loop itself, so the time it
      // takes shows up between two ticks.
      call({"event", "generate", window.model_text.path(), kind + std::string(key) + ">", "-when",
            "tail"});
    }
    pump_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(pump_until([&] { return window.model_text.get("3.end -4c", "3.end") == "+7+;"; }));
  ASSERT_TRUE(pump_until(
      [&] { return !window.model_text.tag_ranges("ERROR").empty() && !window.colouring_pending(); },
      std::chrono::seconds(60)));
  call({"update"});

  constexpr auto kAnswering = std::chrono::seconds(5); // the window froze for minutes before
  EXPECT_LT(start_took, kAnswering);
  EXPECT_LT(ticker.longest_gap(), kAnswering);
  EXPECT_TRUE(has_tag(window.model_text, "3.0", "MAXIMIZE"));
  EXPECT_TRUE(has_tag(window.model_text, "3.9", "NAME"));
  std::string line = window.model_text.get("3.0", "3.end");
  // Looks for a variable name beyond the limit, since a name would carry a colour if that part
  // were coloured.
  std::size_t past_limit = line.find("x[", COLOURED_COLUMNS);
  ASSERT_NE(past_limit, std::string::npos);
  EXPECT_FALSE(has_colour(window.model_text, "3." + std::to_string(past_limit)));
  // Counting back from the end gives the semicolon, the last plus and then the 7 just typed: new
  // text past the limit stays plain too.
  EXPECT_FALSE(has_colour(window.model_text, "3." + std::to_string(line.size() - 3)));
  // Exactly one range from the first to the last column shows that the check saw the line at its
  // full length, although its colours stop early.
  EXPECT_EQ(window.model_text.tag_ranges("ERROR"),
            (std::vector<std::string>{"3.0", "3." + std::to_string(line.size())}));
  EXPECT_NE(window.status_syntax_var->get().find("on line 3"), std::string::npos);
}

} // namespace
} // namespace kelvane::testing
