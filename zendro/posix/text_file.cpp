#include "zendro/posix/text_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

#include "zendro/posix/descriptor.hpp"

namespace zendro {

std::string read_text_file(const std::filesystem::path& path) {
  const std::string what = "cannot read " + path.string();
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.open()) {
    throw_system_error(errno, what);
  }
  try {
    return read_all(file.get());
  } catch (const std::system_error& error) {
    throw_system_error(error.code().value(), what);
  }
}

} // namespace zendro
