// A seam for tests of file systems that lack a call: while a RefusedCall lives, this program's
// linkat, renameat2 or fchmod fails with the error it names, as on a file system without hard
// links (EPERM), without RENAME_NOREPLACE (EINVAL) or without modes (ENOSYS). The program's own
// definitions of the calls (refused_calls.cpp, compiled into the test program) stand in front of
// the C library's.
#pragma once

namespace test_support {

enum class Call { linkat, renameat2, fchmod };

class RefusedCall {
public:
  RefusedCall(Call call, int error);
  ~RefusedCall();
  RefusedCall(const RefusedCall&) = delete;
  RefusedCall& operator=(const RefusedCall&) = delete;

private:
  Call call_;
};

} // namespace test_support
