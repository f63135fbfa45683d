// The model parser's working state: symbol table, iterator scope and the grammar functions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_token_cursor.hpp"
#include "zendro/opl/opl_tree.hpp"
#include "zendro/values/value.hpp"

namespace zendro::opl {

// The error for expressions and forall blocks nested deeper than the parser allows.
inline constexpr const char* expression_too_deep = "expression too deep";

inline bool is_set_kind(std::string_view kind) {
  return kind == "typed_set" || kind == "typed_set_external" || kind == "set_declaration" ||
         kind == "set_of_tuples" || kind == "set_of_tuples_external";
}

inline bool is_tuple_set_kind(std::string_view kind) {
  return kind == "set_of_tuples" || kind == "set_of_tuples_external";
}

inline bool is_parameter_kind(std::string_view kind) {
  return kind.starts_with("parameter_");
}

// Deepest expression tree the parser builds, for the code that walks the tree recursively (the
// generator, the checks). Such code follows a chain of sums and differences, or of products, in
// a loop, so the terms of one chain count as one level however many they are; every other
// operator, parenthesis, call or aggregate counts a level.
inline constexpr int max_tree_height = 12000;

// Counts how many scopes of one kind are open.
class ScopeCount {
public:
  explicit ScopeCount(int& count) : count_(count) { ++count_; }
  ~ScopeCount() { --count_; }
  ScopeCount(const ScopeCount&) = delete;
  ScopeCount& operator=(const ScopeCount&) = delete;

private:
  int& count_;
};

// An expression record and the depth of its tree.
struct Expr {
  Value node;
  int depth = 1;
};

// A dexpr's expression, substituted at each use, and the iterators its sums bind.
struct DexprBody {
  Expr expression;
  std::set<std::string> iterators;
};

// What the parser knows about one declared name.
struct Symbol {
  std::string kind{};       // declaration `type`, or "tuple_type"
  std::string value_type{}; // param_type, var_type, element_type or dexpr type
  std::string tuple_type{}; // sets of tuples, tuple arrays
  Value record{};           // the declaration record
  std::size_t dimensions = 0;
  bool over_tuple_set = false;              // indexed by exactly one set of tuples
  std::vector<std::string> fields{};        // tuple types
  std::shared_ptr<const DexprBody> dexpr{}; // dexprs
};

// An iterator in scope.
struct Iterator {
  std::string name;
  std::string tuple_type; // when it runs over a set of tuples
};

// One `name in range` of a forall, sum, min or max, with the filter written after its group.
struct IteratorEntry {
  std::string name;
  Value range;
  Value filter; // none when the group has no filter
};

// The label of a statement: a name, and the indexes of a declared constraint array.
struct Label {
  std::string name;
  List indexes; // index records: loop variables, int and text literals
};

class ModelParser {
public:
  explicit ModelParser(std::span<const Token> tokens) : cursor_(tokens) {}
  // Reads the stream statement by statement, holding only the tokens of the statement read.
  explicit ModelParser(TokenStream& stream) : cursor_(stream) {}
  Value parse();
  // Reads the whole model as parse() does, with the same failures, keeping of each statement
  // only what the statements after it may refer to.
  void check();
  // repr() of what parse() returns, in pieces in order; each constraint is printed once read
  // and its records dropped.
  std::vector<std::string> print();

private:
  // The printed model while print() runs: the text up to the constraints is written when the
  // first one is read (or at the end), and a new piece is begun past a megabyte.
  struct PrintedModel {
    std::vector<std::string> pieces;
    std::size_t constraints = 0;
  };

  void read_model();
  Value model_record(List constraints) const;
  void print_constraint(const Value& record);
  void print_model_head();

  // ---- declarations (opl_parser_declarations.cpp)
  bool at_declaration() const;
  [[noreturn]] void reject_trailing_text() const;
  void parse_declaration();
  void parse_tuple_type(int line);
  void parse_range(int line);
  void parse_typed_set(int line);
  void parse_set_declaration(int line);
  void parse_parameter(int line);
  void parse_tuple_array(int line);
  void parse_dvar(int line);
  void parse_dexpr(int line);
  void parse_constraint_declaration(int line);
  Value parse_dimensions();
  Value parse_dimension();
  Value parse_bound();
  Value parse_variable_bound();
  Value to_bound(const Value& node, int line, bool floats) const;
  Value parse_set_value(const std::string& element_type, const Symbol* tuple_type, int line);
  Value parse_parameter_value(const std::string& type, bool indexed, int line);
  bool at_inline_value() const;
  void parse_computed_parameter(const std::string& name, const std::string& type, int line);
  void check_computed_expression(const Value& expression, const std::string& type, int line) const;
  void check_single_range_dimension(const std::string& name, const Value& dimensions,
                                    int line) const;
  std::string declare_name();
  bool over_one_tuple_set(const Value& dimensions) const;
  void add_declaration(const std::string& name, Symbol symbol);
  const Symbol* lookup(const std::string& name) const;
  const Symbol& tuple_type_named(const std::string& name, int line) const;

