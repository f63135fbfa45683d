// GurobiCodeGenerator: turns a parsed OPL model and its data into the text of a gurobipy program.
// One class; its operations are defined in the file of the subsystem they belong to.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zendro/logger.hpp"
#include "zendro/value.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

// Margins for strict comparisons and equality tests in linearised rows.
inline constexpr double EPS = 1e-5;
inline constexpr double EQ_TOL = 1e-6;

// The module logger "zendro.solverscript".
zendro::Logger& logger();

// Loop iterators in scope: iterator name -> the text that stands for it in generated code.
using IteratorMap = std::map<std::string, std::string>;

// Loops open around the code being generated, in the order they were entered.
// Setting a name already present keeps its position and replaces its range text.
class OpenRanges {
public:
  void set(const std::string& name, const std::string& range_text);
  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept {
    return entries_;
  }
  friend bool operator==(const OpenRanges&, const OpenRanges&) = default;

private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// (loop variable names, range texts), position by position.
using LoopSpec = std::pair<std::vector<std::string>, std::vector<std::string>>;

class GurobiCodeGenerator {
public:
  explicit GurobiCodeGenerator(Value ast, const Value& data_dict = Value());

  std::string generate_code();

  // ---- core: program skeleton and output (generator.cpp) ----
  void _add_code_line(const std::string& line);
  void _add_code_line_impl(const std::string& line);

  // ---- core: objective and constraint dispatch (generator.cpp) ----
  void _generate_objective(const Value& objective);
  void _generate_constraints(const Value& constraints);
  void _generate_single_constraint(const Value& constraint_node,
                                   const std::string& constr_name_prefix,
                                   const IteratorMap& current_iterators);

  // ---- core: names, labels and comparison text (generator.cpp) ----
  std::string _format_name_expr(const std::string& base_prefix,
                                const std::string& suffix = "") const;
  std::string _compute_label_expr(const Value& label_template) const;
  std::string _gurobi_comparison_expr(const std::string& left_expr, const std::string& op,
                                      const std::string& right_expr) const;

  // ---- core: declaration lookups and loop headers (generator.cpp) ----
  // First declaration named `name` (and, when `types` is given, of one of those kinds).
  const Value* _find_declaration_by_name(const std::string& name,
                                         const std::vector<std::string>* types = nullptr) const;
  const Value* _find_declaration_by_name(const std::string& name,
                                         std::initializer_list<std::string_view> types) const;
  bool _is_data_array(const std::string& name) const;
  std::string _emit_range_from_declaration(const std::string& name,
                                           const IteratorMap& current_iterators, bool symbolic);
  std::optional<std::string> _emit_set_name_if_declared(const std::string& name) const;
  std::string _construct_loop_header(const std::vector<std::string>& loop_vars,
                                     const std::vector<std::string>& loop_ranges);

  // ---- core: declaration pass (declarations.cpp) ----
  void _generate_declarations(const Value& declarations);
  void _decl_dvar(const Value& decl);
  void _decl_dvar_indexed(const Value& decl);
  void _decl_dvar_one_set(const Value& decl);
  void _decl_range_declaration_inline(const Value& decl);
  void _decl_range_declaration_external(const Value& decl);
  void _decl_set_declaration(const Value& decl);
  void _decl_typed_set(const Value& decl);
  void _decl_set_of_tuples(const Value& decl);
  void _decl_tuple_type(const Value& decl);
  void _decl_parameter_inline(const Value& decl);
  void _decl_parameter_inline_indexed(const Value& decl);
  void _decl_parameter_external(const Value& decl);
  void _decl_parameter_external_indexed(const Value& decl);
  void _decl_parameter_external_explicit(const Value& decl);
  void _decl_parameter_external_explicit_indexed(const Value& decl);

