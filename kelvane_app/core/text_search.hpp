// Finding and replacing in an editor's text: plain text or a regular expression (PCRE2), with
// limits so that a pattern that backtracks without end fails instead of hanging the window.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

class SearchError : public std::runtime_error {
public:
  enum class Kind { invalid_pattern, invalid_template, too_complex };
  SearchError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

private:
  Kind kind_;
};

struct SearchSpec {
  std::string find;
  bool regex = false;
  bool case_sensitive = false;
};

// A match as byte offsets into the utf-8 text, end exclusive; never empty.
struct MatchRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const MatchRange&) const = default;
};

// A text to search, checked once to be well-formed utf-8 so that no search checks it again.
class SearchText {
public:
  // Throws SearchError (invalid_pattern) for a text that is not well-formed utf-8.
  explicit SearchText(std::string text);
  std::string_view view() const noexcept { return text_; }

private:
  std::string text_;
};

// The lines of a utf-8 text, to move between byte offsets and the line and column of a text
// index, whose columns count a character beyond the BMP twice (as Tk's do). Keeps only where
// each line starts, so a large text costs little to index; the text itself is passed in.
class TextLines {
public:
  explicit TextLines(std::string_view text);
  // The byte offset of a line (from 1) and column, clamped to the line and to the text.
  std::size_t byte_at(std::string_view text, std::size_t line, std::size_t column) const;
  // The line (from 1) and the column of a byte offset at the start of a character.
  std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t byte) const;

private:
  std::vector<std::size_t> starts_; // byte offset of each line's start
};

struct Replaced {
  std::string text;
  std::size_t count = 0;
};

// Matches are never empty: a pattern that matches the empty string finds only its non-empty
// matches, so Next always moves on and Replace All never inserts between characters.
class TextSearch {
public:
  // Throws SearchError (invalid_pattern) for a pattern PCRE2 rejects. An empty Find text is
  // allowed and finds nothing.
  explicit TextSearch(const SearchSpec& spec);
  ~TextSearch();
  TextSearch(const TextSearch&) = delete;
  TextSearch& operator=(const TextSearch&) = delete;

  // The first match starting at or after `from`, else the first from the top of the text.
  std::optional<MatchRange> next(const SearchText& text, std::size_t from) const;
  // The last match starting before `before`, else the last match of the text.
  std::optional<MatchRange> previous(const SearchText& text, std::size_t before) const;
  // Every match, left to right without overlap, replaced; one template check before any work.
  Replaced replace_all(const SearchText& text, std::string_view replacement) const;
  // The text that replaces `match` when the pattern still matches exactly there, else nothing.
  // A regular expression's replacement is a template with \1, \g<2>, \g<name>, \n, \t, \\.
  std::optional<std::string> replacement_for(const SearchText& text, MatchRange match,
                                             std::string_view replacement) const;

private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

} // namespace kelvane
