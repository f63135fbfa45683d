// Expressions: precedence climbing from the conditional down to primaries, name resolution,
// dexpr substitution and index records.
#include <algorithm>

#include "zendro/opl/opl_model_parser.hpp"

namespace zendro::opl {

namespace {

// A whole-statement chain `a <= b <= c`, kept only until the statement splits it.
constexpr std::string_view chain_type = "comparison_chain";

// Pairs the type the cursor tests with the operator text that parse_comparison() stores in the
// tree.
struct ComparisonToken {
  std::string_view type;
  std::string_view op;
};

// An operator added here must also be known to is_comparison_op(), or binary() would build it as
// arithmetic, without the boolean sem_type.
constexpr ComparisonToken comparison_tokens[] = {{"EQ", "=="}, {"NEQ", "!="}, {"LE", "<="},
                                                 {"GE", ">="}, {"LT", "<"},   {"GT", ">"}};

// Looks without consuming. An empty result means no comparison follows, which is what ends the
// loop in parse_comparison().
std::string_view comparison_at(const TokenCursor& cursor) {
  for (const auto& [type, op] : comparison_tokens) {
    if (cursor.at(type))
      return op;
  }
  return {};
}

// Called once another operator has been seen after `expr`. A chain in that place is an operand
// rather than the whole statement, so `a <= b <= c and d` fails here.
void reject_chain(const Expr& expr, const TokenCursor& cursor) {
  if (node_type(expr.node) == chain_type) {
    cursor.fail("Chained comparisons are only allowed as a whole constraint");
  }
}

} // namespace

// `statement_top` travels down the leftmost operand, the one place where a chain may still turn
// out to be the whole statement. The guard shares nesting_ with the one in parse_unary(); each
// recursive path through the grammar passes one of the two.
Expr ModelParser::parse_expression(bool statement_top) {
  NestingGuard guard(nesting_, cursor_, expression_too_deep);
  Expr condition = parse_or(statement_top);
  if (!cursor_.accept("QUESTION"))
    return condition;
  // The condition was parsed with the caller's flag, so it can still be a chain at this point.
  reject_chain(condition, cursor_);
  Expr then = parse_expression();
  cursor_.expect("COLON", "':' of the conditional expression");
  // Parsing a full expression here makes conditionals group to the right: `a ? b : c ? d : e`
  // reads as `a ? b : (c ? d : e)`.
  Expr otherwise = parse_expression();
  // The node stands one level above its tallest child: depths 1, 3 and 2 give 4. It is not built
  // through binary(), so the limit is checked here.
  const int depth = std::max({condition.depth, then.depth, otherwise.depth}) + 1;
  check_tree_height(depth, cursor_.line());
  return {make_node("conditional",
                    {{"condition", condition.node}, {"then", then.node}, {"else", otherwise.node}}),
          depth};
}

// Groups to the left: `a or b or c` becomes or(or(a, b), c). Each link adds a level to the tree,
// hence the limit on the number of operators.
Expr ModelParser::parse_or(bool statement_top) {
  Expr left = parse_and(statement_top);
  for (int count = 1; cursor_.at("OR"); ++count) {
    const int line = cursor_.next().lineno;
    check_chain_length(count, line);
    reject_chain(left, cursor_);
    Expr right = parse_and(false);
    left = binary("or", std::move(left), std::move(right), line);
  }
  return left;
}

// Binds tighter than parse_or(), which takes its operands from here: `a or b and c` becomes or(a,
// and(b, c)).
Expr ModelParser::parse_and(bool statement_top) {
  Expr left = parse_comparison(statement_top);
  for (int count = 1; cursor_.at("AND"); ++count) {
    const int line = cursor_.next().lineno;
    check_chain_length(count, line);
    reject_chain(left, cursor_);
    Expr right = parse_comparison(false);
    left = binary("and", std::move(left), std::move(right), line);
  }
  return left;
}

// Gathers a run of comparisons before deciding what it is. `0 <= x <= 10` gives operands [0, x,
// 10] and ops [<=, <=], one operand more than operators; a single comparison becomes an ordinary
// binop instead.
Expr ModelParser::parse_comparison(bool statement_top) {
  Expr first = parse_additive();
  std::string_view op = comparison_at(cursor_);
  if (op.empty())
    return first;
  const int line = cursor_.line();
  List operands{first.node};
  List ops;
  int depth = first.depth;
  // `first` and `last` keep their own depths beside the lists, because binary() needs both
  // operands as whole Exprs when there turns out to be one operator.
  Expr last = first;
  for (; !op.empty(); op = comparison_at(cursor_)) {
    cursor_.next();
    Expr right = parse_additive();
    depth = std::max(depth, right.depth);
    operands.push_back(right.node);
    ops.push_back(Value(op));
    last = right;
  }
  if (ops.size() == 1)
    return binary(ops[0].as_str(), std::move(first), std::move(last), line);
  if (!statement_top)
    cursor_.fail("Chained comparisons are only allowed as a whole constraint");
  return {make_node(chain_type, {{"operands", Value::list(std::move(operands))},
                                 {"ops", Value::list(std::move(ops))}}),
          depth + 1};
}

// Groups to the left, so `a - b + c` is `(a - b) + c`. The token's own text becomes the operator
// of the node.
Expr ModelParser::parse_additive() {
  Expr left = parse_multiplicative();
  for (int count = 1; cursor_.at("PLUS") || cursor_.at("MINUS"); ++count) {
    const Token& token = cursor_.next();
    // Outside indexes, ranges and filters the length is not limited, since binary() gives such a
    // chain no extra height per term.
    if (in_short_part())
      check_chain_length(count, token.lineno);
    Expr right = parse_multiplicative();
    left = binary(token.value, std::move(left), std::move(right), token.lineno);
  }
  return left;
}

namespace {

// Sees through parentheses, so `(0)` counts as well as `0.0`. It recognises a literal and computes
// nothing: `1 - 1` or a parameter that holds zero is not detected.
bool is_zero_literal(const Value& node) {
  const Value* bare = &node;
  while (node_type(*bare) == "parenthesized_expression")
    bare = &(*bare)["expression"];
  return node_type(*bare) == "number" && (*bare)["value"].as_double() == 0.0;
}

} // namespace

Expr ModelParser::parse_multiplicative() {
  Expr left = parse_unary();
  // Starts at 0 because the increment sits inside the check below and is skipped for a plain `*`.
  // Outside the short parts `a * b / c * d / e` counts 2; inside an index it counts 4.
  for (int count = 0;;) {
    // Read before accept() consumes the operator, so that errors point at the operator's line.
    const int line = cursor_.line();
    std::string op;
    if (cursor_.accept("TIMES"))
      op = "*";
    else if (cursor_.accept("DIVIDE"))
      op = "/";
    else if (cursor_.accept("DIV"))
      op = "//";
    else if (cursor_.accept("MOD"))
      op = "%";
    else
      return left;
    if (op != "*" || in_short_part())
      check_chain_length(++count, line);
    Expr right = parse_unary();
    // Covers `/`, `//` and `%`. A dexpr whose expression is the literal 0 is caught too, because
    // its expression has already replaced the name.
    if (op != "*" && is_zero_literal(right.node))
      throw ParserError("Division by zero", line);
    left = binary(std::move(op), std::move(left), std::move(right), line);
  }
}

Expr ModelParser::parse_unary() {
  NestingGuard guard(nesting_, cursor_, expression_too_deep);
  const int line = cursor_.line();
  if (cursor_.accept("MINUS")) {
    // Folds the sign into the literal, so `-5` is one number node of depth 1. This also lets
    // to_index() turn `-1` into a plain number index instead of a uminus.
    if (cursor_.at("NUMBER")) {
      return {make_node("number", {{"value", number_value(cursor_.next(), true)}}), 1};
    }
    return unary("uminus", parse_unary(), line);
  }
  // A leading plus leaves no trace in the tree, but it still passes through the nesting guard.
  if (cursor_.accept("PLUS"))
    return parse_unary();
  // `not` binds as tightly as the minus sign: `not a == b` groups as `(not a) == b`.
  if (cursor_.accept("NOT"))
    return unary("not", parse_unary(), line);
  return parse_primary();
}

Expr ModelParser::parse_primary() {
  // Peeked, not consumed: the literal cases take the token themselves, while sums, tuple literals
  // and names leave it for the method they call.
  const Token* token = cursor_.peek();
  if (!token)
    cursor_.fail_unexpected("an expression");
  if (token->type == "NUMBER") {
    return {make_node("number", {{"value", number_value(cursor_.next(), false)}}), 1};
  }
  if (token->type == "STRING_LITERAL") {
    return {make_node("string_literal", {{"value", string_value(cursor_.next())}}), 1};
  }
  if (token->type == "BOOLEAN_LITERAL") {
    return {make_node("boolean_literal", {{"value", cursor_.next().value == "true"}}), 1};
  }
  if (cursor_.accept("LPAREN")) {
    Expr inner = parse_expression();
    cursor_.expect("RPAREN", "')'");
    return wrap("parenthesized_expression", "expression", std::move(inner));
  }
  if (token->type == "SUM")
    return parse_sum();
  // A `<` where an operand should start can only open a tuple literal; after an operand,
  // comparison_at() reads it as a comparison. parse_index() raises index_nesting_.
  if (token->type == "LT") {
    if (index_nesting_ == 0)
      cursor_.fail("Tuple literals <...> are only allowed inside an index");
    return parse_tuple_literal();
  }
  if (token->type == "NAME")
    return parse_name();
  cursor_.fail_unexpected("an expression");
}

// Calls are split off before the name is resolved, so a function name needs no declaration.
Expr ModelParser::parse_name() {
  const Token& token = cursor_.next();
  if (cursor_.at("LPAREN"))
    return parse_call(token);
  if (token.value == "infinity" || token.value == "maxint") {
    throw ParserError(quoted(token.value) + " is not supported", token.lineno);
  }
  Expr base = resolve_name(token);
  const Symbol* symbol = lookup(token.value);
  // A dexpr has already been replaced by its expression, so it has no dimensions to index. The
  // null symbol makes parse_postfix() refuse `d[i]`.
  const bool indexable = symbol && symbol->kind != "dexpr";
  return parse_postfix(std::move(base), token, indexable ? symbol : nullptr);
}

Expr ModelParser::resolve_name(const Token& token) {
  // Searched from the back so that the innermost iterator wins, and before the declared symbols.
  for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
    if (it->name != token.value)
      continue;
    Value node = make_node("name", {{"value", token.value}});
    // parse_field() relies on this mark: without it `t.field` is refused.
    if (!it->tuple_type.empty())
      node.dict_mut().set("sem_type", it->tuple_type);
    return {node, 1};
  }
  const Symbol* symbol = lookup(token.value);
  if (!symbol)
    throw ParserError("Undeclared name " + quoted(token.value), token.lineno);
  // Tuple types and constraints share the symbol table with values, so finding a name there is not
  // enough.
  if (symbol->kind == "tuple_type") {
    throw ParserError(quoted(token.value) + " is a tuple type, not a value", token.lineno);
  }
  if (symbol->kind == "constraint_declaration") {
    throw ParserError(quoted(token.value) + " is a constraint, not a value", token.lineno);
  }
  if (symbol->kind == "dexpr")
    return substitute_dexpr(*symbol, token);
  return {make_node("name", {{"value", token.value}}), 1};
}