  // ---- expression translation (expressions.cpp) ----
  std::string _traverse_expression(const Value& expr_node, const IteratorMap& current_iterators,
                                   bool symbolic = false);
  std::string _expr_number(const Value& expr_node, const IteratorMap& current_iterators,
                           bool symbolic);
  std::string _expr_boolean_literal(const Value& expr_node, const IteratorMap& current_iterators,
                                    bool symbolic);
  std::string _expr_string_literal(const Value& expr_node, const IteratorMap& current_iterators,
                                   bool symbolic);
  std::string _expr_parenthesized_expression(const Value& expr_node,
                                             const IteratorMap& current_iterators, bool symbolic);
  std::string _expr_uminus(const Value& expr_node, const IteratorMap& current_iterators,
                           bool symbolic);
  std::string _expr_not(const Value& expr_node, const IteratorMap& current_iterators,
                        bool symbolic);
  std::string _expr_and(const Value& expr_node, const IteratorMap& current_iterators,
                        bool symbolic);
  std::string _expr_or(const Value& expr_node, const IteratorMap& current_iterators, bool symbolic);
  std::string _expr_binop(const Value& expr_node, const IteratorMap& current_iterators,
                          bool symbolic);
  std::string _expr_funcall(const Value& expr_node, const IteratorMap& current_iterators,
                            bool symbolic);
  std::string _expr_minl(const Value& expr_node, const IteratorMap& current_iterators,
                         bool symbolic);
  std::string _expr_maxl(const Value& expr_node, const IteratorMap& current_iterators,
                         bool symbolic);
  std::string _expr_conditional(const Value& expr_node, const IteratorMap& current_iterators,
                                bool symbolic);
  std::string _expr_name(const Value& expr_node, const IteratorMap& current_iterators,
                         bool symbolic);
  std::string _expr_field_access(const Value& expr_node, const IteratorMap& current_iterators,
                                 bool symbolic);
  std::string _expr_indexed_name(const Value& expr_node, const IteratorMap& current_iterators,
                                 bool symbolic);
  bool _expr_depends_on_decision_var(const Value& node) const;

  // ---- sums, scope keys and index conditions (sums.cpp) ----
  std::string _expr_sum(const Value& expr_node, const IteratorMap& current_iterators,
                        bool symbolic);
  std::string _reify_scoped_comparison(const Value& comp_node,
                                       const IteratorMap& current_iterators);
  LoopSpec _active_scope_iterators(const IteratorMap& current_iterators,
                                   const std::set<std::string>& local_loop_vars = {}) const;
  std::string _format_scope_key_expr(const std::vector<std::string>& scope_vars,
                                     const IteratorMap& current_iterators) const;
  std::pair<std::string, std::optional<std::string>>
  _comparison_sum_accessors(const Value& meta, const IteratorMap& current_iterators) const;
  std::string _emit_index_condition(const Value& node, const IteratorMap& current_iterators);
  void _collect_variable_bounds(const Value& constraints);

  // ---- constraint translation (constraints.cpp) ----
  void _constraint_constraint(const Value& constraint_node, const std::string& constr_name_prefix,
                              const IteratorMap& current_iterators);
  void _constraint_forall_constraint(const Value& constraint_node,
                                     const std::string& constr_name_prefix,
                                     const IteratorMap& current_iterators);
  LoopSpec _extract_forall_loops(const Value& iterators, const IteratorMap& current_iterators);
  std::string _forall_range_expr(const Value& rng, const IteratorMap& current_iterators);
  void _emit_forall_inner_constraints(const Value& constraint_node,
                                      const std::string& constr_name_prefix,
                                      const std::vector<std::string>& loop_vars,
                                      const IteratorMap& new_iterators);

  // ---- state ----
  Value ast;
  Value data_dict; // the generator's own dict: data plus inline parameter values
  std::vector<std::string> gurobi_code_lines;
  int indent_level = 0;
  Dict gurobi_var_map;
  std::optional<std::string> _active_label_name_expr;
  std::optional<std::set<std::string>> _emitted_tuple_sets;
  std::optional<OpenRanges> _active_iterator_ranges;
  std::optional<int> _materialized_loop_depth;
  std::optional<Dict> _collected_lbs;
  std::optional<Dict> _collected_ubs;

  // ---- data section (data_emitter.cpp, data_shapes.cpp) ----
  void _generate_data_declarations(Value& data_dict);
  std::set<std::string> dict_params;
  std::optional<Dict> tuple_types; // tuple type name -> fields; absent until the data section

private:
  // Text of the collection a loop variable runs over; `context` names the loop in messages.
  std::string iterator_range_text(const Value& rng, const IteratorMap& current_iterators,
                                  const std::string& context);

  // Declarations by name, positions in model order; rebuilt when the declaration list changes.
  // Holding the list it was built from keeps that list alive, so a changed list is always seen.
  struct DeclarationIndex {
    Value source;
    std::size_t size = 0;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name;
    std::optional<std::size_t> first_named_set_of_tuples;
  };
  const DeclarationIndex& declaration_index() const;
  const Value& declaration_list() const;
  mutable DeclarationIndex declaration_index_;
};

} // namespace solverscript
