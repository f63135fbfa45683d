/*
 * Creates temporary folders whose names carry their maker's process id, and removes them again. A
 * TempFolder deletes its folder when it goes; if the process is killed first, a later
 * remove_abandoned_folders reads the id back from the name. The pattern in the constructor and the
 * parsing in owner_in_name must therefore agree.
 */
#include "zendro/posix/temp_folder.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zendro {
namespace {

// The owner's process id in the name of a folder made with `prefix` ("<prefix><pid>-XXXXXX").
std::optional<pid_t> owner_in_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) {
    return std::nullopt;
  }
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The end test comes before `*end`, which would otherwise read past the view. After the prefix,
  // "4312-Ab3xYz" gives 4312 and a bare "4312" gives none.
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') {
    return std::nullopt;
  }
  return pid;
}

// lstat looks at the entry itself, so a link to a folder does not count.
bool is_own_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

// Signal 0 only tests the id. EPERM means a process is there under another user, so it does not
// count as ended.
bool process_has_ended(pid_t pid) noexcept {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX"))
                            .string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp writes the random part over the X's in place, hence the writable, null-ended buffer.
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a folder " + pattern);
  }
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::size_t remove_abandoned_folders(std::string_view prefix) noexcept {
  std::size_t removed = 0;
  if (prefix.empty()) {
    return removed; // every "<pid>-..." folder would match
  }
  try {
    std::error_code error;
    // If the folder cannot be opened, the iterator equals the end and the loop does not run.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
      const std::optional<pid_t> owner = owner_in_name(entry.path().filename().string(), prefix);
      if (owner && process_has_ended(*owner) && is_own_folder(entry.path()) &&
          std::filesystem::remove_all(entry.path(), error) > 0) {
        ++removed;
      }
    }
  } catch (const std::exception&) {
    // A temporary folder that cannot be listed leaves nothing to tidy.
  }
  return removed;
}

} // namespace zendro
