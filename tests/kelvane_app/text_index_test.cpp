#include "kelvane_app/tk/text_index.hpp"

#include <gtest/gtest.h>

namespace kelvane::tk {
namespace {

struct IndexCase {
  const char* text;
  long long offset;
  const char* expected;
};

TEST(TextIndex, MapsCodePointOffsetsToTkIndices) {
  const IndexCase cases[] = {
      {"", 5, "1.0"},
      {"ab\ncd", -1, "1.0"},
      {"ab\ncd", 3, "2.0"},
      {"ab\ncd", 99, "2.2"},
      {"ab\ncd\n", 6, "3.0"},
      {"ab\ncd\n", 2, "1.2"},
      // An emoji counts as one offset but two Tk columns.
      {"\xF0\x9F\x98\x80 x", 2, "1.3"},
      {"a\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80y", 4, "2.4"},
      // Characters inside the BMP take one column.
      {"\xC3\xA9t\xC3\xA9", 2, "1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @ " + std::to_string(c.offset));
    EXPECT_EQ(TextIndex(c.text).at(c.offset), c.expected);
  }
}

TEST(TextIndex, ConvertsByteOffsetsToCodePointOffsets) {
  TextIndex index("\xC3\xA9"
                  "a\xF0\x9F\x98\x80"
                  "b");
  EXPECT_EQ(index.length(), 4u);
  EXPECT_EQ(index.offset_of_byte(0), 0u);
  EXPECT_EQ(index.offset_of_byte(2), 1u);
  EXPECT_EQ(index.offset_of_byte(3), 2u);
  EXPECT_EQ(index.offset_of_byte(7), 3u);
  EXPECT_EQ(index.offset_of_byte(8), 4u);
}

// Tk indices back to offsets, and offsets to bytes: every offset survives the round trip.
TEST(TextIndex, TurnsTkIndicesBackIntoOffsetsAndOffsetsIntoBytes) {
  const std::string text = "a\xF0\x9F\x98\x80"
                           "b\n\xC3\xA9\n";
  TextIndex index(text);
  for (std::size_t offset = 0; offset <= index.length(); ++offset) {
    EXPECT_EQ(index.offset_of(index.at(static_cast<long long>(offset))), offset);
  }
  EXPECT_EQ(index.offset_of("1.99"), 3u);
  EXPECT_EQ(index.offset_of("9.0"), index.length());
  EXPECT_EQ(index.byte_of(2), 5u);
  EXPECT_EQ(index.byte_of(99), text.size());
}

} // namespace
} // namespace kelvane::tk
