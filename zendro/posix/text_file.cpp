#include "zendro/posix/text_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/safe_file.hpp"

namespace zendro {

namespace {

namespace fs = std::filesystem;

// The file a write to `path` lands in: the end of its chain of symbolic links.
fs::path link_target(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::weakly_canonical(path, error);
  return error ? path : target;
}

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// A symbolic link the kernel makes rather than a file system holds (/proc/self/fd/N), which
// leads to whatever a descriptor has open, whatever its name.
bool is_kernel_link(const fs::path& link) {
  UniqueFd fd(::open(link.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct statfs system {};
  return fd.open() && ::fstatfs(fd.get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The kernel link that `path` names or leads to through its chain of symbolic links
// (/dev/stdout leads to /proc/self/fd/1); none when it names a file by its own name.
std::optional<fs::path> kernel_link_behind(fs::path path) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return std::nullopt;
    if (is_kernel_link(path))
      return path;
    std::error_code error;
    const fs::path next = fs::read_symlink(path, error);
    if (error)
      return std::nullopt;
    path = path.parent_path() / next;
  }
  return std::nullopt;
}

// The descriptor of this process a kernel link ".../fd/N" names, when N has that file open.
std::optional<int> own_descriptor(const fs::path& link) {
  const std::string name = link.filename().string();
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  struct stat named {};
  struct stat own {};
  if (error != std::errc() || end != name.data() + name.size() || fd < 0 ||
      ::stat(link.c_str(), &named) != 0 || ::fstat(fd, &own) != 0 || named.st_dev != own.st_dev ||
      named.st_ino != own.st_ino)
    return std::nullopt;
  return fd;
}

void write_to_descriptor(int fd, std::string_view bytes, const std::string& what) {
  try {
    write_all(fd, bytes);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), what);
  }
}

// Writes into a device, a pipe or whatever else is there and no regular file; a regular file
// reached through another process's descriptor is added to, never overwritten in part.
void write_in_place(const fs::path& path, std::string_view bytes, const std::string& what) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd.open()) {
    throw_system_error(errno, what);
  }
  write_to_descriptor(fd.get(), bytes, what);
  if (fd.close() != 0) {
    throw_system_error(errno, what);
  }
}

// Writes where a descriptor leads: through this process's own descriptor when it is one, so
// that its offset and appending are kept, as writing standard output keeps them.
void write_through_kernel_link(const fs::path& path, const fs::path& link, std::string_view bytes,
                               const std::string& what) {
  if (const std::optional<int> fd = own_descriptor(link)) {
    write_to_descriptor(*fd, bytes, what);
  } else {
    write_in_place(path, bytes, what);
  }
}

// A new file staged beside the target, given the old file's permissions, renamed over it.
void replace_regular_file(const fs::path& target, const struct stat* old, std::string_view bytes,
                          const std::string& what) {
  try {
    Folder folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
    const std::string name = target.filename().string();
    StagedFile staged(folder, name);
    if (old != nullptr) {
      staged.set_permissions(old->st_mode & 07777);
    }
    staged.write(bytes);
    staged.replace(name);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), what);
  }
}

} // namespace

std::string read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string what = "cannot read " + path.string();
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.open()) {
    throw_system_error(errno, what);
  }
  std::string bytes;
  try {
    bytes = read_all(file.get(), max_bytes);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), what);
  }
  if (bytes.size() > max_bytes) {
    throw FileTooLarge(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  }
  return bytes;
}

void write_file_whole(const std::filesystem::path& path, std::string_view bytes) {
  const std::string what = "cannot write " + path.string();
  if (const std::optional<fs::path> link = kernel_link_behind(path)) {
    write_through_kernel_link(path, *link, bytes, what);
    return;
  }
  const fs::path target = link_target(path);
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    replace_regular_file(target, nullptr, bytes, what);
  } else if (S_ISREG(old.st_mode)) {
    replace_regular_file(target, &old, bytes, what);
  } else {
    write_in_place(target, bytes, what);
  }
}

} // namespace zendro
