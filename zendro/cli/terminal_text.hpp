// Text from a command line, a model or a data file made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace zendro::cli {

// Appends the text with its control characters (C0, DEL and C1) written as \xNN or \u00NN, so
// that it cannot steer the terminal. Line breaks and tabs stay when `keep_layout`.
void append_escaped(std::string& shown, std::string_view text, bool keep_layout);

// The text escaped as append_escaped does.
std::string escape_controls(std::string_view text, bool keep_layout);

} // namespace zendro::cli
