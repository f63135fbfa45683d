// Texts cut to what a status bar or a message box can show.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kelvane {

inline constexpr std::size_t STATUS_TEXT_LIMIT = 300;
inline constexpr std::size_t MESSAGE_BOX_TEXT_LIMIT = 2000;
// Tk lays out a long line in time that grows with the square of its length.
inline constexpr std::size_t CONSOLE_LINE_LIMIT = 1000;

// The most of one assistant answer or message the console shows; a longer one is cut.
inline constexpr std::size_t CONSOLE_TEXT_LIMIT = 1u << 20;

// The text itself when it has at most CONSOLE_TEXT_LIMIT bytes. Else its start, cut after a
// line feed where that keeps at least half of them and never inside a utf-8 sequence, then on
// a line of its own "[Only the first 1.0 MB of this 30.0 MB <what> is shown here" and the
// ending.
std::string cut_for_console(std::string_view text, std::string_view what, std::string_view ending);

// The text itself when it has at most limit characters (code points); else its first
// limit - 1 characters and an ellipsis. A cut never splits a utf-8 sequence.
std::string shortened_for_display(std::string_view text, std::size_t limit);

// The three texts joined, the detail between the others shortened (shortened_for_display) so
// that the whole has at most limit characters where that can be: the texts around it are never
// cut.
std::string with_detail_shortened(std::string_view before, std::string_view detail,
                                  std::string_view after, std::size_t limit);

// How wide a text is drawn, in pixels.
using TextMeasure = std::function<long long(std::string_view)>;

// The text itself when it is at most width wide; else its longest start that fits with an
// ellipsis after it, never split inside a utf-8 sequence; the ellipsis alone when nothing
// more fits, and the empty text when not even that fits.
std::string elided_to_width(std::string_view text, long long width, const TextMeasure& measure);

// The text with a line feed after every limit characters of a line, for display only.
// column counts the characters already on the line the text continues; it is updated.
std::string broken_for_display(std::string_view text, std::size_t limit, std::size_t& column);

} // namespace kelvane
