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

// Puts the bytes in the file at `path` whole or not at all: they go to a StagedFile beside it
// (beside the end of a chain of links), flushed to disk and then renamed over it with the old
// file's permissions. When anything fails the new file is removed and the old one stays as it
// was. Something there that is not a regular file (a terminal, /dev/null, a FIFO) is written in
// place, and so is a path that leads to a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N),
// whatever file is behind it: through this process's descriptor when it is one of them, so that
// a redirection's appending is kept, else opened to add to. Throws std::system_error
// "cannot write <path>".
void write_file_whole(const std::filesystem::path& path, std::string_view bytes);

} // namespace zendro
