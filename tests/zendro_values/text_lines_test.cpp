/*
 * Checks how text is cut into lines under two rules: newline breaks at "\n" alone, universal at
 * the wider set that Python's splitlines knows. The parameterized suite runs split_lines on each
 * text under both rules, and a table does the same for first_line. Results are compared as views
 * without their line breaks.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/values/text_lines.hpp"

namespace {

using zendro::first_line;
using zendro::LineBreaks;
using zendro::split_lines;
using Lines = std::vector<std::string_view>;

// One text with the lines expected under each rule. The views point into string literals, so they
// stay valid for the whole run.
struct SplitCase {
  std::string_view text;
  Lines newline;
  Lines universal;
};

// GoogleTest calls this to name the case in its output; printing as a string escapes the control
// characters.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << testing::PrintToString(std::string(c.text));
}

class SplitLines : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLines, CutsAtTheChosenBreaks) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_lines(c.text, LineBreaks::newline), c.newline);
  EXPECT_EQ(split_lines(c.text, LineBreaks::universal), c.universal);
}

// A final break starts no extra line, so "a\n" is one line. Under universal, "\r\n" is one break:
// "a\r\r\nb" gives "a", then an empty line between the lone "\r" and the pair, then "b". The
// literals are cut in pieces because a hex escape takes in every hex digit after it, and "\x1c"
// followed by d would read as one number.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLines,
    testing::Values(SplitCase{"", {}, {}}, SplitCase{"a", {"a"}, {"a"}},
                    SplitCase{"a\n", {"a"}, {"a"}}, SplitCase{"\n", {""}, {""}},
                    SplitCase{"a\n\nb\n\n", {"a", "", "b", ""}, {"a", "", "b", ""}},
                    SplitCase{"a\r\nb\rc", {"a\r", "b\rc"}, {"a", "b", "c"}},
                    SplitCase{"a\r\r\nb", {"a\r\r", "b"}, {"a", "", "b"}},
                    SplitCase{"a\vb\fc\x1c"
                              "d\x1d"
                              "e\x1e",
                              {"a\vb\fc\x1c"
                               "d\x1d"
                               "e\x1e"},
                              {"a", "b", "c", "d", "e"}},
                    SplitCase{"a\xC2\x85"
                              "b\xE2\x80\xA8"
                              "c\xE2\x80\xA9",
                              {"a\xC2\x85"
                               "b\xE2\x80\xA8"
                               "c\xE2\x80\xA9"},
                              {"a", "b", "c"}},
                    // Cut-short or other sequences sharing a first byte are no breaks.
                    SplitCase{"a\xC2\xA0"
                              "b\xE2\x80\xA7"
                              "c\xE2\x80",
                              {"a\xC2\xA0"
                               "b\xE2\x80\xA7"
                               "c\xE2\x80"},
                              {"a\xC2\xA0"
                               "b\xE2\x80\xA7"
                               "c\xE2\x80"}}));

TEST(FirstLine, EndsAtTheFirstBreakOfTheChosenKind) {
  // Under newline a "\r" before the break stays in the line, and a text that starts with a break
  // has an empty first line.
  const struct {
    std::string_view text;
    std::string_view newline;
    std::string_view universal;
  } cases[] = {
      {"", "", ""},
      {"one", "one", "one"},
      {"one\ntwo", "one", "one"},
      {"one\r\ntwo", "one\r", "one"},
      {"one\xE2\x80\xA8two\nthree", "one\xE2\x80\xA8two", "one"},
      {"\nrest", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_line(c.text, LineBreaks::newline), c.newline) << c.text;
    EXPECT_EQ(first_line(c.text, LineBreaks::universal), c.universal) << c.text;
  }
}

} // namespace
