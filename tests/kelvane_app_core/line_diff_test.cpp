// Line splitting and the line comparison behind the diff views.
#include "kelvane_app/core/line_diff.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kelvane {
namespace {

using Lines = std::vector<std::string>;

// "\r\n" ends one line, not two, and a final terminator adds no empty line: "a\n" is one line,
// "a\n\n" is two. The bullet shares its first two bytes with the separators U+2028 and U+2029, so
// all three bytes must be compared before a line is split.
TEST(SplitLines, EveryTerminatorEndsOneLineAndATrailingOneAddsNothing) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\rc\vd\fe", {"a", "b", "c", "d", "e"}},
      {"a\x1c"
       "b\x1d"
       "c\x1e"
       "d",
       {"a", "b", "c", "d"}},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"a", "b", "c", "d"}},
      {"\xE2\x80\xA2 bullet\n\xF0\x9F\x98\x80", {"\xE2\x80\xA2 bullet", "\xF0\x9F\x98\x80"}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
  }
}

Lines marked(const Lines& older, const Lines& newer) {
  Lines out;
  for (const DiffLine& line : line_diff(older, newer)) {
    out.push_back(marked_line(line));
  }
  return out;
}

// Within a changed stretch all removed lines come before all added ones, even when the lines pair
// up, as a, b against A, B shows. Comparison is by exact text, so a change of case is a change.
TEST(LineDiff, SmallCasesGiveTheExpectedMarkedLines) {
  EXPECT_EQ(marked(Lines{}, Lines{}), Lines{});
  EXPECT_EQ(marked({}, {"a", "b", "c"}), (Lines{"+ a", "+ b", "+ c"}));
  EXPECT_EQ(marked({"a", "b"}, {"a", "b"}), (Lines{"  a", "  b"}));
  EXPECT_EQ(marked({"x = 1;", "y"}, {"x = 2;", "y"}), (Lines{"- x = 1;", "+ x = 2;", "  y"}));
  EXPECT_EQ(marked({"a", "b", "c", "d"}, {"a", "c", "e"}),
            (Lines{"  a", "- b", "  c", "- d", "+ e"}));
  EXPECT_EQ(marked({"a", "b", "c"}, {"A", "B", "c"}), (Lines{"- a", "- b", "+ A", "+ B", "  c"}));
  EXPECT_EQ(marked({"a", ""}, {"a"}), (Lines{"  a", "- "}));
  EXPECT_EQ(marked({"Case"}, {"case"}), (Lines{"- Case", "+ case"}));
}

// Reading the result back gives both texts, and no shorter diff exists than the one found.
TEST(LineDiff, RandomEditsReadBackAsBothTextsWithAMinimalDiff) {
  // The fixed seed gives the same rounds in every run of the same build.
  std::mt19937 random(12);
  for (int round = 0; round < 300; ++round) {
    std::uniform_int_distribution<int> length(0, 12);
    // With just four different letters many lines are equal, so there are often several ways to
    // match the texts.
    std::uniform_int_distribution<int> letter(0, 3);
    Lines older(static_cast<std::size_t>(length(random)));
    Lines newer(static_cast<std::size_t>(length(random)));
    for (auto& line : older) {
      line = std::string(1, static_cast<char>('a' + letter(random)));
    }
    for (auto& line : newer) {
      line = std::string(1, static_cast<char>('a' + letter(random)));
    }
    Lines got_older;
    Lines got_newer;
    std::size_t common = 0;
    for (const DiffLine& line : line_diff(older, newer)) {
      // Removed and unchanged lines make up the older text, added and unchanged ones the newer.
      if (line.change != LineChange::added) {
        got_older.push_back(line.text);
      }
      if (line.change != LineChange::removed) {
        got_newer.push_back(line.text);
      }
      common += line.change == LineChange::same ? 1 : 0;
    }
    ASSERT_EQ(got_older, older);
    ASSERT_EQ(got_newer, newer);
    // lcs[i][j] is the length of the longest common subsequence of older from line i and newer
    // from line j. The extra row and column stay 0 and stand for the ends of the texts.
    std::vector<std::vector<std::size_t>> lcs(older.size() + 1,
                                              std::vector<std::size_t>(newer.size() + 1, 0));
    // Filled from the end, as each cell reads its neighbours at i + 1 and j + 1. The test comes
    // before the decrement, so the unsigned index reaches 0 without wrapping.
    for (std::size_t i = older.size(); i-- > 0;) {
      for (std::size_t j = newer.size(); j-- > 0;) {
        lcs[i][j] =
            older[i] == newer[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
      }
    }
    // A diff has older + newer - common lines, so the most common lines means the shortest diff.
    ASSERT_EQ(common, lcs[0][0]);
  }
}

// Marked lines with their newlines are kept while under the limit; the one reaching it stays.
TEST(BoundedLineDiff, KeepsTheLinesUnderTheLimitAndCountsTheWhole) {
  struct Case {
    // A line is kept if the bytes before it are fewer than the limit: at 5 the second line still
    // starts below it, after 4 bytes, while at 8 the third would start exactly on it and is left
    // out.
    std::size_t limit;
    std::size_t kept;
  };
  // "  a\n" "- b\n" "+ B\n" "  c\n": 4 bytes each.
  const Case cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {16, 4}, {100, 4}};
  const std::vector<DiffLine> whole = line_diff({"a", "b", "c"}, {"a", "B", "c"});
  for (const Case& c : cases) {
    // The texts also differ in line endings and in the final line feed, neither of which shows up
    // in the diff.
    BoundedDiff bounded = bounded_line_diff("a\nb\nc\n", "a\r\nB\nc", c.limit);
    // The total is that of the full diff, whatever the limit cut off.
    EXPECT_EQ(bounded.total_lines, 4u) << c.limit;
    EXPECT_EQ(bounded.lines, std::vector<DiffLine>(whole.begin(), whole.begin() + c.kept))
        << c.limit;
  }
  EXPECT_EQ(bounded_line_diff("", "", 10), BoundedDiff{});
}

} // namespace
} // namespace kelvane
