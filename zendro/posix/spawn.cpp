/*
 * Starts a child process from recorded file actions and attributes. File actions, signal settings
 * and the process group go both into posix_spawn objects and into plain records, while a memory
 * limit goes into a record alone. spawn_process picks the route: without a memory limit it hands
 * the objects to the library, and with one it forks and apply_in_child replays the records before
 * exec. A change to what one route sets up therefore needs its match in the other.
 */
#include "zendro/posix/spawn.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zendro/posix/descriptor.hpp"

extern char** environ;

namespace zendro {
namespace {

// The posix_spawn functions return their error number instead of setting errno, so the code is
// passed in.
void check(int code, const char* what) {
  if (code != 0) {
    throw_system_error(code, what);
  }
}

// The pointers borrow the strings' own buffers, so `strings` must outlive the result unchanged.
// The closing null pointer ends the list for exec: two strings give three entries.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    out.push_back(const_cast<char*>(s.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

} // namespace

SpawnFileActions::SpawnFileActions() {
  check(posix_spawn_file_actions_init(&actions_), "posix_spawn file actions");
}

SpawnFileActions::~SpawnFileActions() {
  posix_spawn_file_actions_destroy(&actions_);
}

void SpawnFileActions::open_null_as(int fd, int flags) {
  check(posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0),
        "posix_spawn file action: open");
  // Recorded only once the library has accepted the action, so a refused one throws first and both
  // lists keep the same order.
  recorded_.push_back({Action::Kind::open_null, fd, flags, "/dev/null"});
}

void SpawnFileActions::dup_as(int from, int to) {
  check(posix_spawn_file_actions_adddup2(&actions_, from, to), "posix_spawn file action: dup2");
  // Stored target first: dup_as(5, 1) is kept with fd 1 and other 5.
  recorded_.push_back({Action::Kind::dup, to, from, {}});
}

void SpawnFileActions::change_dir(const std::filesystem::path& dir) {
  check(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()),
        "posix_spawn file action: chdir");
  recorded_.push_back({Action::Kind::change_dir, -1, 0, dir.string()});
}

void SpawnFileActions::close_from(int fd) {
  check(posix_spawn_file_actions_addclosefrom_np(&actions_, fd), "posix_spawn file action: close");
  recorded_.push_back({Action::Kind::close_from, fd, 0, {}});
}

SpawnAttributes::SpawnAttributes() {
  check(posix_spawnattr_init(&attributes_), "posix_spawn attributes");
}

SpawnAttributes::~SpawnAttributes() {
  posix_spawnattr_destroy(&attributes_);
}

void SpawnAttributes::default_signals(const sigset_t& signals) {
  signal_defaults_ = signals;
  sigset_t none;
  sigemptyset(&none);
  check(posix_spawnattr_setsigdefault(&attributes_, &signals), "posix_spawn attributes");
  check(posix_spawnattr_setsigmask(&attributes_, &none), "posix_spawn attributes");
  add_flags(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void SpawnAttributes::new_process_group() {
  // Group 0 stands for the child's own process id, which makes it the leader.
  check(posix_spawnattr_setpgroup(&attributes_, 0), "posix_spawn attributes");
  add_flags(POSIX_SPAWN_SETPGROUP);
  new_group_ = true;
}

void SpawnAttributes::limit_memory(std::uint64_t bytes) {
  rlimit current{};
  if (::getrlimit(RLIMIT_AS, &current) != 0)
    throw_system_error(errno, "cannot read the memory limit");
  // With 4 GiB asked, and 2 GiB soft and 8 GiB hard inherited, the child gets 2 GiB soft and 4 GiB
  // hard.
  const rlim_t limit = std::min<rlim_t>(bytes, current.rlim_max);
  memory_limit_ = rlimit{std::min(limit, current.rlim_cur), limit};
}

// Setting flags replaces the whole set, so the present ones are merged in; otherwise
// new_process_group would undo the flags of default_signals.
void SpawnAttributes::add_flags(short flags) {
  short current = 0;
  check(posix_spawnattr_getflags(&attributes_, &current), "posix_spawn attributes");
  check(posix_spawnattr_setflags(&attributes_, static_cast<short>(current | flags)),
        "posix_spawn attributes");
}

namespace {

// Closes the descriptors from `first` on, all but `kept`.
int close_all_from_but(int first, int kept) {
  // Two ranges leave a gap at `kept`: with first 3 and kept 10, this closes 3 to 9 and the call
  // below closes 11 upwards.
  if (kept >= first && kept > 0 &&
      ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(kept - 1), 0) != 0)
    return -1;
  return ::close_range(static_cast<unsigned>(std::max(first, kept + 1)), ~0U, 0);
}

// In a child forked from a process that may run other threads: only async-signal-safe calls.
// Returns the errno of the step that failed (the program is not started then). `report` is
// kept open: it closes when the program starts.
int apply_in_child(const SpawnFileActions& actions, const SpawnAttributes& attributes, int report) {
  if (attributes.leads_process_group() && ::setpgid(0, 0) != 0)
    return errno;
  if (const std::optional<sigset_t>& defaults = attributes.signal_defaults()) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, hence the reset. Failures are passed over, since
    // SIGKILL and SIGSTOP refuse a change of action.
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&*defaults, signal) == 1)
        ::sigaction(signal, &standard, nullptr);
    }
    // The mask survives exec too. It is emptied after the resets, so a held-back signal of that
    // set meets the default action and not a handler copied from the parent.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  for (const SpawnFileActions::Action& action : actions.recorded()) {
    using Kind = SpawnFileActions::Action::Kind;
    int result = 0;
    if (action.kind == Kind::dup) {
      // dup2 onto the same number would leave close-on-exec set, so the flag is cleared directly
      // to let the descriptor reach the program.
      result = action.fd == action.other ? ::fcntl(action.fd, F_SETFD, 0)
                                         : ::dup2(action.other, action.fd);
    } else if (action.kind == Kind::open_null) {
      const int opened = ::open(action.path.c_str(), action.other);
      // open takes the lowest free number, which may already be the wanted one; it must then be
      // neither copied nor closed.
      result = opened < 0 ? -1 : opened == action.fd ? 0 : ::dup2(opened, action.fd);
      if (opened >= 0 && opened != action.fd)
        ::close(opened);
    } else if (action.kind == Kind::change_dir) {
      result = ::chdir(action.path.c_str());
    } else {
      result = close_all_from_but(action.fd, report);
    }
    if (result < 0)
      return errno;
  }
  if (const std::optional<rlimit>& limit = attributes.memory_limit();
      limit && ::setrlimit(RLIMIT_AS, &*limit) != 0)
    return errno;
  return 0;
}

