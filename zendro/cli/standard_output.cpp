/*
 * Sends text to standard output through std::cout and turns a failed write, flush or close into a
 * std::system_error, which print_or_report reduces to a message and status 1.
 */
#include "zendro/cli/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include <unistd.h>

#include "zendro/posix/descriptor.hpp"

namespace zendro::cli {

namespace {

constexpr const char* kWhat = "cannot write standard output";

} // namespace

void print(std::string_view text) {
  // A stream can fail without setting errno, so it is cleared first and EIO stands in when it is
  // still zero.
  errno = 0;
  std::cout << text;
  std::cout.flush();
  if (!std::cout) {
    throw_system_error(errno != 0 ? errno : EIO, kWhat);
  }
}

int print_or_report(std::string_view who, std::string_view text, int status) {
  try {
    print(text);
    return status;
  } catch (const std::system_error& error) {
    std::cerr << who << ": " << error.what() << '\n';
    return 1;
  }
}

void close_standard_output() {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || (::close(STDOUT_FILENO) != 0 && errno != EBADF)) {
    throw_system_error(errno, kWhat);
  }
}

} // namespace zendro::cli
