// Running a program to its end and collecting what it printed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zendro {

// What a finished child process left behind.
struct ProcessResult {
  std::string out;        // everything it wrote to standard output
  std::string err;        // everything it wrote to standard error
  int wait_status = 0;    // as waitpid reported it
  bool timed_out = false; // killed because it ran past its timeout

  bool exited_with(int code) const;
  // "exited with code 2", "was killed by signal 9 (Killed)".
  std::string describe_end() const;
};

struct ProcessSpec {
  std::vector<std::string> argv; // argv[0] is the program's path
  std::vector<std::string> env;  // NAME=value entries: the whole environment
  std::filesystem::path cwd;     // empty: the caller's
  std::optional<std::chrono::milliseconds> timeout;
};

// Runs a program to its end with standard input from /dev/null, reading its standard output
// and standard error as they come, so neither pipe fills up and stalls it. The child stays in
// the caller's process group (stopping the group stops it too), starts with default signal
// handling and no blocked signals, and inherits no descriptor but the three standard ones.
// Past the timeout it is killed and reaped. Throws std::system_error when it cannot start.
ProcessResult run_process(const ProcessSpec& spec);

// This process's environment with `name` set to `value`.
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

} // namespace zendro
