// Sums, scope keys, comparison-sum accessors, index conditions and the bound pre-pass.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"
#include "zendro/values/semantic_error.hpp"
#include "zendro/values/text_lines.hpp"

namespace solverscript {

namespace {

// A list of texts as Python prints it, for debug messages.
std::string list_text(const std::vector<std::string>& items) {
  List values(items.begin(), items.end());
  return Value::list(std::move(values)).str();
}

// The body of a sum; `in_solver`: a chain that sums decimals as gp.quicksum.
std::string sum_body_text(GurobiCodeGenerator& gen, const Value& expression,
                          const IteratorMap& new_iterators, bool in_solver) {
  const Value body = unwrap_parentheses(expression);
  // Parentheses are stripped only to test the body's shape and for the solver sum. Any other body
  // goes to the translator with its parentheses intact.
  if (in_solver && is_additive(body) && gen._opens_with_decimals_summed(body))
    return gen._expr_solver_sum(body, new_iterators);
  return gen._traverse_expression(expression, new_iterators);
}

// gp.quicksum (or sum, over data only and not `in_solver`) over a generator expression: the
// body once, one for clause per iterator and the filter after the last clause.
std::string plain_sum_text(GurobiCodeGenerator& gen, const Value& expression,
                           const std::optional<std::string>& condition, const LoopSpec& loops,
                           const IteratorMap& new_iterators, bool in_solver) {
  std::string body = sum_body_text(gen, expression, new_iterators, in_solver);
  logger().debug("[GurobiCodeGen] SUM inner_expr_str: " + body);
  // Python binds the for clauses from left to right, so their order must stay that of the loops: a
  // later range may use an earlier variable. Body b with loops i in A and j in B and the filter c
  // becomes "b for i in A for j in B if c".
  std::string generator = body;
  for (std::size_t k = 0; k < loops.first.size(); ++k) {
    generator += " for " + loops.first[k] + " in " + loops.second[k];
  }
  if (condition) {
    logger().debug("[GurobiCodeGen] SUM cond_str: " + *condition);
    generator += " if " + *condition;
  }
  // A sum over data only is a number: as a solver expression it would make a product of two
  // expressions, or a division by one, of what is linear.
  bool data_only = !in_solver && !gen._expr_depends_on_decision_var(expression);
  std::string text = (data_only ? "sum(" : "gp.quicksum(") + generator + ")";
  logger().debug("[GurobiCodeGen] SUM generated quicksum: " + text);
  return text;
}

} // namespace

// Gives the text after "in" of a for clause. Bounds are translated through `its`, so the caller
// must already have entered the iterators they may use. `context` serves only the error message,
// and an unknown range type raises ValueError.
std::string GurobiCodeGenerator::iterator_range_text(const Value& rng, const IteratorMap& its,
                                                     const std::string& context) {
  std::string type = rng["type"].str();
  if (type == "range_specifier") {
    std::string start = _traverse_expression(rng["start"], its, true);
    std::string end = _traverse_expression(rng["end"], its, true);
    // The model's upper bound belongs to the range while Python's range stops before its end,
    // hence the + 1: bounds 1 and 5 give range(1, 5 + 1), which runs over 1 to 5.
    return "range(" + start + ", " + end + " + 1)";
  }
  if (type == "named_range") {
    std::string name = rng["name"].str();
    try {
      return _emit_range_from_declaration(name, its, true);
    } catch (const zendro::SemanticError&) {
      // The name may belong to a set instead of a range, so a SemanticError from the range lookup
      // leads to a second lookup among the sets. Only when both fail does the ValueError go out.
      if (auto set_name = _emit_set_name_if_declared(name))
        return *set_name;
      throw zendro::ValueError("Range or set '" + name + "' not found in declarations.");
    }
  }
  if (type == "named_set" || type == "named_set_dimension") {
    std::string name = rng["name"].str();
    if (auto set_name = _emit_set_name_if_declared(name))
      return *set_name;
    throw zendro::ValueError("Set '" + name + "' not found in declarations.");
  }
  throw zendro::ValueError("Unsupported range type for " + context + ": " + type);
}

// The last argument is ignored. Passing false for `in_solver` lets a sum over data only come out
// as Python's own sum.
std::string GurobiCodeGenerator::_expr_sum(const Value& expr_node, const IteratorMap& its, bool) {
  return _sum_text(expr_node, its, false);
}

// Ranges are translated first, then the loops are entered as open, then the filter and finally the
// body. Whatever the body writes as auxiliary lines depends on the loops and guards recorded by
// the earlier steps.
std::string GurobiCodeGenerator::_sum_text(const Value& expr_node, const IteratorMap& its,
                                           bool in_solver) {
  const Value& iterators = expr_node["iterators"];
  const Value& expression = expr_node["expression"];
  Value index_constraint = expr_node.get("index_constraint");
  // Each comparison needs a binary with rows of its own, which cannot be written inside a
  // generator expression. They are written as separate program lines beforehand, loops and filter
  // included, and the sum only adds up the finished list.
  if (is_comparison_record(unwrap_parentheses(expression))) {
    const ComparisonSumMeta& meta = _materialize_comparison_sum(expr_node, its);
    return "gp.quicksum(" + _comparison_sum_accessors(meta, its).first + ")";
  }
  if (logger().enabled(zendro::LogLevel::Debug)) {
    logger().debug("[GurobiCodeGen] SUM: iterators=" + iterators.str() + ", index_constraint=" +
                   index_constraint.str() + ", inner_expression=" + expression.str());
  }
  std::vector<std::string> loop_vars;
  std::vector<std::string> loop_ranges;
  IteratorMap new_iterators = its;
  for (const Value& entry : iterators.items()) {
    const std::string& name = checked_identifier(entry["iterator"]);
    const Value& rng = entry["range"];
    if (logger().enabled(zendro::LogLevel::Debug)) {
      logger().debug("[GurobiCodeGen] SUM iterator: " + entry.str());
    }
    // The range is translated before its own iterator enters the map, so it sees the iterators to
    // its left but not itself. With i first, a range from i to 3 for j becomes range(i, 3 + 1).
    loop_ranges.push_back(iterator_range_text(rng, new_iterators, "sum"));
    loop_vars.push_back(name);
    new_iterators[name] = name;
  }
  if (logger().enabled(zendro::LogLevel::Debug)) {
    logger().debug("[GurobiCodeGen] SUM loop_vars=" + list_text(loop_vars) +
                   ", loop_ranges=" + list_text(loop_ranges));
  }
  OpenRanges active = _active_iterator_ranges.value_or(OpenRanges{});
  Restorer<std::optional<OpenRanges>> restore(_active_iterator_ranges, active);
  // The sum's loops join those already open, because _active_scope_iterators reads this record to
  // decide which variables must index an auxiliary made inside the body.
  for (std::size_t k = 0; k < loop_vars.size(); ++k)
    active.set(loop_vars[k], loop_ranges[k]);
  _active_iterator_ranges = std::move(active);
  Restorer<std::map<std::string, Value>> restore_iterators(_iterator_ranges);
  _enter_iterator_ranges(iterators);
  // The filter is translated before the body, whose auxiliaries are made only where it holds.
  std::optional<std::string> condition;
  if (!index_constraint.is_none()) {
    condition = _traverse_expression(index_constraint, new_iterators);
    // The guard is added after the sum's loops are entered, since its condition may use their
    // variables. _open_scope later turns it into an if line around the auxiliaries.
    _active_iterator_ranges->add_guard(*condition);
  }
  return plain_sum_text(*this, expression, condition, {loop_vars, loop_ranges}, new_iterators,
                        in_solver);
}

// ---- scope keys and comparison-sum accessors ----

LoopSpec
GurobiCodeGenerator::_active_scope_iterators(const IteratorMap& its,
                                             const std::set<std::string>& local_loop_vars) const {
  // Finds the loops that must index a new auxiliary: open, known to `its`, not the caller's own
  // and not yet written as for lines. With i, j and k open, i written and k local, only j remains.
  // The order of opening is kept, as an inner range may use an outer variable.
  LoopSpec scope;
  if (!_active_iterator_ranges)
    return scope;
  for (const auto& [name, range_text] : _active_iterator_ranges->entries()) {
    // Loops written out around this point bind their variables already.
    if (local_loop_vars.contains(name) || !its.contains(name) ||
        _materialized_loop_vars.contains(name))
      continue;
    scope.first.push_back(name);
    scope.second.push_back(range_text);
  }
  return scope;
}

// Builds the dictionary key both where an auxiliary is stored and where it is read, so the two
// agree. Storing maps each variable to itself, while reading puts in whatever text `its` holds for
// it; a variable without an entry stands as its own name.
std::string GurobiCodeGenerator::_format_scope_key_expr(const std::vector<std::string>& scope_vars,
                                                        const IteratorMap& its) const {
  std::vector<std::string> items;
  for (const std::string& name : scope_vars) {
    auto found = its.find(name);
    items.push_back(found != its.end() ? found->second : name);
  }
  // Python needs the trailing comma for a tuple of one: (i,) is a tuple, while (i) is just i.
  if (items.size() == 1)
    return "(" + items[0] + ",)";
  return "(" + join(items, ", ") + ")";
}

// Returns the texts that reach the list and its length. For a list L with scope variable i and
// length name N they are L[(i,)] and N[(i,)]. Without a scope the list is a plain name, and the
// length is absent if none was recorded.
std::pair<std::string, std::optional<std::string>>
GurobiCodeGenerator::_comparison_sum_accessors(const Value& meta, const IteratorMap& its) const {
  std::string list_name = meta["list_name"].str();
  Value scope = meta.get("scope_vars");
  if (scope.truthy()) {
    std::vector<std::string> scope_vars;
    for (const Value& name : scope.items())
      scope_vars.push_back(name.str());
    std::string key = _format_scope_key_expr(scope_vars, its);
    Value len_name = meta.get("len_name");
    std::optional<std::string> len_expr;
    if (len_name.truthy())
      len_expr = len_name.str() + "[" + key + "]";
    return {list_name + "[" + key + "]", len_expr};
  }
  Value len_var = meta.get("len_var");
  if (len_var.is_none())
    return {list_name, std::nullopt};
  return {list_name, len_var.str()};
}

std::pair<std::string, std::optional<std::string>>
GurobiCodeGenerator::_comparison_sum_accessors(const ComparisonSumMeta& meta,
                                               const IteratorMap& its) const {
  // Scoped lists take their length from the dictionary `len_name`, unscoped ones from the plain
  // variable `len_var`. An empty `len_name` counts as no length.
  if (!meta.scope_vars.empty()) {
    std::string key = _format_scope_key_expr(meta.scope_vars, its);
    std::optional<std::string> len_expr;
    if (meta.len_name && !meta.len_name->empty())
      len_expr = *meta.len_name + "[" + key + "]";
    return {meta.list_name + "[" + key + "]", len_expr};
  }
  return {meta.list_name, meta.len_var};
}

// ---- sums of comparisons ----

namespace {

// The identity of a sum node: the parser's node_id, else the node object itself.
std::string node_identity(const Value& node) {
  // The prefixes keep a node_id apart from an address that happens to print the same digits.
  Value id = node.get("node_id");
  if (id.is_int())
    return "id:" + std::to_string(id.as_int());
  return "at:" + std::to_string(reinterpret_cast<std::uintptr_t>(node.identity()));
}

// True when `text` holds `name` as a whole word.
bool mentions(const std::string& text, const std::string& name) {
  // The cast is needed because std::isalnum is undefined for negative char values.
  auto is_word_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  // A hit inside a longer word is passed over and the search goes on one character later. For the
  // name i in "pi + i", the i of pi fails on the p before it, and the second hit stands alone and
  // counts.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    bool starts = at == 0 || !is_word_char(text[at - 1]);
    bool ends = at + name.size() == text.size() || !is_word_char(text[at + name.size()]);
    if (starts && ends)
      return true;
  }
  return false;
}

} // namespace

