// End-to-end solves: the fixtures of tests/models/e2e, boundary and logic go through
// OPLCompiler::compile_model (parser, data checks, generator), Python and HiGHS, and each answer
// is judged against the optimum its manifest records (derived independently) and by the
// oracle, which shares no code with the generator. A fixture that does not compile, the
// generator's refusals included, is a failure. All fixture programs run in one Python process;
// the command-line tests start a few more.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/e2e/fixtures.hpp"
#include "tests/e2e/oracle.hpp"
#include "tests/program_batch.hpp"
#include "zendro/compiler/opl_compiler.hpp"
#include "zendro/compiler/solve.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/values/value_codec.hpp"

namespace e2e {
namespace {

using zendro::Value;

const std::filesystem::path kModels = KELVANE_MODELS_DIR;
// Bounds one solve, not the whole batch: batch_program sets it for the programs, and SolveEntry
// passes it to solve().
constexpr double kTimeLimitSeconds = 60;
// Folders of tests/models whose manifest.json lists fixtures with their expected answers.
const char* const kFolders[] = {"e2e", "boundary", "logic"};

// One fixture: a manifest entry of one folder.
struct Case {
  std::string folder;
  // The tests read "name", "model", "data" (None for a model without data) and "status";
  // "objective" is read only when the status is OPTIMAL.
  Value entry;
  // The folder is part of the key so that fixtures of the same name in two folders stay apart. The
  // same key names the compiled entry, the program in the batch and its record.
  std::string key() const { return folder + "/" + entry["name"].as_str(); }
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Failure output then shows the key, not the bytes of the object.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.key();
}

// Evaluated once to instantiate the suite and again by Batch::run. Both readings must give the
// same keys, since a test looks its fixture up with at(), which throws for a key that is absent.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* folder : kFolders) {
    for (const Value& entry : manifest_entries(folder))
      cases.push_back({folder, entry});
  }
  return cases;
}

// `key` is the manifest field that holds a file name, "model" or "data"; the name is taken
// relative to the fixture's own folder.
std::filesystem::path file_of(const Case& c, const char* key) {
  return kModels / c.folder / c.entry[key].as_str();
}

// One fixture compiled in this process, or why it did not compile.
struct Compiled {
  std::optional<zendro::CompiledModel> compiled;
  std::string error;
};

// Turns an exception into text, so one fixture that does not compile fails its own test and the
// others still get into the batch. On failure `compiled` is empty and `error` says why.
Compiled compile_text(const std::string& model, const std::optional<std::string>& data) {
  try {
    return {zendro::OPLCompiler().compile_model(model, data, zendro::SolverChoice::gurobi), {}};
  } catch (const zendro::PyError& error) {
    // Handlers are tried in order, so this one stands ahead of the general one to keep the type
    // name in the message.
    return {std::nullopt, error.type_name() + ": " + error.what()};
  } catch (const std::exception& error) {
    return {std::nullopt, error.what()};
  }
}

Compiled compile(const Case& c) {
  std::optional<std::string> data;
  // A fixture without data passes nullopt, which is not the same as passing the text of an empty
  // data file.
  if (!c.entry["data"].is_none())
    data = read_text(file_of(c, "data"));
  return compile_text(read_text(file_of(c, "model")), data);
}

// The batch of the compiled fixtures' programs, under their keys, each solve under the time
// limit.
std::string batch_program(const std::map<std::string, Compiled>& compiled) {
  test_support::NamedPrograms programs;
  // Entries that failed to compile are left out and so get no record. A test must check `compiled`
  // before it reads the record under that key.
  for (const auto& [key, entry] : compiled) {
    if (entry.compiled)
      programs.emplace_back(key, entry.compiled->program);
  }
  // The limit is set on the gurobipy module and not on a model, so the text of the generated
  // programs stays as the compiler wrote it.
  return test_support::program_batch(programs, "import gurobipy\ngurobipy.setParam('TimeLimit', " +
                                                   zendro::float_repr(kTimeLimitSeconds) + ")\n");
}

