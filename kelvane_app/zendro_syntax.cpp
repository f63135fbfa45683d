// Colouring and checking through zendro's OPL lexers and parsers.
#include "kelvane_app/syntax.hpp"

#include "kelvane_app/core/text_helpers.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/values/text_lines.hpp"

namespace kelvane {
namespace {

// Runs zendro's OPL lexer and parsers over a text and turns what they yield, or the error they
// throw, into the window's own token, span and failure records. Model and data checks share one
// routine that differs only in the reader passed in and in whether tokens are collected. The
// search for comments and strings runs the lexer alone, so a text that does not parse still gives
// spans. Lexer and parser errors come back as values in the result.
SyntaxFailure failure_of(SyntaxFailure::Stage stage, const zendro::SyntaxError& error) {
  return SyntaxFailure{stage, error.lineno(), error.what()};
}

using Checker = void (*)(std::string_view, const zendro::TokenWatcher&);

// The span is the token's own source text, whatever value it stands for.
SyntaxToken syntax_token(const zendro::Token& token) {
  // The length is counted in code points, not bytes, so a two-byte character such as é adds 1.
  return SyntaxToken{token.type, token.index,
                     static_cast<long long>(code_point_count(token.value))};
}

// Reads the text through `read` statement by statement; the first failure is the one
// reported, a lexer failure anywhere before a parser failure. The tokens are handed on only
// when they colour the text.
SyntaxReport check(const std::string& code, Checker read, bool with_tokens) {
  SyntaxReport report;
  zendro::TokenWatcher on_token;
  if (with_tokens) {
    report.tokens.reserve(zendro::estimated_token_count(code));
    on_token = [&report](const zendro::Token& token) {
      report.tokens.push_back(syntax_token(token));
    };
  }
  try {
    read(code, on_token);
  } catch (const zendro::LexerError& error) {
    // A lexer failure discards the tokens gathered so far, while a parser failure below keeps
    // those already handed on.
    report.tokens = {};
    report.failure = failure_of(SyntaxFailure::Stage::lexer, error);
  } catch (const zendro::ParserError& error) {
    report.failure = failure_of(SyntaxFailure::Stage::parser, error);
  }
  return report;
}

class ZendroSyntax : public SyntaxToolkit {
public:
  SyntaxReport check_model(const std::string& code) const override {
    return check(code, zendro::check_model, true);
  }
  SyntaxReport check_data(const std::string& code) const override {
    return check(code, zendro::check_data, false);
  }
};

} // namespace

std::string syntax_failure_text(const SyntaxFailure& failure) {
  const char* prefix = failure.stage == SyntaxFailure::Stage::lexer ? "Lexer Error on line "
                                                                    : "Parser Error on line ";
  std::string_view line = zendro::first_line(failure.message, zendro::LineBreaks::universal);
  return prefix + std::to_string(failure.lineno.value_or(1)) + ": " +
         (failure.message.empty() ? "Unknown syntax error" : std::string(line));
}

CommentAndStringSpans
SyntaxToolkit::model_comment_and_string_spans(std::string_view code,
                                              const GiveUpCheck& give_up) const {
  constexpr int TOKENS_BETWEEN_CHECKS = 4096;
  CommentAndStringSpans found;
  try {
    zendro::TokenStream stream = zendro::OPLLexer().stream(code);
    zendro::Token token;
    for (int count = 1; stream.next(token); ++count) {
      // Counting from 1 puts the first check at token 4096, so a shorter text never calls give_up;
      // stopping returns the spans found so far, marked given_up.
      if (count % TOKENS_BETWEEN_CHECKS == 0 && give_up()) {
        found.given_up = true;
        return found;
      }
      if (token.type == "COMMENT" || token.type == "STRING_LITERAL") {
        const SyntaxToken span = syntax_token(token);
        // Spans are half-open: index 10 with length 5 gives (10, 15).
        found.spans.emplace_back(span.index, span.index + span.length);
      }
    }
  } catch (const zendro::LexerError& error) {
    return {{}, failure_of(SyntaxFailure::Stage::lexer, error)};
  }
  return found;
}

std::shared_ptr<const SyntaxToolkit> zendro_syntax_toolkit() {
  return std::make_shared<ZendroSyntax>();
}

} // namespace kelvane
