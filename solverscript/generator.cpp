// The generator object, its output operation, the dispatch of the objective and the constraints,
// names and labels, declaration lookups and loop headers.
#include <algorithm>
#include <unordered_map>

#include "solverscript/computed_parameters.hpp"
#include "solverscript/data_literals.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript {

zendro::Logger& logger() {
  // The function-local static is built on the first call, so code running during static
  // initialization elsewhere also gets a constructed logger.
  static zendro::Logger module_logger("zendro.solverscript");
  return module_logger;
}

// Reopening a known name replaces its range in place, so the entry keeps its position in the
// nesting order; a new name is appended as the innermost entry.
void OpenRanges::set(const std::string& name, const std::string& range_text) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return entry.first == name; });
  if (it == entries_.end()) {
    entries_.emplace_back(name, range_text);
    return;
  }
  it->second = range_text;
  const auto position = static_cast<std::size_t>(it - entries_.begin());
  // A guard stores how many entries were open when it was added, so loops > position means this
  // entry was among them and the guard may rest on the old range. With i and j open, a guard added
  // after i alone has loops 1: replacing j (position 1) keeps it, replacing i (position 0) drops
  // it.
  std::erase_if(guards_, [&](const Guard& guard) { return guard.loops > position; });
}

void OpenRanges::add_guard(const std::string& condition) {
  guards_.push_back({entries_.size(), condition});
}

namespace {

// None stands for no data and becomes an empty dict, so later lookups and insertions can rely on
// data_dict being a dict.
Value copy_of_data(const Value& data) {
  if (data.is_none())
    return Value(Dict{});
  if (!data.is_dict()) {
    throw zendro::TypeError(std::string("data_dict must be a dict, not ") + data.type_name());
  }
  return data; // copy-on-write: the first change makes the copy independent of the caller's
}

// It lives at namespace scope because declaration_list returns a reference, which must outlive the
// call even when the AST has no declarations.
const Value kNoDeclarations = Value::list();

// Absent or empty iterators give an empty result, which _compute_label_expr turns into a plain
// name without brackets.
std::vector<std::string> label_iterator_texts(const Value& iterators) {
  std::vector<std::string> texts;
  if (iterators.truthy()) {
    for (const Value& iterator : iterators.items())
      texts.push_back(checked_identifier(iterator));
  }
  return texts;
}

// The indexes of a constraint array's label: loop variables and literals.
std::vector<std::string> label_index_texts(const Value& indexes) {
  std::vector<std::string> texts;
  for (const Value& index : indexes.items()) {
    if (is_type(index, "name_reference_index"))
      texts.push_back(checked_identifier(index["name"]));
    else
      texts.push_back(python_literal(index["value"]));
  }
  return texts;
}

} // namespace

// The order matters: computed parameters are worked out first, then inline values are copied into
// data_dict, and names are translated last so that translation sees the completed AST and data.
// Without declarations only the translation runs.
GurobiCodeGenerator::GurobiCodeGenerator(Value ast_value, const Value& data)
    : ast(std::move(ast_value)), data_dict(copy_of_data(data)) {
  const Value* found = ast.is_dict() ? ast.find("declarations") : nullptr;
  if (found == nullptr) {
    program_names.translate(ast, data_dict);
    return;
  }
  const Value declarations = with_computed_parameters(*found, data_dict);
  ast.dict_mut().set("declarations", declarations);
  for (const Value& decl : declarations.items()) {
    if (decl.get("type") != Value("parameter_inline"))
      continue;
    const Value& name = decl["name"];
    // A value already in data_dict wins over the inline one: with data n = 8 and an inline n = 5,
    // n stays 8. For the same reason the first of two inline declarations of one name supplies the
    // value.
    if (data_dict.contains(name))
      continue;
    data_dict.dict_mut().set(name, decl.get("value"));
  }
  program_names.translate(ast, data_dict);
}

void GurobiCodeGenerator::_add_code_line(const std::string& line) {
  _add_code_line_impl(line);
}

void GurobiCodeGenerator::_add_code_line_impl(const std::string& line) {
  // Each level is four spaces, so level 2 gives eight. The clamp to zero keeps a negative level
  // from turning into a huge unsigned length. Only the start of the string is indented, not text
  // after an embedded newline.
  std::string stored(static_cast<std::size_t>(std::max(indent_level, 0)) * 4, ' ');
  stored += line;
  gurobi_code_lines.push_back(std::move(stored));
}

