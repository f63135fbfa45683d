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
#include "zendro/opl_compiler.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/temp_folder.hpp"
#include "zendro/python/python_runner.hpp"
#include "zendro/solve.hpp"
#include "zendro/values/value_codec.hpp"

namespace e2e {
namespace {

using zendro::Value;

const std::filesystem::path kModels = KELVANE_MODELS_DIR;
constexpr double kTimeLimitSeconds = 60;
// Folders of tests/models whose manifest.json lists fixtures with their expected answers.
const char* const kFolders[] = {"e2e", "boundary", "logic"};

// One fixture: a manifest entry of one folder.
struct Case {
  std::string folder;
  Value entry;
  std::string key() const { return folder + "/" + entry["name"].as_str(); }
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.key();
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* folder : kFolders) {
    for (const Value& entry : manifest_entries(folder))
      cases.push_back({folder, entry});
  }
  return cases;
}

std::filesystem::path file_of(const Case& c, const char* key) {
  return kModels / c.folder / c.entry[key].as_str();
}

// One fixture compiled in this process, or why it did not compile.
struct Compiled {
  std::optional<zendro::CompiledModel> compiled;
  std::string error;
};

Compiled compile(const Case& c) {
  try {
    std::optional<std::string> data;
    if (!c.entry["data"].is_none())
      data = read_text(file_of(c, "data"));
    return {zendro::OPLCompiler().compile_model(read_text(file_of(c, "model")), data, "gurobi"),
            {}};
  } catch (const zendro::PyError& error) {
    return {std::nullopt, error.type_name() + ": " + error.what()};
  } catch (const std::exception& error) {
    return {std::nullopt, error.what()};
  }
}

// A program that runs each fixture's program in a namespace of its own and keeps each
// results record, or the traceback of its failure, under the fixture's key.
std::string batch_program(const std::map<std::string, Compiled>& compiled) {
  std::string text = "import traceback\n_programs = [\n";
  for (const auto& [key, entry] : compiled) {
    if (entry.compiled)
      text += "    (" + zendro::str_repr(key) + ", " + zendro::str_repr(entry.compiled->program) +
              "),\n";
  }
  text +=
      "]\n"
      "for _name, _text in _programs:\n"
      "    _container = {}\n"
      "    try:\n"
      "        exec(compile(_text, _name + '.py', 'exec'),\n"
      "             {'__name__': '__main__', 'results_container': _container})\n"
      "        results_container[_name] = _container['gurobi_output']\n"
      "    except Exception as _error:\n"
      "        results_container[_name] = {'error': ''.join(traceback.format_exception(_error))}\n";
  return text;
}

// Every fixture compiled, and every compiled program run, once for the whole test binary.
struct Batch {
  std::map<std::string, Compiled> compiled;
  Value records;

  static const Batch& get() {
    static const Batch batch = run();
    return batch;
  }

private:
  static Batch run() {
    Batch batch;
    for (const Case& c : all_cases())
      batch.compiled.emplace(c.key(), compile(c));
    zendro::RunOptions options;
    options.solver = "scipy";
    options.time_limit = kTimeLimitSeconds;
    options.program_name = "fixtures.py";
    batch.records =
        zendro::run_python_program(batch_program(batch.compiled), options).results_container;
    return batch;
  }
};

class SolvedFixture : public ::testing::TestWithParam<Case> {};

TEST_P(SolvedFixture, MatchesItsOptimumAndSatisfiesTheOracle) {
  const Case& c = GetParam();
  const Batch& batch = Batch::get();
  const Compiled& compiled = batch.compiled.at(c.key());
  ASSERT_TRUE(compiled.compiled) << compiled.error;
  const Value record = batch.records[c.key()];
  ASSERT_FALSE(record.contains("error")) << record["error"].str();

  ASSERT_EQ(record["status"], c.entry["status"]);
  if (c.entry["status"] != Value("OPTIMAL")) {
    EXPECT_FALSE(record.contains("solution"));
    return;
  }
  const double objective = record["objective_value"].as_double();
  EXPECT_TRUE(same_objective(objective, c.entry["objective"].as_double())) << objective;

  const Oracle oracle(compiled.compiled->model, compiled.compiled->data);
  for (const Violation& violation : oracle.check(record["solution"]))
    ADD_FAILURE() << to_string(violation);
  EXPECT_TRUE(same_objective(oracle.objective(record["solution"]), objective));
}

INSTANTIATE_TEST_SUITE_P(Manifests, SolvedFixture, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           return info.param.folder + "_" + info.param.entry["name"].as_str();
                         });

// ---- sums written out term by term ------------------------------------------------------

