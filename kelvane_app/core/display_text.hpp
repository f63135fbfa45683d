// Texts cut to what a status bar or a message box can show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

inline constexpr std::size_t STATUS_TEXT_LIMIT = 300;
inline constexpr std::size_t MESSAGE_BOX_TEXT_LIMIT = 2000;
// Tk lays out a long line in time that grows with the square of its length.
inline constexpr std::size_t CONSOLE_LINE_LIMIT = 1000;

// The text itself when it has at most limit characters (code points); else its first
// limit - 1 characters and an ellipsis. A cut never splits a utf-8 sequence.
std::string shortened_for_display(std::string_view text, std::size_t limit);

// The text with a line feed after every limit characters of a line, for display only.
// column counts the characters already on the line the text continues; it is updated.
std::string broken_for_display(std::string_view text, std::size_t limit, std::size_t& column);

} // namespace kelvane
