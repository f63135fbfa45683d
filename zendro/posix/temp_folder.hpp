// A private temporary folder that disappears with its owner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace zendro {

// The prefix of the folders a solve runs its Python program in.
inline constexpr std::string_view kRunFolderPrefix = "zendro-run-";

class TempFolder {
public:
  // Creates a new folder, readable by its owner only, in the system's temporary folder; its
  // name is `prefix`, this process's id, a dash and a random part. Throws std::system_error
  // when that fails.
  explicit TempFolder(std::string_view prefix);
  ~TempFolder(); // removes the folder and everything in it
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

private:
  std::filesystem::path path_;
};

// True when no process of that id runs any more.
bool process_has_ended(pid_t pid) noexcept;

// Removes the folders TempFolder made with `prefix` in the system's temporary folder that
// belong to this user and whose owning process has ended: those of a process killed before it
// could tidy up. Nothing else is touched. Returns how many were removed; never throws.
std::size_t remove_abandoned_folders(std::string_view prefix) noexcept;

// The abandoned run folders (kRunFolderPrefix).
inline std::size_t remove_abandoned_run_folders() noexcept {
  return remove_abandoned_folders(kRunFolderPrefix);
}

} // namespace zendro
