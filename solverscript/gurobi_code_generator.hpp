// GurobiCodeGenerator: turns a parsed OPL model and its data into the text of a gurobipy program.
// One class; its operations are defined in the file of the subsystem they belong to.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "solverscript/declaration_kinds.hpp"
#include "solverscript/python_names.hpp"
#include "zendro/values/logger.hpp"
#include "zendro/values/value.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

// Margins for strict comparisons and equality tests in linearised rows.
inline constexpr double EPS = 1e-5;
inline constexpr double EQ_TOL = 1e-6;

// The least difference by which the sides of a strict comparison are kept apart, and its text
// in generated rows.
struct Margin {
  double value = EPS;
  std::string text = "1e-05";
  // How far the side that holds at equality may be passed: values known to lie a whole step
  // apart leave room on both sides.
  double room = 0.0;
  // How far the sides of an equality may differ and still count as equal: the room where the
  // values lie a step apart, else EQ_TOL.
  double equality_tolerance() const { return room > EQ_TOL ? room : EQ_TOL; }
};

// The margin between values a whole `step` apart: three quarters of a step decides between them,
// and a quarter step is room for the side that holds at equality.
Margin step_margin(double step);

// A big-M of `span` plus a margin: `margin`, or a fixed fraction of the span once that is larger,
// so that a relaxed row keeps room at its own scale.
double big_m_with_margin(double span, double margin = EPS);

// The big-M of rows that tie a binary to a comparison of difference `span` with `margin`, or
// nothing where that is unknown or where doubles would not resolve the rows' least right-hand
// side beside it: a row M * (1 - b) relaxes loses its right-hand side to rounding when b is 1,
// so such rows are indicator constraints. `equality` for rows that test sides equal.
std::optional<double> resolvable_big_m(std::optional<double> span, const Margin& margin,
                                       bool equality = false);

// The functions generated programs can compute: sqrt of one argument.
bool is_supported_function(std::string_view name, std::size_t arguments);

// The module logger "zendro.solverscript".
zendro::Logger& logger();

// Loop iterators in scope: iterator name -> the text that stands for it in generated code.
using IteratorMap = std::map<std::string, std::string>;

// Loops open around the code being generated, in the order they were entered, and the
// conditions under which that code is used (a sum's filter, a conditional's branch) that no
// written line tests yet.
// Setting a name already present keeps its position, replaces its range text and drops the
// conditions noted since that loop was entered.
class OpenRanges {
public:
  // A condition and how many of the loops it may read: those open when it was noted.
  struct Guard {
    std::size_t loops;
    std::string condition;
    friend bool operator==(const Guard&, const Guard&) = default;
  };

