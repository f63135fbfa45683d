/*
 * Checks the helpers that fit text into limited space: shortened_for_display counts characters,
 * elided_to_width uses a measuring function, broken_for_display puts line breaks into overlong
 * lines and cut_for_console limits the bytes. The cases mix one-byte and multi-byte UTF-8
 * characters, because a cut must fall between whole characters. The calls of broken_for_display
 * depend on each other through the column they hand on.
 */
#include "kelvane_app/core/display_text.hpp"
#include "kelvane_app/core/text_files.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The limit counts characters, not bytes, and the ellipsis is one of them: "abcdef" at 5 keeps
// four letters, while three two-byte characters fit a limit of 3 uncut.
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

// Every character is 10 pixels wide but a wide one, 20; the ellipsis is one character.
long long ten_per_character(std::string_view text) {
  long long width = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts each character once,
    // at its first byte.
    if ((byte & 0xC0) != 0x80) {
      width += byte == 0xF0 ? 20 : 10;
    }
  }
  return width;
}

// For "abcdef" the full text needs 60, so at 59 the ellipsis takes 10 and four letters fit in the
// other 49. At 9 not even the ellipsis fits and the result is empty.
TEST(ElidedToWidth, KeepsWhatFitsAndEndsTheLongestFittingStartWithAnEllipsis) {
  struct Case {
    std::string text;
    long long width;
    std::string shown;
  };
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"", 0, ""},
      {"abcdef", 60, "abcdef"},
      {"abcdef", 59, "abcd" + ellipsis},
      {"abcdef", 50, "abcd" + ellipsis},
      {"abcdef", 49, "abc" + ellipsis},
      {"abcdef", 10, ellipsis},
      {"abcdef", 9, ""},
      {e_acute + e_acute + e_acute + e_acute, 30, e_acute + e_acute + ellipsis},
      {"a" + emoji + emoji, 35, "a" + ellipsis},
      {"a" + emoji + emoji, 40, "a" + emoji + ellipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elided_to_width(c.text, c.width, ten_per_character), c.shown)
        << c.text << " in " << c.width;
  }
}

TEST(BrokenForDisplay, OverlongLinesAreBrokenAcrossAppendsAndShortOnesStay) {
  // Holds how many characters the current line already has; each call reads it and updates it for
  // the next.
  std::size_t column = 0;
  EXPECT_EQ(broken_for_display("abcdefgh\nab\n", 3, column), "abc\ndef\ngh\nab\n");
  EXPECT_EQ(column, 0U);
  EXPECT_EQ(broken_for_display("ab", 3, column), "ab");
  // The "ab" before left the column at 2, so only "c" still fits on that line.
  EXPECT_EQ(broken_for_display("cd", 3, column), "c\nd");
  EXPECT_EQ(column, 1U);
  // Without this reset the "d" above would count towards the next line.
  column = 0;
  const std::string e_acute = "\xC3\xA9";
  EXPECT_EQ(broken_for_display(e_acute + e_acute + e_acute, 2, column),
            e_acute + e_acute + "\n" + e_acute);
}

// Texts over the limit keep their start up to a line end, or a whole character, and say how
// much of how much they show.
TEST(CutForConsole, KeepsTheStartOfALongTextAndSaysHowMuchItShows) {
  const std::size_t limit = CONSOLE_TEXT_LIMIT;
  EXPECT_EQ(cut_for_console(std::string(limit, 'x'), "answer", ".]"), std::string(limit, 'x'));

  // The last line end within the limit comes after the run of a's, so the cut falls there and no b
  // is shown, though a few would fit.
  std::string lines = std::string(limit - 10, 'a') + "\n" + std::string(limit, 'b');
  EXPECT_EQ(cut_for_console(lines, "answer", "; see 'f'.]"),
            std::string(limit - 10, 'a') + "\n\n[Only the first 1.0 MB of this 2.0 MB answer is " +
                "shown here; see 'f'.]");

  const std::string e_acute = "\xC3\xA9";
  // The single "x" shifts the two-byte characters to odd offsets, so that one of them lies across
  // the limit.
  std::string one_line = "x";
  while (one_line.size() < limit + 100) {
    one_line += e_acute;
  }
  std::string cut = cut_for_console(one_line, "message", ".]");
  std::string shown = cut.substr(0, cut.find("\n\n[Only"));
  EXPECT_EQ(shown.size(), limit - 1); // the character that straddles the limit is left out
  EXPECT_TRUE(is_valid_utf8(shown));
  EXPECT_TRUE(cut.ends_with("\n\n[Only the first 1.0 MB of this 1.0 MB message is shown here.]"))
      << cut.substr(shown.size());
}

} // namespace
} // namespace kelvane
