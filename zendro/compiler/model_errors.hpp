// The wording of errors found in a model and its data, for every caller that reports them.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace zendro {

// How messages name one input: "model file 'z.mod'", "the data".
struct InputName {
  std::string text;

  // " on line 4 of <text>", or " in <text>" when no line is known.
  std::string where(std::optional<int> line) const;
};

// The message for an error raised while parsing `input` or generating the program from it:
// "Lexer Error", "Parser Error" or "Semantic Error" and where it is, or "Code generation
// failed" and the input; then ": " and what went wrong (after its Python type, if it has one).
std::string model_error_message(const std::exception& error, const InputName& input);

} // namespace zendro
