/*
 * Pins the Python text for sums, for sums of comparisons and for the index conditions that filter
 * them. The tests build small trees, call the generator's inner methods directly and compare the
 * returned expression with what was appended to gurobi_code_lines. A sum of comparisons needs
 * statements ahead of its expression, so its result also depends on which loops are open, held in
 * _active_iterator_ranges. Several tests set that state by hand, and several check that
 * indent_level returns to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// Each test gets a fresh generator, so the numbering of auxiliary lists starts at 1 in every one.
class Sums : public ::testing::Test {
protected:
  Sums()
      : gen(model({typed_set("S", {1, 2}), range_decl("R", num(0), name("n")),
                   dvar_indexed("x", "float", {set_dim("S")}), scalar_param("n", 3)})) {
    // The expression methods are called here without generate_code, so x is entered in the
    // variable map by hand.
    gen.gurobi_var_map.set("x", "x");
  }
  std::string text(const Value& node, const IteratorMap& its = {}, bool symbolic = false) {
    return gen._traverse_expression(node, its, symbolic);
  }
  // Returns type and message as one string, so a test compares both at once. Exceptions outside
  // zendro::PyError are not caught and fail the test.
  std::string error_of(const Value& node) {
    try {
      text(node);
    } catch (const zendro::PyError& error) {
      return error.type_name() + ": " + error.what();
    }
    return "no error";
  }
  GurobiCodeGenerator gen;
};

TEST_F(Sums, PlainSumsAreOneQuicksumComprehension) {
  Value x_i = indexed("x", {idx_ref("i")});
  // An OPL range includes its upper bound and Python's range does not, hence the + 1: with n = 3,
  // range(1, n + 1) runs over 1, 2 and 3.
  EXPECT_EQ(text(sum({iter("i", range_spec(num(1), name("n")))}, x_i)),
            "gp.quicksum(x[i] for i in range(1, n + 1))");
  EXPECT_EQ(text(sum({iter("i", named_range("R"))}, x_i)),
            "gp.quicksum(x[i] for i in range(0, n + 1))");
  // A named_range may also name a set, which is then iterated directly.
  EXPECT_EQ(text(sum({iter("i", named_range("S"))}, x_i)), "gp.quicksum(x[i] for i in S)");
  // The range of j reads i, so the for clauses must keep the order of the iterators, and the
  // filter comes after both.
  Value filtered = sum({iter("i", named_set("S")), iter("j", range_spec(name("i"), name("n")))},
                       indexed("x", {idx_ref("i"), idx_ref("j")}));
  filtered.dict_mut().set("index_constraint", cmp(">", name("i"), num(1)));
  EXPECT_EQ(text(filtered),
            "gp.quicksum(x[(i, j)] for i in S for j in range(i, n + 1) if (i > 1))");
  EXPECT_EQ(text(filtered, {}, true), text(filtered));
  Value not_equal_body = sum({iter("i", named_set("S"))}, paren(cmp("!=", name("i"), num(1))));
  // Over data only the sum is Python's, a number.
  EXPECT_EQ(text(not_equal_body), "sum(((i != 1)) for i in S)");
  EXPECT_EQ(text(sum({iter("i", named_set("S"))}, binop("*", num(2), name("i")))),
            "sum((2 * i) for i in S)");
}

TEST_F(Sums, UnresolvedRangesAreValueErrors) {
  EXPECT_EQ(error_of(sum({iter("i", named_range("Q"))}, num(1))),
            "ValueError: Range or set 'Q' not found in declarations.");
  // R is declared, but as a range, and a named_set reference finds only sets. The reverse, a
  // named_range that names the set S, is accepted.
  EXPECT_EQ(error_of(sum({iter("i", named_set("R"))}, num(1))),
            "ValueError: Set 'R' not found in declarations.");
  // range_index describes a dimension of a declaration and is not accepted as the range of an
  // iterator.
  EXPECT_EQ(error_of(sum({iter("i", range_index(num(1), num(2)))}, num(1))),
            "ValueError: Unsupported range type for sum: range_index");
}

using Lines = std::vector<std::string>;

TEST_F(Sums, SumsOfComparisonsCollectOneBinaryPerTerm) {
  Value x_i = indexed("x", {idx_ref("i")});
  // The comparison is recognised through both pairs of parentheses. Each term becomes a binary, so
  // the sum counts the comparisons that hold: x[1] = 1 and x[2] = 4 give 0 + 1 = 1.
  Value counted = sum({iter("i", named_set("S"))}, paren(paren(cmp(">=", x_i, num(2)))));
  EXPECT_EQ(text(counted), "gp.quicksum(_cmp_sum_list_1)");
  // A solver has no strict inequality, so a binary of 0 demands x[i] <= 2 - 1e-05, that is
  // 1.99999. The list is created before the loop and its length is taken after it.
  EXPECT_EQ(
      gen.gurobi_code_lines,
      (Lines{"_cmp_sum_list_1 = []  # auxiliaries for sum of comparisons", "for i in S:",
             "    cmp_aux_1_i = model.addVar(vtype=GRB.BINARY)  # reified (x[i] >= 2)",
             "    # Reify (x[i] >= 2) -> cmp_aux_1_i with indicator constraints",
             "    model.addGenConstrIndicator(cmp_aux_1_i, 1, x[i] - 2 >= 0, "
             "name='aux_reify_ge1_cmp_aux_1_i')",
             "    model.addGenConstrIndicator(cmp_aux_1_i, 0, x[i] - 2 <= -1e-05, "
             "name='aux_reify_ge2_cmp_aux_1_i')",
             "    _cmp_sum_list_1.append(cmp_aux_1_i)",
             "_cmp_sum_list_1_len = len(_cmp_sum_list_1)  # cardinality of comparison terms"}));
  // The same node again reuses its list and writes nothing.
  EXPECT_EQ(text(counted), "gp.quicksum(_cmp_sum_list_1)");
  // Eight is the count from the first call, so the second call returned the same list without
  // building it again.
  EXPECT_EQ(gen.gurobi_code_lines.size(), 8U);
  EXPECT_EQ(gen.indent_level, 0);
}

TEST_F(Sums, ASumOfComparisonsInsideAnotherSumIsKeyedByTheOuterIterator) {
  // The inner comparison reads j, which belongs to the outer sum, so one list cannot serve all its
  // terms. With S = {1, 2} the dictionary gets a list under (1,) and another under (2,).
  Value inner =
      sum({iter("i", named_set("S"))}, paren(cmp("<=", indexed("x", {idx_ref("i")}), name("j"))));
  Value outer = sum({iter("j", named_set("S"))}, inner);
  EXPECT_EQ(text(outer), "gp.quicksum(gp.quicksum(_cmp_sum_list_1[(j,)]) for j in S)");
  EXPECT_EQ(gen.gurobi_code_lines.front(),
            "_cmp_sum_list_1 = {}  # scoped auxiliaries for sum of comparisons");
  EXPECT_EQ(gen.gurobi_code_lines[2], "for j in S:");
  // The list for a key must exist before the inner loop appends to it, so it is created on each
  // pass of the outer loop.
  EXPECT_EQ(gen.gurobi_code_lines[3], "    _cmp_sum_list_1[(j,)] = []");
  EXPECT_EQ(gen.gurobi_code_lines[4], "    for i in S:");
  EXPECT_EQ(gen.gurobi_code_lines.back(),
            "    _cmp_sum_list_1_len[(j,)] = len(_cmp_sum_list_1[(j,)])  # cardinality of "
            "comparison terms");
  EXPECT_EQ(gen.indent_level, 0);
}

TEST_F(Sums, DependentRangesOfASumOfComparisonsGetNestedLoops) {
  Value x_j = indexed("x", {idx_ref("j")});
  // The range of j depends on i. itertools.product takes its arguments before the loop starts,
  // when i has no value yet, so dependent ranges need nested loops.
  Value counted = sum({iter("i", named_set("S")), iter("j", range_spec(name("i"), name("n")))},
                      paren(cmp(">=", x_j, name("i"))));
  text(counted);
  EXPECT_EQ(gen.gurobi_code_lines[1], "for i in S:");
  EXPECT_EQ(gen.gurobi_code_lines[2], "    for j in range(i, n + 1):");
  Value independent =
      sum({iter("i", named_set("S")), iter("j", named_set("S"))}, paren(cmp(">=", x_j, name("i"))));
  // Clearing the lines makes the indexes below count from this sum's own first line.
  gen.gurobi_code_lines.clear();
  text(independent);
  EXPECT_EQ(gen.gurobi_code_lines[1], "import itertools  # needed for multi-index forall");
  EXPECT_EQ(gen.gurobi_code_lines[2], "for i, j in itertools.product(S, S):");
  EXPECT_EQ(gen.indent_level, 0);
}

TEST_F(Sums, InsideAForallLoopTheListIsBuiltOnEveryPass) {
  // The forall's own variable is bound where the list is built: no loop over it again.
  gen._active_iterator_ranges.emplace();
  // These two settings imitate an open forall over k: its range is recorded, and k is marked as a
  // variable that the written loop already binds.
  gen._active_iterator_ranges->set("k", "S");
  gen._materialized_loop_vars = {"k"};
  Value counted =
      sum({iter("i", named_set("S"))}, paren(cmp(">", indexed("x", {idx_ref("i")}), name("k"))));
  // The list needs no key for k, unlike the one inside an outer sum, because it is rebuilt for the
  // current k.
  EXPECT_EQ(text(counted, {{"k", "k"}}), "gp.quicksum(_cmp_sum_list_1)");
  EXPECT_EQ(gen.gurobi_code_lines[1], "for i in S:");
  // The same node again gets a new list here, whereas outside a loop it reuses the first one.
  EXPECT_EQ(text(counted, {{"k", "k"}}), "gp.quicksum(_cmp_sum_list_2)");
}

TEST_F(Sums, OpenLoopsAreGivenBackAfterAFailure) {
  EXPECT_FALSE(gen._active_iterator_ranges.has_value());
  EXPECT_EQ(error_of(sum({iter("i", named_set("S"))}, name("undeclared"))),
            "ValueError: Undeclared variable or unhandled context: undeclared");
  // After the failure the optional holds an empty record, where before it held nothing. In both
  // states no loop is open, and i has not been left behind.
  ASSERT_TRUE(gen._active_iterator_ranges.has_value());
  EXPECT_TRUE(gen._active_iterator_ranges->entries().empty());
  // With a loop over k already open, a sum that succeeds must remove its own i and leave k
  // untouched.
  gen._active_iterator_ranges->set("k", "K");
  text(sum({iter("i", named_set("S"))}, indexed("x", {idx_ref("i")})));
  OpenRanges expected;
  expected.set("k", "K");
  EXPECT_EQ(*gen._active_iterator_ranges, expected);
}

TEST(ScopeKeys, ScopeFollowsTheOpenLoops) {
  GurobiCodeGenerator gen(model({}));
  using Names = std::vector<std::string>;
  IteratorMap ijk = {{"i", "i"}, {"j", "j"}, {"k", "k"}};
  // With no record of open loops the scope is empty, whatever the iterator map holds.
  EXPECT_EQ(gen._active_scope_iterators(ijk), LoopSpec{});
  gen._active_iterator_ranges.emplace();
  gen._active_iterator_ranges->set("i", "R1");
  gen._active_iterator_ranges->set("j", "R2");
  // k is in the map but has no open loop, so it is left out: a name must be in both.
  EXPECT_EQ(gen._active_scope_iterators(ijk), (LoopSpec{Names{"i", "j"}, Names{"R1", "R2"}}));
  // The second argument lists names to leave out, and one that is not open, such as zz, has no
  // effect.
  EXPECT_EQ(gen._active_scope_iterators(ijk, {"j", "zz"}), (LoopSpec{Names{"i"}, Names{"R1"}}));
  EXPECT_EQ(gen._active_scope_iterators({{"j", "j"}}), (LoopSpec{Names{"j"}, Names{"R2"}}));
  GurobiCodeGenerator reversed(model({}));
  reversed._active_iterator_ranges.emplace();
  reversed._active_iterator_ranges->set("j", "R2");
  reversed._active_iterator_ranges->set("i", "R1");
  // The order follows the opening of the loops and not the map, so inner ranges may depend on
  // outer iterators.
  EXPECT_EQ(reversed._active_scope_iterators(ijk).first, (Names{"j", "i"}));
}

TEST(ScopeKeys, ConditionsAreTestedOnceTheLoopsTheyReadAreOpen) {
  GurobiCodeGenerator gen(model({}));
  using Names = std::vector<std::string>;
  OpenRanges& open = gen._active_iterator_ranges.emplace();
  // A condition takes its place from the moment it is added: this one precedes all loops, while (i
  // < j) is added after two and is tested inside both, ahead of the loop over k.
  open.add_guard("(n > 0)");
  open.set("i", "R1");
  open.set("j", "range(i, n + 1)");
  open.add_guard("(i < j)");
  open.set("k", "R3");
  // The result is the number of levels opened, three loops and two conditions. They stay open on
  // return, as indent_level shows.
  EXPECT_EQ(gen._open_scope({Names{"i", "j", "k"}, Names{"R1", "range(i, n + 1)", "R3"}}), 5);
  EXPECT_EQ(gen.gurobi_code_lines,
            (Names{"if (n > 0):", "    for i in R1:", "        for j in range(i, n + 1):",
                   "            if (i < j):", "                for k in R3:"}));
  EXPECT_EQ(gen.indent_level, 5);
  // Entering a loop over a name already open drops the conditions noted since that loop.
  open.set("j", "R2");
  // The 0 says that no loop was open when the condition was added, so reopening j cannot affect
  // it.
  EXPECT_EQ(open.guards(), (std::vector<OpenRanges::Guard>{{0, "(n > 0)"}}));
}

TEST(ScopeKeys, KeysAreTuplesOfTheIteratorTexts) {
  GurobiCodeGenerator gen(model({}));
  // The comma makes a tuple of one element, whereas (i) would be plain i in Python.
  EXPECT_EQ(gen._format_scope_key_expr({"i"}, {{"i", "i"}}), "(i,)");
  EXPECT_EQ(gen._format_scope_key_expr({"i", "j"}, {{"i", "i"}, {"j", "j"}}), "(i, j)");
  // i is written as the text the map gives it, t, and q, which has no entry, falls back to its own
  // name.
  EXPECT_EQ(gen._format_scope_key_expr({"i", "q"}, {{"i", "t"}}), "(t, q)");
  EXPECT_EQ(gen._format_scope_key_expr({}, {}), "()");
}

TEST(ScopeKeys, ComparisonSumAccessors) {
  GurobiCodeGenerator gen(model({}));
  IteratorMap its = {{"i", "i"}};
  Value scoped = rec({{"list_name", "L"}, {"len_name", "N"}, {"scope_vars", tup({"i"})}});
  EXPECT_EQ(gen._comparison_sum_accessors(scoped, its),
            (std::pair<std::string, std::optional<std::string>>{"L[(i,)]", "N[(i,)]"}));
  // The length is optional, and its entry is called len_name in a scoped record but len_var in a
  // flat one.
  Value scoped_no_len = rec({{"list_name", "L"}, {"scope_vars", tup({"i"})}});
  EXPECT_EQ(gen._comparison_sum_accessors(scoped_no_len, its).second, std::nullopt);
  Value flat = rec({{"list_name", "L"}, {"len_var", "V"}, {"scope_vars", tup({})}});
  EXPECT_EQ(gen._comparison_sum_accessors(flat, its),
            (std::pair<std::string, std::optional<std::string>>{"L", "V"}));
  EXPECT_EQ(gen._comparison_sum_accessors(rec({{"list_name", "L"}}), its).second, std::nullopt);
  // list_name is the one required entry, and its absence raises KeyError.
  EXPECT_THROW(gen._comparison_sum_accessors(rec({}), its), zendro::KeyError);
}

// p exists only in the data, x and z are decision variables, and i and j stand for iterators
// already open around the condition.
class IndexConditions : public ::testing::Test {
protected:
  IndexConditions()
      : gen(model({typed_set("S", {1, 2}), dvar_indexed("x", "float", {set_dim("S")}),
                   dvar("z", "float")}),
            Value::dict({{"p", list({1, 2})}})) {}
  std::string text(const Value& node) { return gen._emit_index_condition(node, its); }
  GurobiCodeGenerator gen;
  IteratorMap its = {{"i", "i"}, {"j", "j"}};
};

TEST_F(IndexConditions, PlainPythonConditions) {
  Value i_lt_j = cmp("<", name("i"), name("j"));
  Value j_le_n = cmp("<=", name("j"), name("n"));
  // Data lists count from 0 in Python and from 1 in OPL, hence p[((i) - 1)]: with p = [1, 2], i =
  // 2 reads p[1], which is 2. A boolean literal is written from the truth of its value, so 0 gives
  // False.
  const std::vector<std::pair<Value, std::string>> cases = {
      {num(3), "3"},
      {Value(3), "3"},
      {Value("x"), "'x'"},
      {Value(), "None"},
      {bool_lit(true), "True"},
      {rec({{"type", "boolean_literal"}, {"value", 0}}), "False"},
      {str_lit("abc"), "'abc'"},
      {name("z"), "z"},
      {both(i_lt_j, j_le_n), "(((i < j)) and ((j <= n)))"},
      {either(i_lt_j, j_le_n), "(((i < j)) or ((j <= n)))"},
      {negation(paren(cmp("==", name("i"), num(1)))), "(not (((i == 1))))"},
      {cmp("==", binop("+", name("i"), num(1)), name("j")), "((i + 1) == j)"},
      {cmp(">", indexed("p", {idx_ref("i")}), num(0)), "(p[((i) - 1)] > 0)"},
      {neg(name("i")), "-(i)"},
  };
  for (const auto& [node, expected] : cases)
    EXPECT_EQ(text(node), expected) << node.repr();
}

TEST_F(IndexConditions, NestedSumsCountTheirTerms) {
  // A comparison is counted as 1 or 0. For i = 4, k runs over 1 to 4, the filter drops 4, and only
  // 3 exceeds 2, so the sum is 1.
  Value count = sum({iter("k", range_spec(num(1), name("i")))}, cmp(">", name("k"), num(2)));
  count.dict_mut().set("index_constraint", cmp("!=", name("k"), name("i")));
  EXPECT_EQ(text(count), "sum((1 if ((k > 2)) else 0) for k in range(1, i + 1) if (k != i))");
  Value two = sum({iter("a", named_set("S")), iter("b", range_spec(name("a"), num(3)))},
                  cmp("<", name("a"), name("b")));
  EXPECT_EQ(text(two), "sum((1 if ((a < b)) else 0) for a in S for b in range(a, 3 + 1))");
  EXPECT_EQ(text(rec({{"type", "sum"}, {"expression", bool_lit(true)}})),
            "sum((1 if (True) else 0) )");
  // The iterators of the nested sums do not stay in the caller's map, and no statements are
  // written: the condition is a pure expression.
  EXPECT_EQ(its, (IteratorMap{{"i", "i"}, {"j", "j"}}));
  EXPECT_TRUE(gen.gurobi_code_lines.empty());
}

TEST_F(IndexConditions, DecisionVariablesAndUnknownKindsAreRefused) {
  // A decision variable has no value while the program is still building the model, so an indexed
  // one cannot steer which terms exist.
  EXPECT_THROW(text(cmp(">", indexed("x", {idx_ref("i")}), num(0))), zendro::ValueError);
  EXPECT_THROW(text(cmp(">", indexed("z", {idx_ref("i")}), num(0))), zendro::ValueError);
  EXPECT_THROW(text(rec({{"type", "tuple_literal"}})), zendro::NotImplementedError);
}

} // namespace
} // namespace solverscript