Expr ModelParser::substitute_dexpr(const Symbol& symbol, const Token& token) {
  if (index_nesting_ > 0) {
    throw ParserError("dexpr " + quoted(token.value) + " cannot be used inside an index",
                      token.lineno);
  }
  // Pasting the expression in must not change what a name means. With `d` defined as `sum(i in I)
  // x[i]`, using `d` where an iterator `i` is already open would give two meanings to `i`, so the
  // use is refused.
  for (const std::string& iterator : symbol.dexpr->iterators) {
    const bool open = in_scope(iterator);
    if (open || lookup(iterator)) {
      throw ParserError("dexpr " + quoted(token.value) + " binds the iterator " + quoted(iterator) +
                            ", which is already " +
                            (open ? "an iterator here" : "a declared name") +
                            "; rename one of them",
                        token.lineno);
    }
  }
  // The stored depth comes along with the copy, so height checks at the place of use count the
  // whole expression and not a single name.
  Expr copy{deep_copy(symbol.dexpr->expression.node, ids_), symbol.dexpr->expression.depth};
  const std::string_view type = node_type(copy.node);
  // These kinds hold together as operands. Others are wrapped to keep their grouping: with `d` as
  // `a + b`, `2 * d` becomes `2 * (a + b)`, one level taller.
  if (type == "number" || type == "name" || type == "indexed_name" || type == "sum" ||
      type == "parenthesized_expression") {
    return copy;
  }
  return wrap("parenthesized_expression", "expression", std::move(copy));
}

