/*
 * Feeds short texts to the model lexer and the data lexer and checks the tokens that come back:
 * kind, exact text, position and line. Successful texts go through expect_tokens when positions
 * matter and through types_of when the sequence of kinds is enough. Failing texts are checked by
 * catching LexerError and reading its line and message. Each call makes a fresh lexer, so no state
 * passes from one text to the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "zendro/opl/opl_lexer.hpp"

namespace {

using zendro::LexerError;
using zendro::OPLDataLexer;
using zendro::OPLLexer;
using zendro::Token;

// A token as a test writes it down. The index is the token's start counted in code points from 0,
// not in bytes.
struct Expected {
  std::string type;
  std::string value;
  std::int64_t index;
};

void expect_tokens(const std::vector<Token>& tokens, const std::vector<Expected>& expected) {
  // The loop below indexes both lists, so differing sizes must stop here. ASSERT_EQ leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    EXPECT_EQ(tokens[k].type, expected[k].type) << "token " << k;
    EXPECT_EQ(tokens[k].value, expected[k].value) << "token " << k;
    EXPECT_EQ(tokens[k].index, expected[k].index) << "token " << k;
  }
}

std::vector<std::string> types_of(const std::vector<Token>& tokens) {
  std::vector<std::string> types;
  for (const Token& token : tokens)
    types.emplace_back(token.type);
  return types;
}

// Positions show that "float+" is one token: it starts at 5 and takes six characters, a space
// follows at 11, and "make" starts at 12.
TEST(OPLLexer, DeclarationOfIndexedVariable) {
  expect_tokens(OPLLexer().tokenize("dvar float+ make[Items];"), {{"DVAR", "dvar", 0},
                                                                  {"FLOAT_POS", "float+", 5},
                                                                  {"NAME", "make", 12},
                                                                  {"LBRACKET", "[", 16},
                                                                  {"NAME", "Items", 17},
                                                                  {"RBRACKET", "]", 22},
                                                                  {"SEMI", ";", 23}});
}

TEST(OPLLexer, TokenKindsOfSmallTexts) {
  struct Case {
    std::string text;
    std::vector<std::string> types;
  };
  // These pairs fix where one token ends and the next begins. "int+" is one token but "int +" is
  // two, and "1..n" gives a number and DOTDOT instead of a number that swallows the first dot.
  // Keywords are matched whole and with their case, so "Int" and "subjectto" are names, and
  // "subject too" is two names. "constraints" yields the same kind as "subject to", and "%" the
  // same as "mod".
  const std::vector<Case> cases = {
      {"int+ int +", {"INT_POS", "INT", "PLUS"}},
      {"float+ float +", {"FLOAT_POS", "FLOAT", "PLUS"}},
      {"1..n", {"NUMBER", "DOTDOT", "NAME"}},
      {"x = ...;", {"NAME", "ASSIGN", "ELLIPSIS", "SEMI"}},
      {"a.b", {"NAME", "DOT", "NAME"}},
      {"=> == <= >= != = < > ! && || #[ ]#",
       {"IMPLIES", "EQ", "LE", "GE", "NEQ", "ASSIGN", "LT", "GT", "NOT", "AND", "OR",
        "HASH_LBRACKET", "RBRACKET_HASH"}},
      {"and or not div mod %", {"AND", "OR", "NOT", "DIV", "MOD", "MOD"}},
      {"+ - * / ? : ; , ( ) [ ] { }",
       {"PLUS", "MINUS", "TIMES", "DIVIDE", "QUESTION", "COLON", "SEMI", "COMMA", "LPAREN",
        "RPAREN", "LBRACKET", "RBRACKET", "LBRACE", "RBRACE"}},
      {"dvar int float boolean true false range param set minimize maximize sum forall in "
       "string tuple dexpr using",
       {"DVAR", "INT", "FLOAT", "BOOLEAN", "BOOLEAN_LITERAL", "BOOLEAN_LITERAL", "RANGE", "PARAM",
        "SET", "MINIMIZE", "MAXIMIZE", "SUM", "FORALL", "IN", "STRING", "TUPLE", "DEXPR", "USING"}},
      {"Int Sum subjectto subject too", {"NAME", "NAME", "NAME", "NAME", "NAME"}},
      {"constraints {", {"SUBJECT_TO", "LBRACE"}},
      {"x // note\ny", {"NAME", "COMMENT", "NAME"}},
      {"x /* a\nb */ y", {"NAME", "COMMENT", "NAME"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(types_of(OPLLexer().tokenize(c.text)), c.types) << c.text;
  }
}

