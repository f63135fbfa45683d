// Every rejection of the model and data parsers: a one-line message and the right line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_parser.hpp"

namespace {

// Gives the model and data parsers texts they must refuse and checks the line and a part of the
// message of the SyntaxError they throw. Model cases go through expect_model_errors, which puts
// the shared prelude before them, shifts the expected line and tries three entry points. Data
// cases stand alone and try two. Both rely on expect_error for the checks. The last test sits
// outside this scheme and limits the length of messages that quote huge tokens.
struct ErrorCase {
  std::string text;
  int line;
  std::string message; // a part of the message
};

// Eleven lines of declarations that the model cases build on.
const std::string prelude = "tuple Arc { int orig; int dest; float cost; }\n"
                            "int n = 3;\n"
                            "float f = 2.5;\n"
                            "range R = 1..n;\n"
                            "{Arc} Arcs = {<1, 2, 3.5>};\n"
                            "float c[R] = [1, 2, 3];\n"
                            "dvar float x[R];\n"
                            "dvar float w;\n"
                            "dvar boolean b;\n"
                            "dvar float+ flow[Arcs];\n"
                            "boolean flag = true;\n";
constexpr int prelude_lines = 11;

// Runs parse on text, which may be longer than c.text, while failures print only c.text to stay
// readable. An exception of another type is not caught here; it reaches GoogleTest and fails the
// test.
template <typename Parse>
void expect_error(const ErrorCase& c, const std::string& text, int line, Parse parse) {
  try {
    parse(text);
    // Reached only when parse returned normally, that is, when a text that must be refused was
    // accepted.
    ADD_FAILURE() << "no error for:\n" << c.text;
  } catch (const zendro::SyntaxError& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.lineno(), line) << c.text << "\n" << message;
    // A case may give just a fragment of the message, so this searches instead of comparing.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << "\n" << message;
    // Messages must fit on one line even when the refused text spans several.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Each case through the parser, its printing and the check that reads the text statement by
// statement: the same message and line.
void expect_model_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    expect_error(c, prelude + c.text, prelude_lines + c.line,
                 [](const std::string& text) { zendro::parse_model(text); });
    // The result is dropped unread, so the error must be thrown by the call itself and not later,
    // while printed pieces are taken from it.
    expect_error(c, prelude + c.text, prelude_lines + c.line,
                 [](const std::string& text) { zendro::print_model(text); });
    expect_error(c, prelude + c.text, prelude_lines + c.line,
                 [](const std::string& text) { zendro::check_model(text); });
  }
}

// The name alone decides: n clashes with the prelude's n, and field a is refused twice although
// the two have different types. A tuple without fields is an error too.
TEST(OPLParserErrors, DeclaredNamesAreUniqueAndFieldsDistinct) {
  expect_model_errors({
      {"int n = 4;", 1, "'n' is already declared"},
      {"tuple P { int a; float a; }", 1, "Field 'a' is declared twice"},
      {"tuple P { }", 1, "Tuple 'P' has no fields"},
  });
}

// An iterator may not hide a declaration, here the prelude's n, nor an iterator still in force
// around it. A sum inside a forall counts as nested, and so does a second iterator in the same
// header, as in "forall(i, i in R)". A label must stand on a constraint, not on the forall around
// it.
TEST(OPLParserErrors, IteratorsStayClearOfDeclarationsAndEnclosingLoops) {
  expect_model_errors({
      {"subject to {\n  forall(n in R) x[n] >= 0;\n}", 2,
       "Iterator 'n' has the name of a declaration"},
      {"subject to {\n  forall(i in R) forall(i in R) x[i] >= 0;\n}", 2,
       "Iterator 'i' is already used by an enclosing loop"},
      {"subject to {\n  forall(i in R) sum(i in R) x[i] >= 0;\n}", 2,
       "already used by an enclosing loop"},
      {"subject to {\n  forall(i, i in R) x[i] >= 0;\n}", 2, "already used by an enclosing loop"},
      {"subject to {\n  ct: forall(i in R) x[i] >= 0;\n}", 2, "Labels on forall blocks"},
  });
}

