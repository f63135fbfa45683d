// Named loggers writing one line a record to stderr (or to a sink a test installs).
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace zendro {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

class Logger {
public:
  using Sink = std::function<void(LogLevel, const std::string& name, const std::string& message)>;

  explicit Logger(std::string name, LogLevel level = LogLevel::Warning)
      : name_(std::move(name)), level_(level) {}

  const std::string& name() const noexcept { return name_; }
  void set_level(LogLevel level) noexcept { level_ = level; }
  bool enabled(LogLevel level) const noexcept { return level >= level_; }
  void set_sink(Sink sink) { sink_ = std::move(sink); }

  void debug(const std::string& message) const { log(LogLevel::Debug, message); }
  void info(const std::string& message) const { log(LogLevel::Info, message); }
  void warning(const std::string& message) const { log(LogLevel::Warning, message); }
  void error(const std::string& message) const { log(LogLevel::Error, message); }
  void log(LogLevel level, const std::string& message) const;

private:
  std::string name_;
  LogLevel level_;
  Sink sink_;
};

} // namespace zendro
