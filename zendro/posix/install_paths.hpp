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

// Whether the open file is the program running: its program headers are those the dynamic
// linker loaded the running program with. A dynamic loader that started it (`ld.so zendro`) has
// others.
bool holds_running_program(int fd);

// The running program's file: what /proc/self/exe links to where that is the program running,
// else the file it was started as (its name given to execve, AT_EXECFN) where that is it: the
// dynamic loader may have started it, or /proc may not be mounted. Throws std::runtime_error
// when neither is the program running.
std::filesystem::path self_executable();

// The prefix an executable belongs to: the folder above its bin/ folder.
std::filesystem::path install_prefix(const std::filesystem::path& executable);

// The files of the running program's prefix.
std::filesystem::path python_layer_dir();
std::filesystem::path help_pages_dir();
std::filesystem::path application_icon_file();

} // namespace zendro
