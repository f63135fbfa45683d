// Positive answers of the interpreter probe, kept across processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zendro {

// One line per answer: the interpreter's modification time, the probe statement and the
// interpreter's path, in the file python-probes of the user's cache folder. An answer counts
// only while the interpreter's file keeps that modification time; negative answers are never
// kept, so a module installed later is found by the next probe.
class ProbeCache {
public:
  // The user's cache folder: $XDG_CACHE_HOME/kelvane, else ~/.cache/kelvane; none when
  // neither variable is set to an absolute path.
  static std::optional<std::filesystem::path> folder();

  bool knows(const std::string& python, std::string_view statement) const;
  // Failing to write the file loses the answer, nothing else.
  void remember(const std::string& python, std::string_view statement) const;
  void forget(const std::string& python, std::string_view statement) const;
};

} // namespace zendro
