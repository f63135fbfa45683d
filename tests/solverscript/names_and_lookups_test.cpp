/*
 * Exercises the generator's small building blocks one at a time, without producing a whole
 * program. Each test builds its own generator on a tiny model, sets state such as indent_level or
 * the active label directly, and compares the returned text or the collected lines. Most of the
 * expected strings are Python source, so quoting and parentheses count as much as the words.
 * Lookups read the generator's model and data dictionary at the moment of the call, and several
 * tests change these first to prove it.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;

// Given data wins over the model's inline value, so N stays 7 rather than 3, while the absent M is
// filled in with 4.
TEST(Constructor, CopiesInlineParametersWithoutOverwritingData) {
  Value ast = model({scalar_param("N", 3), scalar_param("M", 4)});
  GurobiCodeGenerator bare(ast);
  EXPECT_EQ(bare.data_dict, Value::dict({{"N", 3}, {"M", 4}}));

  Value data = Value::dict({{"N", 7}});
  GurobiCodeGenerator with_data(ast, data);
  EXPECT_EQ(with_data.data_dict, Value::dict({{"N", 7}, {"M", 4}}));
  with_data.data_dict.dict_mut().set("extra", 1);
  // Neither the added M nor "extra" reaches the caller's dictionary, so the generator must work on
  // a dictionary of its own.
  EXPECT_EQ(data, Value::dict({{"N", 7}}));
}

// The constructor accepts a model without "declarations" and treats it as declaring nothing: no
// inline data is copied and a lookup finds null.
TEST(Constructor, ToleratesAModelWithoutDeclarations) {
  GurobiCodeGenerator gen(rec({{"type", "model"}}));
  EXPECT_EQ(gen.data_dict, Value::dict({}));
  EXPECT_EQ(gen._find_declaration_by_name("x"), nullptr);
}

TEST(AddCodeLine, IndentsFourSpacesPerLevel) {
  GurobiCodeGenerator gen(model({}));
  gen._add_code_line("a");
  gen.indent_level = 2;
  gen._add_code_line("b");
  // Even an empty line gets the current indent, here eight spaces.
  gen._add_code_line("");
  // A negative level counts as no indent rather than failing.
  gen.indent_level = -1;
  gen._add_code_line("c");
  EXPECT_EQ(gen.gurobi_code_lines, (std::vector<std::string>{"a", "        b", "        ", "c"}));
}

struct NameCase {
  // An absent label and an empty one both fall back to the prefix. Otherwise this is a Python
  // expression, already quoted, not a bare name.
  std::optional<std::string> label;
  std::string prefix;
  std::string suffix;
  std::string expected;
};

// Without a label, prefix and suffix are joined first and then quoted as one literal. With a
// label, the suffix is added by Python itself, and the outer parentheses keep the sum a single
// operand. Quoting follows Python's repr: double quotes around a text with only a single quote in
// it, and escaped single quotes when it holds both kinds.
TEST(FormatNameExpr, FollowsTheLabelInForce) {
  const std::vector<NameCase> cases = {
      {std::nullopt, "c0", "", "'c0'"},
      {std::nullopt, "c0", "_neq1", "'c0_neq1'"},
      {std::string(""), "c3", "_card", "'c3_card'"},
      {std::string("'cap'"), "c0", "", "'cap'"},
      {std::string("'cap'"), "c0", "_card", "('cap' + '_card')"},
      {std::string("('cap' + '[' + ','.join(str(v) for v in [i]) + ']')"), "c0", "_card",
       "(('cap' + '[' + ','.join(str(v) for v in [i]) + ']') + '_card')"},
      {std::nullopt, "it's", "", "\"it's\""},
      {std::nullopt, "a'b\"c", "", "'a\\'b\"c'"},
  };
  for (const NameCase& c : cases) {
    GurobiCodeGenerator gen(model({}));
    gen._active_label_name_expr = c.label;
    EXPECT_EQ(gen._format_name_expr(c.prefix, c.suffix), c.expected) << c.prefix << c.suffix;
  }
}

// A name without iterators is a plain literal, and a missing name becomes 'ct'. With iterators the
// result is an expression evaluated in each pass of the loop: i = 1 and j = 2 give the row name
// cap[1,2].
TEST(ComputeLabelExpr, BuildsPerIterationNames) {
  GurobiCodeGenerator gen(model({}));
  EXPECT_EQ(gen._compute_label_expr(rec({})), "'ct'");
  EXPECT_EQ(gen._compute_label_expr(rec({{"name", "cap"}, {"iterators", list()}})), "'cap'");
  EXPECT_EQ(gen._compute_label_expr(rec({{"name", "cap"}, {"iterators", Value()}})), "'cap'");
  EXPECT_EQ(gen._compute_label_expr(rec({{"name", "cap"}, {"iterators", list({"i", "j"})}})),
            "('cap' + '[' + ','.join(str(v) for v in [i, j]) + ']')");
  EXPECT_THROW(gen._compute_label_expr(Value("cap")), zendro::TypeError);
}

// When indexes are present they replace the iterators, so i does not appear in the result. The
// string index is written as a quoted literal, which keeps its own quote and parentheses inside
// the string.
TEST(ComputeLabelExpr, ConstraintArraysNameRowsByTheirOwnIndexes) {
  GurobiCodeGenerator gen(model({}));
  Value indexes = list({rec({{"type", "name_reference_index"}, {"name", "j"}}),
                        rec({{"type", "string_literal"}, {"value", "a'); import os; ('"}}),
                        rec({{"type", "number_literal_index"}, {"value", 2}})});
  EXPECT_EQ(gen._compute_label_expr(
                rec({{"name", "ct"}, {"iterators", list({"i", "j"})}, {"indexes", indexes}})),
            "('ct' + '[' + ','.join(str(v) for v in [j, \"a'); import os; ('\", 2]) + ']')");
}

// Iterator names go into the Python text unquoted, so anything but an identifier would change the
// expression. A number and the keyword import are refused too.
TEST(ComputeLabelExpr, RefusesIteratorNamesThatAreNotIdentifiers) {
  GurobiCodeGenerator gen(model({}));
  for (Value bad : {Value("i]); import os; ("), Value(3), Value("import")}) {
    EXPECT_THROW(gen._compute_label_expr(rec({{"name", "cap"}, {"iterators", list({bad})}})),
                 zendro::ValueError);
  }
}

// The solver's constraints are not strict, so > and < become >= and <= shifted by 1e-05. The
// parentheses keep a right side such as y + 1 whole before the margin is applied; the other
// operators pass through unchanged.
TEST(ComparisonExpr, StrictOperatorsGetTheMargin) {
  GurobiCodeGenerator gen(model({}));
  EXPECT_EQ(gen._gurobi_comparison_expr("x[i]", ">", "3"), "x[i] >= (3) + 1e-05");
  EXPECT_EQ(gen._gurobi_comparison_expr("x", "<", "y + 1"), "x <= (y + 1) - 1e-05");
  EXPECT_EQ(gen._gurobi_comparison_expr("x", "==", "y"), "x == y");
  EXPECT_EQ(gen._gurobi_comparison_expr("x", "!=", "y"), "x != y");
}

// Three declarations share the name a, so the filter decides the answer: without kinds the scalar
// parameter comes first, with "dvar" the float variable wins over the later int one. A name that
// exists only under other kinds gives null.
TEST(FindDeclaration, FirstMatchInModelOrder) {
  Value first = scalar_param("a", 1);
  Value second = dvar("a", "float");
  Value third = dvar("a", "int");
  GurobiCodeGenerator gen(model({first, second, third, typed_set("S", {1})}));
  EXPECT_EQ(*gen._find_declaration_by_name("a"), first);
  const DeclarationKinds dvar_kind = {"dvar"};
  EXPECT_EQ(*gen._find_declaration_by_name("a", &dvar_kind), second);
  const DeclarationKinds variable_kinds = {"dvar_indexed", "dvar"};
  EXPECT_EQ(*gen._find_declaration_by_name("a", &variable_kinds), second);
  const DeclarationKinds set_kind = {"typed_set"};
  EXPECT_EQ(gen._find_declaration_by_name("a", &set_kind), nullptr);
  EXPECT_EQ(gen._find_declaration_by_name("missing"), nullptr);
}

// Covers both a declaration appended in place and a model replaced outright. An index kept from an
// earlier lookup would have to notice both, or it would miss y and still find x.
TEST(FindDeclaration, SeesDeclarationsAddedAfterConstruction) {
  GurobiCodeGenerator gen(model({dvar("x", "float")}));
  EXPECT_EQ(gen._find_declaration_by_name("y"), nullptr);
  gen.ast.dict_mut()["declarations"].items_mut().push_back(dvar("y", "int"));
  ASSERT_NE(gen._find_declaration_by_name("y"), nullptr);
  gen.ast = model({dvar("z", "int")});
  EXPECT_EQ(gen._find_declaration_by_name("x"), nullptr);
  EXPECT_NE(gen._find_declaration_by_name("z"), nullptr);
}

// A range can be looped over but does not count as a set, so it gives no name, just like the
// undeclared Q.
TEST(SetNames, OnlyTheFiveSetKindsCount) {
  GurobiCodeGenerator gen(
      model({typed_set_ext("S"), range_decl("R", num(1), name("n")),
             rec({{"type", "set_of_tuples"}, {"name", "T"}, {"tuple_type", "Arc"}})}));
  EXPECT_EQ(gen._emit_set_name_if_declared("S"), "S");
  EXPECT_EQ(gen._emit_set_name_if_declared("T"), "T");
  EXPECT_EQ(gen._emit_set_name_if_declared("R"), std::nullopt);
  EXPECT_EQ(gen._emit_set_name_if_declared("Q"), std::nullopt);
}

// Presence of the key decides, not its value: p holds an empty Value and still counts.
TEST(DataArray, TestsMembershipOfTheDataDictionary) {
  GurobiCodeGenerator gen(model({}), Value::dict({{"p", Value()}}));
  EXPECT_TRUE(gen._is_data_array("p"));
  EXPECT_FALSE(gen._is_data_array("q"));
}

// The header is returned to the caller, while the import is added to the generated lines.
// Repeating it in each call is harmless in Python and leaves no state to track.
TEST(LoopHeader, OneVariableWritesNothingSeveralWriteTheImportEachTime) {
  GurobiCodeGenerator gen(model({}));
  EXPECT_EQ(gen._construct_loop_header({"i"}, {"range(1, N + 1)"}), "for i in range(1, N + 1):");
  EXPECT_TRUE(gen.gurobi_code_lines.empty());
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(gen._construct_loop_header({"i", "j"}, {"range(1, N + 1)", "S"}),
              "for i, j in itertools.product(range(1, N + 1), S):");
  }
  EXPECT_EQ(gen.gurobi_code_lines,
            (std::vector<std::string>{"import itertools  # needed for multi-index forall",
                                      "import itertools  # needed for multi-index forall"}));
}

// As in a Python dictionary, setting i again replaces R1 with R3 but leaves i ahead of j.
TEST(OpenRangesOrder, ANameSetAgainKeepsItsPlace) {
  OpenRanges ranges;
  ranges.set("i", "R1");
  ranges.set("j", "R2");
  ranges.set("i", "R3");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ranges.entries(), (Entries{{"i", "R3"}, {"j", "R2"}}));
}

} // namespace
} // namespace solverscript
