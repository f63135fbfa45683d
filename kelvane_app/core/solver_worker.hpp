// The solve runs in a worker process: the kelvane program started again in its worker role.
// It answers once, with one length-prefixed frame on its pipe, and exits.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/value.hpp"

namespace kelvane {

// What a worker runs: the toolkit's solve, returning the results record. A standby worker
// hands it the Python it started ahead (else none).
using SolveJob = std::function<zendro::Value(
    const std::string& model_file, const std::string& data_file, const std::string& solver,
    zendro::PreparedPython* prepared_python)>;

// The roles of the program started again as a worker: solve the files it is given, or stand
// by with Python started for its solver until it is handed the files.
enum class WorkerRole { solve, standby };

// What a frame carries: the worker's answer (success: the results record; error: message +
// "\n\n" + trace), or the files handed to a standby worker (a (model, data) tuple).
enum class MessageTag { success, error, files };

// The tag's name in a frame, and back; none for a name of no tag.
std::string_view message_tag_name(MessageTag tag);
std::optional<MessageTag> parse_message_tag(std::string_view name);

struct SolverMessage {
  MessageTag tag;
  zendro::Value payload;
};

// The frame on the pipe: eight bytes of big-endian length, then the message as the Value
// codec writes the tuple (tag name, payload).
std::string encode_solver_frame(const SolverMessage& message);

// The class name of an error: a Python-like error's own ("ValueError"), else the C++ type
// with its namespaces.
std::string type_name_of(const std::exception& error);

// Collects pipe bytes until a whole frame has arrived.
class FrameBuffer {
public:
  static constexpr std::size_t MAX_FRAME_BYTES = std::size_t{1} << 31;

  void append(const char* bytes, std::size_t count) { bytes_.append(bytes, count); }
  // True once the bytes hold a whole frame (or a length no frame may have).
  bool complete() const noexcept;
  // The message once its frame is whole. A frame that cannot be read becomes an error
  // message that says so, and so does one with a tag of no message.
  std::optional<SolverMessage> take_message() const;

private:
  std::string bytes_;
};

// The worker's entry: runs the job and writes its answer to answer_fd. Throws
// zendro::StopRequested (the solve was stopped by a signal: there is no answer) and
// std::system_error when the answer cannot be written.
void _solve_wrapper(const std::string& model_file, const std::string& data_file,
                    const std::string& solver_choice, const SolveJob& job, int answer_fd,
                    zendro::PreparedPython* prepared_python = nullptr);

// Called first in main: when argv asks for the worker role, runs the job and ends the
// process; otherwise returns at once. The worker ends with the window (a lifeline), and a
// stop signal during the solve's Python run ends that run and removes its folder first. In
// the standby role the worker first starts a Python for its solver (PreparedPython), then
// waits for its files on standard input; it ends quietly when the input closes without them.
void run_worker_role_if_requested(int argc, char** argv, const SolveJob& job);

// The window's handle on one worker process.
class SolverWorker {
public:
  enum class State { Running, Answered, Died };

  // Spawns program in the worker role as the leader of a new process group, with every
  // inherited descriptor closed but its pipe and its lifeline. Throws std::system_error.
  static std::unique_ptr<SolverWorker> start(const std::string& program,
                                             const std::string& model_file,
                                             const std::string& data_file,
                                             const std::string& solver_choice);

  // A worker started ahead of the next solve, in the standby role: it prepares Python for
  // the solver and waits for hand_over(). Dropped unused, it ends by itself (its input
  // closes), so its run folder goes too. Throws std::system_error.
  static std::unique_ptr<SolverWorker> start_standby(const std::string& program,
                                                     const std::string& solver_choice);
  // The solver a standby worker prepared for.
  const std::string& solver_choice() const noexcept { return solver_choice_; }
  // Gives a standby worker its files, once; from then on it is an ordinary running worker.
  // False when it cannot take them (it has ended, or was handed files before).
  bool hand_over(const std::string& model_file, const std::string& data_file);

  // A handle dropped while its process runs: the process is still reaped, in the
  // background, and its group swept; a worker that had not answered yet is killed first.
  ~SolverWorker();
  SolverWorker(const SolverWorker&) = delete;
  SolverWorker& operator=(const SolverWorker&) = delete;

  pid_t pid() const noexcept { return pid_; }
  // The read end of the pipe, non-blocking, for a file handler.
  int answer_fd() const noexcept { return answer_fd_.get(); }

  // Reads whatever the pipe holds without blocking; never throws.
  void read_available() noexcept;
  // True once nothing more is to be read: a whole frame has arrived or the pipe was closed.
  bool reading_done() const noexcept { return pipe_closed_ || frames_.complete(); }
  // Running while the worker computes; Answered once its whole frame has arrived (take it
  // with message()); Died when it ended, or closed its pipe, without one.
  State poll();
  const std::optional<SolverMessage>& message() const noexcept { return message_; }

  // waitpid(WNOHANG); the reaped state is kept, so a zombie counts as dead. When the leader
  // has ended, what is left of its group is killed before it is reaped.
  bool is_alive();
  // Waits until the worker has ended, at most timeout; true when it has.
  bool wait_for(std::chrono::milliseconds timeout);
  // Asks the whole group to end, waits up to grace, then kills the group and waits again.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

private:
  SolverWorker(pid_t pid, zendro::UniqueFd answer_fd, std::unique_ptr<zendro::Lifeline> lifeline,
               zendro::UniqueFd job_fd, std::string solver_choice) noexcept
      : pid_(pid), answer_fd_(std::move(answer_fd)), lifeline_(std::move(lifeline)),
        job_fd_(std::move(job_fd)), solver_choice_(std::move(solver_choice)) {}
  static std::unique_ptr<SolverWorker> spawn(const std::string& program, WorkerRole role,
                                             const std::vector<std::string>& arguments,
                                             const std::string& solver_choice);
  void signal_group(int signal) const noexcept;
  void sweep_and_reap();

  pid_t pid_;
  zendro::UniqueFd answer_fd_;
  std::unique_ptr<zendro::Lifeline> lifeline_; // the worker ends once this goes
  zendro::UniqueFd job_fd_;                    // a standby worker's input, until handed over
  std::string solver_choice_;
  bool reaped_ = false;
  bool pipe_closed_ = false;
  FrameBuffer frames_;
  std::optional<SolverMessage> message_;
};

} // namespace kelvane