TEST(OPLParserErrors, OperatorsAndNumbersOutsideTheLanguage) {
  expect_model_errors({
      {"subject to {\n  w = 1;\n}", 2, "Unexpected '='"},
      {"minimize w == 1;", 1, "The objective must be a numeric expression"},
      {"subject to {\n  w <= 1 / 0;\n}", 2, "Division by zero"},
      {"subject to {\n  w <= f / (0.0) + 1;\n}", 2, "Division by zero"},
      {"subject to {\n  w <= n mod 0;\n}", 2, "Division by zero"},
      {"{string} Metals = {\"a\"};\ndvar float m[j in Metals];", 2,
       "Named indexes in declarations ('j' in ...) are not supported"},
      {"maximize\n(w >= 1);", 1, "The objective must be a numeric expression"},
      {"minimize w <= 1 && b == 1;", 1, "not a comparison or a logical expression"},
      {"subject to {\n  w <> 1;\n}", 2, "Unexpected '>'"},
      {"int big = 99999999999999999999;", 1, "Integer 99999999999999999999 is too large"},
      {"float huge = 1e999;", 1, "Number 1e999 is out of range"},
      {"float q[R] = SheetRead(sheet, \"A1\");", 1, "Parameter initializers must be literal"},
      {"subject to {\n  w <= infinity;\n}", 2, "'infinity' is not supported"},
      {"subject to {\n  w <=\n  maxint;\n}", 3, "'maxint' is not supported"},
      {"minimize prod(i in R) c[i];", 1, "'prod' is not supported"},
  });
}

// These forms can be read by the grammar but are refused for where they stand. "!=" may not act as
// a number, whether added, negated or summed, nor take part in an implication or a logical
// operator. When "(w != 1)" sits on the second line of its constraint, that line is reported.
// Filters may hold neither a sum nor a decision variable, in a forall and in a sum alike. The
// prelude's flag is a parameter, so it cannot be an operand of "||" or a side of "=>". A
// constraint needs a comparison, so "b;" alone is refused.
TEST(OPLParserErrors, FormsTheGeneratorWouldMistranslate) {
  expect_model_errors({
      {"subject to {\n  w + (w != 1) >= 1;\n}", 2, "'!=' cannot be used inside arithmetic"},
      {"subject to {\n  w\n  + (w != 1)\n  >= 1;\n}", 3, "'!=' cannot be used inside arithmetic"},
      {"subject to {\n  -(w != 1) >= 1;\n}", 2, "'!=' cannot be used inside arithmetic"},
      {"subject to {\n  sum(i in R) (x[i] != 1) >= 1;\n}", 2, "'!=' cannot be used inside a sum"},
      {"subject to {\n  forall(i in R: sum(j in R) c[j] > 1) x[i] >= 0;\n}", 2,
       "A sum cannot be used inside a filter"},
      {"subject to {\n  w <= sum(i in R: sum(j in R) c[j] > i) x[i];\n}", 2,
       "A sum cannot be used inside a filter"},
      {"subject to {\n  forall(i in R: x[i] > 1) x[i] >= 0;\n}", 2,
       "A filter cannot refer to a decision variable"},
      {"subject to {\n  w <= sum(i in R: w > 1) x[i];\n}", 2,
       "A filter cannot refer to a decision variable"},
      {"subject to {\n  w >= sum(i in R, j in i..n) (x[j] >= 1) * 2;\n}", 2,
       "A comparison cannot be used as a number inside a sum whose ranges depend"},
      {"subject to {\n  w != 1 => b == 1;\n}", 2, "'!=' is not supported in implications"},
      {"subject to {\n  w >= 1 => w != 2;\n}", 2, "'!=' is not supported in implications"},
      {"subject to {\n  w != 1 || b;\n}", 2, "'!=' is not supported in implications"},
      {"subject to {\n  flag || w >= 1;\n}", 2, "Operands of logical operators must be"},
      {"subject to {\n  w + 1 => b == 1;\n}", 2, "Each side of '=>'"},
      {"subject to {\n  flag => w <= 1;\n}", 2, "Each side of '=>'"},
      {"subject to {\n  false => w <= 1;\n}", 2, "condition is false has no effect"},
      {"subject to {\n  true => true;\n}", 2, "A constraint must be a comparison"},
      {"subject to {\n  b == (0 <= w <= 1);\n}", 2, "Chained comparisons are only allowed"},
      {"subject to {\n  0 <= w <= 1 || b;\n}", 2, "Chained comparisons are only allowed"},
      {"subject to {\n  0 <= w <= 1 => b == 1;\n}", 2, "cannot be part of an implication"},
      {"subject to {\n  w + 1;\n}", 2, "A constraint must be a comparison"},
      {"subject to {\n  b;\n}", 2, "A constraint must be a comparison"},
  });
}

