// Expression translation: the dispatcher, operator nodes, names, field access, indexed names and
// the dependency test on decision variables.
#include <algorithm>
#include <unordered_map>

#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "solverscript/python_text.hpp"

namespace solverscript {

namespace {

using ExpressionHandler = std::string (GurobiCodeGenerator::*)(const Value&, const IteratorMap&,
                                                               bool);

// Maps a node's type to its translating method. The methods share one signature so they fit one
// table, which is why some take iterators or the symbolic flag without using them. A type without
// an entry is refused by _traverse_expression.
const std::unordered_map<std::string, ExpressionHandler>& expression_handlers() {
  using G = GurobiCodeGenerator;
  static const std::unordered_map<std::string, ExpressionHandler> handlers = {
      {"number", &G::_expr_number},
      {"boolean_literal", &G::_expr_boolean_literal},
      {"string_literal", &G::_expr_string_literal},
      {"parenthesized_expression", &G::_expr_parenthesized_expression},
      {"uminus", &G::_expr_uminus},
      {"not", &G::_expr_not},
      {"and", &G::_expr_and},
      {"or", &G::_expr_or},
      {"binop", &G::_expr_binop},
      {"funcall", &G::_expr_funcall},
      {"minl", &G::_expr_minl},
      {"maxl", &G::_expr_maxl},
      {"conditional", &G::_expr_conditional},
      {"name", &G::_expr_name},
      {"field_access", &G::_expr_field_access},
      {"indexed_name", &G::_expr_indexed_name},
      {"sum", &G::_expr_sum},
  };
  return handlers;
}

// Chains of + and - (and of *) longer than this are written as one call over a list, so that the
// generated program stays within Python's limits on nesting.
constexpr std::size_t kFlatChainLimit = 64;

// Looks through parentheses, so (a <= b) counts as a comparison just as a <= b does.
bool is_comparison_node(const Value& node) {
  return is_comparison_record(unwrap_parentheses(node));
}

bool is_product(const Value& node) {
  return is_type(node, "binop") && text_is_one_of(node.get("op"), {"*"});
}

} // namespace

// The one entry point for translating a node; handlers call it again for their children, so the
// Python text is built from the leaves up. With symbolic set, names are written without being
// checked against variables or data, and the tests that refuse or convert expressions over
// decision variables are left out, as suits bounds and range ends.
std::string GurobiCodeGenerator::_traverse_expression(const Value& expr_node,
                                                      const IteratorMap& current_iterators,
                                                      bool symbolic) {
  std::string kind = expr_node["type"].str();
  auto handler = expression_handlers().find(kind);
  if (handler == expression_handlers().end()) {
    throw zendro::NotImplementedError("Expression type '" + kind +
                                      "' is not supported by the Gurobi code generator.");
  }
  return (this->*(handler->second))(expr_node, current_iterators, symbolic);
}

// ---- literals, parentheses, unary operators and logic ----

std::string GurobiCodeGenerator::_expr_number(const Value& expr_node, const IteratorMap&, bool) {
  return number_text(expr_node["value"]);
}

std::string GurobiCodeGenerator::_expr_boolean_literal(const Value& expr_node, const IteratorMap&,
                                                       bool) {
  // Written as a number so that it can stand in arithmetic.
  return expr_node["value"].truthy() ? "1" : "0";
}

std::string GurobiCodeGenerator::_expr_string_literal(const Value& expr_node, const IteratorMap&,
                                                      bool) {
  return expr_node.get("value").repr();
}

std::string GurobiCodeGenerator::_expr_parenthesized_expression(const Value& expr_node,
                                                                const IteratorMap& its, bool) {
  return "(" + _traverse_expression(expr_node["expression"], its) + ")";
}

std::string GurobiCodeGenerator::_expr_uminus(const Value& expr_node, const IteratorMap& its,
                                              bool symbolic) {
  // A negated comparison is the negated 0/1 value of the comparison.
  const Value inner = unwrap_parentheses(expr_node["value"]);
  // The conversion is limited to comparisons that involve decision variables; one over data alone
  // is left to the ordinary translation, since Python can work it out itself.
  if (!symbolic && (is_comparison_record(inner) || is_not_equal_record(inner)) &&
      _expr_depends_on_decision_var(inner)) {
    return "-(" + _reify_scoped_comparison(inner, its) + ")";
  }
  return "-(" + _traverse_expression(expr_node["value"], its) + ")";
}

namespace {

// Python's not/and/or and conditionals cannot decide a solver's truth value: a program that
// tried would fail when run, so the generator refuses it.
void refuse_logic_over_variables(const GurobiCodeGenerator& gen, const Value& node, bool symbolic) {
  if (!symbolic && gen._expr_depends_on_decision_var(node)) {
    throw zendro::ValueError("Logical operators and conditionals over decision variables are "
                             "only supported in implications and logical constraints.");
  }
}

} // namespace

std::string GurobiCodeGenerator::_expr_not(const Value& expr_node, const IteratorMap& its,
                                           bool symbolic) {
  refuse_logic_over_variables(*this, expr_node, symbolic);
  return "not (" + _traverse_expression(expr_node["value"], its) + ")";
}

std::string GurobiCodeGenerator::_expr_and(const Value& expr_node, const IteratorMap& its,
                                           bool symbolic) {
  refuse_logic_over_variables(*this, expr_node, symbolic);
  std::string left = _traverse_expression(expr_node["left"], its);
  std::string right = _traverse_expression(expr_node["right"], its);
  // Each side gets its own parentheses and so does the whole, so neither an operand with looser
  // binding nor the surrounding text can change the grouping.
  return "((" + left + ") and (" + right + "))";
}

std::string GurobiCodeGenerator::_expr_or(const Value& expr_node, const IteratorMap& its,
                                          bool symbolic) {
  refuse_logic_over_variables(*this, expr_node, symbolic);
  std::string left = _traverse_expression(expr_node["left"], its);
  std::string right = _traverse_expression(expr_node["right"], its);
  return "((" + left + ") or (" + right + "))";
}

// ---- binary operators ----

namespace {

// The arguments of a function call: any of them over decision variables.
bool any_argument_depends_on_decision_var(const GurobiCodeGenerator& gen, const Value& args) {
  return std::any_of(args.items().begin(), args.items().end(),
                     [&](const Value& arg) { return gen._expr_depends_on_decision_var(arg); });
}

// One operand of an arithmetic operator: a comparison becomes a 0/1 value unless symbolic.
struct OperandTranslator {
  GurobiCodeGenerator& gen;
  const IteratorMap& its;
  bool symbolic;
  // Set for + - * / outside symbolic text. The other operators leave comparisons as they are.
  bool reifying;

