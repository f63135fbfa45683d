/*
 * Turns model text and data text into tokens, comments included, with one Scanner for both; a
 * Dialect supplies the keyword and operator tables. The scanner checks the whole text for valid
 * UTF-8 when it is built, and the later steps rely on that. Tokens are then scanned one at a time
 * as TokenStream::next asks for them, and tokenize simply drains such a stream. The scanner holds
 * a view of the text, so the text must outlive the stream.
 */
#include "zendro/opl/opl_lexer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "zendro/values/ascii.hpp"

namespace zendro {

// Counts characters rather than bytes, and notes where the 41st starts. A text of 40 is returned
// whole; one of 50 letters becomes its first 40 followed by "… (50 characters)".
std::string shortened(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::size_t characters = 0;
  std::size_t cut = text.size();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      continue; // a continuation byte of the character before
    if (characters == shown)
      cut = at;
    ++characters;
  }
  if (characters <= shown)
    return std::string(text);
  return std::string(text.substr(0, cut)) + "… (" + std::to_string(characters) + " characters)";
}

std::string quoted(std::string_view text) {
  return "'" + shortened(text) + "'";
}

namespace {

struct Keyword {
  std::string_view word;
  std::string_view type;
};

struct Operator {
  std::string_view text;
  std::string_view type;
};

// Longest operators first: the scanner takes the first that matches.
constexpr std::array model_operators{
    Operator{"...", "ELLIPSIS"},
    Operator{"..", "DOTDOT"},
    Operator{"=>", "IMPLIES"},
    Operator{"==", "EQ"},
    Operator{"<=", "LE"},
    Operator{">=", "GE"},
    Operator{"!=", "NEQ"},
    Operator{"&&", "AND"},
    Operator{"||", "OR"},
    Operator{"#[", "HASH_LBRACKET"},
    Operator{"]#", "RBRACKET_HASH"},
    Operator{".", "DOT"},
    Operator{"=", "ASSIGN"},
    Operator{"<", "LT"},
    Operator{">", "GT"},
    Operator{"!", "NOT"},
    Operator{"+", "PLUS"},
    Operator{"-", "MINUS"},
    Operator{"*", "TIMES"},
    Operator{"/", "DIVIDE"},
    Operator{"%", "MOD"},
    Operator{"?", "QUESTION"},
    Operator{":", "COLON"},
    Operator{";", "SEMI"},
    Operator{",", "COMMA"},
    Operator{"(", "LPAREN"},
    Operator{")", "RPAREN"},
    Operator{"[", "LBRACKET"},
    Operator{"]", "RBRACKET"},
    Operator{"{", "LBRACE"},
    Operator{"}", "RBRACE"},
};

// The order matters here as well. There is no single "." in this table, so a dot that starts
// neither `..` nor a number is an illegal character in data text, as are parentheses and `+`.
constexpr std::array data_operators{
    Operator{"..", "DOTDOT"},
    Operator{"#[", "HASH_LBRACKET"},
    Operator{"]#", "RBRACKET_HASH"},
    Operator{"=", "ASSIGN"},
    Operator{";", "SEMI"},
    Operator{",", "COMMA"},
    Operator{":", "COLON"},
    Operator{"-", "MINUS"},
    Operator{"[", "LBRACKET"},
    Operator{"]", "RBRACKET"},
    Operator{"{", "LBRACE"},
    Operator{"}", "RBRACE"},
    Operator{"<", "LT"},
    Operator{">", "GT"},
};

// Some words share a type with a symbol or a phrase: `and` with `&&`, `mod` with `%`,
// `constraints` with `subject to`. Code that looks at types alone treats them alike. Matching is
// case-sensitive.
constexpr std::array model_keywords{
    Keyword{"dvar", "DVAR"},
    Keyword{"int", "INT"},
    Keyword{"float", "FLOAT"},
    Keyword{"boolean", "BOOLEAN"},
    Keyword{"true", "BOOLEAN_LITERAL"},
    Keyword{"false", "BOOLEAN_LITERAL"},
    Keyword{"range", "RANGE"},
    Keyword{"param", "PARAM"},
    Keyword{"set", "SET"},
    Keyword{"constraints", "SUBJECT_TO"},
    Keyword{"minimize", "MINIMIZE"},
    Keyword{"maximize", "MAXIMIZE"},
    Keyword{"sum", "SUM"},
    Keyword{"forall", "FORALL"},
    Keyword{"in", "IN"},
    Keyword{"string", "STRING"},
    Keyword{"tuple", "TUPLE"},
    Keyword{"dexpr", "DEXPR"},
    Keyword{"using", "USING"},
    Keyword{"and", "AND"},
    Keyword{"or", "OR"},
    Keyword{"not", "NOT"},
    Keyword{"div", "DIV"},
    Keyword{"mod", "MOD"},
};

constexpr std::array data_keywords{
    Keyword{"param", "PARAM"},
    Keyword{"set", "SET"},
    Keyword{"true", "BOOLEAN_LITERAL"},
    Keyword{"false", "BOOLEAN_LITERAL"},
};

struct Dialect {
  std::span<const Keyword> keywords;
  std::span<const Operator> operators;
  bool model = false; // `int+`, `float+` and `subject to` are model tokens
};

// Names are ASCII: a letter such as "é" is accepted inside strings and comments but is an illegal
// character elsewhere.
bool is_name_start(char c) {
  return is_ascii_letter(c) || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || is_ascii_digit(c);
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Bytes that can sit inside one name, number or string token.
bool is_word_byte(char c) {
  return is_name_char(c) || c == '.' || c == '"' || c == '\'' ||
         static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

// A guess used to reserve space, so it need not be exact. "x = 10;" counts x, =, the run 10 and ;,
// giving 4, and 4 / 16 adds nothing.
std::size_t estimated_token_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "//") { // a line comment is one token
      // Stops on the newline, which the loop's ++at then steps over; min turns a missing newline
      // into the end of the text.
      at = std::min(text.find('\n', at), text.size());
      ++count;
      in_word = false;
      continue;
    }
    const char c = text[at];
    const bool word = is_word_byte(c);
    count += !is_blank(c) && !(word && in_word);
    in_word = word;
  }
  return count + count / 16; // room for runs that hold several tokens, such as 1..10
}