// The prelude supplies one wrong bound of each sort: f is a float, c an array and w a decision
// variable. Bounds in a forall have their own message because an iterator may serve there too, and
// bounds of a variable have another because a float parameter will do. An inline index range must
// start at 1, so "0..4" is refused and the message asks for a named range. The last case ends
// without a semicolon or a line feed.
TEST(OPLParserErrors, RangesAndDimensions) {
  expect_model_errors({
      {"range Q = ...;", 1,
       "Range 'Q' declared as external. Ranges must be defined in the model with explicit "
       "bounds (e.g., range Items = 1..N;)"},
      {"range Q = 1..2.5;", 1, "Range bounds must be integers"},
      {"range Q = 1..n/2;", 1, "Range bounds may only use +, - and *"},
      {"range Q = 1..f;", 1, "Range bound 'f' must be a scalar int parameter"},
      {"range Q = 1..c;", 1, "Range bound 'c' must be a scalar int parameter"},
      {"range Q = 1..w;", 1, "Range bound 'w' must be a scalar int parameter"},
      {"subject to {\n  forall(i in 1..f) x[1] >= 0;\n}", 2,
       "Range bound 'f' must be an int parameter or an iterator"},
      {"subject to {\n  forall(i in 1..n/2) x[1] >= 0;\n}", 2, "Range bounds may not use '/'"},
      {"subject to {\n  forall(i in 0.5..n) x[1] >= 0;\n}", 2, "Range bounds must be integers"},
      {"subject to {\n  forall(i in c) x[1] >= 0;\n}", 2, "Expected a range a..b"},
      {"float q[Q];", 1, "Undeclared name 'Q'"},
      {"float q[n];", 1, "'n' is not a range or a set"},
      {"float q[0..4] = ...;", 1, "must start at 1; declare a named range"},
      {"dvar float q[1..f];", 1, "Range bound 'f' must be a scalar int parameter"},
      {"dvar float q in 0..c;", 1, "Variable bound 'c' must be a scalar int or float parameter"},
      {"dvar float q in 0..w;", 1, "Variable bound 'w' must be a scalar int or float parameter"},
      {"dvar int q in 0..n/2;", 1, "Variable bounds may only use +, - and *"},
      {"dvar int q in 0..10", 1, "expected ';'"},
  });
}