  // Ordering comparisons become 0/1 values whether or not they involve variables, while != is
  // converted just when it does. Whatever remains goes back to the dispatcher, which keeps nested
  // operands in the same mode.
  std::string operator()(const Value& operand) const {
    if (reifying && is_comparison_node(operand)) {
      return gen._reify_scoped_comparison(operand, its);
    }
    if (reifying && is_variable_not_equal(operand)) {
      return gen._reify_scoped_comparison(operand, its);
    }
    return gen._traverse_expression(operand, its, symbolic);
  }

  // Python would answer `!=` between solver expressions by identity, not by the model.
  bool is_variable_not_equal(const Value& operand) const {
    Value inner = unwrap_parentheses(operand);
    return is_not_equal_record(inner) && gen._expr_depends_on_decision_var(inner);
  }
};

// The left spine of a chain of + and -: a + b - c gives [a, (+, b), (-, c)].
struct AdditiveChain {
  Value first;
  std::vector<std::pair<std::string, Value>> rest;
};

// Follows the left operands through left_chain, so a sum of thousands of terms needs no deep
// recursion here. A right operand that is itself a sum stays one term: a - (b + c) gives a and (-,
// b + c), which keeps the sign over the whole group.
AdditiveChain collect_chain(const Value& root) {
  LeftChain links = left_chain(root, is_additive);
  AdditiveChain chain{*links.first, {}};
  for (const Value* link : links.links)
    chain.rest.emplace_back(checked_operator((*link)["op"], kBinaryOperators), (*link)["right"]);
  return chain;
}

// A chain of products, followed in a loop: nested as written, or, past the depth of
// parentheses Python reads, multiplied out in the same order by math.prod.
std::string product_text(const Value& root, const OperandTranslator& operand) {
  const LeftChain links = left_chain(root, is_product);
  // Counts operators, not factors, so up to 64 factors are nested and 65 go to math.prod. The
  // nested form of a * b * c is ((a * b) * c), the order in which math.prod multiplies too.
  if (links.links.size() < kFlatChainLimit) {
    std::string text = operand(*links.first);
    for (const Value* link : links.links)
      text = "(" + text + " * " + operand((*link)["right"]) + ")";
    return text;
  }
  std::vector<std::string> factors = {operand(*links.first)};
  for (const Value* link : links.links)
    factors.push_back(operand((*link)["right"]));
  return "math.prod([" + join(factors, ", ") + "])";
}

// The terms of a chain of + and -, as written.
std::vector<std::string> chain_terms(const AdditiveChain& chain, const OperandTranslator& operand) {
  // Signs are not applied here. Term k of the result belongs to operator k - 1 of the chain's
  // rest, and the callers rely on that offset.
  std::vector<std::string> terms = {operand(chain.first)};
  for (const auto& [term_op, term] : chain.rest)
    terms.push_back(operand(term));
  return terms;
}

// The chain as one call over its terms, each subtracted term negated.
std::string summed_by(const std::string& call, const AdditiveChain& chain,
                      std::vector<std::string> terms) {
  // Starts at 1 because the first term has no operator. a - b + c becomes call([a, -(b), c]); the
  // parentheses make the minus cover a term that is itself compound.
  for (std::size_t k = 1; k < terms.size(); ++k) {
    if (chain.rest[k - 1].first == "-")
      terms[k] = "-(" + terms[k] + ")";
  }
  return call + "([" + join(terms, ", ") + "])";
}

} // namespace

// Python adds the numbers that open a chain before any solver term: a decimal among two or
// more of them reaches the solver's expression as one rounded number. gp.quicksum adds them
// in the expression, which keeps their magnitude.
bool GurobiCodeGenerator::_opens_with_decimals_summed(const Value& chain_node) const {
  // Looks at the terms before the first one that involves a variable. 0.1 + 0.2 + x answers yes,
  // since Python would add the two decimals first. 1 + 2 + x answers no, as whole numbers lose
  // nothing that way, and 0.1 + x + 0.2 answers no because a single number opens it. Without any
  // variable the whole chain counts as the opening.
  const AdditiveChain chain = collect_chain(chain_node);
  // The pointers refer into the chain, which has to stay alive and unchanged while they are in
  // use.
  std::vector<const Value*> terms = {&chain.first};
  for (const auto& [term_op, term] : chain.rest)
    terms.push_back(&term);
  const auto opening_end = std::find_if(terms.begin(), terms.end(), [&](const Value* term) {
    return _expr_depends_on_decision_var(*term);
  });
  return opening_end - terms.begin() >= 2 &&
         !std::all_of(terms.begin(), opening_end,
                      [&](const Value* term) { return _is_integral_expression(*term); });
}

// Tells whether one side of a relation is a sum of decimals over data alone while the other side
// holds variables. Python would round such a side to one number before the solver saw it;
// _expr_solver_sum is the form that hands its terms over one by one.
bool GurobiCodeGenerator::_sums_decimals_against(const Value& side, const Value& other) const {
  const bool sums = is_additive(side) ? _opens_with_decimals_summed(side)
                                      : is_type(side, "sum") && !_is_integral_expression(side);
  return sums && !_expr_depends_on_decision_var(side) && _expr_depends_on_decision_var(other);
}

// Writes the side as a solver expression even if it holds no variable. An aggregate goes to
// _sum_text with its flag set, and a chain becomes gp.quicksum over its terms, with comparisons
// among them turned into 0/1 values.
std::string GurobiCodeGenerator::_expr_solver_sum(const Value& side, const IteratorMap& its) {
  if (is_type(side, "sum"))
    return _sum_text(side, its, true);
  const AdditiveChain chain = collect_chain(side);
  const OperandTranslator operand{*this, its, false, true};
  return summed_by("gp.quicksum", chain, chain_terms(chain, operand));
}

// Products and chains of + and - are gathered whole and written in one go, so the handler is not
// entered again for each operator on the left. The remaining operators are written as one
// parenthesised pair.
std::string GurobiCodeGenerator::_expr_binop(const Value& expr_node, const IteratorMap& its,
                                             bool symbolic) {
  const std::string& op = checked_operator(expr_node["op"], kBinaryOperators);
  bool reifying = !symbolic && (op == "+" || op == "-" || op == "*" || op == "/");
  OperandTranslator operand{*this, its, symbolic, reifying};
  if (op == "*")
    return product_text(expr_node, operand);
  if (op != "+" && op != "-") {
    std::string left = operand(expr_node["left"]);
    std::string right = operand(expr_node["right"]);
    return "(" + left + " " + op + " " + right + ")";
  }
  AdditiveChain chain = collect_chain(expr_node);
  std::vector<std::string> terms = chain_terms(chain, operand);
  const bool over_variables = _expr_depends_on_decision_var(expr_node);
  // A call over a list is used for either of two reasons: more than 64 terms, which Python might
  // not parse as nested text, or decimals at the start that the solver should receive unrounded.
  // gp.quicksum serves chains with variables and the built-in sum those over data alone.
  if (terms.size() > kFlatChainLimit || (over_variables && _opens_with_decimals_summed(expr_node)))
    return summed_by(over_variables ? "gp.quicksum" : "sum", chain, std::move(terms));
  // One pair of parentheses is enough, since Python groups + and - from the left just as the chain
  // does: a + b - c is written (a + b - c).
  std::string text = "(" + terms[0];
  for (std::size_t k = 1; k < terms.size(); ++k) {
    text += " " + chain.rest[k - 1].first + " " + terms[k];
  }
  return text + ")";
}

// ---- function calls, list minimum and maximum, conditionals ----

bool is_supported_function(std::string_view name, std::size_t arguments) {
  // The number of arguments is part of the test, so sqrt with two arguments is reported as
  // unsupported and the caller may read the first argument without a further check.
  return name == "sqrt" && arguments == 1;
}

std::string GurobiCodeGenerator::_expr_funcall(const Value& expr_node, const IteratorMap& its,
                                               bool symbolic) {
  Value function = expr_node.get("name");
  Value args = expr_node.get("args", Value::list());
  if (function.is_str() && is_supported_function(function.as_str(), args.size())) {
    if (!symbolic && any_argument_depends_on_decision_var(*this, args)) {
      throw zendro::ValueError("sqrt of decision variables is not supported by the Gurobi code "
                               "generator: the model must stay linear in them.");
    }
    return "math.sqrt(" + _traverse_expression(args.items()[0], its, symbolic) + ")";
  }
  throw zendro::NotImplementedError("Unsupported function call '" + function.str() +
                                    "' in expression.");
}

namespace {

// Shared by minl and maxl: it takes Python's name, min or max, and the error message adds the "l"
// back to show the model's own name. Arguments over variables are refused because Python would
// have to compare them to pick one, and their values are not known until the model is solved.
std::string list_call(GurobiCodeGenerator& gen, const char* function, const Value& expr_node,
                      const IteratorMap& its, bool symbolic) {
  Value args = expr_node.get("args", Value::list());
  if (!symbolic && any_argument_depends_on_decision_var(gen, args)) {
    throw zendro::ValueError(std::string(function) +
                             "l over decision variables is not supported by the Gurobi code "
                             "generator; compare each argument instead.");
  }
  std::vector<std::string> parts;
  for (const Value& arg : args.items())
    parts.push_back(gen._traverse_expression(arg, its, symbolic));
  return std::string(function) + "(" + join(parts, ", ") + ")";
}

} // namespace

std::string GurobiCodeGenerator::_expr_minl(const Value& expr_node, const IteratorMap& its,
                                            bool symbolic) {
  return list_call(*this, "min", expr_node, its, symbolic);
}

std::string GurobiCodeGenerator::_expr_maxl(const Value& expr_node, const IteratorMap& its,
                                            bool symbolic) {
  return list_call(*this, "max", expr_node, its, symbolic);
}

namespace {

// True when the whole text is one parenthesised group.
bool is_one_group(const std::string& text) {
  // Opening and closing characters alone do not prove one group: (a) and (b) also begins and ends
  // with parentheses.
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    return false;
  int depth = 0;
  // The last character is left out of the walk, so a depth of 0 here means the first parenthesis
  // closed early. For (a) and (b) that happens after the a, while ((a) and (b)) stays above 0 to
  // the end.
  for (std::size_t k = 0; k + 1 < text.size(); ++k) {
    depth += text[k] == '(' ? 1 : text[k] == ')' ? -1 : 0;
    if (depth == 0)
      return false;
  }
  return true;
}

// Adds parentheses unless the condition already is one group. Without them, not (a) or (b) would
// negate the a alone.
std::string negated(const std::string& condition) {
  return is_one_group(condition) ? "not " + condition : "not (" + condition + ")";
}

} // namespace

// Translates an expression while its condition is recorded among the open ranges as a guard, so
// code that consults them knows when the expression is evaluated.
std::string GurobiCodeGenerator::_guarded_expression(const Value& expr_node, const IteratorMap& its,
                                                     bool symbolic, const std::string& condition) {
  // Has to come before the ranges are created or the guard is added, because it is the earlier
  // state that must return once this branch is done; a guard left behind would also apply to the
  // other branch.
  Restorer<std::optional<OpenRanges>> restore(_active_iterator_ranges);
  if (!_active_iterator_ranges)
    _active_iterator_ranges.emplace();
  _active_iterator_ranges->add_guard(condition);
  return _traverse_expression(expr_node, its, symbolic);
}

// Writes Python's form with the condition in the middle, T if (C) else E. The two branches are
// translated under opposite guards, C and its negation.
std::string GurobiCodeGenerator::_expr_conditional(const Value& expr_node, const IteratorMap& its,
                                                   bool symbolic) {
  refuse_logic_over_variables(*this, expr_node["condition"], symbolic);
  std::string condition = _traverse_expression(expr_node["condition"], its, symbolic);
  // Each branch is only evaluated where the condition selects it.
  std::string then_expr = _guarded_expression(expr_node["then"], its, symbolic, condition);
  std::string else_expr = _guarded_expression(expr_node["else"], its, symbolic, negated(condition));
  // The outer characters removed here are put back by the return below, which avoids doubled
  // parentheses. This holds even when they are not a pair: (a) and (b) loses its first and last
  // character and gets the same two back.
  if (condition.size() >= 2 && condition.front() == '(' && condition.back() == ')') {
    condition = condition.substr(1, condition.size() - 2);
  }
  return then_expr + " if (" + condition + ") else " + else_expr;
}

// ---- names and field access ----

std::string GurobiCodeGenerator::_expr_name(const Value& expr_node, const IteratorMap& its,
                                            bool symbolic) {
  const Value& identifier = expr_node["value"];
  std::string text = identifier.str();
  // Open iterators are tried first, so a loop variable hides a decision variable or data entry of
  // the same name. Decision variables come next and data last.
  if (identifier.is_str() && its.contains(text))
    return checked_identifier(identifier);
  if (const Value* variable = gurobi_var_map.find(identifier))
    return checked_identifier(*variable);
  // Symbolic text takes a name on trust at this point, since it may stand for something that the
  // generated program defines itself.
  if (symbolic || data_dict.contains(identifier))
    return checked_identifier(identifier);
  // Separates a parameter that lacks its data from a name that nobody declared, so the message
  // points to the data file and not to the model.
  if (identifier.is_str() && _find_declaration_by_name(text, &kExternalParameterKinds) != nullptr) {
    throw zendro::ValueError("Parameter '" + text +
                             "' is declared as external in the model but no value was provided "
                             "in the data file.");
  }
  throw zendro::ValueError("Undeclared variable or unhandled context: " + text);
}

namespace {

// Searches the map's values, the names as written in the generated program, whereas _expr_name
// looks up its keys.
bool is_open_iterator(const IteratorMap& its, const Value& identifier) {
  return std::any_of(its.begin(), its.end(), [&](const auto& entry) {
    return identifier.is_str() && entry.second == identifier.as_str();
  });
}

// Counts from 0 in declaration order, matching Python's positions in a tuple. Nothing comes back
// for a field the type does not have.
std::optional<std::size_t> field_position(const Value& fields, const std::string& field) {
  const List& records = fields.items();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i]["name"] == Value(field))
      return i;
  }
  return std::nullopt;
}

} // namespace

