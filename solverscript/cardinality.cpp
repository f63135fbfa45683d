// Counted comparisons (at least, at most, exactly k hold; a variable equal to "at least k
// hold") and not-equal constraints.
#include <cmath>

#include "solverscript/constraint_rows.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

bool is_sum_of_comparisons(const Value& node) {
  Value sum = unwrap_parentheses(node);
  return is_type(sum, "sum") && is_comparison_record(unwrap_parentheses(sum.get("expression")));
}

// The bound a count of true terms is compared with, moved to the integer it stands for: a
// count is an integer, so "> 2.5" is ">= 3" and "< 2.5" is "<= 2".
struct CountBound {
  std::string sense;
  std::string text;
};

// The value is already whole when it gets here; as_int only picks the spelling, so an integer
// bound stays an integer in the program.
std::string integral_text(double value, bool as_int) {
  if (as_int)
    return std::to_string(static_cast<long long>(value));
  return float_text(value);
}

// Non-numbers, infinities and NaN are refused before any rounding. Strict operators step to the
// next integer even from a whole bound: "> 2" gives floor(2) + 1 = 3 with >=, and "< 2" gives
// ceil(2) - 1 = 1 with <=.
CountBound count_bound(const std::string& op, const Value& k) {
  if (!k.is_number())
    throw zendro::ValueError("Invalid number in model: " + k.repr());
  bool as_int = k.is_int();
  double v = k.as_double();
  if (!std::isfinite(v))
    throw zendro::ValueError("Invalid number in model: " + k.repr());
  if (op == ">")
    return {">=", integral_text(std::floor(v) + 1, as_int)};
  if (op == ">=")
    return {">=", integral_text(std::ceil(v), as_int)};
  if (op == "<")
    return {"<=", integral_text(std::ceil(v) - 1, as_int)};
  if (op == "<=")
    return {"<=", integral_text(std::floor(v), as_int)};
  // Equality keeps the number unrounded: "== 2.5" stays 2.5, which no count can meet.
  return {"==", number_text(k)};
}

} // namespace

// Takes a count on the left and a literal number on the right, and writes one row. A false return
// comes before anything is written, so the caller can go on to other forms. "!=" is refused
// because one linear row cannot cut a single value out of a range.
bool GurobiCodeGenerator::_constraint_cardinality_bound(const Value& left_node,
                                                        const Value& right_node,
                                                        const std::string& op,
                                                        const std::string& constr_name_prefix,
                                                        const IteratorMap& its) {
  if (op == "!=" || !is_type(right_node, "number") || !is_sum_of_comparisons(left_node))
    return false;
  CountBound bound = count_bound(op, right_node["value"]);
  const ComparisonSumMeta& meta = _materialize_comparison_sum(unwrap_parentheses(left_node), its);
  std::string list_expr = _comparison_sum_accessors(meta, its).first;
  _add_code_line(constraint_row("gp.quicksum(" + list_expr + ") " + bound.sense + " " + bound.text,
                                _format_name_expr(constr_name_prefix, "_card")));
  return true;
}

// Works with a binary and two rows, so that the flag is 1 exactly when enough terms hold. With k =
// 3 of 5 terms, flag = 1 gives sum >= 3 and sum <= 5, while flag = 0 gives sum >= 0 and sum <= 2.
bool GurobiCodeGenerator::_constraint_reified_cardinality(const Value& left_node,
                                                          const Value& right_node,
                                                          const std::string& op,
                                                          const std::string& constr_name_prefix,
                                                          const IteratorMap& its) {
  if (op != "==" || !(is_type(left_node, "name") || is_type(left_node, "indexed_name")))
    return false;
  Value r = unwrap_parentheses(right_node);
  bool shape = (is_type(r, "constraint") || is_type(r, "binop")) &&
               text_is_one_of(r.get("op"), {">=", ">"}) && is_type(r.get("right"), "number") &&
               is_sum_of_comparisons(r.get("left"));
  if (!shape)
    return false;
  CountBound bound = count_bound(r["op"].as_str(), r["right"]["value"]);
  const ComparisonSumMeta& meta = _materialize_comparison_sum(unwrap_parentheses(r["left"]), its);
  auto [list_name, len_expr] = _comparison_sum_accessors(meta, its);
  std::string len_var = len_expr && !len_expr->empty() ? *len_expr : "len(" + list_name + ")";
  std::string variable = _traverse_expression(left_node, its);
  const std::string& k = bound.text;
  std::string comment =
      is_type(r, "binop") ? "# Reified cardinality (binop): " : "# Reified cardinality: ";
  _add_code_line(comment + variable + " == (sum(comparisons) >= " + k + ")");
  // The variable need not be a 0/1 variable: it is set equal to a binary that carries the rows.
  std::string flag = "_card_flag";
  // Each such constraint binds the same Python name again. The rows below take the variable object
  // at once, so a later rebinding does not change them.
  _add_code_line(flag + " = model.addVar(vtype=GRB.BINARY)");
  auto name = [&](const std::string& suffix) {
    return _format_name_expr(constr_name_prefix, suffix);
  };
  _add_code_line(constraint_row(variable + " == " + flag, name("_reif_card0")));
  _add_code_line(constraint_row(k + " * " + flag + " - gp.quicksum(" + list_name + ") <= 0",
                                name("_reif_card1")));
  _add_code_line(constraint_row("gp.quicksum(" + list_name + ") - (" + k + "-1) - (" + len_var +
                                    " - " + k + " + 1) * " + flag + " <= 0",
                                name("_reif_card2")));
  return true;
}

