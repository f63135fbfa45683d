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
#include "zendro/posix/extended_attributes.hpp"
#include "zendro/posix/safe_file.hpp"

namespace zendro {

namespace {

namespace fs = std::filesystem;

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor of this process a kernel link ".../fd/N" names, when N has that file open.
std::optional<int> own_descriptor(const fs::path& link) {
  const std::string name = link.filename().string();
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  struct stat named {};
  struct stat own {};
  if (error != std::errc() || end != name.data() + name.size() || fd < 0 ||
      ::stat(link.c_str(), &named) != 0 || ::fstat(fd, &own) != 0 || !same_file(named, own))
    return std::nullopt;
  return fd;
}

// Whether the kernel link leads to the file that was opened.
bool leads_to(const std::optional<fs::path>& link, const struct stat& opened) {
  struct stat named {};
  return link && ::stat(link->c_str(), &named) == 0 && same_file(named, opened);
}

// The name a write to `path` creates or replaces: the end of its chain of symbolic links,
// followed as the kernel follows them.
fs::path end_of_links(fs::path path) {
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return path;
    std::error_code error;
    const fs::path next = fs::read_symlink(path, error);
    if (error)
      throw std::system_error(error);
    path = path.parent_path() / next;
  }
  throw_system_error(ELOOP, path.string());
}

Folder folder_of(const fs::path& file) {
  return Folder(file.has_parent_path() ? file.parent_path() : fs::path("."));
}

// How the bytes reach a file that was opened.
enum class Delivery {
  replace_staged, // a regular file of one name: replaced whole, keeping owner, group and mode
  in_place,       // written from its start (a regular file truncated first)
  append,         // added to: a file another process's descriptor has open
};

// Decides on the file the descriptor has open, never on an earlier look at its name.
Delivery choose_delivery(const struct stat& opened, bool through_descriptor) {
  if (!S_ISREG(opened.st_mode))
    return Delivery::in_place;
  if (through_descriptor)
    return Delivery::append;
  return opened.st_nlink > 1 ? Delivery::in_place : Delivery::replace_staged;
}

// The failures that say a staged file cannot take this file's place, where writing in place
// still can: a folder its user cannot write, a sticky folder, an owner or attributes that cannot
// be given, a file that is a mount point.
bool refuses_staged_file(int code) {
  return code == EACCES || code == EPERM || code == EROFS || code == EBUSY || code == ENOTSUP;
}

// The file open as `fd` replaced by a staged one of its owner, group, mode, access ACL and user
// attributes; false, with the file as it was, where no staged file can take its place.
bool replace_keeping_owner(const fs::path& path, int fd, const struct stat& opened,
                           std::string_view bytes) {
  const fs::path end = end_of_links(path);
  const std::string name = end.filename().string();
  try {
    const Folder folder = folder_of(end);
    struct stat named {};
    if (::fstatat(folder.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(named, opened))
      return false;
    const ExtendedAttributes attributes = kept_attributes(fd);
    std::optional<StagedFile> staged;
    try {
      staged.emplace(folder, name);
    } catch (const std::system_error& error) {
      if (error.code().value() != ENOENT)
        throw;
      return false; // a folder that takes no new file (procfs), where the shell makes none
    }
    staged->set_owner(opened.st_uid, opened.st_gid);
    staged->set_kept_attributes(attributes);
    staged->set_permissions(opened.st_mode & 07777);
    staged->write(bytes);
    staged->replace(name);
    return true;
  } catch (const std::system_error& error) {
    if (refuses_staged_file(error.code().value()))
      return false;
    throw;
  }
}

void write_in_place(int fd, const struct stat& opened, std::string_view bytes) {
  if (S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0)
    throw_system_error(errno, "cannot truncate");
  write_all(fd, bytes);
}

void append(int fd, std::string_view bytes) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0)
    throw_system_error(errno, "cannot append");
  write_all(fd, bytes);
}

// Writes into the file opened at `path` as `choose_delivery` says.
void deliver(const fs::path& path, UniqueFd file, const std::optional<fs::path>& kernel_link,
             std::string_view bytes) {
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    throw_system_error(errno, "cannot look at the file");
  switch (choose_delivery(opened, leads_to(kernel_link, opened))) {
  case Delivery::replace_staged:
    if (replace_keeping_owner(path, file.get(), opened, bytes))
      return;
    write_in_place(file.get(), opened, bytes);
    break;
  case Delivery::in_place:
    write_in_place(file.get(), opened, bytes);
    break;
  case Delivery::append:
    append(file.get(), bytes);
    break;
  }
  if (file.close() != 0)
    throw_system_error(errno, "cannot close the file");
}

// A new file at the end of the path's chain of links (as the shell creates the target of a
// dangling link), staged and put in place whole.
void create_whole(const fs::path& path, std::string_view bytes) {
  const fs::path end = end_of_links(path);
  const std::string name = end.filename().string();
  if (name.empty() || name == "." || name == "..")
    throw_system_error(EISDIR, path.string());
  const Folder folder = folder_of(end);
  StagedFile staged(folder, name);
  staged.write(bytes);
  staged.replace(name);
}

// Everything but this process's own descriptors is opened first, and written as what was
// opened is: so a name that changes meanwhile is never written as what it was.
void write_whole(const fs::path& path, std::string_view bytes) {
  const std::optional<fs::path> kernel_link = kernel_link_behind(path);
  if (kernel_link) {
    if (const std::optional<int> fd = own_descriptor(*kernel_link)) {
      write_all(*fd, bytes); // its offset and appending kept, as a redirection set them
      return;
    }
  }
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (file.open())
    deliver(path, std::move(file), kernel_link, bytes);
  else if (errno == ENOENT)
    create_whole(path, bytes);
  else
    throw_system_error(errno, path.string());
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
  try {
    write_whole(path, bytes);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), "cannot write " + path.string());
  }
}

} // namespace zendro
