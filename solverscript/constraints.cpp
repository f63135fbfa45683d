// Constraint translation: comparison constraints, forall blocks and their bodies.
#include "solverscript/constraint_rows.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

bool is_true_literal(const Value& node) {
  return is_type(node, "boolean_literal") && node.get("value").is_true();
}

// The values of one comparison constraint; folding a literal true may replace them.
struct Comparison {
  std::string op;
  Value left_node;
  Value right_node;
  // The same two sides without outer parentheses. These are used to recognise the form of a side,
  // while left_node and right_node keep what was written for translation.
  Value L;
  Value R;
};

Comparison read_comparison(const Value& node) {
  Comparison c{checked_operator(node["op"], kComparisonOperators), node["left"], node["right"],
               Value(), Value()};
  c.L = unwrap_parentheses(c.left_node);
  c.R = unwrap_parentheses(c.right_node);
  return c;
}

// A comparison set equal to the literal true is the comparison itself (folded once).
Comparison fold_literal_true(Comparison c) {
  // Only "==" is folded: "(x <= 3) == true" becomes the plain row x <= 3 and needs no binary for
  // the inner comparison.
  if (c.op != "==")
    return c;
  if (is_true_literal(c.R) && is_comparison_record(c.L))
    return read_comparison(c.L);
  if (is_true_literal(c.L) && is_comparison_record(c.R))
    return read_comparison(c.R);
  return c;
}

bool is_comparison_operand(const Value& node) {
  return is_comparison_record(node) || is_not_equal_record(node);
}

} // namespace

// Decides by the var_type of the declaration behind a plain or indexed name. Other nodes have no
// identifier and give false, and so does a name in parentheses, since the node is not unwrapped
// here.
bool GurobiCodeGenerator::_is_bool_dvar_node(const Value& node) const {
  Value identifier = is_type(node, "name")           ? node.get("value")
                     : is_type(node, "indexed_name") ? node.get("name")
                                                     : Value();
  const Value* decl =
      identifier.is_str() ? _find_declaration_by_name(identifier.as_str()) : nullptr;
  return decl != nullptr && decl->get("var_type") == Value("boolean");
}

// Tries the special forms in turn and writes a general row only if none fits. The order matters: a
// boolean variable set equal to a comparison is taken by the first branch and does not reach the
// reified cardinality form.
void GurobiCodeGenerator::_constraint_constraint(const Value& constraint_node,
                                                 const std::string& constr_name_prefix,
                                                 const IteratorMap& its) {
  Comparison c = fold_literal_true(read_comparison(constraint_node));
  std::string name = _format_name_expr(constr_name_prefix);
  if (text_is_one_of(Value(c.op), {"==", "<=", ">="})) {
    if (_is_bool_dvar_node(c.left_node) && is_comparison_record(c.R)) {
      std::string bool_var = _traverse_expression(c.left_node, its);
      std::string comp_var = _reify_scoped_comparison(c.R, its);
      // The comparison becomes a 0/1 term, so the operator keeps its logical sense: "b <= (x >=
      // 3)" lets b be 1 only if x >= 3 holds.
      _add_code_line(constraint_row(bool_var + " " + c.op + " " + comp_var, name));
      return;
    }
    if (_is_bool_dvar_node(c.right_node) && is_comparison_record(c.L)) {
      std::string bool_var = _traverse_expression(c.right_node, its);
      std::string comp_var = _reify_scoped_comparison(c.L, its);
      // The comparison stays on the left here, as swapping the sides would reverse the meaning of
      // <= and >=.
      _add_code_line(constraint_row(comp_var + " " + c.op + " " + bool_var, name));
      return;
    }
  }
  // This call and the next return false without having written a line, so falling through to the
  // following form leaves nothing behind in the program.
  if (_constraint_cardinality_bound(c.left_node, c.right_node, c.op, constr_name_prefix, its))
    return;
  if (_constraint_reified_cardinality(c.left_node, c.right_node, c.op, constr_name_prefix, its))
    return;
  if (c.op == "!=") {
    _constraint_not_equal(c.left_node, c.right_node, constr_name_prefix, its);
    return;
  }
  // A comparison used as a value is its 0/1 binary, never a Python comparison of solver terms.
  // A side of numbers with decimals, against one over decision variables, is summed by the
  // solver's expression (see _opens_with_decimals_summed).
  auto operand_text = [&](const Value& written, const Value& bare, const Value& other) {
    if (is_comparison_operand(bare))
      return _reify_scoped_comparison(bare, its);
    if (_sums_decimals_against(bare, other))
      return _expr_solver_sum(bare, its);
    return _traverse_expression(written, its);
  };
  std::string left = operand_text(c.left_node, c.L, c.R);
  std::string right = operand_text(c.right_node, c.R, c.L);
  _add_code_line(constraint_row(
      _gurobi_comparison_expr(left, c.op, right, _strict_margin(c.left_node, c.right_node)), name));
}

// ---- forall blocks ----

std::string GurobiCodeGenerator::_forall_range_expr(const Value& rng, const IteratorMap& its) {
  return iterator_range_text(rng, its, "forall");
}