// The results records of the compiled programs, by key, from one Python process. The run as
// a whole has no time limit of its own: a limit for one solve would stop a batch of them on a
// busy machine.
Value run_batch(const std::map<std::string, Compiled>& compiled, const char* program_name) {
  zendro::RunOptions options;
  // Differs from the gurobi choice given when compiling: that one decided the program text, which
  // is written for gurobipy, while this run is set up for the scipy solver.
  options.solver = zendro::SolverChoice::scipy;
  options.program_name = program_name;
  return zendro::run_python_program(batch_program(compiled), options).results_container;
}

// Every fixture compiled, and every compiled program run, once for the whole test binary.
struct Batch {
  // Holds failed fixtures too, with their error text; `records` covers just those that compiled.
  std::map<std::string, Compiled> compiled;
  Value records;

  // The local static is built on the first call and shared by the tests after it. Running a single
  // fixture through a filter therefore still compiles and runs the whole batch. If run() throws,
  // the static stays unbuilt and the next call tries again.
  static const Batch& get() {
    static const Batch batch = run();
    return batch;
  }

private:
  static Batch run() {
    Batch batch;
    // emplace keeps the first entry when a key occurs twice, so keys have to be unique for each
    // case to be judged on its own model.
    for (const Case& c : all_cases())
      batch.compiled.emplace(c.key(), compile(c));
    batch.records = run_batch(batch.compiled, "fixtures.py");
    return batch;
  }
};

class SolvedFixture : public ::testing::TestWithParam<Case> {};

// The solution is not compared with a listed point, because a model may have several optimal ones.
// Instead the reported objective must equal the manifest's, the point must pass the oracle's
// check, and the oracle's own objective for that point must equal the reported one.
TEST_P(SolvedFixture, MatchesItsOptimumAndSatisfiesTheOracle) {
  const Case& c = GetParam();
  const Batch& batch = Batch::get();
  const Compiled& compiled = batch.compiled.at(c.key());
  // Has to come before the record is read: a fixture that did not compile was never run. The
  // assertion ends this test alone, with the compile error as its message.
  ASSERT_TRUE(compiled.compiled) << compiled.error;
  const Value record = batch.records[c.key()];
  // The text after << is evaluated only when the assertion fails, so "error" is not looked up in a
  // record that lacks it.
  ASSERT_FALSE(record.contains("error")) << record["error"].str();

  ASSERT_EQ(record["status"], c.entry["status"]);
  // Without an optimum there is no objective or point to judge, so the test ends here, after
  // making sure that the record does not offer a solution.
  if (c.entry["status"] != Value("OPTIMAL")) {
    EXPECT_FALSE(record.contains("solution"));
    return;
  }
  const double objective = record["objective_value"].as_double();
  EXPECT_TRUE(same_objective(objective, c.entry["objective"].as_double())) << objective;

  // The oracle works from the parsed model and data kept by the compile step, not from the
  // generated program, so a fault in the generated text cannot carry over into the judgement.
  const Oracle oracle(compiled.compiled->model, compiled.compiled->data);
  for (const Violation& violation : oracle.check(record["solution"]))
    ADD_FAILURE() << to_string(violation);
  // Catches a record whose objective does not belong to its own point, which neither the
  // comparison with the manifest nor the feasibility check would show.
  EXPECT_TRUE(same_objective(oracle.objective(record["solution"]), objective));
}

INSTANTIATE_TEST_SUITE_P(Manifests, SolvedFixture, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and wants them unique, so the folder is joined with "_" and not with
                           // the "/" of key(). Names in the manifests have to keep to the same
                           // characters.
                           return info.param.folder + "_" + info.param.entry["name"].as_str();
                         });

// ---- every data shape the data section reads ---------------------------------------------

// One `.dat` form with a declaration it matches, and the solution it must give: every variable
// is held at the datum under its own key, so a value read under a wrong key shows.
struct DataShape {
  // Serves as the key in the batch and as the trace text, so it must be unique in the table: a
  // second shape of the same name would replace the first one's compiled entry.
  const char* name;
  // May be the declaration of `v` alone; shape_model then adds the variable, objective and
  // constraint.
  const char* model;
  const char* data;
  // An object from variable name to value, with the names spelled as they appear in the solution
  // record.
  const char* solution; // JSON
};

