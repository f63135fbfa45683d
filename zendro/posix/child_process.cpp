/*
 * Runs child processes with their output on pipes and collects the text and wait status, under an
 * optional deadline, cancellation and stop signals. run_process starts a StartedProcess and
 * finishes it at once; finish writes the input, drains both pipes, waits for the end and kills a
 * child that is cut short. Stop signals reach these waits as bytes in a shared self-pipe, once
 * defer_stop_signals_to_children has installed the handler. Further helpers tie a process to its
 * parent, reap adopted descendants, and report memory sizes and the environment.
 */
#include "zendro/posix/child_process.hpp"

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/spawn.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendro {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors from here up are never one of a child's fixed numbers, so a dup2 onto those
// always leaves the original (close-on-exec) in place.
constexpr int kHighDescriptor = 10;

// How long a process waits, at its end, for the processes it adopted to end: well within the
// time a stop gives the window's solver worker.
constexpr std::chrono::milliseconds kAdoptedChildrenGrace{500};

// The self-pipe through which the stop-signal handler reaches run_process, and how many
// run_process calls are waiting for a child. Set once by defer_stop_signals_to_children.
std::atomic<int> stop_pipe_read{-1};
std::atomic<int> stop_pipe_write{-1};
std::atomic<int> children_waited_for{0};

// Whether this process adopts its orphaned descendants (adopt_orphaned_descendants).
std::atomic<bool> adopting{false};

// While a call waits for a child, the signal number goes into the self-pipe, so the waiting code
// can kill and reap the child before it reacts. Otherwise the default action is restored and the
// signal raised again, which ends the process as if there were no handler. Code added here must be
// async-signal-safe.
extern "C" void on_stop_signal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved_errno = errno;
  const int fd = stop_pipe_write.load();
  if (children_waited_for.load() > 0 && fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
  } else {
    ::signal(signal, SIG_DFL);
    ::raise(signal); // delivered once this handler returns
  }
  errno = saved_errno;
}

// The stop signal that arrived while a child ran, if one did.
std::optional<int> take_stop_signal() {
  const int fd = stop_pipe_read.load();
  unsigned char byte = 0;
  // The read end is non-blocking, so an empty pipe fails at once instead of waiting.
  if (fd >= 0 && ::read(fd, &byte, 1) == 1) {
    return byte;
  }
  return std::nullopt;
}

// Counts a run_process call as waiting for its child while it exists.
class WaitingForChild {
public:
  // A count rather than a flag, because run_process and the finish it calls both hold one, and
  // calls on several threads may overlap.
  WaitingForChild() { ++children_waited_for; }
  ~WaitingForChild() { --children_waited_for; }
  WaitingForChild(const WaitingForChild&) = delete;
  WaitingForChild& operator=(const WaitingForChild&) = delete;
};

// A started child; killed and reaped on destruction unless it was reaped before. Every
// operation on a reaped child is refused, so no pid of -1 ever reaches kill or waitpid.
class Child {
public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill_and_wait();
    }
  }

  // Reaps the child if it has ended; its wait status then.
  std::optional<int> poll_end() {
    require_running();
    int status = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
      // Once reaped, the pid may be given to another process, so it is forgotten at once. While
      // the child still runs, waitpid gives 0 and the pid is kept.
      pid_ = -1;
      return status;
    }
    return std::nullopt;
  }

  int wait() {
    require_running();
    return wait_unchecked();
  }

  int kill_and_reap() {
    require_running();
    return kill_and_wait();
  }

private:
  // The reaping itself, for a child known to be running; throws nothing, so the
  // destructor can use it.
  int wait_unchecked() noexcept {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  // A child that has ended but was not reaped still holds its pid, so the signal cannot hit a
  // stranger. SIGKILL cannot be caught or ignored, so the blocking wait does not depend on the
  // child's cooperation.
  int kill_and_wait() noexcept {
    ::kill(pid_, SIGKILL);
    return wait_unchecked();
  }

  void require_running() const {
    if (pid_ <= 0) {
      throw std::logic_error("child process already reaped");
    }
  }
  pid_t pid_;
};