TEST(OPLLexer, EmitsEveryColouredKindButUminus) {
  const std::string text = "tuple T { int a; } param float f = 1.5; range R = 1..2;\n"
                           "set S = ...; dvar int+ x[R]; dvar float+ y; dvar boolean b;\n"
                           "{string} C = {\"c\"}; boolean t = true;\n"
                           "maximize sum(i in R) x[i]; // note\n"
                           "subject to { forall(i in R) x[i] <= 1; y >= 0; y == 1; y != 2; }\n"
                           "T z[S] = ...; float g; float h = -t.a;";
  // A set, because the test asks only whether a kind turns up, not how often or where.
  std::set<std::string> kinds;
  for (const Token& token : OPLLexer().tokenize(text))
    kinds.emplace(token.type);
  for (const char* kind : {"DVAR",
                           "INT",
                           "FLOAT",
                           "INT_POS",
                           "FLOAT_POS",
                           "BOOLEAN",
                           "BOOLEAN_LITERAL",
                           "RANGE",
                           "PARAM",
                           "SET",
                           "SUBJECT_TO",
                           "MAXIMIZE",
                           "SUM",
                           "FORALL",
                           "IN",
                           "LE",
                           "GE",
                           "EQ",
                           "NEQ",
                           "NUMBER",
                           "NAME",
                           "ELLIPSIS",
                           "DOTDOT",
                           "DOT",
                           "STRING_LITERAL",
                           "STRING",
                           "TUPLE",
                           "COMMENT"}) {
    EXPECT_TRUE(kinds.contains(kind)) << kind;
  }
  // The text above maximizes, so the other objective keyword needs a text of its own.
  EXPECT_TRUE(OPLLexer().tokenize("minimize")[0].type == "MINIMIZE");
  // The text does hold a unary minus, in "-t.a"; the lexer must not give it a kind of its own.
  EXPECT_FALSE(kinds.contains("UMINUS"));
}

// A token keeps its source spelling: quotes and escapes stay in a string, "1.50" keeps its last
// zero, and the blanks and line feed between "subject" and "to" stay inside the one token.
TEST(OPLLexer, ValuesAreTheExactSourceText) {
  struct Case {
    std::string text;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"1.50", "NUMBER"},
      {"1e-3", "NUMBER"},
      {".5", "NUMBER"},
      {"2.5E+10", "NUMBER"},
      {"42", "NUMBER"},
      {"\"a\\\"b\\\\c\\n\"", "STRING_LITERAL"},
      {"\"h\xC3\xA9\"", "STRING_LITERAL"},
      {"subject \n\t to", "SUBJECT_TO"},
      {"// caf\xC3\xA9", "COMMENT"},
      {"/* x\n y */", "COMMENT"},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = OPLLexer().tokenize(c.text);
    // Guards tokens[0] below and proves that the text was not split, as "1e-3" could be at its
    // minus sign.
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].type, c.type) << c.text;
    EXPECT_EQ(tokens[0].value, c.text);
  }
}

TEST(OPLLexer, IndexCountsCodePointsAndLinesCountLineFeeds) {
  // The emoji is one code point (four bytes); é is one code point (two bytes).
  const std::vector<Token> tokens =
      OPLLexer().tokenize("// \xF0\x9F\x98\x80\nx \"\xC3\xA9\" y\n\n  z");
  // The comment takes code points 0 to 3 and its line feed 4, so x is at 5. The string takes 7 to
  // 9, y is at 11, two line feeds and two spaces take 12 to 15, and z is at 16.
  expect_tokens(tokens, {{"COMMENT", "// \xF0\x9F\x98\x80", 0},
                         {"NAME", "x", 5},
                         {"STRING_LITERAL", "\"\xC3\xA9\"", 7},
                         {"NAME", "y", 11},
                         {"NAME", "z", 16}});
  EXPECT_EQ(tokens[1].lineno, 2);
  EXPECT_EQ(tokens[4].lineno, 4);
}

