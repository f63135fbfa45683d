// repr() and the int()/float() conversions, exactly as Python prints and parses them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string_view>

#include "zendro/values/value.hpp"
#include "zendro/values/value_utf8.hpp"

namespace zendro {

namespace {

// Both ends are inclusive, and kPrintable must list its ranges in ascending order without
// overlaps, because is_printable finds them by binary search.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange kPrintable[] = {
#include "zendro/values/unicode_printable.inc"
};

bool is_printable(char32_t cp) {
  // The search stops at the first range that starts after cp, so only the range before it can hold
  // cp. For a cp below the whole table there is no such range, hence the begin() test ahead of
  // std::prev.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(kPrintable) && cp <= std::prev(it)->last;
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

// Printable ASCII other than the quote and the backslash: written as it is between single quotes.
bool is_plain_text(std::string_view s) {
  // A byte of 0x80 or above fails this test whether char is signed or not, so non-ASCII text goes
  // through the decoding loop of append_str_repr.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c >= ' ' && c <= '~' && c != '\'' && c != '\\'; });
}

void append_str_repr(std::string& out, std::string_view s) {
  if (is_plain_text(s)) {
    out += '\'';
    out += s;
    out += '\'';
    return;
  }
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // Double quotes are used only when they avoid escaping: it's gives "it's", while text holding
  // both kinds stays in single quotes and has its single quotes escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    // next_code_point moves i, so start is kept to copy the original bytes of a printable
    // character instead of encoding it again.
    const char32_t cp = next_code_point(s, i);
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
      out.append(s.substr(start, i - start));
    } else {
      append_escape(out, cp);
    }
  }
  out += quote;
}

} // namespace

std::string str_repr(std::string_view s) {
  std::string out;
  append_str_repr(out, s);
  return out;
}

// Lets to_chars choose the digits, then splits its output into sign, digits and exponent and lays
// them out by Python's rules. Zero needs no case of its own: -0.0 arrives as -0e+00 and leaves as
// -0.0.
std::string float_repr(double d) {
  if (std::isnan(d))
    return "nan";
  if (std::isinf(d))
    return d > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x
  char buffer[32];
  const char* end =
      std::to_chars(std::begin(buffer), std::end(buffer), d, std::chars_format::scientific).ptr;
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = scientific.front() == '-';
  const std::size_t e_pos = scientific.find('e');
  char digit_buffer[24];
  std::size_t digit_count = 0;
  // Collects the significant digits without the point: -1.2345e+02 yields 12345, and the point is
  // placed again from the exponent.
  for (char c : scientific.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
    if (c != '.')
      digit_buffer[digit_count++] = c;
  }
  const std::string_view digits(digit_buffer, digit_count);
  // from_chars accepts a minus but no plus, so a plus is skipped while a minus stays part of the
  // number.
  const std::size_t exponent_start = e_pos + (scientific[e_pos + 1] == '+' ? 2 : 1);
  int exponent = 0;
  std::from_chars(scientific.data() + exponent_start, scientific.data() + scientific.size(),
                  exponent);
  std::string out = negative ? "-" : "";
  // Exponents -4 to 15 are written positionally, the others in scientific form: 0.0001 and
  // 1000000000000000.0, but 1e-05 and 1e+16.
  if (exponent >= -5 + 1 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      // For 0.00012 the digits are 12 and the exponent is -4, so three zeros go between the point
      // and the digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // Number of digits before the point. 1500.0 has digits 15 and exponent 3, so int_len is 4
      // and two zeros plus .0 follow; 123.45 has int_len 3 and is split after 123.
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char exp_buf[16];
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp_buf;
}

namespace {

// Expects NaN or an infinity. The bare words nan and inf are not Python literals, so AsSource
// writes a call that evaluates to the value.
std::string non_finite_source(double d) {
  if (std::isnan(d))
    return "float('nan')";
  return d > 0 ? "float('inf')" : "float('-inf')";
}

// start_value passes only non-containers here. That matters because Value::repr sends containers
// back through append_repr, whereas for the kinds left to the last branch it returns directly.
void append_scalar(std::string& out, const Value& value, NonFiniteFloats non_finite) {
  if (value.is_float() && non_finite == NonFiniteFloats::AsSource &&
      !std::isfinite(value.as_double())) {
    out += non_finite_source(value.as_double());
    return;
  }
  if (value.is_str()) {
    append_str_repr(out, value.as_str());
  } else if (value.is_int()) {
    char digits[24];
    out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value.as_int()).ptr);
  } else {
    out += value.repr();
  }
}

// A container whose text is being written: its elements (or a dict's items) and the next one.
struct OpenContainer {
  // Lists and tuples set elements, dicts set items. Both point into storage owned by the value
  // being written, which must therefore stay alive and unchanged until the container is closed.
  const Value* elements = nullptr;
  const Dict::Item* items = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  const char* close = "";
};

