// Starting a program with posix_spawn: its file actions and attributes, each freed with its
// object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace zendro {

// What the child does with its descriptors before the program starts. Every call throws
// std::system_error when the action cannot be recorded.
class SpawnFileActions {
public:
  SpawnFileActions();
  ~SpawnFileActions();
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  void open_null_as(int fd, int flags);
  void dup_as(int from, int to);
  void change_dir(const std::filesystem::path& dir);
  void close_from(int fd);
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

  // The actions as recorded, for a child started without posix_spawn.
  struct Action {
    enum class Kind { open_null, dup, change_dir, close_from };
    Kind kind;
    int fd;    // the descriptor the action makes or the first it closes
    int other; // dup: the descriptor copied; open_null: the open flags
    std::string path;
  };
  const std::vector<Action>& recorded() const noexcept { return recorded_; }

private:
  posix_spawn_file_actions_t actions_{};
  std::vector<Action> recorded_;
};

// How the child starts. Every call throws std::system_error when it cannot be recorded.
class SpawnAttributes {
public:
  SpawnAttributes();
  ~SpawnAttributes();
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Default handling for these signals and an empty signal mask: the caller may ignore or
  // block signals (SIGPIPE, SIGINT) that the child must receive.
  void default_signals(const sigset_t& signals);
  // The child leads a process group of its own.
  void new_process_group();
  // The child's address space is limited to `bytes`, soft and hard, and never above the limits
  // it would inherit; the limit holds before the program starts.
  void limit_memory(std::uint64_t bytes);
  const posix_spawnattr_t* get() const noexcept { return &attributes_; }

  // As recorded, for a child started without posix_spawn (posix_spawn sets no limits).
  const std::optional<rlimit>& memory_limit() const noexcept { return memory_limit_; }
  const std::optional<sigset_t>& signal_defaults() const noexcept { return signal_defaults_; }
  bool leads_process_group() const noexcept { return new_group_; }

private:
  void add_flags(short flags);
  posix_spawnattr_t attributes_{};
  std::optional<rlimit> memory_limit_;
  std::optional<sigset_t> signal_defaults_;
  bool new_group_ = false;
};

// Where the program named by argv[0] is looked for.
enum class ProgramLookup { AsGiven, InPath };

// Starts argv[0] with argv and the environment env (NAME=value entries). Throws
// std::system_error "cannot start <argv[0]>" when it cannot.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const SpawnFileActions& actions, const SpawnAttributes& attributes,
                    ProgramLookup lookup = ProgramLookup::AsGiven);

// This process's environment as NAME=value entries.
std::vector<std::string> current_environment();

} // namespace zendro