// `symbol` is the declaration `name` refers to, or none for iterators and dexprs.
Expr ModelParser::parse_postfix(Expr base, const Token& name, const Symbol* symbol) {
  if (cursor_.at("LBRACKET")) {
    if (!symbol)
      cursor_.fail(quoted(name.value) + " cannot be indexed");
    base = parse_indexing(name.value, *symbol);
  }
  while (cursor_.at("DOT"))
    base = parse_field(std::move(base));
  return base;
}

// `a[i][j]` and `a[i, j]` fill the same list and give the same node. The total must equal the
// declared dimensions, so partial indexing is refused.
Expr ModelParser::parse_indexing(const std::string& name, const Symbol& symbol) {
  const int line = cursor_.line();
  if (symbol.dimensions == 0)
    cursor_.fail(quoted(name) + " is not indexed");
  List dimensions;
  int depth = 1;
  while (cursor_.accept("LBRACKET")) {
    do {
      Expr index = parse_index();
      depth = std::max(depth, index.depth);
      dimensions.push_back(std::move(index.node));
    } while (cursor_.accept("COMMA"));
    cursor_.expect("RBRACKET", "']'");
  }
  if (dimensions.size() != symbol.dimensions) {
    throw ParserError(quoted(name) + " has " + std::to_string(symbol.dimensions) +
                          " dimension(s) but " + std::to_string(dimensions.size()) +
                          " index(es) are given",
                      line);
  }
  // The list cannot be empty here: zero dimensions were refused above and the count has just
  // matched.
  const std::string_view first = node_type(dimensions[0]);
  if (symbol.over_tuple_set && first != "name_reference_index" && first != "tuple_literal") {
    throw ParserError(quoted(name) + " is indexed by a set of tuples: use an iterator or <...>",
                      line);
  }
  Value node = make_node("indexed_name",
                         {{"name", name}, {"dimensions", Value::list(std::move(dimensions))}});
  // Lets a field follow the index, as in `a[i].f`.
  if (symbol.kind == "tuple_array_external")
    node.dict_mut().set("sem_type", symbol.tuple_type);
  return {node, depth + 1};
}

