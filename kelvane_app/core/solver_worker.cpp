#include "kelvane_app/core/solver_worker.hpp"
#include "kelvane_app/core/failure_log.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

#include "zendro/posix/child_process.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/huge_page_heap.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/python/solver_choice.hpp"
#include "zendro/values/value_codec.hpp"

namespace kelvane {
namespace {

// A role's marker, the first argument of a worker, and the number of its arguments with the
// program's name: a solving worker is given the model, the data and the solver, a standby one
// the solver.
struct RoleArguments {
  WorkerRole role;
  std::string_view marker;
  int argc;
};
constexpr std::array<RoleArguments, 2> WORKER_ROLES{{
    {WorkerRole::solve, "--kelvane-internal-solver-worker", 5},
    {WorkerRole::standby, "--kelvane-internal-solver-standby", 3},
}};
constexpr std::array<std::pair<MessageTag, std::string_view>, 3> MESSAGE_TAG_NAMES{{
    {MessageTag::success, "success"},
    {MessageTag::error, "error"},
    {MessageTag::files, "files"},
}};
constexpr int WORKER_ANSWER_FD = 3;
// The worker's end of its lifeline: SIGTERM reaches it the moment the window has gone.
constexpr int WORKER_LIFELINE_FD = 4;
constexpr std::size_t LENGTH_BYTES = 8;

std::string length_prefix(std::size_t length) {
  std::string prefix(LENGTH_BYTES, '\0');
  for (std::size_t i = 0; i < LENGTH_BYTES; ++i) {
    prefix[LENGTH_BYTES - 1 - i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return prefix;
}

std::size_t read_length(std::string_view prefix) {
  std::size_t length = 0;
  for (char byte : prefix.substr(0, LENGTH_BYTES)) {
    length = (length << 8) | static_cast<unsigned char>(byte);
  }
  return length;
}

std::string_view role_marker(WorkerRole role) {
  return std::find_if(WORKER_ROLES.begin(), WORKER_ROLES.end(),
                      [role](const RoleArguments& entry) { return entry.role == role; })
      ->marker;
}

// The role the command line asks for, if any.
std::optional<WorkerRole> requested_role(int argc, char** argv) {
  for (const RoleArguments& entry : WORKER_ROLES) {
    if (argc == entry.argc && std::string_view(argv[1]) == entry.marker) {
      return entry.role;
    }
  }
  return std::nullopt;
}

SolverMessage unreadable_answer(const std::string& why) {
  return {MessageTag::error, "The solver worker sent an answer that could not be read: " + why};
}

SolverMessage message_from(const zendro::Value& decoded) {
  if (!decoded.is_tuple() || decoded.size() != 2 || !decoded.at(0).is_str()) {
    return unreadable_answer("not a (tag, payload) pair");
  }
  const std::optional<MessageTag> tag = parse_message_tag(decoded.at(0).as_str());
  if (!tag) {
    return unreadable_answer("no message is tagged " + decoded.at(0).repr());
  }
  return {*tag, decoded.at(1)};
}

// The error's message, a blank line, and where it arose, ending with its type (the message is
// not said again).
std::string error_text(const std::string& message, const std::string& type_name,
                       const std::string& model_file, const std::string& data_file,
                       const std::string& solver_choice) {
  return message + "\n\nTraceback (solver worker):\n  solve(" + zendro::str_repr(model_file) +
         ", " + zendro::str_repr(data_file) + ", solver=" + zendro::str_repr(solver_choice) +
         ")\n" + type_name;
}

// Standard input from /dev/null (a standby worker: from its job pipe), standard output from
// /dev/null, the answer pipe and the lifeline at their fixed numbers, and no other inherited
// descriptor.
void route_worker_descriptors(zendro::SpawnFileActions& actions, int answer_write_fd,
                              int lifeline_read_fd, int job_read_fd) {
  if (job_read_fd >= 0) {
    actions.dup_as(job_read_fd, STDIN_FILENO);
  } else {
    actions.open_null_as(STDIN_FILENO, O_RDONLY);
  }
  actions.open_null_as(STDOUT_FILENO, O_WRONLY);
  actions.dup_as(answer_write_fd, WORKER_ANSWER_FD);
  actions.dup_as(lifeline_read_fd, WORKER_LIFELINE_FD);
  actions.close_from(WORKER_LIFELINE_FD + 1);
}

// The leader of a new process group, with default handling for the signals that stop it and
// none blocked.
void start_worker_attributes(zendro::SpawnAttributes& attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    sigaddset(&defaults, signal);
  }
  attributes.new_process_group();
  attributes.default_signals(defaults);
}

pid_t spawn_worker(const std::vector<std::string>& argv, int answer_write_fd, int lifeline_read_fd,
                   int job_read_fd) {
  zendro::SpawnFileActions actions;
  route_worker_descriptors(actions, answer_write_fd, lifeline_read_fd, job_read_fd);
  zendro::SpawnAttributes attributes;
  start_worker_attributes(attributes);
  try {
    return zendro::spawn_process(argv, zendro::environment_with_huge_page_heap(), actions,
                                 attributes);
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "cannot start the solver worker '" + argv.at(0) + "'");
  }
}

// Reaps a dropped worker once it ends, sweeping its group first. A lifeline handed over is
// held until then, so the worker ends in its own time rather than by its lifeline's signal.
void reap_in_background(pid_t pid, std::unique_ptr<zendro::Lifeline> lifeline = nullptr) {
  std::thread([pid, held = std::move(lifeline)] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

} // namespace

std::string type_name_of(const std::exception& error) {
  if (const auto* python = dynamic_cast<const zendro::PyError*>(&error)) {
    return python->type_name();
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(error).name();
  std::free(demangled);
  return name;
}

std::string_view message_tag_name(MessageTag tag) {
  return std::find_if(MESSAGE_TAG_NAMES.begin(), MESSAGE_TAG_NAMES.end(),
                      [tag](const auto& entry) { return entry.first == tag; })
      ->second;
}

std::optional<MessageTag> parse_message_tag(std::string_view name) {
  for (const auto& [tag, tag_name] : MESSAGE_TAG_NAMES) {
    if (tag_name == name) {
      return tag;
    }
  }
  return std::nullopt;
}

std::string encode_solver_frame(const SolverMessage& message) {
  std::string body = zendro::encode(
      zendro::Value::tuple({std::string(message_tag_name(message.tag)), message.payload}));
  return length_prefix(body.size()) + body;
}

bool FrameBuffer::complete() const noexcept {
  if (bytes_.size() < LENGTH_BYTES) {
    return false;
  }
  std::size_t length = read_length(bytes_);
  return length > MAX_FRAME_BYTES || bytes_.size() - LENGTH_BYTES >= length;
}

std::optional<SolverMessage> FrameBuffer::take_message() const {
  if (bytes_.size() < LENGTH_BYTES) {
    return std::nullopt;
  }
  std::size_t length = read_length(bytes_);
  if (length > MAX_FRAME_BYTES) {
    return unreadable_answer("a frame of " + std::to_string(length) + " bytes");
  }
  if (bytes_.size() - LENGTH_BYTES < length) {
    return std::nullopt;
  }
  try {
    return message_from(zendro::decode(std::string_view(bytes_).substr(LENGTH_BYTES, length)));
  } catch (const std::exception& error) {
    return unreadable_answer(error.what());
  }
}

void _solve_wrapper(const std::string& model_file, const std::string& data_file,
                    const std::string& solver_choice, const SolveJob& job, int answer_fd,
                    zendro::PreparedPython* prepared_python) {
  auto failure = [&](const std::string& message, const std::string& type_name) {
    return SolverMessage{MessageTag::error,
                         error_text(message, type_name, model_file, data_file, solver_choice)};
  };
  SolverMessage answer;
  try {
    answer = {MessageTag::success, job(model_file, data_file, solver_choice, prepared_python)};
  } catch (const zendro::StopRequested&) {
    throw; // stopped: no answer
  } catch (const std::exception& error) {
    answer = failure(error.what(), type_name_of(error));
  } catch (...) {
    answer = failure("unknown error", "unknown");
  }
  std::string frame;
  try {
    frame = encode_solver_frame(answer);
  } catch (const std::exception& error) {
    try {
      frame = encode_solver_frame(failure(error.what(), type_name_of(error)));
    } catch (...) {
      return;
    }
  }
  zendro::write_all(answer_fd, frame);
}

namespace {

// The model and data files a standby worker is handed; none when its input closed without
// them (the window dropped it).
std::optional<std::pair<std::string, std::string>> read_handed_files() {
  zendro::wait_readable(STDIN_FILENO);
  FrameBuffer frames;
  const std::string bytes = zendro::read_all(STDIN_FILENO);
  frames.append(bytes.data(), bytes.size());
  const std::optional<SolverMessage> message = frames.take_message();
  if (!message || message->tag != MessageTag::files || !message->payload.is_tuple() ||
      message->payload.size() != 2 || !message->payload.at(0).is_str() ||
      !message->payload.at(1).is_str()) {
    return std::nullopt;
  }
  return std::pair{message->payload.at(0).as_str(), message->payload.at(1).as_str()};
}

// Prepares Python, waits for the files and solves them. A Python that cannot be prepared is
// logged and left to the solve, which reports why.
void serve_as_standby(const std::string& solver_choice, const SolveJob& job) {
  std::optional<zendro::PreparedPython> prepared;
  try {
    prepared.emplace(zendro::solver_choice_of(solver_choice));
  } catch (const std::exception&) {
    log_failure("Preparing Python for the solver \"" + solver_choice + "\"");
  }
  if (auto files = read_handed_files()) {
    _solve_wrapper(files->first, files->second, solver_choice, job, WORKER_ANSWER_FD,
                   prepared ? &*prepared : nullptr);
  }
}

} // namespace

void run_worker_role_if_requested(int argc, char** argv, const SolveJob& job) {
  const std::optional<WorkerRole> role = requested_role(argc, argv);
  if (!role) {
    return;
  }
  // Processes the solve starts must not hold the pipes open after the worker has gone.
  ::fcntl(WORKER_ANSWER_FD, F_SETFD, FD_CLOEXEC);
  ::fcntl(WORKER_LIFELINE_FD, F_SETFD, FD_CLOEXEC);
  // Stop (SIGTERM to the group) and the window's end both come as signals; during the solve's
  // Python run, and while a standby worker waits, they end that run and unwind, so its folder
  // goes too.
  zendro::defer_stop_signals_to_children();
  // The processes the solve's Python leaves (the HiGHS layer's keeper, in a session of its own)
  // end as it ends, and are reaped here before the worker ends.
  zendro::adopt_orphaned_descendants();
  int status = 0;
  try {
    zendro::end_with_parent(WORKER_LIFELINE_FD, SIGTERM);
    if (role == WorkerRole::standby) {
      serve_as_standby(argv[2], job);
    } else {
      _solve_wrapper(argv[2], argv[3], argv[4], job, WORKER_ANSWER_FD);
    }
  } catch (const zendro::StopRequested& stop) {
    zendro::reap_adopted_children();
    stop.end_process();
  } catch (const std::exception&) {
    status = 1; // no lifeline (better no solve than one that may outlive the window) or no answer
  }
  zendro::reap_adopted_children();
  ::_exit(status);
}

std::unique_ptr<SolverWorker> SolverWorker::start(const std::string& program,
                                                  const std::string& model_file,
                                                  const std::string& data_file,
                                                  const std::string& solver_choice) {
  return spawn(program, WorkerRole::solve, {model_file, data_file, solver_choice}, solver_choice);
}

std::unique_ptr<SolverWorker> SolverWorker::start_standby(const std::string& program,
                                                          const std::string& solver_choice) {
  return spawn(program, WorkerRole::standby, {solver_choice}, solver_choice);
}

std::unique_ptr<SolverWorker> SolverWorker::spawn(const std::string& program, WorkerRole role,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& solver_choice) {
  std::vector<std::string> argv{program, std::string(role_marker(role))};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  zendro::Pipe pipe = zendro::make_pipe();
  // Off the worker's fixed numbers, so the dup2 in the child always clears close-on-exec.
  pipe.write = zendro::moved_to_at_least(std::move(pipe.write), WORKER_LIFELINE_FD + 1);
  std::optional<zendro::Pipe> job;
  if (role == WorkerRole::standby) {
    job = zendro::make_pipe();
    job->read = zendro::moved_to_at_least(std::move(job->read), WORKER_LIFELINE_FD + 1);
  }
  auto lifeline = std::make_unique<zendro::Lifeline>();
  pid_t pid =
      spawn_worker(argv, pipe.write.get(), lifeline->read_end(), job ? job->read.get() : -1);
  pipe.write.reset();
  lifeline->close_read_end();
  const int read_end = pipe.read.get();
  ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<SolverWorker>(
      new SolverWorker(pid, std::move(pipe.read), std::move(lifeline),
                       job ? std::move(job->write) : zendro::UniqueFd(), solver_choice));
}

bool SolverWorker::hand_over(const std::string& model_file, const std::string& data_file) {
  if (!job_fd_.open()) {
    return false;
  }
  const zendro::UniqueFd job = std::move(job_fd_);
  const std::string frame =
      encode_solver_frame({MessageTag::files, zendro::Value::tuple({model_file, data_file})});
  return zendro::write_to_pipe(job.get(), frame) && is_alive();
}

SolverWorker::~SolverWorker() {
  answer_fd_.reset();
  if (reaped_) {
    return;
  }
  if (job_fd_.open()) {
    // An unused standby worker ends by itself once its input closes, tidying up first; a stop
    // signal from its lifeline meanwhile could cut that short.
    job_fd_.reset();
    reap_in_background(pid_, std::move(lifeline_));
    return;
  }
  if (!reading_done()) {
    signal_group(SIGKILL); // dropped before it answered: nobody waits for it any more
  }
  reap_in_background(pid_);
}

void SolverWorker::read_available() noexcept {
  char buffer[65536];
  while (!pipe_closed_) {
    ssize_t count = ::read(answer_fd_.get(), buffer, sizeof buffer);
    if (count > 0) {
      try {
        frames_.append(buffer, static_cast<std::size_t>(count));
      } catch (const std::bad_alloc&) {
        pipe_closed_ = true; // an answer too large to hold counts as none
      }
    } else if (count == 0) {
      pipe_closed_ = true;
    } else if (errno != EINTR) {
      pipe_closed_ = errno != EAGAIN && errno != EWOULDBLOCK;
      return;
    }
  }
}

SolverWorker::State SolverWorker::poll() {
  if (!message_) {
    read_available();
    message_ = frames_.take_message();
  }
  if (message_) {
    return State::Answered;
  }
  if (pipe_closed_) {
    return State::Died;
  }
  if (is_alive()) {
    return State::Running;
  }
  // Whatever it wrote before it ended is in the pipe by now.
  read_available();
  message_ = frames_.take_message();
  return message_ ? State::Answered : State::Died;
}

bool SolverWorker::is_alive() {
  if (reaped_) {
    return false;
  }
  siginfo_t info{};
  int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  if (result == 0 && info.si_pid == 0) {
    return true;
  }
  if (result == 0) {
    sweep_and_reap();
  } else {
    reaped_ = true; // reaped elsewhere: its group id may be taken by now
  }
  return false;
}

bool SolverWorker::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (is_alive()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void SolverWorker::stop(std::chrono::milliseconds grace) {
  if (!is_alive()) {
    return;
  }
  signal_group(SIGTERM);
  if (!wait_for(grace)) {
    signal_group(SIGKILL);
    wait_for(grace);
  }
}

void SolverWorker::signal_group(int signal) const noexcept {
  if (!reaped_) {
    ::kill(-pid_, signal);
  }
}

// The leader has ended but is not reaped yet, so its group id cannot have been reused.
void SolverWorker::sweep_and_reap() {
  signal_group(SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

} // namespace kelvane
