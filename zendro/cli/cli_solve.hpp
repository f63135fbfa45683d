// The `solve` and `export` commands of the `zendro` command line.
#pragma once

#include <string>
#include <vector>

#include "zendro/cli/command_line.hpp"
#include "zendro/values/value.hpp"

namespace zendro::cli {

extern const CommandSpec kSolveCommand;
extern const CommandSpec kExportCommand;

// zendro solve MODEL [DATA] [--solver gurobi|scipy] [--json] [--time-limit S]
// Prints the results record as text (or, with --json, in the record form); 1 on failure.
int solve_command(const std::vector<std::string>& args);

// zendro export MODEL [DATA] [--solver gurobi|scipy] [-o FILE]
// Writes the stand-alone program (without the line that hands results to a caller) to FILE or
// to standard output; 1 on failure.
int export_command(const std::vector<std::string>& args);

// The results record as readable lines, for the given solver.
std::string format_record(const Value& record, const std::string& solver);

// The program without its last line and without trailing line feeds.
std::string stand_alone_program(const std::string& program);

} // namespace zendro::cli
