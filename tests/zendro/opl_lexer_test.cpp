#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zendro/opl_lexer.hpp"

namespace {

using zendro::LexerError;
using zendro::OPLDataLexer;
using zendro::OPLLexer;
using zendro::Token;

struct Expected {
  std::string type;
  std::string value;
  std::int64_t index;
};

void expect_tokens(const std::vector<Token>& tokens, const std::vector<Expected>& expected) {
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    EXPECT_EQ(tokens[k].type, expected[k].type) << "token " << k;
    EXPECT_EQ(tokens[k].value, expected[k].value) << "token " << k;
    EXPECT_EQ(tokens[k].index, expected[k].index) << "token " << k;
  }
}

TEST(OPLLexer, DeclarationOfIndexedVariable) {
  expect_tokens(OPLLexer().tokenize("dvar float+ make[Items];"), {{"DVAR", "dvar", 0},
                                                                  {"FLOAT_POS", "float+", 5},
                                                                  {"NAME", "make", 12},
                                                                  {"LBRACKET", "[", 16},
                                                                  {"NAME", "Items", 17},
                                                                  {"RBRACKET", "]", 22},
                                                                  {"SEMI", ";", 23}});
}

} // namespace
