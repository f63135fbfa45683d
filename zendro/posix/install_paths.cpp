/*
 * Finds the running program's own file and derives its data folders from there. A candidate counts
 * only when its ELF program headers equal, byte for byte, those the dynamic linker holds in
 * memory. The folder functions repeat this search at each call and let its exception through.
 */
#include "zendro/posix/install_paths.hpp"

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "zendro/posix/descriptor.hpp"

namespace zendro {
namespace {

// The program headers of the program running, as the dynamic linker loaded it (its first
// object), whoever started it.
std::span<const ElfW(Phdr)> main_program_headers() {
  std::span<const ElfW(Phdr)> headers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        *static_cast<std::span<const ElfW(Phdr)>*>(found) = {info->dlpi_phdr, info->dlpi_phnum};
        // A non-zero result ends the walk here, so the shared libraries that follow do not
        // overwrite the program's headers.
        return 1;
      },
      &headers);
  return headers;
}

// Reads `size` bytes at `offset`; false where the file ends before or the read fails.
bool read_at(int fd, void* into, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    // pread may give fewer bytes than asked, so the next round continues behind them.
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool opens_running_program(const char* path) {
  const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  return file.open() && holds_running_program(file.get());
}

// The name the program was started by, as given to execve, or null.
const char* started_as() {
  return reinterpret_cast<const char*>(getauxval(AT_EXECFN));
}

std::filesystem::path shared_data_dir() {
  return install_prefix(self_executable()) / "share" / "kelvane";
}

} // namespace

bool holds_running_program(int fd) {
  const std::span<const ElfW(Phdr)> running = main_program_headers();
  ElfW(Ehdr) header{};
  // Entry size and count are compared before the table is read: the buffer below is sized from the
  // running program, and only an equal table fits it.
  if (running.empty() || !read_at(fd, &header, sizeof header, 0) ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum != running.size())
    return false;
  std::vector<ElfW(Phdr)> in_file(running.size());
  return read_at(fd, in_file.data(), running.size_bytes(), static_cast<off_t>(header.e_phoff)) &&
         std::memcmp(in_file.data(), running.data(), running.size_bytes()) == 0;
}

std::filesystem::path self_executable() {
  if (opens_running_program(kSelfExecutable)) {
    std::error_code unread;
    std::filesystem::path link = std::filesystem::read_symlink(kSelfExecutable, unread);
    if (!unread)
      return link;
  }
  const char* name = started_as();
  // A relative name is looked up from the current folder, so after a change of folder it may no
  // longer lead to the program. canonical makes the path absolute and resolves links, so the
  // prefix is taken from the real file's place.
  if (name != nullptr && opens_running_program(name))
    return std::filesystem::canonical(name);
  throw std::runtime_error(std::string("cannot find the running program's own file: neither ") +
                           kSelfExecutable + " nor '" + (name ? name : "") +
                           "', the name it was started by, is it");
}

std::filesystem::path install_prefix(const std::filesystem::path& executable) {
  // The first step drops the file name, the second its folder: /opt/x/bin/prog gives /opt/x.
  return executable.parent_path().parent_path();
}

std::filesystem::path python_layer_dir() {
  return shared_data_dir() / "python";
}

std::filesystem::path help_pages_dir() {
  return shared_data_dir() / "help";
}

std::filesystem::path application_icon_file() {
  return install_prefix(self_executable()) / "share" / "icons" / "hicolor" / "64x64" / "apps" /
         "kelvane.png";
}

} // namespace zendro
