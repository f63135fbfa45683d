/*
 * Words an exception as one message by testing its dynamic type. Lexer, parser and semantic errors
 * carry their own line; whatever matches none of these is reported as failed code generation.
 */
#include "zendro/compiler/model_errors.hpp"

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/semantic_error.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

std::string InputName::where(std::optional<int> line) const {
  return (line ? " on line " + std::to_string(*line) + " of " : std::string(" in ")) + text;
}

std::string model_error_message(const std::exception& error, const InputName& input) {
  if (const auto* lexer = dynamic_cast<const LexerError*>(&error))
    return "Lexer Error" + input.where(lexer->lineno()) + ": " + error.what();
  if (const auto* parser = dynamic_cast<const ParserError*>(&error))
    return "Parser Error" + input.where(parser->lineno()) + ": " + error.what();
  if (const auto* semantic = dynamic_cast<const SemanticError*>(&error))
    return "Semantic Error" + input.where(semantic->lineno()) + ": " + error.what();
  // A StatementError is also a PyError, so both casts succeed for it and the message gets a line
  // and a Python type. A plain PyError adds only the type, another exception neither.
  const auto* python = dynamic_cast<const PyError*>(&error);
  const auto* statement = dynamic_cast<const StatementError*>(&error);
  return "Code generation failed" +
         input.where(statement != nullptr ? statement->lineno() : std::nullopt) + ": " +
         (python != nullptr ? python->type_name() + ": " : "") + error.what();
}

} // namespace zendro
