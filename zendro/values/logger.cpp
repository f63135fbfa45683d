/*
 * Keeps a process-wide tree of named loggers and passes records from a logger up to its ancestors'
 * handlers. Logger objects are handles to shared nodes, so two handles with the same name see the
 * same level and handlers. Dots in names form the tree, with the empty name as its root. A record
 * that passes its logger's level check visits the handlers of each node on the way up until
 * propagation stops, and falls back to standard error when no handler was met. One mutex guards
 * the handler lists and node creation, while levels and parent links are atomic.
 */
#include "zendro/values/logger.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace zendro {

namespace detail {

struct LoggerNode {
  explicit LoggerNode(std::string node_name, LogLevel initial_level)
      : name(std::move(node_name)), level(static_cast<int>(initial_level)) {}

  const std::string name;
  std::atomic<int> level;
  std::atomic<bool> propagate{true};
  std::atomic<LoggerNode*> parent{nullptr};
  std::vector<std::shared_ptr<LogHandler>> handlers; // guarded by the registry's mutex
};

} // namespace detail

namespace {

using detail::LoggerNode;

// The dot test keeps "app" from being an ancestor of "apple", while "app.db" passes. A name is not
// its own ancestor, and the empty name is above all others.
bool is_ancestor_name(std::string_view ancestor, std::string_view name) {
  if (ancestor.empty())
    return !name.empty();
  return name.size() > ancestor.size() && name.starts_with(ancestor) &&
         name[ancestor.size()] == '.';
}

// Every logger of the process. Loggers live as long as the process: a handle, a detached
// thread or a static object may use one at any time, so the registry is never destroyed.
class LoggerRegistry {
public:
  static LoggerRegistry& instance() {
    static LoggerRegistry* registry = new LoggerRegistry;
    return *registry;
  }

  LoggerNode* node(std::string_view name) {
    std::lock_guard lock(mutex_);
    if (auto found = nodes_.find(name); found != nodes_.end())
      return found->second.get();
    return create_node(std::string(name));
  }

  // Returns a copy so that handlers run without the lock. A handler can then log or change
  // handlers itself without deadlock, and the shared pointers keep it alive during the call.
  std::vector<std::shared_ptr<LogHandler>> handlers(const LoggerNode& node) {
    std::lock_guard lock(mutex_);
    return node.handlers;
  }

  void add_handler(LoggerNode& node, std::shared_ptr<LogHandler> handler) {
    std::lock_guard lock(mutex_);
    node.handlers.push_back(std::move(handler));
  }

  // Removes each entry equal to the handler, so one that was added twice disappears completely.
  void remove_handler(LoggerNode& node, const std::shared_ptr<LogHandler>& handler) {
    std::lock_guard lock(mutex_);
    std::erase(node.handlers, handler);
  }

private:
  // The root exists before any lookup, so every named node finds at least this ancestor as its
  // parent.
  LoggerRegistry() { create_node(""); }

