// Colouring and checking through zendro's OPL lexers and parsers.
#include "kelvane_app/syntax.hpp"

#include "kelvane_app/core/text_helpers.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"

namespace kelvane {
namespace {

SyntaxFailure failure_of(SyntaxFailure::Stage stage, const zendro::SyntaxError& error) {
  return SyntaxFailure{stage, error.lineno(), error.what()};
}

// Lexes, then parses when lexing succeeded; the first failure is the one reported. The
// tokens are handed on only when they colour the text.
template <class Lexer, class Parser> SyntaxReport check(const std::string& code, bool with_tokens) {
  SyntaxReport report;
  std::vector<zendro::Token> tokens;
  try {
    tokens = Lexer().tokenize(code);
  } catch (const zendro::SyntaxError& error) {
    report.failure = failure_of(SyntaxFailure::Stage::lexer, error);
    return report;
  }
  if (with_tokens) {
    report.tokens.reserve(tokens.size());
    for (const auto& token : tokens) {
      // The span is the token's own source text, whatever value it stands for.
      report.tokens.push_back(SyntaxToken{std::string(token.type), token.index,
                                          static_cast<long long>(code_point_count(token.value))});
    }
  }
  try {
    Parser().parse(tokens);
  } catch (const zendro::SyntaxError& error) {
    report.failure = failure_of(SyntaxFailure::Stage::parser, error);
  }
  return report;
}

class ZendroSyntax : public SyntaxToolkit {
public:
  SyntaxReport check_model(const std::string& code) const override {
    return check<zendro::OPLLexer, zendro::OPLParser>(code, true);
  }
  SyntaxReport check_data(const std::string& code) const override {
    return check<zendro::OPLDataLexer, zendro::OPLDataParser>(code, false);
  }
};

} // namespace

std::shared_ptr<const SyntaxToolkit> zendro_syntax_toolkit() {
  return std::make_shared<ZendroSyntax>();
}

} // namespace kelvane