TEST(OPLParserErrors, NamesIndexesAndFields) {
  expect_model_errors({
      {"subject to {\n  y >= 0;\n}", 2, "Undeclared name 'y'"},
      {"subject to {\n  Arc >= 0;\n}", 2, "'Arc' is a tuple type, not a value"},
      {"dexpr float d[i in R] = x[i];", 1, "Indexed dexprs are not supported"},
      {"dexpr int k = n;\nsubject to {\n  x[k] >= 0;\n}", 3, "cannot be used inside an index"},
      {"dexpr float t = sum(i in R) x[i];\nsubject to {\n  forall(i in R) t >= x[i];\n}", 3,
       "binds the iterator 'i', which is already an iterator here"},
      {"dexpr float t = sum(k in R) x[k];\nint k = 2;\nminimize t;", 3,
       "binds the iterator 'k', which is already a declared name"},
      {"subject to {\n  x[x[1]] >= 0;\n}", 2, "Only iterators, parameters, literals"},
      {"subject to {\n  x[sum(i in R) c[i]] >= 0;\n}", 2, "Only iterators, parameters"},
      {"subject to {\n  x[n > 1 ? 1 : 2] >= 0;\n}", 2, "Unexpected '>'"},
      {"subject to {\n  x[w] >= 0;\n}", 2, "'w' cannot be used as an index value"},
      {"subject to {\n  x[c] >= 0;\n}", 2, "'c' cannot be used as an index value"},
      {"subject to {\n  flow[1] >= 0;\n}", 2, "indexed by a set of tuples"},
      {"subject to {\n  x[1][2] >= 0;\n}", 2, "has 1 dimension(s) but 2 index(es)"},
      {"subject to {\n  w[1] >= 0;\n}", 2, "'w' is not indexed"},
      {"dexpr float d = w + 1;\nminimize d[1];", 2, "'d' cannot be indexed"},
      {"dexpr float d = w;\nminimize d[1];", 2, "'d' cannot be indexed"},
      {"dexpr float d = 3;\nminimize d.cost;", 2, "needs a tuple value on its left"},
      {"subject to {\n  forall(i in R) i[1] >= 0;\n}", 2, "'i' cannot be indexed"},
      {"subject to {\n  forall(i in R) x[i].a >= 0;\n}", 2, "needs a tuple value on its left"},
      {"subject to {\n  forall(a in Arcs) a.zzz >= 0;\n}", 2, "Tuple 'Arc' has no field 'zzz'"},
      {"subject to {\n  w >= <1, 2>;\n}", 2, "only allowed inside an index"},
  });
}

TEST(OPLParserErrors, UnsupportedOPL) {
  expect_model_errors({
      {"execute {\n}", 1, "'execute' and 'main' blocks are not supported"},
      {"subject to {\n  w >= 0;\n}\nmain {\n}", 4, "'execute' and 'main' blocks"},
      {"subject to {\n  if (n > 1) { w >= 0; }\n}", 2, "'if' blocks in constraints"},
      {"ordered {int} S = {1};", 1, "'ordered' and 'sorted' sets are not supported"},
      {"subject to {\n  forall(<o, d, k> in Arcs) w >= o;\n}", 2, "Tuple patterns"},
      {"Arc a = ...;", 1, "Scalar tuple parameters are not supported"},
      {"tuple P { Arc a; }", 1, "Nested tuple fields are not supported"},
      {"set S = ...;\nArc a[S] = ...;", 2, "must be indexed by a set declared before it"},
      {"Arc a[R] = ...;", 1, "must be indexed by a set declared before it"},
      {"{int} K = {1};\nArc a[K] = [<1, 2, 3>];", 2, "Unexpected '['"},
      {"{int} K = {1};\nArc a[K][K] = ...;", 2, "exactly one index set"},
      {"Pair p[R] = ...;", 1, "Unknown type or keyword 'Pair'"},
      {"param Pair p = 1;", 1, "Unknown type 'Pair'"},
      {"float q[R] = #[1: 2]#;", 1, "'#[ ]#' maps are not supported in the model"},
      {"int m = 2 + ;", 1, "Unexpected ';', expected an expression"},
      {"{int} S = 1..n;", 1, "Set initializers must be literal sets"},
      {"int m = 2.5;", 1, "Value 2.5 of 'm' is not of type int"},
      {"string m = 2;", 1, "Value 2 of 'm' is not of type string"},
      {"float q[R] = [1, \"a\", 3];", 1, "Value 'a' of 'q' is not of type float"},
      {"float q[R] = 1;", 1, "An indexed parameter needs an array value"},
      {"float q = [1];", 1, "A scalar parameter needs a single float value"},
      {"{int} K = {1, \"a\"};", 1, "Set element 'a' is not of type int"},
      {"{Arc} A = {<1, 2>};", 1, "Each element must be a tuple of 3 values"},
      {"{boolean} B;", 1, "Unexpected 'boolean'"},
      {"int+ m = 3;", 1, "types of decision variables only"},
      {"dvar string s;", 1, "Unexpected 'string'"},
      {"subject to {\n  forall(i in R) {\n  }\n}", 3, "A forall block needs at least one"},
      {"minimize w;\nmaximize w;", 2, "A model has only one objective"},
      {"subject to {\n  w >= 0;\n}\nminimize w;", 4, "The objective must come before"},
      {"minimize w;\nint m = 1;", 2, "Declarations must come before the objective"},
      {"subject to {\n  forall(i in R) x[i] >= 0;\n}\nint i = 1;", 4,
       "Declarations must come before the objective"},
      {"minimize w\nsubject\n  to {}", 2, "Unexpected 'subject to', expected ';'"},
      {"subject to {\n  w >= 0;\n}\nsubject to {\n}", 4, "only one constraint block"},
      {"subject to {\n  w >= 0;\n", 2, "Unexpected end of input"},
      {"subject to {\n  w >= (1;\n}", 2, "Unexpected ';', expected ')'"},
  });
}