// Keeps the range nodes themselves, unlike _active_iterator_ranges, which keeps their Python text.
// An entry of the same name is overwritten, so both callers here put the old map back through a
// Restorer.
void GurobiCodeGenerator::_enter_iterator_ranges(const Value& iterators) {
  for (const Value& entry : iterators.items())
    _iterator_ranges[entry["iterator"].as_str()] = entry["range"];
}

// Writes the for lines and returns how many levels the indentation rose; lowering it again is left
// to the caller. Loops share one header unless a range mentions an earlier variable. With j in
// range(i, 3 + 1) after i, each loop gets its own line and the result is 2.
int GurobiCodeGenerator::_open_loops(const LoopSpec& loops) {
  const auto& [vars, ranges] = loops;
  bool dependent = false;
  for (std::size_t later = 1; later < ranges.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier)
      dependent = dependent || mentions(ranges[later], vars[earlier]);
  }
  if (!dependent) {
    _add_code_line(_construct_loop_header(vars, ranges));
    indent_level += 1;
    return 1;
  }
  for (std::size_t k = 0; k < vars.size(); ++k) {
    _add_code_line(_construct_loop_header({vars[k]}, {ranges[k]}));
    indent_level += 1;
  }
  return static_cast<int>(vars.size());
}

// Writes the scope's loops with the open guards between them, each guard below the scope loops it
// was recorded under. With i and j in scope and a guard recorded when only i was open, the lines
// are the loop over i, the if, then the loop over j, and the result is 3. An empty scope still
// writes the guards. The indentation stays raised for the caller to restore.
int GurobiCodeGenerator::_open_scope(const LoopSpec& scope) {
  const OpenRanges open = _active_iterator_ranges.value_or(OpenRanges{});
  const auto& entries = open.entries();
  // The position of each scope loop among the open loops.
  std::vector<std::size_t> positions;
  for (const std::string& var : scope.first) {
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& open_entry) { return open_entry.first == var; });
    positions.push_back(static_cast<std::size_t>(entry - entries.begin()));
  }
  int levels = 0;
  std::size_t written = 0;
  // Opens the scope loops from `written` up to `count` and does nothing if they are open already,
  // so two guards at the same depth do not repeat a loop.
  auto open_through = [&](std::size_t count) {
    if (count <= written)
      return;
    auto first = static_cast<std::ptrdiff_t>(written);
    auto last = static_cast<std::ptrdiff_t>(count);
    levels += _open_loops({{scope.first.begin() + first, scope.first.begin() + last},
                           {scope.second.begin() + first, scope.second.begin() + last}});
    written = count;
  };
  for (const OpenRanges::Guard& guard : open.guards()) {
    // guard.loops counts all open loops, including those outside this scope, so it is converted to
    // a number of scope loops. With i, j and k open, only j and k in scope and guard.loops 2, the
    // positions are 1 and 2; one lies below 2, so only j is opened before the if.
    open_through(static_cast<std::size_t>(
        std::count_if(positions.begin(), positions.end(),
                      [&](std::size_t position) { return position < guard.loops; })));
    _add_code_line("if " + guard.condition + ":");
    indent_level += 1;
    levels += 1;
  }
  open_through(scope.first.size());
  return levels;
}

