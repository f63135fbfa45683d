// What an assistant run reports while it works: progress lines gathered for the window, and
// the method's log records while verbose logging is on.
#pragma once

#include "zendro/values/logger.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvane {

// The message as one line of a session, cut as the console shows a long text
// (cut_for_console): a "\n" is added unless it ends with one.
std::string progress_line(std::string_view message);

// Lines waiting for the window's thread. Threads add; the window takes them all at once, so a
// flood of lines costs the window one append and one session-file write per take.
class ProgressBatch {
public:
  // True when the batch was empty: the caller then asks the window to take it.
  bool add(std::string_view line);
  std::string take();

private:
  std::mutex mutex_;
  std::string lines_;
};

// Attaches a handler to the named logger for its own lifetime, at debug level. Captures that
// overlap on one logger share its level: the first sets debug and the last one gone restores
// the level the first found.
class VerboseLogCapture {
public:
  VerboseLogCapture(const std::string& logger_name, std::shared_ptr<zendro::LogHandler> handler);
  ~VerboseLogCapture();
  VerboseLogCapture(const VerboseLogCapture&) = delete;
  VerboseLogCapture& operator=(const VerboseLogCapture&) = delete;

private:
  zendro::Logger logger_;
  std::shared_ptr<zendro::LogHandler> handler_;
};

} // namespace kelvane
