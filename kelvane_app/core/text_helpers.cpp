/*
 * Trims, counts and cuts UTF-8 text without splitting its characters. The ASCII trims look at
 * single bytes, which is enough because no byte of a longer sequence has an ASCII value. The
 * Unicode trims decode one character at a time from either end and stop at the first that is no
 * white space; the two-sided versions cut the front and leave the end to their one-sided partners.
 */
#include "kelvane_app/core/text_helpers.hpp"

#include "kelvane_app/core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace kelvane {
namespace {

constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// The white-space characters of Python's str.isspace.
bool is_python_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

// The bytes one step takes: a sequence, or a byte that starts none with up to three after it.
std::size_t sequence_length(unsigned char lead) {
  const std::size_t length = utf8_sequence_length(lead);
  return length == 0 ? 4 : length;
}

// The code point of text[start, end); U+FFFD unless those bytes are exactly one sequence.
std::uint32_t code_point(std::string_view text, std::size_t start, std::size_t end) {
  auto lead = static_cast<unsigned char>(text[start]);
  std::size_t length = end - start;
  // A sequence cut short by the end of the text fails here. U+FFFD is no white space, so trimming
  // stops at it.
  if (length != sequence_length(lead)) {
    return 0xfffd;
  }
  std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = start + 1; i < end; ++i) {
    if (!is_utf8_continuation(static_cast<unsigned char>(text[i]))) {
      return 0xfffd;
    }
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return code;
}

// Where the white space at the start of the text ends.
std::size_t leading_space_end(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end =
        std::min(text.size(), start + sequence_length(static_cast<unsigned char>(text[start])));
    if (!is_python_space(code_point(text, start, end))) {
      break;
    }
    start = end;
  }
  return start;
}

// Where the white space at the end of the text starts.
std::size_t trailing_space_start(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes to the lead byte. For "a" and a no-break
    // space (C2 A0) it goes from A0 to C2, and the pair decodes to 0xA0.
    while (start > 0 && end - start < 4 &&
           is_utf8_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    if (!is_python_space(code_point(text, start, end))) {
      break;
    }
    end = start;
  }
  return end;
}

} // namespace

std::string strip(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiSpace);
  return first == std::string_view::npos ? "" : rstrip(text.substr(first));
}

std::string rstrip(std::string_view text) {
  const auto last = text.find_last_not_of(kAsciiSpace);
  return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::string strip_unicode_space(std::string_view text) {
  return rstrip_unicode_space(text.substr(leading_space_end(text)));
}

std::string rstrip_unicode_space(std::string_view text) {
  return std::string(text.substr(0, trailing_space_start(text)));
}

std::size_t code_point_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return !is_utf8_continuation(static_cast<unsigned char>(c));
  }));
}

std::size_t slice_end(std::string_view text, std::size_t from, std::size_t most) {
  // Needs `from` to be at most text.size(), as the subtraction would wrap otherwise.
  if (text.size() - from <= most) {
    return text.size();
  }
  const std::size_t limit = from + most;
  // The search starts at the last byte that fits, so a line feed there still counts. In "ab\ncdef"
  // with `from` 0 and `most` 5, the slice ends at 3.
  const std::size_t line_feed = text.rfind('\n', limit - 1);
  if (line_feed != std::string_view::npos && line_feed >= from) {
    return line_feed + 1;
  }
  std::size_t end = limit;
  // Here `limit` is below text.size(), so text[end] exists. Stopping at from + 1 keeps the slice
  // from being empty, so a caller that walks by slices moves on.
  while (end > from + 1 && is_utf8_continuation(static_cast<unsigned char>(text[end]))) {
    --end;
  }
  return end;
}

std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

} // namespace kelvane
