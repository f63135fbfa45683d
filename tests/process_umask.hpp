// The process's umask, set for the object's life.
#pragma once

#include <sys/stat.h>

namespace test_support {

class ProcessUmask {
public:
  explicit ProcessUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ProcessUmask() { ::umask(previous_); }
  ProcessUmask(const ProcessUmask&) = delete;
  ProcessUmask& operator=(const ProcessUmask&) = delete;

private:
  mode_t previous_;
};

} // namespace test_support
