// An independent judge of solved models: evaluates the parsed model and its data directly,
// checks a reported solution against every original constraint, computes the objective,
// and finds the optimum of small integer models by enumeration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/declarations.hpp"
#include "tests/e2e/variables.hpp"
#include "zendro/values/value.hpp"

namespace e2e {

struct Violation {
  std::string constraint; // "cap[North]", "ct", "constraint 3 (line 20) for i=2", "domain of x[1]"
  std::string text;       // the statement in OPL form
  std::string detail;     // the values that break it
};

// "cap[North]: sum(i in Items) ... <= capacity[p] * use[p] (left 120, right 100)"
std::string to_string(const Violation& violation);

struct BruteForceResult {
  std::string status;           // "OPTIMAL" or "INFEASIBLE"
  double objective_value = 0.0; // when OPTIMAL
  zendro::Value solution;       // when OPTIMAL: one optimal point, keyed by reported names
  std::uint64_t points = 0;     // points examined
};

class Oracle {
public:
  // `model` is the parsed model root, `data` the data dictionary (or none).
  Oracle(zendro::Value model, const zendro::Value& data);

  // Every declared domain and every statement that the reported `solution` (name → value,
  // named as the solved program reports them) breaks. Integer and boolean variables are
  // rounded to the nearest integer before the statements are evaluated.
  std::vector<Violation> check(const zendro::Value& solution, double tolerance = 1e-6) const;

  // The objective's value at `solution` (integer and boolean variables rounded).
  double objective(const zendro::Value& solution, double tolerance = 1e-6) const;

  // The optimum over every point of a model whose variables are booleans, or integers
  // bounded by statements such as `x <= 3` (and `int+` for the lower bound). Raises
  // ValueError for a float variable, an unbounded integer, or more than `max_points` points.
  BruteForceResult brute_force(std::uint64_t max_points = 1'000'000, double tolerance = 1e-9) const;

  const Variables& variables() const { return variables_; }

private:
  std::vector<Violation> domain_violations(const Point& raw, double tolerance) const;
  std::vector<Violation> statement_violations(const Point& point, double tolerance) const;

  Declarations declarations_;
  Variables variables_;
};

} // namespace e2e