Expr ModelParser::parse_field(Expr base) {
  cursor_.expect("DOT", "'.'");
  const Token& field = cursor_.expect("NAME", "a field name");
  // Points into base.node, so the node is moved into the result only after the last use of this
  // pointer.
  const Value* tuple_type = base.node.find(Value("sem_type"));
  if (!tuple_type) {
    throw ParserError(quoted("." + field.value) + " needs a tuple value on its left", field.lineno);
  }
  const Symbol& type = tuple_type_named(tuple_type->as_str(), field.lineno);
  if (std::find(type.fields.begin(), type.fields.end(), field.value) == type.fields.end()) {
    throw ParserError("Tuple " + quoted(tuple_type->as_str()) + " has no field " +
                          quoted(field.value),
                      field.lineno);
  }
  const int depth = base.depth + 1;
  return {make_node("field_access", {{"base", std::move(base.node)}, {"field", field.value}}),
          depth};
}

// While the count is raised, tuple literals are allowed, dexprs are refused and operator chains
// are limited. parse_additive() stops before a bare comparison; one in parentheses is refused by
// to_index().
Expr ModelParser::parse_index() {
  ScopeCount scope(index_nesting_);
  const int line = cursor_.line();
  Expr index = parse_additive();
  return {to_index(index.node, line), index.depth};
}

