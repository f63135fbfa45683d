#include "solverscript/python_text.hpp"

#include <algorithm>
#include <cmath>

#include "zendro/values/ascii.hpp"
#include "zendro/values/python_identifier.hpp"

namespace solverscript {

using zendro::is_ascii_digit;
using zendro::is_ascii_letter;
using zendro::is_python_name;
using zendro::Value;

namespace {

[[noreturn]] void reject(const char* what, const Value& value) {
  throw zendro::ValueError(std::string(what) + value.repr());
}

} // namespace

const std::string& checked_identifier(const Value& value) {
  if (!value.is_str())
    reject("Invalid identifier in model: ", value);
  const std::string& name = value.as_str();
  if (!is_python_name(name) || is_reserved_python_name(name))
    reject("Invalid identifier in model: ", value);
  return name;
}

const std::string& checked_field_name(const Value& value) {
  if (!value.is_str() || !is_python_name(value.as_str())) {
    reject("Invalid field name in model: ", value);
  }
  return value.as_str();
}

std::string number_text(const Value& value) {
  bool finite_float = value.is_float() && std::isfinite(value.as_double());
  if (!(value.is_int() || value.is_bool() || finite_float)) {
    reject("Invalid number in model: ", value);
  }
  return value.str();
}

std::string float_text(double value) {
  return Value(value).str();
}

const std::string& checked_operator(const Value& value, std::span<const std::string_view> allowed) {
  if (!value.is_str() ||
      std::find(allowed.begin(), allowed.end(), value.as_str()) == allowed.end()) {
    reject("Unsupported operator in model: ", value);
  }
  return value.as_str();
}

namespace {

// A neighbour that keeps a word from being rewritten: a word character, a quote or a backslash.
// Bytes of non-ASCII characters count as word characters.
bool blocks_rewrite(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '"' ||
         c == '\'' || c == '\\';
}

// Position just past the string literal that opens at `start` (a quote character).
std::size_t skip_string_literal(std::string_view text, std::size_t start) {
  char quote = text[start];
  std::size_t pos = start + 1;
  while (pos < text.size() && text[pos] != quote && text[pos] != '\n') {
    pos += text[pos] == '\\' ? 2 : 1;
  }
  return std::min(pos + 1, text.size());
}

// `word` stands at `pos` with nothing next to it that keeps it from being rewritten.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.substr(pos, word.size()) != word)
    return false;
  if (pos > 0 && blocks_rewrite(text[pos - 1]))
    return false;
  std::size_t end = pos + word.size();
  return end >= text.size() || !blocks_rewrite(text[end]);
}

} // namespace

// The text between rewrites is copied a stretch at a time.
std::string capitalise_boolean_words(std::string_view program) {
  std::string out;
  out.reserve(program.size());
  bool in_comment = false;
  std::size_t copied = 0; // program[0, copied) is in `out`
  std::size_t pos = 0;
  while (pos < program.size()) {
    char c = program[pos];
    if (c == '\n')
      in_comment = false;
    if (!in_comment && c == '#')
      in_comment = true;
    if (!in_comment && (c == '\'' || c == '"')) {
      pos = skip_string_literal(program, pos);
      continue;
    }
    const std::string_view word = c == 't' ? "true" : "false";
    if ((c == 't' || c == 'f') && word_at(program, pos, word)) {
      out.append(program.substr(copied, pos - copied));
      out += static_cast<char>(word[0] - 'a' + 'A');
      out += word.substr(1);
      pos += word.size();
      copied = pos;
      continue;
    }
    ++pos;
  }
  out.append(program.substr(copied));
  return out;
}

} // namespace solverscript
