// The processes of this machine as /proc lists them, for tests that follow child processes.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct ProcessEntry {
  pid_t pid = 0;
  char state = 0; // 'Z' for a zombie, 'X' for one being reaped
  pid_t parent = 0;
  pid_t group = 0;

  bool ended() const { return state == 'Z' || state == 'X'; }
};

// The entry of one /proc/<pid> folder; none when it has gone or is no process.
inline std::optional<ProcessEntry> process_entry(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  std::ifstream stat_file(folder / "stat");
  std::string line;
  if (!std::getline(stat_file, line) || line.rfind(')') == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  ProcessEntry entry;
  entry.pid = std::stoi(name);
  rest >> entry.state >> entry.parent >> entry.group;
  return entry;
}

inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  for (const auto& folder : std::filesystem::directory_iterator("/proc")) {
    if (auto entry = process_entry(folder.path())) {
      table.push_back(*entry);
    }
  }
  return table;
}

// The id of a process that has ended and been reaped: one that runs no more (until the id is
// given out again).
inline pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

// The processes whose parent is `parent` and that are not zombies.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const ProcessEntry& entry : process_table()) {
    if (entry.parent == parent && entry.state != 'Z') {
      children.push_back(entry.pid);
    }
  }
  return children;
}

// Every descendant of `ancestor` that is not a zombie, children first.
inline std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::vector<pid_t> found = children_of(ancestor);
  for (std::size_t at = 0; at < found.size(); ++at) {
    for (pid_t child : children_of(found[at])) {
      found.push_back(child);
    }
  }
  return found;
}

} // namespace test_support
