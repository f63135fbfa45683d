/*
 * Turns the arguments of a command into options and operands as its CommandSpec describes, and
 * builds the usage and help text from the same description. run_command ties this together: it
 * parses, then prints the help or calls the command's work, and turns a UsageError from either
 * step into a message with the usage line. Parsing holds back option errors until all arguments
 * are read, so that a request for help can override them.
 */
#include "zendro/cli/command_line.hpp"

#include <algorithm>
#include <iostream>
#include <optional>

#include "zendro/cli/standard_output.hpp"
#include "zendro/cli/terminal_text.hpp"

namespace zendro::cli {

namespace {

constexpr OptionSpec kHelpOption{"-h, --help", "", "print this help"};

// Every argument after it is an operand, even one that starts with "-".
constexpr std::string_view kEndOfOptions = "--";
// Listed for the help text only; parse_arguments handles "--" itself before looking up options.
constexpr OptionSpec kEndOfOptionsOption{kEndOfOptions, "",
                                         "end the options: the arguments after it are files"};

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// Names must match in full, so an abbreviated option is unknown. The result points into
// spec.options.
const OptionSpec* find_option(const CommandSpec& spec, std::string_view name) {
  const auto found = std::ranges::find(spec.options, name, &OptionSpec::name);
  return found == spec.options.end() ? nullptr : &*found;
}

// "--name=value" as its name and value; any other argument as itself, without a value.
std::pair<std::string, std::optional<std::string>> split_inline_value(const std::string& arg) {
  // The split is at the first "=", so "--name=a=b" has the value "a=b". Short options are not
  // split: "-o=x" is looked up whole.
  const std::size_t equals = arg.find('=');
  if (!arg.starts_with("--") || equals == std::string::npos)
    return {arg, std::nullopt};
  return {arg.substr(0, equals), arg.substr(equals + 1)};
}

// Reads the option at args[at] into `parsed`; returns the index of its last argument.
std::size_t read_option(const CommandSpec& spec, const std::vector<std::string>& args,
                        std::size_t at, ParsedArguments& parsed) {
  const auto [name, inline_value] = split_inline_value(args[at]);
  const OptionSpec* option = find_option(spec, name);
  if (option == nullptr)
    throw UsageError("unknown option " + quoted(name));
  if (option->value_name.empty()) {
    if (inline_value)
      throw UsageError(name + " takes no value");
    // The empty string marks the option as given. A repeated option overwrites the earlier value.
    parsed.options[name] = "";
    return at;
  }
  if (inline_value) {
    parsed.options[name] = *inline_value;
    return at;
  }
  if (at + 1 == args.size())
    throw UsageError(name + " needs a value: " + std::string(option->value_name));
  // The next argument is taken whatever it looks like, so "-o -" gives "-" and "-o --help" gives
  // "--help" as the value.
  parsed.options[name] = args[at + 1];
  // The caller's loop then steps past the value, which would otherwise count as an operand.
  return at + 1;
}

void check_operand_count(const CommandSpec& spec, const std::vector<std::string>& operands) {
  // The number of operands given is also the index of the first missing one. This needs
  // required_operands to be no larger than the list of operand names.
  if (operands.size() < spec.required_operands)
    throw UsageError("missing " + std::string(spec.operands[operands.size()]));
  if (operands.size() > spec.operands.size())
    throw UsageError("unexpected argument " + quoted(operands[spec.operands.size()]));
}

// "--solver gurobi|scipy", "--json"
std::string option_with_value(const OptionSpec& option) {
  std::string text(option.name);
  if (!option.value_name.empty())
    text += " " + std::string(option.value_name);
  return text;
}

} // namespace

bool is_help(std::string_view arg) {
  return arg == "-h" || arg == "--help";
}

bool is_option(std::string_view arg) {
  // A lone "-" is not an option, so it can serve as an operand.
  return arg.size() > 1 && arg.starts_with('-');
}

ParsedArguments parse_arguments(const CommandSpec& spec, const std::vector<std::string>& args) {
  ParsedArguments parsed;
  std::optional<UsageError> fault;
  bool options_ended = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    // Tested first, so that after "--" even "--help" or a second "--" is an operand.
    if (options_ended) {
      parsed.operands.push_back(args[at]);
    } else if (args[at] == kEndOfOptions) {
      options_ended = true;
    } else if (is_help(args[at])) {
      parsed.help = true;
    } else if (!is_option(args[at])) {
      parsed.operands.push_back(args[at]);
    } else {
      try {
        at = read_option(spec, args, at, parsed);
      } catch (const UsageError& error) {
        // Keeps the first error. `at` is unchanged when read_option throws, so reading goes on
        // with the next argument.
        fault = fault.value_or(error);
      }
    }
  }
  // The order matters: help works despite bad options or missing operands, and an option error
  // comes before a wrong operand count, which it may have caused, as when the value after an
  // unknown option was read as an operand.
  if (parsed.help)
    return parsed;
  if (fault)
    throw *fault;
  check_operand_count(spec, parsed.operands);
  return parsed;
}

std::string usage_line(const CommandSpec& spec) {
  std::string line = "zendro " + std::string(spec.name);
  for (std::size_t i = 0; i < spec.operands.size(); ++i) {
    const std::string operand(spec.operands[i]);
    // Optional operands go in brackets, as in "zendro parse MODEL [DATA]".
    line += i < spec.required_operands ? " " + operand : " [" + operand + "]";
  }
  for (const OptionSpec& option : spec.options)
    line += " [" + option_with_value(option) + "]";
  return line;
}

std::string help_text(const CommandSpec& spec) {
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& option : spec.options)
    options.push_back(&option);
  options.push_back(&kHelpOption);
  options.push_back(&kEndOfOptionsOption);
  // The longest head sets the column of the descriptions, two spaces after it. With a width of 10
  // from "-h, --help", the head "--" gets 10 - 2 + 2 = 10 spaces. The width is the maximum, so the
  // subtraction cannot wrap.
  std::size_t width = 0;
  for (const OptionSpec* option : options)
    width = std::max(width, option_with_value(*option).size());
  std::string text =
      "usage: " + usage_line(spec) + "\n\n" + std::string(spec.summary) + "\n\noptions:\n";
  for (const OptionSpec* option : options) {
    const std::string head = option_with_value(*option);
    text += "  " + head + std::string(width - head.size() + 2, ' ') +
            std::string(option->description) + "\n";
  }
  return text;
}

int report_usage_error(std::string_view who, std::string_view usage, std::string_view message) {
  // The message can repeat text from the command line, so its control characters are escaped
  // before they reach the terminal.
  std::cerr << who << ": " << escape_controls(message, false) << "\nusage: " << usage << '\n';
  return kUsageStatus;
}

int run_command(const CommandSpec& spec, const std::vector<std::string>& args,
                const std::function<int(const ParsedArguments&)>& work) {
  try {
    const ParsedArguments parsed = parse_arguments(spec, args);
    if (parsed.help)
      return print_or_report("zendro " + std::string(spec.name), help_text(spec));
    // Inside the try block, so a command can throw UsageError for a bad option value and get the
    // same report. Other exceptions pass through to the caller.
    return work(parsed);
  } catch (const UsageError& error) {
    return report_usage_error("zendro " + std::string(spec.name), usage_line(spec), error.what());
  }
}

} // namespace zendro::cli
