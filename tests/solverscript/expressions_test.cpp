/*
 * Checks, string for string, the Python text that the Gurobi code generator writes for expression
 * trees, and the errors it raises for trees it refuses. The tests build small trees by hand, pass
 * them to the generator's expression walker and compare the result. Most of the text is returned,
 * but a comparison used as a number also adds lines to the generator's list of model code, so the
 * order of calls within a test can matter. The fixtures differ in their declarations and data,
 * which decide how a name or an index is written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// A model with continuous variables x, y, an indexed variable z, data a, b, flag and an
// external parameter ext without data.
class Expressions : public ::testing::Test {
protected:
  // The variable map is filled by hand because these tests call the expression walker directly.
  // Each name maps to itself, so the expected text reads like the tree.
  Expressions()
      : gen(model({dvar("x", "float"), dvar("y", "float"),
                   dvar_indexed("z", "float", {set_dim("S")}),
                   rec({{"type", "parameter_external"}, {"name", "ext"}})}),
            Value::dict({{"a", 1}, {"b", 2}, {"flag", true}})) {
    gen.gurobi_var_map.set("x", "x");
    gen.gurobi_var_map.set("y", "y");
    gen.gurobi_var_map.set("z", "z");
  }
  // The defaults mean no loop is open and symbolic mode is off. Symbolic mode leaves a comparison
  // as it is and lets an undeclared bare name through.
  std::string text(const Value& node, const IteratorMap& its = {}, bool symbolic = false) {
    return gen._traverse_expression(node, its, symbolic);
  }
  // GoogleTest builds a new fixture for each test, so the numbering of the helper binaries starts
  // again at 1 in each one. Within a test the generator is shared, and earlier calls leave their
  // lines and numbers behind.
  GurobiCodeGenerator gen;
};

// The texts follow Python's own forms: 0.00001 becomes 1e-05, 3.0 keeps its point, and a string
// with an apostrophe switches to double quotes. Booleans become 1 or 0. An explicit parenthesis
// node adds its pair to the one a binary operation already writes, hence the doubled pair around x
// + y.
TEST_F(Expressions, LiteralsAndUnaryForms) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {num(3), "3"},
      {num(-3), "-3"},
      {num(2.5), "2.5"},
      {num(0.00001), "1e-05"},
      {num(3.0), "3.0"},
      {bool_lit(true), "1"},
      {bool_lit(false), "0"},
      {rec({{"type", "boolean_literal"}, {"value", 0}}), "0"},
      {str_lit("abc"), "'abc'"},
      {str_lit("it's"), "\"it's\""},
      {rec({{"type", "string_literal"}}), "None"},
      {neg(num(3)), "-(3)"},
      {negation(name("flag")), "not (flag)"},
      {both(name("a"), name("b")), "((a) and (b))"},
      {either(name("a"), name("b")), "((a) or (b))"},
      {paren(binop("+", name("x"), name("y"))), "((x + y))"},
      {call("sqrt", {name("a")}), "math.sqrt(a)"},
      {rec({{"type", "minl"}, {"args", list({name("a"), name("b"), num(3)})}}), "min(a, b, 3)"},
      {rec({{"type", "maxl"}}), "max()"},
  };
  for (const auto& [node, expected] : cases)
    EXPECT_EQ(text(node), expected) << node.repr();
}

// The conditional writes its own pair around the condition, so the pair that a comparison or an
// "and" brings along is removed first. Only the outermost goes: ((a) and (b)) loses one pair and
// keeps those around its operands. A bare name has none to lose.
TEST_F(Expressions, ConditionalDropsOneOuterPairOfTheCondition) {
  auto conditional = [](Value condition) {
    return rec(
        {{"type", "conditional"}, {"condition", condition}, {"then", num(1)}, {"else", num(0)}});
  };
  EXPECT_EQ(text(conditional(cmp(">=", name("a"), name("b")))), "1 if (a >= b) else 0");
  EXPECT_EQ(text(conditional(name("flag"))), "1 if (flag) else 0");
  EXPECT_EQ(text(conditional(both(name("a"), name("b")))), "1 if ((a) and (b)) else 0");
}

// A well-formed node of a kind the generator does not write raises NotImplementedError with the
// kind or function in its message. The number of arguments counts too: sqrt is accepted with one
// and refused with two.
TEST_F(Expressions, RefusalsCarryTheirMessages) {
  struct Case {
    Value node;
    std::string message;
  };
  const std::vector<Case> not_implemented = {
      {rec({{"type", "min_agg"}}),
       "Expression type 'min_agg' is not supported by the Gurobi code generator."},
      {rec({{"type", "tuple_literal"}}),
       "Expression type 'tuple_literal' is not supported by the Gurobi code generator."},
      {rec({{"type", Value()}}),
       "Expression type 'None' is not supported by the Gurobi code generator."},
      {call("abs", {name("x")}), "Unsupported function call 'abs' in expression."},
      {call("sqrt", {num(1), num(2)}), "Unsupported function call 'sqrt' in expression."},
      {rec({{"type", "funcall"}}), "Unsupported function call 'None' in expression."},
  };
  for (const Case& c : not_implemented) {
    try {
      text(c.node);
      ADD_FAILURE() << "no error for " << c.node.repr();
    } catch (const zendro::NotImplementedError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // Malformed nodes fail differently from unsupported ones: a missing type or value is a KeyError,
  // and something that is not a record at all is a TypeError.
  EXPECT_THROW(text(rec({{"value", 3}})), zendro::KeyError);
  EXPECT_THROW(text(Value(3)), zendro::TypeError);
  EXPECT_THROW(text(rec({{"type", "number"}})), zendro::KeyError);
}

// Numbers, operators, names and fields end up as Python source, so each of these places must be
// checked before its text is copied. An operator outside the accepted ones, such as ^, and a
// Python keyword used as a name are refused as well.
TEST_F(Expressions, InjectedTextIsRefused) {
  const std::vector<Value> hostile = {
      num("1); import os; os.system('x'"),
      binop("+ __import__('os').system('x') +", name("x"), num(1)),
      binop("^", name("x"), num(1)),
      name("x); import os; (x"),
      name("lambda"),
      field(name("a"), "f']; import os; a['"),
  };
  for (const Value& node : hostile) {
    EXPECT_THROW(text(node), zendro::ValueError) << node.repr();
  }
}

// Each operation brings its own parentheses, so the text keeps the tree's grouping whatever
// Python's precedence is. Without them, a comparison on either side of == would turn into a Python
// comparison chain with another meaning.
TEST_F(Expressions, BinopWritesOperandsInParentheses) {
  EXPECT_EQ(text(binop("*", num(2), name("x"))), "(2 * x)");
  EXPECT_EQ(text(binop("//", name("a"), num(2))), "(a // 2)");
  EXPECT_EQ(text(binop("+", name("x"), cmp("!=", name("a"), name("b")))), "(x + (a != b))");
  EXPECT_EQ(text(binop("==", cmp(">=", name("a"), num(1)), cmp("<=", name("b"), num(2)))),
            "((a >= 1) == (b <= 2))");
}

TEST_F(Expressions, ComparisonsUsedAsNumbersBecomeBinariesOutsideSymbolicMode) {
  Value sum_with_comparison = binop("+", name("x"), cmp(">=", name("y"), num(2)));
  // This call comes first to show that symbolic mode takes no number: the next call still gets
  // _cmp_expr_1, and the list of code lines below holds only that binary's lines.
  EXPECT_EQ(text(sum_with_comparison, {}, true), "(x + (y >= 2))");
  EXPECT_EQ(text(sum_with_comparison), "(x + _cmp_expr_1)");
  EXPECT_EQ(
      gen.gurobi_code_lines,
      (std::vector<std::string>{"_cmp_expr_1 = model.addVar(vtype=GRB.BINARY)",
                                "# Reify (y >= 2) -> _cmp_expr_1 with indicator constraints",
                                "model.addGenConstrIndicator(_cmp_expr_1, 1, y - 2 >= 0, "
                                "name='aux_reify_ge1__cmp_expr_1')",
                                "model.addGenConstrIndicator(_cmp_expr_1, 0, y - 2 <= -1e-05, "
                                "name='aux_reify_ge2__cmp_expr_1')"}));
  // Data alone is decided in Python; no binary and no number taken.
  EXPECT_EQ(text(binop("*", paren(paren(cmp(">", name("a"), num(0)))), name("x"))),
            "((1 if ((a > 0)) else 0) * x)");
  // x != 3 is one minus the binary of x == 3.
  EXPECT_EQ(text(binop("+", name("x"), paren(cmp("!=", name("y"), num(3))))),
            "(x + (1 - _cmp_expr_2))");
  // A data-only != stays a plain Python comparison and takes no number either, so the next binary
  // is 3. That one is new although y >= 2 was already given _cmp_expr_1: equal comparisons are not
  // shared between calls.
  EXPECT_EQ(text(binop("+", name("x"), paren(cmp("!=", name("a"), num(3))))), "(x + ((a != 3)))");
  // A negated comparison is the negated binary.
  EXPECT_EQ(text(neg(paren(cmp(">=", name("y"), num(2))))), "-(_cmp_expr_3)");
}

// A Python "and", "or", "not" or "if" asks for a truth value while the model is being built, when
// a decision variable has no value yet. Such a form is therefore refused during generation, even
// if only one of its operands holds a variable.
TEST_F(Expressions, LogicOverDecisionVariablesIsRefusedAtGenerationTime) {
  const std::string refused = "Logical operators and conditionals over decision variables are "
                              "only supported in implications and logical constraints.";
  Value comparison = cmp(">=", name("x"), num(1));
  const std::vector<Value> forms = {
      negation(comparison),
      both(comparison, name("flag")),
      either(name("flag"), comparison),
      when(comparison, num(1), num(2)),
  };
  for (const Value& form : forms) {
    try {
      // The form is placed inside a sum so that it is used as a number, which is the use the
      // message rules out.
      text(binop("+", name("y"), paren(form)));
      ADD_FAILURE() << "accepted " << form.repr();
    } catch (const zendro::ValueError& error) {
      EXPECT_EQ(std::string(error.what()), refused);
    }
  }
  // Over data they stay Python expressions.
  EXPECT_EQ(text(both(name("flag"), name("flag"))), "((flag) and (flag))");
}

// Only the left side of a chain is flattened, because + and - group to the left anyway. A right
// operand keeps its parentheses: with x = 5 and y = 3, x - (y - 1) is 3, but x - y - 1 would be 1.
// A product at the start of a chain is one term and keeps its own pair.
TEST_F(Expressions, ChainsOfPlusAndMinusAreWrittenFlat) {
  Value chain = binop("+", binop("-", binop("+", name("x"), name("y")), num(3)), name("a"));
  EXPECT_EQ(text(chain), "(x + y - 3 + a)");
  Value grouped = binop("-", name("x"), paren(binop("+", name("y"), num(1))));
  EXPECT_EQ(text(grouped), "(x - ((y + 1)))");
  Value right_nested = binop("-", name("x"), binop("-", name("y"), num(1)));
  EXPECT_EQ(text(right_nested), "(x - (y - 1))");
  Value product_first = binop("+", binop("*", num(2), name("x")), name("y"));
  EXPECT_EQ(text(product_first), "((2 * x) + y)");
}

// Builds a left-nested chain in which the count includes the first term. Odd positions add and
// even ones subtract, so 300 terms end with k = 299, an addition.
Value long_chain(const Value& first, const Value& term, std::size_t terms) {
  Value node = first;
  for (std::size_t k = 1; k < terms; ++k)
    node = binop(k % 2 == 0 ? "-" : "+", node, term);
  return node;
}

// A chain of 64 terms is still written with operators, while one of 300 becomes a list in which
// each subtracted term is negated, as in -(y). The function depends on the content: gp.quicksum as
// soon as a decision variable occurs, Python's sum for data alone.
TEST_F(Expressions, LongChainsBecomeOneCallOverAList) {
  std::string with_variables = text(long_chain(name("x"), name("y"), 300));
  EXPECT_TRUE(with_variables.starts_with("gp.quicksum([x, y, -(y), y, ")) << with_variables;
  EXPECT_TRUE(with_variables.ends_with(", -(y), y])")) << with_variables;
  std::string data_only = text(long_chain(name("a"), num(1), 300));
  EXPECT_TRUE(data_only.starts_with("sum([a, 1, -(1), 1, ")) << data_only;
  std::string short_chain = text(long_chain(name("a"), num(1), 64));
  EXPECT_EQ(short_chain.find("sum("), std::string::npos);
}

// Short products keep their parentheses; long ones, past the nesting Python reads, are
// multiplied out by math.prod in the order written.
TEST_F(Expressions, LongProductsAreMultipliedOutInOrder) {
  // Nests to the left like long_chain, with the first factor included in the count, so 20000
  // factors make a tree 19999 products deep.
  const auto product = [](const Value& first, const Value& factor, std::size_t factors) {
    Value node = first;
    for (std::size_t k = 1; k < factors; ++k)
      node = binop("*", node, factor);
    return node;
  };
  EXPECT_EQ(text(product(name("a"), num(2), 3)), "((a * 2) * 2)");
  EXPECT_EQ(text(product(name("a"), num(2), 64)).find("math.prod"), std::string::npos);
  const std::string long_text = text(product(name("x"), num(2), 20000));
  EXPECT_TRUE(long_text.starts_with("math.prod([x, 2, 2, ")) << long_text.substr(0, 40);
  EXPECT_TRUE(long_text.ends_with(", 2, 2])"));
  // The length shows that no factor was dropped or repeated without printing the whole text: 14
  // characters for math.prod([x]) and 3 for each of the 19999 further factors, 60011 in all.
  EXPECT_EQ(long_text.size(), std::string("math.prod([x])").size() + 19999 * 3);
}

// A name may be a variable, a loop name or a data entry; one that is none of these is an error
// outside symbolic mode.
TEST_F(Expressions, NamesResolveInOrder) {
  IteratorMap loop = {{"x", "x"}, {"i", "i"}};
  EXPECT_EQ(text(name("x")), "x");
  EXPECT_EQ(text(name("x"), loop), "x");
  EXPECT_EQ(text(name("i"), loop), "i");
  EXPECT_EQ(text(name("a")), "a");
  EXPECT_EQ(text(name("unknown"), {}, true), "unknown");
  try {
    text(name("unknown"));
    ADD_FAILURE();
  } catch (const zendro::ValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Undeclared variable or unhandled context: unknown");
  }
  try {
    // A declared external parameter without data gets a message of its own, pointing to the data
    // file instead of calling the name undeclared.
    text(name("ext"));
    ADD_FAILURE();
  } catch (const zendro::ValueError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Parameter 'ext' is declared as external in the model but no value was provided in "
              "the data file.");
  }
  EXPECT_EQ(text(name("ext"), {}, true), "ext");
  // The leniency of symbolic mode covers a name at the top of the expression but is not handed
  // down through a unary minus, so the same unknown name is refused there.
  EXPECT_THROW(text(neg(name("unknown")), {}, true), zendro::ValueError);
}

// A member may be a dict or a plain tuple when the program runs, so the text handles both, and the
// position comes from the order of the fields in the tuple type. The duplicate "orig" shows that
// the first match counts: 0, not 3. A field the type lacks is read by key only.
TEST(FieldAccess, PositionalFormWhenTheTupleTypeIsKnown) {
  Value fields = list({rec({{"name", "orig"}}), rec({{"name", "dest"}}), rec({{"name", "cost"}}),
                       rec({{"name", "orig"}})});
  GurobiCodeGenerator gen(
      model({rec({{"type", "set_of_tuples"}, {"name", "Routes"}, {"tuple_type", "Route"}}),
             rec({{"type", "set_of_tuples"}, {"name", "Other"}, {"tuple_type", "Pair"}})}));
  // The record type on the node decides when it is known. With no type, or the unknown "Nope", the
  // fields of Route are still found, but p of Pair is not, so r.p falls back to reading by key.
  gen.tuple_types = zendro::Dict{{"Route", fields}, {"Pair", list({rec({{"name", "p"}})})}};
  IteratorMap loop = {{"r", "r"}};
  Value typed = rec({{"type", "name"}, {"value", "r"}, {"sem_type", "Route"}});
  Value typed_pair = rec({{"type", "name"}, {"value", "r"}, {"sem_type", "Pair"}});
  Value unknown_type = rec({{"type", "name"}, {"value", "r"}, {"sem_type", "Nope"}});
  EXPECT_EQ(gen._traverse_expression(field(typed, "cost"), loop),
            "(r['cost'] if isinstance(r, dict) else r[2])");
  EXPECT_EQ(gen._traverse_expression(field(typed, "orig"), loop),
            "(r['orig'] if isinstance(r, dict) else r[0])");
  EXPECT_EQ(gen._traverse_expression(field(typed, "speed"), loop), "r['speed']");
  EXPECT_EQ(gen._traverse_expression(field(name("r"), "cost"), loop),
            "(r['cost'] if isinstance(r, dict) else r[2])");
  EXPECT_EQ(gen._traverse_expression(field(unknown_type, "dest"), loop),
            "(r['dest'] if isinstance(r, dict) else r[1])");
  EXPECT_EQ(gen._traverse_expression(field(typed_pair, "p"), loop),
            "(r['p'] if isinstance(r, dict) else r[0])");
  EXPECT_EQ(gen._traverse_expression(field(name("r"), "p"), loop), "r['p']");
  // A name that comes from the data rather than from a loop is read by key, although cost is a
  // field of Route.
  gen.data_dict.dict_mut().set("t", 1);
  EXPECT_EQ(gen._traverse_expression(field(name("t"), "cost"), loop), "t['cost']");
}

// Items is a typed set, R an inline range 1..n and Z a range 0..n.
class IndexedNames : public ::testing::Test {
protected:
  // The data shapes are chosen to differ: cap is a list, q is a dict with a tuple key, and most
  // other parameters have no data here. Together with the declared dimensions this selects the
  // access form for each name.
  IndexedNames()
      : gen(model({typed_set("Items", {"a", "b"}), range_decl("R", num(1), name("n")),
                   rec({{"type", "set_of_tuples"}, {"name", "Arcs"}, {"tuple_type", "Arc"}}),
                   dvar_indexed("x", "float", {set_dim("Items")}),
                   dvar_indexed("flow", "float", {set_dim("Arcs")}),
                   rec({{"type", "tuple_array_external"},
                        {"name", "arcs"},
                        {"tuple_type", "Arc"},
                        {"index_set", "Items"}}),
                   param("cap", {set_dim("Items")}),
                   param("cost", {set_dim("Items"), range_dim("R", num(1), name("n"))}),
                   param("demand", {set_dim("Items")}),
                   param("dist", {set_dim("Items"), set_dim("Items")}),
                   param("p", {range_dim("R", num(1), name("n"))}), param("q", {set_dim("Items")}),
                   param("zero", {range_dim("Z", num(0), name("n"))}),
                   param("shift", {range_index(binop("+", name("m"), num(1)), name("n"))}),
                   rec({{"type", "parameter_inline_indexed"},
                        {"name", "inl"},
                        {"dimensions", list({set_dim("Items")})},
                        {"value", list({1, 2})}})}),
            Value::dict({{"cap", list({1, 2})}, {"q", Value::dict({{tup({"a", 1}), 3}})}})) {
    gen.gurobi_var_map.set("x", "x");
    gen.gurobi_var_map.set("flow", "flow");
    // These two names are marked by hand as parameters that may be dictionaries at run time, which
    // gives them the isinstance test that cap, a plain list, does without.
    gen.dict_params = {"demand", "dist"};
  }
  // The loop names are declared for each call, so an index such as i is taken as an open iterator
  // and not as an unknown name.
  std::string text(const std::string& base, List dims) {
    IteratorMap loop = {{"i", "i"}, {"j", "j"}, {"a", "a"}, {"b", "b"}, {"r", "r"}, {"k", "k"}};
    return gen._traverse_expression(indexed(base, std::move(dims)), loop);
  }
  GurobiCodeGenerator gen;
};

// Variables are looked up by key, with several indexes joined into one tuple. Parameters stored as
// lists need positions: a set member goes through Items_index, and a range member has the range
// start subtracted, so j = 1 in 1..n reads position 0.
TEST_F(IndexedNames, AccessFormsByDeclarationAndData) {
  EXPECT_EQ(text("x", {idx_ref("i")}), "x[i]");
  EXPECT_EQ(text("x", {idx_ref("i"), idx_ref("j")}), "x[(i, j)]");
  EXPECT_EQ(text("x", {tuple_of({name("i"), name("j")})}), "x[(i, j)]");
  EXPECT_EQ(text("arcs", {idx_ref("a")}), "arcs[a]");
  EXPECT_EQ(text("flow", {idx_ref("r")}), "flow[r]");
  EXPECT_EQ(text("flow", {tuple_of({name("a"), name("b")})}),
            "(flow[(a, b)] if isinstance(flow, dict) else flow[((a) - 1)][((b) - 1)])");
  EXPECT_EQ(text("cap", {idx_ref("i")}), "cap[Items_index[i]]");
  EXPECT_EQ(text("cap", {str_lit("a")}), "cap[Items_index['a']]");
  EXPECT_EQ(text("cost", {idx_ref("i"), idx_ref("j")}), "cost[Items_index[i]][((j) - 1)]");
  EXPECT_EQ(text("cost", {tuple_of({name("i"), name("j")})}), "cost[Items_index[i]][((j) - 1)]");
  EXPECT_EQ(text("demand", {idx_ref("i")}),
            "(demand[i] if isinstance(demand, dict) else demand[Items_index[i]])");
  // With two indexes the data may have three shapes, tried in this order: a dict keyed by the
  // pair, a dict of rows read by position, and nested lists. The membership tests come first so
  // that a key that is absent falls through to the next form.
  EXPECT_EQ(text("dist", {idx_ref("i"), idx_ref("j")}),
            "(dist[(i, j)] if isinstance(dist, dict) and ((i, j)) in dist else (dist[i]"
            "[Items_index[j]] if isinstance(dist, dict) and i in dist and isinstance(dist[i], "
            "(list,tuple)) else dist[Items_index[i]][Items_index[j]]))");
  // q is not among the names marked by hand; its dict data with a tuple key is what leads to the
  // same three-way form, here with a single index.
  EXPECT_EQ(text("q", {idx_ref("k")}),
            "(q[(k)] if isinstance(q, dict) and ((k)) in q else (q[k][Items_index[k]] if "
            "isinstance(q, dict) and k in q and isinstance(q[k], (list,tuple)) else "
            "q[Items_index[k]]))");
  EXPECT_EQ(
      text("p",
           {rec({{"type", "binop"}, {"op", "+"}, {"left", idx_ref("i")}, {"right", idx_num(1)}})}),
      "p[(((i + 1)) - 1)]");
  EXPECT_EQ(text("p", {neg(idx_ref("i"))}), "p[((-(i)) - 1)]");
  // Without a declaration there are no dimensions to consult, so each index is taken as counting
  // from 1.
  EXPECT_EQ(text("undeclared", {idx_ref("i"), idx_num(2)}), "undeclared[((i) - 1)][((2) - 1)]");
}

// The start is written as an expression, not computed during generation. For a range from m + 1
// with m = 2, the member i = 3 reads position 3 - (2 + 1) = 0, and a range from 0 subtracts 0.
TEST_F(IndexedNames, RangePositionsCountFromTheRangeStart) {
  EXPECT_EQ(text("zero", {idx_ref("i")}), "zero[((i) - 0)]");
  EXPECT_EQ(text("shift", {idx_ref("i")}), "shift[((i) - (m + 1))]");
}

// The inline value here is a list, yet the text also accepts a dict, so the same access works for
// either form at run time.
TEST_F(IndexedNames, InlineParameterOverOneSetIsReadAsADictionary) {
  EXPECT_EQ(text("inl", {idx_ref("i")}),
            "(inl[i] if isinstance(inl, dict) else inl[Items_index[i]])");
}

TEST_F(IndexedNames, UnsupportedIndexesAreRefused) {
  // Returns the error text, or "no error" so that an index accepted by mistake shows up as a
  // failed comparison. Only ValueError is caught; another kind of exception ends the test.
  auto message_of = [&](const std::string& base, List dims) -> std::string {
    try {
      text(base, std::move(dims));
    } catch (const zendro::ValueError& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(message_of("cap", {sum({iter("k", named_set("Items"))}, num(1))}),
            "Unsupported index expr type: sum");
  EXPECT_EQ(message_of("cap", {indexed("cap", {idx_ref("i")})}),
            "Unsupported index expr type: indexed_name");
  // The number literal index that an undeclared name accepts is refused for a variable over a set
  // of tuples.
  EXPECT_EQ(message_of("flow", {idx_num(3)}), "Unsupported index expr type: number_literal_index");
  EXPECT_EQ(message_of("cap", {idx_ref("i; import os")}),
            "Invalid identifier in model: 'i; import os'");
  // An empty index list must be reported before the dictionary form is written, since that form
  // needs a key.
  EXPECT_EQ(message_of("demand", {}),
            "Parameter 'demand' is read as a dictionary without an index.");
}

// The answer depends on which children are walked, not on whether a variable occurs somewhere.
// Arguments of funcall and minl are not followed, so sqrt(x) counts as independent, while a
// conditional's else branch and a sum's index constraint are followed. The name w is declared both
// as a parameter and as a variable and counts as data. A dexpr name, a bare string and a record
// without a type also give false.
TEST(DependsOnDecisionVariable, FollowsTheWalkedChildren) {
  GurobiCodeGenerator gen(
      model({dvar("x", "float"), dvar_indexed("y", "int", {set_dim("S")}), scalar_param("w", 1),
             dvar("w", "float"), rec({{"type", "dexpr"}, {"name", "d"}})}));
  Value y_i = indexed("y", {idx_ref("i")});
  // Sets the type after the other keys, so a case lists only the children that matter to it.
  auto node = [](const char* type, std::initializer_list<std::pair<Value, Value>> keys) {
    Value record = rec(keys);
    record.dict_mut().set("type", type);
    return record;
  };
  const std::vector<std::pair<Value, bool>> cases = {
      {Value(), false},
      {num(3), false},
      {Value("x"), false},
      {name("x"), true},
      {y_i, true},
      {paren(name("x")), true},
      {node("uminus", {{"value", name("x")}}), true},
      {node("not", {{"value", name("x")}}), true},
      {binop("+", name("x"), num(1)), true},
      {binop("+", num(1), name("x")), true},
      {cmp(">=", name("x"), num(2)), true},
      {node("field_access", {{"base", y_i}, {"field", "f"}}), true},
      {node("tuple_literal", {{"elements", list({num(1), name("x")})}}), true},
      {cmp(">=", binop("+", indexed("p", {idx_ref("i")}), num(3)), num(2)), false},
      {node("funcall", {{"name", "sqrt"}, {"args", list({name("x")})}}), false},
      {node("minl", {{"args", list({name("x")})}}), false},
      {node("conditional", {{"condition", num(1)}, {"then", num(1)}, {"else", name("x")}}), true},
      {node("sum", {{"expression", num(1)}, {"index_constraint", cmp(">", name("x"), num(0))}}),
       true},
      {name("w"), false},
      {name("i"), false},
      {name("d"), false},
      {rec({{"left", name("x")}, {"right", name("x")}}), false},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(gen._expr_depends_on_decision_var(value), expected) << value.repr();
  }
}

} // namespace
} // namespace solverscript