// Writes the lines that build a list with one binary for each combination passing the filter, then
// the list's length, and returns how to reach both. An earlier list for the same node is returned
// instead where it can still be used.
const ComparisonSumMeta& GurobiCodeGenerator::_materialize_comparison_sum(const Value& sum_node,
                                                                          const IteratorMap& its) {
  const Value& iterators = sum_node["iterators"];
  Value index_constraint = sum_node.get("index_constraint");
  Value cmp_node = unwrap_parentheses(sum_node["expression"]);
  LoopSpec loops;
  IteratorMap body_iterators = its;
  for (const Value& entry : iterators.items()) {
    const std::string& name = checked_identifier(entry["iterator"]);
    loops.second.push_back(iterator_range_text(entry["range"], body_iterators, "sum"));
    loops.first.push_back(name);
    body_iterators[name] = name;
  }
  // The sum's own iterators are no part of the key: the list gathers over them, and only the
  // enclosing loops tell one list from another.
  std::set<std::string> local(loops.first.begin(), loops.first.end());
  auto [scope_vars, scope_ranges] = _active_scope_iterators(its, local);
  // Must be read before the loops written below are added to _materialized_loop_vars, or it would
  // be true for lists built at the top as well.
  bool in_written_loop = !_materialized_loop_vars.empty();
  std::string identity = node_identity(sum_node);
  if (!_comparison_sum_meta)
    _comparison_sum_meta.emplace();
  auto known = _comparison_sum_meta->find(identity);
  // A list built at the top of the program serves every later use with its scope in reach; one
  // built inside a forall loop holds only the last pass's binaries once the loop is over.
  if (known != _comparison_sum_meta->end() && !known->second.in_written_loop && !in_written_loop &&
      std::all_of(known->second.scope_vars.begin(), known->second.scope_vars.end(),
                  [&](const std::string& v) { return its.contains(v); })) {
    return known->second;
  }
  // The number rises only when a list is really built. It ties the names together: the first list
  // is _cmp_sum_list_1, its length _cmp_sum_list_1_len, and its binaries carry the same 1.
  _sum_cmp_counter = _sum_cmp_counter.value_or(0) + 1;
  std::string n = std::to_string(*_sum_cmp_counter);
  ComparisonSumMeta meta{"_cmp_sum_list_" + n, std::nullopt, std::nullopt, scope_vars,
                         in_written_loop};
  // Refers into `meta`, so it must not be used once `meta` has been moved into the map at the end.
  const std::string& list_name = meta.list_name;
  Restorer<int> restore_indent(indent_level);
  Restorer<std::set<std::string>> restore_written(_materialized_loop_vars);
  OpenRanges active = _active_iterator_ranges.value_or(OpenRanges{});
  Restorer<std::optional<OpenRanges>> restore_ranges(_active_iterator_ranges, active);
  for (std::size_t k = 0; k < loops.first.size(); ++k)
    active.set(loops.first[k], loops.second[k]);
  _active_iterator_ranges = std::move(active);
  Restorer<std::map<std::string, Value>> restore_iterators(_iterator_ranges);
  _enter_iterator_ranges(iterators);

  std::string target = list_name;
  std::string scope_key;
  if (!scope_vars.empty()) {
    // Both dictionaries are created before the scope's loops are opened; inside them, each pass
    // would throw away the entries of the one before.
    _add_code_line(list_name + " = {}  # scoped auxiliaries for sum of comparisons");
    meta.len_name = list_name + "_len";
    _add_code_line(*meta.len_name + " = {}");
    _open_scope({scope_vars, scope_ranges});
    IteratorMap scope_iterators;
    for (const std::string& var : scope_vars) {
      scope_iterators[var] = var;
      // The caller may have mapped the variable to some other text. Inside the loops written here
      // it is a plain Python variable again, so the body must use its own name.
      body_iterators[var] = var;
    }
    scope_key = _format_scope_key_expr(scope_vars, scope_iterators);
    target = list_name + "[" + scope_key + "]";
    _add_code_line(target + " = []");
  } else {
    _open_scope({});
    _add_code_line(list_name + " = []  # auxiliaries for sum of comparisons");
  }
  // The conditions are tested by the lines just written.
  _active_iterator_ranges->clear_guards();
  // The depth at which the list was created. The length line returns to it, so it runs once for
  // each list, after every append.
  int list_depth = indent_level;
  _open_loops(loops);
  // From here on these variables count as bound by written loops. An auxiliary needed by the
  // filter or an operand is then made in place, without a key over them.
  _materialized_loop_vars.insert(scope_vars.begin(), scope_vars.end());
  _materialized_loop_vars.insert(loops.first.begin(), loops.first.end());
  if (!index_constraint.is_none()) {
    _add_code_line("if " + _traverse_expression(index_constraint, body_iterators) + ":");
    indent_level += 1;
  }
  const Value& left_node = cmp_node["left"];
  const Value& right_node = cmp_node["right"];
  const std::string& op = checked_operator(cmp_node["op"], kComparisonOperators);
  // Translating an operand may write lines of its own, such as a nested comparison's binary. Both
  // operands come before this comparison's rows, which use their text.
  std::string left_expr = _traverse_expression(left_node, body_iterators);
  std::string right_expr = _traverse_expression(right_node, body_iterators);
  // The name joins the list's number and the loop variables, as in 2_i_j after the prefix for list
  // 2 over i and j. In the program it is one variable bound anew on each pass; the append below is
  // what keeps every binary.
  std::string aux_sym =
      program_names.auxiliary(std::string(kComparisonAuxPrefix) + n + "_" + join(loops.first, "_"));
  _add_code_line(aux_sym + " = model.addVar(vtype=GRB.BINARY)  # reified (" + left_expr + " " + op +
                 " " + right_expr + ")");
  const std::string rows =
      _emit_reify_comparison(left_node, right_node, left_expr, right_expr, op, aux_sym);
  // The rows arrive as one text and are added line by line, so that each gets the current
  // indentation.
  for (std::string_view line : zendro::split_lines(rows, zendro::LineBreaks::newline)) {
    _add_code_line(std::string(line));
  }
  _add_code_line(target + ".append(" + aux_sym + ")");
  indent_level = list_depth;
  if (!scope_vars.empty()) {
    _add_code_line(*meta.len_name + "[" + scope_key + "] = len(" + target +
                   ")  # cardinality of comparison terms");
  } else {
    meta.len_var = list_name + "_len";
    _add_code_line(*meta.len_var + " = len(" + list_name + ")  # cardinality of comparison terms");
  }
  // Replaces an earlier entry for the same node that could not be reused, so later uses find the
  // newest list.
  auto& stored = (*_comparison_sum_meta)[identity];
  stored = std::move(meta);
  return stored;
}

