// The wording of errors found in a model and its data, for every caller that reports them.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "zendro/values/value.hpp"

namespace zendro {

// An error the generator raised while it wrote one statement of the model, with the line of
// that statement.
class StatementError : public PyError {
public:
  StatementError(const PyError& error, std::optional<int> lineno)
      : PyError(error.type_name(), error.what()), lineno_(lineno) {}
  const std::optional<int>& lineno() const noexcept { return lineno_; }

private:
  std::optional<int> lineno_;
};

// How messages name one input: "model file 'z.mod'", "the data".
struct InputName {
  std::string text;

  // " on line 4 of <text>", or " in <text>" when no line is known.
  std::string where(std::optional<int> line) const;
};

// The message for an error raised while parsing `input` or generating the program from it:
// "Lexer Error", "Parser Error" or "Semantic Error" and where it is, or "Code generation
// failed" and where it is (the input, and the statement's line where known); then ": " and what
// went wrong (after its Python type, if it has one).
std::string model_error_message(const std::exception& error, const InputName& input);

} // namespace zendro
