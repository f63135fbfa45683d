// Reified comparisons: a 0/1 value tied to the truth of a comparison, both ways. Rows are big-M
// rows when the bound analysis sizes M within what doubles resolve beside the margin, indicator
// constraints otherwise.
#include <cmath>
#include <string_view>

#include "solverscript/constraint_rows.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"
#include "zendro/values/text_lines.hpp"

namespace solverscript {

namespace {

std::string rhs_text(double rhs) {
  return rhs == 0.0 ? "0" : float_text(rhs);
}

// One side of a reification: while the binary has `value`, (difference sense rhs) holds.
struct ReifiedRow {
  std::string tag;
  std::string difference;
  std::string sense;
  double rhs;
  int value;
  std::string binary;
};

// A data-only comparison as the binop the index-condition writer understands.
Value as_binop(const Value& comparison) {
  if (!is_type(comparison, "constraint"))
    return comparison;
  Dict copy = comparison.as_dict();
  copy.set(Value("type"), Value("binop"));
  return Value(std::move(copy));
}

} // namespace

std::string GurobiCodeGenerator::_conditional_row(const std::string& binary, int value,
                                                  const std::string& difference,
                                                  const std::string& sense, double rhs,
                                                  std::optional<double> big_m,
                                                  const std::string& name) const {
  std::string row = difference + " " + sense + " " + rhs_text(rhs);
  if (!big_m)
    return indicator_row(binary, value, row, name);
  std::string relax = value == 1 ? "(1 - " + binary + ")" : binary;
  std::string slack = sense == ">=" ? " - " : " + ";
  return constraint_row(row + slack + float_text(*big_m) + " * " + relax, name, RowEnd::Spaced);
}

std::vector<std::string>
GurobiCodeGenerator::_reification_rows(std::optional<double> span, const Margin& margin,
                                       const std::string& left_expr, const std::string& right_expr,
                                       const std::string& op, const std::string& aux,
                                       const RowNamer& name_of) {
  // Every row below has |rhs| <= the margin, so the span plus the margin relaxes each one over
  // all values; the room keeps a relaxed row slack where the difference reaches its bound.
  _logic_rows_written = true;
  std::optional<double> big_m = resolvable_big_m(span, margin, op == "==");
  const double eps = margin.value;
  const double room = margin.room;
  std::string forward = left_expr + " - " + right_expr;
  std::string backward = right_expr + " - " + left_expr;
  std::vector<ReifiedRow> rows;
  std::vector<std::string> lines;
  if (op == ">=") {
    rows = {{"ge1", forward, ">=", -room, 1, aux}, {"ge2", forward, "<=", -eps, 0, aux}};
  } else if (op == ">") {
    rows = {{"gt1", forward, ">=", eps, 1, aux}, {"gt2", forward, "<=", room, 0, aux}};
  } else if (op == "<=") {
    rows = {{"le1", forward, "<=", room, 1, aux}, {"le2", forward, ">=", eps, 0, aux}};
  } else if (op == "<") {
    rows = {{"lt1", forward, "<=", -eps, 1, aux}, {"lt2", forward, ">=", -room, 0, aux}};
  } else if (op == "==") {
    const double tol = margin.equality_tolerance();
    rows = {{"eq1", forward, "<=", tol, 1, aux},
            {"eq2", backward, "<=", tol, 1, aux},
            {"eq3", forward, ">=", -tol, 1, aux},
            {"eq4", backward, ">=", -tol, 1, aux}};
  } else {
    throw zendro::ValueError("Unsupported comparison operator in reification: " + op);
  }
  for (const ReifiedRow& row : rows) {
    lines.push_back(_conditional_row(row.binary, row.value, row.difference, row.sense, row.rhs,
                                     big_m, name_of(row.tag)));
  }
  if (op == "==") {
    // Unequal sides are one of two cases: below or above, each with its own binary.
    lines.push_back("_eq_below = model.addVar(vtype=GRB.BINARY)");
    lines.push_back("_eq_above = model.addVar(vtype=GRB.BINARY)");
    lines.push_back(
        constraint_row(aux + " + _eq_below + _eq_above == 1", name_of("eq5"), RowEnd::Spaced));
    // Where no step is known the sides are apart by the equality tolerance itself, so that no
    // difference is left without a case.
    const double apart = room > 0 ? eps : margin.equality_tolerance();
    lines.push_back(_conditional_row("_eq_below", 1, forward, "<=", -apart, big_m, name_of("eq6")));
    lines.push_back(_conditional_row("_eq_above", 1, forward, ">=", apart, big_m, name_of("eq7")));
  }
  return lines;
}

std::string GurobiCodeGenerator::_emit_reify_comparison(
    const Value& left_node, const Value& right_node, const std::string& left_expr,
    const std::string& right_expr, const std::string& op, const std::string& aux_sym) {
  std::optional<double> span = _estimate_bigM_for_difference(left_node, right_node);
  Margin margin = _strict_margin(left_node, right_node);
  std::optional<double> big_m = resolvable_big_m(span, margin, op == "==");
  std::string how = big_m ? "M=" + float_text(*big_m) : "indicator constraints";
  std::string text =
      "# Reify (" + left_expr + " " + op + " " + right_expr + ") -> " + aux_sym + " with " + how;
  RowNamer name_of = [&](const std::string& tag) {
    return _format_name_expr("aux", "_reify_" + tag + "_" + aux_sym);
  };
  for (const std::string& line :
       _reification_rows(span, margin, left_expr, right_expr, op, aux_sym, name_of)) {
    text += "\n" + line;
  }
  return text;
}

std::string GurobiCodeGenerator::_reify_scoped_comparison(const Value& node,
                                                          const IteratorMap& its) {
  Value comp_node = unwrap_parentheses(node);
  bool not_equal = is_not_equal_record(comp_node);
  if (!is_comparison_record(comp_node) && !not_equal)
    return _traverse_expression(comp_node, its);
  if (!_expr_depends_on_decision_var(comp_node))
    return "(1 if (" + _emit_index_condition(as_binop(comp_node), its) + ") else 0)";
  _comparison_expr_counter = _comparison_expr_counter.value_or(0) + 1;
  std::string aux_name = "_cmp_expr_" + std::to_string(*_comparison_expr_counter);
  const Value& left_node = comp_node["left"];
  const Value& right_node = comp_node["right"];
  // x != y is the negation of x == y.
  std::string op = not_equal ? "==" : comp_node["op"].as_str();
  auto [scope_vars, scope_ranges] = _active_scope_iterators(its);
  auto write_rows = [&](const std::string& aux, const IteratorMap& operand_iterators) {
    std::string left_expr = _traverse_expression(left_node, operand_iterators);
    std::string right_expr = _traverse_expression(right_node, operand_iterators);
    const std::string rows =
        _emit_reify_comparison(left_node, right_node, left_expr, right_expr, op, aux);
    for (std::string_view line : zendro::split_lines(rows, zendro::LineBreaks::newline)) {
      _add_code_line(std::string(line));
    }
  };
  // Where the comparison's value is used only under conditions (a sum's filter, a
  // conditional's branch), its binaries are made under the same conditions.
  Restorer<int> restore_indent(indent_level);
  Restorer<std::optional<OpenRanges>> restore_ranges(_active_iterator_ranges);
  std::string value;
  if (scope_vars.empty()) {
    _open_scope({});
    if (_active_iterator_ranges)
      _active_iterator_ranges->clear_guards();
    _add_code_line(aux_name + " = model.addVar(vtype=GRB.BINARY)");
    write_rows(aux_name, its);
    value = aux_name;
  } else {
    // Open loops of an enclosing generator expression: one binary per combination, filled by
    // a loop of its own written here.
    _add_code_line(aux_name + " = {}");
    IteratorMap scope_iterators = its;
    for (const std::string& var : scope_vars)
      scope_iterators[var] = var;
    std::string aux_ref =
        aux_name + "[" + _format_scope_key_expr(scope_vars, scope_iterators) + "]";
    _open_scope({scope_vars, scope_ranges});
    _active_iterator_ranges->clear_guards();
    _add_code_line(aux_ref + " = model.addVar(vtype=GRB.BINARY)");
    Restorer<std::set<std::string>> restore_written(_materialized_loop_vars);
    _materialized_loop_vars.insert(scope_vars.begin(), scope_vars.end());
    write_rows(aux_ref, scope_iterators);
    value = aux_name + "[" + _format_scope_key_expr(scope_vars, its) + "]";
  }
  return not_equal ? "(1 - " + value + ")" : value;
}

} // namespace solverscript
