/*
 * Reads files as checked UTF-8 text with LF line ends, and writes them by way of a temporary file
 * and a rename. The reading functions open first and then examine the descriptor, so the file that
 * is checked is the file that is read; size, encoding and line ends follow in that order. A save
 * goes from the resolved target through cleaning up, writing and syncing to the rename, and a
 * failure on the way removes the temporary file. Failed system calls end as FileError with the
 * errno text, while the functions that work in a folder hand the writing to zendro and translate
 * its exceptions.
 */
#include "kelvane_app/core/text_files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "kelvane_app/core/utf8.hpp"
#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/text_file.hpp"

namespace kelvane {
namespace {

void write_sync_close(zendro::UniqueFd& file, std::string_view bytes, const std::string& path) {
  write_all(file.get(), bytes, path);
  // The sync has to succeed before the caller renames the file, or a crash could leave the new
  // name with missing content. The result of close counts too, since some file systems report a
  // failed write only there.
  if (::fsync(file.get()) != 0 || file.close() != 0) {
    throw_file_error(errno, path);
  }
}

// The file a write to path lands in: the end of a chain of symbolic links.
std::string resolved_target(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

// The permission bits a replaced file had, or those a newly created file would get: with a umask
// of 022 that is 0644.
mode_t mode_for_replacement(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    return info.st_mode & 07777;
  }
  // The umask can be read only by setting it, so it is set to zero and put back at once. It
  // belongs to the whole process.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

void rename_or_throw(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    throw_file_error(errno, to);
  }
}

// ".name.kelvane-save-" beside the file: a name no user file has, so what a killed save left
// can be told from the user's own files.
std::string save_temporary_prefix(const std::string& target) {
  std::filesystem::path file(target);
  return (file.parent_path() / ("." + file.filename().string() + ".kelvane-save-")).string();
}

// Best effort: a folder that cannot be listed or an entry that cannot be removed does not stop the
// save.
void remove_left_save_temporaries(const std::string& target) {
  std::filesystem::path prefix(save_temporary_prefix(target));
  std::string name_prefix = prefix.filename().string();
  std::error_code error;
  // A bare file name has an empty parent path, which stands for the current folder.
  std::filesystem::directory_iterator entries(
      prefix.parent_path().empty() ? "." : prefix.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().string();
    // The six extra characters are those mkostemp puts in place of XXXXXX. Links and anything but
    // regular files are left alone even when the name fits.
    if (name.size() == name_prefix.size() + 6 && name.starts_with(name_prefix) &&
        entries->is_regular_file(error) && !entries->is_symlink(error)) {
      std::error_code ignored;
      std::filesystem::remove(entries->path(), ignored);
    }
  }
}

// The text of a regular file; none for anything else or a file unreadable as text, which is
// then replaced whole.
std::optional<std::string> current_text_of(const std::string& path) {
  if (!is_regular_file(path)) {
    return std::nullopt;
  }
  try {
    return read_text_file(path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// The failure being handled, a safe write's, as FileError: the refusal's own text, or
// "[Errno <n>] ..." naming path for a failed system call.
[[noreturn]] void rethrow_as_file_error(const std::string& path) {
  // Throws the current exception again to sort it by type, so this may be called only inside a
  // catch block. Other types, such as std::bad_alloc, pass through unchanged.
  try {
    throw;
  } catch (const zendro::NotARegularFile& refused) {
    throw FileError(refused.what());
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), path);
  }
}

struct stat status_of(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw_file_error(errno, path);
  }
  return info;
}

// The bytes of the regular file open as `fd`, which `info` describes: FileTooLarge when there
// are more than zendro::kMaxReadBytes.
std::string read_regular_file(int fd, const struct stat& info, const std::string& path) {
  const std::string too_large =
      "Larger than " + std::to_string(zendro::kMaxReadBytes) + " bytes: '" + path + "'";
  // The size is checked before any byte is read, so a huge file costs no memory. The check after
  // the read is still needed because the size may have changed since fstat.
  if (static_cast<std::uintmax_t>(info.st_size) > zendro::kMaxReadBytes) {
    throw FileTooLarge(too_large);
  }
  std::string bytes;
  try {
    bytes = zendro::read_all(fd, zendro::kMaxReadBytes, static_cast<std::size_t>(info.st_size));
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), path);
  }
  if (bytes.size() > zendro::kMaxReadBytes) {
    throw FileTooLarge(too_large); // it grew while it was read
  }
  return bytes;
}

} // namespace

void throw_file_error(int error, const std::string& path) {
  throw FileError("[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path +
                  "'");
}

void write_all(int fd, std::string_view bytes, const std::string& path) {
  try {
    zendro::write_all(fd, bytes);
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), path);
  }
}

std::string_view without_trailing_newlines(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') {
    --end;
  }
  return text.substr(0, end);
}

std::string strip_trailing_newlines(std::string_view text) {
  return std::string(without_trailing_newlines(text));
}

std::string normalize_line_ends(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      result.push_back(text[i]);
      continue;
    }
    result.push_back('\n');
    // The LF of a CR LF pair is skipped because the CR has already produced one: "a\r\nb\rc"
    // becomes "a\nb\nc".
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
  }
  return result;
}

