/*
 * Walks constraint records, binding forall iterators on the way, and hands the comparisons and
 * implications it reaches to a visitor. for_each_statement starts walk on a top-level record with
 * an empty scope; walk recurses through foralls until the visitor returns false. The other public
 * functions test, name or explain a visited Statement through its scope. That scope is local to
 * the walk, so a Statement must not be kept after the visit.
 */
#include "tests/e2e/statements.hpp"

namespace e2e {

using zendro::Value;

namespace {

const std::string& type_of(const Value& node) {
  return node["type"].as_str();
}

bool walk(const Value& node, const Value& top, const std::string& position, Scope& scope,
          const Evaluator& evaluator, const StatementVisitor& visit) {
  const std::string& type = type_of(node);
  if (type == "constraint" || type == "implication_constraint") {
    return visit(Statement{node, top, position, scope});
  }
  // An unknown type throws instead of being skipped, so a statement cannot go unchecked unnoticed.
  if (type != "forall_constraint") {
    throw zendro::NotImplementedError("Constraint type '" + type +
                                      "' is not supported by the oracle.");
  }
  const Value* filter = node.find("index_constraint");
  // A stored None counts as no filter, the same as a missing key.
  if (filter != nullptr && filter->is_none())
    filter = nullptr;
  return evaluator.for_each_binding(node["iterators"].items(), filter, scope, [&](Scope& inner) {
    // A single body keeps its parent's position, while a braced body appends a 1-based index: the
    // second statement of block 3 is "3.2". The position is the same at each binding.
    if (const Value* body = node.find("constraint")) {
      return walk(*body, top, position, inner, evaluator, visit);
    }
    const zendro::List& body = node["constraints"].items();
    for (std::size_t m = 0; m < body.size(); ++m) {
      const std::string child = position + "." + std::to_string(m + 1);
      if (!walk(body[m], top, child, inner, evaluator, visit))
        return false;
    }
    return true;
  });
}

std::string scope_values(const Scope& scope, const zendro::List& names) {
  std::string text;
  for (const Value& name : names) {
    if (!text.empty())
      text += ",";
    const Binding* binding = scope.find(name.as_str());
    // A name with no binding stands for itself: with r=North, the names r and s give "North,s".
    text += binding != nullptr ? binding->value.str() : name.as_str();
  }
  return text;
}

std::string all_scope_values(const Scope& scope) {
  std::string text;
  for (const Binding& binding : scope.bindings()) {
    if (!text.empty())
      text += ",";
    text += binding.value.str();
  }
  return text;
}

std::string sides(const Value& comparison, const Evaluator& evaluator, Scope& scope) {
  return "left " + evaluator.evaluate(comparison["left"], scope).repr() + ", right " +
         evaluator.evaluate(comparison["right"], scope).repr();
}

// The top-level record's line stands in when the statement has none of its own; null when neither
// has one.
const Value* line_of(const Statement& statement) {
  if (const Value* line = statement.node.find("lineno"))
    return line;
  return statement.top.find("lineno");
}

} // namespace

bool for_each_statement(const Value& constraints, const Evaluator& evaluator,
                        const StatementVisitor& visit) {
  const zendro::List& statements = constraints.items();
  for (std::size_t k = 0; k < statements.size(); ++k) {
    Scope scope;
    if (!walk(statements[k], statements[k], std::to_string(k + 1), scope, evaluator, visit)) {
      return false;
    }
  }
  return true;
}

bool statement_holds(const Statement& statement, const Evaluator& evaluator) {
  if (type_of(statement.node) == "constraint")
    return evaluator.holds(statement.node, statement.scope);
  // A false antecedent settles the result without evaluating the consequent.
  return !evaluator.holds(statement.node["antecedent"], statement.scope) ||
         evaluator.holds(statement.node["consequent"], statement.scope);
}

std::string statement_name(const Statement& statement) {
  // A template on the statement itself wins over a label. It chooses which bindings to show,
  // whereas a label lists them all.
  if (const Value* label_template = statement.node.find("label_template")) {
    const Value name = label_template->get("name", "ct");
    return name.as_str() + "[" +
           scope_values(statement.scope, (*label_template)["iterators"].items()) + "]";
  }
  const Value* label = statement.node.find("label");
  if (label == nullptr)
    label = statement.top.find("label");
  if (label != nullptr) {
    if (statement.scope.empty())
      return label->as_str();
    return label->as_str() + "[" + all_scope_values(statement.scope) + "]";
  }
  std::string name = "constraint " + statement.position;
  if (const Value* line = line_of(statement))
    name += " (line " + line->str() + ")";
  if (!statement.scope.empty())
    name += " for " + statement.scope.describe();
  return name;
}

// Meant for a statement that has already failed: the antecedent wording is fixed and not checked
// here.
std::string violation_detail(const Statement& statement, const Evaluator& evaluator) {
  if (type_of(statement.node) == "constraint") {
    return sides(statement.node, evaluator, statement.scope);
  }
  const Value& consequent = statement.node["consequent"];
  std::string detail = "antecedent holds, consequent does not";
  if (type_of(consequent) == "constraint") {
    detail += " (" + sides(consequent, evaluator, statement.scope) + ")";
  }
  return detail;
}

} // namespace e2e