// ---- objective and constraint dispatch ----

template <typename Generate> void GurobiCodeGenerator::generating_statement(Generate generate) {
  // When statements nest, the exception passes the innermost handler first, and the check for an
  // existing place keeps outer handlers from overwriting it. The place is copied here, before the
  // callers' Restorer objects unwind and reset statement_place_. The exception itself travels on
  // unchanged.
  try {
    generate();
  } catch (...) {
    if (!failed_statement_place_)
      failed_statement_place_ = statement_place_;
    throw;
  }
}

void GurobiCodeGenerator::_generate_objective(const Value& objective) {
  Restorer<List> restore_place(statement_place_);
  statement_place_ = {Value("objective")};
  generating_statement([&] {
    const std::size_t first_code_line = gurobi_code_lines.size();
    std::string sense = objective["type"] == Value("maximize") ? "GRB.MAXIMIZE" : "GRB.MINIMIZE";
    // Parentheses are stripped only for this test, so that a comparison wrapped in them is still
    // caught; the code below is generated from the original expression.
    Value bare = unwrap_parentheses(objective["expression"]);
    if ((is_type(bare, "binop") || is_type(bare, "constraint")) &&
        text_is_one_of(bare.get("op"), {"==", "!=", "<=", ">=", "<", ">"})) {
      throw zendro::ValueError("The objective must be a numeric expression, not a comparison");
    }
    std::string expression = _traverse_expression(objective["expression"], {}, false);
    _add_code_line("model.setObjective(" + expression + ", " + sense + ")");
    note_statement_lines(first_code_line);
  });
  // The separator is added after note_statement_lines has run, so the blank line does not count as
  // part of the objective.
  _add_code_line("");
}

void GurobiCodeGenerator::_generate_constraints(const Value& constraints) {
  _add_code_line("# Constraints");
  Restorer<List> restore_place(statement_place_);
  std::size_t position = 0;
  for (const Value& constraint : constraints.items()) {
    // The place is a path into the AST, such as constraints, 0 for the first one. It is set before
    // the call because a failure inside reads it, and position advances only while the name prefix
    // is built, so the path index and the prefix c0 agree.
    statement_place_ = {Value("constraints"), Value(static_cast<long long>(position))};
    _generate_single_constraint(constraint, "c" + std::to_string(position++), {});
  }
  _add_code_line("");
}

namespace {

using ConstraintHandler = void (GurobiCodeGenerator::*)(const Value&, const std::string&,
                                                        const IteratorMap&);

const std::unordered_map<std::string, ConstraintHandler>& constraint_handlers() {
  static const std::unordered_map<std::string, ConstraintHandler> handlers = {
      {"constraint", &GurobiCodeGenerator::_constraint_constraint},
      {"forall_constraint", &GurobiCodeGenerator::_constraint_forall_constraint},
      {"implication_constraint", &GurobiCodeGenerator::_constraint_implication_constraint},
  };
  return handlers;
}

bool label_in_force(const std::optional<std::string>& label) {
  return label.has_value() && !label->empty();
}

} // namespace

void GurobiCodeGenerator::_generate_single_constraint(const Value& constraint_node,
                                                      const std::string& constr_name_prefix,
                                                      const IteratorMap& current_iterators) {
  // A label already in force from an enclosing constraint takes precedence over this node's own.
  // The Restorer puts the previous state back on return or exception, so a label set here does not
  // reach the next sibling.
  Restorer<std::optional<std::string>> restore(_active_label_name_expr);
  if (constraint_node.is_dict() && constraint_node.contains("label") &&
      !label_in_force(_active_label_name_expr)) {
    _active_label_name_expr = constraint_node["label"].repr();
  }
  generating_statement([&] {
    // The lookup sits inside generating_statement so that an unsupported type also has its place
    // recorded.
    std::string kind = constraint_node["type"].str();
    auto handler = constraint_handlers().find(kind);
    if (handler == constraint_handlers().end()) {
      throw zendro::NotImplementedError("Constraint type '" + kind +
                                        "' is not supported by the Gurobi code generator.");
    }
    const std::size_t first_code_line = gurobi_code_lines.size();
    (this->*(handler->second))(constraint_node, constr_name_prefix, current_iterators);
    note_statement_lines(first_code_line);
  });
}

