// Named loggers in a hierarchy, in the manner of Python's logging module.
//
// A logger is named by dotted components ("zendro.genai.zendro_standard"); the loggers whose
// names are its prefixes ("zendro.genai", "zendro", and the root "") are its ancestors. Every
// `Logger` object is a handle onto the one shared logger of its name, so two handles of one
// name see the same level and handlers.
//
// A record is made when its level reaches the logger's effective level (its own level, or the
// nearest ancestor's that is set; the root's is Warning). It then goes to the handlers of the
// logger and, while `propagate` holds, of each ancestor in turn; each handler takes the records
// at or above its own level. A Warning or Error record that meets no handler at all is written
// to stderr as "LEVEL:name:message".
//
// Thread-safe: records may be logged from any thread while handlers are attached or removed
// and levels change on another.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zendro {

enum class LogLevel { NotSet = 0, Debug = 10, Info = 20, Warning = 30, Error = 40 };

// "DEBUG", "INFO", "WARNING", "ERROR" or "NOTSET".
const char* log_level_name(LogLevel level) noexcept;

struct LogRecord {
  std::string logger_name; // the logger the record was made on
  LogLevel level = LogLevel::Info;
  std::string message;
  std::string exception_text; // the attached exception ("Type: message"), empty without one
};

class LogHandler {
public:
  virtual ~LogHandler() = default;

  LogLevel level() const noexcept;
  void set_level(LogLevel level) noexcept;

  // The message, then the attached exception on the following line.
  virtual std::string format(const LogRecord& record) const;
  virtual void emit(const LogRecord& record) = 0;

  // Emits the record when it reaches this handler's level.
  void handle(const LogRecord& record);

private:
  std::atomic<int> level_{static_cast<int>(LogLevel::NotSet)};
};

// A handler that passes every record it takes to a function.
class CallbackHandler : public LogHandler {
public:
  explicit CallbackHandler(std::function<void(const LogRecord&)> callback)
      : callback_(std::move(callback)) {}
  void emit(const LogRecord& record) override { callback_(record); }

private:
  std::function<void(const LogRecord&)> callback_;
};

namespace detail {
struct LoggerNode;
}

class Logger {
public:
  using Sink = std::function<void(LogLevel, const std::string& name, const std::string& message)>;

  // A handle onto the logger named `name` ("" is the root), created on first use.
  explicit Logger(std::string_view name);
  ~Logger(); // detaches this handle's sink
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const noexcept;

  // The logger's own level; NotSet defers to the ancestors.
  LogLevel level() const noexcept;
  void set_level(LogLevel level) noexcept;
  LogLevel effective_level() const noexcept;
  bool enabled(LogLevel level) const noexcept { return level >= effective_level(); }

  bool propagate() const noexcept;
  void set_propagate(bool propagate) noexcept;

  void add_handler(std::shared_ptr<LogHandler> handler);
  void remove_handler(const std::shared_ptr<LogHandler>& handler);

  // Attaches `sink` as a handler owned by this handle, replacing its previous one; an empty
  // function detaches it.
  void set_sink(Sink sink);

  void debug(const std::string& message) const { log(LogLevel::Debug, message); }
  void info(const std::string& message) const { log(LogLevel::Info, message); }
  void warning(const std::string& message) const { log(LogLevel::Warning, message); }
  void error(const std::string& message) const { log(LogLevel::Error, message); }
  // An Error record carrying `error` as its exception.
  void exception(const std::string& message, const std::exception& error) const;
  void log(LogLevel level, const std::string& message, std::string exception_text = {}) const;

private:
  detail::LoggerNode* node_;
  std::shared_ptr<LogHandler> sink_;
};

// "Type: message" of an exception, the type name demangled.
std::string describe_exception(const std::exception& error);

} // namespace zendro