namespace {

// Length of the UTF-8 sequence that starts at `pos`, or 0 when it is not well formed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  // `pos` must lie inside the text, since the lead byte is read without a check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  // The narrower bounds reject overlong forms after E0 and F0, surrogates after ED and values
  // above U+10FFFF after F4. For example E0 80 80 fails because 80 is below A0.
  unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F; // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  // This test comes before the other bytes are read, so a sequence cut off by the end of the text
  // is not read past it.
  if (pos + length > text.size())
    return 0;
  if (byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i)))
      return 0;
  }
  return length;
}

void check_utf8(std::string_view text) {
  int line = 1;
  // The step is the sequence length, so each test starts at a lead byte.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0)
      throw LexerError("Invalid UTF-8 in the text", line);
    if (text[pos] == '\n')
      ++line;
    pos += length;
  }
}

} // namespace

// Walks the text once. pos_ counts bytes, index_ code points and line_ lines from 1; the three
// agree because advance is the one place that changes them.
class TokenStream::Scanner {
public:
  Scanner(std::string_view text, const Dialect& dialect) : text_(text), dialect_(dialect) {
    check_utf8(text_);
    if (text_.starts_with("\xEF\xBB\xBF"))
      advance(3); // a byte-order mark counts as one character and is skipped
  }

  bool next(Token& token) {
    skip_blanks();
    // At the end `token` is left as it was.
    if (pos_ >= text_.size())
      return false;
    token = scan_token();
    return true;
  }

private:
  char peek(std::size_t ahead = 0) const {
    // Past the end this gives NUL, so lookahead needs no bounds checks. A real NUL in the text is
    // not taken for the end, which next tests by position; it is reported as an illegal character.
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }

