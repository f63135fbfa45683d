// Running a program to its end and collecting what it printed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/posix/descriptor.hpp"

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

// A request to stop the children of one piece of work, raised once from any thread: from then
// on its descriptor reads as ready, so every wait on those children ends at once.
class Cancellation {
public:
  Cancellation(); // throws std::system_error
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }
  int ready_fd() const noexcept { return read_.get(); }

private:
  UniqueFd read_;
  UniqueFd write_;
  std::atomic<bool> cancelled_{false};
};

// A child's run that a Cancellation ended: the child was killed and reaped, or never started.
class ProcessCancelled : public std::runtime_error {
public:
  ProcessCancelled() : std::runtime_error("The process was stopped: its work was cancelled.") {}
};

struct ProcessSpec {
  std::vector<std::string> argv; // argv[0] is the program's path
  std::vector<std::string> env;  // NAME=value entries: the whole environment
  std::filesystem::path cwd;     // empty: the caller's
  std::optional<std::chrono::milliseconds> timeout;
  // Standard input from a pipe that StartedProcess::finish writes to (else /dev/null).
  bool input_pipe = false;
  // The descriptor number at which the child receives the read end of a lifeline: a pipe
  // whose write end only this process holds. The child hands it to end_with_parent (or does
  // the same in its own language) so that it ends when this process does, however it ends.
  std::optional<int> lifeline_fd;
  // The most address space, in bytes, the child may take (soft and hard, and never more than
  // it inherits): its allocations past it fail. Set the moment the child has started, before
  // it has done any work of note; children started from it inherit it.
  std::optional<std::uint64_t> memory_limit;
  // Once raised, the child is killed and reaped and StartedProcess::finish throws
  // ProcessCancelled; raised before the start, no child starts and the constructor throws it.
  std::shared_ptr<const Cancellation> cancellation;
};

// The machine's physical memory in bytes.
std::uint64_t physical_memory();

// The address space this process may take (its soft limit), none when unlimited.
std::optional<std::uint64_t> own_memory_limit();

// "2 GB", "512 MB": a memory size as messages give it.
std::string memory_size_text(std::uint64_t bytes);

// A lifeline for a child started some other way: the child gets read_end() at a descriptor
// number of its choosing; the write end stays here, close-on-exec, until this object goes
// (which ends a child that watches it).
class Lifeline {
public:
  Lifeline();
  int read_end() const noexcept { return read_.get(); }
  int write_end() const noexcept { return write_.get(); }
  void close_read_end() noexcept; // once the child has its copy

private:
  UniqueFd read_;
  UniqueFd write_;
};

// The child's side of a lifeline: from now on, the moment no process holds the write end any
// more, the kernel sends `signal` to this process (the descriptor becomes asynchronous and
// owned by this process). If the parent has already gone, the signal comes at once.
// Throws std::system_error when the descriptor cannot be set up.
void end_with_parent(int lifeline_fd, int signal);

// A stop signal (SIGINT, SIGTERM or SIGHUP) that reached this process while run_process was
// waiting for a child. Deliberately not a std::exception, so that handlers turning errors
// into messages let it pass on to the top of the program.
struct StopRequested {
  int signal;
  // Ends the process by the same signal, with its default action.
  [[noreturn]] void end_process() const;
};

// Installs this process's handlers for SIGINT, SIGTERM and SIGHUP (once; later calls do
// nothing). Outside run_process these signals end the process as before. While run_process
// waits for a child, they kill and reap the child and run_process throws StopRequested, so
// that destructors tidy up (temporary folders) before the caller ends with end_process().
void defer_stop_signals_to_children();

// Makes this process the child subreaper of its descendants: a process whose parent ends (one
// that a child started in a session of its own, say) becomes this process's child rather than
// PID 1's, which may be slow to reap it. Where the kernel refuses, PID 1 adopts them as before.
void adopt_orphaned_descendants();

// In a process that adopts its orphaned descendants, at its end, once the children it started
// are reaped: reaps its children as they end, for at most half a second; those still running
// then are left to be adopted by another. Elsewhere it does nothing.
void reap_adopted_children();

// Runs a program to its end with standard input from /dev/null, reading its standard output
// and standard error as they come, so neither pipe fills up and stalls it. The child stays in
// the caller's process group (stopping the group stops it too), starts with default signal
// handling and no blocked signals, and inherits no descriptor but the three standard ones.
// Past the timeout it is killed and reaped. Throws std::system_error when it cannot start,
// and StopRequested as described at defer_stop_signals_to_children.
ProcessResult run_process(const ProcessSpec& spec);

// A child started ahead of the moment it is needed (run_process in two steps): it runs from
// construction on, and finish() gives it its input and collects it as run_process does, the
// timeout counting from then. Dropped unfinished, the child is killed and reaped.
class StartedProcess {
public:
  explicit StartedProcess(const ProcessSpec& spec);
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  // Writes `input` to the child's standard input (with ProcessSpec::input_pipe) and closes it,
  // then reads and waits as run_process does, `timeout` (else ProcessSpec::timeout) counted from
  // now. Once only.
  ProcessResult finish(std::string_view input,
                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
  struct Running;
  std::unique_ptr<Running> running_;
};

// Writes every byte to a pipe whose reader may have gone: that is a failed write (false), not
// SIGPIPE.
bool write_to_pipe(int fd, std::string_view bytes);

// Waits until `fd` has something to read (or is closed), or until the deadline; false when
// the deadline came first. A stop signal deferred by defer_stop_signals_to_children ends the
// wait with StopRequested.
bool wait_readable(int fd,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// This process's environment with `name` set to `value`.
std::vector<std::string> environment_with(const std::string& name, const std::string& value);

} // namespace zendro
