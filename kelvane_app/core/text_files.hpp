// Reading and writing the model, data and session files.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "zendro/posix/safe_file.hpp"

namespace kelvane {

// A failed file operation; what() reads like "[Errno 13] Permission denied: '/a/b'".
class FileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A file longer than the most a reader takes (zendro::kMaxReadBytes).
class FileTooLarge : public FileError {
public:
  using FileError::FileError;
};

// Throws FileError "[Errno <error>] <its description>: '<path>'".
[[noreturn]] void throw_file_error(int error, const std::string& path);

// Writes every byte, retrying after signals; FileError naming path when a write fails.
void write_all(int fd, std::string_view bytes, const std::string& path);

// The text with every trailing "\n" removed (other trailing white space stays).
std::string strip_trailing_newlines(std::string_view text);
// The same text, as a view into `text`.
std::string_view without_trailing_newlines(std::string_view text);

// CR LF and lone CR become LF.
std::string normalize_line_ends(std::string_view text);

bool is_valid_utf8(std::string_view bytes) noexcept;

// True when path names a regular file (symbolic links followed).
bool is_regular_file(const std::string& path) noexcept;

// The whole file as UTF-8 text with LF line ends; a byte-order mark stays. Only regular
// files, of no more than zendro::kMaxReadBytes, are read. Throws FileError.
std::string read_text_file(const std::string& path);

// The bytes read_text_file takes as text: FileError "Not UTF-8 text" naming path for bytes that
// are not UTF-8, else the text with LF line ends.
std::string text_of_file(std::string bytes, const std::string& path);

// One version of a file as it was read: its bytes as they are on disk, what tells it from the
// versions before and after it, its permission bits, and whether its name was a link to it.
struct FileVersion {
  std::string bytes;
  zendro::FileIdentity identity;
  mode_t permissions = 0;
  bool linked = false;
};

// The regular file `name` of the folder, of no more than zendro::kMaxReadBytes, read whole
// through one descriptor; a link at the name is followed only when `follow_links` is set. None
// when nothing has the name. Throws zendro::NotARegularFile for anything else at the name (a
// link not followed, a folder, a FIFO), FileTooLarge for a longer file and FileError when it
// cannot be read.
std::optional<FileVersion> read_file_version(const zendro::Folder& folder, const std::string& name,
                                             bool follow_links);

// Replaces the file at path with bytes so that a crash leaves either the old or the new
// content: a temporary file beside the target (the target of a symbolic link), flushed,
// given the old file's permissions, then renamed over it. Throws FileError.
void write_file_atomically(const std::string& path, std::string_view bytes);

// Puts text (trailing line feeds aside) into the file at path unless the file already holds
// it; a final line feed the file had stays. True when it wrote. Throws FileError.
bool write_text_if_changed(const std::string& path, std::string_view text);

// Replaces the regular file `name` of the folder with bytes, written under a fresh name of its
// own and renamed over it (zendro::replace_file): an entry of that name that is a link, a
// folder or a FIFO is refused and left in place. False where the new file could not be given the
// old one's permission bits (its file system sets no modes). Throws FileError.
bool replace_file_in(const zendro::Folder& folder, const std::string& name, std::string_view bytes);

// Creates the file `name` of the folder holding bytes, written whole under a fresh name and
// then put in place (zendro::create_file); false when the name is taken. Throws FileError.
bool create_file_in(const zendro::Folder& folder, const std::string& name, std::string_view bytes);

} // namespace kelvane