  // Moves `length` bytes forward, keeping the code-point offset and the line in step.
  void advance(std::size_t length) {
    for (std::size_t end = pos_ + length; pos_ < end; ++pos_) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (!is_continuation(c))
        ++index_;
      if (c == '\n')
        ++line_;
    }
  }

  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_]))
      advance(1);
  }

  Token emit(std::string_view type, std::size_t length) {
    // Built before advance, so the offset and line are those of the token's first character; a
    // comment over several lines carries the line it opens on.
    Token token{type, std::string(text_.substr(pos_, length)), index_, line_};
    advance(length);
    return token;
  }

  Token scan_token() {
    const char c = peek();
    // Comments and numbers are tried before the operators, because `/` and `.` are operators too:
    // `.5` must become one number, while the `..` in `1..5` fails the digit test and reaches the
    // table.
    if (c == '/' && (peek(1) == '/' || peek(1) == '*'))
      return scan_comment();
    if (c == '"')
      return scan_string();
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1))))
      return scan_number();
    if (is_name_start(c))
      return scan_word();
    for (const Operator& op : dialect_.operators) {
      if (op.text.front() == c && text_.substr(pos_, op.text.size()) == op.text)
        return emit(op.type, op.text.size());
    }
    throw LexerError("Illegal character " + describe_character(), line_);
  }

  // The character at the current position, quoted, or as U+XXXX when it would not show or
  // would break the message's line.
  std::string describe_character() const {
    // Not 0 here, since the constructor has checked the text and scanning stops at character
    // boundaries.
    const std::size_t length = utf8_sequence_length(text_, pos_);
    const std::string_view bytes = text_.substr(pos_, length);
    std::uint32_t code = static_cast<unsigned char>(bytes[0]);
    if (length > 1)
      code &= 0x3Fu >> (length - 1);
    for (std::size_t i = 1; i < length; ++i) {
      code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
    }
    const bool invisible =
        code < 0x20 || code == 0x7F || code == 0x85 || code == 0x2028 || code == 0x2029;
    if (!invisible)
      return quoted(std::string(bytes));
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
  }

  Token scan_comment() {
    std::size_t end;
    if (peek(1) == '/') {
      end = text_.find('\n', pos_);
      if (end == std::string_view::npos)
        end = text_.size();
    } else {
      end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos)
        throw LexerError("Unterminated comment", line_);
      end += 2;
    }
    return emit("COMMENT", end - pos_);
  }

  // Finds the end of the string and checks its escapes without decoding them: the token's text
  // keeps the quotes and backslashes as written.
  Token scan_string() {
    std::size_t end = pos_ + 1;
    while (true) {
      if (end >= text_.size() || text_[end] == '\n') {
        throw LexerError("Unterminated string literal", line_);
      }
      if (text_[end] == '"')
        break;
      if (text_[end] == '\\') {
        const char escaped = end + 1 < text_.size() ? text_[end + 1] : '\0';
        if (escaped != '"' && escaped != '\\' && escaped != 'n' && escaped != 't' &&
            escaped != 'r') {
          throw LexerError("Invalid escape sequence in string literal", line_);
        }
        // Both characters are skipped together, so an escaped quote does not end the string and
        // the second of two backslashes starts no new escape.
        end += 2;
      } else {
        ++end;
      }
    }
    return emit("STRING_LITERAL", end + 1 - pos_);
  }

  std::size_t skip_digits(std::size_t at) const {
    while (at < text_.size() && is_ascii_digit(text_[at]))
      ++at;
    return at;
  }

  Token scan_number() {
    std::size_t end = skip_digits(pos_);
    // The dot is taken only when a digit follows, which leaves `1..10` as a number, `..` and a
    // number. For `.5` no digits come first and `end` is still on the dot.
    if (end < text_.size() && text_[end] == '.' && end + 1 < text_.size() &&
        is_ascii_digit(text_[end + 1])) {
      end = skip_digits(end + 1);
    }
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      std::size_t exponent = end + 1;
      if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) {
        ++exponent;
      }
      // Without a digit the exponent is not taken and `end` stays on the `e`, so `3em` fails below
      // as the malformed number '3e'.
      if (exponent < text_.size() && is_ascii_digit(text_[exponent]))
        end = skip_digits(exponent);
    }
    if (end < text_.size() && is_name_char(text_[end])) {
      throw LexerError(
          "Malformed number " + quoted(std::string(text_.substr(pos_, end + 1 - pos_))), line_);
    }
    return emit("NUMBER", end - pos_);
  }

  std::string_view keyword_type(std::string_view word) const {
    for (const Keyword& keyword : dialect_.keywords) {
      if (keyword.word == word)
        return keyword.type;
    }
    return "NAME";
  }

  // `subject` followed by blanks and the word `to`: the length of the whole phrase, if any.
  std::optional<std::size_t> subject_to_length(std::size_t word_end) const {
    std::size_t at = word_end;
    while (at < text_.size() && is_blank(text_[at]))
      ++at;
    // At least one blank is needed, and line breaks count as blanks, so the phrase may run over
    // two lines.
    if (at == word_end || text_.substr(at, 2) != "to")
      return std::nullopt;
    // `to` must be a whole word: in `subject total`, `subject` stays a plain name.
    if (at + 2 < text_.size() && is_name_char(text_[at + 2]))
      return std::nullopt;
    return at + 2 - pos_;
  }

  Token scan_word() {
    std::size_t end = pos_;
    while (end < text_.size() && is_name_char(text_[end]))
      ++end;
    const std::string_view word = text_.substr(pos_, end - pos_);
    if (dialect_.model) {
      const bool signed_type = word == "int" || word == "float";
      // The plus must touch the word: `int+` is one token, while `int +` gives INT and then PLUS.
      if (signed_type && end < text_.size() && text_[end] == '+') {
        return emit(word == "int" ? "INT_POS" : "FLOAT_POS", end + 1 - pos_);
      }
      if (word == "subject") {
        if (const auto length = subject_to_length(end))
          return emit("SUBJECT_TO", *length);
      }
    }
    return emit(keyword_type(word), word.size());
  }

  std::string_view text_;
  // A reference, so the dialect must outlive the scanner; the two passed in are constants with
  // static storage.
  const Dialect& dialect_;
  std::size_t pos_ = 0;
  std::int64_t index_ = 0;
  int line_ = 1;
};