// Maximizing the plain sum drives each x to its own upper bound, since no constraint ties two of
// them together. The solution thus repeats the data cell by cell. The variables are float+, so a
// negative datum would make the model infeasible.
constexpr const char* kBySetAndRange =
    "{string} S = ...;\nrange R = 1..3;\nfloat c[S][R] = ...;\ndvar float+ x[S][R];\n"
    "maximize sum(s in S, r in R) x[s][r];\nsubject to { forall(s in S, r in R) x[s][r] <= "
    "c[s][r]; }\n";
constexpr const char* kBySet = "{string} S = ...;\nfloat p[S] = ...;\ndvar float+ x[S];\n"
                               "maximize sum(s in S) x[s];\nsubject to { forall(s in S) x[s] <= "
                               "p[s]; }\n";
constexpr const char* kByTwoSets =
    "{string} S = ...;\n{string} T = ...;\nfloat d[S][T] = ...;\ndvar float+ x[S][T];\n"
    "maximize sum(s in S, t in T) x[s][t];\nsubject to { forall(s in S, t in T) x[s][t] <= "
    "d[s][t]; }\n";
// Here x is a plain float, without the lower bound of zero, so that a negative datum such as v =
// -2 still has the solution x = -2.
constexpr const char* kScalarBound = "dvar float x;\nmaximize x;\nsubject to { x <= v; }\n";
// Shared by the three shapes that write the same table in different ways. The six values all
// differ, so a swapped row or column changes the solution.
constexpr const char* kAtoC = R"({"x[a,1]": 1, "x[a,2]": 2, "x[a,3]": 3, "x[b,1]": 4,
                                  "x[b,2]": 5, "x[b,3]": 6})";

