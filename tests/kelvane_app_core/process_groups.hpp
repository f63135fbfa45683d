// Processes of a process group, read from /proc, for tests of workers that run in their own group.
#pragma once

#include <sys/types.h>

#include <vector>

#include "tests/process_table.hpp"

namespace kelvane {

// Processes of the group that have not ended (zombies waiting for a parent do not count).
inline std::vector<pid_t> live_group_members(pid_t group) {
  std::vector<pid_t> members;
  for (const test_support::ProcessEntry& entry : test_support::process_table()) {
    if (entry.group == group && !entry.ended()) {
      members.push_back(entry.pid);
    }
  }
  return members;
}

} // namespace kelvane
