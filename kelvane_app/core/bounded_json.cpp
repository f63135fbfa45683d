/*
 * Checks and builds JSON documents, and blanks out tokens the parser would refuse. Before a parse,
 * a flat scan counts bracket depth and throws while nothing has been built; the parser's events
 * then drive a stack of open containers, where a key picks the slot, the next value fills it, and
 * an object receives its members only when it ends. Separately, another scan walks the raw text
 * with its own small readers for numbers and strings, and overwrites the refused tokens in a copy
 * of equal length. That scan reports no syntax errors.
 */
#include "kelvane_app/core/bounded_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvane {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns `at` itself when no digit stands there, which number_end takes for a missing fraction or
// exponent.
std::size_t digits_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) {
    ++at;
  }
  return at;
}

// The end of the JSON number at `at`; none when the text there is not one.
std::optional<std::size_t> number_end(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '-') {
    ++at;
  }
  if (at == text.size() || !is_digit(text[at])) {
    return std::nullopt;
  }
  // A leading zero stands alone, as in JSON's grammar: in "012" the number ends after the "0".
  at = text[at] == '0' ? at + 1 : digits_end(text, at);
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = digits_end(text, at + 1);
    if (fraction == at + 1) {
      return std::nullopt;
    }
    at = fraction;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    const std::size_t exponent = digits_end(text, at);
    if (exponent == at) {
      return std::nullopt;
    }
    at = exponent;
  }
  return at;
}

// A number is past a double's range when from_chars finds it out of range and its first
// significant digit stands at a positive power of ten; one out of range below that reads as
// zero.
bool is_past_double(std::string_view number) {
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
      std::errc::result_out_of_range) {
    return false;
  }
  // Without an exponent, `e` is the number's length: the mantissa is then the whole number and the
  // loop below has nothing to read.
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  long long exponent = 0;
  for (char c : number.substr(std::min(e + 1, number.size()))) {
    if (is_digit(c)) {
      // The cap keeps a long run of exponent digits from overflowing; a sign is passed over here
      // and applied afterwards.
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
  }
  if (e + 1 < number.size() && number[e + 1] == '-') {
    exponent = -exponent;
  }
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) {
    return false;
  }
  // The power of ten of the first significant digit, before the exponent: 2 for "123", -3 for
  // "0.001". So "0.001e400" gives -3 + 400 = 397 and is past the range, while "1e-400" gives -400
  // and is not.
  const auto power = first < point ? static_cast<long long>(point - first - 1)
                                   : -static_cast<long long>(first - point);
  return power + exponent > 0;
}

// The code unit of the escape "\uXXXX" at `at`; none when the text there is no such escape.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
    return std::nullopt;
  }
  unsigned unit = 0;
  for (char c : text.substr(at + 2, 4)) {
    const int digit = is_digit(c)              ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// UTF-16 writes a character above U+FFFF as a unit of this range followed by one of the low range;
// either one without the other stands for no character.
bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

struct StringToken {
  std::size_t end; // past the closing quote, or the text's end
  bool lone_surrogate = false;
};

// The text whose opening quote is at `at`. A surrogate escape is lone as nlohmann's parser
// finds it: a low one not after a high one, a high one not followed by an escape of a low one
// (a following "\u" that is no escape is a syntax error, not a lone surrogate).
StringToken scan_string(std::string_view text, std::size_t at) {
  StringToken token{text.size()};
  // The runs between escapes are skipped by memchr: each byte is searched once for a quote
  // (again only past an escaped one) and once for a backslash.
  std::size_t quote = at;
  std::size_t i = at + 1;
  for (;;) {
    if (quote < i) {
      quote = std::min(text.find('"', i), text.size());
    }
    const std::size_t escape = std::min(text.substr(0, quote).find('\\', i), quote);
    if (escape == quote) {
      token.end = std::min(quote + 1, text.size());
      return token;
    }
    i = escape;
    const std::optional<unsigned> unit = escaped_unit(text, i);
    if (!unit) {
      // Steps over the backslash and the byte after it, so an escaped quote does not end the
      // string and the second of two backslashes starts no escape.
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<unsigned> next = escaped_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 12;
        continue;
      }
      token.lone_surrogate = token.lone_surrogate || next || text.substr(i + 6, 2) != "\\u";
    } else if (is_low_surrogate(*unit)) {
      token.lone_surrogate = true;
    }
    i += 6;
  }
}

// Tells a member name from a value by the colon after it, since null may replace a value but not a
// name.
bool is_name(std::string_view text, std::size_t after) {
  while (after < text.size() && is_json_space(text[after])) {
    ++after;
  }
  return after < text.size() && text[after] == ':';
}

// Writes `token` over the text's [at, end), padded with spaces.
void write_over(MarkedJson& marked, std::string_view text, std::size_t at, std::size_t end,
                std::string_view token) {
  if (!marked.rewritten) {
    marked.rewritten.emplace(text);
  }
  // The range keeps its length, so offsets found in `text` also hold in the copy for later tokens.
  // The token must fit the range: even a short number past the limit, such as "2e308", has five
  // bytes for the four of "null".
  marked.rewritten->replace(at, end - at, end - at, ' ');
  marked.rewritten->replace(at, token.size(), token);
}

} // namespace

