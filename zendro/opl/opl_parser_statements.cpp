// The objective and the constraint block: statements, foralls, implications and the
// boolean rewrites that give the generator only forms it translates correctly.
#include <algorithm>

#include "zendro/opl/opl_model_parser.hpp"
#include "zendro/opl/opl_names.hpp"

namespace zendro::opl {

namespace {

bool is_boolean_literal(const Value& node, bool value) {
  return node_type(node) == "boolean_literal" && node["value"].as_bool() == value;
}

// A comparison or a logical expression: a truth value, which no solver can optimise.
bool is_truth_value(const Value& node) {
  // Only the top node under any parentheses counts: `(a <= b)` is a truth value, while `2 * (a <=
  // b)` is a product and passes as numeric.
  const Value* bare = &node;
  while (node_type(*bare) == "parenthesized_expression")
    bare = &(*bare)["expression"];
  const std::string_view type = node_type(*bare);
  if (type == "and" || type == "or" || type == "not" || type == "boolean_literal")
    return true;
  if (type != "binop")
    return false;
  const std::string& op = (*bare)["op"].as_str();
  return op == "==" || op == "!=" || op == "<=" || op == ">=" || op == "<" || op == ">";
}

// `ct[1,"a"]`: the text of a label whose indexes are all literals.
std::string literal_label_text(const Label& label) {
  // Reads "value" from each index, so an index that is a loop variable, which carries a "name"
  // instead, must not get here. attach_label calls it only outside foralls and only with at least
  // one index.
  std::string text = label.name + "[";
  for (std::size_t k = 0; k < label.indexes.size(); ++k) {
    if (k > 0)
      text += ",";
    text += label.indexes[k]["value"].str();
  }
  return text + "]";
}

} // namespace

void ModelParser::parse_objective() {
  const int line = cursor_.line();
  // The text of the token becomes the type of the objective node. It is taken without a check, so
  // the caller must already have seen that an objective starts here.
  const std::string sense = cursor_.next().value;
  Expr expression = parse_expression();
  if (is_truth_value(expression.node)) {
    throw ParserError("The objective must be a numeric expression, not a comparison or a "
                      "logical expression",
                      line);
  }
  cursor_.expect("SEMI", "';' after the objective");
  objective_ = make_node(sense, {{"expression", expression.node}, {"lineno", line}});
}

void ModelParser::parse_constraint_block() {
  cursor_.next();
  cursor_.expect("LBRACE", "'{' after 'subject to'");
  while (!cursor_.accept("RBRACE")) {
    cursor_.release_read();
    // The empty list of loop variables marks the top level, which makes attach_label write a plain
    // `label`. One statement can return several records, since a chained comparison is split.
    for (Value& record : parse_statement({})) {
      // A printed record is not stored. With neither flag set, the statement is still parsed and
      // checked, but its records are dropped.
      if (printed_)
        print_constraint(record);
      else if (keep_statements_)
        constraints_.push_back(std::move(record));
    }
  }
  cursor_.accept("SEMI");
}

// Every record made from one statement gets the same line and label: `ct: 1 <= x <= 5;` returns
// two constraints, both labelled ct. A forall returns early, because it sets its own line and its
// inner statements take their labels in their own calls.
std::vector<Value> ModelParser::parse_statement(const std::vector<std::string>& loop_vars) {
  const int line = cursor_.line();
  if (cursor_.at("FORALL"))
    return parse_forall(loop_vars, line);
  // `if` arrives as an ordinary NAME token, so it has to be caught before parse_label and
  // parse_expression could take it for an identifier.
  if (cursor_.at("NAME") && cursor_.peek()->value == "if") {
    cursor_.fail("'if' blocks in constraints are not supported");
  }
  const std::optional<Label> label = parse_label();
  const Expr expression = parse_expression(true);
  const bool implication = cursor_.accept("IMPLIES");
  const Expr consequent = implication ? parse_expression(true) : Expr{};
  cursor_.expect("SEMI", "';' at the end of the constraint");
  std::vector<Value> records =
      implication ? to_implication(expression, consequent, line) : to_statements(expression, line);
  for (Value& record : records) {
    Dict& fields = record.dict_mut();
    fields.reserve(fields.size() + (label ? 2 : 1));
    fields.set("lineno", line);
    if (label)
      attach_label(fields, *label, loop_vars);
  }
  return records;
}

// label := NAME ":" | NAME index... (":" | "=") where NAME is a declared constraint.
std::optional<Label> ModelParser::parse_label() {
  // Everything up to the first next() is lookahead. When nullopt is returned the cursor has not
  // moved, and parse_expression can read the same name as the start of the constraint.
  if (!cursor_.at("NAME"))
    return std::nullopt;
  const Token& token = *cursor_.peek();
  const Symbol* symbol = lookup(token.value);
  const bool declared = symbol && symbol->kind == "constraint_declaration";
  if (!declared) {
    // This error is kept for names that are neither declared nor open iterators, so a constraint
    // starting with a declared array such as `x[i]` goes on to the expression parser.
    if (cursor_.at("LBRACKET", 1) && !symbol && !in_scope(token.value) && labels_an_array()) {
      throw ParserError("Constraint label " + quoted(token.value) +
                            " has indexes but is not declared; declare it with 'constraint " +
                            token.value + "[...];'",
                        token.lineno);
    }
    if (!cursor_.at("COLON", 1))
      return std::nullopt;
  }
  cursor_.next();
  if (auto problem = identifier_problem(token.value, "Label"))
    throw ParserError(*problem, token.lineno);
  Label label{.name = token.value, .indexes = List{}};
  if (declared) {
    // Each bracket group adds to the same list, so `ct[i][j]` and `ct[i,j]` both give two indexes.
    // The total must equal the declared dimensions, and a constraint declared without dimensions
    // takes no brackets.
    while (cursor_.at("LBRACKET"))
      read_label_indexes(label);
    check_label_indexes(label, *symbol, token.lineno);
    if (!cursor_.accept("ASSIGN"))
      cursor_.expect("COLON", "':' or '=' after the constraint label");
  } else {
    // Consumes the colon, which the lookahead above has already confirmed for an undeclared label.
    cursor_.next();
  }
  if (cursor_.at("FORALL"))
    cursor_.fail("Labels on forall blocks are not supported; label the constraints inside");
  return label;
}

// True when the brackets after the name close and a ':' or '=' follows: an indexed label.
bool ModelParser::labels_an_array() const {
  // Offset 0 is the name and 1 the first bracket. For `ct[1][2]:` the groups end at offsets 3 and
  // 6, and the colon is found at 7. Counting open brackets keeps a nested index such as `ct[a[1]]`
  // in one group, and running out of tokens gives false.
  std::size_t ahead = 1;
  while (cursor_.at("LBRACKET", ahead)) {
    int open = 0;
    do {
      if (cursor_.at("LBRACKET", ahead))
        ++open;
      else if (cursor_.at("RBRACKET", ahead))
        --open;
      else if (!cursor_.peek(ahead))
        return false;
      ++ahead;
    } while (open > 0);
  }
  return cursor_.at("COLON", ahead) || cursor_.at("ASSIGN", ahead);
}

// Reads one bracket group; parse_label repeats the call for each further group.
void ModelParser::read_label_indexes(Label& label) {
  cursor_.expect("LBRACKET", "'['");
  do {
    const int line = cursor_.line();
    Value index = parse_index().node;
    const std::string_view type = node_type(index);
    // A name counts only while its loop is open, so at the top level, outside any loop, just
    // integer and text literals can index a label.
    const bool loop_variable = type == "name_reference_index" && in_scope(index["name"].as_str());
    if (!loop_variable && type != "number_literal_index" && type != "string_literal") {
      throw ParserError("Indexes of constraint " + quoted(label.name) +
                            " must be loop variables or literals",
                        line);
    }
    if (type == "number_literal_index" && !index["value"].is_int()) {
      throw ParserError(
          "Indexes of constraint " + quoted(label.name) + " must be integers or texts", line);
    }
    label.indexes.push_back(std::move(index));
  } while (cursor_.accept("COMMA"));
  cursor_.expect("RBRACKET", "']'");
}

void ModelParser::check_label_indexes(const Label& label, const Symbol& symbol, int line) const {
  if (label.indexes.size() == symbol.dimensions)
    return;
  throw ParserError("Constraint " + quoted(label.name) + " is declared with " +
                        std::to_string(symbol.dimensions) + " dimension(s) but " +
                        std::to_string(label.indexes.size()) + " index(es) are given",
                    line);
}

// Looks through all open iterators, those of enclosing loops included, not just the innermost
// header.
bool ModelParser::in_scope(const std::string& name) const {
  return std::any_of(scope_.begin(), scope_.end(),
                     [&](const Iterator& open) { return open.name == name; });
}

// A label is `label` at the top level and a `label_template` inside foralls; an array label
// inside foralls also lists its own indexes.
void ModelParser::attach_label(Dict& fields, const Label& label,
                               const std::vector<std::string>& loop_vars) const {
  if (loop_vars.empty()) {
    fields.set("label", label.indexes.empty() ? label.name : literal_label_text(label));
    return;
  }
  // The iterators of all enclosing foralls are listed, outermost first. The label's own indexes
  // are stored separately because they may be literals, or name the loop variables in another
  // order.
  Value label_template = Value::dict(
      {{"name", label.name}, {"iterators", Value::list(List(loop_vars.begin(), loop_vars.end()))}});
  if (!label.indexes.empty())
    label_template.dict_mut().set("indexes", Value::list(label.indexes));
  fields.set("label_template", label_template);
}

std::vector<Value> ModelParser::parse_forall(const std::vector<std::string>& loop_vars, int line) {
  // Nested foralls recurse from here through parse_forall_body and parse_statement and back, so
  // each level has to pass this guard.
  NestingGuard guard(nesting_, cursor_, expression_too_deep);
  cursor_.next();
  const std::size_t scope_size = scope_.size();
  const std::vector<IteratorEntry> entries = parse_iterators();
  // Outer loop variables come first, then the ones of this header; labels in the body take this
  // order for their template.
  std::vector<std::string> inner_vars = loop_vars;
  for (const IteratorEntry& entry : entries)
    inner_vars.push_back(entry.name);
  // Must be read before the body is parsed, because parse_forall_body consumes the brace.
  const bool braced = cursor_.at("LBRACE");
  std::vector<Value> body = parse_forall_body(inner_vars);
  // Drops this header's iterators once the body is done, so a following forall can use the same
  // names again. Outer iterators below scope_size stay open.
  scope_.resize(scope_size);
  cursor_.accept("SEMI");

  // `forall(i in 1..3, j in 1..i)` has starts 0 and 1 and becomes a forall over i that holds a
  // forall over j. Independent ranges stay together in one forall.
  const std::vector<std::size_t> starts = dependent_splits(entries);
  const std::vector<std::vector<Value>> filters = place_filters(entries, starts);
  Value inner;
  for (std::size_t g = starts.size(); g-- > 0;) {
    const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : entries.size();
    Value forall =
        make_node("forall_constraint",
                  {{"lineno", line}, {"iterators", iterator_list(entries, starts[g], end)}});
    if (!filters[g].empty())
      forall.dict_mut().set("index_constraint", combine_filters(filters[g]));
    // inner is none only on the first pass, the innermost level, which takes the parsed body. Each
    // later pass wraps the forall built before it.
    if (!inner.is_none()) {
      // A single record goes under `constraint`, a list under `constraints`. Braces always give a
      // list, even around one statement, and so does an unbraced chain such as `1 <= x[i] <= 5`,
      // which yields two records.
      forall.dict_mut().set("constraint", inner);
    } else if (braced || body.size() > 1) {
      forall.dict_mut().set("constraints", Value::list(List(body.begin(), body.end())));
    } else {
      forall.dict_mut().set("constraint", body.front());
    }
    inner = forall;
  }
  return {inner};
}

// Without braces the body is exactly one statement, which may itself be a forall. The closing
// brace is consumed only after the test for an empty block, so the failure is raised while the
// cursor still stands on it.
std::vector<Value> ModelParser::parse_forall_body(const std::vector<std::string>& loop_vars) {
  if (!cursor_.accept("LBRACE"))
    return parse_statement(loop_vars);
  std::vector<Value> records;
  while (!cursor_.at("RBRACE")) {
    for (Value& record : parse_statement(loop_vars))
      records.push_back(std::move(record));
  }
  if (records.empty())
    cursor_.fail("A forall block needs at least one constraint");
  cursor_.next();
  return records;
}

// Turns one expression into constraint records: a chain gives one for each operator, a comparison
// gives one, and a logical expression is put into an implication.
std::vector<Value> ModelParser::to_statements(const Expr& expression, int line) {
  const Value& node = strip_parens(expression.node);
  if (node_type(node) == "comparison_chain") {
    const List& operands = node["operands"].items();
    const List& ops = node["ops"].items();
    std::vector<Value> records;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      // `a <= b <= c` has three operands and two operators, giving `a <= b` and `b <= c`. The
      // middle operand is used twice, so its second use is a deep copy and the two records do not
      // share nodes.
      const Value left = k == 0 ? operands[k] : deep_copy(operands[k], ids_);
      records.push_back(constraint_record(ops[k].as_str(), left, operands[k + 1]));
    }
    return records;
  }
  // Folding comes before the tests below, so `(x <= 3) == true` is handled as the plain comparison
  // `x <= 3`.
  const Value folded = fold_boolean(node);
  if (is_comparison(folded)) {
    return {constraint_record(folded["op"].as_str(), folded["left"], folded["right"])};
  }
  if (is_logic(folded)) {
    // A logical expression on its own is stated as `true => E`, so it takes the same record form
    // as an implication.
    return {make_node("implication_constraint",
                      {{"antecedent", make_node("boolean_literal", {{"value", true}})},
                       {"consequent", validate_logic(folded, line)}})};
  }
  throw ParserError("A constraint must be a comparison or a logical expression", line);
}

