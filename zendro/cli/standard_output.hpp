// Standard output of a `zendro` command, every write of it checked: a command whose output
// is lost (a full disk, /dev/full, a closed pipe) fails rather than report success.
#pragma once

#include <string_view>

namespace zendro::cli {

// Writes the text to standard output and flushes it. Throws std::system_error
// "cannot write standard output" when either fails.
void print(std::string_view text);

// Prints the text (help, the version) for WHO; when that fails, says so on standard error and
// returns 1, else `status`.
int print_or_report(std::string_view who, std::string_view text, int status = 0);

// Closes standard output, which may report a write that failed late (on a network file
// system). Throws std::system_error "cannot write standard output"; a standard output that
// was never open is no failure.
void close_standard_output();

} // namespace zendro::cli