// A label on a declared constraint array must give one index per dimension: ct[R] needs one, so
// none and two are both refused. An index may be a loop variable or a literal, which rules out the
// parameter n and the sum "i + 1"; 1.5 is a literal but neither an integer nor a text. After the
// label comes ":" or "=", so "==" is an error at that point. A label with indexes needs a
// declaration first, and a constraint's name has no value to use in an expression.
TEST(OPLParserErrors, ConstraintArraysAndTheirLabels) {
  expect_model_errors({
      {"constraint ct[R];\nsubject to {\n  forall(i in R) ct: x[i] <= 1;\n}", 3,
       "Constraint 'ct' is declared with 1 dimension(s) but 0 index(es) are given"},
      {"constraint ct[R];\nsubject to {\n  forall(i in R) ct[i][1]: x[i] <= 1;\n}", 3,
       "declared with 1 dimension(s) but 2 index(es)"},
      {"constraint ct[R];\nsubject to {\n  forall(i in R)\n    ct[i + 1]: x[i] <= 1;\n}", 4,
       "Indexes of constraint 'ct' must be loop variables or literals"},
      {"constraint ct[R];\nsubject to {\n  ct[n] = w <= 1;\n}", 3,
       "must be loop variables or literals"},
      {"constraint ct[R];\nsubject to {\n  ct[1.5] = w <= 1;\n}", 3, "must be integers or texts"},
      {"constraint ct[R];\nsubject to {\n  forall(i in R) ct[i] == x[i];\n}", 3,
       "Unexpected '==', expected ':' or '=' after the constraint label"},
      {"subject to {\n  forall(i in R) cap[i]: x[i] <= 1;\n}", 2,
       "Constraint label 'cap' has indexes but is not declared; declare it with 'constraint "
       "cap[...];'"},
      {"constraint ct[R];\nsubject to {\n  w <= ct;\n}", 3, "'ct' is a constraint, not a value"},
      {"constraint ct[R];\nconstraint ct;", 2, "'ct' is already declared"},
      {"constraint ct[Q];", 1, "Undeclared name 'Q'"},
      {"constraint ct[R];\nsubject to {\n  forall(i in R) ct[i]: forall(j in R) x[j] <= 1;\n}", 3,
       "Labels on forall blocks are not supported"},
  });
}

// A computed value may use parameters but no decision variable. For an int parameter the operator
// is enough to refuse it: with n = 3, "n / 2" would be 1.5. The sum over c is refused for int as
// well, since c holds floats and the factor is 1.5. Texts can be given as literals but not joined
// with "+".
TEST(OPLParserErrors, ComputedParameters) {
  expect_model_errors({
      {"float m = sum(i in R) x[i];", 1, "A parameter cannot depend on decision variables"},
      {"int m = n / 2;", 1, "Parameter of type int is computed with '/'"},
      {"int m = sum(i in R) c[i] * 1.5;", 1, "Parameter of type int is computed with"},
      {"string s = \"a\" + \"b\";", 1, "String parameters must be given a literal value"},
      {"float m = sum(i in R) c[i]", 1, "Unexpected end of input, expected ';'"},
      {"float m[R] = c;", 1, "arrays computed in the model are not supported"},
      {"float m = q + 1;", 1, "Undeclared name 'q'"},
      {"int m = n div 0;", 1, "Division by zero"},
  });
}

