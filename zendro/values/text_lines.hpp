// Cutting a text into its lines.
#pragma once

#include <string_view>
#include <vector>

namespace zendro {

// Which bytes end a line.
enum class LineBreaks {
  newline,   // "\n" alone; a "\r" stays part of its line
  universal, // every break Python's str.splitlines knows, "\r\n" counting as one
};

// The lines of `text`, as views into it, without their breaks. A break ends a line rather than
// starting one: a text that ends with a break has no empty line after it, and an empty text
// has no lines.
std::vector<std::string_view> split_lines(std::string_view text, LineBreaks breaks);

// The text before its first line break; the whole text when it has none.
std::string_view first_line(std::string_view text, LineBreaks breaks);

} // namespace zendro