OpenContainer open_dict(std::string& out, const Dict& dict) {
  out += '{';
  return {nullptr, dict.items().data(), dict.size(), 0, "}"};
}

// Writes a scalar whole; of a container only the opening bracket, pushing it onto `open`.
void start_value(std::string& out, const Value& value, NonFiniteFloats non_finite,
                 std::vector<OpenContainer>& open) {
  switch (value.kind()) {
  case Value::Kind::List:
    out += '[';
    open.push_back({value.items().data(), nullptr, value.size(), 0, "]"});
    return;
  case Value::Kind::Tuple:
    out += '(';
    // A one-element tuple carries its trailing comma in the closing text, giving (1,), while an
    // empty one gives ().
    open.push_back(
        {value.items().data(), nullptr, value.size(), 0, value.size() == 1 ? ",)" : ")"});
    return;
  case Value::Kind::Dict:
    open.push_back(open_dict(out, value.as_dict()));
    return;
  default:
    append_scalar(out, value, non_finite);
  }
}

// Writes the open containers to their ends, going down into their elements in a loop: a tree
// of any depth is written in one buffer without recursion.
void finish_containers(std::string& out, NonFiniteFloats non_finite,
                       std::vector<OpenContainer>& open) {
  while (!open.empty()) {
    OpenContainer& top = open.back();
    // This test comes before items is looked at, so an empty dict is closed correctly even if its
    // data pointer is null and it would otherwise look like a list.
    if (top.next == top.size) {
      out += top.close;
      open.pop_back();
      continue;
    }
    if (top.next > 0)
      out += ", ";
    // The position advances before start_value runs, because that call may push onto open and
    // reallocate it, leaving top dangling. For the same reason top is not used after the call.
    const std::size_t at = top.next++;
    if (top.items == nullptr) {
      start_value(out, top.elements[at], non_finite, open);
      continue;
    }
    const Dict::Item& item = top.items[at];
    // The key is written with a stack of its own, so open is untouched and top stays valid. This
    // call does recurse, once for each level of dict keys inside keys.
    append_repr(out, item.first, non_finite); // keys are scalars or shallow tuples
    out += ": ";
    start_value(out, item.second, non_finite, open);
  }
}

} // namespace

void append_repr(std::string& out, const Dict& dict, NonFiniteFloats non_finite) {
  std::vector<OpenContainer> open{open_dict(out, dict)};
  finish_containers(out, non_finite, open);
}

void append_repr(std::string& out, const Value& value, NonFiniteFloats non_finite) {
  std::vector<OpenContainer> open;
  // A scalar is complete after this call and leaves open empty, so finish_containers returns at
  // once.
  start_value(out, value, non_finite, open);
  finish_containers(out, non_finite, open);
}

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
  case Kind::Tuple:
  case Kind::Dict:
    break;
  }
  // Containers share the loop of append_repr. AsPrinted keeps nan and inf as Python prints them
  // inside a list.
  std::string out;
  append_repr(out, *this, NonFiniteFloats::AsPrinted);
  return out;
}

// ---- int() and float() ----

