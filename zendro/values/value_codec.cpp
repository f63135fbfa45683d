/*
 * Turns Value trees into text and back. Writing has two forms that share one recursive walk and
 * one string escaper: a record form that keeps tuples, key types and dict order apart, and
 * indented JSON with sorted keys, where tuples turn into lists and keys into strings. Reading is a
 * recursive descent over a single text with one cursor, and it accepts the record form, so
 * brackets, number words and escapes must change on both sides together. Writers and reader count
 * nesting the same way against one limit, and errors in the text are thrown as ValueError with a
 * line, column and character position.
 */
#include "zendro/values/value_codec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "zendro/values/ascii.hpp"
#include "zendro/values/value_utf8.hpp"

namespace zendro {

namespace {

// Bounds the recursion of the writers. The outermost container counts as level 1, as it does in
// Reader::check_nesting, so the depth that can be written is the depth that can be read.
void check_depth(int depth) {
  if (depth > kCodecMaxDepth)
    throw ValueError("nesting deeper than " + std::to_string(kCodecMaxDepth) + " levels");
}

// Expects a unit of at most 0xFFFF, which gives exactly four digits; larger code points must be
// split into two units first.
void append_u_escape(std::string& out, char32_t unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
  out += buf;
}

void append_ascii_escaped(std::string& out, char32_t cp) {
  switch (cp) {
  case '"':
    out += "\\\"";
    return;
  case '\\':
    out += "\\\\";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  case '\b':
    out += "\\b";
    return;
  case '\f':
    out += "\\f";
    return;
  default:
    break;
  }
  if (cp >= 0x20 && cp < 0x7F) {
    out += static_cast<char>(cp);
  } else if (cp < 0x10000) {
    append_u_escape(out, cp);
  } else {
    const char32_t offset = cp - 0x10000;
    append_u_escape(out, 0xD800 + (offset >> 10));
    append_u_escape(out, 0xDC00 + (offset & 0x3FF));
  }
}

// End of the run from `pos` of printable ASCII that a JSON string holds as it is.
std::size_t end_of_plain_ascii(std::string_view text, std::size_t pos) {
  // Bytes of 0x80 and above end the run whether char is signed or not: as negative numbers they
  // fail the first bound, as positive ones the second.
  while (pos < text.size() && text[pos] >= 0x20 && text[pos] < 0x7F && text[pos] != '"' &&
         text[pos] != '\\')
    ++pos;
  return pos;
}

// A JSON string with every character outside printable ASCII escaped (ensure_ascii).
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // The loop has no step of its own. Plain runs are copied whole, and next_code_point has to move
  // pos past each character that needs an escape.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t plain_end = end_of_plain_ascii(text, pos);
    out.append(text, pos, plain_end - pos);
    pos = plain_end;
    if (pos < text.size())
      append_ascii_escaped(out, next_code_point(text, pos));
  }
  out += '"';
}

// The three non-finite values need their own words because float_repr would print 'inf' and 'nan',
// which read_literal does not accept.
std::string json_float(double d) {
  if (std::isnan(d))
    return "NaN";
  if (std::isinf(d))
    return d > 0 ? "Infinity" : "-Infinity";
  return float_repr(d);
}

// Appends the form shared by both writers for none, bools, numbers and text; false for
// containers.
bool append_scalar(std::string& out, const Value& value) {
  // On false nothing has been appended, so the caller can go on to write the container from a
  // clean position.
  switch (value.kind()) {
  case Value::Kind::None:
    out += "null";
    return true;
  case Value::Kind::Bool:
    out += value.as_bool() ? "true" : "false";
    return true;
  case Value::Kind::Int:
    out += std::to_string(value.as_int());
    return true;
  case Value::Kind::Float:
    out += json_float(value.as_double());
    return true;
  case Value::Kind::Str:
    append_json_string(out, value.as_str());
    return true;
  default:
    return false;
  }
}

// The walk both writers share: scalars in their common form, the depth checked on the way into
// a container, and each container written in the Form's own way (write_dict, write_sequence).
template <class Form> class ValueWriter {
public:
  // Moves the text out, so a writer serves for one value only.
  std::string take() { return std::move(out_); }

  void write(const Value& value, int depth) {
    if (append_scalar(out_, value))
      return;
    // Checked before any bracket is written and before the recursion goes down. Here depth is the
    // number of containers around the value, hence the + 1 for the one being entered.
    check_depth(depth + 1);
    // The static cast picks the form's methods without virtual calls. It holds only if Form is the
    // class that derives from ValueWriter<Form>, and since those methods are private, each form
    // must befriend this base.
    auto& form = static_cast<Form&>(*this);
    if (value.is_dict())
      form.write_dict(value.as_dict(), depth);
    else
      form.write_sequence(value, depth);
  }

protected:
  std::string out_;
};

