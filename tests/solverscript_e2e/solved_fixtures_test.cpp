// Every boundary and logic fixture is parsed, generated, solved by Python with the HiGHS layer
// and judged twice: against the optimum its generator brute-forced, and by the oracle, which
// evaluates each original statement at the reported solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "solve_helpers.hpp"
#include "tests/e2e/fixtures.hpp"
#include "tests/e2e/oracle.hpp"

namespace solverscript::testing {
namespace {

using zendro::Value;

// One test parameter: the fixture's folder and its manifest entry, which gives the name, the model
// and data files, the expected status and the expected objective.
struct FixtureRef {
  std::string folder;
  Value entry;
};

// googletest finds this function by argument-dependent lookup and prints the parameter as
// folder/name in its messages.
void PrintTo(const FixtureRef& ref, std::ostream* out) {
  *out << ref.folder << "/" << ref.entry["name"].as_str();
}

// Decides whether the oracle can enumerate the solutions, which a continuous variable would rule
// out. A model without variables counts as integral.
bool all_integral(const e2e::Oracle& oracle) {
  const auto& variables = oracle.variables().all();
  return std::all_of(variables.begin(), variables.end(),
                     [](const e2e::Variable& variable) { return variable.integral(); });
}

// Runs while the tests are being registered, not inside one, so the manifests must be readable by
// then.
std::vector<FixtureRef> fixtures_of(const std::vector<std::string>& folders) {
  std::vector<FixtureRef> refs;
  for (const std::string& folder : folders) {
    for (const Value& entry : e2e::manifest_entries(folder))
      refs.push_back({folder, entry});
  }
  return refs;
}

// A fixture without a data file gives an empty text, which generate_program takes as no data.
std::string text_of(const std::string& folder, const Value& file) {
  if (file.is_none())
    return "";
  return e2e::read_text(std::string(KELVANE_MODELS_DIR) + "/" + folder + "/" + file.as_str());
}

class SolvedFixture : public ::testing::TestWithParam<FixtureRef> {};

TEST_P(SolvedFixture, ReachesTheBruteForcedOptimumAndBreaksNoStatement) {
  const FixtureRef& ref = GetParam();
  const Value& entry = ref.entry;
  const std::string model_text = text_of(ref.folder, entry["model"]);
  const std::string data_text = text_of(ref.folder, entry["data"]);
  const std::string program = generate_program(model_text, data_text);
  const ProgramRun run = run_program(program);
  // The fatal form is needed: after an error, results holds nothing that the checks below could
  // read.
  ASSERT_EQ(run.error, "") << program;
  const std::string expected_status = entry["status"].as_str();
  ASSERT_EQ(run.results["status"], Value(expected_status)) << program;
  // For any other expected status the matching status is the whole test, as there is no optimum to
  // compare.
  if (expected_status != "OPTIMAL")
    return;
  const double objective = run.results["objective_value"].as_double();
  EXPECT_TRUE(e2e::same_objective(objective, entry["objective"].as_double()))
      << "solved " << objective << ", brute-forced " << entry["objective"].as_double() << "\n"
      << program;
  const e2e::ModelFixture fixture = e2e::load_fixture(ref.folder, entry);
  const e2e::Oracle oracle(fixture.model, fixture.data);
  // This second optimum is computed afresh from the fixture, so it also checks the objective
  // stored in the manifest.
  if (all_integral(oracle)) {
    const e2e::BruteForceResult best = oracle.brute_force();
    EXPECT_EQ(best.status, "OPTIMAL");
    EXPECT_TRUE(e2e::same_objective(objective, best.objective_value))
        << "solved " << objective << ", oracle's brute force " << best.objective_value;
  }
  // Every broken statement is reported, because ADD_FAILURE does not end the loop. An optimum with
  // the right value can still fail here.
  for (const e2e::Violation& violation : oracle.check(run.results["solution"])) {
    ADD_FAILURE() << "solution breaks " << e2e::to_string(violation) << "\n" << program;
  }
}

std::string fixture_name(const ::testing::TestParamInfo<FixtureRef>& info) {
  std::string name = info.param.folder + "_" + info.param.entry["name"].as_str();
  // googletest allows only letters, digits and underscores in these names and requires them to be
  // unique, so two fixtures of a folder must not differ in punctuation alone. The cast matters
  // because isalnum is undefined for negative char values.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Boundary, SolvedFixture, ::testing::ValuesIn(fixtures_of({"boundary"})),
                         fixture_name);
INSTANTIATE_TEST_SUITE_P(Logic, SolvedFixture, ::testing::ValuesIn(fixtures_of({"logic"})),
                         fixture_name);

} // namespace
} // namespace solverscript::testing
