#include "solverscript/python_text.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace solverscript {

using zendro::Value;

namespace {

// Python keywords, and the names the generated program defines or calls.
const std::unordered_set<std::string_view>& reserved_names() {
  static const std::unordered_set<std::string_view> names = {
      "False",      "None",     "True",      "and",    "as",        "assert",
      "async",      "await",    "break",     "class",  "continue",  "def",
      "del",        "elif",     "else",      "except", "finally",   "for",
      "from",       "global",   "if",        "import", "in",        "is",
      "lambda",     "nonlocal", "not",       "or",     "pass",      "raise",
      "return",     "try",      "while",     "with",   "yield",     "model",
      "gp",         "GRB",      "itertools", "math",   "results",   "results_container",
      "solution",   "stats",    "v",         "range",  "len",       "sum",
      "min",        "max",      "str",       "print",  "enumerate", "zip",
      "isinstance", "dict",     "list",      "tuple",  "Exception", "AttributeError"};
  return names;
}

bool is_auxiliary_name(std::string_view name) {
  for (std::string_view prefix : {"neq_flag_", "implication_flag_", "cmp_aux_"}) {
    if (name.starts_with(prefix))
      return true;
  }
  // (cmp|not|and|or|lit)_b[0-9]+_
  for (std::string_view stem : {"cmp_b", "not_b", "and_b", "or_b", "lit_b"}) {
    if (!name.starts_with(stem))
      continue;
    std::size_t pos = stem.size();
    std::size_t digits = 0;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9') {
      ++pos;
      ++digits;
    }
    if (digits > 0 && pos < name.size() && name[pos] == '_')
      return true;
  }
  return false;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void reject(const char* what, const Value& value) {
  throw zendro::ValueError(std::string(what) + value.repr());
}

} // namespace

bool is_python_name(std::string_view text) {
  if (text.empty() || !(is_ascii_letter(text[0]) || text[0] == '_'))
    return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

const std::string& checked_identifier(const Value& value) {
  if (!value.is_str())
    reject("Invalid identifier in model: ", value);
  const std::string& name = value.as_str();
  bool usable = is_python_name(name) && name[0] != '_' && name.find("__") == std::string::npos &&
                !reserved_names().contains(name) && !is_auxiliary_name(name);
  if (!usable)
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

bool rewrite_word_at(std::string_view text, std::size_t pos, std::string_view word,
                     std::string& out) {
  if (text.substr(pos, word.size()) != word)
    return false;
  if (pos > 0 && blocks_rewrite(text[pos - 1]))
    return false;
  std::size_t end = pos + word.size();
  if (end < text.size() && blocks_rewrite(text[end]))
    return false;
  out += static_cast<char>(word[0] - 'a' + 'A');
  out += word.substr(1);
  return true;
}

} // namespace

std::string capitalise_boolean_words(std::string_view program) {
  std::string out;
  out.reserve(program.size());
  bool in_comment = false;
  std::size_t pos = 0;
  while (pos < program.size()) {
    char c = program[pos];
    if (c == '\n')
      in_comment = false;
    if (!in_comment && c == '#')
      in_comment = true;
    if (!in_comment && (c == '\'' || c == '"')) {
      std::size_t end = skip_string_literal(program, pos);
      out.append(program.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (rewrite_word_at(program, pos, "true", out)) {
      pos += 4;
    } else if (rewrite_word_at(program, pos, "false", out)) {
      pos += 5;
    } else {
      out += c;
      ++pos;
    }
  }
  return out;
}

} // namespace solverscript