void check_lifeline_number(const ProcessSpec& spec) {
  // Numbers 0 to 2 are the child's standard streams, and from 10 up lie the lifeline's own
  // descriptors, with which a target number could collide.
  if (spec.lifeline_fd &&
      (*spec.lifeline_fd <= STDERR_FILENO || *spec.lifeline_fd >= kHighDescriptor)) {
    throw std::invalid_argument("a lifeline descriptor must be from 3 to 9");
  }
}

pid_t spawn(const ProcessSpec& spec, const Pipe* in, const Pipe& out, const Pipe& err,
            const Lifeline* lifeline) {
  SpawnFileActions actions;
  if (in != nullptr) {
    actions.dup_as(in->read.get(), STDIN_FILENO);
  } else {
    actions.open_null_as(STDIN_FILENO, O_RDONLY);
  }
  actions.dup_as(out.write.get(), STDOUT_FILENO);
  actions.dup_as(err.write.get(), STDERR_FILENO);
  int last_kept = STDERR_FILENO;
  if (lifeline != nullptr) {
    actions.dup_as(lifeline->read_end(), *spec.lifeline_fd);
    last_kept = *spec.lifeline_fd;
  }
  if (!spec.cwd.empty()) {
    actions.change_dir(spec.cwd);
  }
  // Comes after the duplications, whose sources may lie in the closed range. Closing starts above
  // the last number in use: from 3 without a lifeline, from 6 with one on 5.
  actions.close_from(last_kept + 1);
  SpawnAttributes attributes;
  // Ignored signals stay ignored across exec, so the child is given the default action for all of
  // them.
  sigset_t all;
  sigfillset(&all);
  attributes.default_signals(all);
  if (spec.memory_limit)
    attributes.limit_memory(*spec.memory_limit);
  return spawn_process(spec.argv, spec.env, actions, attributes);
}

} // namespace

// Reports a failed write as false, for instance when the reader has gone. SIGPIPE, which by
// default would end the process, is blocked for this thread while it writes, and one left pending
// by the failure is removed before the old mask returns.
bool write_to_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigset_t old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  bool written = true;
  try {
    write_all(fd, bytes);
  } catch (const std::system_error&) {
    written = false;
  }
  sigset_t pending;
  // If the caller had SIGPIPE blocked already, a pending one may be its own and is left alone.
  // Otherwise it must be consumed, or restoring the mask would deliver it.
  if (!written && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) != 0 &&
      sigismember(&old_mask, SIGPIPE) == 0) {
    // A zero timeout makes sigtimedwait take what is pending without waiting.
    const timespec now{};
    ::sigtimedwait(&pipe_signal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return written;
}

namespace {

enum class Drained { Closed, TimedOut, Stopped, Cancelled };

// Reads both pipes until they close, the deadline passes, a stop signal arrives or the
// cancellation (its descriptor, -1 for none) is raised.
Drained drain(UniqueFd& out_fd, UniqueFd& err_fd, ProcessResult& result,
              std::optional<Clock::time_point> deadline, int cancellation_fd) {
  std::array<char, 65536> buffer{};
  // Both pipes are watched together: were one read to its end first, a child blocked on the other,
  // full one would never finish.
  while (out_fd.open() || err_fd.open()) {
    int wait_ms = -1;
    if (deadline) {
      // Rounded up, so 0.4 ms left waits 1 ms; a wait of 0 would make the loop spin until the
      // deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        return Drained::TimedOut;
      }
      // A deadline 30 days off is 2592000000 ms, more than an int holds. The cap of one hour just
      // brings the loop round to compute the rest again.
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60));
    }
    // poll passes over negative descriptors, so a stop pipe not yet set up or an absent
    // cancellation can keep its place and the indices below stay fixed.
    std::array<pollfd, 4> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0},
                              pollfd{stop_pipe_read.load(), POLLIN, 0},
                              pollfd{cancellation_fd, POLLIN, 0}};
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) {
      throw_system_error(errno, "poll");
    }
    // Stop and cancellation are looked at before the output, so a child that writes without pause
    // cannot hold them off. The signal byte stays in the pipe for finish to take.
    if (ready > 0 && fds[2].revents != 0) {
      return Drained::Stopped;
    }
    if (ready > 0 && fds[3].revents != 0) {
      return Drained::Cancelled;
    }
    std::array<std::pair<UniqueFd*, std::string*>, 2> streams{std::pair{&out_fd, &result.out},
                                                              std::pair{&err_fd, &result.err}};
    for (std::size_t i = 0; i < streams.size() && ready > 0; ++i) {
      // Any event counts, not just POLLIN: a pipe whose writers are gone may show POLLHUP alone,
      // and the read then returns the 0 that ends the stream.
      if (fds[i].revents == 0) {
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        streams[i].second->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->reset();
      }
    }
  }
  return Drained::Closed;
}

