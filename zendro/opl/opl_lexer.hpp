// Lexers for OPL model text and OPL data text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zendro {

// A failure of a lexer or parser: a one-line message and the 1-based line it concerns.
class SyntaxError : public std::runtime_error {
public:
  SyntaxError(const std::string& message, int lineno)
      : std::runtime_error(message), lineno_(lineno) {}
  int lineno() const noexcept { return lineno_; }

private:
  int lineno_;
};

class LexerError : public SyntaxError {
public:
  using SyntaxError::SyntaxError;
};

// A token's text as messages show it: cut after 40 characters with "… (N characters)" giving
// the whole length.
std::string shortened(std::string_view text);
// The same between single quotes.
std::string quoted(std::string_view text);

class ParserError : public SyntaxError {
public:
  using SyntaxError::SyntaxError;
};

// One token. `type` names the kind ("NAME", "NUMBER", "LE", ...; static text), `value` is the
// exact source text of the token, `index` the offset of its first character in code points.
struct Token {
  std::string_view type;
  std::string value;
  std::int64_t index = 0;
  int lineno = 1;
};

// Model text: the token kinds of the editor colouring plus the operators of the language.
class OPLLexer {
public:
  std::vector<Token> tokenize(std::string_view text) const;
};

// Data text (.dat): names, literals, and the brackets of arrays, sets, tuples and maps.
class OPLDataLexer {
public:
  std::vector<Token> tokenize(std::string_view text) const;
};

} // namespace zendro