// Returns two lists kept in step: the variable at position k runs over the range text at position
// k. The names pass checked_identifier first because they are written into the program as Python
// variables.
LoopSpec GurobiCodeGenerator::_extract_forall_loops(const Value& iterators,
                                                    const IteratorMap& its) {
  LoopSpec loops;
  for (const Value& entry : iterators.items()) {
    const Value& iterator = entry["iterator"];
    const Value& rng = entry["range"];
    loops.first.push_back(checked_identifier(iterator));
    loops.second.push_back(_forall_range_expr(rng, its));
  }
  return loops;
}

// Writes the loop header and an optional "if", then the body one level deeper with the iterators
// entered in the generator's state. Each indent step taken here is undone at the end, so the next
// statement lands at the caller's level.
void GurobiCodeGenerator::_constraint_forall_constraint(const Value& constraint_node,
                                                        const std::string& constr_name_prefix,
                                                        const IteratorMap& its) {
  const Value& iterators = constraint_node["iterators"];
  Value index_constraint = constraint_node.get("index_constraint");
  auto [loop_vars, loop_ranges] = _extract_forall_loops(iterators, its);
  _add_code_line(_construct_loop_header(loop_vars, loop_ranges));
  indent_level += 1;
  // A copy, so the caller's map is unchanged after the block. Each iterator maps to itself because
  // the written loop binds a Python variable of that name.
  IteratorMap new_iterators = its;
  for (const std::string& var : loop_vars)
    new_iterators[var] = var;
  // Taken before the ranges are replaced and handed to the first Restorer below, because by then
  // the member already holds the new ranges.
  OpenRanges previous_ranges = _active_iterator_ranges.value_or(OpenRanges{});
  OpenRanges active_ranges = previous_ranges;
  for (std::size_t k = 0; k < loop_vars.size(); ++k)
    active_ranges.set(loop_vars[k], loop_ranges[k]);
  _active_iterator_ranges = active_ranges;
  bool guarded = !index_constraint.is_none();
  if (guarded) {
    // The condition is translated with the new iterators, which it may test: "forall(i in 1..3 : i
    // != 2)" writes its rows for 1 and 3 only.
    _add_code_line("if " + _emit_index_condition(index_constraint, new_iterators) + ":");
    indent_level += 1;
  }
  {
    // Destroyed in reverse order: the written loops are given back first, the open loops second.
    Restorer<std::optional<OpenRanges>> restore_ranges(_active_iterator_ranges,
                                                       std::move(previous_ranges));
    Restorer<std::set<std::string>> restore_written(_materialized_loop_vars);
    _materialized_loop_vars.insert(loop_vars.begin(), loop_vars.end());
    // Must stand before _enter_iterator_ranges, so that the ranges given back at the end of the
    // block are those from before this loop.
    Restorer<std::map<std::string, Value>> restore_iterators(_iterator_ranges);
    _enter_iterator_ranges(iterators);
    _emit_forall_inner_constraints(constraint_node, constr_name_prefix, loop_vars, new_iterators);
  }
  if (guarded)
    indent_level -= 1;
  indent_level -= 1;
}

void GurobiCodeGenerator::_emit_forall_inner_constraints(const Value& constraint_node,
                                                         const std::string& constr_name_prefix,
                                                         const std::vector<std::string>& loop_vars,
                                                         const IteratorMap& new_iterators) {
  std::vector<std::string> written_names;
  for (const std::string& var : loop_vars)
    written_names.push_back(program_names.opl_name(var));
  // With prefix "c1" and loops named i and j, a single child gets "c1_i_j", and the children of a
  // block get "c1_i_j_0", "c1_i_j_1" and so on, which keeps their names apart.
  std::string child_prefix = constr_name_prefix + "_" + join(written_names, "_");
  auto with_label_context = [&](const Value& child, const std::string& prefix,
                                std::initializer_list<Value> place_steps) {
    // Label and place are restored after each child, so one child's label does not carry over to
    // the next. A child without its own template keeps the label of the enclosing block.
    Restorer<std::optional<std::string>> restore(_active_label_name_expr);
    Restorer<List> restore_place(statement_place_);
    // Extends the path to the statement, for instance by "constraints" and 1 for the second child
    // of a block.
    statement_place_.insert(statement_place_.end(), place_steps);
    if (child.is_dict() && child.contains("label_template")) {
      _active_label_name_expr = _compute_label_expr(child["label_template"]);
    }
    _generate_single_constraint(child, prefix, new_iterators);
  };
  // A single "constraint" takes precedence if both keys are present. An empty "constraints" list
  // writes no rows, while a node with neither key is an error.
  if (constraint_node.contains("constraint")) {
    with_label_context(constraint_node["constraint"], child_prefix, {Value("constraint")});
  } else if (constraint_node.contains("constraints")) {
    std::size_t position = 0;
    for (const Value& child : constraint_node["constraints"].items()) {
      with_label_context(child, child_prefix + "_" + std::to_string(position),
                         {Value("constraints"), Value(static_cast<long long>(position))});
      ++position;
    }
  } else {
    throw zendro::ValueError("Forall constraint node missing 'constraint' or 'constraints' key.");
  }
}

} // namespace solverscript
