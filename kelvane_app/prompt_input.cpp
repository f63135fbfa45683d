#include "kelvane_app/prompt_input.hpp"

#include <cstdint>

namespace kelvane {
namespace {

// The white-space characters of Python's str.isspace.
bool is_python_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000;
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// The character that ends at position end (exclusive) and where it starts; a stray byte
// counts as a character that is no space.
std::pair<std::uint32_t, std::size_t> last_character(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  auto lead = static_cast<unsigned char>(text[start]);
  std::size_t length = end - start;
  std::size_t expected = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
  if (length != expected) {
    return {0xfffd, end - 1};
  }
  std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = start + 1; i < end; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return {code, start};
}

} // namespace

std::string rstrip_text(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    auto [code, start] = last_character(text, end);
    if (!is_python_space(code)) {
      break;
    }
    end = start;
  }
  return std::string(text.substr(0, end));
}

bool is_blank(std::string_view text) {
  return rstrip_text(text).empty();
}

PromptInput append_session_output(const PromptInput& prompt_input, const std::string& output) {
  std::string stripped_output = rstrip_text(output);
  if (stripped_output.empty()) {
    return prompt_input;
  }
  std::string block = "<session_output>\n" + stripped_output + "\n</session_output>";
  PromptInput extended = prompt_input;
  std::string base = rstrip_text(prompt_input.text);
  extended.text = base.empty() ? block : base + "\n\n" + block;
  return extended;
}

std::string attachment_summary(std::size_t count) {
  if (count == 0) {
    return "No images attached";
  }
  if (count == 1) {
    return "1 image attached";
  }
  return std::to_string(count) + " images attached";
}

} // namespace kelvane
