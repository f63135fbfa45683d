#include "zendro/opl/opl_parser.hpp"

#include <vector>

#include "zendro/opl/opl_model_parser.hpp"

namespace zendro {

Value OPLParser::parse(std::span<const Token> tokens) const {
  return opl::ModelParser(tokens).parse();
}

Value parse_model(std::string_view text) {
  const std::vector<Token> tokens = OPLLexer().tokenize(text);
  return OPLParser().parse(tokens);
}

void check_model(std::string_view text, const TokenWatcher& on_token) {
  TokenStream stream = OPLLexer().stream(text, on_token);
  opl::check_stream(stream, [&] { opl::ModelParser(stream).check(); });
}

} // namespace zendro