// ---- index conditions ----

namespace {

// Writes a sum inside an index condition as a count of the combinations where its body holds. The
// body i > 2 over S gives sum((1 if ((i > 2)) else 0) for i in S), where S stands for the range
// text.
std::string count_text(GurobiCodeGenerator& gen, const Value& node, const IteratorMap& its) {
  Value iterators = node.get("iterators", Value::list());
  Value index_constraint = node.get("index_constraint");
  std::vector<std::string> gens;
  IteratorMap local = its;
  for (const Value& entry : iterators.items()) {
    const std::string& var = checked_identifier(entry["iterator"]);
    gens.push_back("for " + var + " in " + gen._forall_range_expr(entry["range"], local));
    local[var] = var;
  }
  std::string inner = gen._emit_index_condition(node["expression"], local);
  std::string guard;
  // Translated with the full map, as the filter may use every iterator of the sum. It follows the
  // last for clause, where all of them are bound.
  if (!index_constraint.is_none())
    guard = " if " + gen._emit_index_condition(index_constraint, local);
  return "sum((1 if (" + inner + ") else 0) " + join(gens, " ") + guard + ")";
}

} // namespace

// Translates a condition recursively into Python that the generated program evaluates while it
// builds the model. Node types without a case here go to the general translator.
std::string GurobiCodeGenerator::_emit_index_condition(const Value& node, const IteratorMap& its) {
  if (!node.is_dict())
    return node.repr();
  std::string type = node.get("type").str();
  if (type == "boolean_literal")
    return node.get("value").truthy() ? "True" : "False";
  if (type == "number")
    return number_text(node["value"]);
  if (type == "string_literal")
    return node.get("value").repr();
  if (type == "name")
    return checked_identifier(node["value"]);
  if (type == "indexed_name") {
    // A decision variable has no value while the model is being built, so a condition on an
    // indexed one is refused here instead of failing in the generated program.
    const Value* decl = _find_declaration_by_name(node["name"].str());
    if (decl != nullptr &&
        (decl->get("type") == Value("dvar") || decl->get("type") == Value("dvar_indexed"))) {
      throw zendro::ValueError("Index constraint may not reference decision variables.");
    }
    return _expr_indexed_name(node, its, false);
  }
  if (type == "parenthesized_expression") {
    return "(" + _emit_index_condition(node["expression"], its) + ")";
  }
  if (type == "not")
    return "(not (" + _emit_index_condition(node["value"], its) + "))";
  if (type == "and" || type == "or") {
    // The node type is itself the Python operator word. Each operand gets its own parentheses, so
    // an or below an and keeps its grouping whatever Python's precedence.
    std::string left = _emit_index_condition(node["left"], its);
    std::string right = _emit_index_condition(node["right"], its);
    return "((" + left + ") " + type + " (" + right + "))";
  }
  if (type == "binop") {
    // Arithmetic and comparisons share this case, and the outer parentheses keep the tree's shape:
    // the test of i % 2 against 0 becomes ((i % 2) == 0).
    const std::string& op = checked_operator(node["op"], kBinaryOperators);
    std::string left = _emit_index_condition(node["left"], its);
    std::string right = _emit_index_condition(node["right"], its);
    return "(" + left + " " + op + " " + right + ")";
  }
  if (type == "sum")
    return count_text(*this, node, its);
  // Records of type constraint also end up here, which is why as_binop in reification.cpp relabels
  // a comparison before asking for its condition.
  return _traverse_expression(node, its, true);
}

} // namespace solverscript
