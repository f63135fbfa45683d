// Find and replace over utf-8 text: modes, wrapping, empty matches, templates and limits.
#include "kelvane_app/core/text_search.hpp"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The middle field of SearchSpec is the regex switch; left false, the find text is matched
// literally, and case is ignored unless the caller asks for it.
SearchSpec plain(const std::string& find, bool case_sensitive = false) {
  return {find, false, case_sensitive};
}

SearchSpec regex(const std::string& find, bool case_sensitive = false) {
  return {find, true, case_sensitive};
}

TEST(TextSearch, NextFindsAtOrAfterTheStartAndWrapsInEveryMode) {
  // The three words stand at bytes 0 to 5, 11 to 16 and 23 to 28, each in a different case, so the
  // searches below reach all three only by ignoring case.
  const SearchText text("Alpha beta ALPHA gamma alpha");
  for (const SearchSpec& spec : {plain("alpha"), regex("a.pha"), regex("ALPHA")}) {
    TextSearch search(spec);
    EXPECT_EQ(search.next(text, 0), (MatchRange{0, 5})) << spec.find;
    EXPECT_EQ(search.next(text, 1), (MatchRange{11, 16})) << spec.find;
    EXPECT_EQ(search.next(text, 23), (MatchRange{23, 28})) << spec.find;
    // Byte 24 lies inside the last match, and no match begins at or after it, so the search wraps
    // to the first one.
    EXPECT_EQ(search.next(text, 24), (MatchRange{0, 5})) << spec.find;
  }
  TextSearch exact(plain("alpha", true));
  EXPECT_EQ(exact.next(text, 0), (MatchRange{23, 28}));
  EXPECT_EQ(TextSearch(plain("delta")).next(text, 3), std::nullopt);
}

TEST(TextSearch, PreviousTakesTheLastMatchBeforeAndWrapsToTheEnd) {
  const SearchText text("ab ab ab");
  TextSearch search(plain("ab"));
  // A match that begins exactly at the given offset does not count as previous: from 6 the answer
  // is 3 to 5, not 6 to 8.
  EXPECT_EQ(search.previous(text, 6), (MatchRange{3, 5}));
  EXPECT_EQ(search.previous(text, 3), (MatchRange{0, 2}));
  EXPECT_EQ(search.previous(text, 0), (MatchRange{6, 8}));
  EXPECT_EQ(TextSearch(plain("aa", true)).previous(SearchText("aaaa"), 4), (MatchRange{2, 4}));
}

TEST(TextSearch, EmptyMatchesAreSkippedSoNextMovesOnAndReplaceAllInsertsNothingBetween) {
  // The pattern x* also matches the empty string at 0 and 1; both are passed over for the first
  // match with a length, 2 to 4.
  TextSearch star(regex("x*"));
  EXPECT_EQ(star.next(SearchText("abxxc"), 0), (MatchRange{2, 4}));
  // From 4 on there are only empty matches, so the search wraps back to 2 to 4 rather than
  // stopping at an empty one.
  EXPECT_EQ(star.next(SearchText("abxxc"), 4), (MatchRange{2, 4}));
  EXPECT_EQ(star.replace_all(SearchText("abxxc"), "-").text, "ab-c");
  EXPECT_EQ(TextSearch(regex("^")).replace_all(SearchText("one\ntwo"), "> ").text, "one\ntwo");
  EXPECT_EQ(TextSearch(regex("^")).next(SearchText("one"), 0), std::nullopt);
  Replaced empty_find = TextSearch(plain("")).replace_all(SearchText("abc"), "-");
  EXPECT_EQ(empty_find.text, "abc");
  EXPECT_EQ(empty_find.count, 0u);
}

