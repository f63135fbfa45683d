// Reading a whole file as bytes, and writing one whole or not at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zendro {

// The most a whole-file read takes unless told otherwise: 256 MiB. The largest model, data and
// session files the tools meet are tens of MB, so this is reached only by something that is no
// such file, such as /dev/zero or an endless pipe, and it is reached long before memory runs out.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// A file that holds more bytes than its reader accepts.
class FileTooLarge : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file's bytes; std::system_error "cannot read <path>" when it cannot be opened or read,
// FileTooLarge "<path> is larger than <max_bytes> bytes" when it holds more than `max_bytes`
// (no more than one byte past the cap is read).
std::string read_text_file(const std::filesystem::path& path,
                           std::size_t max_bytes = kMaxReadBytes);

// Writes the bytes to `path` as the shell's `>` does, and a regular file whole or not at all.
// The path is opened first and written as what was opened is:
// - a regular file of one name is replaced by a StagedFile beside it (beside the end of a chain
//   of links) flushed to disk, given the old file's owner, group, mode, access ACL and user.*
//   attributes (not the ACL a folder's default gives a new file) and renamed over it; when the
//   write fails the new file is removed and the old one stays as it was. Where no new file can
//   take its place (a folder its user cannot write or that takes no new file, such as procfs;
//   an owner or attributes that cannot be given) it is written in place, truncated first; so
//   is a regular file with more than one link;
// - a file that cannot be opened for writing is refused ("Permission denied");
// - no file there: a new one is made as above, with the ACL its folder's default gives it, at
//   the target of a dangling link too; a missing folder fails ("No such file or directory");
// - something that is no regular file (a terminal, /dev/null, a FIFO) is written in place;
// - a path that leads to a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written
//   through this process's descriptor when it is one of them, so that a redirection's appending
//   is kept, else the file behind it is added to.
// Throws std::system_error "cannot write <path>".
void write_file_whole(const std::filesystem::path& path, std::string_view bytes);

} // namespace zendro
