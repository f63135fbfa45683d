// repr() and the int()/float() conversions, exactly as Python prints and parses them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "zendro/value.hpp"

namespace zendro {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kPrintable[] = {
#include "zendro/unicode_printable.inc"
};

// Finds the first range that starts after cp; the range just before it is then the only one that
// can hold cp. This needs the table sorted by first code point and free of overlaps. A cp below
// the first range has no predecessor and is not printable.
bool is_printable(char32_t cp) {
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(kPrintable) && cp <= std::prev(it)->last;
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes decode as themselves (U+DC80.., as
// Python's surrogateescape would show them).
char32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  // The lead byte's high bits give the number of continuation bytes. A stray continuation byte
  // (0x80 to 0xBF) or a lead from 0xF8 up matches no pattern and gives -1.
  const int extra = lead < 0x80 ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xE  ? 2
                    : (lead >> 3) == 0x1E ? 3
                                          : -1;
  // A sequence cut off by the end of the text is treated as an invalid byte, which keeps the loop
  // below from reading past the end. The added (extra == 0) makes the length test false for ASCII,
  // so a final plain character still passes.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0)) {
    ++i;
    return 0xDC00 + lead;
  }
  // The mask keeps the payload bits of the lead byte. For C3 A9, the lead gives 0x03, and shifting
  // it by six and adding 0x29 gives U+00E9.
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    // Only the lead byte is consumed when a continuation byte is wrong, so the next call starts at
    // the byte after it: C3 41 yields U+DCC3 and then "A".
    if ((byte(i + static_cast<std::size_t>(k)) & 0xC0) != 0x80) {
      ++i;
      return 0xDC00 + lead;
    }
    cp = (cp << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void append_escape(std::string& out, char32_t cp) {
  char buf[16];
  if (cp < 0x100)
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
  else if (cp < 0x10000)
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
  else
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
  out += buf;
}

void append_utf8(std::string& out, std::string_view s, std::size_t from, std::size_t to) {
  out.append(s.substr(from, to - from));
}

}  // namespace

std::string str_repr(std::string_view s) {
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only when the text has a single quote and no double quote. With both
  // present, single quotes enclose the text and the inner ones are escaped in the loop.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    // The call moves i past the character, so start to i marks its original bytes, which are
    // copied as they are when the character is printable.
    const char32_t cp = decode_utf8(s, i);
    if (cp == static_cast<char32_t>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      append_escape(out, cp);
    } else if (is_printable(cp)) {
      append_utf8(out, s, start, i);
    } else {
      append_escape(out, cp);
    }
  }
  out += quote;
  return out;
}

std::string float_repr(double d) {
  // NaN and infinity must leave early, because the code below expects digits and an exponent in
  // the text.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, end);
  const bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  const auto e_pos = sci.find('e');
  std::string digits = sci.substr(0, e_pos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string out = negative ? "-" : "";
  // Exponents from -4 to 15 are written in plain notation: 0.0001 stays as it is, while 0.00001
  // becomes 1e-05 and 1e16 becomes 1e+16.
  if (exponent >= -5 + 1 && exponent < 16) {
    if (exponent < 0) {
      // The exponent counts the zeros after the point: 0.0025 has digits "25" and exponent -3, so
      // two zeros precede them.
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      // The integer part needs exponent + 1 digits. For 1500 the digits "15" are padded to four
      // and ".0" is added, which keeps the text recognisable as a float; for 12.5 the digits "125"
      // are split after two.
      if (digits.size() <= int_len) {
        out += digits + std::string(int_len - digits.size(), '0') + ".0";
      } else {
        out += digits.substr(0, int_len) + "." + digits.substr(int_len);
      }
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  char exp_buf[16];
  // The exponent has a sign and at least two digits, as in 1.5e-07 or 1e+100.
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_buf;
}

namespace {

template <typename Range>
std::string join_repr(const Range& items, const char* open, const char* close) {
  std::string out = open;
  bool first = true;
  for (const Value& item : items) {
    if (!first) out += ", ";
    first = false;
    out += item.repr();
  }
  return out + close;
}

}  // namespace

// Containers call repr() on their elements, so nested strings appear quoted and nested containers
// are written in full.
std::string Value::repr() const {
  switch (kind()) {
  case Kind::None:
    return "None";
  case Kind::Bool:
    return as_bool() ? "True" : "False";
  case Kind::Int:
    return std::to_string(as_int());
  case Kind::Float:
    return float_repr(as_double());
  case Kind::Str:
    return str_repr(as_str());
  case Kind::List:
    return join_repr(items(), "[", "]");
  case Kind::Tuple:
    // A tuple of one element needs the trailing comma, since (1) in Python is just the number 1.
    return items().size() == 1 ? "(" + items()[0].repr() + ",)" : join_repr(items(), "(", ")");
  case Kind::Dict: {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : as_dict()) {
      if (!first) out += ", ";
      first = false;
      out += key.repr() + ": " + value.repr();
    }
    return out + "}";
  }
  }
  return {};
}

// ---- int() and float() ----

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Removes single underscores between digits; nullopt when they are misplaced.
std::optional<std::string> without_underscores(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') {
      out += s[i];
      continue;
    }
    // Both neighbours must be digits, so "1_000" becomes "1000", while "_1", "1_" and "1__0" are
    // refused.
    const bool between_digits = i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
                                std::isdigit(static_cast<unsigned char>(s[i + 1]));
    if (!between_digits) return std::nullopt;
  }
  return out;
}

Value int_from_text(const std::string& text) {
  const auto invalid = [&] {
    return ValueError("invalid literal for int() with base 10: " + str_repr(text));
  };
  std::string_view body = strip(text);
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // After the sign the first character must be a digit, which rejects an empty text, a lone sign
  // and a second sign as in "+-1".
  if (body.empty() || !std::isdigit(static_cast<unsigned char>(body.front()))) throw invalid();
  auto digits = without_underscores(body);
  if (!digits || !std::all_of(digits->begin(), digits->end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    throw invalid();
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude);
  // The negative side reaches one further than the positive, so the magnitude is parsed unsigned
  // and compared with the limit for its sign. The error code must be tested too, because
  // from_chars leaves magnitude at 0 when the digits do not fit 64 bits.
  const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (ec == std::errc::result_out_of_range || magnitude > limit)
    throw OverflowError("int too large for 64 bits: " + text);
  // Negating while still unsigned avoids signed overflow: for 9223372036854775808 the subtraction
  // wraps to the same bits, which convert to the smallest 64-bit integer.
  return Value(negative ? static_cast<std::int64_t>(0 - magnitude)
                        : static_cast<std::int64_t>(magnitude));
}

Value int_from_float(double d) {
  if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
  const double t = std::trunc(d);
  // The upper test uses >= because the largest 64-bit integer has no exact double; the nearest is
  // 2^63, already one too many. The lower bound -2^63 is exact and allowed. Casting a value
  // outside these bounds would be undefined.
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
    throw OverflowError("int too large for 64 bits: " + float_repr(d));
  return Value(static_cast<std::int64_t>(t));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<double> special_float(std::string_view body) {
  std::string word = lower(body);
  double sign = 1.0;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    sign = word[0] == '-' ? -1.0 : 1.0;
    word.erase(0, 1);
  }
  if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
  // The sign is put on with copysign, so "-nan" gives a NaN whose sign bit is set.
  if (word == "nan") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  return std::nullopt;
}

bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i - from;
  };
  // Digits on either side of the point count together, so "1." and ".5" pass and "." does not.
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // The whole text must have been used, which refuses trailing characters as in "1.5x".
  return i == s.size();
}

