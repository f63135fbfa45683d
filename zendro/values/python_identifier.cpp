/*
 * Accepts a text as a Python name by testing its first character and then all of them in ASCII.
 */
#include "zendro/values/python_identifier.hpp"

#include <algorithm>

namespace zendro {

bool is_python_name(std::string_view text) {
  // The empty test comes first because an empty view has no text[0] to read.
  if (text.empty() || !(is_ascii_letter(text[0]) || text[0] == '_'))
    return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

} // namespace zendro
