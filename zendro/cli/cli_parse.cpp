/*
 * Runs `parse`: the command line is checked by run_command, the files are read and parsed, and the
 * results are printed as text. Model and data are both held in memory until parsing is over, and
 * only then written. Errors go to standard error with status 1.
 */
#include "zendro/cli/cli_parse.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/cli/standard_output.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/posix/text_file.hpp"

namespace zendro::cli {

namespace {

constexpr std::string_view kParseOperands[] = {"MODEL", "DATA"};

// Prints the model and the data once both are parsed, so a failure prints nothing on standard
// output; names the file kind and line of a syntax error.
int print_parsed(const std::string& model_path, const std::string* data_path) {
  // Tells the handlers below which file was being worked on; it moves to "data" before that file
  // is read.
  std::string_view stage = "model";
  try {
    const std::vector<std::string> model = print_model(read_text_file(model_path));
    std::optional<Value> data;
    if (data_path != nullptr) {
      stage = "data";
      data = parse_data(read_text_file(*data_path));
    }
    // The pieces are printed as they come, with no separator; one line feed ends the model.
    for (const std::string& piece : model)
      print(piece);
    print("\n");
    if (data)
      print(data->repr() + '\n');
    return 0;
  } catch (const LexerError& error) {
    std::cerr << stage << ": Lexer Error on line " << error.lineno() << ": " << error.what()
              << '\n';
  } catch (const ParserError& error) {
    std::cerr << stage << ": Parser Error on line " << error.lineno() << ": " << error.what()
              << '\n';
  } catch (const std::exception& error) {
    std::cerr << "zendro parse: " << error.what() << '\n';
  }
  return 1;
}

} // namespace

// One of the two operands is required, so DATA may be left out.
const CommandSpec kParseCommand{
    "parse",
    kParseOperands,
    1,
    "Prints the parsed OPL model and, with DATA, the data dictionary, as Python literals.",
    {}};

int parse_command(const std::vector<std::string>& args) {
  return run_command(kParseCommand, args, [](const ParsedArguments& parsed) {
    const auto& files = parsed.operands;
    // The operand count is already checked, so files[0] exists and there are at most two. The
    // pointer refers into `parsed`, which outlives the call.
    return print_parsed(files[0], files.size() == 2 ? &files[1] : nullptr);
  });
}

} // namespace zendro::cli
