// JSON read from files a user or another program may have written: the nesting is checked
// before anything is built from the text, so a deeply nested document cannot exhaust the stack
// of whatever walks the parsed value afterwards.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace kelvane {

// Deeper than any settings or session document the program writes (three levels).
inline constexpr std::size_t kJsonMaxDepth = 64;

class JsonTooDeep : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects in text, counting no bracket inside a string;
// stops with JsonTooDeep as soon as it passes max_depth.
std::size_t json_nesting_depth(std::string_view text, std::size_t max_depth);

// Parses text as one JSON document after checking its nesting. Throws JsonTooDeep, or
// nlohmann's parse_error.
nlohmann::ordered_json parse_bounded_json(std::string_view text,
                                          std::size_t max_depth = kJsonMaxDepth);

} // namespace kelvane
