/*
 * Checks the functions that turn tree values into pieces of Python source: identifiers, field
 * names, numbers, operators and boolean words. The checking functions and number_text return the
 * text to write or throw zendro::ValueError. capitalise_boolean_words instead rewrites a whole
 * piece of program text. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solverscript/python_text.hpp"

namespace solverscript {
namespace {

using zendro::Value;

TEST(Identifiers, AcceptPlainModelNames) {
  // _x and neq_flag_a pass here although python_name would rename them: this function accepts or
  // refuses and leaves the spelling alone.
  for (const char* good :
       {"x", "Items", "cost_2", "N", "flow", "useX", "cmp", "a_b", "model_", "_x", "neq_flag_a"}) {
    EXPECT_EQ(checked_identifier(Value(good)), good);
  }
}

TEST(Identifiers, RefuseWhatCouldChangeTheProgram) {
  // Refusal covers bad shapes, a non-ASCII letter that Python itself would allow, Python's own
  // words, names the program uses, and values that are not strings.
  const std::vector<Value> bad = {
      Value(""),   Value("1x"),     Value("x y"),  Value("x]);import os#"),
      Value("é"),  Value("lambda"), Value("None"), Value("model"),
      Value("gp"), Value("range"),  Value("v"),    Value("results_container"),
      Value(3),    Value()};
  for (const Value& value : bad) {
    EXPECT_THROW(checked_identifier(value), zendro::ValueError) << value.repr();
  }
}

TEST(FieldNames, NeedOnlyBeNames) {
  EXPECT_EQ(checked_field_name(Value("min")), "min");
  EXPECT_THROW(checked_field_name(Value("a'b")), zendro::ValueError);
}

TEST(Numbers, WrittenAsPythonPrintsThem) {
  EXPECT_EQ(number_text(Value(3)), "3");
  EXPECT_EQ(number_text(Value(-3)), "-3");
  EXPECT_EQ(number_text(Value(2.5)), "2.5");
  // The text follows Python's repr: small values switch to exponent form, and 3.0 keeps its
  // fraction so that it stays a float in the program.
  EXPECT_EQ(number_text(Value(0.00001)), "1e-05");
  EXPECT_EQ(number_text(Value(3.0)), "3.0");
  EXPECT_EQ(number_text(Value(true)), "True");
  // 1.0 / 0.0 is infinity, which Python prints as inf, a bare name and not a number literal.
  for (const Value& bad : {Value("1); import os"), Value(1.0 / 0.0), Value(), Value::list()}) {
    EXPECT_THROW(number_text(bad), zendro::ValueError) << bad.repr();
  }
}

TEST(Operators, OnlyListedTextsPass) {
  EXPECT_EQ(checked_operator(Value("//"), kBinaryOperators), "//");
  EXPECT_THROW(checked_operator(Value("^"), kBinaryOperators), zendro::ValueError);
  EXPECT_THROW(checked_operator(Value("+ __import__('os') +"), kBinaryOperators),
               zendro::ValueError);
  // The table passed in decides: an arithmetic sign is refused where a comparison is expected.
  EXPECT_THROW(checked_operator(Value("+"), kComparisonOperators), zendro::ValueError);
}

TEST(BooleanWords, CapitalisedOutsideStringLiterals) {
  // A quote closes only a string opened by the same quote and not escaped, and an apostrophe in a
  // comment opens none, so the true on the line after "# it's true" is still changed. Words joined
  // to letters, underscores or a backslash stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x = true", "x = True"},
      {"y = false", "y = False"},
      {"f(true)", "f(True)"},
      {"'true'", "'true'"},
      {"\"true\"", "\"true\""},
      {"xtrue", "xtrue"},
      {"true_1", "true_1"},
      {"\\true", "\\true"},
      {"s = 'a true b'", "s = 'a true b'"},
      {"s = \"it's false\" + true", "s = \"it's false\" + True"},
      {"s = 'a\\' true' + false", "s = 'a\\' true' + False"},
      {"# note: true", "# note: True"},
      {"# it's true\nx = true", "# it's True\nx = True"},
      {"print(f'{v.X}: true')", "print(f'{v.X}: true')"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(capitalise_boolean_words(input), expected) << input;
  }
}

} // namespace
} // namespace solverscript