  // The new node takes the nearest existing ancestor as its parent, and becomes the parent
  // of the existing descendants whose parent was above it.
  LoggerNode* create_node(std::string name) {
    // Only the root starts with a real level; other nodes start at NotSet and so inherit from
    // above.
    const LogLevel initial = name.empty() ? LogLevel::Warning : LogLevel::NotSet;
    auto owned = std::make_unique<LoggerNode>(name, initial);
    LoggerNode* created = owned.get();
    LoggerNode* parent = nullptr;
    for (const auto& [other_name, other] : nodes_) {
      if (is_ancestor_name(other_name, name) &&
          (parent == nullptr || other_name.size() > parent->name.size()))
        parent = other.get();
    }
    // The parent is set before descendants are pointed at the new node. A thread walking upward
    // without the lock therefore never meets a new node that is not yet joined to the root.
    created->parent = parent;
    // With "a" and "a.b.c" present, creating "a.b" moves "a.b.c" from "a" to "a.b", because "a" is
    // an ancestor of the new name. A descendant with a nearer parent keeps it.
    for (const auto& [other_name, other] : nodes_) {
      LoggerNode* other_parent = other->parent;
      if (is_ancestor_name(name, other_name) &&
          (other_parent == nullptr || is_ancestor_name(other_parent->name, name)))
        other->parent = created;
    }
    nodes_.emplace(std::move(name), std::move(owned));
    return created;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<LoggerNode>, std::less<>> nodes_;
};

void write_last_resort(const LogRecord& record) {
  std::string line =
      std::string(log_level_name(record.level)) + ":" + record.logger_name + ":" + record.message;
  if (!record.exception_text.empty())
    line += "\n" + record.exception_text;
  std::cerr << line + "\n";
}

} // namespace

const char* log_level_name(LogLevel level) noexcept {
  switch (level) {
  case LogLevel::NotSet:
    return "NOTSET";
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

LogLevel LogHandler::level() const noexcept {
  return static_cast<LogLevel>(level_.load());
}

void LogHandler::set_level(LogLevel level) noexcept {
  level_ = static_cast<int>(level);
}

std::string LogHandler::format(const LogRecord& record) const {
  if (record.exception_text.empty())
    return record.message;
  return record.message + "\n" + record.exception_text;
}

void LogHandler::handle(const LogRecord& record) {
  if (record.level >= level())
    emit(record);
}

Logger::Logger(std::string_view name) : node_(LoggerRegistry::instance().node(name)) {}

// Removes only the sink this handle installed. Handlers added through add_handler stay on the
// shared node.
Logger::~Logger() {
  set_sink(nullptr);
}

const std::string& Logger::name() const noexcept {
  return node_->name;
}

LogLevel Logger::level() const noexcept {
  return static_cast<LogLevel>(node_->level.load());
}

void Logger::set_level(LogLevel level) noexcept {
  node_->level = static_cast<int>(level);
}

// The nearest level other than NotSet decides, starting at the logger itself. The walk ignores
// propagate, which limits only where records go.
LogLevel Logger::effective_level() const noexcept {
  for (const LoggerNode* node = node_; node != nullptr; node = node->parent) {
    if (const int level = node->level.load(); level != static_cast<int>(LogLevel::NotSet))
      return static_cast<LogLevel>(level);
  }
  return LogLevel::NotSet;
}

bool Logger::propagate() const noexcept {
  return node_->propagate;
}

void Logger::set_propagate(bool propagate) noexcept {
  node_->propagate = propagate;
}

void Logger::add_handler(std::shared_ptr<LogHandler> handler) {
  LoggerRegistry::instance().add_handler(*node_, std::move(handler));
}

void Logger::remove_handler(const std::shared_ptr<LogHandler>& handler) {
  LoggerRegistry::instance().remove_handler(*node_, handler);
}

void Logger::set_sink(Sink sink) {
  // The old sink must be taken off the node before the pointer is reset, since the pointer is what
  // identifies it in the handler list. An empty sink then leaves none installed.
  if (sink_)
    remove_handler(sink_);
  sink_.reset();
  if (!sink)
    return;
  sink_ = std::make_shared<CallbackHandler>([sink = std::move(sink)](const LogRecord& record) {
    sink(record.level, record.logger_name, record.message);
  });
  add_handler(sink_);
}

void Logger::exception(const std::string& message, const std::exception& error) const {
  log(LogLevel::Error, message, describe_exception(error));
}

void Logger::log(LogLevel level, const std::string& message, std::string exception_text) const {
  if (!enabled(level))
    return;
  const LogRecord record{node_->name, level, message, std::move(exception_text)};
  bool handled = false;
  // Only the starting logger's level is checked; ancestors contribute handlers, and their own
  // levels do not filter the record. With propagate off, the walk ends after that node's handlers.
  for (const LoggerNode* node = node_; node != nullptr;
       node = node->propagate ? node->parent.load() : nullptr) {
    for (const auto& handler : LoggerRegistry::instance().handlers(*node)) {
      // Set even if the handler's own level then rejects the record, so a filtered warning is not
      // written to standard error instead.
      handled = true;
      handler->handle(record);
    }
  }
  if (!handled && level >= LogLevel::Warning)
    write_last_resort(record);
}

std::string describe_exception(const std::exception& error) {
  // Applied to a reference to a polymorphic type, typeid gives the thrown object's actual class
  // rather than std::exception.
  const char* mangled = typeid(error).name();
  int status = 0;
  // The demangled name is allocated with malloc, so it must be released with free. If demangling
  // fails, the mangled name is used.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  const std::string type_name = status == 0 && demangled ? demangled.get() : mangled;
  return type_name + ": " + error.what();
}

} // namespace zendro
