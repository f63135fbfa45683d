#include "kelvane_app/core/display_text.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(ShortenedForDisplay, CutsLongTextsAtCharactersAndEndsThemWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"", 5, ""},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\xE2\x80\xA6"},
      {e_acute + e_acute + e_acute, 3, e_acute + e_acute + e_acute},
      {e_acute + e_acute + e_acute + "x", 3, e_acute + e_acute + "\xE2\x80\xA6"},
      {emoji + emoji + emoji, 2, emoji + "\xE2\x80\xA6"},
      {std::string(6000, 'x'), 300, std::string(299, 'x') + "\xE2\x80\xA6"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortened_for_display(c.text, c.limit), c.shown) << c.text.size() << "/" << c.limit;
  }
}

TEST(BrokenForDisplay, OverlongLinesAreBrokenAcrossAppendsAndShortOnesStay) {
  std::size_t column = 0;
  EXPECT_EQ(broken_for_display("abcdefgh\nab\n", 3, column), "abc\ndef\ngh\nab\n");
  EXPECT_EQ(column, 0U);
  EXPECT_EQ(broken_for_display("ab", 3, column), "ab");
  EXPECT_EQ(broken_for_display("cd", 3, column), "c\nd");
  EXPECT_EQ(column, 1U);
  column = 0;
  const std::string e_acute = "\xC3\xA9";
  EXPECT_EQ(broken_for_display(e_acute + e_acute + e_acute, 2, column),
            e_acute + e_acute + "\n" + e_acute);
}

} // namespace
} // namespace kelvane