// Where a bound is computed, the numbers tell the fields apart: arc <1, 2> gives 1 + 10 * 2 = 21
// and <2, 3> gives 2 + 10 * 3 = 32, while swapped fields would give 12 and 23. In
// tuple_array_rows, <1, 2, 3.5> gives 3.5 + 1 = 4.5.
const std::vector<DataShape>& data_shapes() {
  // Several shapes list their data in another order than the set does, such as "c", "a", "b" for S
  // = {"a", "b", "c"}, so reading by position gives wrong values. A tuple that is the only index
  // is spelled flat, as in f[1,2]; beside a second index it keeps its parentheses, as in y[('a',
  // 'b'),p].
  static const std::vector<DataShape> shapes = {
      {"int", "int v = ...;\n", "v = -2;", R"({"x": -2})"},
      {"float", "float v = ...;\n", "v = 1e-3;", R"({"x": 0.001})"},
      {"text",
       "{string} S = {\"abc\", \"d\"};\nstring s = ...;\ndvar float+ x[S];\nmaximize sum(i in "
       "S) x[i];\nsubject to { x[s] <= 5; forall(i in S) x[i] <= 7; }\n",
       "s = \"abc\";", R"({"x[abc]": 5, "x[d]": 7})"},
      {"bool", "boolean b = ...;\ndvar float x;\nmaximize x;\nsubject to { x <= 4 + 3 * b; }\n",
       "b = true;", R"({"x": 7})"},
      {"list",
       "range R = 1..3;\nfloat c[R] = ...;\ndvar float+ x[R];\nmaximize sum(r in R) x[r];\n"
       "subject to { forall(r in R) x[r] <= c[r]; }\n",
       "c = [10, 12.5, 9];", R"({"x[1]": 10, "x[2]": 12.5, "x[3]": 9})"},
      {"nested_lists", kBySetAndRange, "S = {\"a\", \"b\"};\nc = [[1, 2, 3], [4, 5, 6]];", kAtoC},
      {"key_row_pairs", kBySetAndRange,
       "S = {\"a\", \"b\"};\nc = [[\"b\", [4, 5, 6]], [\"a\", [1, 2, 3]]];", kAtoC},
      {"flat_key_values", kBySet,
       "S = {\"a\", \"b\", \"c\"};\np = [\"c\", 3, \"a\", 1, \"b\", 2.5];",
       R"({"x[a]": 1, "x[b]": 2.5, "x[c]": 3})"},
      {"sets_of_scalars",
       "{string} S = ...;\n{int} K = ...;\ndvar float+ x[S][K];\nmaximize sum(s in S, k in K) "
       "x[s][k];\nsubject to { forall(s in S, k in K) x[s][k] <= k; }\n",
       "S = {\"North\", \"South\"};\nK = {1, 3};",
       R"({"x[North,1]": 1, "x[North,3]": 3, "x[South,1]": 1, "x[South,3]": 3})"},
      {"set_of_tuples",
       "tuple arc { int i; int j; }\n{arc} Arcs = ...;\ndvar float+ f[Arcs];\nmaximize sum(a in "
       "Arcs) f[a];\nsubject to { forall(a in Arcs) f[a] <= a.i + 10 * a.j; }\n",
       "Arcs = {<1, 2>, <2, 3>};", R"({"f[1,2]": 21, "f[2,3]": 32})"},
      {"tuple_array_rows",
       "tuple edge { int i; int j; float c; }\n{string} E = ...;\nedge arcs[E] = ...;\ndvar "
       "float+ f[E];\nmaximize sum(e in E) f[e];\nsubject to { forall(e in E) f[e] <= arcs[e].c "
       "+ arcs[e].i; }\n",
       "E = {\"u\", \"v\"};\narcs = [<1, 2, 3.5>, <2, 3, 1.0>];", R"({"f[u]": 4.5, "f[v]": 3})"},
      {"map_by_labels", kBySet, "S = {\"a\", \"b\"};\np = #[\"b\": 20, \"a\": 10]#;",
       R"({"x[a]": 10, "x[b]": 20})"},
      {"map_by_tuples", kByTwoSets,
       "S = {\"a\", \"b\"};\nT = {\"x\", \"y\"};\nd = #[<\"a\", \"x\">: 1.5, <\"b\", \"y\">: 2, "
       "<\"a\", \"y\">: 30, <\"b\", \"x\">: 400]#;",
       R"({"x[a,x]": 1.5, "x[a,y]": 30, "x[b,x]": 400, "x[b,y]": 2})"},
      {"rows_by_tuples",
       "tuple Arc { string o; string d; }\n{Arc} A = ...;\n{string} T = ...;\nfloat f[A][T] = "
       "...;\ndvar float+ y[A][T];\nmaximize sum(a in A, t in T) y[a][t];\nsubject to { "
       "forall(a in A, t in T) y[a][t] <= f[a][t]; }\n",
       "A = {<\"a\", \"b\">, <\"b\", \"c\">};\nT = {\"p\", \"q\"};\nf = #[<\"b\", \"c\">: [7, 8], "
       "<\"a\", \"b\">: [5, 6]]#;",
       R"({"y[('a', 'b'),p]": 5, "y[('a', 'b'),q]": 6, "y[('b', 'c'),p]": 7,
           "y[('b', 'c'),q]": 8})"},
      {"nested_maps", kBySetAndRange,
       "S = {\"a\", \"b\"};\nc = #[\"a\": [1, 2, 3], \"b\": #[1: 4, 3: 6, 2: 5]#]#;", kAtoC},
  };
  return shapes;
}

std::string shape_model(const DataShape& shape) {
  const std::string model = shape.model;
  // Only the shapes "int" and "float" lack a dvar and get the scalar bound; the others bring a
  // complete model.
  return model.find("dvar") == std::string::npos ? model + kScalarBound : model;
}

TEST(DataShapes, EachSolvesWithEveryValueUnderItsKey) {
  std::map<std::string, Compiled> compiled;
  // All shapes are compiled before anything runs, so a single Python process serves the whole
  // table.
  for (const DataShape& shape : data_shapes())
    compiled[shape.name] = compile_text(shape_model(shape), std::string(shape.data));
  const Value records = run_batch(compiled, "data_shapes.py");
  for (const DataShape& shape : data_shapes()) {
    SCOPED_TRACE(shape.name);
    const Compiled& entry = compiled.at(shape.name);
    // A failed ASSERT leaves the whole test, so the shapes after it go unchecked in that run; a
    // wrong value further down is an EXPECT and lets the loop go on.
    ASSERT_TRUE(entry.compiled) << entry.error;
    const Value record = records[shape.name];
    ASSERT_FALSE(record.contains("error")) << record["error"].str();
    ASSERT_EQ(record["status"], Value("OPTIMAL"));
    const Value expected = zendro::decode(shape.solution);
    // Equal sizes, together with the lookup of each expected key below, mean that the two key sets
    // are the same, so a surplus variable fails as well.
    ASSERT_EQ(record["solution"].size(), expected.size()) << record["solution"].repr();
    for (const auto& [key, value] : expected.as_dict()) {
      ASSERT_TRUE(record["solution"].contains(key)) << key.str();
      // Both sides are read as doubles, because the JSON writes whole values such as 5 as
      // integers.
      EXPECT_TRUE(same_objective(record["solution"][key].as_double(), value.as_double()))
          << key.str();
    }
  }
}