// ---- the lossless record form ----

class RecordWriter : public ValueWriter<RecordWriter> {
  friend class ValueWriter<RecordWriter>;

  void write_sequence(const Value& value, int depth) {
    if (value.is_tuple())
      write_tuple(value.items(), depth);
    else
      write_items(value.items(), depth, "[", "]");
  }

  void write_items(const List& items, int depth, const char* open, const char* close) {
    out_ += open;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0)
        out_ += ", ";
      write(items[i], depth + 1);
    }
    out_ += close;
  }

  // A tuple of one is written "(1,)" because Reader::read_tuple refuses "(1)". An empty tuple is
  // "()" and longer ones have no comma at the end.
  void write_tuple(const List& items, int depth) {
    write_items(items, depth, "(", items.size() == 1 ? ",)" : ")");
  }

  void write_dict(const Dict& dict, int depth) {
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : dict) {
      if (!first)
        out_ += ", ";
      first = false;
      // Keys go through write like any other value, so 1 and "1" stay different keys and a tuple
      // can be a key. Items keep the dict's insertion order.
      write(key, depth + 1);
      out_ += ": ";
      write(item, depth + 1);
    }
    out_ += '}';
  }
};

// ---- Python's json.dumps(v, indent=2, sort_keys=True, default=str) ----

std::string json_key_text(const Value& key) {
  switch (key.kind()) {
  case Value::Kind::Str:
    return key.as_str();
  case Value::Kind::None:
    return "null";
  case Value::Kind::Bool:
    return key.as_bool() ? "true" : "false";
  case Value::Kind::Int:
    return std::to_string(key.as_int());
  case Value::Kind::Float:
    return json_float(key.as_double());
  default:
    throw TypeError(std::string("keys must be str, int, float, bool or None, not ") +
                    key.type_name());
  }
}

// Sorts pointers so that no key or value is copied; they point into the dict, which must not
// change while they are in use. The keys are compared as values and not as their JSON text, so 2
// comes before 10, and a mix such as 1 and "a" raises TypeError from less.
std::vector<const Dict::Item*> sorted_items(const Dict& dict) {
  std::vector<const Dict::Item*> items;
  items.reserve(dict.size());
  for (const auto& item : dict)
    items.push_back(&item);
  std::stable_sort(items.begin(), items.end(), [](const Dict::Item* a, const Dict::Item* b) {
    return less(a->first, b->first);
  });
  return items;
}

class SortedJsonWriter : public ValueWriter<SortedJsonWriter> {
  friend class ValueWriter<SortedJsonWriter>;

  // Lists and tuples share one form here, so the difference between them is lost in this output.
  void write_sequence(const Value& value, int depth) { write_items(value.items(), depth); }

