// The toolkit's command line: `zendro <command> ...`.
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/cli/cli_solve.hpp"
#include "zendro/genai/model_check.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/posix/text_file.hpp"

namespace {

using Arguments = std::vector<std::string>;
using Command = std::function<int(const Arguments&)>;

// Prints the parsed model and, when a data file is given, the data dictionary.
int parse_command(const Arguments& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: zendro parse MODEL [DATA]\n";
    return 1;
  }
  std::string stage = "model";
  try {
    std::cout << zendro::parse_model(zendro::read_text_file(args[0])).repr() << '\n';
    if (args.size() == 2) {
      stage = "data";
      std::cout << zendro::parse_data(zendro::read_text_file(args[1])).repr() << '\n';
    }
    return 0;
  } catch (const zendro::LexerError& error) {
    std::cerr << stage << ": Lexer Error on line " << error.lineno() << ": " << error.what()
              << '\n';
  } catch (const zendro::ParserError& error) {
    std::cerr << stage << ": Parser Error on line " << error.lineno() << ": " << error.what()
              << '\n';
  } catch (const std::exception& error) {
    std::cerr << "zendro parse: " << error.what() << '\n';
  }
  return 1;
}

const std::map<std::string_view, Command>& commands() {
  static const std::map<std::string_view, Command> table{{"parse", parse_command},
                                                         {"solve", zendro::cli::solve_command},
                                                         {"export", zendro::cli::export_command}};
  return table;
}

void print_usage() {
  std::cerr << "usage: zendro <command> [arguments] | zendro --version\ncommands:";
  for (const auto& [name, command] : commands())
    std::cerr << ' ' << name;
  std::cerr << '\n';
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == zendro::genai::kModelCheckRole)
    return zendro::genai::model_check_role(argv[2]);
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "zendro " << KELVANE_VERSION << '\n';
    return 0;
  }
  if (argc < 2) {
    print_usage();
    return 1;
  }
  const auto command = commands().find(argv[1]);
  if (command == commands().end()) {
    print_usage();
    return 1;
  }
  return command->second(Arguments(argv + 2, argv + argc));
}
