// A private temporary folder that disappears with its owner.
#pragma once

#include <filesystem>
#include <string_view>

namespace zendro {

class TempFolder {
public:
  // Creates a new folder, readable by its owner only, in the system's temporary folder; its
  // name starts with `prefix`. Throws std::system_error when that fails.
  explicit TempFolder(std::string_view prefix);
  ~TempFolder(); // removes the folder and everything in it
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace zendro