TEST(OPLParserErrors, ErrorsInsideLongStatementsNameTheirOwnLine) {
  expect_model_errors({
      {"subject to {\n  w +\n  x[1] +\n  y\n  >= 0;\n}", 4, "Undeclared name 'y'"},
      {"minimize\n  w\n  +;", 3, "Unexpected ';', expected an expression"},
  });
}

TEST(OPLDataParserErrors, DataErrors) {
  const std::vector<ErrorCase> cases = {
      {"n = 3;\nn = 4;", 2, "'n' is given twice"},
      {"m = #[1: 2,\n 1: 3]#;", 2, "Duplicate key 1 in map"},
      {"m = #[true: 2]#;", 1, "Map keys must be numbers, strings or tuples"},
      {"r = 1..2.5;", 1, "Range bounds must be integers"},
      {"n = 3\nm = 4;", 2, "Unexpected 'm', expected ';'"},
      {"s = {[1]};", 1, "Unexpected '['"},
      {"t = <1, [2]>;", 1, "Unexpected '['"},
      {"n = 99999999999999999999;", 1, "is too large"},
      {"n = -9223372036854775809;", 1, "is too large"},
      {"x = [1, 2", 1, "Unexpected end of input"},
      {"= 3;", 1, "Unexpected '=', expected a name"},
      {"a = [1 ; 2];", 1, "Unexpected ';'"},
  };
  for (const ErrorCase& c : cases) {
    expect_error(c, c.text, c.line, [](const std::string& text) { zendro::parse_data(text); });
    // The check must refuse the same texts as the parser, with the same line and message.
    expect_error(c, c.text, c.line, [](const std::string& text) { zendro::check_data(text); });
  }
}

} // namespace

// A message quotes at most 40 characters of a token and says how long the whole token is.
TEST(OPLParserErrors, LongTokensAreQuotedShort) {
  const std::string long_name(6000, 'q');
  const std::string long_number(6000, '9');
  // The two quotes count towards the length: 4998 letters and 2 quotes make the 5000 that the
  // cases expect.
  const std::string long_string = "\"" + std::string(4998, 's') + "\"";
  struct LongCase {
    std::string text;
    std::string length_note;
    // Chooses the parser: true for parse_data, false for parse_model.
    bool data;
  };
  // The long token appears as a name, a number and a string, at places where the parser meets it
  // unexpectedly, finds it too large, or finds it declared twice. The last case matters because a
  // message about a duplicate name quotes it too.
  const std::vector<LongCase> cases = {
      {"dvar float x;\nminimize x + " + long_name + ";", "(6000 characters)", false},
      {"int n = " + long_number + ";", "(6000 characters)", false},
      {"int n = 1;\n" + long_string + ";", "(5000 characters)", false},
      {"x = " + long_number + ";", "(6000 characters)", true},
      {"x = 1 " + long_string + ";", "(5000 characters)", true},
      {"int " + long_name + " = 1;\nint " + long_name + " = 2;", "(6000 characters)", false},
  };
  for (const LongCase& c : cases) {
    try {
      if (c.data)
        zendro::parse_data(c.text);
      else
        zendro::parse_model(c.text);
      // Prints the size and not the text, which runs to thousands of characters.
      ADD_FAILURE() << "no error for a text of " << c.text.size() << " bytes";
    } catch (const zendro::SyntaxError& error) {
      const std::string message = error.what();
      // Leaves room for the quoted start of the token, the note on its length and the rest of the
      // sentence, but not for a token of 5000 characters.
      EXPECT_LT(message.size(), 200u) << message;
      EXPECT_NE(message.find(c.length_note), std::string::npos) << message;
    }
  }
}
