/*
 * Shortens or breaks utf-8 text for display without splitting a character's bytes. The limit is
 * counted in bytes for the console, in characters for short texts and line breaks, and in measured
 * width for elided ones. Characters are counted by the bytes that do not continue a sequence, and
 * the cuts by character or width take their byte offsets from one shared helper.
 */
#include "kelvane_app/core/display_text.hpp"

#include "kelvane_app/core/utf8.hpp"

#include <cstdio>

namespace kelvane {
namespace {

bool continues_sequence(char byte) {
  return is_utf8_continuation(static_cast<unsigned char>(byte));
}

// Byte offset where the character after the first count characters starts, or npos.
std::size_t byte_after_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t byte = 0; byte < text.size(); ++byte) {
    if (continues_sequence(text[byte])) {
      continue;
    }
    if (seen == count) {
      return byte;
    }
    ++seen;
  }
  // Also the answer when the text has exactly `count` characters, so npos means that the text
  // fits.
  return std::string_view::npos;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) {
    count += continues_sequence(byte) ? 0 : 1;
  }
  return count;
}

// The text's start of at most limit bytes, ending after its last line feed there when that
// keeps at least half of them, and never inside a utf-8 sequence.
std::string_view leading_part(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  // Searching from limit - 1 keeps the line feed itself within the limit; a limit of 0 is set
  // apart because the subtraction would wrap. With a limit of 10, a line feed at index 4 keeps 5
  // bytes and is used, one at index 3 is not.
  std::size_t line_end = limit == 0 ? std::string_view::npos : text.rfind('\n', limit - 1);
  if (line_end != std::string_view::npos && line_end + 1 >= limit / 2) {
    return text.substr(0, line_end + 1);
  }
  std::size_t end = limit;
  while (end > 0 && continues_sequence(text[end])) {
    --end;
  }
  return text.substr(0, end);
}

// "12.3 MB"
std::string megabytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1u << 20));
  return text;
}

} // namespace

std::string cut_for_console(std::string_view text, std::string_view what, std::string_view ending) {
  std::string_view shown = leading_part(text, CONSOLE_TEXT_LIMIT);
  if (shown.size() == text.size()) {
    return std::string(text);
  }
  // The added line feeds leave one blank line before the note. The note opens a bracket and does
  // not close it; that is left to `ending`.
  return std::string(shown) + (shown.ends_with('\n') ? "\n" : "\n\n") + "[Only the first " +
         megabytes(shown.size()) + " of this " + megabytes(text.size()) + " " + std::string(what) +
         " is shown here" + std::string(ending);
}

std::string shortened_for_display(std::string_view text, std::size_t limit) {
  if (limit == 0 || byte_after_characters(text, limit) == std::string_view::npos) {
    return std::string(limit == 0 ? std::string_view() : text);
  }
  // The ellipsis is one character in three bytes, so limit - 1 characters are kept: "abcdefg" with
  // a limit of 5 becomes "abcd" and the ellipsis.
  return std::string(text.substr(0, byte_after_characters(text, limit - 1))) + "\xE2\x80\xA6";
}

std::string with_detail_shortened(std::string_view before, std::string_view detail,
                                  std::string_view after, std::size_t limit) {
  const std::size_t around = character_count(before) + character_count(after);
  // At least one character is left for the detail, so the result can exceed the limit when the
  // text around it already fills it.
  const std::size_t room = limit > around ? limit - around : 1;
  std::string whole(before);
  whole += shortened_for_display(detail, room);
  whole += after;
  return whole;
}

std::string elided_to_width(std::string_view text, long long width, const TextMeasure& measure) {
  if (measure(text) <= width) {
    return std::string(text);
  }
  const std::string ellipsis = "\xE2\x80\xA6";
  if (measure(ellipsis) > width) {
    return "";
  }
  // The widest fitting start, searched over character counts; a start is never wider than a
  // longer one.
  std::size_t fits = 0;
  std::size_t too_many = character_count(text);
  // A start of `fits` characters fits with the ellipsis, one of `too_many` does not. With every
  // character and the ellipsis 10 wide, seven characters and a width of 50, the pair goes 0/7,
  // 3/7, 3/5, 4/5 and four are kept.
  while (too_many - fits > 1) {
    std::size_t middle = fits + (too_many - fits) / 2;
    std::string candidate(text.substr(0, byte_after_characters(text, middle)));
    (measure(candidate + ellipsis) <= width ? fits : too_many) = middle;
  }
  return std::string(text.substr(0, byte_after_characters(text, fits))) + ellipsis;
}

std::string broken_for_display(std::string_view text, std::size_t limit, std::size_t& column) {
  std::string out;
  out.reserve(text.size() + text.size() / (limit == 0 ? 1 : limit));
  for (char byte : text) {
    if (byte == '\n') {
      column = 0;
    } else if (!continues_sequence(byte)) {
      // The break waits for the next character, so a full line followed by its own line feed gets
      // no second one. `column` carries over between calls and must not start above the limit:
      // with limit 3 and column 2, "abcdef" becomes "a", "bcd", "ef" and leaves 2.
      if (limit != 0 && column == limit) {
        out.push_back('\n');
        column = 0;
      }
      ++column;
    }
    out.push_back(byte);
  }
  return out;
}

} // namespace kelvane