// Rows of a tuple set can be dicts or plain tuples when the program runs. If the tuple type is
// known, the text covers both; if not, it reads by field name alone.
std::string GurobiCodeGenerator::_expr_field_access(const Value& expr_node, const IteratorMap& its,
                                                    bool) {
  const Value& base_node = expr_node["base"];
  std::string base = _traverse_expression(base_node, its);
  const std::string& field = checked_field_name(expr_node["field"]);
  Value tuple_type;
  if (base_node.is_dict()) {
    // A type recorded on the node is taken first, provided that the declaration pass has stored it
    // in tuple_types.
    Value sem_type = base_node.get("sem_type");
    if (sem_type.truthy() && tuple_types && tuple_types->contains(sem_type))
      tuple_type = sem_type;
  }
  // Without a recorded type, a plain name that is an open iterator takes the tuple type of the
  // declaration at first_named_set_of_tuples. Other bases stay untyped.
  if (tuple_type.is_none() && is_type(base_node, "name") &&
      is_open_iterator(its, base_node["value"])) {
    if (auto position = declaration_index().first_named_set_of_tuples) {
      tuple_type = declaration_list().items()[*position].get("tuple_type");
    }
  }
  std::string plain = base + "['" + field + "']";
  if (!tuple_type.truthy() || !tuple_types || !tuple_types->contains(tuple_type))
    return plain;
  auto position = field_position(tuple_types->at(tuple_type), field);
  if (!position)
    return plain;
  // For a field "cost" in third place and base t this gives (t['cost'] if isinstance(t, dict) else
  // t[2]).
  return "(" + plain + " if isinstance(" + base + ", dict) else " + base + "[" +
         std::to_string(*position) + "])";
}

