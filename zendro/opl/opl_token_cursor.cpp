/*
 * Gives the parsers a read position over tokens, which come either from a caller's list or on
 * demand from a stream, and turns literal tokens into values. Both sources end up in one vector of
 * pointers with COMMENT tokens dropped, so the reading methods need not know which one feeds them;
 * they look through peek, which fills the vector as far as needed. Failures leave as ParserError,
 * carrying the line of the next token or, at the end, of the last one. A list must outlive the
 * cursor, which keeps pointers into it.
 */
#include "zendro/opl/opl_token_cursor.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace zendro::opl {

namespace {

// The frame address of a call made from where this is called: the current stack position.
[[gnu::noinline]] std::uintptr_t stack_position() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

} // namespace

StackUse::StackUse() : base_(stack_position()) {}

std::size_t StackUse::bytes() const {
  const std::uintptr_t here = stack_position();
  // The larger address comes first in the subtraction, so the unsigned distance is right whichever
  // way the stack grows.
  return here < base_ ? base_ - here : here - base_;
}

TokenCursor::TokenCursor(std::span<const Token> tokens) {
  tokens_.reserve(tokens.size());
  for (const Token& token : tokens) {
    if (token.type != "COMMENT")
      tokens_.push_back(&token);
  }
  if (!tokens_.empty())
    last_line_ = tokens_.back()->lineno;
}

TokenCursor::TokenCursor(TokenStream& stream) : stream_(&stream) {}

void TokenCursor::fill(std::size_t count) const {
  if (tokens_.size() >= count)
    return;
  Token token;
  while (stream_ != nullptr && tokens_.size() < count && stream_->next(token)) {
    if (token.type == "COMMENT")
      continue;
    last_line_ = token.lineno;
    held_.push_back(std::move(token));
    // A deque leaves its other elements in place when it grows at the back or is erased from the
    // front, so the pointers kept here stay valid.
    tokens_.push_back(&held_.back());
  }
}

void TokenCursor::release_read() {
  if (stream_ == nullptr)
    return;
  // For a stream, `held_` and `tokens_` run in step, so the same count goes from the front of
  // both: with 5 held and `pos_` at 3, 2 remain and reading goes on from 0.
  const auto read = static_cast<std::ptrdiff_t>(pos_);
  held_.erase(held_.begin(), held_.begin() + read);
  tokens_.erase(tokens_.begin(), tokens_.begin() + read);
  pos_ = 0;
}

const Token* TokenCursor::peek(std::size_t ahead) const {
  // `ahead` counts from 0, hence the extra one: at `pos_` 4, peek(1) looks at index 5 and needs 6
  // tokens.
  fill(pos_ + ahead + 1);
  return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : nullptr;
}

bool TokenCursor::at(std::string_view type, std::size_t ahead) const {
  const Token* token = peek(ahead);
  return token && token->type == type;
}

bool TokenCursor::accept(std::string_view type) {
  if (!at(type))
    return false;
  ++pos_;
  return true;
}

const Token& TokenCursor::next() {
  if (at_end())
    fail("Unexpected end of input");
  // The at_end() above has already loaded the token at `pos_`, so the index is valid.
  return *tokens_[pos_++];
}

const Token& TokenCursor::expect(std::string_view type, std::string_view what) {
  if (!at(type))
    fail_unexpected(what);
  return *tokens_[pos_++];
}

int TokenCursor::line() const {
  if (const Token* token = peek())
    return token->lineno;
  return last_line_;
}

void TokenCursor::fail(const std::string& message) const {
  throw ParserError(message, line());
}

void TokenCursor::fail_unexpected(std::string_view what) const {
  const Token* token = peek();
  if (!token)
    fail("Unexpected end of input, expected " + std::string(what));
  std::string text; // `subject to` may hold a line break
  for (const char c : token->value) {
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (!blank) {
      text += c;
    } else if (!text.empty() && text.back() != ' ') {
      // A run of blanks shrinks to one space and leading blanks vanish.
      text += ' ';
    }
  }
  fail("Unexpected " + quoted(text) + ", expected " + std::string(what));
}

NestingGuard::NestingGuard(int& depth, const TokenCursor& cursor, const char* message)
    : depth_(depth) {
  if (++depth_ > max_nesting || cursor.stack_spent()) {
    // A constructor that throws gets no destructor call, so the count is taken back here.
    --depth_;
    cursor.fail(message);
  }
}

namespace {

Value integer_value(std::string_view lexeme, bool negative, int lineno) {
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), magnitude);
  // The negative side reaches one further: 9223372036854775808 passes with a minus sign and is too
  // large without it.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (error != std::errc() || end != lexeme.data() + lexeme.size() || magnitude > limit) {
    throw ParserError("Integer " + shortened(lexeme) + " is too large", lineno);
  }
  // Negating while still unsigned avoids signed overflow for a magnitude of 2^63, which has no
  // positive int64 counterpart.
  if (negative)
    return Value(static_cast<std::int64_t>(0 - magnitude));
  return Value(static_cast<std::int64_t>(magnitude));
}

Value float_value(std::string_view lexeme, bool negative, int lineno) {
  double number = 0;
  const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), number);
  if (error != std::errc() || end != lexeme.data() + lexeme.size() || !std::isfinite(number)) {
    throw ParserError("Number " + shortened(lexeme) + " is out of range", lineno);
  }
  return Value(negative ? -number : number);
}

} // namespace

Value number_value(const Token& token, bool negative) {
  const std::string_view lexeme = token.value;
  // The spelling decides, not the value: 1000 becomes an integer, 1e3 and 2.0 become floats.
  if (lexeme.find_first_of(".eE") == std::string_view::npos) {
    return integer_value(lexeme, negative, token.lineno);
  }
  return float_value(lexeme, negative, token.lineno);
}

std::string string_value(const Token& token) {
  const std::string_view body = std::string_view(token.value).substr(1, token.value.size() - 2);
  std::string text;
  text.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      text += body[i];
      continue;
    }
    const char escaped = body[++i];
    // An escaped character other than n, t or r stands for itself, which covers escaped quotes and
    // backslashes.
    text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
  }
  return text;
}

} // namespace zendro::opl
