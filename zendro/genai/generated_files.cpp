/*
 * Creates new text files and reads input files, reporting failures as GeneratedFileError with the
 * path in the text.
 */
#include "zendro/genai/generated_files.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "zendro/posix/safe_file.hpp"
#include "zendro/posix/text_file.hpp"

namespace zendro::genai {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw GeneratedFileError("Cannot write '" + path + "': " + std::strerror(error));
}

} // namespace

void write_new_file(const std::string& path, std::string_view text) {
  const std::filesystem::path file(path);
  try {
    // A bare file name has an empty parent path, so the current folder takes its place.
    Folder folder(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
    if (!create_file(folder, file.filename().string(), text, 0644)) {
      // This GeneratedFileError is no system_error, so the handler below lets it through.
      fail(path, EEXIST);
    }
  } catch (const std::system_error& error) {
    fail(path, error.code().value());
  }
}

std::string read_input_file(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const std::exception&) {
    throw GeneratedFileError("Cannot read '" + path + "'");
  }
}

} // namespace zendro::genai
