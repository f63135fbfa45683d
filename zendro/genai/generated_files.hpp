// Writing the files a method generates.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zendro::genai {

class GeneratedFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Creates `path` as a new file holding `text`: written whole under a name of its own, then put
// in place (zendro::create_file), so an existing file or a planted link is an error, never
// overwritten, and no reader finds the file cut short.
void write_new_file(const std::string& path, std::string_view text);

// The whole file as text. Throws GeneratedFileError naming the file.
std::string read_input_file(const std::string& path);

} // namespace zendro::genai
