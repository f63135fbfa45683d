#include "zendro/genai/generated_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zendro/posix/text_file.hpp"

namespace zendro::genai {

namespace {

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }
  // Closes now, so that a failure of the close is seen.
  int release_and_close() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

private:
  int fd_;
};

[[noreturn]] void fail(const std::string& path, int error) {
  throw GeneratedFileError("Cannot write '" + path + "': " + std::strerror(error));
}

} // namespace

void write_new_file(const std::string& path, std::string_view text) {
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0)
    fail(path, errno);
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      fail(path, errno);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (file.release_and_close() != 0)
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
