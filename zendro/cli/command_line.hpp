// The command line of a `zendro` command: its operands and options, the usage and help they
// make, and the parse every command shares.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zendro::cli {

// A command line that does not fit the command's usage (exit status 2).
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The exit status of a command line that does not fit the usage.
inline constexpr int kUsageStatus = 2;

// An option given as "NAME VALUE" or, for a long one, "NAME=VALUE"; a flag has no value name.
struct OptionSpec {
  std::string_view name;       // "--solver", "-o"
  std::string_view value_name; // "gurobi|scipy"; empty: a flag
  std::string_view description;
};

struct CommandSpec {
  std::string_view name;                      // "solve"
  std::span<const std::string_view> operands; // "MODEL", "DATA": the required ones first
  std::size_t required_operands;
  std::string_view summary; // what the command does, in a sentence
  std::span<const OptionSpec> options;
};

struct ParsedArguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> options; // a flag's value is empty
  bool help = false;

  bool has(std::string_view name) const { return options.contains(name); }
};

// "-h" or "--help".
bool is_help(std::string_view arg);

// Anything that starts with "-" but "-" itself.
bool is_option(std::string_view arg);

// Operands, options and -h/--help; every argument after "--" is an operand. Raises UsageError
// naming the first unknown option, option without its value, flag given one, missing operand or
// operand too many, unless help was asked for.
ParsedArguments parse_arguments(const CommandSpec& spec, const std::vector<std::string>& args);

// "zendro solve MODEL [DATA] [--solver gurobi|scipy] [--json]"
std::string usage_line(const CommandSpec& spec);

// The usage line, the summary and one line per option.
std::string help_text(const CommandSpec& spec);

// "WHO: MESSAGE" and "usage: USAGE" on standard error; returns kUsageStatus.
int report_usage_error(std::string_view who, std::string_view usage, std::string_view message);

// Parses `args` and runs `work` on them: help goes to standard output (status 0); a
// UsageError, from the parse or from `work`, to standard error with the usage (kUsageStatus).
// Otherwise the status is what `work` returns.
int run_command(const CommandSpec& spec, const std::vector<std::string>& args,
                const std::function<int(const ParsedArguments&)>& work);

} // namespace zendro::cli