// ---- indexed names ----

namespace {

// Translation of one indexed name: index texts and the access form.
class IndexedNameTranslator {
public:
  IndexedNameTranslator(GurobiCodeGenerator& gen, const IteratorMap& its, bool symbolic)
      : gen_(gen), its_(its), symbolic_(symbolic) {}

  // Chooses the access form from the declaration, and the order counts. The tuple-set test comes
  // before the variable test, so a decision variable over a set of tuples takes the tuple form as
  // well. Data is the last resort and also serves names without a declaration.
  std::string translate(const Value& node) {
    const std::string& base = checked_identifier(node["name"]);
    const Value* decl = gen_._find_declaration_by_name(base);
    if (is_tuple_indexed(decl))
      return tuple_set_form(base, node["dimensions"]);
    if (gen_.gurobi_var_map.contains(Value(base)))
      return variable_form(base, node["dimensions"]);
    if (decl != nullptr &&
        text_is_one_of(decl->get("type"), {"tuple_array", "tuple_array_external"})) {
      // Indices of tuple arrays are written unchanged, one subscript each, with no start
      // subtracted: a[i][j].
      return base + subscripts(index_texts(node["dimensions"].items()));
    }
    return data_form(base, decl, node);
  }

private:
  // Accepts the node types used just for indices as well as a few general expression types, and
  // calls itself for compound ones. Names are checked as identifiers but not looked up, unlike in
  // _expr_name. A node that is not a record gets the type "None" and ends in the error below.
  std::string emit_index_expr(const Value& node) {
    std::string type = node.is_dict() ? node.get("type").str() : "None";
    if (type == "field_access_index" || type == "field_access") {
      return gen_._expr_field_access(node, its_, symbolic_);
    }
    if (type == "number_literal_index" || type == "number")
      return number_text(node["value"]);
    if (type == "name_reference_index")
      return checked_identifier(node["name"]);
    if (type == "name")
      return checked_identifier(node["value"]);
    if (type == "string_literal")
      return node["value"].repr();
    if (type == "binop") {
      std::string left = emit_index_expr(node["left"]);
      const std::string& op = checked_operator(node["op"], kBinaryOperators);
      return "(" + left + " " + op + " " + emit_index_expr(node["right"]) + ")";
    }
    if (type == "uminus")
      return "-(" + emit_index_expr(node["value"]) + ")";
    if (type == "parenthesized_expression")
      return "(" + emit_index_expr(node["expression"]) + ")";
    if (type == "tuple_literal")
      return tuple_text(node);
    throw zendro::ValueError("Unsupported index expr type: " + type);
  }

