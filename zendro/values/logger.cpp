#include "zendro/values/logger.hpp"

#include <iostream>

namespace zendro {

namespace {

const char* level_name(LogLevel level) {
  switch (level) {
  case LogLevel::Debug:
    return "DEBUG";
  case LogLevel::Info:
    return "INFO";
  case LogLevel::Warning:
    return "WARNING";
  case LogLevel::Error:
    return "ERROR";
  }
  return "LOG";
}

} // namespace

void Logger::log(LogLevel level, const std::string& message) const {
  if (!enabled(level))
    return;
  if (sink_) {
    sink_(level, name_, message);
    return;
  }
  std::cerr << level_name(level) << ":" << name_ << ":" << message << '\n';
}

} // namespace zendro