  // ---- expressions (opl_parser_expressions.cpp)
  Expr parse_expression(bool statement_top = false);
  Expr parse_or(bool statement_top);
  Expr parse_and(bool statement_top);
  Expr parse_comparison(bool statement_top);
  Expr parse_additive();
  Expr parse_multiplicative();
  Expr parse_unary();
  Expr parse_primary();
  Expr parse_name();
  Expr parse_call(const Token& name);
  Expr parse_aggregate(const std::string& kind);
  Expr parse_sum();
  Expr parse_postfix(Expr base, const Token& name, const Symbol* symbol);
  Expr parse_indexing(const std::string& name, const Symbol& symbol);
  Expr parse_field(Expr base);
  Expr parse_index();
  Expr parse_tuple_literal();
  Expr resolve_name(const Token& token);
  Expr substitute_dexpr(const Symbol& symbol, const Token& token);
  Expr binary(std::string op, Expr left, Expr right, int line);
  void check_chain_length(int operators, int line) const;
  bool in_short_part() const;
  void check_tree_height(int depth, int line) const;
  void reject_not_equal_operand(const Value& operand, int line) const;
  Expr unary(std::string_view type, Expr operand, int line);
  Expr wrap(std::string_view type, std::string_view key, Expr inner);
  Value to_index(const Value& node, int line) const;
  Value arithmetic_index(const Value& node, int line) const;
  bool at_aggregate() const;
  bool is_bool_dvar_ref(const Value& node) const;
  bool is_dvar_ref(const Value& node) const;

  // ---- iterators (opl_parser_iterators.cpp)
  std::vector<IteratorEntry> parse_iterators();
  Value parse_range_ref(std::string& tuple_type);
  void check_range_bounds(const Value& node, int line) const;
  std::string declare_iterator(const Token& token);
  void check_filter(const Value& filter, int line) const;
  Value combine_filters(const std::vector<Value>& filters) const;
  static Value iterator_list(const std::vector<IteratorEntry>& entries, std::size_t first,
                             std::size_t last);
  std::vector<std::size_t> dependent_splits(const std::vector<IteratorEntry>& entries) const;
  std::vector<std::vector<Value>> place_filters(const std::vector<IteratorEntry>& entries,
                                                const std::vector<std::size_t>& starts) const;
  Value build_sum(const std::vector<IteratorEntry>& entries, Expr body, int line);
  void check_sum_body(const Value& body, bool dependent, int line) const;

  // ---- statements (opl_parser_statements.cpp)
  void parse_objective();
  void parse_constraint_block();
  std::vector<Value> parse_statement(const std::vector<std::string>& loop_vars);
  std::optional<Label> parse_label();
  bool labels_an_array() const;
  void read_label_indexes(Label& label);
  void check_label_indexes(const Label& label, const Symbol& symbol, int line) const;
  bool in_scope(const std::string& name) const;
  void attach_label(Dict& fields, const Label& label,
                    const std::vector<std::string>& loop_vars) const;
  std::vector<Value> parse_forall(const std::vector<std::string>& loop_vars, int line);
  std::vector<Value> parse_forall_body(const std::vector<std::string>& loop_vars);
  std::vector<Value> to_statements(const Expr& expr, int line);
  std::vector<Value> to_implication(const Expr& antecedent, const Expr& consequent, int line);
  Value implication_side(const Value& node, int line);
  Value logic_operand(const Value& node, int line);
  Value validate_logic(const Value& node, int line);
  Value fold_boolean(const Value& node) const;
  Value constraint_record(const std::string& op, const Value& left, const Value& right);

  TokenCursor cursor_;
  bool keep_statements_ = true;         // false: each statement's records are dropped once read
  std::optional<PrintedModel> printed_; // while print() runs
  NodeIds ids_;
  int nesting_ = 0;
  int index_nesting_ = 0;  // > 0 while inside the brackets of an indexed name
  int header_nesting_ = 0; // > 0 while reading the ranges and filters of iterators
  std::map<std::string, Symbol> symbols_;
  std::vector<Iterator> scope_;
  List declarations_;
  Value objective_;
  List constraints_;
};

} // namespace zendro::opl