std::vector<Value> ModelParser::to_implication(const Expr& antecedent, const Expr& consequent,
                                               int line) {
  // A chain stands for several constraints, while each side of an implication has room for just
  // one node.
  for (const Expr* side : {&antecedent, &consequent}) {
    if (node_type(side->node) == "comparison_chain") {
      throw ParserError("Chained comparisons cannot be part of an implication", line);
    }
  }
  Value condition = implication_side(antecedent.node, line);
  Value result = implication_side(consequent.node, line);
  if (is_boolean_literal(condition, false)) {
    throw ParserError("An implication whose condition is false has no effect", line);
  }
  // `true => x <= 3` is reduced to the plain constraint `x <= 3`. With a logical consequent the
  // implication is kept, in the same form that to_statements builds. A literal consequent leaves
  // nothing to constrain and is refused.
  if (is_boolean_literal(condition, true)) {
    if (node_type(result) == "constraint")
      return {result};
    if (node_type(result) == "boolean_literal") {
      throw ParserError("A constraint must be a comparison or a logical expression", line);
    }
  }
  return {make_node("implication_constraint", {{"antecedent", condition}, {"consequent", result}})};
}

// Comparisons and boolean variables become constraint records here, while literals and logical
// expressions stay expression nodes. to_implication relies on that difference when it tests the
// type of the result.
Value ModelParser::implication_side(const Value& node, int line) {
  const Value side = fold_boolean(strip_parens(node));
  if (is_comparison(side)) {
    if (side["op"].as_str() == "!=") {
      throw ParserError("'!=' is not supported in implications and logical constraints", line);
    }
    return constraint_record(side["op"].as_str(), side["left"], side["right"]);
  }
  if (node_type(side) == "boolean_literal")
    return side;
  if (is_logic(side))
    return validate_logic(side, line);
  // A boolean decision variable alone, as in `b => x <= 3`, is written out as `b == 1`.
  if (is_bool_dvar_ref(side))
    return constraint_record("==", side, make_node("number", {{"value", 1}}));
  throw ParserError("Each side of '=>' must be a comparison, a logical expression or a boolean "
                    "decision variable",
                    line);
}