TokenStream::TokenStream(std::unique_ptr<Scanner> scanner, TokenWatcher on_token)
    : scanner_(std::move(scanner)), on_token_(std::move(on_token)) {}
// The move constructor and the destructor are defined here because the unique_ptr needs the
// complete Scanner to delete it.
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;

bool TokenStream::next(Token& token) {
  if (!scanner_->next(token))
    return false;
  // The watcher sees a token before the caller does, and is not called for text that fails to
  // scan.
  if (on_token_)
    on_token_(token);
  return true;
}

namespace {

// `text` serves just to size the vector; the tokens come from the stream.
std::vector<Token> all_tokens(TokenStream stream, std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(estimated_token_count(text));
  Token token;
  while (stream.next(token))
    tokens.push_back(std::move(token));
  return tokens;
}

constexpr Dialect model_dialect{model_keywords, model_operators, true};
// With `model` false, `int+` in data text gives the name `int` and then fails on the plus.
constexpr Dialect data_dialect{data_keywords, data_operators, false};

} // namespace

std::vector<Token> OPLLexer::tokenize(std::string_view text) const {
  return all_tokens(stream(text), text);
}

// Invalid UTF-8 throws here, while the scanner is built; other lexical errors appear when next
// reaches them.
TokenStream OPLLexer::stream(std::string_view text, TokenWatcher on_token) const {
  return TokenStream(std::make_unique<TokenStream::Scanner>(text, model_dialect),
                     std::move(on_token));
}

std::vector<Token> OPLDataLexer::tokenize(std::string_view text) const {
  return all_tokens(stream(text), text);
}

TokenStream OPLDataLexer::stream(std::string_view text, TokenWatcher on_token) const {
  return TokenStream(std::make_unique<TokenStream::Scanner>(text, data_dialect),
                     std::move(on_token));
}

} // namespace zendro
