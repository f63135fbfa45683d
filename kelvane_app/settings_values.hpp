// How values read from the settings file are taken.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::settings {

inline constexpr long long kDefaultFontSize = 12;
inline constexpr const char* kDefaultMethod = "zendro_generative";
// The keys the program writes; any other key of the file is written back as it was read.
inline constexpr std::array<std::string_view, 5> kKnownKeys{
    "theme", "font-size", "verbose-llm-logs", "genai-selection", "genai-method"};

// "font-size": an integer, a number cut toward zero, true/false, or a text of decimal digits
// with an optional sign and blanks around it; none when it does not convert.
std::optional<long long> to_integer(const nlohmann::json& value);
// The font size to use: the converted value when it lies in 6..72, else 12.
long long font_size(const nlohmann::json& settings);
// Python's truth value of a JSON value.
bool truthy(const nlohmann::json& value);
// "genai-selection": (provider, model) from "provider|model" or {"provider", "model"}.
std::optional<std::pair<std::string, std::string>> selection(const nlohmann::json& value);
// "genai-method": a non-empty text, else the default method.
std::string method(const nlohmann::json& settings);
// "theme": the text when it is one, else none.
std::optional<std::string> theme(const nlohmann::json& settings);
// The most a settings file may take, as read and as it would be written back.
inline constexpr std::uintmax_t kMaxSettingsBytes = 1024 * 1024;
// The length of value's text as the settings file writes it (four-blank indentation, ASCII
// escapes), at the given nesting level, without writing it.
std::size_t indented_size(const nlohmann::ordered_json& value, std::size_t level = 0);
// Renames an unreadable settings file to "<name>.damaged-<time>"; the notice for the user.
std::string set_aside(const std::filesystem::path& path, const std::string& failure);

} // namespace kelvane::settings