  // Builds a Python tuple to serve as a dictionary key. Truth values are written True and False,
  // where _expr_boolean_literal writes 1 and 0; Python treats the two as equal keys. Entries that
  // are not nodes are written as literals.
  std::string tuple_text(const Value& literal) {
    std::vector<std::string> parts;
    for (const Value& entry : literal.get("elements", Value::list()).items()) {
      if (is_type(entry, "boolean_literal")) {
        parts.push_back(entry.get("value").truthy() ? "True" : "False");
      } else if (entry.is_dict()) {
        parts.push_back(gen_._traverse_expression(entry, its_, symbolic_));
      } else {
        parts.push_back(entry.repr());
      }
    }
    // A lone element needs the trailing comma: (a,) is a tuple, while (a) is just a.
    if (parts.size() == 1)
      return "(" + parts[0] + ",)";
    return "(" + join(parts, ", ") + ")";
  }

  std::vector<std::string> index_texts(const List& dimensions) {
    std::vector<std::string> texts;
    for (const Value& dimension : dimensions)
      texts.push_back(emit_index_expr(dimension));
    return texts;
  }

  static std::string subscripts(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& t : texts)
      text += "[" + t + "]";
    return text;
  }

  // True when the name has one dimension, that dimension is a named set, and the set is declared
  // as a set of tuples. A set over single values fails the last test and is handled as ordinary
  // data or as a variable.
  bool is_tuple_indexed(const Value* decl) const {
    if (decl == nullptr)
      return false;
    Value dimensions = decl->get("dimensions", Value::list());
    if (!dimensions.is_sequence() || dimensions.size() != 1)
      return false;
    const Value& only = dimensions.items()[0];
    if (!is_type(only, "named_set_dimension"))
      return false;
    const Value* set_decl = gen_._find_declaration_by_name(only["name"].str());
    return set_decl != nullptr && set_decl->truthy() &&
           text_is_one_of(set_decl->get("type"), {"set_of_tuples", "set_of_tuples_external"});
  }

