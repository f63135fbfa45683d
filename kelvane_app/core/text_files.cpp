#include "kelvane_app/core/text_files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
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

mode_t mode_for_replacement(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    return info.st_mode & 07777;
  }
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

void remove_left_save_temporaries(const std::string& target) {
  std::filesystem::path prefix(save_temporary_prefix(target));
  std::string name_prefix = prefix.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(
      prefix.parent_path().empty() ? "." : prefix.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    std::string name = entries->path().filename().string();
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

// Fails for an entry `name` in the folder that is there but no regular file; never follows it.
void refuse_other_than_plain_file(int folder, const std::string& name, const std::string& path) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return;
    }
    throw_file_error(errno, path);
  }
  if (S_ISLNK(info.st_mode)) {
    throw FileError("'" + path + "' is a link: nothing is written through it");
  }
  if (!S_ISREG(info.st_mode)) {
    throw FileError("'" + path + "' is not a regular file");
  }
}

struct FreshFile {
  zendro::UniqueFd file;
  std::string name;
};

// A new file in the folder named the prefix and six random letters or digits; never a link.
FreshFile create_fresh_file_in(int folder, const std::string& prefix, const std::string& path) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (;;) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) {
      name += kLetters[pick(random)];
    }
    zendro::UniqueFd file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() >= 0) {
      return {std::move(file), name};
    }
    if (errno != EEXIST) {
      throw_file_error(errno, path);
    }
  }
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

std::string strip_trailing_newlines(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') {
    --end;
  }
  return std::string(text.substr(0, end));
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
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
  }
  return result;
}

namespace {

// Where the run of ASCII bytes from `at` ends, read eight bytes at a time.
std::size_t end_of_ascii_run(std::string_view text, std::size_t at) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  for (std::uint64_t eight = 0; at + 8 <= text.size(); at += 8) {
    std::memcpy(&eight, text.data() + at, 8);
    if ((eight & kHighBits) != 0) {
      break;
    }
  }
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
    if (length == 0 || i + length > bytes.size()) {
      return false;
    }
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if (!is_utf8_continuation(next)) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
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
  zendro::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    throw_file_error(errno, path);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    throw_file_error(errno, path);
  }
  if (!S_ISREG(info.st_mode)) {
    throw FileError("Not a regular file: '" + path + "'");
  }
  const std::string too_large =
      "Larger than " + std::to_string(zendro::kMaxReadBytes) + " bytes: '" + path + "'";
  if (static_cast<std::uintmax_t>(info.st_size) > zendro::kMaxReadBytes) {
    throw FileError(too_large);
  }
  std::string bytes;
  try {
    bytes =
        zendro::read_all(file.get(), zendro::kMaxReadBytes, static_cast<std::size_t>(info.st_size));
  } catch (const std::system_error& error) {
    throw_file_error(error.code().value(), path);
  }
  if (bytes.size() > zendro::kMaxReadBytes) {
    throw FileError(too_large); // it grew while it was read
  }
  if (!is_valid_utf8(bytes)) {
    throw FileError("Not UTF-8 text: '" + path + "'");
  }
  if (bytes.find('\r') == std::string::npos) {
    return bytes; // LF line ends already: no copy
  }
  return normalize_line_ends(bytes);
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
  std::string target = resolved_target(path);
  remove_left_save_temporaries(target);
  std::string temp = save_temporary_prefix(target) + "XXXXXX";
  zendro::UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) {
    throw_file_error(errno, target);
  }
  try {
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
    if (strip_trailing_newlines(*current) == wanted) {
      return false;
    }
    had_final_break = !current->empty() && current->back() == '\n';
  }
  write_file_atomically(path, had_final_break ? wanted + "\n" : wanted);
  return true;
}

void write_file_through(const std::string& path, const std::string& temp_path,
                        std::string_view bytes) {
  zendro::UniqueFd file(
      ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (file.get() < 0) {
    throw_file_error(errno, temp_path);
  }
  try {
    write_sync_close(file, bytes, temp_path);
  } catch (const FileError&) {
    ::unlink(temp_path.c_str()); // empty or cut short: it holds nothing worth keeping
    throw;
  }
  if (std::rename(temp_path.c_str(), path.c_str()) == 0) {
    return;
  }
  // A folder in the file's place is the user's: it is never removed.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
      std::remove(path.c_str()) != 0) {
    throw_file_error(errno, path);
  }
  rename_or_throw(temp_path, path);
}

void replace_plain_file_in(const std::filesystem::path& folder, const std::string& name,
                           std::string_view bytes) {
  std::string path = (folder / name).string();
  remove_left_save_temporaries(path);
  zendro::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    throw_file_error(errno, folder.string());
  }
  refuse_other_than_plain_file(directory.get(), name, path);
  FreshFile fresh = create_fresh_file_in(
      directory.get(), std::filesystem::path(save_temporary_prefix(path)).filename().string(),
      path);
  try {
    write_sync_close(fresh.file, bytes, path);
    if (::renameat(directory.get(), fresh.name.c_str(), directory.get(), name.c_str()) != 0) {
      throw_file_error(errno, path);
    }
  } catch (...) {
    ::unlinkat(directory.get(), fresh.name.c_str(), 0);
    throw;
  }
}

} // namespace kelvane
