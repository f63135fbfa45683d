// Every model of tests/models through the whole chain: the toolkit's parser, the code
// generator, Python with the HiGHS layer, and then the oracle, which shares no code with the
// generator. Programs run in batches, several per Python process.
#include <gtest/gtest.h>

#include <algorithm>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/e2e/fixtures.hpp"
#include "tests/e2e/oracle.hpp"
#include "zendro/python_runner.hpp"

namespace e2e {
namespace {

using zendro::Value;

// One interpreter start is shared by up to this many programs: 60 programs run as batches of 25,
// 25 and 10.
constexpr std::size_t kProgramsPerProcess = 25;
// Goes into the options of each batch run, so it is handed over once per process and not once per
// program.
constexpr double kTimeLimitSeconds = 60.0;

// Keeps a fixture with its program, because judging happens only after all batches have run.
struct Generated {
  ModelFixture fixture;
  std::string program;
};

// Runs each program with its own `results_container` and stores the results record (or the
// Python traceback) under the fixture's name.
std::string batch_program(const std::vector<const Generated*>& batch) {
  std::string text = "import contextlib\nimport io\nimport traceback\n\nprograms = [\n";
  for (const Generated* generated : batch) {
    // Names and programs are embedded as Python string literals, so quotes and line breaks inside
    // a program do not end the surrounding list entry.
    text += "    (" + zendro::str_repr(generated->fixture.name) + ", " +
            zendro::str_repr(generated->program) + "),\n";
  }
  // Each program runs with its own globals, so names from one cannot reach the next, and its
  // printed output goes to a discarded buffer. The `__main__` name makes a main guard in the
  // program fire. An exception, including the KeyError when a program leaves no 'gurobi_output',
  // becomes that program's error record, and the loop goes on.
  text += "]\n"
          "for name, program in programs:\n"
          "    own = {}\n"
          "    try:\n"
          "        with contextlib.redirect_stdout(io.StringIO()):\n"
          "            exec(compile(program, name + '.py', 'exec'),\n"
          "                 {'results_container': own, '__name__': '__main__'})\n"
          "        results_container[name] = own['gurobi_output']\n"
          "    except Exception:\n"
          "        results_container[name] = {'error': traceback.format_exc()}\n";
  return text;
}

// Results record of every program, by fixture name.
zendro::Dict run_all(const std::vector<Generated>& programs) {
  zendro::Dict results;
  zendro::RunOptions options;
  options.solver = "scipy";
  options.time_limit = kTimeLimitSeconds;
  options.program_name = "batch.py";
  for (std::size_t first = 0; first < programs.size(); first += kProgramsPerProcess) {
    std::vector<const Generated*> batch;
    // The minimum cuts the last batch short: with 30 programs the second batch covers indices 25
    // to 29.
    for (std::size_t i = first; i < std::min(programs.size(), first + kProgramsPerProcess); ++i) {
      batch.push_back(&programs[i]);
    }
    const zendro::RunResult run = zendro::run_python_program(batch_program(batch), options);
    for (const auto& [name, record] : run.results_container.as_dict())
      results.set(name, record);
  }
  return results;
}

// Checks in layers: the program ran, its status is the expected one, its objective matches the
// manifest, its solution breaks no statement, and the objective recomputed from that solution
// agrees. The last two catch a right number reported with a wrong solution. A failed ASSERT_EQ
// leaves only this function, so the caller still judges the remaining fixtures.
void judge(const ModelFixture& fixture, const Value& record) {
  SCOPED_TRACE(fixture.name);
  if (const Value* error = record.find("error")) {
    ADD_FAILURE() << "the program failed:\n" << error->as_str();
    return;
  }
  const std::string& expected_status = fixture.entry["status"].as_str();
  ASSERT_EQ(record["status"].as_str(), expected_status);
  // Without an expected optimum there is no objective or solution to compare, so a matching status
  // is enough.
  if (expected_status != "OPTIMAL")
    return;
  const double reported = record["objective_value"].as_double();
  EXPECT_TRUE(same_objective(reported, fixture.entry["objective"].as_double()))
      << "reported objective " << reported;
  const Oracle oracle(fixture.model, fixture.data);
  for (const Violation& violation : oracle.check(record["solution"])) {
    ADD_FAILURE() << "the reported solution breaks " << to_string(violation);
  }
  const double recomputed = oracle.objective(record["solution"]);
  EXPECT_TRUE(same_objective(recomputed, reported))
      << "the oracle computes " << recomputed << " at the reported solution";
}

// Generates all programs first, then runs them in batches, then judges each against its own
// fixture. A model whose generation throws is recorded as a failure and left out, while the others
// still run.
void solve_and_judge(const std::string& folder) {
  std::vector<Generated> programs;
  for (const Value& entry : manifest_entries(folder)) {
    ModelFixture fixture = load_fixture(folder, entry);
    SCOPED_TRACE(fixture.name);
    try {
      std::string program =
          solverscript::GurobiCodeGenerator(fixture.model, fixture.data).generate_code();
      // The fixture may be moved only now, because the generator reads its model and data in the
      // statement before.
      programs.push_back({std::move(fixture), std::move(program)});
    } catch (const std::exception& error) {
      ADD_FAILURE() << "generation failed: " << error.what();
    }
  }
  // Without this check a folder that yields no programs would pass with nothing tested.
  ASSERT_FALSE(programs.empty());
  const zendro::Dict results = run_all(programs);
  for (const Generated& generated : programs) {
    const Value* record = results.find(Value(generated.fixture.name));
    // A program without a record must count as a failure; skipping it would hide a model that was
    // never judged.
    if (record == nullptr) {
      ADD_FAILURE() << generated.fixture.name << ": no results record";
      continue;
    }
    judge(generated.fixture, *record);
  }
}

TEST(EndToEnd, ModelsSolveToTheirKnownOptima) {
  solve_and_judge("e2e");
}

TEST(EndToEnd, BoundaryFamiliesSolveToTheirBruteForcedOptima) {
  solve_and_judge("boundary");
}

} // namespace
} // namespace e2e