// Splits the constraint into two cases chosen by a binary: left above right by the margin, or
// right above left by it. Two truth values need no such choice and take one row.
void GurobiCodeGenerator::_constraint_not_equal(const Value& left, const Value& right,
                                                const std::string& constr_name_prefix,
                                                const IteratorMap& its) {
  // A comparison on either side is its 0/1 value; two truth values differ when one holds.
  auto truth_comparison = [](const Value& side) {
    const Value bare = unwrap_parentheses(side);
    return is_comparison_record(bare) || is_not_equal_record(bare);
  };
  auto side_text = [&](const Value& side) {
    return truth_comparison(side) ? _reify_scoped_comparison(unwrap_parentheses(side), its)
                                  : _traverse_expression(side, its);
  };
  auto truth_value = [&](const Value& side) {
    return truth_comparison(side) || _is_bool_dvar_node(side);
  };
  std::string left_expr = side_text(left);
  std::string right_expr = side_text(right);
  // Two 0/1 values differ exactly when they sum to 1: 0 + 1 passes, 0 + 0 and 1 + 1 do not. If
  // only one side is a truth value, it enters the general rows below as a number.
  if (truth_value(left) && truth_value(right)) {
    _add_code_line(constraint_row(left_expr + " + " + right_expr + " == 1",
                                  "'" + constr_name_prefix + "_xor'"));
    return;
  }
  _logic_rows_written = true;
  std::string delta =
      program_names.auxiliary(std::string(kNotEqualFlagPrefix) + constr_name_prefix);
  // In a loop this line runs once per pass and would give one fixed name to several variables, so
  // there the variable gets no name.
  if (its.empty()) {
    _add_code_line(delta + " = model.addVar(vtype=GRB.BINARY, name='" + delta + "')");
  } else {
    _add_code_line(delta + " = model.addVar(vtype=GRB.BINARY)");
  }
  Margin strict = _strict_margin(left, right);
  const std::string& margin_text = strict.text;
  std::string neq1 = _format_name_expr(constr_name_prefix, "_neq1");
  std::string neq2 = _format_name_expr(constr_name_prefix, "_neq2");
  LinearBounds lB = _linear_bounds_safe(left);
  LinearBounds rB = _linear_bounds_safe(right);
  // Stays empty unless both ends of both sides are known. It is the most by which either side can
  // exceed the other: for left in 0..10 and right in 3..5 the differences reach 5 and 7, so it is
  // 7.
  std::optional<double> span;
  if (lB && rB && lB->complete() && rB->complete())
    span = std::max({0.0, *rB->upper - *lB->lower, *lB->upper - *rB->lower});
  // The row of the side not taken keeps the room of a step where the difference reaches its
  // bound, as equality rows do: there it would otherwise hold with no slack at all.
  std::optional<double> big_m = resolvable_big_m(span, strict);
  // Indicator rows need no constant, so they serve where no big-M can be had: delta = 0 puts left
  // above right, delta = 1 the reverse.
  if (!big_m) {
    _add_code_line(
        indicator_row(delta, 0, left_expr + " - " + right_expr + " >= " + margin_text, neq1));
    _add_code_line(
        indicator_row(delta, 1, right_expr + " - " + left_expr + " >= " + margin_text, neq2));
    return;
  }
  // With M = 8 and a margin of 1, delta = 1 loosens the first row to left - right >= -7 and keeps
  // right - left >= 1 in force; delta = 0 swaps the two roles.
  std::string m = float_text(*big_m);
  _add_code_line(constraint_row(
      left_expr + " - " + right_expr + " + " + m + " * " + delta + " >= " + margin_text, neq1));
  _add_code_line(constraint_row(right_expr + " - " + left_expr + " + " + m + " * (1 - " + delta +
                                    ") >= " + margin_text,
                                neq2));
}

} // namespace solverscript
