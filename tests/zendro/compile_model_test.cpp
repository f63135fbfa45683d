// The compiler: data checked against the declarations, and what it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "zendro/compiler/data_checks.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/semantic_error.hpp"

namespace zendro {
namespace {

// Runs the model compiler on small models and data texts and checks what comes out. Tables of
// rejected inputs go through one parameterised test that compares the whole error message and the
// model line, and a table of accepted inputs goes through another that checks the program was
// written to its last line. The remaining tests look at the pieces around that: membership in a
// dimension, the returned model, data and program, the mapping from program lines back to model
// statements, and solver names. The rows share a few model texts, so a newline added to one of
// those moves the line numbers its rows expect.
constexpr const char* kResultsLine = "results_container['gurobi_output'] = results";

// Text without a newline comes back whole: rfind gives npos, and npos + 1 wraps to 0. Text that
// ends in a newline gives an empty string, so comparing the result with kResultsLine also checks
// that the program has no newline at its end.
std::string last_line(const std::string& text) {
  return text.substr(text.rfind('\n') + 1);
}

// One input the compiler must refuse. The message is compared in full, so a change to the wording
// of an error has to be made in the rows as well. A message may quote a .dat line, which is
// counted in the data text and is separate from lineno, the line in the model.
struct RejectedData {
  const char* case_name;
  const char* model;
  const char* data;
  const char* message;
  int lineno; // of the model; 0 for none
};

// Names the row in a failure message.
void PrintTo(const RejectedData& c, std::ostream* out) {
  *out << c.case_name;
}

// The fixture holds no state. It ties the row type to the suite name, so that several tables can
// be instantiated for the same test body.
class DataRejected : public ::testing::TestWithParam<RejectedData> {};

// Only SemanticError is caught here. An exception of another type leaves the body, and GoogleTest
// reports it as a failure of that row.
TEST_P(DataRejected, RaisesSemanticErrorAtTheDeclaration) {
  const RejectedData& c = GetParam();
  try {
    // The data is passed as present even when it is empty. "No data text at all" is a different
    // input, std::nullopt, and has its own tests further down.
    OPLCompiler().compile_model(c.model, std::string(c.data));
    FAIL() << "no error for " << c.case_name;
  } catch (const SemanticError& error) {
    EXPECT_EQ(error.what(), std::string(c.message));
    // An error that belongs to no declaration carries no line, so a row's 0 is turned into
    // std::nullopt and not compared as a number. The names_only_in_data row is such a case: the
    // name exists only in the data, so there is no model line to point at.
    EXPECT_EQ(error.lineno(), c.lineno == 0 ? std::nullopt : std::optional<int>(c.lineno));
  }
}

// A complete model that needs no data, for tests where only the data or the shape of the program
// matters.
constexpr const char* kObjective = "dvar float+ x;\nminimize x;\n";

// Each row breaks one rule between a declaration and its data: a missing value, a value given on
// both sides, a wrong type, a wrong tuple size, wrong keys or a wrong number of dimensions. Int is
// judged by the kind of number and not by its size, so 3.0 is refused just as 2.5 is. Nested data
// is searched to its leaves: in [[1, 2], [3, 4.5]] the message names 4.5 alone. The case name
// becomes part of the test name, so it must be unique within its table and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Compile, DataRejected,
    ::testing::Values(
        RejectedData{"implicit_parameter", "dvar float+ x;\nint n;\nminimize x;", "",
                     "Parameter 'n' declared in .mod but not found in .dat file. Add '= ...;' "
                     "to explicitly declare it as external if intended.",
                     2},
        RejectedData{"explicit_parameter", "\n\nfloat c[1..2] = ...;\ndvar float+ x;\nminimize x;",
                     "other = 1;",
                     "Parameter 'c' declared with '= ...' in .mod but not found in .dat file.", 3},
        RejectedData{"typed_set", "{string} S = ...;\ndvar float+ x;\nminimize x;", "",
                     "Set 'S' declared in .mod but not found in .dat file.", 1},
        RejectedData{"set_declaration", "dvar float+ x;\nset S = ...;\nminimize x;", "",
                     "Set 'S' declared in .mod but not found in .dat file.", 2},
        RejectedData{"set_of_tuples",
                     "tuple P { int a; }\n{P} Ps = ...;\ndvar float+ x;\nminimize x;", "",
                     "Set 'Ps' declared in .mod but not found in .dat file.", 2},
        RejectedData{"tuple_array",
                     "tuple P { int a; }\n{string} K = ...;\nP arr[K] = ...;\ndvar float+ "
                     "x;\nminimize x;",
                     "K = {\"a\"};",
                     "Tuple array 'arr' declared in .mod but not found in .dat file.", 3},
        RejectedData{"inline_parameter", "float f = 2.5;\ndvar float+ x;\nminimize x;", "f = 3;",
                     "Parameter 'f' is given a value in .mod and again in the .dat file. "
                     "Remove one of the two (declare it with '= ...;' to take it from the .dat "
                     "file).",
                     1},
        RejectedData{"inline_indexed_parameter",
                     "dvar float+ x;\nint c[1..2] = [1, 2];\nminimize x;", "c = [3, 4];",
                     "Parameter 'c' is given a value in .mod and again in the .dat file. "
                     "Remove one of the two (declare it with '= ...;' to take it from the .dat "
                     "file).",
                     2},
        RejectedData{"inline_set", "{int} S = {1, 2};\ndvar float+ x;\nminimize x;", "S = {3};",
                     "Set 'S' is given a value in .mod and again in the .dat file. Remove one "
                     "of the two (declare it with '= ...;' to take it from the .dat file).",
                     1},
        RejectedData{"inline_tuple_set",
                     "tuple P { int a; }\n{P} Ps = {<1>};\ndvar float+ x;\nminimize x;",
                     "Ps = {<2>};",
                     "Set 'Ps' is given a value in .mod and again in the .dat file. Remove one "
                     "of the two (declare it with '= ...;' to take it from the .dat file).",
                     2},
        RejectedData{"int_scalar_float", "int n = ...;\ndvar float+ x;\nminimize x;", "n = 2.5;",
                     "Parameter 'n' is declared int but the .dat file gives it the value 2.5, "
                     "which is not an integer. (.dat line 1)",
                     1},
        RejectedData{"int_scalar_integral_float", "int n = ...;\ndvar float+ x;\nminimize x;",
                     "n = 3.0;",
                     "Parameter 'n' is declared int but the .dat file gives it the value 3.0, "
                     "which is not an integer. (.dat line 1)",
                     1},
        RejectedData{"int_scalar_text", "int n = ...;\ndvar float+ x;\nminimize x;",
                     "n = \"three\";",
                     "Parameter 'n' is declared int but the .dat file gives it the value "
                     "'three', which is not an integer. (.dat line 1)",
                     1},
        RejectedData{"int_nested_list", "dvar float+ x;\nint c[1..2][1..2] = ...;\nminimize x;",
                     "c = [[1, 2], [3, 4.5]];",
                     "Parameter 'c' is declared int but the .dat file gives it the value 4.5, "
                     "which is not an integer. (.dat line 1)",
                     2},
        RejectedData{"int_dict_value",
                     "{string} K = ...;\nint c[K] = ...;\ndvar float+ x;\nminimize x;",
                     "K = {\"a\", \"b\"};\nc = #[\"a\": 1, \"b\": 0.5]#;",
                     "Parameter 'c' is declared int but the .dat file gives it the value 0.5, "
                     "which is not an integer. (.dat line 2)",
                     2},
        // Data as strict as the same values written in the model.
        RejectedData{"names_only_in_data", kObjective, "unused = 4.5;",
                     "'unused' is given in the .dat file (.dat line 1) but the model declares no "
                     "parameter or set of that name.",
                     0},
        RejectedData{"boolean_for_float",
                     "{string} P = ...;\nfloat profit[P] = ...;\ndvar float+ x;\nminimize x;",
                     "P = {\"a\", \"b\", \"c\"};\nprofit = [true, false, 9];",
                     "Value True of 'profit' is not of type float (.dat line 2)", 2},
        RejectedData{"boolean_tuple_field",
                     "tuple T { string a; float b; }\n{T} ts = ...;\ndvar float+ x;\nminimize x;",
                     "ts = {<\"a\", true>};",
                     "Value True of 'ts' is not of type float (.dat line 1)", 2},
        RejectedData{"extra_tuple_field",
                     "tuple T { string a; float b; }\n{T} ts = ...;\ndvar float+ x;\nminimize x;",
                     "ts = {<\"a\", 1, 3>};",
                     "Value ('a', 1, 3) of 'ts' is not a <T> tuple of 2 fields (.dat line 1)", 2},
        RejectedData{"short_tuple",
                     "tuple T { string a; float b; }\n{string} K = ...;\nT arr[K] = ...;\ndvar "
                     "float+ x;\nminimize x;",
                     "K = {\"k\"};\narr = [<\"a\">];",
                     "Value ('a',) of 'arr' is not a <T> tuple of 2 fields (.dat line 2)", 3},
        RejectedData{"number_in_string_set", "{string} S = ...;\ndvar float+ x;\nminimize x;",
                     "S = {\"a\", 1};", "Value 1 of 'S' is not of type string (.dat line 1)", 1},
        RejectedData{"extra_map_key",
                     "{string} P = ...;\nfloat c[P] = ...;\ndvar float+ x;\nminimize x;",
                     "P = {\"a\"};\nc = #[\"a\": 1, \"z\": 2]#;",
                     "Parameter 'c' has the key 'z', which is not a member of its dimension 1 "
                     "(.dat line 2)",
                     2},
        RejectedData{"missing_map_key",
                     "{string} P = ...;\nfloat c[P] = ...;\ndvar float+ x;\nminimize x;",
                     "P = {\"a\", \"b\"};\nc = #[\"a\": 1]#;",
                     "Parameter 'c' has no value for the key 'b' (.dat line 2)", 2},
        RejectedData{"too_many_dimensions", "float c[1..2] = ...;\ndvar float+ x;\nminimize x;",
                     "c = [[1], [2]];", "Value [1] of 'c' is not of type float (.dat line 1)", 1},
        RejectedData{"too_few_dimensions",
                     "float c[1..2][1..2] = ...;\ndvar float+ x;\nminimize x;", "c = [1, 2];",
                     "Parameter 'c' is declared with 2 dimensions but its data has 1 (.dat line 1)",
                     1},
        RejectedData{"beyond_solver_infinity", "float cap = ...;\ndvar float+ x;\nminimize x;",
                     "cap = 1e25;",
                     "Value 1e+25 of 'cap' is 1e20 or more in size, which the solvers take as "
                     "infinity (.dat line 1)",
                     1}),
    [](const auto& info) { return info.param.case_name; });

constexpr const char* kKeyedValues =
    "{string} S = ...;\nfloat p[S] = ...;\ndvar float+ x;\nminimize x;";
constexpr const char* kKeyedRows =
    "{string} S = ...;\nrange R = 1..3;\nfloat c[S][R] = ...;\ndvar float+ x;\nminimize x;";
constexpr const char* kTupleKeyedRows =
    "tuple Arc { string o; string d; }\n{Arc} A = ...;\n{string} T = ...;\nfloat f[A][T] = "
    "...;\ndvar float+ x;\nminimize x;";
// Here a tuple key spans both dimensions: <"a", "x"> stands for d["a"]["x"]. The number of keys
// must equal the product of the dimension sizes. With S = {"a", "b"} and T = {"x"} that is 2 * 1 =
// 2, so a map of one key is refused with both counts in the message.
constexpr const char* kPairKeyed =
    "{string} S = ...;\n{string} T = ...;\nfloat d[S][T] = ...;\ndvar float+ x;\nminimize x;";

// Flat key/value lists, key/row pairs and tuple-keyed maps hold exactly the declared keys.
INSTANTIATE_TEST_SUITE_P(
    KeyedForms, DataRejected,
    ::testing::Values(
        RejectedData{"flat_missing_key", kKeyedValues,
                     "S = {\"a\", \"b\", \"c\"};\np = [\"b\", 2.5, \"a\", 1];",
                     "Parameter 'p' has no value for the key 'c' (.dat line 2)", 2},
        RejectedData{"flat_extra_key", kKeyedValues, "S = {\"a\"};\np = [\"a\", 1, \"z\", 3];",
                     "Parameter 'p' has the key 'z', which is not a member of its dimension 1 "
                     "(.dat line 2)",
                     2},
        RejectedData{"flat_repeated_key", kKeyedValues,
                     "S = {\"a\", \"b\"};\np = [\"b\", 2, \"a\", 1, \"b\", 3];",
                     "Parameter 'p' gives the key 'b' more than once (.dat line 2)", 2},
        RejectedData{"flat_boolean_value", kKeyedValues,
                     "S = {\"a\", \"b\"};\np = [\"b\", true, \"a\", 1];",
                     "Value True of 'p' is not of type float (.dat line 2)", 2},
        RejectedData{"flat_over_a_range", "float p[1..2] = ...;\ndvar float+ x;\nminimize x;",
                     "p = [\"a\", 1, \"b\", 2];",
                     "Parameter 'p' has the key 'a', which is not a member of its dimension 1 "
                     "(.dat line 1)",
                     1},
        RejectedData{
            "flat_for_two_dimensions", kPairKeyed, "S = {\"a\"};\nT = {\"x\"};\nd = [\"a\", 1];",
            "Parameter 'd' is declared with 2 dimensions but its data has 1 (.dat line 3)", 3},
        RejectedData{"rows_missing_key", kKeyedRows,
                     "S = {\"a\", \"b\"};\nc = [[\"a\", [1, 2, 3]]];",
                     "Parameter 'c' has no value for the key 'b' (.dat line 2)", 3},
        RejectedData{"rows_unknown_key", kKeyedRows,
                     "S = {\"a\", \"b\"};\nc = [[\"a\", [1, 2, 3]], [\"z\", [1, 2, 3]]];",
                     "Parameter 'c' has the key 'z', which is not a member of its dimension 1 "
                     "(.dat line 2)",
                     3},
        RejectedData{"rows_repeated_key", kKeyedRows,
                     "S = {\"a\", \"b\"};\nc = [[\"a\", [1, 2, 3]], [\"a\", [1, 2, 3]]];",
                     "Parameter 'c' gives the key 'a' more than once (.dat line 2)", 3},
        RejectedData{"rows_short_row", kKeyedRows,
                     "S = {\"a\", \"b\"};\nc = [[\"a\", [1, 2, 3]], [\"b\", [1, 2]]];",
                     "Parameter 'c' data length 2 does not match declared dimension 'R' of "
                     "length 3 at dimension 2. (.dat line 2)",
                     3},
        RejectedData{"rows_text_value", kKeyedRows,
                     "S = {\"a\", \"b\"};\nc = [[\"a\", [1, 2, 3]], [\"b\", [1, \"q\", 3]]];",
                     "Value 'q' of 'c' is not of type float (.dat line 2)", 3},
        RejectedData{"tuple_keyed_rows_short", kTupleKeyedRows,
                     "A = {<\"a\", \"b\">};\nT = {\"p\", \"q\"};\nf = #[<\"a\", \"b\">: [5]]#;",
                     "Parameter 'f' data length 1 does not match declared dimension 'T' of "
                     "length 2 at dimension 2. (.dat line 3)",
                     4},
        RejectedData{"tuple_keyed_rows_missing_key", kTupleKeyedRows,
                     "A = {<\"a\", \"b\">, <\"b\", \"c\">};\nT = {\"p\", \"q\"};\nf = #[<\"a\", "
                     "\"b\">: [5, 6]]#;",
                     "Parameter 'f' has no value for the key ('b', 'c') (.dat line 3)", 4},
        RejectedData{
            "pair_keys_missing", kPairKeyed,
            "S = {\"a\", \"b\"};\nT = {\"x\"};\nd = #[<\"a\", \"x\">: 1]#;",
            "Parameter 'd' has 1 keys but its dimensions have 2 combinations (.dat line 3)", 3},
        RejectedData{"pair_keys_unknown", kPairKeyed,
                     "S = {\"a\"};\nT = {\"x\"};\nd = #[<\"a\", \"x\">: 1, <\"c\", \"x\">: 2]#;",
                     "Parameter 'd' has the key ('c', 'x'), which is not a member of its "
                     "dimensions (.dat line 3)",
                     3}),
    [](const auto& info) { return info.param.case_name; });

constexpr const char* kWeights = "{string} S = ...;\nfloat w[S] = ...;\n";

INSTANTIATE_TEST_SUITE_P(
    ComputedParameters, DataRejected,
    ::testing::Values(
        RejectedData{"data_for_computed", "int n = 2 * 3;\ndvar float+ x;\nminimize x;", "n = 6;",
                     "Parameter 'n' is given a value in .mod and again in the .dat file. Remove "
                     "one of the two (declare it with '= ...;' to take it from the .dat file).",
                     1},
        RejectedData{"missing_map_key",
                     "{string} S = {\"a\", \"b\"};\nfloat w[S] = ...;\nfloat t = w[\"a\"] + "
                     "w[\"c\"];\ndvar float+ x;\nminimize x;",
                     "w = [1, 2];",
                     "Parameter 't' cannot be computed: 'w' has no value for the key 'c'", 3},
        RejectedData{"int_from_float_data",
                     "{string} S = ...;\nfloat w[S] = ...;\nint t = sum(s in S) w[s];\ndvar "
                     "float+ x;\nminimize x;",
                     "S = {\"a\"};\nw = [1.5];",
                     "Parameter 't' is declared int but its expression gives 1.5", 3},
        RejectedData{"max_over_nothing",
                     "{string} S = ...;\nfloat w[S] = ...;\nfloat t = max(s in S: w[s] > 5) "
                     "w[s];\ndvar float+ x;\nminimize x;",
                     "S = {\"a\"};\nw = [1];",
                     "Parameter 't' cannot be computed: max over no elements", 3},
        RejectedData{"unsupported_function", "float f = abs(-2);\ndvar float+ x;\nminimize x;", "",
                     "Function 'abs' with 1 argument(s) is not supported (only sqrt of one value)",
                     1},
        RejectedData{
            "unsupported_function_in_a_row",
            "dvar float x;\nminimize x;\nsubject to {\n  forall(i in 1..2)\n    abs(x) "
            "<= i;\n}",
            "", "Function 'abs' with 1 argument(s) is not supported (only sqrt of one value)", 5},
        RejectedData{"number_the_solvers_take_as_infinity",
                     "dvar float x in 0..5;\nmaximize x;\nsubject to {\n  1e25 * x <= 1e25;\n}", "",
                     "Value 1e+25 in the model is 1e20 or more in size, which the solvers "
                     "take as infinity",
                     4},
        RejectedData{"negative_bound_the_solvers_take_as_infinity",
                     "dvar float x;\nmaximize x;\nsubject to {\n  x >= -1e21;\n}", "",
                     "Value -1e+21 in the model is 1e20 or more in size, which the solvers take "
                     "as infinity",
                     4},
        RejectedData{"zero_divisor_from_data",
                     "int n = ...;\nfloat t = 10 / n;\ndvar float+ x;\nminimize x;", "n = 0;",
                     "Parameter 't' cannot be computed: division by zero", 2}),
    [](const auto& info) { return info.param.case_name; });

// One input that must compile. These rows mark where the checks on rejected data have to stop, so
// tightening a check may show up here first.
struct AcceptedData {
  const char* case_name;
  const char* model;
  const char* data;
};

// Names the row in a failure message.
void PrintTo(const AcceptedData& c, std::ostream* out) {
  *out << c.case_name;
}

// A fixture of its own is needed because GoogleTest binds a parameterised suite to a single row
// type.
class DataAccepted : public ::testing::TestWithParam<AcceptedData> {};

// An exception from the compiler fails the row by itself. The check on the last line adds that the
// program was written through to its end.
TEST_P(DataAccepted, CompilesToAProgram) {
  const AcceptedData& c = GetParam();
  const CompiledModel compiled = OPLCompiler().compile_model(c.model, std::string(c.data));
  EXPECT_EQ(last_line(compiled.program), kResultsLine);
}

// An int value is good data for a float parameter, though the reverse is refused. The two keyed
// rows show that the int check looks at values and not at keys: c = ["a", 1, "b", 2] holds text
// and #[0.5: 1, 1.5: 2]# holds fractions, but only as keys. The last row needs no data because
// both declarations carry their values.
INSTANTIATE_TEST_SUITE_P(
    Compile, DataAccepted,
    ::testing::Values(
        AcceptedData{"int_data_for_float", "float f = ...;\ndvar float+ x;\nminimize f * x;",
                     "f = 2;"},
        AcceptedData{"int_keys_may_be_text",
                     "{string} K = ...;\nint c[K] = ...;\ndvar float+ x;\nminimize x;",
                     "K = {\"a\", \"b\"};\nc = [\"a\", 1, \"b\", 2];"},
        AcceptedData{"int_dict_with_float_keys",
                     "{float} K = ...;\nint c[K] = ...;\ndvar float+ x;\nminimize x;",
                     "K = {0.5, 1.5};\nc = #[0.5: 1, 1.5: 2]#;"},
        AcceptedData{"inline_values_without_data",
                     "float f = 2.5;\n{int} S = {1, 2};\ndvar float+ x[S];\nminimize sum(s in "
                     "S) f * x[s];",
                     ""}),
    [](const auto& info) { return info.param.case_name; });

// A range's members are counted and looked up as Python's dict keys would find them (2.0 and
// True are keys 2 and 1), without being listed; a set's are its elements.
TEST(DimensionMembers, RangesAreCountedAndLookedUpWithoutBeingListed) {
  // Both ends belong to the range, so the size is 300000002 - 3 + 1 = 300000000. Storing that many
  // values would make the test slow and large, which is why the range is this long.
  const Members range(3, 300'000'002);
  EXPECT_EQ(range.size(), 300'000'000U);
  EXPECT_EQ(range.at(0), Value(3));
  // The last position is size - 1, and 3 + 299999999 = 300000002, the upper end.
  EXPECT_EQ(range.at(299'999'999), Value(300'000'002));
  // Both ends and a float with an integral value are found: 7.0 equals 7.
  for (const Value& member : {Value(3), Value(300'000'002), Value(7.0)})
    EXPECT_TRUE(range.contains(member)) << member.repr();
  // These are the neighbours just outside each end, a fraction, a text that merely looks like a
  // number, and true, which counts as 1 and so lies below this range.
  for (const Value& member : {Value(2), Value(300'000'003), Value(7.5), Value("7"), Value(true)})
    EXPECT_FALSE(range.contains(member)) << member.repr();
  // The same true is a member once the range includes 1.
  EXPECT_TRUE(Members(0, 1).contains(Value(true)));
  // A range whose lower end is above its upper end is empty, not an error: 4 - 5 + 1 = 0.
  EXPECT_EQ(Members(5, 4).size(), 0U);
  // The full 64-bit range has 2^64 members, one more than an unsigned 64-bit number can hold. The
  // size must stop at the largest value, because wrapping round would report 0 and make the range
  // look empty.
  EXPECT_EQ(
      Members(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
          .size(),
      std::numeric_limits<std::uint64_t>::max());

  // Members built from a list keep its order, so position 1 is the tuple. Lookup distinguishes a
  // tuple from a list of the same elements, which matters because tuple-keyed data is matched
  // through its keys.
  const Members set(List{Value("a"), Value::tuple({1, "x"})});
  EXPECT_EQ(set.size(), 2U);
  EXPECT_EQ(set.at(1), Value::tuple({1, "x"}));
  EXPECT_TRUE(set.contains(Value::tuple({1, "x"})));
  EXPECT_FALSE(set.contains(Value("b")));
  EXPECT_FALSE(set.contains(Value::list({1, "x"})));
}

// Follows one compilation through all its results. The two declarations are n and x; the objective
// and the constraints are not counted among them. The data must equal what the data parser gives
// for the same text, so compiling leaves the values as they were read.
TEST(CompileModel, ReturnsTheParsedModelTheProgramAndTheData) {
  const std::string model = "int n = ...;\ndvar float+ x[1..n];\nmaximize sum(i in 1..n) x[i];\n"
                            "subject to { forall(i in 1..n) x[i] <= i; }";
  const CompiledModel compiled = OPLCompiler().compile_model(model, std::string("n = 3;"));
  EXPECT_EQ(compiled.model["type"], Value("model"));
  EXPECT_EQ(compiled.model["declarations"].size(), 2u);
  EXPECT_EQ(compiled.data, parse_data("n = 3;"));
  EXPECT_NE(compiled.program.find("import gurobipy as gp"), std::string::npos);
  EXPECT_EQ(last_line(compiled.program), kResultsLine);
}

// Leaving the data out is allowed when nothing in the model asks for it, and the result then holds
// an empty dictionary and not None.
TEST(CompileModel, WithoutDataTheDictionaryIsEmpty) {
  const CompiledModel compiled = OPLCompiler().compile_model(kObjective, std::nullopt);
  EXPECT_EQ(compiled.data, Value(Dict{}));
}

// The model is translated once in Gurobi form, and the scipy program is that same text with a
// layer put in front. Anything that changes the Gurobi text therefore changes both.
TEST(CompileModel, ScipyProgramIsTheGurobiProgramAfterTheInlinedLayer) {
  const OPLCompiler compiler;
  const std::string gurobi =
      compiler.compile_model(kObjective, std::nullopt, SolverChoice::gurobi).program;
  const std::string scipy =
      compiler.compile_model(kObjective, std::nullopt, SolverChoice::scipy).program;
  ASSERT_GT(scipy.size(), gurobi.size());
  // The newline in front shows that the Gurobi text begins on a line of its own after the layer.
  // Without it, the end of the layer could run into the first statement.
  EXPECT_TRUE(scipy.ends_with("\n" + gurobi));
  EXPECT_EQ(last_line(scipy), kResultsLine);
  // For gurobi the conversion adds nothing, so calling it on a finished Gurobi program gives the
  // same text back.
  EXPECT_EQ(program_for_solver(gurobi, SolverChoice::gurobi), gurobi);
}

// The number of the program's first line that reads `code` after its indent; 0 for none.
std::size_t line_reading(const std::string& program, const std::string& code) {
  std::size_t number = 1;
  // The bound includes program.size() so that a last line without a newline is still visited. For
  // that line end is set to the size, start becomes size + 1 and the loop stops. In "a\n  b" the
  // second line starts at 2, and "b" is found as number 2.
  for (std::size_t start = 0; start <= program.size(); ++number) {
    std::size_t end = program.find('\n', start);
    if (end == std::string::npos)
      end = program.size();
    const std::string_view line = std::string_view(program).substr(start, end - start);
    // On a blank line find_first_not_of gives npos, and substr throws for a start beyond the end,
    // so the start is capped at the line's size. The rest of the line must equal the code in full;
    // a line that merely begins with it does not match.
    if (line.substr(std::min(line.find_first_not_of(' '), line.size())) == code)
      return number;
    start = end + 1;
  }
  return 0;
}

TEST(CompileModel, StatementsAreFoundByTheProgramLinesTheyWrote) {
  const std::string model = "{int} S = {1, 2};\ndvar float+ x[S];\nminimize sum(s in S) x[s];\n"
                            "subject to {\n  lim: x[1] >= 1;\n  forall(i in S) {\n"
                            "    x[i] <= 5;\n    row: x[i] >= 0;\n  }\n}\n";
  struct Found {
    const char* code;
    int model_line; // 0: no statement wrote the line
  };
  // The last two entries are lines the generator writes for every model, such as the call that
  // starts the solver. No statement stands behind them, so their lookup must give a null pointer.
  const Found table[] = {
      {"model.setObjective(gp.quicksum(x[s] for s in S), GRB.MINIMIZE)", 3},
      {"model.addConstr(x[1] >= 1, name='lim')", 5},
      {"for i in S:", 6},
      {"model.addConstr(x[i] <= 5, name='c1_i_0')", 7},
      {"model.addConstr(x[i] >= 0, name=('row' + '[' + ','.join(str(v) for v in [i]) + ']'))", 8},
      {"model = gp.Model('OPLModel')", 0},
      {"model.optimize()", 0},
  };
  // The scipy program has the inlined layer in front, so the same statement sits on a higher line
  // number there. Running both choices checks that the lookup takes this shift into account.
  for (const SolverChoice solver : kSolverChoices) {
    const CompiledModel compiled = OPLCompiler().compile_model(model, std::nullopt, solver);
    for (const Found& c : table) {
      const std::size_t line = line_reading(compiled.program, c.code);
      // Stops the test when the text is not found, since 0 is not a line number and looking it up
      // would say nothing about the mapping.
      ASSERT_NE(line, 0u) << solver_name(solver) << ": " << c.code;
      const Value* statement = compiled.statement_on_line(line);
      if (c.model_line == 0) {
        EXPECT_EQ(statement, nullptr) << solver_name(solver) << ": " << c.code;
        continue;
      }
      // This has to be fatal, because the next check reads through the pointer.
      ASSERT_NE(statement, nullptr) << solver_name(solver) << ": " << c.code;
      EXPECT_EQ(statement->get("lineno"), Value(c.model_line))
          << solver_name(solver) << ": " << c.code;
    }
  }
}

// Two ways of reading a name are held to the same answers: parse_solver_choice gives an empty
// optional for an unknown name, and solver_choice_of throws ValueError. Names must match exactly,
// so a capital letter or a trailing space makes a name unknown.
TEST(SolverChoiceNames, ReadBackAsTheirChoiceAndNoOtherNameIsOne) {
  const std::pair<std::string_view, SolverChoice> named[] = {{"gurobi", SolverChoice::gurobi},
                                                             {"scipy", SolverChoice::scipy}};
  for (const auto& [name, choice] : named) {
    EXPECT_EQ(solver_name(choice), name);
    EXPECT_EQ(parse_solver_choice(name), choice) << name;
    EXPECT_EQ(solver_choice_of(name), choice) << name;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal, so "gurobi\0"sv has 7 characters, the last one
  // a null. Made from a plain C string it would end at the null and read as the valid name.
  for (const std::string_view other : {"cplex"sv, ""sv, "Gurobi"sv, "scipy "sv, "gurobi\0"sv}) {
    EXPECT_EQ(parse_solver_choice(other), std::nullopt) << other;
    EXPECT_THROW(solver_choice_of(other), ValueError) << other;
  }
  try {
    solver_choice_of("cplex");
    FAIL() << "no error";
  } catch (const ValueError& error) {
    EXPECT_STREQ(error.what(), "Unknown solver 'cplex': choose \"gurobi\" or \"scipy\".");
  }
}

// Computed scalars stand in the program as their values, and bound variables as data does.
TEST(CompileModel, ComputedParametersAreWrittenAsTheirValues) {
  const std::string model = std::string(kWeights) + "int n = card(S);\n"
                                                    "float total = sum(s in S) w[s];\n"
                                                    "float top = max(s in S) w[s];\n"
                                                    "float low = min(s in S: s != \"b\") w[s];\n"
                                                    "float mid = (top + low) / 2 - 0.25 * total;\n"
                                                    "dvar float y in 0..top;\n"
                                                    "dvar float z in 0..top;\n"
                                                    "maximize y + z;\n"
                                                    "subject to {\n  y >= mid => z <= low;\n}";
  try {
    OPLCompiler().compile_model(model, std::string("S = {\"a\", \"b\", \"c\"};\nw = [4, 9, 1];"));
    FAIL() << "card is not supported";
  } catch (const SemanticError& error) {
    EXPECT_EQ(error.lineno(), 3);
  }
  std::string supported = model;
  // Removes the 17 characters of the card line, its newline included, so no empty line stays
  // behind.
  supported.replace(supported.find("int n = card(S);\n"), 17, "");
  const CompiledModel compiled = OPLCompiler().compile_model(
      supported, std::string("S = {\"a\", \"b\", \"c\"};\nw = [4, 9, 1];"), SolverChoice::gurobi);
  // With w = 4, 9, 1 for a, b, c: total is 14, top is 9, and low leaves out b and is 1. Then mid =
  // (9 + 1) / 2 - 0.25 * 14 = 5 - 3.5 = 1.5. The newlines around each text require a whole line
  // without an indent, so "total = 14" would not be satisfied by "total = 14.5".
  for (const char* line : {"total = 14", "top = 9", "low = 1", "mid = 1.5"})
    EXPECT_NE(compiled.program.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  // The consequent's big-M is top - low from the computed values.
  EXPECT_NE(compiled.program.find("z - low <= 0 + 8.00001 * (1 - implication_flag_c0)"),
            std::string::npos)
      << compiled.program;
}

TEST(CompileModel, SyntaxErrorsKeepTheirLine) {
  try {
    OPLCompiler().compile_model("dvar float+ x;\nminimize x\nsubject to {}", std::nullopt);
    FAIL() << "no error";
  } catch (const ParserError& error) {
    EXPECT_EQ(error.lineno(), 3);
  }
  try {
    OPLCompiler().compile_model("int n = ...;\ndvar float+ x;\nminimize x;",
                                std::string("n = 1;\nn = 2;"));
    FAIL() << "no error";
  } catch (const ParserError& error) {
    EXPECT_EQ(error.lineno(), 2);
  }
}

// Passing no data does not skip the check for missing values: a parameter that asks for one with
// "= ..." is refused just as it is with an empty data text.
TEST(CompileModel, MissingDataWithoutDataTextIsASemanticError) {
  EXPECT_THROW(
      OPLCompiler().compile_model("int n = ...;\ndvar float+ x;\nminimize x;", std::nullopt),
      SemanticError);
}

} // namespace
} // namespace zendro
