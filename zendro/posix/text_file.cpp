#include "zendro/posix/text_file.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zendro {

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace zendro