// A range given in the data has no declaration to match: the model's `range R = ...;` is
// refused with the way to write it.
TEST(DataShapes, RangeFromTheDataIsRefusedAtItsDeclaration) {
  // Calls the compiler directly and not through compile_text, which would reduce the exception to
  // text and lose its line number.
  try {
    zendro::OPLCompiler().compile_model("range R = ...;\ndvar float+ x[R];\nminimize sum(r in "
                                        "R) x[r];\n",
                                        std::string("R = 1..4;"), zendro::SolverChoice::gurobi);
    FAIL() << "range from the data accepted";
  } catch (const zendro::SyntaxError& error) {
    EXPECT_NE(std::string(error.what()).find("Range 'R' declared as external"), std::string::npos)
        << error.what();
    // The declaration is the first line of the model text, so the error has to point at the model
    // and not just at the data.
    EXPECT_EQ(error.lineno(), 1);
  }
}

// ---- sums written out term by term ------------------------------------------------------

// maximize 1 x[1] + 2 x[2] + ... + n x[n] - x[1] over booleans with at most `chosen` of them
// set, every term written out: the optimum takes the `chosen` largest coefficients, n down to
// n - chosen + 1 (x[1]'s coefficient is 0).
std::string written_out_model(int terms, int chosen) {
  // For terms = 3 and chosen = 1 the objective reads "maximize 1 * x[1] + 2 * x[2] + 3 * x[3] -
  // x[1]" and the constraint "x[1] + x[2] + x[3] <= 1". The variable x[1] occurs twice in the
  // objective, so its two coefficients have to be added up, to 1 - 1 = 0.
  std::string objective = "maximize ";
  std::string count = "  ";
  for (int i = 1; i <= terms; ++i) {
    const std::string x = "x[" + std::to_string(i) + "]";
    objective += (i > 1 ? " + " : "") + std::to_string(i) + " * " + x;
    count += (i > 1 ? " + " : "") + x;
  }
  return "range R = 1.." + std::to_string(terms) + ";\ndvar boolean x[R];\n" + objective +
         " - x[1];\nsubject to {\n" + count + " <= " + std::to_string(chosen) + ";\n}\n";
}

TEST(WrittenOutSums, SolveToTheirKnownOptima) {
  std::map<std::string, Compiled> compiled;
  std::map<std::string, double> optimum;
  for (const int terms : {300, 5000}) {
    // Integer division: 300 terms give 100 chosen, 5000 give 1666. As `chosen` stays below
    // `terms`, x[1] with its zero coefficient is not needed for the optimum.
    const int chosen = terms / 3;
    const std::string name = "terms_" + std::to_string(terms);
    // A compile error escapes as an exception and fails the test at once, so each entry in the map
    // holds a model and the loop below may dereference it unchecked.
    compiled[name] = {zendro::OPLCompiler().compile_model(written_out_model(terms, chosen),
                                                          std::nullopt,
                                                          zendro::SolverChoice::gurobi),
                      {}};
    // The sum of the k largest of 1..n is k * n - k * (k - 1) / 2. For n = 300 and k = 100 that is
    // 30000 - 4950 = 25050, the sum of 201 to 300.
    optimum[name] = double(chosen) * terms - double(chosen) * (chosen - 1) / 2;
  }
  const Value records = run_batch(compiled, "written_out.py");
  for (const auto& [name, entry] : compiled) {
    SCOPED_TRACE(name);
    const Value record = records[name];
    ASSERT_FALSE(record.contains("error")) << record["error"].str();
    ASSERT_EQ(record["status"], Value("OPTIMAL"));
    const double objective = record["objective_value"].as_double();
    EXPECT_TRUE(same_objective(objective, optimum[name])) << objective;
    const Oracle oracle(entry.compiled->model, entry.compiled->data);
    // The optimum alone would not show a point that breaks the limit or is not boolean, so the
    // point is checked as well.
    EXPECT_TRUE(oracle.check(record["solution"]).empty());
    EXPECT_TRUE(same_objective(oracle.objective(record["solution"]), objective));
  }
}

