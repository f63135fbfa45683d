// Reading a whole file as bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

namespace zendro {

// A file that holds more bytes than its reader accepts.
class FileTooLarge : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The file's bytes; std::system_error "cannot read <path>" when it cannot be opened or read,
// FileTooLarge "<path> is larger than <max_bytes> bytes" when it holds more than `max_bytes`
// (no more than one byte past the cap is read).
std::string read_text_file(const std::filesystem::path& path,
                           std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

} // namespace zendro