TEST(TextSearch, ReplaceAllExpandsTemplatesOnlyInRegexMode) {
  struct Case {
    SearchSpec spec;
    std::string replacement;
    std::string text;
    std::string expected;
  };
  // In regex mode a group that took no part expands to nothing, so "ab" gives "[]" for a and "[b]"
  // for b. A doubled backslash becomes one, while a backslash before a dot stays as written. In
  // plain mode the replacement goes in verbatim and the dot in the find text is literal, which
  // leaves "axb" alone.
  const Case cases[] = {
      {regex("(\\w+)=(\\w+)"), "\\2=\\1", "a=b, c=d", "b=a, d=c"},
      {regex("(?<k>\\w+)=(\\w+)"), "\\g<2>:\\g<k>\\n", "a=b", "b:a\n"},
      {regex("(a)|(b)"), "[\\2]", "ab", "[][b]"},
      {regex("a"), "\\\\.\\.", "a", "\\.\\."},
      {plain("A.b"), "\\1\\n", "a.b A.B axb", "\\1\\n \\1\\n axb"},
      {plain("a.b", true), "\\2", "a.b A.B", "\\2 A.B"},
      {regex("x", true), "y", "xXx", "yXy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextSearch(c.spec).replace_all(SearchText(c.text), c.replacement).text, c.expected)
        << c.spec.find << " -> " << c.replacement;
  }
  // An empty replacement deletes the matches, and they are still counted.
  EXPECT_EQ(TextSearch(regex("b")).replace_all(SearchText("abcb"), "").count, 2u);
}

TEST(TextSearch, InvalidPatternsAndTemplatesAreReportedBeforeAnyChange) {
  // An open group, an open character class, a repeat whose minimum exceeds its maximum, and a
  // group name used twice. The constructor itself must throw, before there is any text to search.
  for (const char* pattern : {"(", "[a-", "a{2,1}", "(?<n>a)(?<n>b)"}) {
    try {
      TextSearch search(regex(pattern));
      ADD_FAILURE() << pattern << " was accepted";
    } catch (const SearchError& error) {
      EXPECT_EQ(error.kind(), SearchError::Kind::invalid_pattern) << pattern;
    }
  }
  EXPECT_NO_THROW(TextSearch(plain("(")));
  TextSearch search(regex("(a)"));
  // The pattern has one unnamed group, so group 2 and the name x do not exist; the others are an
  // unknown letter escape, a lone backslash and an unclosed group reference. Templates are checked
  // when replace_all receives them, not at construction.
  for (const char* replacement : {"\\2", "\\q", "\\", "\\g<x>", "\\g<1"}) {
    try {
      search.replace_all(SearchText("a"), replacement);
      ADD_FAILURE() << replacement << " was accepted";
    } catch (const SearchError& error) {
      EXPECT_EQ(error.kind(), SearchError::Kind::invalid_template) << replacement;
    }
  }
}

TEST(TextSearch, CatastrophicBacktrackingFailsInsteadOfRunningOn) {
  // The nested repeats can split the 40 letters in 2^39 ways, and the closing "!" makes the end
  // anchor fail for each, so a backtracking matcher without a limit would practically never
  // finish.
  const SearchText text(std::string(40, 'a') + "!");
  TextSearch search(regex("(a+)+$"));
  try {
    search.next(text, 0);
    ADD_FAILURE() << "no limit";
  } catch (const SearchError& error) {
    EXPECT_EQ(error.kind(), SearchError::Kind::too_complex);
  }
}

TEST(TextSearch, OffsetsAreBytesOfWholeCharactersAndCaseFoldingIsUnicode) {
  // The emoji takes bytes 0 to 4 and a space follows, so the first word starts at 5. Each accented
  // letter takes two bytes in either case, which makes both words five bytes long.
  const SearchText text("\xF0\x9F\x98\x80 \xC3\x89t\xC3\xA9 \xC3\xA9T\xC3\x89");
  TextSearch search(plain("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(search.next(text, 0), (MatchRange{5, 10}));
  EXPECT_EQ(search.next(text, 6), (MatchRange{11, 16}));
  EXPECT_EQ(TextSearch(regex(".")).next(text, 0), (MatchRange{0, 4}));
  // A cut sequence, an encoded surrogate, an overlong form and a value above U+10FFFF: SearchText
  // refuses each when it is built, so no search runs over malformed text.
  for (const char* broken : {"a\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    EXPECT_THROW(SearchText{broken}, SearchError) << broken;
  }
}

TEST(TextSearch, ReplacementForChecksThatTheMatchStillStandsThere) {
  TextSearch search(regex("(b+)c"));
  const SearchText text("abbc bc");
  EXPECT_EQ(search.replacement_for(text, {1, 4}, "<\\1>"), "<bb>");
  // The range need not be one that a scan from the start would yield: "bc" at 2 to 4 matches by
  // itself, so the group holds a single b. At 0 the letter a stands in the way and there is no
  // replacement.
  EXPECT_EQ(search.replacement_for(text, {2, 4}, "<\\1>"), "<b>");
  EXPECT_EQ(search.replacement_for(text, {0, 4}, "<\\1>"), std::nullopt);
  EXPECT_EQ(TextSearch(plain("x")).replacement_for(SearchText("ax"), {1, 2}, "\\1"), "\\1");
}

// Tk's columns count a character beyond the BMP twice; lines and columns past the ends are
// clamped.
TEST(TextLines, MovesBetweenByteOffsetsAndLinesAndColumns) {
  const std::string text = "ab\n\xC3\xA9\xF0\x9F\x98\x80x\n\nend";
  TextLines lines(text);
  struct Case {
    std::size_t byte;
    std::size_t line;
    std::size_t column;
  };
  const Case cases[] = {{0, 1, 0}, {2, 1, 2},  {3, 2, 0},  {5, 2, 1},
                        {9, 2, 3}, {11, 3, 0}, {12, 4, 0}, {15, 4, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(lines.line_column(text, c.byte), std::pair(c.line, c.column)) << c.byte;
    EXPECT_EQ(lines.byte_at(text, c.line, c.column), c.byte) << c.line << "." << c.column;
  }
  EXPECT_EQ(lines.byte_at(text, 1, 99), 2u);
  EXPECT_EQ(lines.byte_at(text, 9, 0), text.size());
  EXPECT_EQ(lines.byte_at(text, 0, 5), 0u);
  EXPECT_EQ(TextLines("").line_column("", 0), (std::pair<std::size_t, std::size_t>{1, 0}));
}

} // namespace
} // namespace kelvane
