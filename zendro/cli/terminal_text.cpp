/*
 * Copies text with its control characters replaced by visible escapes. A single pass copies each
 * ordinary stretch whole and puts an escape where a control character stood, so other UTF-8 text
 * passes through unchanged.
 */
#include "zendro/cli/terminal_text.hpp"

namespace zendro::cli {

namespace {

std::string hex_escape(unsigned code, int digits, char letter) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text{'\\', letter};
  // The highest digit comes first: 0x1b in two digits takes shifts 4 and 0 and gives \x1b.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    text += kHex[(code >> shift) & 0xF];
  return text;
}

// UTF-8 writes U+0080 to U+009F as 0xC2 and then a byte equal to the code point, so that second
// byte is the number to show.
bool is_c1_control(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 == text.size())
    return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

} // namespace

void append_escaped(std::string& shown, std::string_view text, bool keep_layout) {
  auto is_control = [keep_layout](unsigned char byte) {
    return (byte < 0x20 && !(keep_layout && (byte == '\n' || byte == '\t'))) || byte == 0x7F;
  };
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = is_c1_control(text, at);
    if (!c1 && !is_control(byte))
      continue;
    shown.append(text, run, at - run);
    if (c1)
      shown += hex_escape(static_cast<unsigned char>(text[++at]), 4, 'u');
    else
      shown += hex_escape(byte, 2, 'x');
    run = at + 1;
  }
  shown.append(text, run, text.size() - run);
}

std::string escape_controls(std::string_view text, bool keep_layout) {
  std::string shown;
  shown.reserve(text.size());
  append_escaped(shown, text, keep_layout);
  return shown;
}

} // namespace zendro::cli