// Rebuilds the node from checked operands instead of changing the one it was given. It calls
// logic_operand, which calls back for nested logic, so the whole tree is checked down to its
// comparisons, literals and variables.
Value ModelParser::validate_logic(const Value& node, int line) {
  if (node_type(node) == "not") {
    return make_node("not", {{"value", logic_operand(node["value"], line)}});
  }
  return make_node(node_type(node), {{"left", logic_operand(node["left"], line)},
                                     {"right", logic_operand(node["right"], line)}});
}

// Parentheses are kept and rebuilt around the checked operand, so the grouping of the source
// survives.
Value ModelParser::logic_operand(const Value& node, int line) {
  if (node_type(node) == "parenthesized_expression") {
    return make_node("parenthesized_expression",
                     {{"expression", logic_operand(node["expression"], line)}});
  }
  const Value folded = fold_boolean(node);
  // fold_boolean hands back the same node when there is nothing to fold, so a new identity means a
  // rewrite. The result is checked again from the start because it may now be a `not` or another
  // comparison. Each fold removes a comparison with a literal, so this ends.
  if (folded.identity() != node.identity())
    return logic_operand(folded, line);
  if (is_comparison(node)) {
    if (node["op"].as_str() == "!=") {
      throw ParserError("'!=' is not supported in implications and logical constraints", line);
    }
    return node;
  }
  if (node_type(node) == "boolean_literal")
    return node;
  if (is_logic(node))
    return validate_logic(node, line);
  // Inside logic a boolean variable becomes a `binop` comparison with 1, like the other
  // comparisons there, and not a constraint record as on a whole side of an implication.
  if (is_bool_dvar_ref(node)) {
    return make_node("binop", {{"op", "=="},
                               {"left", node},
                               {"right", make_node("number", {{"value", 1}})},
                               {"sem_type", "boolean"}});
  }
  throw ParserError("Operands of logical operators must be comparisons, boolean literals or "
                    "boolean decision variables",
                    line);
}

