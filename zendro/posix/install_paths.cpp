#include "zendro/posix/install_paths.hpp"

namespace zendro {
namespace {

std::filesystem::path shared_data_dir() {
  return install_prefix(self_executable()) / "share" / "kelvane";
}

} // namespace

std::filesystem::path self_executable() {
  return std::filesystem::read_symlink(kSelfExecutable);
}

std::filesystem::path install_prefix(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path();
}

std::filesystem::path python_layer_dir() {
  return shared_data_dir() / "python";
}

std::filesystem::path help_pages_dir() {
  return shared_data_dir() / "help";
}

std::filesystem::path application_icon_file() {
  return install_prefix(self_executable()) / "share" / "icons" / "hicolor" / "64x64" / "apps" /
         "kelvane.png";
}

} // namespace zendro