  void set(const std::string& name, const std::string& range_text);
  void add_guard(const std::string& condition);
  // Forgets the conditions: lines written around the code being generated now test them.
  void clear_guards() noexcept { guards_.clear(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept {
    return entries_;
  }
  const std::vector<Guard>& guards() const noexcept { return guards_; }
  friend bool operator==(const OpenRanges&, const OpenRanges&) = default;

private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::vector<Guard> guards_;
};

// (loop variable names, range texts), position by position.
using LoopSpec = std::pair<std::vector<std::string>, std::vector<std::string>>;

// What is known of the values of an expression: each side a number or nothing known.
struct BoundPair {
  std::optional<double> lower;
  std::optional<double> upper;
  bool complete() const noexcept { return lower.has_value() && upper.has_value(); }
};
// No pair at all: the expression is of a form the analysis does not cover.
using LinearBounds = std::optional<BoundPair>;

// A linear expression as the lattice analysis reads it: the continuous variables the rows have
// not determined, with their coefficients, and the rest, whose values are the sum of its
// integer terms, its offset and an integer combination of further numbers.
struct LinearParts {
  // Continuous variables not known to be determined: key -> coefficient (never 0).
  std::map<std::string, double> floats;
  // Integer-valued terms by their text (one variable element each) -> coefficient.
  std::map<std::string, double> integers;
  double offset = 0.0;
  // Numbers whose integer combinations make up the rest of the values (data read in loops,
  // sums, terms of another statement); nothing when not known.
  std::optional<std::vector<double>> generators = std::vector<double>{};
  // The interval of everything but `floats`.
  BoundPair range{0.0, 0.0};
  // No decision variable at all.
  bool constant = true;

  // The one value of a constant, where it has one.
  std::optional<double> value() const;
  // Every number the values of everything but `floats` are integer combinations of, offset
  // included; nothing when not known.
  std::optional<std::vector<double>> lattice() const;
  // The same values with the integer terms kept only as numbers: for use outside the
  // statement they were read in, where the same text may name another element.
  LinearParts detached() const;
};

// How rows that tie a binary to a comparison are named: row tag -> name expression.
using RowNamer = std::function<std::string(const std::string& tag)>;

// The record of one materialised sum of comparisons.
struct ComparisonSumMeta {
  std::string list_name;
  std::optional<std::string> len_var;
  std::optional<std::string> len_name;
  std::vector<std::string> scope_vars;
  bool in_written_loop = false; // built inside a forall loop: valid only where it was built
};

// The lines of the program one model statement wrote (a constraint statement, a forall
// included, or the objective), and where the statement sits in the parsed model: the keys and
// list positions that lead to it from the root, e.g. {"constraints", 2, "constraints", 0} or
// {"objective"}.
struct StatementLines {
  List place;
  std::size_t first_line = 0; // 1-based lines of the program text
  std::size_t last_line = 0;
};

class GurobiCodeGenerator {
public:
  explicit GurobiCodeGenerator(Value ast, const Value& data_dict = Value());

  std::string generate_code();

  // The lines each statement generated so far wrote, statements inside a forall before the
  // forall; a statement that wrote nothing is left out.
  std::vector<StatementLines> statement_lines() const;

  // Where the innermost statement sits that was being generated when an error escaped
  // generate_code (see StatementLines::place).
  const std::optional<List>& failed_statement_place() const noexcept {
    return failed_statement_place_;
  }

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
                                      const std::string& right_expr,
                                      const Margin& margin = Margin{}) const;

  // ---- core: declaration lookups and loop headers (generator.cpp) ----
  // First declaration named `name` (and, when `types` is given, of one of those kinds).
  const Value* _find_declaration_by_name(const std::string& name,
                                         const DeclarationKinds* types = nullptr) const;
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
  std::string _bound_arguments(const Value& decl, const std::string& type_lower_bound);
  std::string _variable_arguments(const Value& decl);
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
  // Whether a chain of + and - opens with two or more numbers (terms without decision
  // variables), a decimal among them, that Python would add into one rounded number.
  bool _opens_with_decimals_summed(const Value& chain_node) const;
  // Whether a side of a comparison over numbers only, opposite `other` over decision
  // variables, sums decimals that Python would add into one rounded number: a chain (see
  // _opens_with_decimals_summed) or a sum over data with decimals.
  bool _sums_decimals_against(const Value& side, const Value& other) const;
  // Such a side as gp.quicksum, so that the solver's expression adds its numbers and keeps
  // their magnitude.
  std::string _expr_solver_sum(const Value& side, const IteratorMap& current_iterators);
  std::string _expr_funcall(const Value& expr_node, const IteratorMap& current_iterators,
                            bool symbolic);
  std::string _expr_minl(const Value& expr_node, const IteratorMap& current_iterators,
                         bool symbolic);
  std::string _expr_maxl(const Value& expr_node, const IteratorMap& current_iterators,
                         bool symbolic);
  std::string _expr_conditional(const Value& expr_node, const IteratorMap& current_iterators,
                                bool symbolic);
  // The text of an expression used only where `condition` holds.
  std::string _guarded_expression(const Value& expr_node, const IteratorMap& current_iterators,
                                  bool symbolic, const std::string& condition);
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
  // `in_solver`: a sum over data only is gp.quicksum too, its body's decimals summed in the
  // solver's expression (see _opens_with_decimals_summed).
  std::string _sum_text(const Value& expr_node, const IteratorMap& current_iterators,
                        bool in_solver);
  LoopSpec _active_scope_iterators(const IteratorMap& current_iterators,
                                   const std::set<std::string>& local_loop_vars = {}) const;
  std::string _format_scope_key_expr(const std::vector<std::string>& scope_vars,
                                     const IteratorMap& current_iterators) const;
  std::pair<std::string, std::optional<std::string>>
  _comparison_sum_accessors(const Value& meta, const IteratorMap& current_iterators) const;
  std::pair<std::string, std::optional<std::string>>
  _comparison_sum_accessors(const ComparisonSumMeta& meta,
                            const IteratorMap& current_iterators) const;
  std::string _emit_index_condition(const Value& node, const IteratorMap& current_iterators);
  // Opens loops over `loops` at the current point, raising indent_level once per header written:
  // one header (itertools.product for several variables) when the ranges are independent,
  // nested headers when a range reads an earlier variable. Returns the number of levels opened.
  int _open_loops(const LoopSpec& loops);
  // Opens at the current point the loops of `scope` (open loops not written out, as
  // _active_scope_iterators gives them) and tests each condition of _active_iterator_ranges
  // once the loops it reads are open, so that what is made inside exists exactly where the
  // code being generated is used. Returns the number of levels opened.
  int _open_scope(const LoopSpec& scope);
  // Notes the ranges of `iterators` (a list of iterator entries) in _iterator_ranges.
  void _enter_iterator_ranges(const Value& iterators);
  // The list of per-term binaries of a sum of comparisons, built at the current point.
  const ComparisonSumMeta& _materialize_comparison_sum(const Value& sum_node,
                                                       const IteratorMap& current_iterators);

  // ---- reified comparisons (reification.cpp) ----
  std::string _reify_scoped_comparison(const Value& comp_node,
                                       const IteratorMap& current_iterators);
  std::string _emit_reify_comparison(const Value& left_node, const Value& right_node,
                                     const std::string& left_expr, const std::string& right_expr,
                                     const std::string& op, const std::string& aux_sym);
  // Lines that make the binary `aux` exactly the truth of (left op right), both ways; `span`
  // bounds |left - right| (indicator constraints when it is unknown).
  std::vector<std::string> _reification_rows(std::optional<double> span, const Margin& margin,
                                             const std::string& left_expr,
                                             const std::string& right_expr, const std::string& op,
                                             const std::string& aux, const RowNamer& name_of);
  // One line that enforces (left - right) sense rhs while `binary` equals `value`.
  std::string _conditional_row(const std::string& binary, int value, const std::string& difference,
                               const std::string& sense, double rhs, std::optional<double> big_m,
                               const std::string& name) const;

  // ---- bound analysis (bounds.cpp) ----
  void _collect_variable_bounds(const Value& constraints);
  BoundPair _var_bounds_safe(const Value& var_node) const;
  LinearBounds _linear_bounds_safe(const Value& node) const;
  // max(|lL - rU|, |lU - rL|) when all four bounds are known.
  std::optional<double> _estimate_bigM_for_difference(const Value& left_node,
                                                      const Value& right_node) const;
  // True when the expression only takes integer values (integer variables, integer data).
  bool _is_integral_expression(const Value& node) const;
  // The margin of a strict comparison of two expressions: three quarters of the step of the
  // values their difference takes over the integers (and the floats rows determine from them),
  // with a quarter step of room; else EPS.
  Margin _strict_margin(const Value& left_node, const Value& right_node) const;

  // ---- implication constraints (implications.cpp) ----
  void _constraint_implication_constraint(const Value& constraint_node,
                                          const std::string& constr_name_prefix,
                                          const IteratorMap& current_iterators);

  // ---- constraint translation (constraints.cpp) ----
  void _constraint_constraint(const Value& constraint_node, const std::string& constr_name_prefix,
                              const IteratorMap& current_iterators);
  void _constraint_forall_constraint(const Value& constraint_node,
                                     const std::string& constr_name_prefix,
                                     const IteratorMap& current_iterators);
  LoopSpec _extract_forall_loops(const Value& iterators, const IteratorMap& current_iterators);
  std::string _forall_range_expr(const Value& rng, const IteratorMap& current_iterators);
  // A name or indexed name of a variable declared boolean.
  bool _is_bool_dvar_node(const Value& node) const;
  // Counting comparisons bounded by a number, and tied to a boolean (cardinality.cpp); true when
  // one applied.
  bool _constraint_cardinality_bound(const Value& left_node, const Value& right_node,
                                     const std::string& op, const std::string& constr_name_prefix,
                                     const IteratorMap& current_iterators);
  bool _constraint_reified_cardinality(const Value& left_node, const Value& right_node,
                                       const std::string& op, const std::string& constr_name_prefix,
                                       const IteratorMap& current_iterators);
  void _constraint_not_equal(const Value& left_node, const Value& right_node,
                             const std::string& constr_name_prefix,
                             const IteratorMap& current_iterators);
  void _emit_forall_inner_constraints(const Value& constraint_node,
                                      const std::string& constr_name_prefix,
                                      const std::vector<std::string>& loop_vars,
                                      const IteratorMap& new_iterators);

  // ---- state ----
  Value ast;       // identifiers already mapped to their Python names
  Value data_dict; // the generator's own dict: data plus inline parameter values
  ProgramNames program_names;
  std::vector<std::string> gurobi_code_lines;
  int indent_level = 0;
  Dict gurobi_var_map;
  std::optional<std::string> _active_label_name_expr;
  std::optional<std::set<std::string>> _emitted_tuple_sets;
  std::optional<OpenRanges> _active_iterator_ranges;
  std::optional<std::map<std::string, double>> _collected_lbs;
  std::optional<std::map<std::string, double>> _collected_ubs;
  // Continuous variables (by base name, or by element name such as "y[1]") that rows determine
  // from integer variables: the numbers their values are integer combinations of, where known.
  std::map<std::string, LinearParts> _determined_floats;
  // Loop variables of the forall loops written out around the code being generated.
  std::set<std::string> _materialized_loop_vars;
  // Iterators of the loops (foralls and sums) around the expression being generated, with the
  // range node each runs over: the values a comparison against an iterator is decided on.
  std::map<std::string, Value> _iterator_ranges;
  // Sums of comparisons by node identity and by structural key.
  std::optional<std::map<std::string, ComparisonSumMeta>> _comparison_sum_meta;
  std::optional<int> _sum_cmp_counter;
  std::optional<int> _comparison_expr_counter;
  std::optional<int> _bool_aux_counter;
  // Rows that tie binaries to comparisons were written: the program then asks the solver for
  // answers whose integers are exactly integral.
  bool _logic_rows_written = false;

  // ---- data section (data_emitter.cpp, data_shapes.cpp) ----
  void _generate_data_declarations(Value& data_dict);
  std::set<std::string> dict_params;
  // Parameters the data section binds to a dict whose keys all have this many parts (1: no
  // key is a tuple) and whose values are no lists or tuples: read with one lookup.
  std::map<std::string, std::size_t> data_key_parts;
  std::optional<Dict> tuple_types; // tuple type name -> fields; absent until the data section

private:
  // One statement's place and the span of gurobi_code_lines it added: [first, end).
  struct WrittenStatement {
    List place;
    std::size_t first_code_line;
    std::size_t end_code_line;
  };
  // Notes the code lines added since `first_code_line` as the current statement's.
  void note_statement_lines(std::size_t first_code_line);
  // Where the statement being generated sits in the parsed model (see StatementLines).
  List statement_place_;
  std::vector<WrittenStatement> written_statements_;
  std::optional<List> failed_statement_place_;
  // Runs one statement's generation, noting its place when an error escapes it.
  template <typename Generate> void generating_statement(Generate generate);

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