JsonDocumentBuilder::Open::Open(Json* value) : value_(value) {}

bool JsonDocumentBuilder::Open::is_array() const {
  return value_->is_array();
}

JsonDocumentBuilder::Json& JsonDocumentBuilder::Open::append(Json value) {
  return value_->emplace_back(std::move(value));
}

// The reference points into `members_` and holds only until another member is added to this
// object.
JsonDocumentBuilder::Json& JsonDocumentBuilder::Open::member(std::string name) {
  if (std::optional<std::size_t> at = position_of(name)) {
    return members_[*at].second;
  }
  // The ninth distinct name brings in the hash: the eight members before it are indexed first,
  // because position_of relies on the hash alone once it has an entry.
  if (positions_.empty() && members_.size() == kScannedMembers) {
    index_members();
  }
  if (!positions_.empty()) {
    // Done before the member is added: the size is still the new member's index, and the name has
    // not been moved away yet.
    positions_.emplace(name, members_.size());
  }
  return members_.emplace_back(std::move(name), nullptr).second;
}

void JsonDocumentBuilder::Open::move_members_in() {
  auto& object = value_->get_ref<Json::object_t&>();
  object.reserve(members_.size());
  for (auto& [name, value] : members_) {
    // Appends without looking for an equal name, which keeps names unique only because member()
    // has already merged the repeated ones.
    object.emplace_back(std::move(name), std::move(value));
  }
}

std::optional<std::size_t> JsonDocumentBuilder::Open::position_of(const std::string& name) const {
  if (!positions_.empty()) {
    auto found = positions_.find(name);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
  }
  for (std::size_t at = 0; at < members_.size(); ++at) {
    if (members_[at].first == name) {
      return at;
    }
  }
  return std::nullopt;
}

void JsonDocumentBuilder::Open::index_members() {
  for (std::size_t at = 0; at < members_.size(); ++at) {
    positions_.emplace(members_[at].first, at);
  }
}

bool JsonDocumentBuilder::key(std::string& name) {
  // Stays valid until the value is complete, since this object gets no other member before then,
  // even while a nested container is being read.
  next_ = &open_.back().member(name);
  return true;
}

bool JsonDocumentBuilder::end_object() {
  open_.back().move_members_in();
  open_.pop_back();
  return true;
}

// Unlike an object's members, the elements went into the array as they were read, so nothing is
// left to hand over.
bool JsonDocumentBuilder::end_array() {
  open_.pop_back();
  return true;
}

JsonDocumentBuilder::Json& JsonDocumentBuilder::place_value(Json value) {
  if (open_.empty()) {
    return root_ = std::move(value);
  }
  if (open_.back().is_array()) {
    return open_.back().append(std::move(value));
  }
  return *next_ = std::move(value);
}

bool JsonDocumentBuilder::open(Json container) {
  // The empty container is put in its final place first and filled through a pointer to it. Its
  // parent takes no further value until it is closed, so the parent does not move it meanwhile.
  open_.emplace_back(&place_value(std::move(container)));
  return true;
}

std::size_t json_nesting_depth(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // A depth of exactly max_depth passes: with 64, the 65th bracket open at once throws.
      if (++depth > max_depth) {
        throw JsonTooDeep("nested deeper than " + std::to_string(max_depth) + " levels");
      }
      deepest = std::max(deepest, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero, so a stray closing bracket cannot wrap the unsigned count.
      --depth;
    }
  }
  return deepest;
}

nlohmann::ordered_json parse_bounded_json(std::string_view text, std::size_t max_depth) {
  // Called for its exception alone; it has to come before the parser builds anything.
  json_nesting_depth(text, max_depth);
  nlohmann::ordered_json document;
  JsonDocumentBuilder builder(document);
  // The returned flag carries no news here: the builder's events return true, and a syntax error
  // leaves as an exception.
  nlohmann::ordered_json::sax_parse(text, &builder);
  return document;
}

MarkedJson mark_unreadable_tokens(std::string_view text) {
  MarkedJson marked;
  std::size_t nulls = 0;
  std::size_t names = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const StringToken token = scan_string(text, i);
      const bool name = is_name(text, token.end);
      if (token.lone_surrogate && name) {
        marked.names.push_back(names);
        write_over(marked, text, i, token.end, "\"\"");
      } else if (token.lone_surrogate) {
        // The ordinal counts the nulls of the rewritten text, those already there included: in
        // [null, 1e400] the number is recorded as 1.
        marked.values.emplace_back(nulls++, UnreadableToken::lone_surrogate);
        write_over(marked, text, i, token.end, "null");
      }
      names += name ? 1 : 0;
      i = token.end;
    } else if (c == '-' || is_digit(c)) {
      const std::optional<std::size_t> end = number_end(text, i);
      if (end && is_past_double(text.substr(i, *end - i))) {
        marked.values.emplace_back(nulls++, UnreadableToken::number_too_large);
        write_over(marked, text, i, *end, "null");
      }
      // A "-" or digit that starts no number is passed by one byte, so the scan still moves on and
      // the parser meets the error itself.
      i = end ? *end : i + 1;
    } else if (text.substr(i, 4) == "null") {
      ++nulls;
      i += 4;
    } else {
      ++i;
    }
  }
  return marked;
}

} // namespace kelvane
