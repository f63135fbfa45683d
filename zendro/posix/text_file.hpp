// Reading a whole file as bytes.
#pragma once

#include <filesystem>
#include <string>

namespace zendro {

// The file's bytes; std::system_error "cannot read <path>" when it cannot be opened or read.
std::string read_text_file(const std::filesystem::path& path);

} // namespace zendro
