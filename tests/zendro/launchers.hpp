// The programs a test starts `zendro` through: a program on the PATH, the dynamic loader.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include <link.h>
#include <unistd.h>

namespace test_support {

// The program of that name on the PATH.
inline std::optional<std::filesystem::path> program_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = std::min(folders.find(':'), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    folders.remove_prefix(std::min(colon + 1, folders.size()));
  }
  return std::nullopt;
}

// The dynamic loader that started this test program (its PT_INTERP).
inline std::optional<std::filesystem::path> dynamic_loader() {
  std::optional<std::filesystem::path> loader;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<std::optional<std::filesystem::path>*>(found) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        }
        return 1;
      },
      &loader);
  return loader;
}

} // namespace test_support
