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

// A line's length in Tk columns: an emoji takes two; the last line needs no line break.
TEST(TextIndex, CountsTheColumnsOfEachLine) {
  TextIndex index("a\xF0\x9F\x98\x80"
                  "b\n\nxyz");
  const std::pair<std::size_t, std::size_t> lines_and_columns[] = {
      {0, 0}, {1, 4}, {2, 0}, {3, 3}, {4, 0}};
  for (const auto& [line, columns] : lines_and_columns) {
    EXPECT_EQ(index.line_columns(line), columns) << "line " << line;
  }
}

} // namespace
} // namespace kelvane::tk
