#include "zendro/posix/huge_page_heap.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <malloc.h>
#include <unistd.h>

#include "zendro/posix/spawn.hpp"

namespace zendro {
namespace {

constexpr std::string_view kHugePages = "glibc.malloc.hugetlb";
constexpr std::string_view kTunablesEntry = "GLIBC_TUNABLES=";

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
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> tunables = huge_page_tunables();
  if (!tunables)
    return;
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0)
    return;
  execv("/proc/self/exe", argv);
  // Not run again: go on as this process is, with the environment it had.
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