// ---- solve() and the command line --------------------------------------------------------

std::string model_path(const char* name) {
  // The name is the file stem, shared by a fixture's .mod and .dat in the e2e folder.
  return (kModels / "e2e" / (std::string(name) + ".mod")).string();
}

std::string data_path(const char* name) {
  return (kModels / "e2e" / (std::string(name) + ".dat")).string();
}

TEST(SolveEntry, ReturnsTheRecordWithItsMessage) {
  zendro::SolveOptions options;
  options.time_limit_seconds = kTimeLimitSeconds;
  const Value record =
      zendro::solve(model_path("transport_classic"), data_path("transport_classic"),
                    zendro::SolverChoice::scipy, options);
  EXPECT_EQ(record["status"], Value("OPTIMAL"));
  EXPECT_TRUE(same_objective(record["objective_value"].as_double(), 153.675));
  EXPECT_EQ(record["solution"].size(), 6u);
  EXPECT_TRUE(record["stats"].contains("Runtime"));
  EXPECT_EQ(record["message"], Value("Optimal solution found."));
  // The position counts as well as the content: the message must be the last key, just as the
  // command line's text form is expected to end with it.
  EXPECT_EQ(record.as_dict().keys().back(), Value("message"));
}

zendro::ProcessResult run_zendro(const std::vector<std::string>& args) {
  zendro::ProcessSpec spec;
  spec.argv = {ZENDRO_CLI};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // PYTHONUTF8=1 turns on Python's UTF-8 mode, so the encoding used does not depend on the locale
  // of the machine that runs the tests.
  spec.env = zendro::environment_with("PYTHONUTF8", "1");
  // Has to stay well above the --time-limit values the tests pass, 10 and 30 seconds, because it
  // also covers compiling and starting Python.
  spec.timeout = std::chrono::seconds(120);
  return zendro::run_process(spec);
}

class Cli : public ::testing::Test {
protected:
  // Stands in where the command line takes a data file but the model needs none, or where missing
  // data is the point of the test. Opening the stream creates the file, and the temporary closes
  // it at the end of the statement, before the path is returned.
  std::string empty_data() const {
    const std::string path = (folder_.path() / "empty.dat").string();
    std::ofstream(path, std::ios::binary).flush();
    return path;
  }
  std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

private:
  // GoogleTest builds a new fixture object for each test, so each has a folder of its own and file
  // names need not differ between tests.
  zendro::TempFolder folder_{"zendro-cli-test-"};
};

TEST_F(Cli, SolvePrintsTheRecordAsText) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("diet_lp"), empty_data(), "--solver", "scipy"});
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  // Fixes the order of the opening lines but not the objective's value; the searches below fix the
  // layout of the sections in the same way.
  EXPECT_TRUE(run.out.starts_with("Solver: scipy\nStatus: OPTIMAL\nObjective: ")) << run.out;
  EXPECT_NE(run.out.find("\nSolution:\n  x: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n  y: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nSolver Statistics:\n  MIPGap: None\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("Message: Optimal solution found.\n")) << run.out;
}

TEST_F(Cli, SolvePrintsTheRecordAsJson) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("infeasible_lp"), empty_data(), "--solver", "scipy", "--json",
                  "--time-limit", "30"});
  // An infeasible model is an answer and not a failure, so the exit code is 0; compare
  // SolveFailureExitsOne.
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  // Compares the whole record, so a solution, an objective or statistics beside these two keys
  // would fail the test.
  EXPECT_EQ(zendro::decode(run.out),
            Value::dict({{"status", "INFEASIBLE"}, {"message", "Model is infeasible."}}));
}

