#include "kelvane_app/core/colour_spans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

ColourSpan span(int tag, long line, long column, long end_line, long end_column) {
  return {tag, {line, column}, {end_line, end_column}};
}

std::vector<std::string> given(ColourSpans& spans, const TextRegion& region) {
  std::vector<std::string> out;
  spans.colour(region, [&](const ColourSpan& s) {
    out.push_back(std::to_string(s.tag) + "@" + std::to_string(s.start.line) + "." +
                  std::to_string(s.start.column));
  });
  return out;
}

using Names = std::vector<std::string>;

TEST(ColourSpans, GivesTheSpansOfARegionOnceWhateverOrderTheyCameIn) {
  ColourSpans spans({span(1, 3, 10, 3, 12), span(2, 1, 0, 1, 5), span(1, 3, 0, 3, 4),
                     span(3, 2, 20, 2, 30), span(1, 5, 0, 5, 1)});
  EXPECT_EQ(given(spans, {1, 2, 0, 25}), (Names{"2@1.0", "3@2.20"}));
  EXPECT_EQ(given(spans, {1, 3, 0, 25}), (Names{"1@3.0", "1@3.10"}));
  EXPECT_EQ(given(spans, {1, 3, 0, 25}), Names{});
  EXPECT_EQ(given(spans, {4, 100, 0, 25}), (Names{"1@5.0"}));
}

TEST(ColourSpans, ColumnWindowsGrowWithoutGivingASpanTwice) {
  std::vector<ColourSpan> row;
  for (long column = 0; column < 100; column += 10) {
    row.push_back(span(0, 1, column, 1, column + 3));
  }
  ColourSpans spans(row);
  EXPECT_EQ(given(spans, {1, 1, 40, 61}), (Names{"0@1.40", "0@1.50", "0@1.60"}));
  EXPECT_EQ(given(spans, {1, 1, 25, 45}), (Names{"0@1.30"}));
  // columns 25..61 are done; spans crossing the window's left edge count as inside
  EXPECT_EQ(given(spans, {1, 1, 81, 90}), (Names{"0@1.70", "0@1.80"}));
  EXPECT_EQ(given(spans, {1, 1, 0, 200}), (Names{"0@1.0", "0@1.10", "0@1.20", "0@1.90"}));
}

TEST(ColourSpans, SpanOverSeveralLinesComesWithAnyLineItTouches) {
  ColourSpans spans({span(4, 2, 5, 40, 2), span(0, 50, 0, 50, 1)});
  EXPECT_EQ(given(spans, {30, 31, 0, 10}), (Names{"4@2.5"}));
  EXPECT_EQ(given(spans, {1, 60, 0, 10}), (Names{"0@50.0"}));
  EXPECT_EQ(spans.size(), 2U);
}

TEST(ColourSpans, EmptySetAndRegionsBeyondTheTextGiveNothing) {
  ColourSpans none;
  EXPECT_EQ(given(none, {1, 1000, 0, 1000}), Names{});
  ColourSpans one({span(0, 1, 0, 1, 1)});
  EXPECT_EQ(given(one, {2, 1000000, 0, 1000}), Names{});
}

} // namespace
} // namespace kelvane
