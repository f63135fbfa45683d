#include "gui_fixture.hpp"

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

TEST_F(ShownLargeData, ScrollbarStillFollowsTheView) {
  auto& window = show_data(number_rows(3000, 20));
  window.data_text.see("end");
  call({"update"});
  EXPECT_EQ(call({window.data_vbar.path(), "get"}), call({window.data_text.path(), "yview"}));
}

TEST_F(ShownLargeData, EditedTextIsNotColouredFromTheOldPassUntilTheNextOne) {
  auto& window = show_data(number_rows(3000, 40));
  window.data_text.insert("1.0", "xyz ");
  window._on_text_change(window.data_text, true);
  window.data_text.see("1500.0");
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(numbers_on_line(window.data_text, 1500).empty());
  ASSERT_TRUE(pump_until([&] { return numbers_on_line(window.data_text, 1500).size() == 40; }));
  EXPECT_EQ(numbers_on_line(window.data_text, 1500).front(), "1");
  window.colour_lines(window.data_text, 1, 1);
  EXPECT_EQ(numbers_on_line(window.data_text, 1), numbers_on_line(window.data_text, 1500));
}

} // namespace
} // namespace kelvane::testing
