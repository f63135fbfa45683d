// Positive answers of the interpreter probe, kept across processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendro {

// One line per answer: the interpreter's modification time, the probe statement and the
// interpreter's path, in the file python-probes of the user's cache folder. An answer counts
// only while the interpreter's file keeps that modification time.
//
// A negative answer is kept with what decides an import: the interpreter's modification time,
// the environment variables that move its search path, and the modification time of every
// folder it searches (its sys.path and the user's site folder, present or not). Installing a
// module adds an entry to one of those folders, so it voids the answer and the next probe
// sees the module. Interpreters that are scripts (a version manager's shim, which may start
// another Python next time) get no negative answers.
class ProbeCache {
public:
  // The user's cache folder: $XDG_CACHE_HOME/kelvane, else ~/.cache/kelvane; none when
  // neither variable is set to an absolute path.
  static std::optional<std::filesystem::path> folder();

  bool knows(const std::string& python, std::string_view statement) const;
  // Failing to write the file loses the answer, nothing else.
  void remember(const std::string& python, std::string_view statement) const;
  void forget(const std::string& python, std::string_view statement) const;

  bool knows_missing(const std::string& python, std::string_view statement) const;
  // `search_path`: the folders the failed probe searched, absolute paths. Nothing is kept for
  // a script, a relative folder or a name with a tab or line break.
  void remember_missing(const std::string& python, std::string_view statement,
                        const std::vector<std::string>& search_path) const;
};

} // namespace zendro
