// The model fixtures of tests/models, parsed by the toolkit's parser and judged by the
// oracle alone (no solver): it must agree with the optima recorded for them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/fixtures.hpp"
#include "tests/e2e/oracle.hpp"

namespace e2e {
namespace {

using zendro::Value;

// Gate for brute force, which raises ValueError on a float variable. A model without variables
// passes too, since all_of is true on an empty range.
bool all_integral(const Oracle& oracle) {
  const auto& variables = oracle.variables().all();
  return std::all_of(variables.begin(), variables.end(),
                     [](const Variable& variable) { return variable.integral(); });
}

void expect_solution_accepted(const Oracle& oracle, const Value& entry) {
  const Value& solution = entry["solution"];
  // ADD_FAILURE does not end the function, so each broken statement is listed and the objective is
  // still compared afterwards.
  for (const Violation& violation : oracle.check(solution)) {
    ADD_FAILURE() << "recorded solution breaks " << to_string(violation);
  }
  const double objective = oracle.objective(solution);
  EXPECT_TRUE(same_objective(objective, entry["objective"].as_double()))
      << "objective at the recorded solution: " << objective;
}

void expect_same_optimum(const Oracle& oracle, const Value& entry) {
  const BruteForceResult result = oracle.brute_force();
  EXPECT_EQ(result.status, entry["status"].as_str());
  // A status mismatch has already failed above. Objectives are compared only when both sides have
  // one; an infeasible result holds just the default 0.0.
  if (result.status == "OPTIMAL" && entry["status"].as_str() == "OPTIMAL") {
    EXPECT_TRUE(same_objective(result.objective_value, entry["objective"].as_double()))
        << "oracle optimum " << result.objective_value;
  }
}

// Two independent enumerations, the generator script's and the oracle's, must agree.
void expect_oracle_agrees(const std::string& folder) {
  const zendro::List entries = manifest_entries(folder);
  // An empty manifest would let the loop, and with it the test, pass without judging a model.
  ASSERT_FALSE(entries.empty());
  for (const Value& entry : entries) {
    SCOPED_TRACE(entry["name"].as_str());
    const ModelFixture fixture = load_fixture(folder, entry);
    const Oracle oracle(fixture.model, fixture.data);
    // Also covers models with float variables, which the enumeration below has to leave out.
    if (entry["status"].as_str() == "OPTIMAL")
      expect_solution_accepted(oracle, entry);
    if (all_integral(oracle))
      expect_same_optimum(oracle, entry);
  }
}

TEST(BoundaryFamilies, OracleAgreesWithTheGeneratorsOptimum) {
  expect_oracle_agrees("boundary");
}

TEST(LogicFamilies, OracleAgreesWithTheGeneratorsOptimum) {
  expect_oracle_agrees("logic");
}

TEST(ModelFixtures, OracleConfirmsTheIntegerOptimaOfTheEndToEndModels) {
  const zendro::List entries = manifest_entries("e2e");
  ASSERT_FALSE(entries.empty());
  for (const Value& entry : entries) {
    SCOPED_TRACE(entry["name"].as_str());
    const ModelFixture fixture = load_fixture("e2e", entry);
    const Oracle oracle(fixture.model, fixture.data);
    // Such models cannot be enumerated, and here their recorded solution is not checked either.
    if (!all_integral(oracle))
      continue;
    expect_same_optimum(oracle, entry);
  }
}

} // namespace
} // namespace e2e
