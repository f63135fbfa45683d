/*
 * Cuts a text into views by looking for one break after another. split_lines takes the text before
 * each break that next_break finds and resumes behind it, while first_line needs only the first
 * position. Nothing is copied, so the text must outlive the views.
 */
#include "zendro/values/text_lines.hpp"

#include <cstddef>

namespace zendro {
namespace {

// Length in bytes of the universal line break at text[at], or 0.
std::size_t universal_break_at(std::string_view text, std::size_t at) {
  // Reading past the end gives 0, which starts no break, so the multi-byte tests below need no
  // bounds checks. The cast matters because a plain char of 0xC2 may be negative.
  auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned char c = byte(at);
  if (c == '\r')
    return byte(at + 1) == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E))
    return 1;
  if (c == 0xC2 && byte(at + 1) == 0x85)
    return 2; // U+0085
  if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
    return 3; // U+2028, U+2029
  return 0;
}

struct Break {
  std::size_t at;
  std::size_t length;
};

// The first line break at or after `from`; at == npos when there is none.
Break next_break(std::string_view text, std::size_t from, LineBreaks breaks) {
  if (breaks == LineBreaks::newline)
    return {text.find('\n', from), 1};
  for (std::size_t at = from; at < text.size(); ++at) {
    if (const std::size_t length = universal_break_at(text, at); length != 0)
      return {at, length};
  }
  return {std::string_view::npos, 0};
}

} // namespace

std::vector<std::string_view> split_lines(std::string_view text, LineBreaks breaks) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop stops once start reaches the size, so "a\nb\n" gives "a" and "b" and no empty third
  // line.
  while (start < text.size()) {
    const Break found = next_break(text, start, breaks);
    // When no break is left, found.at is npos and the huge count is cut by substr to the rest of
    // the text.
    lines.push_back(text.substr(start, found.at - start));
    if (found.at == std::string_view::npos)
      break;
    start = found.at + found.length;
  }
  return lines;
}

std::string_view first_line(std::string_view text, LineBreaks breaks) {
  return text.substr(0, next_break(text, 0, breaks).at);
}

} // namespace zendro
