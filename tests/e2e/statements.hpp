// Walks the statements of a model: every comparison and implication at every binding of
// the foralls around it, and says whether each holds.
#pragma once

#include <functional>
#include <string>

#include "tests/e2e/evaluator.hpp"
#include "tests/e2e/scope.hpp"
#include "zendro/values/value.hpp"

namespace e2e {

// One `constraint` or `implication_constraint` record at one binding.
struct Statement {
  const zendro::Value& node;
  const zendro::Value& top; // the member of the root `constraints` list it belongs to
  std::string position;     // "2", or "2.1" for the first statement of a braced forall body
  Scope& scope;
};

// Returns false to stop the walk.
using StatementVisitor = std::function<bool(const Statement&)>;

// Visits the statements of the root `constraints` list in order; false when stopped.
bool for_each_statement(const zendro::Value& constraints, const Evaluator& evaluator,
                        const StatementVisitor& visit);

bool statement_holds(const Statement& statement, const Evaluator& evaluator);
// "cap[North]", "ct", or "constraint 2.1 (line 19) for i=2".
std::string statement_name(const Statement& statement);
// The values that make the statement fail: "left 12.5, right 10".
std::string violation_detail(const Statement& statement, const Evaluator& evaluator);

} // namespace e2e