// fork and exec, for what posix_spawn cannot set before the program starts (a memory limit).
// A pipe closed on exec tells the parent whether the program started, and if not, why.
pid_t fork_and_exec(const std::vector<std::string>& argv, char* const* args, char* const* envp,
                    const SpawnFileActions& actions, const SpawnAttributes& attributes,
                    ProgramLookup lookup) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    throw_system_error(errno, "cannot start " + argv.at(0));
  const UniqueFd read_end(report[0]);
  UniqueFd write_end(report[1]);
  // The child moves the pipe's end above every descriptor the file actions name.
  int above = 3;
  // Copying 7 onto 1 and closing from 3 give 8, so these actions cannot overwrite or close the
  // report pipe. For open_null, `other` holds flags and is left out.
  for (const SpawnFileActions::Action& action : actions.recorded())
    above = std::max({above, action.fd + 1,
                      action.kind == SpawnFileActions::Action::Kind::dup ? action.other + 1 : 0});
  const pid_t pid = ::fork();
  if (pid < 0)
    throw_system_error(errno, "cannot start " + argv.at(0));
  if (pid == 0) {
    // Takes the lowest free number from `above` up. If that fails, the original end carries the
    // error and no action is run.
    const int moved = ::fcntl(write_end.get(), F_DUPFD_CLOEXEC, above);
    const int to_parent = moved < 0 ? write_end.get() : moved;
    int error = moved < 0 ? errno : apply_in_child(actions, attributes, to_parent);
    if (error == 0) {
      if (lookup == ProgramLookup::InPath)
        ::execvpe(args[0], args, envp);
      else
        ::execve(args[0], args, envp);
      // Reached only when exec failed, since a successful one does not return.
      error = errno;
    }
    if (::write(to_parent, &error, sizeof error) < 0) {
      // Nothing is left to tell: the parent sees the child end without starting.
    }
    ::_exit(127);
  }
  // The parent must drop its own write end before reading, or the read would never see end of file
  // after a successful start.
  write_end.reset();
  int error = 0;
  ssize_t got = -1;
  do {
    got = ::read(read_end.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  // A whole int is the child's errno; the child is reaped here because the caller gets no pid to
  // wait for. A successful exec closes the pipe and the read gives 0.
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw_system_error(error, "cannot start " + argv.at(0));
  }
  return pid;
}

} // namespace

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const SpawnFileActions& actions, const SpawnAttributes& attributes,
                    ProgramLookup lookup) {
  // Both lists are built before the fork, since allocating memory in the child is not
  // async-signal-safe.
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> envp = c_strings(env);
  if (attributes.memory_limit())
    return fork_and_exec(argv, args.data(), envp.data(), actions, attributes, lookup);
  // posix_spawnp, like execvpe on the other route, searches the PATH of this process and not one
  // given in `env`.
  const auto start = lookup == ProgramLookup::InPath ? posix_spawnp : posix_spawn;
  pid_t pid = -1;
  const int code =
      start(&pid, argv.at(0).c_str(), actions.get(), attributes.get(), args.data(), envp.data());
  if (code != 0) {
    throw_system_error(code, "cannot start " + argv.at(0));
  }
  return pid;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  // environ itself can be null after clearenv, so it is tested as well as the closing null entry.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

} // namespace zendro
