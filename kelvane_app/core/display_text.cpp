#include "kelvane_app/core/display_text.hpp"

namespace kelvane {
namespace {

bool continues_sequence(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Byte offset where the character after the first count characters starts, or npos.
std::size_t byte_after_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t byte = 0; byte < text.size(); ++byte) {
    if (continues_sequence(text[byte])) {
      continue;
    }
    if (seen == count) {
      return byte;
    }
    ++seen;
  }
  return std::string_view::npos;
}

} // namespace

std::string shortened_for_display(std::string_view text, std::size_t limit) {
  if (limit == 0 || byte_after_characters(text, limit) == std::string_view::npos) {
    return std::string(limit == 0 ? std::string_view() : text);
  }
  return std::string(text.substr(0, byte_after_characters(text, limit - 1))) + "\xE2\x80\xA6";
}

std::string broken_for_display(std::string_view text, std::size_t limit, std::size_t& column) {
  std::string out;
  out.reserve(text.size() + text.size() / (limit == 0 ? 1 : limit));
  for (char byte : text) {
    if (byte == '\n') {
      column = 0;
    } else if (!continues_sequence(byte)) {
      if (limit != 0 && column == limit) {
        out.push_back('\n');
        column = 0;
      }
      ++column;
    }
    out.push_back(byte);
  }
  return out;
}

} // namespace kelvane
