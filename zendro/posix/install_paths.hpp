// Where the programs find their files: relative to their own executable, never through a path
// compiled in. The executable sits in bin/ beside share/ (and lib/, where the Python layer finds
// its native parts), both in the build tree and in an installed prefix, so one rule serves both
// and a moved install still works.
#pragma once

#include <filesystem>

namespace zendro {

// The running program itself, for starting it again; it stays valid even when the file on disk
// has been replaced since the program started.
inline constexpr const char* kSelfExecutable = "/proc/self/exe";

// The running program's file. Throws std::filesystem::filesystem_error when it cannot be read.
std::filesystem::path self_executable();

// The prefix an executable belongs to: the folder above its bin/ folder.
std::filesystem::path install_prefix(const std::filesystem::path& executable);

// The files of the running program's prefix.
std::filesystem::path python_layer_dir();
std::filesystem::path help_pages_dir();
std::filesystem::path application_icon_file();

} // namespace zendro
