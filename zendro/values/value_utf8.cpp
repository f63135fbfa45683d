/*
 * Converts between UTF-8 bytes and code points one character at a time, without ever failing on
 * bad input. Decoding looks up the lead byte's shape, checks length and second byte, then folds in
 * the continuation bytes; a failed check yields a single escaped byte. Encoding does not reverse
 * that escape: U+DC80 is written as ed b2 80, not as the byte 80.
 */
#include "zendro/values/value_utf8.hpp"

namespace zendro {

namespace {

struct SequenceShape {
  int continuation_bytes;
  unsigned char second_min; // tighter bounds on the second byte rule out overlong forms
  unsigned char second_max; // and code points beyond U+10FFFF
};

// Well-formed UTF-8 (RFC 3629), except that surrogates are allowed after 0xED.
bool shape_of(unsigned char lead, SequenceShape& shape) {
  if (lead >= 0xC2 && lead <= 0xDF)
    shape = {1, 0x80, 0xBF};
  else if (lead == 0xE0)
    shape = {2, 0xA0, 0xBF};
  else if (lead >= 0xE1 && lead <= 0xEF)
    shape = {2, 0x80, 0xBF};
  else if (lead == 0xF0)
    shape = {3, 0x90, 0xBF};
  else if (lead >= 0xF1 && lead <= 0xF3)
    shape = {3, 0x80, 0xBF};
  else if (lead == 0xF4)
    shape = {3, 0x80, 0x8F};
  else
    return false;
  return true;
}

} // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  SequenceShape shape{};
  // The length test must come first, as it guards the reads of byte(pos + 1).
  const bool valid = shape_of(lead, shape) &&
                     pos + static_cast<std::size_t>(shape.continuation_bytes) < text.size() &&
                     byte(pos + 1) >= shape.second_min && byte(pos + 1) <= shape.second_max;
  if (!valid) {
    // Only the lead byte is consumed, so the bytes after it are decoded afresh.
    ++pos;
    return 0xDC00 + lead;
  }
  // The mask keeps the lead's payload bits: e2 82 ac starts with 2, then becomes 0x82 and finally
  // 0x20ac.
  char32_t cp = lead & (0x3F >> shape.continuation_bytes);
  for (int k = 1; k <= shape.continuation_bytes; ++k) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return 0xDC00 + lead;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  pos += static_cast<std::size_t>(shape.continuation_bytes) + 1;
  return cp;
}

void append_code_point(std::string& out, char32_t cp) {
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

} // namespace zendro