Value ModelParser::to_index(const Value& node, int line) const {
  const std::string_view type = node_type(node);
  if (type == "name") {
    const std::string& name = node["value"].as_str();
    const Symbol* symbol = lookup(name);
    // No symbol means an iterator, since resolve_name() has already refused undeclared names. A
    // declared name must be a parameter without dimensions.
    if (symbol && (!is_parameter_kind(symbol->kind) || symbol->dimensions > 0)) {
      throw ParserError(quoted(name) + " cannot be used as an index value", line);
    }
    return make_node("name_reference_index", {{"name", name}});
  }
  if (type == "number")
    return make_node("number_literal_index", {{"value", node["value"]}});
  if (type == "string_literal")
    return node;
  if (type == "field_access") {
    return make_node("field_access_index", {{"base", node["base"]}, {"field", node["field"]}});
  }
  if (type == "tuple_literal") {
    // Run for its checks alone: the converted elements are dropped and the literal keeps them as
    // parsed.
    for (const Value& element : node["elements"].items())
      to_index(element, line);
    return node;
  }
  if (type == "binop" && !is_comparison(node))
    return arithmetic_index(node, line);
  if (type == "uminus")
    return make_node("uminus", {{"value", to_index(node["value"], line)}});
  if (type == "parenthesized_expression") {
    return make_node("parenthesized_expression",
                     {{"expression", to_index(node["expression"], line)}});
  }
  throw ParserError("Only iterators, parameters, literals and arithmetic can be used inside an "
                    "index (no indexed names, calls, sums, comparisons or conditionals)",
                    line);
}

// A chain of arithmetic in an index, its left operands handled in a loop.
Value ModelParser::arithmetic_index(const Value& node, int line) const {
  // Rebuilds from the innermost operator outwards: for `a + b - c` it converts `a`, then wraps it
  // with `+ b`, then with `- c`. The right operands go back through to_index().
  const LeftChain chain = left_chain(node, [](const Value& record) {
    return node_type(record) == "binop" && !is_comparison(record);
  });
  Value index = to_index(*chain.first, line);
  for (const Value* link : chain.links) {
    index = make_node(
        "binop",
        {{"op", (*link)["op"]}, {"left", index}, {"right", to_index((*link)["right"], line)}});
  }
  return index;
}

Expr ModelParser::parse_tuple_literal() {
  cursor_.expect("LT", "'<'");
  List elements;
  int depth = 1;
  // Elements stop at additive level, which leaves the closing `>` unread instead of taking it as a
  // comparison. At least one element is required.
  do {
    Expr element = parse_additive();
    depth = std::max(depth, element.depth);
    elements.push_back(std::move(element.node));
  } while (cursor_.accept("COMMA"));
  cursor_.expect("GT", "',' or '>'");
  return {make_node("tuple_literal", {{"elements", Value::list(std::move(elements))}}), depth + 1};
}

// Tells `max(i, j in S)` from `max(a, b)` without consuming anything. Both have names at 1 and 3
// and a comma at 2, so `ahead` reaches 4, where the first has `in` and the second `)`.
bool ModelParser::at_aggregate() const {
  if (!cursor_.at("LPAREN") || !cursor_.at("NAME", 1))
    return false;
  std::size_t ahead = 2;
  while (cursor_.at("COMMA", ahead) && cursor_.at("NAME", ahead + 1))
    ahead += 2;
  return cursor_.at("IN", ahead);
}

