// Turns code-point offsets of a text into Tk text indices ("line.column").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::tk {

// Built once per text. Tk 8.6 counts a character beyond the BMP as two columns (it stores a
// surrogate pair), so columns are counted in those units while offsets count code points.
// Keeps where each line starts and where the characters beyond the BMP stand, so a long
// line costs no more to index than a short one.
class TextIndex {
public:
  explicit TextIndex(std::string_view utf8);

  std::size_t length() const noexcept { return length_; }
  // The index of the code-point offset, clamped to [0, length()].
  std::string at(long long offset) const;
  // The line (from 1) and column of the code-point offset, clamped like at().
  std::pair<std::size_t, std::size_t> line_column(long long offset) const;
  // The columns of a line (from 1) without its line break; 0 past the last line.
  std::size_t line_columns(std::size_t line) const;

private:
  // Columns from the code-point offset `start` to `end` (start <= end).
  std::size_t columns_between(std::size_t start, std::size_t end) const;

  std::size_t length_ = 0;
  std::vector<std::size_t> line_starts_; // code-point offsets of line starts
  std::vector<std::size_t> astral_;      // code-point offsets of characters beyond the BMP
};

} // namespace kelvane::tk