  // Reads a name whose single index is a whole tuple. An iterator already holds the tuple and is
  // used as the key directly. A tuple written out as <i, j> gives x[(i, j)] for a dict and x[((i)
  // - 1)][((j) - 1)] for nested lists, chosen when the program runs. Gurobi's tupledict is a dict,
  // so variables take the first form.
  std::string tuple_set_form(const std::string& base, const Value& dimensions) {
    const Value& first = dimensions.at(0);
    std::string type = first.get("type").str();
    if (type == "name_reference_index")
      return base + "[" + checked_identifier(first["name"]) + "]";
    if (type == "name")
      return base + "[" + checked_identifier(first["value"]) + "]";
    if (type != "tuple_literal")
      throw zendro::ValueError("Unsupported index expr type: " + type);
    std::string key = tuple_text(first);
    std::string positional = base;
    for (const Value& entry : first.get("elements", Value::list()).items()) {
      std::string element =
          entry.is_dict() ? gen_._traverse_expression(entry, its_, symbolic_) : entry.repr();
      // The model counts from 1 and Python lists from 0. The inner parentheses keep an entry such
      // as i + j whole before 1 is taken off.
      positional += "[((" + element + ") - 1)]";
    }
    return "(" + base + "[" + key + "] if isinstance(" + base + ", dict) else " + positional + ")";
  }