// ---- the lines each statement wrote ----

void GurobiCodeGenerator::note_statement_lines(std::size_t first_code_line) {
  // The range is half-open over entries of gurobi_code_lines, and a statement that wrote nothing
  // gets no record.
  if (gurobi_code_lines.size() > first_code_line)
    written_statements_.push_back({statement_place_, first_code_line, gurobi_code_lines.size()});
}

std::vector<StatementLines> GurobiCodeGenerator::statement_lines() const {
  // A code line may hold several lines of text.
  std::vector<std::size_t> first_text_line(gurobi_code_lines.size() + 1);
  std::size_t next = 1;
  for (std::size_t k = 0; k < gurobi_code_lines.size(); ++k) {
    first_text_line[k] = next;
    next += 1 + static_cast<std::size_t>(
                    std::count(gurobi_code_lines[k].begin(), gurobi_code_lines[k].end(), '\n'));
  }
  // The extra last element gives the end for a statement whose range reaches the final entry;
  // without it the lookup of end_code_line would run past the vector.
  first_text_line.back() = next;
  std::vector<StatementLines> lines;
  lines.reserve(written_statements_.size());
  for (const WrittenStatement& statement : written_statements_) {
    lines.push_back({statement.place, first_text_line[statement.first_code_line],
                     first_text_line[statement.end_code_line] - 1});
  }
  return lines;
}

// ---- names, labels and comparison text ----

std::string GurobiCodeGenerator::_format_name_expr(const std::string& base_prefix,
                                                   const std::string& suffix) const {
  // The result is Python source, not the finished name. Prefix c0 with suffix _a gives 'c0_a';
  // under a label expression 'cap' the prefix is ignored and the result is ('cap' + '_a'),
  // parenthesized so it can be embedded in a larger expression.
  if (label_in_force(_active_label_name_expr)) {
    if (suffix.empty())
      return *_active_label_name_expr;
    return "(" + *_active_label_name_expr + " + " + zendro::str_repr(suffix) + ")";
  }
  return zendro::str_repr(base_prefix + suffix);
}

// Builds a Python expression that is evaluated inside the generated loop, where the index
// variables have values. Name cap with i and j gives ('cap' + '[' + ','.join(str(v) for v in [i,
// j]) + ']'), which yields cap[1,2] for i = 1 and j = 2. When the template has indexes, its
// iterators are ignored.
std::string GurobiCodeGenerator::_compute_label_expr(const Value& label_template) const {
  if (!label_template.is_dict()) {
    throw zendro::TypeError(std::string("label template must be a dict, not ") +
                            label_template.type_name());
  }
  std::string name = label_template.get("name", Value("ct")).str();
  std::vector<std::string> parts = label_template.contains("indexes")
                                       ? label_index_texts(label_template["indexes"])
                                       : label_iterator_texts(label_template.get("iterators"));
  if (parts.empty())
    return zendro::str_repr(name);
  return "(" + zendro::str_repr(name) + " + '[' + ','.join(str(v) for v in [" + join(parts, ", ") +
         "]) + ']')";
}

std::string GurobiCodeGenerator::_gurobi_comparison_expr(const std::string& left_expr,
                                                         const std::string& op,
                                                         const std::string& right_expr,
                                                         const Margin& margin) const {
  // Gurobi has no strict inequalities, so x > a becomes x >= (a) + margin and x < a becomes x <=
  // (a) - margin. The parentheses make the margin apply to the whole right side, whatever
  // operators it contains.
  if (op == ">")
    return left_expr + " >= (" + right_expr + ") + " + margin.text;
  if (op == "<")
    return left_expr + " <= (" + right_expr + ") - " + margin.text;
  return left_expr + " " + op + " " + right_expr;
}

// ---- declaration lookups and loop headers ----

const Value& GurobiCodeGenerator::declaration_list() const {
  const Value* declarations = ast.is_dict() ? ast.find("declarations") : nullptr;
  return declarations != nullptr ? *declarations : kNoDeclarations;
}

