// Reading position over a token list, shared by the model and data parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/value.hpp"

namespace zendro::opl {

// Nesting limit of expressions and data values: deeper text is refused with a clean error
// instead of exhausting the stack of the parser or of the code that walks the tree.
inline constexpr int max_nesting = 1000;

// Stack the parsers may spend below the point where parsing started. Frame sizes differ from
// build to build (sanitizers make them several times larger), so nesting is also refused once
// this is spent, leaving most of the default 8 MiB stack to the caller and to the code that
// walks the tree.
inline constexpr std::size_t parser_stack_budget = 3 * 1024 * 1024;

// Bytes of stack spent since construction, measured by frame addresses.
class StackUse {
public:
  StackUse();
  std::size_t bytes() const;

private:
  std::uintptr_t base_;
};

class TokenCursor {
public:
  explicit TokenCursor(std::span<const Token> tokens);
  // Reads the stream only as far as the parser looks ahead.
  explicit TokenCursor(TokenStream& stream);
  // True once the parser has spent `parser_stack_budget` since this cursor was made.
  bool stack_spent() const { return stack_.bytes() > parser_stack_budget; }

  const Token* peek(std::size_t ahead = 0) const;
  bool at(std::string_view type, std::size_t ahead = 0) const;
  bool at_end() const { return peek() == nullptr; }
  // Consumes the next token when it has the given type.
  bool accept(std::string_view type);
  const Token& next();
  const Token& expect(std::string_view type, std::string_view what);
  // Line of the next token, or of the last token at the end of the input.
  int line() const;
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail_unexpected(std::string_view what) const;
  // Drops the tokens already read from a stream, so a long text is never held whole; no
  // reference to them may be kept. Tokens of a list stay.
  void release_read();

private:
  // Reads the stream until `count` tokens are held or the text ends.
  void fill(std::size_t count) const;

  mutable std::vector<const Token*> tokens_; // comments left out
  std::size_t pos_ = 0;
  TokenStream* stream_ = nullptr;
  mutable std::deque<Token> held_; // the tokens of `tokens_` read from the stream
  mutable int last_line_ = 1;      // of the last token, for failures at the end
  StackUse stack_;
};

// Counts nesting on entry and refuses to go past `max_nesting` or the stack budget.
class NestingGuard {
public:
  NestingGuard(int& depth, const TokenCursor& cursor, const char* message);
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

private:
  int& depth_;
};

// Runs `read` over a stream. A parser failure is raised once the rest of the text has lexed,
// so that a lexer failure anywhere comes first, as when the whole text is lexed before parsing.
template <typename Read> void read_whole_stream(TokenStream& stream, Read read) {
  try {
    read();
  } catch (const ParserError&) {
    Token token;
    while (stream.next(token)) {
    }
    throw;
  }
}

// The number a NUMBER token stands for (negated when `negative`): int when the lexeme has no
// '.' and no exponent and fits 64 bits, otherwise a finite float.
Value number_value(const Token& token, bool negative);

// The text of a STRING_LITERAL token without its quotes, escapes resolved.
std::string string_value(const Token& token);

} // namespace zendro::opl
