#include "kelvane_app/core/text_helpers.hpp"

#include <filesystem>

namespace kelvane {
namespace {

constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

} // namespace

std::string strip(std::string_view text) {
  const auto first = text.find_first_not_of(kAsciiSpace);
  return first == std::string_view::npos ? "" : rstrip(text.substr(first));
}

std::string rstrip(std::string_view text) {
  const auto last = text.find_last_not_of(kAsciiSpace);
  return std::string(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

std::string base_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

} // namespace kelvane