namespace {

// Where the run of ASCII bytes from `at` ends, read eight bytes at a time.
std::size_t end_of_ascii_run(std::string_view text, std::size_t at) noexcept {
  // The top bit of each of the eight bytes. A byte is ASCII exactly when that bit is clear, so one
  // test covers the whole block in either byte order.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t eight = 0; at + 8 <= text.size(); at += 8) {
    std::memcpy(&eight, text.data() + at, 8);
    if ((eight & kHighBits) != 0) {
      break;
    }
  }
  // Finds the exact byte inside the block that stopped the loop above, or finishes a tail of fewer
  // than eight bytes.
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
    ++at;
  }
  return at;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = end_of_ascii_run(bytes, i);
    if (i == bytes.size()) {
      break;
    }
    auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = utf8_sequence_length(lead);
    // Refuses a byte that starts no sequence and a sequence cut off by the end, so the loop below
    // stays inside the text.
    if (length == 0 || i + length > bytes.size()) {
      return false;
    }
    // The mask keeps the payload bits of the lead byte. For E2 82 AC it leaves 2, and six bits
    // from each following byte make 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if (!is_utf8_continuation(next)) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Right-looking bytes can still be wrong: E0 80 80 decodes to 0, below the 0x800 a three-byte
    // sequence must reach. Surrogates and values above 0x10FFFF are no characters either.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool is_regular_file(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string read_text_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the type check
  // below could refuse it.
  zendro::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    throw_file_error(errno, path);
  }
  const struct stat info = status_of(file.get(), path);
  if (!S_ISREG(info.st_mode)) {
    throw FileError("Not a regular file: '" + path + "'");
  }
  return text_of_file(read_regular_file(file.get(), info, path), path);
}

std::string text_of_file(std::string bytes, const std::string& path) {
  if (!is_valid_utf8(bytes)) {
    throw FileError("Not UTF-8 text: '" + path + "'");
  }
  if (bytes.find('\r') == std::string::npos) {
    return bytes; // LF line ends already: no copy
  }
  return normalize_line_ends(bytes);
}

std::optional<FileVersion> read_file_version(const zendro::Folder& folder, const std::string& name,
                                             bool follow_links) {
  const std::string path = folder.path_of(name);
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  zendro::UniqueFd file(::openat(folder.fd(), name.c_str(), flags));
  // Kept at once, because the fstatat below may overwrite errno.
  const int failure = file.open() ? 0 : errno;
  if (failure == ENOENT) {
    return std::nullopt;
  }
  struct stat entry {}; // the name's own entry, a link where it is one
  const bool looked = ::fstatat(folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  // With O_NOFOLLOW, ELOOP means that the name itself is a link, which is refused as not regular.
  // When links are followed, ELOOP is a real failure, such as a circle of links, and becomes a
  // FileError.
  if (failure == ELOOP && looked && !follow_links) {
    zendro::refuse_unless_regular(entry, path); // the link it does not follow
  }
  if (failure != 0) {
    throw_file_error(failure, path);
  }
  const struct stat info = status_of(file.get(), path);
  zendro::refuse_unless_regular(info, path);
  // The identity and the permissions come from the open file, but the link flag comes from the
  // entry at the name.
  return FileVersion{read_regular_file(file.get(), info, path), zendro::identity_of(info),
                     static_cast<mode_t>(info.st_mode & 0777), looked && S_ISLNK(entry.st_mode)};
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
  std::string target = resolved_target(path);
  remove_left_save_temporaries(target);
  // The temporary file lies in the target's own folder because a rename cannot cross file systems.
  std::string temp = save_temporary_prefix(target) + "XXXXXX";
  zendro::UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    throw_file_error(errno, target);
  }
  try {
    // mkostemp creates the file readable by its owner alone, so the mode is set before the rename
    // makes it visible under the target's name.
    if (::fchmod(file.get(), mode_for_replacement(target)) != 0) {
      throw_file_error(errno, temp);
    }
    write_sync_close(file, bytes, temp);
    rename_or_throw(temp, target);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

bool write_text_if_changed(const std::string& path, std::string_view text) {
  std::string wanted = strip_trailing_newlines(text);
  bool had_final_break = false;
  if (std::optional<std::string> current = current_text_of(path)) {
    // Both sides are compared without their final line feeds, and the current text has LF line
    // ends, so a file that differs only in CR LF is not rewritten. A file holding "a\n" given "b"
    // becomes "b\n"; a new file gets no final line feed.
    if (strip_trailing_newlines(*current) == wanted) {
      return false;
    }
    had_final_break = !current->empty() && current->back() == '\n';
  }
  write_file_atomically(path, had_final_break ? wanted + "\n" : wanted);
  return true;
}

bool replace_file_in(const zendro::Folder& folder, const std::string& name,
                     std::string_view bytes) {
  try {
    return zendro::replace_file(folder, name, bytes);
  } catch (...) {
    rethrow_as_file_error(folder.path_of(name));
  }
}

bool create_file_in(const zendro::Folder& folder, const std::string& name, std::string_view bytes) {
  try {
    return zendro::create_file(folder, name, bytes);
  } catch (...) {
    rethrow_as_file_error(folder.path_of(name));
  }
}

} // namespace kelvane