  // Starts a line at two spaces per level. Elements use depth + 1 and the closing bracket uses
  // depth, which lines it up with the line that opened it.
  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void write_items(const List& items, int depth) {
    // An empty container stays on one line; without this return it would be split over two.
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0)
        out_ += ',';
      newline(depth + 1);
      write(items[i], depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void write_dict(const Dict& dict, int depth) {
    if (dict.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const Dict::Item* item : sorted_items(dict)) {
      if (!first)
        out_ += ',';
      first = false;
      newline(depth + 1);
      append_json_string(out_, json_key_text(item->first));
      out_ += ": ";
      write(item->second, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }
};

// ---- reading ----

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns -1 for a character that is not a hex digit, which read_hex4 turns into an error.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Each read method starts with pos_ on the first character of its item and leaves it just after
// the last one. Skipping space between items is the job of the callers.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  Value read_document() {
    skip_space();
    Value value = read_value(0);
    skip_space();
    // One value must fill the whole text; anything but space after it is an error.
    if (pos_ != text_.size())
      fail("Extra data", pos_);
    return value;
  }

private:
  // Python's json error form: "<what>: line L column C (char P)", counted in code points.
  [[noreturn]] void fail(const std::string& what, std::size_t at) const {
    std::size_t line = 1, column = 1, chars = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80)
        continue;
      ++chars;
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw ValueError(what + ": line " + std::to_string(line) + " column " + std::to_string(column) +
                     " (char " + std::to_string(chars) + ")");
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // The end of the text reads as '\0', which matches no token, so callers fall through to their
  // error branch without a bounds check of their own.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool starts_with(std::string_view word) const { return text_.substr(pos_).starts_with(word); }

  void skip_space() {
    while (!at_end() && is_json_space(text_[pos_]))
      ++pos_;
  }

  bool take_word(std::string_view word) {
    if (!starts_with(word))
      return false;
    pos_ += word.size();
    return true;
  }

  // depth is the number of containers already open. Each container reader gets its own level and
  // passes that same number on to its elements.
  Value read_value(int depth) {
    switch (peek()) {
    case '"':
      return Value(read_string());
    case '[':
      return read_list(depth + 1);
    case '(':
      return read_tuple(depth + 1);
    case '{':
      return read_dict(depth + 1);
    default:
      return read_literal();
    }
  }

  Value read_literal() {
    // Words are matched as prefixes. In "nullx" the null is taken and the x is left for the
    // caller, which reports it as extra data or a missing delimiter.
    if (take_word("null"))
      return Value();
    if (take_word("true"))
      return Value(true);
    if (take_word("false"))
      return Value(false);
    if (take_word("NaN"))
      return Value(std::numeric_limits<double>::quiet_NaN());
    if (take_word("Infinity"))
      return Value(std::numeric_limits<double>::infinity());
    if (take_word("-Infinity"))
      return Value(-std::numeric_limits<double>::infinity());
    if (is_ascii_digit(peek()) ||
        (peek() == '-' && pos_ + 1 < text_.size() && is_ascii_digit(text_[pos_ + 1])))
      return read_number();
    fail("Expecting value", pos_);
  }

  std::size_t skip_digits() {
    const std::size_t from = pos_;
    while (!at_end() && is_ascii_digit(text_[pos_]))
      ++pos_;
    return pos_ - from;
  }

  // -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?, as Python's json scans numbers.
  Value read_number() {
    const std::size_t start = pos_;
    if (peek() == '-')
      ++pos_;
    // A leading zero stands alone: "01" reads as 0 and leaves the 1 behind, which the caller then
    // rejects.
    if (peek() == '0')
      ++pos_;
    else
      skip_digits();
    bool is_float = false;
    // The point is taken only with a digit after it, so "1." yields the integer 1 and leaves the
    // point unread.
    if (peek() == '.' && pos_ + 1 < text_.size() && is_ascii_digit(text_[pos_ + 1])) {
      ++pos_;
      skip_digits();
      is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      const std::size_t mark = pos_;
      ++pos_;
      if (peek() == '+' || peek() == '-')
        ++pos_;
      if (skip_digits() == 0)
        pos_ = mark;
      else
        is_float = true;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    return is_float ? read_float(literal) : read_int(literal, start);
  }

  // The nearest double, as Python's float() gives it; beyond the double range (an overflow to
  // infinity, an underflow to zero) float() itself decides.
  static Value read_float(std::string_view literal) {
    double x = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), x);
    // When the number is out of range, from_chars leaves x as it was, so x must not be used on
    // this path.
    if (ec != std::errc() || end != literal.data() + literal.size())
      return to_float(Value(literal));
    return Value(x);
  }

  Value read_int(std::string_view literal, std::size_t start) const {
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    // There is no fallback to a float: 9223372036854775807 is read, and one more is an error
    // reported at the start of the number.
    if (ec != std::errc() || end != literal.data() + literal.size())
      fail("Integer out of 64-bit range", start);
    return Value(n);
  }

