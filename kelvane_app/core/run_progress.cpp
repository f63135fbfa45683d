/*
 * Gathers progress lines from several threads into one text for the window, and holds a logger at
 * debug level while captures of it live, counted by logger name in a registry the whole process
 * shares.
 */
#include "kelvane_app/core/run_progress.hpp"

#include "kelvane_app/core/display_text.hpp"

#include <map>

namespace kelvane {
namespace {

struct SharedLevel {
  int captures = 0;
  zendro::LogLevel original = zendro::LogLevel::NotSet;
};

// The level each captured logger had before its first capture.
struct CaptureRegistry {
  std::mutex mutex;
  std::map<std::string, SharedLevel> loggers;
};

CaptureRegistry& capture_registry() {
  static CaptureRegistry registry;
  return registry;
}

} // namespace

std::string progress_line(std::string_view message) {
  std::string line = cut_for_console(message, "message", ".]");
  if (!line.ends_with('\n')) {
    line += '\n';
  }
  return line;
}

bool ProgressBatch::add(std::string_view line) {
  std::lock_guard lock(mutex_);
  // Read before the append, so of several adds between two takes only the first to add text to the
  // empty batch asks for a take.
  bool was_empty = lines_.empty();
  lines_ += line;
  return was_empty;
}

std::string ProgressBatch::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

VerboseLogCapture::VerboseLogCapture(const std::string& logger_name,
                                     std::shared_ptr<zendro::LogHandler> handler)
    : logger_(logger_name), handler_(std::move(handler)) {
  handler_->set_level(zendro::LogLevel::Debug);
  CaptureRegistry& registry = capture_registry();
  std::lock_guard lock(registry.mutex);
  SharedLevel& shared = registry.loggers[logger_name];
  // Only the first capture saves the level; a later one would find debug, already set by the
  // first.
  if (shared.captures++ == 0) {
    shared.original = logger_.level();
  }
  logger_.add_handler(handler_);
  logger_.set_level(zendro::LogLevel::Debug);
}

VerboseLogCapture::~VerboseLogCapture() {
  CaptureRegistry& registry = capture_registry();
  std::lock_guard lock(registry.mutex);
  logger_.remove_handler(handler_);
  auto shared = registry.loggers.find(logger_.name());
  // With two captures, the first to go leaves a count of 1 and debug stays; the second reaches 0
  // and restores the level.
  if (shared != registry.loggers.end() && --shared->second.captures == 0) {
    logger_.set_level(shared->second.original);
    registry.loggers.erase(shared);
  }
}

} // namespace kelvane
