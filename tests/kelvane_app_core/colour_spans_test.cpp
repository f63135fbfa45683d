/*
 * Checks that a ColourSpans set gives out each of its spans at most once as regions of a text are
 * asked for, and that add_coloured_parts cuts spans at COLOURED_COLUMNS. The first tests ask one
 * set several times in a row, so the order of the calls matters: each expected list depends on
 * what earlier regions already gave out. The later tests pass a made-up line measure to
 * add_coloured_parts and compare the parts as text.
 */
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
  // The span at 3.10 stands before the one at 3.0 in the input, yet they come in text order.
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
  // The span at 20..23 ends before column 25 and the one at 40 was given by the call before, which
  // leaves 30.
  EXPECT_EQ(given(spans, {1, 1, 25, 45}), (Names{"0@1.30"}));
  // columns 25..61 are done; spans crossing the window's left edge count as inside
  EXPECT_EQ(given(spans, {1, 1, 81, 90}), (Names{"0@1.70", "0@1.80"}));
  // The spans left are those at 0, 10 and 20 and the one at 90, which starts on the right edge of
  // the previous window and so was not inside it.
  EXPECT_EQ(given(spans, {1, 1, 0, 200}), (Names{"0@1.0", "0@1.10", "0@1.20", "0@1.90"}));
}

TEST(ColourSpans, SpanOverSeveralLinesComesWithAnyLineItTouches) {
  ColourSpans spans({span(4, 2, 5, 40, 2), span(0, 50, 0, 50, 1)});
  EXPECT_EQ(given(spans, {30, 31, 0, 10}), (Names{"4@2.5"}));
  // The long span also lies in this region but was given by the call before.
  EXPECT_EQ(given(spans, {1, 60, 0, 10}), (Names{"0@50.0"}));
  // Giving a span out does not remove it from the set.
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

namespace kelvane {
namespace {

// Writes parts as start-end pairs with a blank between them; no parts give an empty text, which
// the cases below use for spans that vanish.
std::string text_of(const std::vector<ColourSpan>& spans) {
  std::string out;
  for (const ColourSpan& s : spans) {
    out += (out.empty() ? "" : " ") + std::to_string(s.start.line) + "." +
           std::to_string(s.start.column) + "-" + std::to_string(s.end.line) + "." +
           std::to_string(s.end.column);
  }
  return out;
}

struct CutCase {
  const char* name;
  ColourSpan span;
  std::string parts;
};

// Lines 2 and 4 are longer than the coloured columns; the others are short.
TEST(ColouredColumns, SpansAreCutAtTheLimitOfEveryLineTheyTouch) {
  constexpr long L = COLOURED_COLUMNS;
  auto at = [](long line, long column) {
    return std::to_string(line) + "." + std::to_string(column);
  };
  const CutCase cases[] = {
      {"within a line", span(0, 2, 5, 2, 9), "2.5-2.9"},
      {"across the limit", span(0, 2, L - 2, 2, L + 3), at(2, L - 2) + "-" + at(2, L)},
      {"at the limit", span(0, 2, L, 2, L + 3), ""},
      {"past the limit", span(0, 2, L + 7, 2, L + 9), ""},
      {"over short lines", span(0, 5, 3, 7, 1), "5.3-7.1"},
      {"from a long line", span(0, 2, 10, 3, 4), "2.10-" + at(2, L) + " 3.0-3.4"},
      {"from past the limit of a long line", span(0, 2, L + 1, 3, 4), "3.0-3.4"},
      {"across a long line", span(0, 3, 1, 5, 2), "3.1-" + at(4, L) + " 5.0-5.2"},
      {"to past the limit", span(0, 3, 1, 4, L + 5), "3.1-" + at(4, L)},
  };
  auto line_columns = [](long line) { return line == 2 || line == 4 ? 3 * COLOURED_COLUMNS : 40L; };
  for (const CutCase& c : cases) {
    std::vector<ColourSpan> parts;
    add_coloured_parts(parts, c.span, line_columns);
    EXPECT_EQ(text_of(parts), c.parts) << c.name;
  }
}

// Only the lines a span runs across are measured: a long text's spans cost no look-ups.
TEST(ColouredColumns, OnlyTheLinesASpanRunsAcrossAreMeasured) {
  std::vector<long> asked;
  auto line_columns = [&](long line) {
    asked.push_back(line);
    return 10L;
  };
  std::vector<ColourSpan> parts;
  add_coloured_parts(parts, span(3, 8, 0, 8, 4), line_columns);
  add_coloured_parts(parts, span(3, 10, 2, 12, 1), line_columns);
  EXPECT_EQ(asked, (std::vector<long>{10, 11}));
  EXPECT_EQ(text_of(parts), "8.0-8.4 10.2-12.1");
  EXPECT_EQ(parts.back().tag, 3);
}

} // namespace
} // namespace kelvane
