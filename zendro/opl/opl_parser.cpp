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

void check_model(std::string_view text, const TokenWatcher& on_token) {
  TokenStream stream = OPLLexer().stream(text, on_token);
  opl::read_whole_stream(stream, [&] { opl::ModelParser(stream).check(); });
}

} // namespace zendro