// `E == true`, `true == E`, `E != false` give E; `E == false`, `false == E`, `E != true`
// give !E, when E is a comparison or a logical expression. Anything else comes back as is.
Value ModelParser::fold_boolean(const Value& node) const {
  if (!is_comparison(node))
    return node;
  const std::string& op = node["op"].as_str();
  if (op != "==" && op != "!=")
    return node;
  // Tries the literal on the right first, then on the left. If neither side pairs a literal with a
  // comparison or logical expression, as in `b == true` for a variable b, the node is returned
  // unchanged.
  for (const auto& [literal_key, other_key] : {std::pair{"right", "left"}, {"left", "right"}}) {
    const Value& literal = node[literal_key];
    const Value& other = node[other_key];
    const Value& inner = strip_parens(other);
    if (node_type(literal) != "boolean_literal" || !(is_comparison(inner) || is_logic(inner))) {
      continue;
    }
    // E is kept when the literal and the operator agree. `E != false` compares false with false
    // and keeps E; `E == false` compares false with true and gives `not E`.
    const bool keeps = literal["value"].as_bool() == (op == "==");
    // The recursion folds nested forms: `((a < b) == false) == true` first drops the outer test
    // and then becomes `not (a < b)`. Under a new `not` the operand is left as it is, and
    // logic_operand folds it later.
    return fold_boolean(keeps ? inner : make_node("not", {{"value", other}}));
  }
  return node;
}

// Split chains, plain comparisons and implication sides all get their records here, so both
// operands go through parenthesize_loose each time. No line is set: parse_statement adds it to the
// records it returns, and a constraint nested in an implication carries none of its own.
Value ModelParser::constraint_record(const std::string& op, const Value& left, const Value& right) {
  return make_node(
      "constraint",
      {{"op", op}, {"left", parenthesize_loose(left)}, {"right", parenthesize_loose(right)}});
}

} // namespace zendro::opl
