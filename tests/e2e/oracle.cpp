/*
 * Judges a reported solution in two passes. Oracle::check first tests the values as reported
 * against the declared domains, then rounds them and evaluates the model's statements at the
 * rounded point. The domain pass has to see the raw values, because rounding would hide a
 * fractional integer. The evaluators borrow the declarations, the variables and the point by
 * reference or pointer, so these must outlive them.
 */
#include "tests/e2e/oracle.hpp"

#include <cmath>

#include "tests/e2e/evaluator.hpp"
#include "tests/e2e/opl_text.hpp"
#include "tests/e2e/statements.hpp"

namespace e2e {

using zendro::Value;

namespace {

// Returns the first problem found, or an empty string for a value inside the domain, so one value
// yields at most one violation. Integrality comes first: a boolean 0.5 is reported as not
// integral, a boolean 2.0 as neither 0 nor 1.
std::string domain_problem(const Variable& variable, double value, double tolerance) {
  const double nearest = std::nearbyint(value);
  if (variable.integral() &&
      std::fabs(value - nearest) > tolerance * std::max(1.0, std::fabs(value))) {
    return "value " + zendro::float_repr(value) + " is not integral";
  }
  if (variable.var_type == "boolean" && nearest != 0.0 && nearest != 1.0) {
    return "value " + zendro::float_repr(value) + " is neither 0 nor 1";
  }
  const bool nonnegative = variable.var_type == "int+" || variable.var_type == "float+";
  // This margin is absolute, unlike the others: at tolerance 1e-6, -1e-9 passes and -0.01 does
  // not.
  if (nonnegative && value < -tolerance) {
    return "value " + zendro::float_repr(value) + " is negative";
  }
  if (variable.lower && value < *variable.lower - tolerance * std::max(1.0, std::fabs(value))) {
    return "value " + zendro::float_repr(value) + " is below " +
           zendro::float_repr(*variable.lower);
  }
  if (variable.upper && value > *variable.upper + tolerance * std::max(1.0, std::fabs(value))) {
    return "value " + zendro::float_repr(value) + " is above " +
           zendro::float_repr(*variable.upper);
  }
  return "";
}

} // namespace

std::string to_string(const Violation& violation) {
  return violation.constraint + ": " + violation.text + " (" + violation.detail + ")";
}

// declarations_ is declared before variables_ and so is built first, which the temporary evaluator
// relies on. That evaluator has no point, so an expression it evaluates cannot use a decision
// variable.
Oracle::Oracle(Value model, const Value& data)
    : declarations_(std::move(model), data),
      variables_(declarations_, Evaluator(declarations_, 0.0)) {}

std::vector<Violation> Oracle::check(const Value& solution, double tolerance) const {
  const Point raw = variables_.point_from_solution(solution);
  std::vector<Violation> violations = domain_violations(raw, tolerance);
  for (Violation& violation : statement_violations(variables_.rounded(raw), tolerance)) {
    violations.push_back(std::move(violation));
  }
  return violations;
}

double Oracle::objective(const Value& solution, double tolerance) const {
  const Point point = variables_.rounded(variables_.point_from_solution(solution));
  const Evaluator evaluator(declarations_, tolerance, &variables_, &point);
  Scope scope;
  return evaluator.evaluate(declarations_.model()["objective"]["expression"], scope).as_double();
}

std::vector<Violation> Oracle::domain_violations(const Point& raw, double tolerance) const {
  std::vector<Violation> violations;
  for (std::size_t v = 0; v < variables_.all().size(); ++v) {
    const Variable& variable = variables_.all()[v];
    for (std::size_t k = 0; k < variable.keys.size(); ++k) {
      // Points run parallel to the variables: raw[v][k] is the value for the k-th key of variable
      // v.
      const std::string problem = domain_problem(variable, raw[v][k].as_double(), tolerance);
      if (problem.empty())
        continue;
      violations.push_back({"domain of " + variable.reported_name(variable.keys[k]),
                            "dvar " + variable.var_type + " " + variable.name, problem});
    }
  }
  return violations;
}

std::vector<Violation> Oracle::statement_violations(const Point& point, double tolerance) const {
  const Evaluator evaluator(declarations_, tolerance, &variables_, &point);
  std::vector<Violation> violations;
  for_each_statement(declarations_.model()["constraints"], evaluator,
                     [&](const Statement& statement) {
                       if (!statement_holds(statement, evaluator)) {
                         violations.push_back({statement_name(statement), opl_text(statement.node),
                                               violation_detail(statement, evaluator)});
                       }
                       // True keeps the walk going, so one broken statement does not hide later
                       // ones.
                       return true;
                     });
  return violations;
}

} // namespace e2e
