#pragma once

#include <cstddef>

namespace kelvane {

// The bytes of the UTF-8 sequence that `lead` starts: 1 to 4, or 0 for a byte that starts
// none (a continuation byte, or 0xF8 and above).
constexpr std::size_t utf8_sequence_length(unsigned char lead) noexcept {
  return lead < 0x80           ? 1
         : (lead >> 5) == 0x6  ? 2
         : (lead >> 4) == 0xE  ? 3
         : (lead >> 3) == 0x1E ? 4
                               : 0;
}

constexpr bool is_utf8_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

} // namespace kelvane