  // Mirrors the keys that addVars creates in _decl_dvar_indexed: a plain key for one dimension and
  // a tuple such as (i, j) for several. The two have to change together.
  std::string variable_form(const std::string& base, const Value& dimensions) {
    std::vector<std::string> texts = index_texts(dimensions.items());
    if (texts.size() == 1)
      return base + "[" + texts[0] + "]";
    return base + "[(" + join(texts, ", ") + ")]";
  }

  // Position of index text `t` in list data along declared dimension `k`.
  std::string position(const List& dims_decl, std::size_t k, const std::string& t) {
    // More indices than declared dimensions are allowed; the surplus ones have no dimension here
    // and count from 1.
    const Value* dim = k < dims_decl.size() ? &dims_decl[k] : nullptr;
    if (dim != nullptr && dim->truthy() && is_type(*dim, "named_set_dimension")) {
      // Elements of a named set have no arithmetic position, so the text looks it up in a table
      // named after the set with "_index" added, which the generated program has to define.
      return checked_identifier((*dim)["name"]) + "_index[" + t + "]";
    }
    // List data begins at the range's first value, so the start is subtracted: with 5..9, index 7
    // reads position 2. A dimension that states no start counts from 1.
    std::string start = "1";
    if (dim != nullptr &&
        (is_type(*dim, "named_range_dimension") || is_type(*dim, "range_index")) &&
        dim->contains("start")) {
      start = gen_._traverse_expression((*dim)["start"], {}, true);
    }
    return "((" + t + ") - " + start + ")";
  }

  // Recognises by shape the parameters that _decl_parameter_inline_indexed writes as a dict keyed
  // by set element. They are not found through the data, so the declaration has to tell; the two
  // tests must agree.
  static bool inline_dict_parameter(const Value* decl) {
    if (decl == nullptr || decl->get("type") != Value("parameter_inline_indexed"))
      return false;
    Value dimensions = decl->get("dimensions", Value::list());
    return dimensions.is_sequence() && dimensions.size() == 1 &&
           is_type(dimensions.items()[0], "named_set_dimension");
  }

  // One tuple key is enough for the whole container to count as tuple-keyed.
  static bool has_tuple_keys(const Value& container) {
    if (!container.is_dict())
      return false;
    const auto& items = container.as_dict().items();
    return std::any_of(items.begin(), items.end(),
                       [](const auto& item) { return item.first.is_tuple(); });
  }

