// The `parse` command of the `zendro` command line.
#pragma once

#include <string>
#include <vector>

#include "zendro/cli/command_line.hpp"

namespace zendro::cli {

extern const CommandSpec kParseCommand;

// zendro parse MODEL [DATA]
// Prints the parsed model and, with DATA, the data dictionary, as Python literals; 1 when a
// file cannot be read or parsed.
int parse_command(const std::vector<std::string>& args);

} // namespace zendro::cli
