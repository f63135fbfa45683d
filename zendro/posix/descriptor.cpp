/*
 * Keeps each descriptor in a UniqueFd, whose number is -1 when it holds none, and moves whole
 * buffers through read and write. New descriptors are wrapped at once, so an exception on the way
 * still closes them. Failed calls become std::system_error, with errno read straight after the
 * call.
 */
#include "zendro/posix/descriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zendro {

void throw_system_error(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() noexcept {
  // The member becomes -1 before close runs, so a second reset does nothing.
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

int UniqueFd::close() noexcept {
  return ::close(std::exchange(fd_, -1));
}

Pipe make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw_system_error(errno, "pipe2");
  }
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd moved_to_at_least(UniqueFd fd, int lowest) {
  // The duplicate is a second descriptor; the old number closes when the parameter `fd` goes, also
  // when this throws.
  UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, lowest));
  if (!moved.open()) {
    throw_system_error(errno, "fcntl");
  }
  return moved;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      throw_system_error(errno, "write");
    }
    // A write may take only a part: after 4 of 10 bytes, the loop goes on with the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string read_all(int fd, std::size_t limit, std::size_t expected) {
  std::string bytes;
  bytes.reserve(std::min(expected, limit) + 1); // one more: the end is known by a read of none
  std::array<char, 65536> buffer{};
  while (bytes.size() <= limit) {
    const std::size_t room = limit - bytes.size();
    // Asks for one byte past the limit to learn whether more follows: with limit 10 and 10 bytes
    // held, room is 0 and 1 byte is wanted. Comparing first keeps room + 1 from overflowing at the
    // largest limit.
    const std::size_t wanted = room < buffer.size() ? room + 1 : buffer.size();
    const ssize_t count = ::read(fd, buffer.data(), wanted);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      throw_system_error(errno, "read");
    }
    if (count == 0) {
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return bytes;
}

} // namespace zendro