const GurobiCodeGenerator::DeclarationIndex& GurobiCodeGenerator::declaration_index() const {
  const Value& declarations = declaration_list();
  // The cached index is reused only while the declarations are the same list with the same length.
  // Positions in it refer to that list, so they must not be used with another one.
  if (declaration_index_.source.identity() == declarations.identity() &&
      declaration_index_.size == declarations.size()) {
    return declaration_index_;
  }
  DeclarationIndex index;
  index.source = declarations;
  index.size = declarations.size();
  const List& items = declarations.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& decl = items[i];
    Value name = decl.get("name");
    // Duplicate names are kept, with positions in ascending order, which lets a lookup choose by
    // kind. Declarations whose name is not a string cannot be found by name.
    if (name.is_str())
      index.by_name[name.as_str()].push_back(i);
    if (!index.first_named_set_of_tuples && decl.get("type") == Value("set_of_tuples") &&
        name.truthy()) {
      index.first_named_set_of_tuples = i;
    }
  }
  // The new index is assigned only once complete, so an exception during the loop leaves the
  // previous one intact.
  declaration_index_ = std::move(index);
  return declaration_index_;
}

namespace {

template <typename Accepts>
const Value* first_declaration(const List& declarations, const std::vector<std::size_t>& positions,
                               Accepts accepts) {
  // Positions ascend, so the earliest accepted declaration wins. The returned pointer refers into
  // the list and holds only as long as that list is unchanged.
  for (std::size_t position : positions) {
    const Value& decl = declarations[position];
    if (accepts(decl.get("type")))
      return &decl;
  }
  return nullptr;
}

} // namespace

// A null types accepts any kind. Otherwise declarations of other kinds are passed over: if a name
// is a parameter at position 0 and a range at position 2, a search for ranges returns the one at
// 2.
const Value* GurobiCodeGenerator::_find_declaration_by_name(const std::string& name,
                                                            const DeclarationKinds* types) const {
  const DeclarationIndex& index = declaration_index();
  auto found = index.by_name.find(name);
  if (found == index.by_name.end())
    return nullptr;
  return first_declaration(declaration_list().items(), found->second, [&](const Value& type) {
    return types == nullptr || (type.is_str() && std::find(types->begin(), types->end(),
                                                           type.as_str()) != types->end());
  });
}

// Only the presence of the name is tested, not the shape of its value, so inline parameters copied
// in by the constructor count too.
bool GurobiCodeGenerator::_is_data_array(const std::string& name) const {
  return data_dict.contains(Value(name));
}

std::string GurobiCodeGenerator::_emit_range_from_declaration(const std::string& name,
                                                              const IteratorMap& current_iterators,
                                                              bool symbolic) {
  const Value* decl = _find_declaration_by_name(name, &kRangeDeclarationKinds);
  if (decl == nullptr) {
    throw zendro::SemanticError("Range '" + name + "' not found in declarations.");
  }
  std::string start = _traverse_expression((*decl)["start"], current_iterators, symbolic);
  std::string end = _traverse_expression((*decl)["end"], current_iterators, symbolic);
  // Python's range leaves out its end, while the declared end is included: 1 to 5 becomes range(1,
  // 5 + 1).
  return "range(" + start + ", " + end + " + 1)";
}

std::optional<std::string>
GurobiCodeGenerator::_emit_set_name_if_declared(const std::string& name) const {
  // A name declared only as some other kind gives nullopt here, where _emit_range_from_declaration
  // throws instead.
  const Value* decl = _find_declaration_by_name(name, &kElementSetKinds);
  if (decl == nullptr)
    return std::nullopt;
  return checked_identifier(Value(name));
}

// The two vectors run in parallel and must have at least one entry. The header is returned, not
// written, but with several variables the import line is written at once, so the caller has to add
// the header afterwards at the same indentation. itertools.product evaluates its ranges before the
// first iteration, so none of them can depend on another variable of the same header.
std::string
GurobiCodeGenerator::_construct_loop_header(const std::vector<std::string>& loop_vars,
                                            const std::vector<std::string>& loop_ranges) {
  if (loop_vars.size() == 1)
    return "for " + loop_vars[0] + " in " + loop_ranges[0] + ":";
  _add_code_line("import itertools  # needed for multi-index forall");
  return "for " + join(loop_vars, ", ") + " in itertools.product(" + join(loop_ranges, ", ") + "):";
}

} // namespace solverscript
