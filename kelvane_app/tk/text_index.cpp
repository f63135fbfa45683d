#include "kelvane_app/tk/text_index.hpp"

#include "kelvane_app/core/utf8.hpp"

#include <algorithm>

namespace kelvane::tk {

TextIndex::TextIndex(std::string_view utf8) {
  byte_of_.reserve(utf8.size() + 1);
  astral_before_.reserve(utf8.size() + 1);
  line_starts_.push_back(0);
  astral_before_.push_back(0);
  std::size_t offset = 0;
  for (std::size_t byte = 0; byte < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[byte]);
    std::size_t length =
        std::min(std::max<std::size_t>(utf8_sequence_length(lead), 1), utf8.size() - byte);
    byte_of_.push_back(byte);
    ++offset;
    astral_before_.push_back(astral_before_.back() + (length == 4 ? 1 : 0));
    if (lead == '\n') {
      line_starts_.push_back(offset);
    }
    byte += length;
  }
  byte_of_.push_back(utf8.size());
}

std::string TextIndex::at(long long offset) const {
  auto [line, column] = line_column(offset);
  return std::to_string(line) + "." + std::to_string(column);
}

std::pair<std::size_t, std::size_t> TextIndex::line_column(long long offset) const {
  std::size_t pos = offset < 0 ? 0 : std::min(static_cast<std::size_t>(offset), length());
  auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
  std::size_t line = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  std::size_t start = line_starts_[line];
  std::size_t column = (pos - start) + (astral_before_[pos] - astral_before_[start]);
  return {line + 1, column};
}

std::size_t TextIndex::offset_of_byte(std::size_t byte) const {
  auto found = std::lower_bound(byte_of_.begin(), byte_of_.end(), byte);
  return static_cast<std::size_t>(found - byte_of_.begin());
}

std::size_t TextIndex::byte_of(std::size_t offset) const {
  return byte_of_[std::min(offset, length())];
}

std::size_t TextIndex::offset_of(const std::string& index) const {
  auto dot = index.find('.');
  std::size_t line = dot == std::string::npos ? 1 : std::stoul(index.substr(0, dot));
  std::size_t column = dot == std::string::npos ? 0 : std::stoul(index.substr(dot + 1));
  if (line == 0) {
    return 0;
  }
  if (line > line_starts_.size()) {
    return length();
  }
  std::size_t start = line_starts_[line - 1];
  std::size_t end = line < line_starts_.size() ? line_starts_[line] - 1 : length();
  // Columns count a character beyond the BMP twice; walk the line to the column.
  std::size_t pos = start;
  for (std::size_t units = 0; pos < end; ++pos) {
    std::size_t width = 1 + (astral_before_[pos + 1] - astral_before_[pos]);
    if (units + width > column) {
      break;
    }
    units += width;
  }
  return pos;
}

} // namespace kelvane::tk
