// A fresh temporary folder that is the working folder while the object lives, so the windows
// a benchmark starts keep their session and run files there, never in the folder the
// benchmark was started from.
#pragma once

#include "zendro/posix/temp_folder.hpp"

#include <filesystem>
#include <string_view>

namespace kelvane_bench {

class WorkingFolder {
public:
  explicit WorkingFolder(std::string_view prefix)
      : folder_(prefix), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path());
  }
  ~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return folder_.path(); }

private:
  zendro::TempFolder folder_;
  std::filesystem::path previous_;
};

} // namespace kelvane_bench
