#include "zendro/posix/spawn.hpp"

#include <fcntl.h>

#include "zendro/posix/descriptor.hpp"

extern char** environ;

namespace zendro {
namespace {

void check(int code, const char* what) {
  if (code != 0) {
    throw_system_error(code, what);
  }
}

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
}

void SpawnFileActions::dup_as(int from, int to) {
  check(posix_spawn_file_actions_adddup2(&actions_, from, to), "posix_spawn file action: dup2");
}

void SpawnFileActions::change_dir(const std::filesystem::path& dir) {
  check(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()),
        "posix_spawn file action: chdir");
}

void SpawnFileActions::close_from(int fd) {
  check(posix_spawn_file_actions_addclosefrom_np(&actions_, fd), "posix_spawn file action: close");
}

SpawnAttributes::SpawnAttributes() {
  check(posix_spawnattr_init(&attributes_), "posix_spawn attributes");
}

SpawnAttributes::~SpawnAttributes() {
  posix_spawnattr_destroy(&attributes_);
}

void SpawnAttributes::default_signals(const sigset_t& signals) {
  sigset_t none;
  sigemptyset(&none);
  check(posix_spawnattr_setsigdefault(&attributes_, &signals), "posix_spawn attributes");
  check(posix_spawnattr_setsigmask(&attributes_, &none), "posix_spawn attributes");
  add_flags(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void SpawnAttributes::new_process_group() {
  check(posix_spawnattr_setpgroup(&attributes_, 0), "posix_spawn attributes");
  add_flags(POSIX_SPAWN_SETPGROUP);
}

void SpawnAttributes::add_flags(short flags) {
  short current = 0;
  check(posix_spawnattr_getflags(&attributes_, &current), "posix_spawn attributes");
  check(posix_spawnattr_setflags(&attributes_, static_cast<short>(current | flags)),
        "posix_spawn attributes");
}

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const SpawnFileActions& actions, const SpawnAttributes& attributes,
                    ProgramLookup lookup) {
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> envp = c_strings(env);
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
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

} // namespace zendro
