// Evaluates expressions of a parsed model on its data and, when given one, at a point of
// the decision variables. Comparisons between numbers use a tolerance; see compare().
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "tests/e2e/declarations.hpp"
#include "tests/e2e/scope.hpp"
#include "tests/e2e/variables.hpp"
#include "zendro/values/value.hpp"

namespace e2e {

// Called once per binding of a loop; returns false to stop the loop.
using BindingVisitor = std::function<bool(Scope&)>;

class Evaluator {
public:
  // Without `variables` and `point` the evaluator is data-only: a decision variable in an
  // expression raises ValueError.
  Evaluator(const Declarations& declarations, double tolerance,
            const Variables* variables = nullptr, const Point* point = nullptr);

  zendro::Value evaluate(const zendro::Value& expr, Scope& scope) const;
  // Truth of a statement side: a `constraint` record, a comparison, logic or literal.
  bool holds(const zendro::Value& node, Scope& scope) const;

  // Python-style comparison; between numbers that are not both integers,
  // `<=` means a - b <= t, `>` its negation, `>=` means a - b >= -t, `<` its negation,
  // `==` means |a - b| <= t and `!=` its negation, with t = tolerance * max(1, |a|, |b|).
  bool compare(const std::string& op, const zendro::Value& a, const zendro::Value& b) const;

  // Runs `visit` for every binding of `iterators` (outermost first) that passes `filter`
  // (nullptr when there is none). Returns false when `visit` stopped the loop.
  bool for_each_binding(const zendro::List& iterators, const zendro::Value* filter, Scope& scope,
                        const BindingVisitor& visit) const;

  // Elements of a dimension record of a declaration.
  zendro::List dimension_elements(const zendro::Value& dimension) const;
  // Key of an `indexed_name`: its one index value, or the tuple of its index values.
  zendro::Value index_key(const zendro::Value& indexed_name, Scope& scope) const;

private:
  using Handler = zendro::Value (Evaluator::*)(const zendro::Value&, Scope&) const;
  static const std::unordered_map<std::string, Handler>& handlers();

  zendro::Value literal(const zendro::Value& node, Scope& scope) const;
  zendro::Value name(const zendro::Value& node, Scope& scope) const;
  zendro::Value parenthesized(const zendro::Value& node, Scope& scope) const;
  zendro::Value uminus(const zendro::Value& node, Scope& scope) const;
  zendro::Value logic(const zendro::Value& node, Scope& scope) const;
  zendro::Value binop(const zendro::Value& node, Scope& scope) const;
  zendro::Value indexed_name(const zendro::Value& node, Scope& scope) const;
  zendro::Value field_access(const zendro::Value& node, Scope& scope) const;
  zendro::Value funcall(const zendro::Value& node, Scope& scope) const;
  zendro::Value extremum_of_args(const zendro::Value& node, Scope& scope) const;
  zendro::Value conditional(const zendro::Value& node, Scope& scope) const;
  zendro::Value sum(const zendro::Value& node, Scope& scope) const;
  zendro::Value aggregate_extremum(const zendro::Value& node, Scope& scope) const;
  zendro::Value tuple_literal(const zendro::Value& node, Scope& scope) const;

  zendro::Value resolve_name(const std::string& id, Scope& scope) const;
  zendro::Value index_value(const zendro::Value& index, Scope& scope) const;
  zendro::Value variable_value(const std::string& name, const zendro::Value& key) const;
  zendro::Value parameter_entry(const zendro::Value& declaration, const zendro::Value& key) const;
  zendro::Value tuple_array_entry(const zendro::Value& declaration, const zendro::Value& key) const;
  zendro::Value field_of(const zendro::Value& base_node, const std::string& field,
                         Scope& scope) const;
  std::string tuple_type_of(const zendro::Value& base_node, Scope& scope) const;
  zendro::List range_elements(const zendro::Value& range, Scope& scope) const;
  std::string range_tuple_type(const zendro::Value& range) const;
  zendro::List integer_range(const zendro::Value& start, const zendro::Value& end,
                             Scope& scope) const;
  zendro::Value lookup_entry(const zendro::Value& entry, const zendro::List& dimensions,
                             const zendro::List& components, std::size_t depth) const;
  bool bind_from(const zendro::List& iterators, std::size_t position, const zendro::Value* filter,
                 Scope& scope, const BindingVisitor& visit) const;

  const Declarations& declarations_;
  double tolerance_;
  const Variables* variables_;
  const Point* point_;
};

bool is_comparison_op(const std::string& op);

} // namespace e2e
