/*
 * Joins the lexer to the model parser. Each function that takes text opens a token stream and runs
 * a fresh ModelParser on it inside read_whole_stream, to parse, print or only check; the callback
 * stores its result in a local of the caller, which is then returned.
 */
#include "zendro/opl/opl_parser.hpp"

#include <vector>

#include "zendro/opl/opl_model_parser.hpp"

namespace zendro {

Value OPLParser::parse(std::span<const Token> tokens) const {
  return opl::ModelParser(tokens).parse();
}

Value parse_model(std::string_view text) {
  TokenStream stream = OPLLexer().stream(text);
  Value model;
  opl::read_whole_stream(stream, [&] { model = opl::ModelParser(stream).parse(); });
  return model;
}

std::vector<std::string> print_model(std::string_view text) {
  TokenStream stream = OPLLexer().stream(text);
  std::vector<std::string> pieces;
  opl::read_whole_stream(stream, [&] { pieces = opl::ModelParser(stream).print(); });
  return pieces;
}

void check_model(std::string_view text, const TokenWatcher& on_token) {
  TokenStream stream = OPLLexer().stream(text, on_token);
  opl::read_whole_stream(stream, [&] { opl::ModelParser(stream).check(); });
}

} // namespace zendro
