#include "zendro/posix/huge_page_heap.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>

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

// The program headers of the program running, as the dynamic linker loaded it (its first
// object), whoever started it.
std::span<const ElfW(Phdr)> main_program_headers() {
  std::span<const ElfW(Phdr)> headers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        *static_cast<std::span<const ElfW(Phdr)>*>(found) = {info->dlpi_phdr, info->dlpi_phnum};
        return 1;
      },
      &headers);
  return headers;
}

// /proc/self/exe holds the program running, and not a loader that started it
// (`ld.so ./zendro`): its program headers are the running program's.
bool self_is_this_program() {
  const std::span<const ElfW(Phdr)> running = main_program_headers();
  std::ifstream file(kSelfExecutable, std::ios::binary);
  ElfW(Ehdr) header{};
  if (running.empty() || !file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum != running.size())
    return false;
  std::vector<ElfW(Phdr)> in_file(running.size());
  return file.seekg(static_cast<std::streamoff>(header.e_phoff)) &&
         file.read(reinterpret_cast<char*>(in_file.data()),
                   static_cast<std::streamsize>(running.size_bytes())) &&
         std::memcmp(in_file.data(), running.data(), running.size_bytes()) == 0;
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
