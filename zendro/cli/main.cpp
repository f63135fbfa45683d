// The toolkit's command line: `zendro <command> ...`.
#include <algorithm>
#include <array>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zendro/cli/cli_parse.hpp"
#include "zendro/cli/cli_solve.hpp"
#include "zendro/cli/command_line.hpp"
#include "zendro/cli/standard_output.hpp"
#include "zendro/genai/model_check.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/huge_page_heap.hpp"

namespace {

using namespace zendro::cli;

using Arguments = std::vector<std::string>;

struct Command {
  const CommandSpec& spec;
  int (*run)(const Arguments&);
};

const std::array<Command, 3> kCommands{{
    {kParseCommand, parse_command},
    {kSolveCommand, solve_command},
    {kExportCommand, export_command},
}};

constexpr std::string_view kUsage = "zendro <command> [arguments]\n"
                                    "       zendro <command> --help\n"
                                    "       zendro --version";

std::string program_help() {
  std::string text = "usage: " + std::string(kUsage) + "\n\ncommands:\n";
  for (const Command& command : kCommands)
    text += "  " + usage_line(command.spec) + "\n      " + std::string(command.spec.summary) + "\n";
  return text;
}

int usage_error(const std::string& message) {
  return report_usage_error("zendro", kUsage, message);
}

int run(const Arguments& args) {
  if (args.empty())
    return usage_error("no command given");
  const std::string& first = args.front();
  if (is_help(first))
    return print_or_report("zendro", program_help());
  if (first == "--version") {
    if (args.size() > 1)
      return usage_error("--version takes no arguments");
    return print_or_report("zendro", "zendro " KELVANE_VERSION "\n");
  }
  if (is_option(first))
    return usage_error("unknown option '" + first + "'");
  const auto command =
      std::ranges::find(kCommands, first, [](const Command& c) { return c.spec.name; });
  if (command == kCommands.end())
    return usage_error("unknown command '" + first + "'");
  return command->run(Arguments(args.begin() + 1, args.end()));
}

} // namespace

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write fails with EFBIG, which the commands report and
  // clean up after, rather than ending the process with its staged file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 3 && std::string_view(argv[1]) == zendro::genai::kModelCheckRole)
    return zendro::genai::model_check_role(argv[2]);
  zendro::rerun_with_huge_page_heap(argv);
  // What a solve's Python leaves when it ends (the HiGHS layer's keeper) is reaped here, not by
  // a PID 1 that may be slow to.
  zendro::adopt_orphaned_descendants();
  const int status = run(Arguments(argv + 1, argv + argc));
  if (status != 0)
    return status;
  try {
    close_standard_output();
    return 0;
  } catch (const std::system_error& error) {
    std::cerr << "zendro: " << error.what() << '\n';
    return 1;
  }
}
