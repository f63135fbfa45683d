#include "zendro/posix/huge_page_heap.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/install_paths.hpp"
#include "zendro/posix/spawn.hpp"

namespace zendro {
namespace {

constexpr std::string_view kHugePages = "glibc.malloc.hugetlb";
constexpr std::string_view kTunablesEntry = "GLIBC_TUNABLES=";
// In the environment of the process a restart starts, which never starts again.
constexpr const char* kRestartedMark = "ZENDRO_HEAP_RESTARTED";

// The kernel's mode of transparent huge pages is "madvise": a heap has them when it asks.
bool huge_pages_on_request() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  return std::getline(mode, text) && text.find("[madvise]") != std::string::npos;
}

// The tunables to run with for huge pages, or nothing when they are not to be asked for.
std::optional<std::string> huge_page_tunables() {
  std::optional<std::string> tunables = tunables_with_huge_pages(std::getenv("GLIBC_TUNABLES"));
  if (!tunables || !huge_pages_on_request())
    return std::nullopt;
  return tunables;
}

// Set-user-ID, set-group-ID or file capabilities: the C library drops GLIBC_TUNABLES then, so
// a run started again would find it missing again.
bool secure_execution() {
  return getauxval(AT_SECURE) != 0;
}

// /proc/self/exe is the program running, so that executing it starts this program again: the
// file opened through the link holds the running program (the dynamic loader that started it,
// `ld.so ./zendro`, does not), and it is the file the link itself names, which execve starts
// (valgrind opens the program it runs in place of its own tool, which the link names).
bool self_is_this_program() {
  const UniqueFd opened(::open(kSelfExecutable, O_RDONLY | O_CLOEXEC));
  struct stat file {};
  struct stat link {};
  return opened.open() && ::fstat(opened.get(), &file) == 0 &&
         ::stat(kSelfExecutable, &link) == 0 && file.st_dev == link.st_dev &&
         file.st_ino == link.st_ino && holds_running_program(opened.get());
}

// Whether this process is a restart; the mark is removed, so the processes it starts do not
// take it for theirs.
bool take_restart_mark() {
  const bool restarted = std::getenv(kRestartedMark) != nullptr;
  unsetenv(kRestartedMark);
  return restarted;
}

} // namespace

std::optional<std::string> tunables_with_huge_pages(const char* tunables) {
  const std::string setting = std::string(kHugePages) + "=1";
  if (tunables == nullptr || *tunables == '\0')
    return setting;
  if (std::string_view(tunables).find(kHugePages) != std::string_view::npos)
    return std::nullopt;
  return std::string(tunables) + ":" + setting;
}

void rerun_with_huge_page_heap(char** argv) {
  // Threads allocate from the one heap too (each would otherwise grow an arena of its own).
  mallopt(M_ARENA_MAX, 1);
  if (take_restart_mark() || secure_execution())
    return;
  const std::optional<std::string> tunables = huge_page_tunables();
  if (!tunables || !self_is_this_program())
    return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) == 0 && setenv(kRestartedMark, "1", 1) == 0)
    execv(kSelfExecutable, argv);
  // Not run again: go on as this process is, with the environment it had.
  unsetenv(kRestartedMark);
  if (kept)
    setenv("GLIBC_TUNABLES", kept->c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

std::vector<std::string> environment_with_huge_page_heap() {
  std::vector<std::string> environment = current_environment();
  const std::optional<std::string> tunables = huge_page_tunables();
  if (!tunables)
    return environment;
  std::erase_if(environment,
                [](const std::string& entry) { return entry.starts_with(kTunablesEntry); });
  environment.push_back(std::string(kTunablesEntry) + *tunables);
  return environment;
}

} // namespace zendro
