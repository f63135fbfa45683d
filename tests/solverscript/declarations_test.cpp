/*
 * Checks the Python text that the generator writes for a model's declarations, and the errors it
 * raises for ones it cannot write. Each test builds declaration nodes by hand, runs the
 * declaration pass on a new generator and compares the lines between the section's fixed head and
 * tail. `declare` returns those lines, while `error_of` goes through `declare` and turns an error
 * into text. Tests that need the generator's state afterwards, such as its variable map or tuple
 * types, construct it themselves and call `declaration_lines` directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript {
namespace {

using namespace tree_builders;
using Lines = std::vector<std::string>;

const Lines kHead = {"# Decision Variables and Parameters"};
// The slice in `declaration_lines` cuts off one head line and three tail lines by number, so a
// change to either constant needs a change there as well.
const Lines kTail = {"", "model.update()", ""};

// The declaration lines alone, between the section's head and tail.
Lines declaration_lines(GurobiCodeGenerator& gen, const Value& declarations) {
  // The generator must not have written anything yet: the head is expected as the very first line
  // of its output.
  gen._generate_declarations(declarations);
  const Lines& all = gen.gurobi_code_lines;
  EXPECT_GE(all.size(), kHead.size() + kTail.size());
  EXPECT_EQ(all.front(), kHead.front());
  EXPECT_EQ(Lines(all.end() - 3, all.end()), kTail);
  return Lines(all.begin() + 1, all.end() - 3);
}

// The declarations are used twice, as the generator's model and as the argument of the pass. The
// model takes a copy, so the move has to come last.
Lines declare(List declarations, const Value& data = Value()) {
  GurobiCodeGenerator gen(model(declarations), data);
  return declaration_lines(gen, list(std::move(declarations)));
}

// Gives `Type: message`, with the line number added for a SemanticError that carries one.
// Exceptions outside the PyError family are not caught and fail the test.
std::string error_of(List declarations, const Value& data = Value()) {
  try {
    declare(std::move(declarations), data);
  } catch (const zendro::SemanticError& error) {
    std::string line = error.lineno() ? " (line " + std::to_string(*error.lineno()) + ")" : "";
    return std::string("SemanticError: ") + error.what() + line;
  } catch (const zendro::PyError& error) {
    return error.type_name() + ": " + error.what();
  }
  return "no error";
}

// Four kinds of declaration write no line and register no variable. An unknown kind is an error,
// so it cannot vanish silently from the program.
TEST(DeclarationPass, EmptyModelAndSkippedKinds) {
  GurobiCodeGenerator gen(model({}));
  EXPECT_EQ(declaration_lines(gen, list()), Lines{});
  EXPECT_EQ(gen.tuple_types, zendro::Dict{});
  GurobiCodeGenerator skipping(model({}));
  Value skipped = list({rec({{"type", "dexpr"}, {"name", "d"}}),
                        rec({{"type", "dexpr_indexed"}, {"name", "e"}}),
                        rec({{"type", "tuple_array_external"}, {"name", "t"}}),
                        rec({{"type", "set_of_tuples_external"}, {"name", "T"}})});
  EXPECT_EQ(declaration_lines(skipping, skipped), Lines{});
  EXPECT_TRUE(skipping.gurobi_var_map.empty());
  EXPECT_EQ(error_of({rec({{"type", "mystery"}, {"name", "m"}})}),
            "NotImplementedError: Declaration type 'mystery' is not supported by the Gurobi code "
            "generator.");
}

// Gurobi's default lower bound is 0, so the free types `int` and `float` must write
// `lb=-GRB.INFINITY`, or negative values would be cut off. A binary variable needs no bound. An
// unrecognised type is written without a vtype.
TEST(DeclarationPass, ScalarVariablesByType) {
  EXPECT_EQ(declare({dvar("x", "boolean"), dvar("y", "int"), dvar("u", "int+"), dvar("f", "float"),
                     dvar("g", "float+"), dvar("o", "other")}),
            (Lines{"x = model.addVar(vtype=GRB.BINARY, name='x')",
                   "y = model.addVar(vtype=GRB.INTEGER, name='y', lb=-GRB.INFINITY)",
                   "u = model.addVar(vtype=GRB.INTEGER, name='u', lb=0)",
                   "f = model.addVar(vtype=GRB.CONTINUOUS, name='f', lb=-GRB.INFINITY)",
                   "g = model.addVar(vtype=GRB.CONTINUOUS, name='g', lb=0)",
                   "o = model.addVar(name='o')"}));
  // Scalar and indexed variables are both recorded, under their own names.
  GurobiCodeGenerator gen(model({}));
  declaration_lines(gen, list({dvar("x", "boolean"), dvar_indexed("z", "int", {set_dim("S")})}));
  EXPECT_EQ(gen.gurobi_var_map, (zendro::Dict{{"x", "x"}, {"z", "z"}}));
}

// A single dimension is passed to addVars as it is, while two or more are wrapped in
// itertools.product. Python's range excludes its end, hence the `+ 1` in each written range.
TEST(DeclarationPass, IndexedVariables) {
  Value S = typed_set("S", {"a", "b"});
  EXPECT_EQ(declare({S, dvar_indexed("x", "int+", {set_dim("S")})}),
            (Lines{"S = ['a', 'b']", "x = model.addVars(S, vtype=GRB.INTEGER, name='x', lb=0)"}));
  EXPECT_EQ(declare({S, dvar_indexed("x", "integer", {set_dim("S")}),
                     dvar_indexed("y", "integer", {range_index(num(1), num(5))})}),
            (Lines{"S = ['a', 'b']",
                   "x = model.addVars(S, vtype=GRB.INTEGER, name='x', lb=-GRB.INFINITY)",
                   "y = model.addVars(range(1, 5 + 1), name='y')"}));
  EXPECT_EQ(declare({S, dvar_indexed("w", "float", {set_dim("S")}),
                     dvar_indexed("x", "boolean", {range_index(num(1), name("N")), set_dim("S")}),
                     dvar_indexed("y", "float+", {set_dim("S"), range_index(num(1), num(3))})}),
            (Lines{"S = ['a', 'b']",
                   "w = model.addVars(S, vtype=GRB.CONTINUOUS, name='w', lb=-GRB.INFINITY)",
                   "S = ['a', 'b']",
                   "x = model.addVars(itertools.product(range(1, N + 1), S), vtype=GRB.BINARY, "
                   "name='x')",
                   "y = model.addVars(itertools.product(S, range(1, 3 + 1)), "
                   "vtype=GRB.CONTINUOUS, name='y', lb=0)"}));
  // A named range's upper end is written as the range's name, even when the dimension has its own
  // end `n`. This works together with the range declaration, which assigns the end value to that
  // name. A missing start becomes 1.
  Value no_start = rec({{"type", "named_range_dimension"}, {"name", "R"}});
  EXPECT_EQ(declare({dvar_indexed(
                "x", "float+",
                {no_start, range_dim("R", num(0), name("n")), range_index(num(2), num(4))})}),
            (Lines{"x = model.addVars(itertools.product(range(1, R + 1), range(0, R + 1), "
                   "range(2, 4 + 1)), vtype=GRB.CONTINUOUS, name='x', lb=0)"}));
  EXPECT_EQ(error_of({dvar_indexed("x", "float", {rec({{"type", "weird"}})})}),
            "ValueError: Unsupported dimension type in declaration for x: weird");
  EXPECT_EQ(error_of({dvar_indexed("x", "float", {})}),
            "ValueError: Indexed decision variable 'x' has no dimensions.");
  // `lambda` is a Python keyword, so using it as a variable name would make the written program a
  // syntax error.
  EXPECT_EQ(error_of({dvar("lambda", "float")}),
            "ValueError: Invalid identifier in model: 'lambda'");
}

TEST(DeclarationPass, RangesSetsAndTupleTypes) {
  // Only the end of the range is stored under its name; the start of 5 does not appear in the
  // line.
  EXPECT_EQ(declare({range_decl("R", num(5), name("N"))}), Lines{"R = N"});
  EXPECT_EQ(error_of({rec({{"type", "range_declaration_external"}, {"name", "R"}})},
                     Value::dict({{"R", 3}})),
            "SemanticError: Range 'R' declared as external. Ranges must be defined in the model "
            "with explicit bounds (e.g., range Items = 1..N;)");
  // For this untyped set, data that is present but null still counts as found and writes None.
  // Only a missing entry is an error, and it carries the declaration's line number.
  Value set_decl = at_line(rec({{"type", "set_declaration"}, {"name", "S"}}), 7);
  EXPECT_EQ(declare({set_decl}, Value::dict({{"S", list()}})), Lines{"S = []"});
  EXPECT_EQ(declare({set_decl}, Value::dict({{"S", Value()}})), Lines{"S = None"});
  EXPECT_EQ(declare({set_decl}, Value::dict({{"S", rec({{"elements", list({1, 2})}})}})),
            Lines{"S = [1, 2]"});
  EXPECT_EQ(error_of({set_decl}),
            "SemanticError: Set 'S' declared in .mod but not found in .dat file. (line 7)");
  Value external = typed_set_ext("T");
  // Elements written in the model win over the data. An empty typed set takes its elements from
  // the data instead, as the next check shows.
  EXPECT_EQ(declare({typed_set("T", {1, 2})}, Value::dict({{"T", list({3})}})),
            Lines{"T = [1, 2]"});
  EXPECT_EQ(declare({typed_set("T", {})}, Value::dict({{"T", list({"a", "b"})}})),
            Lines{"T = ['a', 'b']"});
  // Unlike the untyped set above, an external typed set without data is written as an empty list
  // and raises no error.
  EXPECT_EQ(declare({external}), Lines{"T = []"});
  EXPECT_EQ(declare({external}, Value::dict({{"T", rec({{"elements", list({"a"})}})}})),
            Lines{"T = ['a']"});
  EXPECT_EQ(declare({typed_set("T", {tup({1, 2}), tup({3, 4})})}), Lines{"T = [(1, 2), (3, 4)]"});
  // A tuple type declared twice keeps the later field list.
  GurobiCodeGenerator gen(model({}));
  Value first = list({rec({{"name", "a"}})});
  Value second = list({rec({{"name", "b"}})});
  declaration_lines(gen, list({rec({{"type", "tuple_type"}, {"name", "P"}, {"fields", first}}),
                               rec({{"type", "tuple_type"}, {"name", "P"}, {"fields", second}}),
                               rec({{"type", "set_of_tuples"}, {"name", "A"}})}));
  EXPECT_EQ(gen.tuple_types, (zendro::Dict{{"P", second}}));
}

// Values are written as Python literals that keep their kind: 120 stays an integer and 3.0 a
// float. Infinity has no literal in Python, so it is written as a float() call.
TEST(DeclarationPass, InlineParameters) {
  EXPECT_EQ(declare({scalar_param("Capacity", 120), scalar_param("P", 3.0),
                     scalar_param("Q", "abc"), scalar_param("Big", 1.0 / 0.0)}),
            (Lines{"Capacity = 120", "P = 3.0", "Q = 'abc'", "Big = float('inf')"}));
  Value items = typed_set("Items", {"a", "b", "c"});
  // Values over one set are paired with its elements by position, so the program can look them up
  // by element: 4.5 goes to 'a', 2 to 'b' and 1 to 'c'.
  EXPECT_EQ(declare({items, inline_param("Cost", {set_dim("Items")}, list({4.5, 2, 1}))}),
            (Lines{"Items = ['a', 'b', 'c']", "Cost = {'a': 4.5, 'b': 2, 'c': 1}"}));
  EXPECT_EQ(error_of({items, inline_param("Cost", {set_dim("Items")}, list({4.5, 2}))}),
            "SemanticError: Parameter 'Cost' length 2 does not match index set 'Items' length 3.");
  // An empty set offers no keys, so the list is written unchanged, and its length of 2 is not held
  // against the set.
  EXPECT_EQ(declare({typed_set("E", {}), inline_param("P", {set_dim("E")}, list({1, 2}))}),
            (Lines{"E = []", "P = [1, 2]"}));
  // With two dimensions the nested lists are written as given, without keys.
  EXPECT_EQ(declare({inline_param("D", {range_dim("R", num(1), num(2)), set_dim("Items")},
                                  list({list({1, 2}), list({3, 4})}))}),
            Lines{"D = [[1, 2], [3, 4]]"});
  // The tuple set writes no line of its own here, yet its members still serve as the keys of
  // `Dist`.
  Value arcs = rec({{"type", "set_of_tuples"},
                    {"name", "Arcs"},
                    {"tuple_type", "Arc"},
                    {"value", list({tup({1, 2}), tup({2, 3})})}});
  EXPECT_EQ(declare({arcs, inline_param("Dist", {set_dim("Arcs")}, list({7, 4}))}),
            Lines{"Dist = {(1, 2): 7, (2, 3): 4}"});
}

// The three external kinds are written as the data holds them, with no keys added. `r` is present
// but null, so it is written as None and is not treated as missing.
TEST(DeclarationPass, ExternalParameters) {
  auto external = [](const char* type, const std::string& id) {
    return at_line(rec({{"type", type}, {"name", id}}), 4);
  };
  Value data =
      Value::dict({{"p", list({1, 2})}, {"q", list({list({1}), list({2})})}, {"r", Value()}});
  EXPECT_EQ(declare({external("parameter_external", "p"),
                     external("parameter_external_explicit_indexed", "q"),
                     external("parameter_external_explicit", "r")},
                    data),
            (Lines{"p = [1, 2]", "q = [[1], [2]]", "r = None"}));
  // The two messages differ on purpose in their advice: only a parameter declared without `= ...`
  // is told to add it.
  EXPECT_EQ(error_of({external("parameter_external_indexed", "m")}),
            "SemanticError: Parameter 'm' declared in .mod but not found in .dat file. Add '= "
            "...;' to explicitly declare it as external if intended. (line 4)");
  EXPECT_EQ(error_of({external("parameter_external_explicit", "m")}),
            "SemanticError: Parameter 'm' declared with '= ...' in .mod but not found in .dat "
            "file. (line 4)");
}

// A name in `dict_params` already has its assignment from the data section. Writing it again here
// would replace that dictionary with the raw data.
TEST(DeclarationPass, ParametersTheDataSectionWroteAreSkippedButLogged) {
  std::vector<std::string> messages;
  logger().set_level(zendro::LogLevel::Debug);
  logger().set_sink([&](zendro::LogLevel, const std::string&, const std::string& message) {
    messages.push_back(message);
  });
  Value p = rec({{"type", "parameter_external"}, {"name", "p"}, {"external", true}});
  GurobiCodeGenerator gen(model({p}), Value::dict({{"p", 1}}));
  // Set by hand, in place of running the data section first.
  gen.dict_params = {"p"};
  Lines lines = declaration_lines(gen, list({p}));
  // The logger is shared by the whole process and the sink refers to the local `messages`, so it
  // has to be removed before the test ends. The level is put back for the same reason.
  logger().set_sink(nullptr);
  logger().set_level(zendro::LogLevel::Warning);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Entering _generate_declarations",
                          "_generate_declarations: Emitting parameter 'p' type=parameter_external "
                          "inline=None external=True"}));
}

} // namespace
} // namespace solverscript
