// Failures the window carries on after, logged instead of swallowed.
#pragma once

#include <string_view>

namespace kelvane {

// The logger of the window and its parts.
inline constexpr const char* kWindowLoggerName = "zendro.kelvane_app";

// Logs the exception being handled on the window's logger as a warning "<what> failed", with
// the exception's type and message as the reason. Call it only inside a catch clause.
void log_failure(std::string_view what) noexcept;

} // namespace kelvane