  // Picks the narrowest access text that fits what is known of the data: plain list positions, a
  // direct key, a choice between dict and list, or the full three-way choice. The less is known at
  // this point, the more of the decision is left to the running program.
  std::string data_form(const std::string& base, const Value* decl, const Value& node) {
    Value declared = decl != nullptr ? decl->get("dimensions", Value::list()) : Value::list();
    static const List no_dimensions;
    const List& dims_decl = declared.is_sequence() ? declared.items() : no_dimensions;
    Value dims_for_indexing = node.get("dimensions", Value::list());
    // A tuple given as the sole index is spread into its entries, so p[<i, j>] is read in the same
    // way as p[i][j].
    if (dims_for_indexing.size() == 1 && is_type(dims_for_indexing.items()[0], "tuple_literal")) {
      dims_for_indexing = dims_for_indexing.items()[0].get("elements", Value::list());
    }
    Value container = gen_.data_dict.get(base);
    bool is_dict_param =
        gen_.dict_params.contains(base) || container.is_dict() || inline_dict_parameter(decl);
    std::vector<std::string> texts = index_texts(dims_for_indexing.items());
    // Both forms of each index are kept side by side: the text itself for use as a key, and its
    // position for use in a list.
    std::vector<std::string> positions;
    for (std::size_t k = 0; k < texts.size(); ++k)
      positions.push_back(position(dims_decl, k, texts[k]));
    std::string list_access = base + subscripts(positions);
    if (!is_dict_param)
      return list_access;
    // The forms below use the first index without asking whether it exists.
    if (texts.empty()) {
      throw zendro::ValueError("Parameter '" + base +
                               "' is read as a dictionary without an index.");
    }
    // When the recorded number of key parts equals the number of indices, the key form is certain
    // and no test at run time is written. Otherwise the looser forms below apply.
    if (const auto known = gen_.data_key_parts.find(base);
        known != gen_.data_key_parts.end() && known->second == texts.size())
      return base + "[" + (texts.size() == 1 ? texts[0] : "(" + join(texts, ", ") + ")") + "]";
    if (!has_tuple_keys(container) && texts.size() == 1) {
      return "(" + base + "[" + texts[0] + "] if isinstance(" + base + ", dict) else " +
             list_access + ")";
    }
    std::string key = "(" + join(texts, ", ") + ")";
    const std::string& fallback = positions.size() >= 2 ? positions[1] : positions[0];
    // With p[i][j] and both ranges starting at 1, the text tries p[(i, j)] if that key is in the
    // dict, then p[i][((j) - 1)] for a dict of lists, and finally p[((i) - 1)][((j) - 1)]. The
    // type tests stand before the lookups, so a list is not asked for a key.
    return "(" + base + "[" + key + "] if isinstance(" + base + ", dict) and (" + key + ") in " +
           base + " else (" + base + "[" + texts[0] + "][" + fallback + "] if isinstance(" + base +
           ", dict) and " + texts[0] + " in " + base + " and isinstance(" + base + "[" + texts[0] +
           "], (list,tuple)) else " + list_access + "))";
  }

  GurobiCodeGenerator& gen_;
  const IteratorMap& its_;
  bool symbolic_;
};

} // namespace

std::string GurobiCodeGenerator::_expr_indexed_name(const Value& expr_node, const IteratorMap& its,
                                                    bool symbolic) {
  return IndexedNameTranslator(*this, its, symbolic).translate(expr_node);
}

// ---- dependency on decision variables ----

namespace {

// Node types with a left and a right child, which a parser nests to the left when they are
// repeated.
bool is_left_nested(const Value& node) {
  return text_is_one_of(node.get("type"), {"binop", "constraint", "and", "or"});
}

} // namespace

// Answers from the declarations and not from gurobi_var_map, so the result does not depend on
// whether the variable's own line has been written yet. Values that are not records, such as a
// missing child, count as independent, which lets the callers ask for children without checking
// that they exist.
bool GurobiCodeGenerator::_expr_depends_on_decision_var(const Value& node) const {
  if (!node.is_dict())
    return false;
  std::string type = node.get("type").str();
  auto declared_variable = [&](const Value& identifier) {
    if (!identifier.is_str())
      return false;
    const Value* decl = _find_declaration_by_name(identifier.as_str());
    return decl != nullptr && text_is_one_of(decl->get("type"), {"dvar", "dvar_indexed"});
  };
  auto any_child = [&](std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) {
      return _expr_depends_on_decision_var(node.get(key));
    });
  };
  if (type == "name")
    return declared_variable(node.get("value"));
  // The name decides by itself; the index expressions are not examined.
  if (type == "indexed_name")
    return declared_variable(node.get("name"));
  if (type == "field_access")
    return any_child({"base"});
  if (type == "parenthesized_expression")
    return any_child({"expression"});
  if (is_left_nested(node)) {
    // Walks the left side in a loop and recurses just into the right operands and the innermost
    // left one, so a long sum does not use up the stack.
    LeftChain chain = left_chain(node, is_left_nested);
    return std::any_of(chain.links.begin(), chain.links.end(),
                       [&](const Value* link) {
                         return _expr_depends_on_decision_var((*link)["right"]);
                       }) ||
           _expr_depends_on_decision_var(*chain.first);
  }
  if (type == "not" || type == "uminus")
    return any_child({"value"});
  if (type == "conditional")
    return any_child({"condition", "then", "else"});
  // The filter of an aggregate counts as well as its body, since a variable in either one makes
  // the result depend on the solution.
  if (type == "sum" || type == "min_agg" || type == "max_agg") {
    return any_child({"expression", "index_constraint"});
  }
  if (type == "tuple_literal") {
    const List& elements = node.get("elements", Value::list()).items();
    return std::any_of(elements.begin(), elements.end(), [&](const Value& element) {
      return _expr_depends_on_decision_var(element);
    });
  }
  return false;
}

} // namespace solverscript
