// Memory caps for tests that hand the toolkit input made to exhaust memory: a regression then
// fails its test instead of taking the machine down.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <optional>

namespace test_support {

// AddressSanitizer reserves terabytes of address space as it starts, so its builds (and the
// children they start, built the same way) run uncapped.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCappable = false;
#else
inline constexpr bool kAddressSpaceCappable = true;
#endif

inline constexpr std::uint64_t kRangeBombCap = 200ULL * 1024 * 1024;

// The cap for a child process of ours: `bytes`, none where it cannot be capped.
inline std::optional<std::uint64_t> child_memory_cap(std::uint64_t bytes = kRangeBombCap) {
  if (!kAddressSpaceCappable)
    return std::nullopt;
  return bytes;
}

// Caps this process: for the child of a death test, which ends after the statement it runs.
inline void cap_own_memory(std::uint64_t bytes = kRangeBombCap) {
  if (!kAddressSpaceCappable)
    return;
  const rlimit cap{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &cap);
}

} // namespace test_support