bool is_raised(const std::shared_ptr<const Cancellation>& cancellation) {
  return cancellation && cancellation->cancelled();
}

// Waits for the child to end after it closed its pipes, up to the deadline or the raising of
// the cancellation.
std::optional<int> wait_until(Child& child, std::optional<Clock::time_point> deadline,
                              const std::shared_ptr<const Cancellation>& cancellation) {
  if (!deadline && !cancellation) {
    return child.wait();
  }
  while ((!deadline || Clock::now() < *deadline) && !is_raised(cancellation)) {
    if (auto status = child.poll_end()) {
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child may have ended during the last sleep, so it gets one more look before it counts as
  // still running, which is what an empty result means.
  return child.poll_end();
}

} // namespace

bool ProcessResult::exited_with(int code) const {
  // A run that hit its limit does not count as an exit, even if the child exited by itself just
  // before the kill reached it.
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}

std::string ProcessResult::describe_end() const {
  if (timed_out) {
    return "was stopped at its time limit";
  }
  if (WIFEXITED(wait_status)) {
    return "exited with code " + std::to_string(WEXITSTATUS(wait_status));
  }
  if (WIFSIGNALED(wait_status)) {
    int signal = WTERMSIG(wait_status);
    return "was killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  return "ended with wait status " + std::to_string(wait_status);
}

Lifeline::Lifeline() {
  Pipe ends = make_pipe();
  read_ = moved_to_at_least(std::move(ends.read), kHighDescriptor);
  write_ = moved_to_at_least(std::move(ends.write), kHighDescriptor);
}

void Lifeline::close_read_end() noexcept {
  read_.reset();
}

// Asks the kernel to send `signal` to this process when the lifeline's state changes, which
// happens when the last write end closes. The signal and its receiver are set before O_ASYNC turns
// the notice on, so an early event cannot arrive as the default SIGIO.
void end_with_parent(int lifeline_fd, int signal) {
  const int flags = ::fcntl(lifeline_fd, F_GETFL);
  if (flags < 0 || ::fcntl(lifeline_fd, F_SETSIG, signal) != 0 ||
      ::fcntl(lifeline_fd, F_SETOWN, ::getpid()) != 0 ||
      ::fcntl(lifeline_fd, F_SETFL, flags | O_ASYNC | O_NONBLOCK) != 0) {
    throw_system_error(errno, "cannot watch the lifeline descriptor");
  }
  // A parent that is already gone causes no further event, so the state is read once, without
  // waiting, after the watch is on. Polling before it would leave a gap between the two.
  pollfd watched{lifeline_fd, POLLIN, 0};
  if (::poll(&watched, 1, 0) > 0 && (watched.revents & POLLHUP) != 0) {
    ::kill(::getpid(), signal); // the parent went before the watch was set up
  }
}

Cancellation::Cancellation() {
  Pipe ends = make_pipe();
  read_ = std::move(ends.read);
  write_ = std::move(ends.write);
}

void Cancellation::cancel() noexcept {
  // The exchange lets the first call alone write, however many there are. The flag is set before
  // the byte, so whoever is woken by the descriptor finds it raised; drain leaves the byte unread,
  // so the descriptor stays readable for other processes sharing the cancellation.
  if (!cancelled_.exchange(true)) {
    const unsigned char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(write_.get(), &byte, 1);
  }
}

// Raising the signal with its default action lets whoever waits for this process see it killed by
// that signal. The exit is the fallback should the signal not end it, for instance because it is
// blocked, with the shell's code: 128 + 15 = 143 for SIGTERM.
void StopRequested::end_process() const {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(128 + signal);
}

void adopt_orphaned_descendants() {
  // A subreaper becomes the parent of descendants whose own parent has ended. If the call fails,
  // `adopting` stays false and reap_adopted_children does nothing.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
    adopting = true;
  }
}

void reap_adopted_children() {
  if (!adopting) {
    return;
  }
  const Clock::time_point deadline = Clock::now() + kAdoptedChildrenGrace;
  for (;;) {
    // Takes any child, so no Child object may still be in use: its wait status would be lost here.
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno != EINTR) {
      return; // none left
    }
    // The deadline matters just while children remain and none has ended. Those still running
    // after the grace are left alone, not killed.
    if (reaped == 0) {
      if (Clock::now() >= deadline) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void defer_stop_signals_to_children() {
  // Initialising a local static makes the setup run once, even when several threads call this.
  static const bool installed = [] {
    Pipe self = make_pipe();
    ::fcntl(self.read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(self.write.get(), F_SETFL, O_NONBLOCK);
    // Released from their owners, the ends stay open for the rest of the process, since the
    // handler may run at any time. They are published before the handler is installed.
    stop_pipe_read = self.read.release();
    stop_pipe_write = self.write.release();
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls such as read resume by themselves; poll still returns EINTR, which the
    // loops here allow for.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

struct StartedProcess::Running {
  explicit Running(const ProcessSpec& spec)
      : in(spec.input_pipe ? std::optional<Pipe>(make_pipe()) : std::nullopt), out(make_pipe()),
        err(make_pipe()),
        lifeline(spec.lifeline_fd ? std::optional<Lifeline>(std::in_place) : std::nullopt),
        timeout(spec.timeout), cancellation(spec.cancellation),
        child(spawn(spec, in ? &*in : nullptr, out, err, lifeline ? &*lifeline : nullptr)) {
    // The parent gives up its copies of the child's ends. While it held a write end of `out` or
    // `err`, drain would not see the end of that stream.
    if (in) {
      in->read.reset();
    }
    out.write.reset();
    err.write.reset();
    if (lifeline) {
      lifeline->close_read_end();
    }
  }

  std::optional<Pipe> in;
  Pipe out;
  Pipe err;
  std::optional<Lifeline> lifeline;
  std::optional<std::chrono::milliseconds> timeout;
  std::shared_ptr<const Cancellation> cancellation;
  // Declared last on purpose: members are built in this order, so the pipes and lifeline exist
  // when spawn uses them, and destroyed in reverse, so the child is killed and reaped before its
  // pipes close.
  Child child;
};

StartedProcess::StartedProcess(const ProcessSpec& spec) {
  check_lifeline_number(spec);
  // Checked before anything is spawned, so a raised cancellation starts no child.
  if (is_raised(spec.cancellation)) {
    throw ProcessCancelled();
  }
  running_ = std::make_unique<Running>(spec);
}

// Defined where Running is complete, as unique_ptr needs to delete it. Dropping an unfinished
// process kills and reaps its child.
StartedProcess::~StartedProcess() = default;

ProcessResult StartedProcess::finish(std::string_view input,
                                     std::optional<std::chrono::milliseconds> timeout) {
  if (!running_) {
    throw std::logic_error("the process was already finished");
  }
  // Taking ownership makes a second finish fail, and lets an exception below destroy Running,
  // which kills and reaps a child not yet reaped.
  const std::unique_ptr<Running> running = std::move(running_);
  WaitingForChild waiting;
  if (auto signal = take_stop_signal()) {
    throw StopRequested{*signal};
  }
  if (running->in) {
    // The local owner closes the pipe at the end of this block, also for empty input, so the child
    // reads end of file.
    const UniqueFd input_end = std::move(running->in->write);
    write_to_pipe(input_end.get(), input); // a child that ended early shows in its result
  }
  std::optional<Clock::time_point> deadline;
  // A timeout given here overrides the one from the spec, and the clock starts after the input has
  // been written.
  if (const auto limit = timeout ? timeout : running->timeout) {
    deadline = Clock::now() + *limit;
  }
  ProcessResult result;
  std::optional<int> status;
  const int cancellation_fd = running->cancellation ? running->cancellation->ready_fd() : -1;
  Drained drained = drain(running->out.read, running->err.read, result, deadline, cancellation_fd);
  // Closed pipes do not prove that the child has ended; it may close its output and run on.
  if (drained == Drained::Closed) {
    status = wait_until(running->child, deadline, running->cancellation);
    // An empty status can mean deadline or cancellation, so the two are told apart here.
    if (!status && is_raised(running->cancellation)) {
      drained = Drained::Cancelled;
    }
  }
  if (status) {
    result.wait_status = *status;
  } else {
    // Closed without a status means that wait_until ran out of time, since cancellation was
    // singled out above. A stop or cancellation does not count as a timeout.
    result.timed_out = drained == Drained::TimedOut || drained == Drained::Closed;
    result.wait_status = running->child.kill_and_reap();
  }
  if (drained == Drained::Cancelled) {
    throw ProcessCancelled();
  }
  // By now the child is reaped, so throwing leaves none behind.
  if (auto signal = take_stop_signal()) {
    throw StopRequested{*signal};
  }
  return result;
}

ProcessResult run_process(const ProcessSpec& spec) {
  // Held from before the start, so a stop signal between spawning and finish goes to the pipe
  // instead of ending this process with the child still running.
  WaitingForChild waiting;
  if (auto signal = take_stop_signal()) {
    throw StopRequested{*signal};
  }
  return StartedProcess(spec).finish({});
}

// Returns true on any event on `fd`, a hang-up included, and false once the deadline has passed.
// Counting as a waiter makes a stop signal wake the poll and leave as StopRequested rather than
// end the process.
bool wait_readable(int fd, std::optional<Clock::time_point> deadline) {
  WaitingForChild waiting;
  for (;;) {
    if (auto signal = take_stop_signal()) {
      throw StopRequested{*signal};
    }
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60));
    }
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_pipe_read.load(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) {
      throw_system_error(errno, "poll");
    }
    if (ready > 0 && fds[1].revents != 0) {
      continue; // the signal is taken at the top
    }
    if (ready > 0 && fds[0].revents != 0) {
      return true;
    }
  }
}

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0)
    throw_system_error(errno, "cannot read the size of the physical memory");
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::optional<std::uint64_t> own_memory_limit() {
  rlimit current{};
  // The soft limit is the one the kernel enforces. A failed query and an unlimited process both
  // give an empty result.
  if (::getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return current.rlim_cur;
}

std::string memory_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  constexpr std::uint64_t kGigabyte = 1024 * kMegabyte;
  if (bytes >= kGigabyte) {
    // Adding half a gigabyte rounds to the nearest tenth: 1610612736 bytes give 15 tenths, "1.5
    // GB". A zero tenth is left out, so 2147483648 bytes read "2 GB".
    const std::uint64_t tenths = (bytes * 10 + kGigabyte / 2) / kGigabyte;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " GB";
  }
  return std::to_string((bytes + kMegabyte / 2) / kMegabyte) + " MB";
}

std::vector<std::string> environment_with(const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  std::vector<std::string> env = current_environment();
  // The "=" in the prefix spares names that merely begin alike: replacing PATH leaves PATH_EXTRA.
  // Duplicates of the name go too, so the new entry is its sole one.
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  env.push_back(prefix + value);
  return env;
}

} // namespace zendro
