/*
 * Replaces three file system calls with versions that look up an error number in a shared table
 * and either fail with it or go on to the kernel. A RefusedCall fills its call's entry when built
 * and clears it when destroyed.
 */
#include "tests/refused_calls.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {
namespace {

// The error each call fails with; 0 while it is not refused.
std::atomic<int> refusals[3];

// The enumerator's value is the index, so the array needs one slot per Call.
std::atomic<int>& refusal_of(Call call) {
  return refusals[static_cast<int>(call)];
}

// -1 with errno set while the call is refused, else what the system call returns.
template <class... Args> int unless_refused(Call call, long number, Args... args) {
  if (const int error = refusal_of(call).load()) {
    errno = error;
    return -1;
  }
  // The raw system call is needed here: calling linkat by name would re-enter the definition
  // below.
  return static_cast<int>(::syscall(number, args...));
}

} // namespace

RefusedCall::RefusedCall(Call call, int error) : call_(call) {
  refusal_of(call_).store(error);
}

RefusedCall::~RefusedCall() {
  // Stores 0, not the earlier error, so refusals of the same call do not nest.
  refusal_of(call_).store(0);
}

} // namespace test_support

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to,
                      int flags) noexcept {
  return test_support::unless_refused(test_support::Call::linkat, SYS_linkat, from_folder, from,
                                      to_folder, to, flags);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) noexcept {
  return test_support::unless_refused(test_support::Call::renameat2, SYS_renameat2, from_folder,
                                      from, to_folder, to, flags);
}

extern "C" int fchmod(int file, mode_t mode) noexcept {
  return test_support::unless_refused(test_support::Call::fchmod, SYS_fchmod, file, mode);
}
