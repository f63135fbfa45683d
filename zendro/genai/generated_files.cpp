#include "zendro/genai/generated_files.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "zendro/posix/descriptor.hpp"
#include "zendro/posix/text_file.hpp"

namespace zendro::genai {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw GeneratedFileError("Cannot write '" + path + "': " + std::strerror(error));
}

} // namespace

void write_new_file(const std::string& path, std::string_view text) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.open())
    fail(path, errno);
  try {
    write_all(file.get(), text);
  } catch (const std::system_error& error) {
    fail(path, error.code().value());
  }
  if (file.close() != 0)
    fail(path, errno);
}

std::string read_input_file(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const std::exception&) {
    throw GeneratedFileError("Cannot read '" + path + "'");
  }
}

} // namespace zendro::genai
