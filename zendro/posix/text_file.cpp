#include "zendro/posix/text_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

#include "zendro/posix/descriptor.hpp"

namespace zendro {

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

} // namespace zendro
