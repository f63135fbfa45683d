// Colouring part of a model text with zendro's model lexer, apart from the text before it.
#include "kelvane_app/syntax.hpp"

#include <algorithm>

#include "kelvane_app/core/colour_spans.hpp"
#include "kelvane_app/core/text_helpers.hpp"
#include "kelvane_app/core/utf8.hpp"
#include "zendro/opl/opl_lexer.hpp"

namespace kelvane {
namespace {

std::size_t line_end(std::string_view code, std::size_t at) {
  std::size_t end = code.find('\n', at);
  return end == std::string_view::npos ? code.size() : end;
}

// The byte after a string literal that opens at `at`; a string ends at its line's end.
std::size_t string_end(std::string_view code, std::size_t at) {
  std::size_t end = at + 1;
  while (end < code.size() && code[end] != '"' && code[end] != '\n') {
    bool escape = code[end] == '\\' && end + 1 < code.size() && code[end + 1] != '\n';
    end += escape ? 2 : 1;
  }
  return end < code.size() && code[end] == '"' ? end + 1 : end;
}

// Where the next block comment opens between at and end, stepping over strings and line
// comments, which may hold the comment's marks; end when none does.
std::size_t next_block_comment(std::string_view code, std::size_t at, std::size_t end) {
  while (at < end) {
    char c = code[at];
    char next = at + 1 < code.size() ? code[at + 1] : '\0';
    if (c == '/' && next == '*') {
      return at;
    }
    if (c == '/' && next == '/') {
      at = line_end(code, at);
    } else if (c == '"') {
      at = string_end(code, at);
    } else {
      ++at;
    }
  }
  return end;
}

// The byte after the block comment that opens at `at`; the text's end when it stays open.
std::size_t block_comment_end(std::string_view code, std::size_t at) {
  std::size_t close = code.find("*/", at + 2);
  return close == std::string_view::npos ? code.size() : close + 2;
}

// The end of the block comment that is still open at `from`, or from when none is.
std::size_t open_comment_end(std::string_view code, std::size_t from) {
  for (std::size_t at = 0;;) {
    std::size_t opens = next_block_comment(code, at, from);
    if (opens == from) {
      return from;
    }
    at = block_comment_end(code, opens);
    if (at > from) {
      return at;
    }
  }
}

// Tokens of the text's pieces, placed by code points from the first piece's start.
class ColourTokens {
public:
  ColourTokens(std::string_view code, std::size_t from) : code_(code), at_byte_(from) {}

  void add_comment(std::size_t end) {
    move_to(end);
    tokens_.push_back({"COMMENT", start_, points(start_byte_, end)});
  }

  // Lexes the piece in runs of lines, each ending after a line longer than the coloured
  // columns (lexed only up to them) or at the piece's end; a run the lexer rejects, line by
  // line.
  void add_code(std::size_t end) {
    move_to(end);
    long long offset = start_;
    for (std::size_t run = start_byte_; run < end;) {
      Run next = run_from(run, end);
      if (!lex(run, next.cut, next.end, offset)) {
        lex_lines(run, next.end, offset);
      }
      offset += points(run, next.end);
      run = next.end;
    }
  }

  std::vector<SyntaxToken> take() { return std::move(tokens_); }

private:
  // Makes the piece start where the last one ended and end at `end`.
  void move_to(std::size_t end) {
    start_byte_ = at_byte_;
    start_ = at_;
    at_ += points(start_byte_, end);
    at_byte_ = end;
  }

  long long points(std::size_t begin, std::size_t end) const {
    return static_cast<long long>(code_point_count(code_.substr(begin, end - begin)));
  }

  // Lines lexed from `begin`, up to `cut`, the rest left; they end at `end`.
  struct Run {
    std::size_t cut;
    std::size_t end;
  };

  // The lines from begin up to the first one longer than the coloured columns, that one
  // included, or up to end.
  Run run_from(std::size_t begin, std::size_t end) const {
    for (std::size_t line = begin; line < end;) {
      std::size_t stop = std::min(line_end(code_, line), end);
      std::size_t cut = coloured_end(line, stop);
      if (cut < stop) {
        return {cut, std::min(stop + 1, end)};
      }
      line = stop + 1;
    }
    return {end, end};
  }

  void lex_lines(std::size_t begin, std::size_t end, long long offset) {
    for (std::size_t line = begin; line < end;) {
      std::size_t stop = std::min(line_end(code_, line), end);
      std::size_t next = std::min(stop + 1, end);
      lex(line, coloured_end(line, stop), next, offset);
      offset += points(line, next);
      line = next;
    }
  }

  // Where the coloured columns of the line from `line` to `stop` end, or stop.
  std::size_t coloured_end(std::size_t line, std::size_t stop) const {
    if (stop - line <= static_cast<std::size_t>(COLOURED_COLUMNS)) {
      return stop;
    }
    std::size_t at = line;
    for (long columns = 0; at < stop && columns < COLOURED_COLUMNS;) {
      std::size_t bytes =
          std::max<std::size_t>(utf8_sequence_length(static_cast<unsigned char>(code_[at])), 1);
      columns += bytes == 4 ? 2 : 1;
      at += bytes;
    }
    return std::min(at, stop);
  }

  // The tokens from begin to end that start before cut, placed from offset; the text after
  // cut is read only as far as the last of them reaches. False when the lexer rejects them.
  bool lex(std::size_t begin, std::size_t cut, std::size_t end, long long offset) {
    long long cut_offset = points(begin, cut);
    std::vector<SyntaxToken> lexed;
    try {
      zendro::TokenStream stream = zendro::OPLLexer().stream(code_.substr(begin, end - begin));
      zendro::Token token;
      while (stream.next(token) && token.index < cut_offset) {
        lexed.push_back(SyntaxToken{token.type, offset + token.index,
                                    static_cast<long long>(code_point_count(token.value))});
      }
    } catch (const zendro::LexerError&) {
      return false;
    }
    tokens_.insert(tokens_.end(), lexed.begin(), lexed.end());
    return true;
  }

  std::string_view code_;
  std::size_t at_byte_;
  long long at_ = 0;
  std::size_t start_byte_ = 0;
  long long start_ = 0;
  std::vector<SyntaxToken> tokens_;
};

} // namespace

std::vector<SyntaxToken> SyntaxToolkit::model_colour_tokens(std::string_view code,
                                                            std::size_t from) const {
  from = std::min(from, code.size());
  ColourTokens tokens(code, from);
  std::size_t at = open_comment_end(code, from);
  if (at > from) {
    tokens.add_comment(at);
  }
  while (at < code.size()) {
    std::size_t opens = next_block_comment(code, at, code.size());
    tokens.add_code(opens);
    if (opens < code.size()) {
      at = block_comment_end(code, opens);
      tokens.add_comment(at);
    } else {
      at = opens;
    }
  }
  return tokens.take();
}

} // namespace kelvane
