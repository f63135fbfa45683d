/*
 * One pass over the text records line starts and wide characters; lookups then use binary search.
 * For a, an emoji, b, a line break and c, line_starts_ is {0, 4} and astral_ is {1}, so at(2)
 * gives "1.3" and at(4) gives "2.0".
 */
#include "kelvane_app/tk/text_index.hpp"

#include "kelvane_app/core/utf8.hpp"

#include <algorithm>

namespace kelvane::tk {

TextIndex::TextIndex(std::string_view utf8) : line_starts_{0} {
  line_starts_.reserve(static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n')) + 1);
  for (std::size_t byte = 0; byte < utf8.size(); ++length_) {
    auto lead = static_cast<unsigned char>(utf8[byte]);
    // At least one byte, so the loop advances on a malformed lead byte, and at most what remains,
    // so a cut-off sequence cannot run past the end.
    std::size_t bytes =
        std::min(std::max<std::size_t>(utf8_sequence_length(lead), 1), utf8.size() - byte);
    if (lead == '\n') {
      line_starts_.push_back(length_ + 1);
    } else if (bytes == 4) {
      astral_.push_back(length_);
    }
    byte += bytes;
  }
}

std::string TextIndex::at(long long offset) const {
  auto [line, column] = line_column(offset);
  return std::to_string(line) + "." + std::to_string(column);
}

std::pair<std::size_t, std::size_t> TextIndex::line_column(long long offset) const {
  std::size_t pos = offset < 0 ? 0 : std::min(static_cast<std::size_t>(offset), length_);
  // Finds the first line starting after pos; the line before it contains pos.
  auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
  std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  return {line + 1, columns_between(line_starts_[line], pos)};
}

std::size_t TextIndex::line_columns(std::size_t line) const {
  if (line == 0 || line > line_starts_.size()) {
    return 0;
  }
  // Stops before the line break; the last line ends at the text's end.
  std::size_t end = line < line_starts_.size() ? line_starts_[line] - 1 : length_;
  return columns_between(line_starts_[line - 1], end);
}

std::size_t TextIndex::columns_between(std::size_t start, std::size_t end) const {
  auto first = std::lower_bound(astral_.begin(), astral_.end(), start);
  auto last = std::lower_bound(first, astral_.end(), end);
  return (end - start) + static_cast<std::size_t>(last - first);
}

} // namespace kelvane::tk
