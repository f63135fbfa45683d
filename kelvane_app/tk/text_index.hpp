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
class TextIndex {
public:
  explicit TextIndex(std::string_view utf8);

  std::size_t length() const noexcept { return astral_before_.size() - 1; }
  // The index of the code-point offset, clamped to [0, length()].
  std::string at(long long offset) const;
  // The line (from 1) and column of the code-point offset, clamped like at().
  std::pair<std::size_t, std::size_t> line_column(long long offset) const;
  // Code-point offset of a byte offset of the utf-8 text (for regular-expression matches).
  std::size_t offset_of_byte(std::size_t byte) const;
  // Byte offset in the utf-8 text of a code-point offset, clamped to the text.
  std::size_t byte_of(std::size_t offset) const;
  // Code-point offset of a Tk index in "line.column" form, clamped to the text.
  std::size_t offset_of(const std::string& index) const;

private:
  std::vector<std::size_t> line_starts_;   // code-point offsets of line starts
  std::vector<std::size_t> astral_before_; // characters beyond the BMP before each offset
  std::vector<std::size_t> byte_of_;       // byte offset of each code point
};

} // namespace kelvane::tk
