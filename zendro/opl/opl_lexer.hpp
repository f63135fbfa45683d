// Lexers for OPL model text and OPL data text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// Roughly how many tokens a text holds: one per run of name, number or string bytes and one
// per other non-blank byte. Sized to spare a token list its regrowth on large files.
std::size_t estimated_token_count(std::string_view text);

// Sees each token of a stream as the stream reads it, comments included.
using TokenWatcher = std::function<void(const Token&)>;

// The tokens of a text read one at a time, as a parser asks for them. The text must outlive
// the stream. Invalid UTF-8 anywhere is refused when the stream is made; any other fault of
// the text when the stream reaches it.
class TokenStream {
public:
  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(TokenStream&&) = delete;
  ~TokenStream();
  // The next token into `token`; false at the end of the text.
  bool next(Token& token);

private:
  friend class OPLLexer;
  friend class OPLDataLexer;
  class Scanner;
  TokenStream(std::unique_ptr<Scanner> scanner, TokenWatcher on_token);

  std::unique_ptr<Scanner> scanner_;
  TokenWatcher on_token_;
};

// Model text: the token kinds of the editor colouring plus the operators of the language.
class OPLLexer {
public:
  std::vector<Token> tokenize(std::string_view text) const;
  TokenStream stream(std::string_view text, TokenWatcher on_token = {}) const;
};

// Data text (.dat): names, literals, and the brackets of arrays, sets, tuples and maps.
class OPLDataLexer {
public:
  std::vector<Token> tokenize(std::string_view text) const;
  TokenStream stream(std::string_view text, TokenWatcher on_token = {}) const;
};

} // namespace zendro
