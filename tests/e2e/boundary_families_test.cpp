// The boundary families, parsed by the toolkit's parser and judged by the oracle: two
// independent enumerations (the generator script's and the oracle's) must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/e2e/oracle.hpp"
#include "zendro/opl_data_parser.hpp"
#include "zendro/opl_parser.hpp"
#include "zendro/value_codec.hpp"

namespace e2e {
namespace {

using zendro::Value;

// The closing slash lets the manifest's file names be appended as they stand.
const std::string kBoundaryDir = std::string(KELVANE_MODELS_DIR) + "/boundary/";

// Binary mode keeps line endings as stored. A file that cannot be opened throws, so it is not
// mistaken for an empty model.
std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The tolerance is relative with an absolute floor: an expected 500 allows 0.0005, an expected 0
// allows 1e-9. A NaN on either side never matches.
bool same_objective(double actual, double expected) {
  return std::fabs(actual - expected) <= std::max(1e-9, 1e-6 * std::fabs(expected));
}

// ADD_FAILURE does not stop the test, so every violation is reported and the objective is still
// compared.
void expect_solution_accepted(const Oracle& oracle, const Value& fixture) {
  const Value& solution = fixture["solution"];
  for (const Violation& violation : oracle.check(solution)) {
    ADD_FAILURE() << "manifest solution breaks " << to_string(violation);
  }
  const double objective = oracle.objective(solution);
  EXPECT_TRUE(same_objective(objective, fixture["objective"].as_double()))
      << "objective at the manifest solution: " << objective;
}

void expect_same_optimum(const Oracle& oracle, const Value& fixture) {
  const BruteForceResult result = oracle.brute_force();
  EXPECT_EQ(result.status, fixture["status"].as_str());
  // Objectives are compared only if both sides found an optimum; a differing status has already
  // been reported above.
  if (result.status == "OPTIMAL" && fixture["status"].as_str() == "OPTIMAL") {
    EXPECT_TRUE(same_objective(result.objective_value, fixture["objective"].as_double()))
        << "oracle optimum " << result.objective_value;
  }
}

TEST(BoundaryFamilies, OracleAgreesWithTheGeneratorsOptimum) {
  const Value manifest = zendro::decode(read_text(kBoundaryDir + "manifest.json"));
  const zendro::List& fixtures = manifest["fixtures"].items();
  // With no fixtures the loop would check nothing and the test would pass.
  ASSERT_FALSE(fixtures.empty());
  for (const Value& fixture : fixtures) {
    // Adds the fixture's name to any failure reported in this pass, including those from the
    // helpers.
    SCOPED_TRACE(fixture["name"].as_str());
    const Oracle oracle(zendro::parse_model(read_text(kBoundaryDir + fixture["model"].as_str())),
                        zendro::parse_data(read_text(kBoundaryDir + fixture["data"].as_str())));
    if (fixture["status"].as_str() == "OPTIMAL")
      expect_solution_accepted(oracle, fixture);
    // Float fixtures have no finite set of points to enumerate.
    if (fixture["var_type"].as_str() != "float")
      expect_same_optimum(oracle, fixture);
  }
}

} // namespace
} // namespace e2e
