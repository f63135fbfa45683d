// Model and data parsing: the tree shapes that the corpus files do not pin down, deep
// nesting, and text around non-ASCII characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "opl_test_support.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_model_parser.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

using opl_test::same_tree;
using zendro::List;
using zendro::Value;

const std::string declarations = "int n = 3;\n"
                                 "range R = 1..n;\n"
                                 "dvar float x[R];\n"
                                 "dvar float w;\n";

// Parses one statement in a constraint block of its own, after the shared declarations, and
// returns the first resulting row. The statement has to bring its own semicolon. A statement that
// yields several rows would show only its first.
Value first_constraint(const std::string& statement) {
  const Value model = zendro::parse_model(declarations + "subject to {\n" + statement + "\n}");
  return model["constraints"].at(0);
}

// Builds the long inputs for the nesting and chain tests; a count of 0 gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int k = 0; k < times; ++k)
    text += piece;
  return text;
}

// Feeds the lexer's output straight to the parser, so the comment tokens in the stream must be
// skipped there, one before a declaration and one after it. The objective's lineno is 2 because
// the newline after the line comment still counts.
TEST(OPLParser, ParsesTheLexerTokensIncludingComments) {
  const std::vector<zendro::Token> tokens =
      zendro::OPLLexer().tokenize("/* model */ dvar float w; // the variable\nminimize w;");
  const Value model = zendro::OPLParser().parse(tokens);
  EXPECT_TRUE(same_tree(model["objective"], zendro::decode(R"({"type": "minimize",
                                           "expression": {"type": "name", "value": "w"},
                                           "lineno": 2})")));
}

TEST(OPLParser, BothIndexingFormsDeclareTheSameDimensions) {
  const Value a = zendro::parse_model("{int} I = {1};\n{int} J = {2};\nfloat c[I][J];");
  const Value b = zendro::parse_model("{int} I = {1};\n{int} J = {2};\nfloat c[I, J];");
  EXPECT_TRUE(same_tree(a["declarations"].at(2), b["declarations"].at(2)));
}

// A bound `-n` has no negation node of its own: it is stored as 0 - n. Parentheses around a bound
// leave no trace either, so `(n)` gives the bare name.
TEST(OPLParser, NegatedBoundsBecomeSubtractionsFromZero) {
  const Value range = zendro::parse_model("int n = 2;\nrange R = -n..(n);")["declarations"].at(1);
  EXPECT_TRUE(same_tree(range["start"], zendro::decode(R"({"type": "binop", "op": "-",
      "left": {"type": "number", "value": 0}, "right": {"type": "name", "value": "n"}})")));
  EXPECT_TRUE(same_tree(range["end"], zendro::decode(R"({"type": "name", "value": "n"})")));
}

// Here j runs from i, so its range depends on the first iterator, and the summed body is a
// comparison. With both present, the single written sum becomes a sum over i holding a sum over j.
TEST(OPLParser, ASumOfComparisonsOverDependentRangesIsNested) {
  const Value constraint = first_constraint("sum(i in R, j in i..n: j > 1) (x[j] >= 1) >= 1;");
  const Value outer = constraint["left"];
  ASSERT_EQ(outer["type"], Value("sum"));
  EXPECT_EQ(outer["iterators"].size(), 1u);
  // The filter `j > 1` can't sit on the outer sum, where j is not yet bound; the key is absent
  // there and appears on the inner sum instead.
  EXPECT_EQ(outer.find(Value("index_constraint")), nullptr);
  const Value inner = outer["expression"];
  ASSERT_EQ(inner["type"], Value("sum"));
  EXPECT_EQ(inner["iterators"].at(0)["iterator"], Value("j"));
  EXPECT_EQ(inner["index_constraint"]["op"], Value(">"));
  EXPECT_EQ(inner["expression"]["type"], Value("parenthesized_expression"));
  // One sum in the text has produced two nodes, and each needs an id of its own.
  EXPECT_NE(outer["node_id"], inner["node_id"]);
}

// The counterpart of the previous test: the iterators are the same, but the body is a plain
// variable, so both stay in one sum node, in written order.
TEST(OPLParser, ASumOverDependentRangesWithoutComparisonsStaysOneNode) {
  const Value sum = first_constraint("sum(i in R, j in i..n) x[j] >= 1;")["left"];
  EXPECT_EQ(sum["iterators"].size(), 2u);
  EXPECT_EQ(sum["expression"]["type"], Value("indexed_name"));
}

// The range of j depends on i, so the forall splits in two. Its filter is then taken apart at
// `&&`: `i > 0`, although written after j, needs only i and moves to the outer loop, while the two
// tests on c need j and stay inside.
TEST(OPLParser, SplitForallFiltersGoWhereTheirIteratorsAreBound) {
  const Value model = zendro::parse_model(
      declarations + "int c[R][R] = [[0, 1, 0], [0, 0, 1], [0, 0, 0]];\n"
                     "subject to {\n"
                     "forall(i in R: i < n, j in i + 1..n: c[i][j] == 1 && c[j][i] == 0 && i > 0)"
                     " x[i] + x[j] <= 1;\n}");
  const Value outer = model["constraints"].at(0);
  ASSERT_EQ(outer["iterators"].size(), 1u);
  // The expected outer filter comes from parsing a forall written with `i < n && i > 0`. The moved
  // condition therefore has to follow the one already on i, joined to it in the same way.
  EXPECT_TRUE(
      same_tree(outer["index_constraint"],
                zendro::parse_model(
                    declarations +
                    "subject to {\nforall(i in R: i < n && i > 0) x[i] <= 1;\n}")["constraints"]
                    .at(0)["index_constraint"]));
  const Value inner = outer["constraint"];
  ASSERT_EQ(inner["iterators"].at(0)["iterator"], Value("j"));
  const Value filter = inner["index_constraint"];
  // What remains inside is c[i][j] == 1 and c[j][i] == 0, in that order. The left part is
  // recognised by the name c, the right one by having j as its first index.
  ASSERT_EQ(filter["type"], Value("and"));
  EXPECT_EQ(filter["left"]["left"]["name"], Value("c"));
  EXPECT_EQ(filter["right"]["left"]["dimensions"].at(0)["name"], Value("j"));
}

// Each use of a dexpr is replaced by its expression. The objective u becomes a parenthesized t +
// w, and the t within it becomes the sum itself, with no parentheses around it. The same happens
// to u and t in the constraints, so both definitions are expanded more than once in one tree.
TEST(OPLParser, DexprUsesAreFreshCopies) {
  const Value model = zendro::parse_model(declarations + "dexpr float t = sum(i in R) x[i];\n"
                                                         "dexpr float u = t + w;\n"
                                                         "minimize u;\n"
                                                         "subject to {\n  u >= 1;\n  t <= 5;\n}");
  EXPECT_TRUE(opl_test::well_formed(model));
  const Value objective = model["objective"]["expression"];
  EXPECT_EQ(objective["type"], Value("parenthesized_expression"));
  EXPECT_EQ(objective["expression"]["left"]["type"], Value("sum"));
  EXPECT_EQ(model["constraints"].at(1)["left"]["type"], Value("sum"));
  // Expansion does not remove the definition: t is still listed, as the first declaration after
  // the four shared ones.
  EXPECT_EQ(model["declarations"].at(4)["type"], Value("dexpr"));
}

// Bounds after `in` are kept as expressions, even when they are plain numbers. The texts also
// press on the `..` token: `0..10` must split into two integers around it, and `..2.5 * n` must
// give 2.5 times n as the upper bound.
TEST(OPLParser, DeclaredVariableBoundsAreBoundExpressions) {
  const Value model = zendro::parse_model(declarations + "float lo = ...;\n"
                                                         "dvar int k[R] in 0..10;\n"
                                                         "dvar float y in -lo..2.5 * n;\n");
  const Value k = model["declarations"].at(5);
  EXPECT_EQ(k["type"], Value("dvar_indexed"));
  EXPECT_TRUE(same_tree(k["lower_bound"], zendro::decode(R"({"type": "number", "value": 0})")));
  EXPECT_TRUE(same_tree(k["upper_bound"], zendro::decode(R"({"type": "number", "value": 10})")));
  const Value y = model["declarations"].at(6);
  EXPECT_TRUE(same_tree(y["lower_bound"], zendro::decode(R"({"type": "binop", "op": "-",
      "left": {"type": "number", "value": 0}, "right": {"type": "name", "value": "lo"}})")));
  EXPECT_TRUE(same_tree(y["upper_bound"], zendro::decode(R"({"type": "binop", "op": "*",
      "left": {"type": "number", "value": 2.5}, "right": {"type": "name", "value": "n"}})")));
  // w is declared without `in`, and its record then has no lower_bound key at all, as opposed to a
  // key with an empty value.
  EXPECT_EQ(model["declarations"].at(3).find(Value("lower_bound")), nullptr);
}

// `big` stands for w >= 5. A dexpr use may be wrapped in parentheses elsewhere, but as a side of
// `=>` it has to be the comparison itself, so the antecedent is a constraint node with its op
// directly readable.
TEST(OPLParser, ADexprAsImplicationSideLosesItsParentheses) {
  const Value model =
      zendro::parse_model(declarations + "dvar boolean b;\ndexpr boolean big = w >= 5;\n"
                                         "subject to {\n  big => b == 1;\n}");
  const Value antecedent = model["constraints"].at(0)["antecedent"];
  EXPECT_EQ(antecedent["type"], Value("constraint"));
  EXPECT_EQ(antecedent["op"], Value(">="));
}

// A conditional used as an operand keeps a parenthesized_expression node around it. In the second
// statement the left side is w + ((...) * 3), so the path goes right to the product, then left to
// the wrapped conditional.
TEST(OPLParser, NotAndConditionalsAreParenthesizedAsOperands) {
  const Value constraint = first_constraint("w == (n > 1 ? 1 : 2);");
  EXPECT_EQ(constraint["right"]["type"], Value("parenthesized_expression"));
  const Value sum = first_constraint("w + (n > 1 ? 1 : 2) * 3 >= 0;")["left"];
  EXPECT_EQ(sum["right"]["left"]["type"], Value("parenthesized_expression"));
  EXPECT_EQ(sum["right"]["left"]["expression"]["type"], Value("conditional"));
}

// The label is written as plain `ct`, with no indexes, yet its template names i from the outer
// loop as well as j from the inner one, outermost first. A row inside loops carries label_template
// in place of label.
TEST(OPLParser, LabelTemplatesListEveryLoopVariable) {
  const Value forall = first_constraint("forall(i in R) { forall(j in R) ct: x[j] <= i; }");
  // A forall with braces holds a list under "constraints", while one with a single statement holds
  // it under "constraint"; the path passes through one of each.
  const Value inner = forall["constraints"].at(0)["constraint"];
  EXPECT_TRUE(same_tree(inner["label_template"],
                        zendro::decode(R"({"name": "ct", "iterators": ["i", "j"]})")));
  EXPECT_EQ(inner.find(Value("label")), nullptr);
}

// Covers both ways to attach a declared constraint name to a row, `name: row` and `name = row`,
// and both index forms, `[i][s]` and `[i, "a"]`. Inside a forall the result is a template;
// outside, the label is already complete.
TEST(OPLParser, ConstraintArraysLabelTheirRows) {
  const Value model =
      zendro::parse_model(declarations + "{string} S = {\"a\"};\n"
                                         "constraint ct[R][S];\n"
                                         "constraint total;\n"
                                         "subject to {\n"
                                         "  forall(i in R, s in S) ct[i][s]: x[i] <= 1;\n"
                                         "  forall(i in R) ct[i, \"a\"] = x[i] >= 0;\n"
                                         "  ct[2][\"a\"]: w <= 3;\n"
                                         "  total = w >= 1;\n"
                                         "}");
  EXPECT_TRUE(same_tree(model["declarations"].at(5), zendro::decode(R"({"type":
      "constraint_declaration", "name": "ct", "dimensions": [{"type": "named_range_dimension",
      "name": "R", "start": {"type": "number", "value": 1}, "end": {"type": "name", "value": "n"}},
      {"type": "named_set_dimension", "name": "S"}], "lineno": 6})")));
  const List& rows = model["constraints"].items();
  EXPECT_TRUE(same_tree(rows[0]["constraint"]["label_template"], zendro::decode(R"({"name": "ct",
      "iterators": ["i", "s"], "indexes": [{"type": "name_reference_index", "name": "i"},
      {"type": "name_reference_index", "name": "s"}]})")));
  // The template records what is written in the brackets, so a fixed string index stays a
  // string_literal beside the reference to i.
  EXPECT_TRUE(same_tree(rows[1]["constraint"]["label_template"]["indexes"],
                        zendro::decode(R"([{"type": "name_reference_index", "name": "i"},
      {"type": "string_literal", "value": "a"}])")));
  // With constant indexes the label is built as text: `ct[2]["a"]` becomes ct[2,a], with a comma
  // between the indexes and no quotes around the string.
  EXPECT_EQ(rows[2]["label"], Value("ct[2,a]"));
  EXPECT_EQ(rows[3]["label"], Value("total"));
}

// The word `constraint` opens a constraint declaration only when it isn't a declared tuple type.
// Here it is one, so c is an array of those tuples whose values come from the data.
TEST(OPLParser, ATupleTypeNamedConstraintStillDeclaresArrays) {
  const Value model = zendro::parse_model("tuple constraint { int a; }\n{int} K = {1};\n"
                                          "constraint c[K] = ...;");
  EXPECT_EQ(model["declarations"].at(2)["type"], Value("tuple_array_external"));
}

// A scalar initialised with an expression becomes parameter_computed and stores the tree under
// "expression", with no "value" key. The aggregate takes only c[i] as its body, so the text reads
// as (max over i of c[i]) + n, a binop with max_agg on its left.
TEST(OPLParser, ScalarParametersMayBeComputed) {
  const Value model = zendro::parse_model(declarations + "float c[R] = [1, 2, 3];\n"
                                                         "float m = max(i in R) c[i] + n;\n"
                                                         "int k = -2;\n");
  const Value m = model["declarations"].at(5);
  EXPECT_EQ(m["type"], Value("parameter_computed"));
  EXPECT_EQ(m["param_type"], Value("float"));
  EXPECT_EQ(m["expression"]["type"], Value("binop"));
  EXPECT_EQ(m["expression"]["left"]["type"], Value("max_agg"));
  EXPECT_EQ(m["lineno"], Value(6));
  EXPECT_EQ(m.find(Value("value")), nullptr);
  const Value k = model["declarations"].at(6);
  EXPECT_EQ(k["type"], Value("parameter_inline"));
  // A negated literal is still an inline value, stored as -2, unlike a negated name in a bound,
  // which becomes a subtraction from zero.
  EXPECT_EQ(k["value"], Value(-2));
}

// Multi-byte characters are accepted in comments and strings, and a string comes back with its
// bytes unchanged. The second string also holds an escaped quote, which must not end it and is
// stored without its backslash.
TEST(OPLParser, NonAsciiTextInStringsAndComments) {
  const Value model = zendro::parse_model("// caf\xC3\xA9 \xF0\x9F\x98\x80\n"
                                          "{string} C = {\"\xF0\x9F\x98\x80\", \"na\\\"me\"};");
  EXPECT_TRUE(same_tree(model["declarations"].at(0)["value"],
                        Value::list({Value("\xF0\x9F\x98\x80"), Value("na\"me")})));
  try {
    zendro::parse_model("dvar float x;\nsubject to {\n  \xF0\x9F\x98\x80 x >= 0;\n}");
    ADD_FAILURE();
  } catch (const zendro::LexerError& error) {
    EXPECT_EQ(error.lineno(), 3);
  }
}

// Gives every loop an iterator of its own, i0, i1 and so on, so no name is bound twice. All loops
// wrap the single row w >= 0.
std::string nested_foralls(int count) {
  std::string text = "subject to {\n";
  for (int k = 0; k < count; ++k)
    text += "forall(i" + std::to_string(k) + " in R) ";
  return text + "w >= 0;\n}";
}

// Every recursive route through the grammar gets its own input: loops, parentheses, unary
// operators, function calls, indexes, filters, iterator ranges, divisions and disjunctions. The
// parser has to stop with a ParserError before recursion exhausts the stack, because an overflow
// would kill the whole test program. Chains of `/` and `||` count as nesting here, while long
// chains of `+`, `-` or `*` in ordinary expressions do not.
TEST(OPLParser, DeepNestingIsACleanError) {
  const std::vector<std::string> deep = {
      nested_foralls(20000),
      "minimize " + repeat("(", 20000) + "w" + repeat(")", 20000) + ";",
      "minimize " + repeat("- ", 20000) + "w;",
      "minimize x[1" + repeat(" + 1", 1001) + "];",
      "subject to {\nforall(i in R: i" + repeat(" - 1", 1001) + " > 0) w >= 0;\n}",
      "minimize sum(i in 1..n" + repeat(" + 1", 1001) + ") w;",
      "minimize w" + repeat(" / w", 5000) + ";",
      "minimize w" + repeat(" * (w", 1000) + repeat(")", 1000) + ";",
      "minimize w" + repeat(" + (w", 1000) + repeat(")", 1000) + ";",
      "minimize " + repeat("sqrt(", 20000) + "w" + repeat(")", 20000) + ";",
      "subject to {\n" + repeat("!", 20000) + "(w >= 1);\n}",
      "subject to {\n w >= 0" + repeat(" || w >= 0", 5000) + ";\n}",
      "minimize x[" + repeat("x[", 20000) + "1" + repeat("]", 20001) + ";",
  };
  // Inputs run to many thousands of characters, so a failure prints only the first 40 of the body.
  // ADD_FAILURE doesn't leave the loop, and the remaining shapes are still tried.
  for (const std::string& body : deep) {
    try {
      zendro::parse_model(declarations + body);
      ADD_FAILURE() << body.substr(0, 40);
    } catch (const zendro::ParserError& error) {
      EXPECT_EQ(std::string(error.what()), "expression too deep") << body.substr(0, 40);
    }
  }
}

// Guards the other side of the limit: 200 parentheses and then 700 more terms must parse. The
// terms follow the closed group, so the root is the last addition and not the parenthesized part.
TEST(OPLParser, NestingBelowTheLimitParses) {
  const Value model = zendro::parse_model(declarations + "minimize " + repeat("(", 200) + "w" +
                                          repeat(")", 200) + repeat(" + w", 700) + ";");
  EXPECT_EQ(model["objective"]["expression"]["type"], Value("binop"));
}

// Each repetition adds two operators, so the chain has 10000 of them, alternating `+` and `-`. It
// must parse as an operand of a product and inside 200 parentheses, where the real nesting is
// small.
TEST(OPLParser, LongSumsAreOneLevelOfNesting) {
  const std::string terms = repeat(" + x[1] - w", 5000);
  const Value model =
      zendro::parse_model(declarations + "minimize 2 * (w" + terms + ");\n" + "subject to {\n" +
                          repeat("(", 200) + "w" + terms + repeat(")", 200) + " <= 1;\n}");
  const Value product = model["objective"]["expression"];
  EXPECT_EQ(product["op"], Value("*"));
  const Value chain = product["right"]["expression"];
  // Chains associate to the left, so the root is the operator written last, `- w`. Its left child
  // is the last `+`, and the right operand of that is the last x[1].
  EXPECT_EQ(chain["op"], Value("-"));
  EXPECT_EQ(chain["left"]["op"], Value("+"));
  EXPECT_EQ(chain["left"]["right"]["name"], Value("x"));
  // Printing has to cope with the tree as well, which is 10000 levels deep down its left side.
  EXPECT_GT(model.repr().size(), 1000000u);
  // A double inequality `0 <= w... <= d` becomes two rows that share the middle expression: it is
  // the right side of the first and the left side of the second, and both must print the same.
  const Value copies =
      zendro::parse_model(declarations + "dexpr float d = w" + terms + ";\n" +
                          "minimize d;\nsubject to {\n0 <= w" + terms + " <= d;\n}");
  EXPECT_EQ(copies["constraints"].size(), 2u);
  EXPECT_EQ(copies["constraints"].at(0)["right"].repr(),
            copies["constraints"].at(1)["left"].repr());
  // Inside an index, 900 operators are still accepted, whereas the test of deep inputs expects an
  // error at 1001. Numbers there have their own node type, number_literal_index.
  const Value index = zendro::parse_model(declarations + "minimize x[1" + repeat(" + 1 - 1", 450) +
                                          "];")["objective"]["expression"]["dimensions"]
                          .at(0);
  EXPECT_EQ(index["op"], Value("-"));
  EXPECT_EQ(index["left"]["right"]["type"], Value("number_literal_index"));
}

// The left operand of each term's record, from the last term down to the first.
std::size_t left_chain_length(const Value& root) {
  std::size_t links = 0;
  // Counts binop nodes of whatever operator: a + b + c is ((a + b) + c) and gives 2. A pointer
  // moves through the existing tree in a loop, so tens of thousands of levels need neither
  // recursion nor copies.
  for (const Value* node = &root; zendro::opl::node_type(*node) == "binop"; node = &(*node)["left"])
    ++links;
  return links;
}

// Generated models write long sums and products term by term: one level of nesting however
// many terms, in objectives, constraints and dexprs alike, with the tree nested down the left
// operands as for a short chain.
TEST(OPLParser, FlatChainsOfOneOperatorParseAtAnyLength) {
  constexpr int terms = 20000;
  for (const std::string op : {"+", "-", "*"}) {
    // 20000 terms are joined by 19999 operators, which is the chain length expected in each place
    // below.
    const std::string chain = "x[1]" + repeat(" " + op + " x[2]", terms - 1);
    // The same chain is used as a dexpr, as the objective and as a parenthesized factor, and comes
    // back once more on the right of the row when d is expanded.
    const std::string text = declarations + "dexpr float d = " + chain + ";\nminimize " + chain +
                             ";\nsubject to {\nc: 2 * (" + chain + ") <= d;\n}";
    const Value model = zendro::parse_model(text);
    const Value& objective = model["objective"]["expression"];
    EXPECT_EQ(objective["op"], Value(op));
    EXPECT_EQ(left_chain_length(objective), static_cast<std::size_t>(terms - 1)) << op;
    const Value& row = model["constraints"].at(0);
    const Value& inner = row["left"]["right"]["expression"];
    EXPECT_EQ(left_chain_length(inner), static_cast<std::size_t>(terms - 1)) << op;
    EXPECT_EQ(left_chain_length(row["right"]["expression"]), static_cast<std::size_t>(terms - 1));
  }
  const Value mixed = zendro::parse_model(declarations + "minimize w" +
                                          repeat(" + x[1] - 2 * x[2] * x[3]", terms) + ";");
  // Each repetition adds a `+` and a `-` to the left spine. The product 2 * x[2] * x[3] hangs off
  // the right of the `-` and isn't counted, which leaves 2 * 20000 links.
  EXPECT_EQ(left_chain_length(mixed["objective"]["expression"]), 2u * terms);
}

// Sums nest through their bodies, each with a new iterator. Only the exception type is fixed here,
// not its message.
TEST(OPLParser, ManyNestedSumsAreACleanError) {
  std::string sums;
  for (int k = 0; k < 2000; ++k)
    sums += "sum(i" + std::to_string(k) + " in R) ";
  EXPECT_THROW(zendro::parse_model(declarations + "minimize " + sums + "w;"), zendro::ParserError);
}

// Adds no separator, so a character lost or doubled where two pieces meet shows up in the
// comparison.
std::string joined(const std::vector<std::string>& pieces) {
  std::string whole;
  for (const std::string& piece : pieces)
    whole += piece;
  return whole;
}

// The printed model is the tree's repr, whether the model has constraints, an objective or
// neither, and across the pieces a long constraint block is printed in.
TEST(OPLParser, PrintedModelIsTheTreesRepr) {
  std::string many_rows = declarations + "minimize w;\nsubject to {\n";
  // Rows vary in index, coefficient and bound: k = 10 gives `c10: x[2] + 1 * w >= 3.5`. The index
  // k % 3 + 1 stays within 1..3, the range of x.
  for (int k = 1; k <= 20000; ++k)
    many_rows += "  c" + std::to_string(k) + ": x[" + std::to_string(k % 3 + 1) + "] + " +
                 std::to_string(k % 9) + " * w >= " + std::to_string(k % 7) + ".5;\n";
  many_rows += "}\n";
  const std::vector<std::string> models = {
      "",
      declarations,
      declarations + "subject to {\n}\n",
      declarations + "subject to {\n  w >= 1;\n}\n",
      declarations + "maximize w;\n",
      declarations +
          "minimize w;\nsubject to {\n  forall(i in R) x[i] <= w;\n  c: w >= 2 * x[1] - 3;\n}\n",
      many_rows,
  };
  for (const std::string& text : models) {
    const std::vector<std::string> pieces = zendro::print_model(text);
    EXPECT_EQ(joined(pieces), zendro::parse_model(text).repr()) << text.substr(0, 300);
  }
  // The long model must really come out in several pieces; if it were printed as one, the
  // comparison above would say nothing about the joins.
  EXPECT_GT(zendro::print_model(many_rows).size(), 1u);
}

// Collects the tokens that the check hands to its watcher, using check_model or check_data as the
// flag says. A ParserError is swallowed on purpose: the tokens gathered so far, and any delivered
// after the fault, are what the caller wants to compare.
std::vector<zendro::Token> watched_tokens(const std::string& text, bool model) {
  std::vector<zendro::Token> seen;
  const zendro::TokenWatcher watch = [&](const zendro::Token& token) { seen.push_back(token); };
  try {
    model ? zendro::check_model(text, watch) : zendro::check_data(text, watch);
  } catch (const zendro::ParserError&) {
  }
  return seen;
}

bool same_tokens(const std::vector<zendro::Token>& a, const std::vector<zendro::Token>& b) {
  // The form of std::equal with both end iterators returns false when the lengths differ, so a
  // missing or extra token at the end is noticed.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.type == y.type && x.value == y.value && x.index == y.index && x.lineno == y.lineno;
  });
}

// The check reads a text as its stream of tokens: each is seen once, comments included, up to
// the end of the text whether it parses or not, and a fault of the lexer anywhere in the text
// is the failure even after a parser failure.
TEST(OPLCheck, SeesEveryTokenAndPutsLexerFailuresFirst) {
  const std::string model = declarations + "// the cost\nminimize w + /* all */ x[1];\n";
  const std::string data = "n = 3; // size\nv = [1 2\n 3];\n";
  // The second text has a fault at `w >= ;` with a valid row after it. The watcher must still
  // receive that rest, so the expected list is the lexer's full output in both cases.
  for (const std::string& text : {model, model + "subject to {\n  w >= ;\n  w <= 2;\n}\n"}) {
    EXPECT_TRUE(same_tokens(watched_tokens(text, true), zendro::OPLLexer().tokenize(text)));
  }
  for (const std::string& text : {data, data + "m = ;\np = [1 2 3];\n"}) {
    EXPECT_TRUE(same_tokens(watched_tokens(text, false), zendro::OPLDataLexer().tokenize(text)));
  }
  const std::string broken_twice = declarations + "minimize w +;\n\n@\n";
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one braced list.
  for (const auto& read : {+[](const std::string& text) { zendro::parse_model(text); },
                           +[](const std::string& text) { zendro::print_model(text); },
                           +[](const std::string& text) { zendro::check_model(text); }}) {
    try {
      read(broken_twice);
      ADD_FAILURE();
    } catch (const zendro::LexerError& error) {
      EXPECT_EQ(error.lineno(), 7);
      EXPECT_EQ(std::string(error.what()), "Illegal character '@'");
    }
  }
  EXPECT_THROW(zendro::check_data("n = ;\nm = \"open;\n"), zendro::LexerError);
}

// 1.0 counts as a duplicate of 1, so {1 2, 1.0 3} keeps three members in order of first
// appearance. Equal tuples collapse in the same way. Commas may be mixed with spaces, and one may
// trail before the closing bracket.
TEST(OPLDataParser, SetsDropDuplicatesAndCommasAreOptional) {
  const Value data = zendro::parse_data("S = {1 2, 1.0 3};\nL = [1 2 3,];\nT = {<1, 2> <1, 2>};");
  EXPECT_TRUE(same_tree(data["S"], Value::list({1, 2, 3})));
  EXPECT_TRUE(same_tree(data["L"], Value::list({1, 2, 3})));
  EXPECT_TRUE(same_tree(data["T"], Value::list({Value::tuple({1, 2})})));
}

// Text with no assignments is valid data, and a comment alone adds no entry.
TEST(OPLDataParser, EmptyTextGivesAnEmptyDictionary) {
  EXPECT_TRUE(same_tree(zendro::parse_data(""), Value::dict(zendro::Dict())));
  EXPECT_TRUE(same_tree(zendro::parse_data("// only a comment\n"), Value::dict(zendro::Dict())));
}

// Both nesting forms are covered, plain brackets and the keyed `#[1: ... ]#`. The exception type
// is the one model parsing uses, but the message is different.
TEST(OPLDataParser, DeepNestingIsACleanError) {
  for (const std::string& text :
       {"x = " + repeat("[", 100000) + repeat("]", 100000) + ";",
        "x = " + repeat("#[1: ", 100000) + "1" + repeat("]#", 100000) + ";"}) {
    try {
      zendro::parse_data(text);
      ADD_FAILURE();
    } catch (const zendro::ParserError& error) {
      EXPECT_EQ(std::string(error.what()), "Value nested too deep");
    }
  }
}

} // namespace