// The model cannot be solved in any reasonable time; the limit leaves ample room to compile it.
// Its slacks make every choice of the binaries a point, which the search holds from its start:
// the record gives it, and its objective, with the status.
TEST_F(Cli, TimeLimitEndsTheSearchWithItsStatusAndThePointFound) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("market_split"), data_path("market_split"), "--solver",
                  "scipy", "--json", "--time-limit", "10"});
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  const Value record = zendro::decode(run.out);
  EXPECT_EQ(record["status"], Value("OPTIMIZATION_STATUS_9"));
  EXPECT_EQ(record["message"], Value("Time limit reached before an optimal solution was found."));
  ASSERT_TRUE(record.contains("solution")) << run.out;
  EXPECT_EQ(record["solution"].size(), 40u);
  // The child process hands back only the record, so the model and data are compiled again here to
  // give the oracle something to judge by.
  const zendro::CompiledModel compiled =
      zendro::compile_files(model_path("market_split"), data_path("market_split"));
  const Oracle oracle(compiled.model, compiled.data);
  for (const Violation& violation : oracle.check(record["solution"]))
    ADD_FAILURE() << to_string(violation);
  // No known optimum is used, since the search was cut short: the reported objective only has to
  // be that of the reported point.
  EXPECT_TRUE(
      same_objective(oracle.objective(record["solution"]), record["objective_value"].as_double()));
}

TEST_F(Cli, SolveFailureExitsOne) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("transport_classic"), empty_data(), "--solver", "scipy"});
  EXPECT_TRUE(run.exited_with(1)) << run.describe_end();
  // Nothing may reach standard output on failure, so a caller that reads the record from there
  // does not get a partial one; the reason goes to standard error.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Set 'Plants' declared in .mod but not found in .dat file."),
            std::string::npos)
      << run.err;
}

// Pairs that must differ, with no pair given in the data or in the model.
TEST_F(Cli, SolvesOverAnEmptySetOfTuples) {
  // The first model takes its empty set from its data file; the second has it in the model text
  // and gets a data file with nothing in it.
  const std::pair<const char*, std::string> runs[] = {
      {"empty_apart_data", data_path("empty_apart_data")},
      {"empty_apart_inline", empty_data()},
  };
  for (const auto& [model, data] : runs) {
    SCOPED_TRACE(model);
    const zendro::ProcessResult run =
        run_zendro({"solve", model_path(model), data, "--solver", "scipy", "--json"});
    ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
    const Value record = zendro::decode(run.out);
    EXPECT_EQ(record["status"], Value("OPTIMAL"));
    EXPECT_TRUE(same_objective(record["objective_value"].as_double(), 2)) << run.out;
  }
}

TEST_F(Cli, ExportedScipyProgramRunsWithPythonAlone) {
  const std::string program = file("transport_scipy.py");
  const zendro::ProcessResult exported =
      run_zendro({"export", model_path("transport_classic"), data_path("transport_classic"),
                  "--solver", "scipy", "-o", program});
  ASSERT_TRUE(exported.exited_with(0)) << exported.describe_end() << exported.err;

  zendro::ProcessSpec python;
  // The -P option keeps Python from putting the script's folder at the front of sys.path, so a
  // module lying beside the program is not picked up that way.
  python.argv = {"/usr/bin/python3", "-P", program};
  python.env = zendro::environment_with("PYTHONUTF8", "1");
  // Runs in the temporary folder, so a relative path in the program would not reach the files in
  // the directory the tests were started from.
  python.cwd = std::filesystem::path(program).parent_path();
  python.timeout = std::chrono::seconds(120);
  const zendro::ProcessResult ran = zendro::run_process(python);
  ASSERT_TRUE(ran.exited_with(0)) << ran.describe_end() << ran.err;
  EXPECT_NE(ran.out.find("Optimal solution found:"), std::string::npos) << ran.out;
  // Matches a prefix of the optimum 153.675 that SolveEntry expects, so the number of decimals
  // printed after 153.67 does not matter.
  EXPECT_NE(ran.out.find("Objective value: 153.67"), std::string::npos) << ran.out;
}

} // namespace
} // namespace e2e