  // Moves pos_ only once all four digits are good. escape_start serves just for the error
  // position.
  char32_t read_hex4(std::size_t escape_start) {
    if (pos_ + 4 > text_.size())
      fail("Invalid \\uXXXX escape", escape_start);
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(k)]);
      if (digit < 0)
        fail("Invalid \\uXXXX escape", escape_start);
      unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return unit;
  }

  // After "\u": one code point, joining a surrogate pair written as two escapes.
  char32_t read_unicode_escape() {
    const std::size_t escape_start = pos_ - 1;
    const char32_t unit = read_hex4(escape_start);
    // Only a high surrogate followed by another escape can form a pair; everything else, a lone
    // surrogate included, is returned as it stands.
    if (unit < 0xD800 || unit > 0xDBFF || !starts_with("\\u"))
      return unit;
    const std::size_t mark = pos_;
    pos_ += 2;
    const char32_t low = read_hex4(mark + 1);
    if (low >= 0xDC00 && low <= 0xDFFF)
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    // The second escape was no low surrogate, so pos_ goes back to its backslash and read_string
    // reads it again as a character of its own.
    pos_ = mark;
    return unit;
  }

  static void append_decoded(std::string& out, char32_t cp) {
    // A lone low surrogate U+DC80..U+DCFF is how Python's surrogateescape carries a byte.
    if (cp >= 0xDC80 && cp <= 0xDCFF)
      out += static_cast<char>(cp - 0xDC00);
    else
      append_code_point(out, cp);
  }

  void read_escape(std::string& out) {
    const char c = peek();
    // Steps forward even at the end of the text, where peek gave '\0'. The default case then
    // fails, and pos_ - 2 is the backslash.
    ++pos_;
    switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return;
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u':
      append_decoded(out, read_unicode_escape());
      return;
    default:
      fail("Invalid \\escape", pos_ - 2);
    }
  }

  // The cast matters where char is signed: without it, bytes of 0x80 and above would be negative
  // and be refused as control characters. As it is, UTF-8 text is copied through unchanged.
  static bool is_plain(char c) {
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
  }

  // Copies runs of plain bytes whole and stops only at a quote, an escape, a control character or
  // the end. A missing end quote is reported at the opening one.
  std::string read_string() {
    const std::size_t start = pos_++;
    std::string out;
    while (true) {
      const std::size_t run = pos_;
      while (!at_end() && is_plain(text_[pos_]))
        ++pos_;
      out.append(text_, run, pos_ - run);
      if (at_end())
        fail("Unterminated string starting at", start);
      const char c = text_[pos_];
      if (c == '"')
        break;
      if (c != '\\')
        fail("Invalid control character at", pos_);
      ++pos_;
      read_escape(out);
    }
    ++pos_;
    return out;
  }

  // Reads "item, item, ..." up to `close`; the opening bracket is at pos_. Only a tuple of
  // one, "(a,)", may end in a comma; the result says whether it did.
  template <typename ReadItem> bool read_items(char close, ReadItem read_item) {
    ++pos_;
    skip_space();
    std::size_t count = 0;
    bool trailing_comma = false;
    while (peek() != close) {
      if (count > 0) {
        if (peek() != ',')
          fail("Expecting ',' delimiter", pos_);
        ++pos_;
        skip_space();
        // The count must be exactly 1, so "(1,2,)" and "[1,]" go on to read_item, which fails on
        // the closing bracket. At the end of the text the loop also ends in an error, either here
        // or in read_item.
        if (close == ')' && count == 1 && peek() == close) {
          trailing_comma = true;
          break;
        }
      }
      read_item();
      ++count;
      skip_space();
    }
    ++pos_;
    return trailing_comma;
  }

  Value read_list(int depth) {
    check_nesting(depth);
    List items;
    read_items(']', [&] { items.push_back(read_value(depth)); });
    return Value::list(std::move(items));
  }

  Value read_tuple(int depth) {
    check_nesting(depth);
    List items;
    const bool trailing_comma = read_items(')', [&] { items.push_back(read_value(depth)); });
    // "(5)" is refused, not read as a bare 5. pos_ is already past the bracket, so pos_ - 1 points
    // at it, where the comma was due.
    if (items.size() == 1 && !trailing_comma)
      fail("Expecting ',' delimiter", pos_ - 1);
    return Value::tuple(std::move(items));
  }

  Value read_dict(int depth) {
    check_nesting(depth);
    // Members are gathered first and handed to Dict in one go, which settles repeated keys: {1:
    // "a", 1.0: "b"} becomes one item with key 1 and value "b".
    std::vector<Dict::Item> members;
    read_items('}', [&] { members.push_back(read_member(depth)); });
    return Value::dict(Dict(std::move(members)));
  }

  Dict::Item read_member(int depth) {
    const std::size_t key_start = pos_;
    // Also catches a comma before the closing brace, as in {"a": 1,}, because read_items calls in
    // here after every comma.
    if (peek() == '}' || at_end())
      fail("Expecting property name enclosed in double quotes", pos_);
    // A key may be any hashable value, not just a string, to match RecordWriter::write_dict. The
    // check comes before the Dict is built so that the error can name the key's position.
    Value key = read_value(depth);
    if (!key.hashable())
      fail(std::string("Unhashable key of type '") + key.type_name() + "'", key_start);
    skip_space();
    if (peek() != ':')
      fail("Expecting ':' delimiter", pos_);
    ++pos_;
    skip_space();
    return {std::move(key), read_value(depth)};
  }

  // Called before read_items moves on, so pos_ still marks the bracket that goes too deep.
  void check_nesting(int depth) const {
    if (depth > kCodecMaxDepth)
      fail("Nesting deeper than " + std::to_string(kCodecMaxDepth) + " levels", pos_);
  }

  // A view, not a copy: the text must outlive the reader. Strings that are read get their own
  // storage.
  std::string_view text_;
  std::size_t pos_ = 0;
};

} // namespace

// Raises ValueError when the value is nested too deep; the partial text is dropped with the
// writer.
std::string encode(const Value& value) {
  RecordWriter writer;
  writer.write(value, 0);
  return writer.take();
}

Value decode(std::string_view text) {
  return Reader(text).read_document();
}

// Meant for output, not for a round trip: decode would give back lists for tuples and string keys
// for numeric ones.
std::string json_dumps_sorted(const Value& value) {
  SortedJsonWriter writer;
  writer.write(value, 0);
  return writer.take();
}

} // namespace zendro