namespace {

// str.isspace(): the ASCII blanks, U+001C..U+001F, U+0085 and Unicode's space separators.
bool is_python_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the whitespace character that ends s, or 0.
std::size_t trailing_space(std::string_view s) {
  // Steps back over at most three continuation bytes to reach a possible lead byte. For x followed
  // by U+3000 (e3 80 80) start ends at 2, decoding begins at index 1, and the result is 3. The
  // check that pos reached the end rejects a character followed by stray bytes.
  std::size_t start = s.size();
  while (start > 0 && s.size() - start < 3 &&
         (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0)
    return 0;
  std::size_t pos = start - 1;
  const char32_t cp = next_code_point(s, pos);
  return pos == s.size() && is_python_space(cp) ? s.size() - (start - 1) : 0;
}

// str.strip(): Python's whitespace off both ends.
std::string_view strip(std::string_view s) {
  while (!s.empty()) {
    std::size_t pos = 0;
    if (!is_python_space(next_code_point(s, pos)))
      break;
    s.remove_prefix(pos);
  }
  // trailing_space returns 0 for an empty view as well as for a non-space, which ends the loop.
  while (const std::size_t n = trailing_space(s))
    s.remove_suffix(n);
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
    // Neighbours are read from s rather than out, so 1_000 becomes 1000 but 1__0, _1 and 1_ are
    // refused. Other characters pass unchecked, and the callers validate the result.
    const bool between_digits = i > 0 && i + 1 < s.size() &&
                                std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
                                std::isdigit(static_cast<unsigned char>(s[i + 1]));
    if (!between_digits)
      return std::nullopt;
  }
  return out;
}

// Takes at most one sign directly before a digit, so both "- 5" and "+-5" are refused. Errors
// quote the text as given, before stripping.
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
  if (body.empty() || !std::isdigit(static_cast<unsigned char>(body.front())))
    throw invalid();
  auto digits = without_underscores(body);
  if (!digits || !std::all_of(digits->begin(), digits->end(),
                              [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    throw invalid();
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude);
  // The negative range reaches one further than the positive one. On overflow from_chars leaves
  // magnitude at 0, so ec has to be tested as well as the limit.
  const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  if (ec == std::errc::result_out_of_range || magnitude > limit)
    throw OverflowError("int too large for 64 bits: " + text);
  // Negating while still unsigned lets the smallest value through: 0 - 2^63 wraps to 2^63, which
  // converts to -2^63. Negating after a signed conversion would overflow.
  return Value(negative ? static_cast<std::int64_t>(0 - magnitude)
                        : static_cast<std::int64_t>(magnitude));
}

Value int_from_float(double d) {
  if (std::isnan(d))
    throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(d))
    throw OverflowError("cannot convert float infinity to integer");
  // Rounds toward zero, so -2.7 gives -2. The upper bound is exclusive because 2^63 is itself a
  // double but does not fit, and converting an out-of-range double is undefined behaviour.
  const double t = std::trunc(d);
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

// Matches the words in any letter case after at most one sign; nullopt means the text has to be an
// ordinary number.
std::optional<double> special_float(std::string_view body) {
  std::string word = lower(body);
  double sign = 1.0;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    sign = word[0] == '-' ? -1.0 : 1.0;
    word.erase(0, 1);
  }
  if (word == "inf" || word == "infinity")
    return sign * std::numeric_limits<double>::infinity();
  // copysign is used because multiplying a NaN by -1.0 does not reliably set its sign.
  if (word == "nan")
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  return std::nullopt;
}

// Needs a digit on at least one side of the point and, after e, at least one exponent digit: "1.",
// ".5" and "1e-3" pass, while ".", "1e" and "0x1" fail.
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  // Advances the shared index i past a run of digits and returns its length.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      ++i;
    return i - from;
  };
  std::size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    if (digits() == 0)
      return false;
  }
  return i == s.size();
}

// Saturating value of a run of decimal digits.
std::int64_t saturated_digits(std::string_view digits) {
  constexpr std::int64_t kCap = 1'000'000'000;
  std::int64_t n = 0;
  for (char c : digits)
    n = std::min(kCap, n * 10 + (c - '0'));
  return n;
}

// from_chars reports both overflow and underflow as out of range; Python's float() gives
// inf for the one and 0.0 for the other. `literal` is a checked decimal literal.
double out_of_range_float(std::string_view literal) {
  const bool negative = literal.front() == '-';
  if (negative)
    literal.remove_prefix(1);
  const std::size_t e_pos = literal.find_first_of("eE");
  const std::string_view mantissa = literal.substr(0, e_pos);
  std::int64_t exponent = 0;
  if (e_pos != std::string_view::npos) {
    std::string_view e_text = literal.substr(e_pos + 1);
    const bool e_negative = !e_text.empty() && e_text.front() == '-';
    if (!e_text.empty() && (e_text.front() == '-' || e_text.front() == '+'))
      e_text.remove_prefix(1);
    exponent = e_negative ? -saturated_digits(e_text) : saturated_digits(e_text);
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  // With first_nonzero this gives the power of ten of the leading digit: 123.4 gives 3 - 0 - 1 =
  // 2, and 0.001 gives 1 - 4 = -3. A nonzero digit exists, since a zero mantissa is in range with
  // any exponent.
  const std::size_t first_nonzero = mantissa.find_first_of("123456789");
  // Decimal exponent of the leading significant digit.
  const auto position = static_cast<std::int64_t>(point) -
                        static_cast<std::int64_t>(first_nonzero) - (first_nonzero < point ? 1 : 0);
  // The sign of the sum is enough to tell the two cases apart, as out-of-range values lie hundreds
  // of powers of ten from 1: 1e400 gives 400 and so inf, 1e-400 gives 0.0.
  const double magnitude = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

Value float_from_text(const std::string& text) {
  const auto invalid = [&] {
    return ValueError("could not convert string to float: " + str_repr(text));
  };
  const std::string_view body = strip(text);
  // The words are tried first because is_decimal_literal would refuse them.
  if (auto special = special_float(body))
    return Value(*special);
  auto cleaned = without_underscores(body);
  if (!cleaned || !is_decimal_literal(*cleaned))
    throw invalid();
  // from_chars takes no leading plus. The end pointer it returns can be ignored, since
  // is_decimal_literal has already matched the whole text.
  std::string_view parse = *cleaned;
  if (!parse.empty() && parse.front() == '+')
    parse.remove_prefix(1);
  double d = 0.0;
  auto [ptr, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), d);
  if (ec == std::errc::result_out_of_range)
    d = out_of_range_float(parse);
  return Value(d);
}

} // namespace

Value to_int(const Value& v) {
  switch (v.kind()) {
  // A bool converts as a number, so True becomes 1.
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

} // namespace zendro