// maximize 1 x[1] + 2 x[2] + ... + n x[n] - x[1] over booleans with at most `chosen` of them
// set, every term written out: the optimum takes the `chosen` largest coefficients, n down to
// n - chosen + 1 (x[1]'s coefficient is 0).
std::string written_out_model(int terms, int chosen) {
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
    const int chosen = terms / 3;
    const std::string name = "terms_" + std::to_string(terms);
    compiled[name] = {zendro::OPLCompiler().compile_model(written_out_model(terms, chosen),
                                                          std::nullopt, "gurobi"),
                      {}};
    optimum[name] = double(chosen) * terms - double(chosen) * (chosen - 1) / 2;
  }
  zendro::RunOptions options;
  options.solver = "scipy";
  options.time_limit = kTimeLimitSeconds;
  options.program_name = "written_out.py";
  const Value records =
      zendro::run_python_program(batch_program(compiled), options).results_container;
  for (const auto& [name, entry] : compiled) {
    SCOPED_TRACE(name);
    const Value record = records[name];
    ASSERT_FALSE(record.contains("error")) << record["error"].str();
    ASSERT_EQ(record["status"], Value("OPTIMAL"));
    const double objective = record["objective_value"].as_double();
    EXPECT_TRUE(same_objective(objective, optimum[name])) << objective;
    const Oracle oracle(entry.compiled->model, entry.compiled->data);
    EXPECT_TRUE(oracle.check(record["solution"]).empty());
    EXPECT_TRUE(same_objective(oracle.objective(record["solution"]), objective));
  }
}

// ---- solve() and the command line --------------------------------------------------------

std::string model_path(const char* name) {
  return (kModels / "e2e" / (std::string(name) + ".mod")).string();
}

std::string data_path(const char* name) {
  return (kModels / "e2e" / (std::string(name) + ".dat")).string();
}

TEST(SolveEntry, ReturnsTheRecordWithItsMessage) {
  zendro::SolveOptions options;
  options.time_limit_seconds = kTimeLimitSeconds;
  const Value record = zendro::solve(model_path("transport_classic"),
                                     data_path("transport_classic"), "scipy", options);
  EXPECT_EQ(record["status"], Value("OPTIMAL"));
  EXPECT_TRUE(same_objective(record["objective_value"].as_double(), 153.675));
  EXPECT_EQ(record["solution"].size(), 6u);
  EXPECT_TRUE(record["stats"].contains("Runtime"));
  EXPECT_EQ(record["message"], Value("Optimal solution found."));
  EXPECT_EQ(record.as_dict().keys().back(), Value("message"));
}

zendro::ProcessResult run_zendro(const std::vector<std::string>& args) {
  zendro::ProcessSpec spec;
  spec.argv = {ZENDRO_CLI};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = zendro::environment_with("PYTHONUTF8", "1");
  spec.timeout = std::chrono::seconds(120);
  return zendro::run_process(spec);
}

class Cli : public ::testing::Test {
protected:
  std::string empty_data() const {
    const std::string path = (folder_.path() / "empty.dat").string();
    std::ofstream(path, std::ios::binary).flush();
    return path;
  }
  std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

private:
  zendro::TempFolder folder_{"zendro-cli-test-"};
};

TEST_F(Cli, SolvePrintsTheRecordAsText) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("diet_lp"), empty_data(), "--solver", "scipy"});
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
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
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  EXPECT_EQ(zendro::decode(run.out),
            Value::dict({{"status", "INFEASIBLE"}, {"message", "Model is infeasible."}}));
}

TEST_F(Cli, TimeLimitEndsTheSearchWithItsStatus) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("market_split"), data_path("market_split"), "--solver",
                  "scipy", "--json", "--time-limit", "0.5"});
  ASSERT_TRUE(run.exited_with(0)) << run.describe_end() << run.err;
  const Value record = zendro::decode(run.out);
  EXPECT_EQ(record["status"], Value("OPTIMIZATION_STATUS_9"));
  EXPECT_EQ(record["message"], Value("Time limit reached before an optimal solution was found."));
}

TEST_F(Cli, SolveFailureExitsOne) {
  const zendro::ProcessResult run =
      run_zendro({"solve", model_path("transport_classic"), empty_data(), "--solver", "scipy"});
  EXPECT_TRUE(run.exited_with(1)) << run.describe_end();
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Set 'Plants' declared in .mod but not found in .dat file."),
            std::string::npos)
      << run.err;
}

TEST_F(Cli, ExportedScipyProgramRunsWithPythonAlone) {
  const std::string program = file("transport_scipy.py");
  const zendro::ProcessResult exported =
      run_zendro({"export", model_path("transport_classic"), data_path("transport_classic"),
                  "--solver", "scipy", "-o", program});
  ASSERT_TRUE(exported.exited_with(0)) << exported.describe_end() << exported.err;

  zendro::ProcessSpec python;
  python.argv = {"/usr/bin/python3", "-P", program};
  python.env = zendro::environment_with("PYTHONUTF8", "1");
  python.cwd = std::filesystem::path(program).parent_path();
  python.timeout = std::chrono::seconds(120);
  const zendro::ProcessResult ran = zendro::run_process(python);
  ASSERT_TRUE(ran.exited_with(0)) << ran.describe_end() << ran.err;
  EXPECT_NE(ran.out.find("Optimal solution found:"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("Objective value: 153.67"), std::string::npos) << ran.out;
}

} // namespace
} // namespace e2e
