// File descriptors: one owner, pipes, and reading and writing whole buffers.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace zendro {

// Throws std::system_error for the errno value `code`, with `what` as its context.
[[noreturn]] void throw_system_error(int code, const std::string& what);

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool open() const noexcept { return fd_ >= 0; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept;
  // Closes now and returns what close returned, so that its failure can be reported.
  int close() noexcept;

private:
  int fd_ = -1;
};

// Both ends of a pipe, close-on-exec.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Throws std::system_error.
Pipe make_pipe();

// The descriptor moved to the lowest free number at or above `lowest`, close-on-exec; the old
// number is closed. Throws std::system_error.
UniqueFd moved_to_at_least(UniqueFd fd, int lowest);

// Writes every byte, retrying after signals. Throws std::system_error when a write fails.
void write_all(int fd, std::string_view bytes);

// Reads until the end of the input, retrying after signals; stops early once more than `limit`
// bytes have come (the result is then longer than `limit`). Room for `expected` bytes (a file's
// size) is taken at once. Throws std::system_error when a read fails.
std::string read_all(int fd, std::size_t limit = std::numeric_limits<std::size_t>::max(),
                     std::size_t expected = 0);

} // namespace zendro