Value float_from_text(const std::string& text) {
  const auto invalid = [&] {
    return ValueError("could not convert string to float: " + str_repr(text));
  };
  const std::string_view body = strip(text);
  // Words such as "inf" are tried first, since the decimal check below would refuse them.
  if (auto special = special_float(body)) return Value(*special);
  auto cleaned = without_underscores(body);
  if (!cleaned || !is_decimal_literal(*cleaned)) throw invalid();
  std::string_view parse = *cleaned;
  // from_chars accepts a leading minus but no plus, so the plus is removed.
  if (!parse.empty() && parse.front() == '+') parse.remove_prefix(1);
  double d = 0.0;
  auto [ptr, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives inf, underflow gives 0, as Python's float() does.
    d = std::strtod(cleaned->c_str(), nullptr);
  }
  return Value(d);
}

}  // namespace

// A float is cut toward zero, so -2.7 gives -2, while text must be a whole number: "2.7" raises
// ValueError.
Value to_int(const Value& v) {
  switch (v.kind()) {
  case Value::Kind::Bool:
  case Value::Kind::Int:
    return Value(v.as_int());
  case Value::Kind::Float:
    return int_from_float(v.as_double());
  case Value::Kind::Str:
    return int_from_text(v.as_str());
  default:
    throw TypeError(std::string("int() argument must be a string, a bytes-like object or a real "
                                "number, not '") +
                    v.type_name() + "'");
  }
}

Value to_float(const Value& v) {
  switch (v.kind()) {
  case Value::Kind::Bool:
  case Value::Kind::Int:
  case Value::Kind::Float:
    return Value(v.as_double());
  case Value::Kind::Str:
    return float_from_text(v.as_str());
  default:
    throw TypeError(std::string("float() argument must be a string or a real number, not '") +
                    v.type_name() + "'");
  }
}

}  // namespace zendro
