// The wording of errors found in a model and its data.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "zendro/compiler/model_errors.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/semantic_error.hpp"
#include "zendro/values/value.hpp"

namespace zendro {
namespace {

// Builds errors of several kinds, has model_error_message word each of them together with the name
// of its input, and compares the whole text. Lexer, parser and semantic errors are told by their
// stage, the rest as a failed code generation. A line number appears in the text when the error
// carries one.
TEST(ModelErrors, EachKindIsWordedWithItsPlace) {
  const InputName file{"model file '/w/z.mod'"};
  const InputName part{"the data"};
  struct Case {
    std::shared_ptr<std::exception> error;
    const InputName& input;
    std::string message;
  };
  const Case table[] = {
      {std::make_shared<LexerError>("Illegal character '$'", 3), part,
       "Lexer Error on line 3 of the data: Illegal character '$'"},
      {std::make_shared<ParserError>("missing ;", 4), file,
       "Parser Error on line 4 of model file '/w/z.mod': missing ;"},
      {std::make_shared<SemanticError>("Set 'S' declared in .mod but not found in .dat file.", 1),
       file,
       "Semantic Error on line 1 of model file '/w/z.mod': Set 'S' declared in .mod but not found "
       "in .dat file."},
      {std::make_shared<SemanticError>("no line"), part, "Semantic Error in the data: no line"},
      {std::make_shared<ValueError>("bad range"), file,
       "Code generation failed in model file '/w/z.mod': ValueError: bad range"},
      {std::make_shared<StatementError>(ValueError("minl over decision variables"), 7), file,
       "Code generation failed on line 7 of model file '/w/z.mod': ValueError: minl over "
       "decision variables"},
      {std::make_shared<std::runtime_error>("out of memory"), part,
       "Code generation failed in the data: out of memory"},
  };
  // The argument has the static type std::exception, so the wording has to follow from the
  // object's dynamic type.
  for (const Case& c : table)
    EXPECT_EQ(model_error_message(*c.error, c.input), c.message);
}

} // namespace
} // namespace zendro