Expr ModelParser::parse_call(const Token& name) {
  const std::string& function = name.value;
  if (function == "prod")
    throw ParserError("'prod' is not supported", name.lineno);
  // Must be asked while the cursor is still on the parenthesis, because at_aggregate() counts from
  // there.
  if ((function == "min" || function == "max") && at_aggregate()) {
    return parse_aggregate(function == "min" ? "min_agg" : "max_agg");
  }
  cursor_.expect("LPAREN", "'('");
  List args;
  int depth = 1;
  // An empty argument list is accepted and gives a node of depth 2.
  if (!cursor_.at("RPAREN")) {
    do {
      Expr arg = parse_expression();
      depth = std::max(depth, arg.depth);
      args.push_back(std::move(arg.node));
    } while (cursor_.accept("COMMA"));
  }
  cursor_.expect("RPAREN", "')'");
  Value args_list = Value::list(std::move(args));
  if (function == "min" || function == "minl")
    return {make_node("minl", {{"args", args_list}}), depth + 1};
  if (function == "max" || function == "maxl")
    return {make_node("maxl", {{"args", args_list}}), depth + 1};
  return {make_node("funcall", {{"name", function}, {"args", args_list}}), depth + 1};
}

Expr ModelParser::parse_aggregate(const std::string& kind) {
  const std::size_t scope_size = scope_.size();
  std::vector<IteratorEntry> entries = parse_iterators();
  // The body ends before a plus or minus: `max(i in I) a[i] * 2 + 1` is the maximum of `a[i] * 2`,
  // plus 1. The iterators must leave scope_ right after it, so that what follows cannot see them.
  Expr body = parse_multiplicative();
  scope_.resize(scope_size);
  std::vector<Value> filters;
  for (const IteratorEntry& entry : entries) {
    if (!entry.filter.is_none())
      filters.push_back(entry.filter);
  }
  Value node = make_node(kind, {{"iterators", iterator_list(entries, 0, entries.size())}});
  // index_constraint is present only when some iterator has a filter, so readers must allow for
  // its absence.
  if (!filters.empty())
    node.dict_mut().set("index_constraint", combine_filters(filters));
  node.dict_mut().set("expression", body.node);
  return {node, body.depth + 1};
}

Expr ModelParser::parse_sum() {
  const Token& keyword = cursor_.next();
  const std::size_t scope_size = scope_.size();
  std::vector<IteratorEntry> entries = parse_iterators();
  Expr body = parse_multiplicative();
  scope_.resize(scope_size);
  // Counts one level per iterator entry and one more: a body of depth 2 under two entries gives 5.
  const int depth = body.depth + static_cast<int>(entries.size()) + 1;
  check_tree_height(depth, cursor_.line());
  return {build_sum(entries, std::move(body), keyword.lineno), depth};
}

// Sums, differences and products in expressions are read as one level however many terms
// they have; longer chains of the other operators, and of any operator in indexes, ranges and
// filters, count as nesting.
void ModelParser::check_chain_length(int operators, int line) const {
  // Exactly max_nesting operators still pass.
  if (operators > max_nesting)
    throw ParserError(expression_too_deep, line);
}

// Indexes, ranges and filters stay short.
bool ModelParser::in_short_part() const {
  return index_nesting_ > 0 || header_nesting_ > 0;
}

namespace {

// The operators whose chains are flat: a + b - c and a * b * c, nested down their left operands.
int flat_chain_class(std::string_view op) {
  // Plus and minus share a class, so they mix within one chain; 0 marks operators whose chains are
  // not flat.
  if (op == "+" || op == "-")
    return 1;
  return op == "*" ? 2 : 0;
}

// True when a binop of `op` over `left` continues the chain `left` belongs to.
bool continues_flat_chain(std::string_view op, const Value& left) {
  // The test against 0 matters: without it `a / b / c` would match, as both operators have class
  // 0. A parenthesised left operand is a different node type and starts a new chain.
  const int chain = flat_chain_class(op);
  return chain != 0 && node_type(left) == "binop" && flat_chain_class(left["op"].as_str()) == chain;
}

} // namespace

