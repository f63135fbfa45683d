#include "zendro/posix/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

// Writes into a device, a pipe or whatever else is there and no regular file.
void write_in_place(const fs::path& path, std::string_view bytes, const std::string& what) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.open()) {
    throw_system_error(errno, what);
  }
  try {
    write_all(fd.get(), bytes);
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), what);
  }
  if (fd.close() != 0) {
    throw_system_error(errno, what);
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
