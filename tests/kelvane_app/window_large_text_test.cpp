#include "gui_fixture.hpp"

#include "kelvane_app/core/display_text.hpp"

#include <fstream>

namespace kelvane::testing {
namespace {

using LargeText = GuiTest;

// rows lines of "  [1, 2, ..., columns]," - long lines full of numbers.
std::string number_rows(int rows, int columns) {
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

bool has_tag(const tk::Text& editor, const std::string& index, const std::string& tag) {
  auto names = editor.tag_names(index);
  return std::find(names.begin(), names.end(), tag) != names.end();
}

// The NUMBER ranges on one line, as the text they cover.
std::vector<std::string> numbers_on_line(const tk::Text& editor, int line) {
  std::vector<std::string> found;
  std::string from = std::to_string(line) + ".0";
  for (;;) {
    auto range =
        editor.call("tag", "nextrange", "NUMBER", from, std::to_string(line) + ".end").elements();
    if (range.size() < 2) {
      return found;
    }
    found.push_back(editor.get(range[0].str(), range[1].str()));
    from = range[1].str();
  }
}

class ShownLargeData : public LargeText {
protected:
  ZEZOZO& show_data(const std::string& text) {
    auto& window = start();
    window.editor_notebook.select(window.data_frame);
    focus_editor(window.data_text);
    window.data_text.insert("1.0", text);
    window.highlight(window.data_text, true, false);
    EXPECT_TRUE(finish_colouring(std::chrono::seconds(30)));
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
  // "  [1, 2, ..., 9, 10, ..." : column 1000 lies inside a three-digit number
  window.data_text.see("2500.1000");
  EXPECT_TRUE(pump_until([&] { return has_tag(window.data_text, "2500.1000", "NUMBER"); }));
  for (const std::string& number : numbers_on_line(window.data_text, 2500)) {
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
  }
  EXPECT_FALSE(has_tag(window.data_text, "10.1000", "NUMBER"));
  window.colour_lines(window.data_text, 10, 10);
  EXPECT_EQ(numbers_on_line(window.data_text, 10).size(), 400U);
}

// The lines in view are coloured when the pass starts, the rest when the worker is done.
TEST_F(LargeText, DataInViewIsColouredBeforeTheWholeTextsPassEnds) {
  auto& window = start();
  window.editor_notebook.select(window.data_frame);
  focus_editor(window.data_text);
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
  EXPECT_EQ(numbers_on_line(window.data_text, 1).size(), 400U);
  EXPECT_EQ(numbers_on_line(window.data_text, 2500).size(), 400U);
}

TEST_F(ShownLargeData, ScrollbarStillFollowsTheView) {
  auto& window = show_data(number_rows(3000, 20));
  window.data_text.see("end");
  call({"update"});
  EXPECT_EQ(call({window.data_vbar.path(), "get"}), call({window.data_text.path(), "yview"}));
}

// After an edit, what comes into view is coloured from the text as it stands, not from the
// spans of the pass before the edit.
TEST_F(ShownLargeData, EditedTextInViewIsColouredFromItsOwnTextBeforeTheNextPass) {
  auto& window = show_data(number_rows(3000, 20));
  window.data_text.insert("1.0", "xyz ");
  window._on_text_change(window.data_text, true);
  for (const char* kind : {"fast", "validate"}) {
    window._cancel_scheduled_highlight(window.data_text, kind); // no pass colours meanwhile
  }
  window.data_text.see("1500.0");
  ASSERT_TRUE(pump_until([&] { return numbers_on_line(window.data_text, 1500).size() == 20; }));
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

struct LongToken {
  const char* name;
  std::string line;
  bool is_model;
};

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
    EXPECT_EQ(editor.get("1.0", "end-1c"), token.line) << token.name;
    std::string shown = window.status_syntax_var->get();
    EXPECT_NE(shown, "Syntax OK") << token.name;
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
    std::ofstream(path) << token.line;
    dialogs->file_answers.push_back(path.string());
    token.is_model ? window.open_model() : window.open_data();
    expect_alive_and_shown(window, token.is_model ? window.model_text : window.data_text, token);
  }
}

TEST_F(LongSyntaxErrors, LongMessagesAreCutInTheStatusBarAndInMessageBoxes) {
  options.browser = [](const std::string&) { throw std::runtime_error("no browser"); };
  auto& window = start();
  window.status_var->set(std::string(5000, 'm'));
  EXPECT_EQ(window.status_message_var->get(), std::string(299, 'm') + "\xE2\x80\xA6");
  call({"update"});
  window._open_url(std::string(9000, 'u'));
  ASSERT_FALSE(dialogs->calls.empty());
  const auto& shown = dialogs->calls.back();
  EXPECT_EQ(shown.kind, "error");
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
  EXPECT_NE(window.output_sessions.text_of(id).find(line + "\n"), std::string::npos);
  std::string shown = window.output_text.get("1.0", "end-1c");
  std::size_t longest = 0;
  for (std::size_t start = 0; start <= shown.size();) {
    std::size_t end = std::min(shown.find('\n', start), shown.size());
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  EXPECT_EQ(longest, CONSOLE_LINE_LIMIT);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 200000);
}

} // namespace
} // namespace kelvane::testing
