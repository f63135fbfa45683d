/*
 * Turns the exception being handled into a warning on the window's logger.
 */
#include "kelvane_app/core/failure_log.hpp"

#include "zendro/values/logger.hpp"

#include <exception>
#include <string>

namespace kelvane {
namespace {

std::string reason_of(const std::exception_ptr& failure) {
  // An exception_ptr cannot be read directly, so it is thrown again to reach the clause that fits
  // its type.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return zendro::describe_exception(error);
  } catch (...) {
    return "unknown error";
  }
}

} // namespace

void log_failure(std::string_view what) noexcept {
  zendro::Logger(kWindowLoggerName)
      .log(zendro::LogLevel::Warning, std::string(what) + " failed",
           reason_of(std::current_exception()));
}

} // namespace kelvane