// The mark is skipped but still counts as one code point, so "int" starts at 1 and not at 0.
// Anywhere but at the start of the text it is an error.
TEST(OPLLexer, ALeadingByteOrderMarkIsSkipped) {
  expect_tokens(OPLLexer().tokenize("\xEF\xBB\xBFint n;"),
                {{"INT", "int", 1}, {"NAME", "n", 5}, {"SEMI", ";", 6}});
  EXPECT_THROW(OPLLexer().tokenize("int \xEF\xBB\xBFn;"), LexerError);
}

TEST(OPLLexer, ErrorsCarryTheirLine) {
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"x\ny\n@", 3, "Illegal character '@'"},
      {"int n;\n\xF0\x9F\x98\x80 x", 2, "Illegal character '\xF0\x9F\x98\x80'"},
      {"a\n\"abc\ndef\"", 2, "Unterminated string literal"},
      {"a\n/* never\nclosed", 2, "Unterminated comment"},
      {"\"a\\q\"", 1, "Invalid escape sequence in string literal"},
      {"x\n\n// ok\n\xFF", 4, "Invalid UTF-8 in the text"},
      {"\"\xC3\"", 1, "Invalid UTF-8 in the text"},
      {"\xED\xA0\x80", 1, "Invalid UTF-8 in the text"},
      {"12abc", 1, "Malformed number '12a'"},
      {"x ^ 2", 1, "Illegal character '^'"},
      {"x \xE2\x80\xA8 y", 1, "Illegal character U+2028"},
      {"x\n\x01", 2, "Illegal character U+0001"},
      {"\xC3\xA9t\xC3\xA9", 1, "Illegal character '\xC3\xA9'"},
  };
  for (const Case& c : cases) {
    try {
      OPLLexer().tokenize(c.text);
      // Without this, a text that is wrongly accepted would pass the test unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const LexerError& error) {
      EXPECT_EQ(error.lineno(), c.line) << c.text;
      EXPECT_EQ(std::string(error.what()), c.message) << c.text;
    }
  }
}

// The sign of -3 is a token of its own, so joining it to the number is left to the parser.
// Comments are kept as tokens here as well, even the one at the end.
TEST(OPLDataLexer, DataTokens) {
  EXPECT_EQ(types_of(OPLDataLexer().tokenize(
                "param n = -3; set S = {<1, \"a\">}; m = #[1: true]#; r = 1..4; // c\n")),
            (std::vector<std::string>{"PARAM",
                                      "NAME",
                                      "ASSIGN",
                                      "MINUS",
                                      "NUMBER",
                                      "SEMI",
                                      "SET",
                                      "NAME",
                                      "ASSIGN",
                                      "LBRACE",
                                      "LT",
                                      "NUMBER",
                                      "COMMA",
                                      "STRING_LITERAL",
                                      "GT",
                                      "RBRACE",
                                      "SEMI",
                                      "NAME",
                                      "ASSIGN",
                                      "HASH_LBRACKET",
                                      "NUMBER",
                                      "COLON",
                                      "BOOLEAN_LITERAL",
                                      "RBRACKET_HASH",
                                      "SEMI",
                                      "NAME",
                                      "ASSIGN",
                                      "NUMBER",
                                      "DOTDOT",
                                      "NUMBER",
                                      "SEMI",
                                      "COMMENT"}));
}

// The data lexer refuses these texts itself, before a parser sees them. Two dots are a token in
// data, as in "1..4", but three are not.
TEST(OPLDataLexer, ModelOnlySymbolsAreErrors) {
  for (const std::string text : {"x = 1 + 2;", "x = ...;", "dvar\n*"}) {
    EXPECT_THROW(OPLDataLexer().tokenize(text), LexerError) << text;
  }
  try {
    OPLDataLexer().tokenize("a = 1;\nb = 2 * 3;");
    ADD_FAILURE();
  } catch (const LexerError& error) {
    // The offending "*" is in the second statement, so the line must have advanced past the first
    // one.
    EXPECT_EQ(error.lineno(), 2);
  }
}

} // namespace
