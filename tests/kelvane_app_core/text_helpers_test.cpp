#include <gtest/gtest.h>

#include "kelvane_app/core/text_helpers.hpp"

namespace kelvane {
namespace {

TEST(TextHelpers, StripRemovesAsciiWhiteSpaceAtBothEnds) {
  EXPECT_EQ(strip(" \t\r\n a b \f\v\n"), "a b");
  EXPECT_EQ(strip(" \n\t"), "");
  EXPECT_EQ(strip(""), "");
  EXPECT_EQ(strip("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break spaces stay
}

TEST(TextHelpers, RstripRemovesAsciiWhiteSpaceAtTheEndOnly) {
  EXPECT_EQ(rstrip("  a b \n\r"), "  a b");
  EXPECT_EQ(rstrip(" \n"), "");
}

TEST(TextHelpers, UnicodeStripsRemoveEverySpaceOfPythonsKind) {
  struct Case {
    std::string text, stripped, right_stripped;
  };
  const Case cases[] = {
      {"  two words\n\n", "two words", "  two words"},
      {"\t\r\n\v\fa \t\r\n\v\f", "a", "\t\r\n\v\fa"},
      // no-break space, ideographic space, line separator, U+1680
      {"\xC2\xA0\xE1\x9A\x80"
       "a\xC2\xA0\xE3\x80\x80\xE2\x80\xA8",
       "a",
       "\xC2\xA0\xE1\x9A\x80"
       "a"},
      {"\x1c\x1f a\x1f\x1c", "a", "\x1c\x1f a"},
      {"\xC2\x85"
       "caf\xC3\xA9 ",
       "caf\xC3\xA9",
       "\xC2\x85"
       "caf\xC3\xA9"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},          // stray bytes are no space
      {"\xE3\x80 x", "\xE3\x80 x", "\xE3\x80 x"},       // nor is a cut sequence
      {"\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"}, // zero-width space is none of Python's
      {" \n ", "", ""},
      {"", "", ""},
  };
  for (const auto& [text, stripped, right_stripped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(strip_unicode_space(text), stripped);
    EXPECT_EQ(rstrip_unicode_space(text), right_stripped);
  }
}

TEST(TextHelpers, CodePointCountCountsCharactersNotBytes) {
  EXPECT_EQ(code_point_count(""), 0u);
  EXPECT_EQ(code_point_count("abc"), 3u);
  EXPECT_EQ(code_point_count("caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u); // é and an emoji
}

TEST(TextHelpers, SlicesEndAfterALineFeedOrBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t from;
    std::size_t most;
    std::size_t end;
  };
  const std::string accents = "\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // e e euro emoji
  const Case cases[] = {
      {"ab\ncd\nef", 0, 7, 6},   // the last line feed inside the slice
      {"ab\ncd\nef", 3, 4, 6},   // ... counted from the slice's start
      {"ab\ncd\nef", 6, 4, 8},   // the rest fits
      {"abcdefgh", 0, 5, 5},     // no line feed: any byte boundary of ASCII
      {accents, 0, 5, 4},        // not inside the euro sign
      {accents, 4, 4, 7},        // the euro sign whole, not half the emoji
      {accents, 7, 4, 11},       // the emoji fits exactly
      {"\n" + accents, 0, 6, 1}, // a line feed wins over a later boundary
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slice_end(c.text, c.from, c.most), c.end) << c.text << " from " << c.from;
  }
}

TEST(TextHelpers, BaseNameIsThePathsLastComponent) {
  EXPECT_EQ(base_name("/a/b/m.mod"), "m.mod");
  EXPECT_EQ(base_name("m.dat"), "m.dat");
  EXPECT_EQ(base_name("/a/b/"), "");
}

} // namespace
} // namespace kelvane