// With leaves of depth 1, `a + b` has depth 2 and `a + b + c` stays at max(2, 1 + 1) = 2, while `a
// / b / c` grows to 3.
Expr ModelParser::binary(std::string op, Expr left, Expr right, int line) {
  const bool logic = op == "and" || op == "or";
  const bool comparison = is_comparison_op(op);
  // Logic and comparisons may take a `!=` operand; `(a != b) + 1` is refused.
  if (!logic && !comparison) {
    reject_not_equal_operand(left.node, line);
    reject_not_equal_operand(right.node, line);
  }
  // The walkers of the tree follow a flat chain in a loop: only its operands add height.
  const int depth = continues_flat_chain(op, left.node) ? std::max(left.depth, right.depth + 1)
                                                        : std::max(left.depth, right.depth) + 1;
  check_tree_height(depth, line);
  if (logic)
    return {make_node(op, {{"left", left.node}, {"right", right.node}}), depth};
  Value node = make_node("binop", {{"op", op},
                                   {"left", parenthesize_loose(left.node)},
                                   {"right", parenthesize_loose(right.node)}});
  if (comparison)
    node.dict_mut().set("sem_type", "boolean");
  return {node, depth};
}

// Any type other than "not" is built as uminus. `not (a != b)` is accepted, while `-(a != b)` is
// refused.
Expr ModelParser::unary(std::string_view type, Expr operand, int line) {
  const int depth = operand.depth + 1;
  check_tree_height(depth, line);
  if (type == "not")
    return {make_node("not", {{"value", operand.node}}), depth};
  reject_not_equal_operand(operand.node, line);
  return {make_node("uminus", {{"value", parenthesize_loose(operand.node)}}), depth};
}

Expr ModelParser::wrap(std::string_view type, std::string_view key, Expr inner) {
  const int depth = inner.depth + 1;
  check_tree_height(depth, cursor_.line());
  return {make_node(type, {{Value(key), inner.node}}), depth};
}

// Complements the nesting guards, which follow the parser's recursion: a substituted dexpr brings
// its full height without any parsing at the place of use.
void ModelParser::check_tree_height(int depth, int line) const {
  if (depth > max_tree_height)
    throw ParserError(expression_too_deep, line);
}

// A `!=` comparison has no arithmetic value the solvers can use.
void ModelParser::reject_not_equal_operand(const Value& operand, int line) const {
  // Parentheses are stripped first, so `((a != b))` is recognised too.
  const Value& inner = strip_parens(operand);
  if (is_comparison(inner) && inner["op"].as_str() == "!=")
    throw ParserError("'!=' cannot be used inside arithmetic", line);
}

bool ModelParser::is_dvar_ref(const Value& node) const {
  const std::string_view type = node_type(node);
  if (type != "name" && type != "indexed_name")
    return false;
  // The two node types keep the identifier under different keys.
  const Value& name = type == "name" ? node["value"] : node["name"];
  const Symbol* symbol = lookup(name.as_str());
  return symbol && (symbol->kind == "dvar" || symbol->kind == "dvar_indexed");
}

bool ModelParser::is_bool_dvar_ref(const Value& node) const {
  if (!is_dvar_ref(node))
    return false;
  const Value& name = node_type(node) == "name" ? node["value"] : node["name"];
  // The lookup cannot be null here, since is_dvar_ref() has just found the same symbol.
  return lookup(name.as_str())->value_type == "boolean";
}

// Searches declared symbols and not scope_, so an iterator gives null just as an undeclared name
// does; callers that must tell them apart check the scope first.
const Symbol* ModelParser::lookup(const std::string& name) const {
  const auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : &it->second;
}

} // namespace zendro::opl
