#include "kelvane_app/core/bounded_json.hpp"

#include <algorithm>
#include <string>

namespace kelvane {

std::size_t json_nesting_depth(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        throw JsonTooDeep("nested deeper than " + std::to_string(max_depth) + " levels");
      }
      deepest = std::max(deepest, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

nlohmann::ordered_json parse_bounded_json(std::string_view text, std::size_t max_depth) {
  json_nesting_depth(text, max_depth);
  return nlohmann::ordered_json::parse(text);
}

} // namespace kelvane
