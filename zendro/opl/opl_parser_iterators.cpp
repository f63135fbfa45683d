// Iterators of forall, sum, min and max: ranges, filters, and the split of dependent ranges.
#include <algorithm>

#include "zendro/opl/opl_model_parser.hpp"
#include "zendro/opl/opl_names.hpp"

namespace zendro::opl {

namespace {

// The conjuncts of a filter: its top-level `and` operands, left to right.
void split_conjuncts(const Value& filter, std::vector<Value>& out) {
  // Only bare `and` nodes are opened, so `a and b and c` gives three conjuncts whichever way the
  // tree leans, while an `or` or a parenthesized group is pushed whole as one conjunct.
  if (node_type(filter) == "and") {
    split_conjuncts(filter["left"], out);
    split_conjuncts(filter["right"], out);
    return;
  }
  out.push_back(filter);
}

// Tests the half-open span [first, last) of entries, by name alone. That is enough because
// declare_iterator refuses a name that an open loop already uses. An empty span gives false.
bool mentions_any(const Value& node, const std::vector<IteratorEntry>& entries, std::size_t first,
                  std::size_t last) {
  const std::set<std::string> names = referenced_names(node);
  for (std::size_t k = first; k < last; ++k) {
    if (names.contains(entries[k].name))
      return true;
  }
  return false;
}

} // namespace

// The declared iterators are still in scope_ on return, so that the body can use them. The caller
// must cut scope_ back afterwards, as parse_forall does with resize.
std::vector<IteratorEntry> ModelParser::parse_iterators() {
  const ScopeCount header(header_nesting_);
  cursor_.expect("LPAREN", "'('");
  std::vector<IteratorEntry> entries;
  do {
    if (cursor_.at("LT"))
      cursor_.fail("Tuple patterns like <i, j> in S are not supported");
    std::vector<const Token*> names{&cursor_.expect("NAME", "an iterator name")};
    // In `i, j in S` the comma is followed by a name and then by `,` or `in`, so j joins the
    // group. Any other sequence ends the group, and the expect below reports the missing `in`.
    while (cursor_.at("COMMA") && cursor_.at("NAME", 1) &&
           (cursor_.at("COMMA", 2) || cursor_.at("IN", 2))) {
      cursor_.next();
      names.push_back(&cursor_.next());
    }
    cursor_.expect("IN", "'in'");
    std::string tuple_type;
    // The range is read before this group's names are declared. It can therefore use iterators of
    // earlier groups, as in `i in 1..3, j in 1..i`, but not its own.
    const Value range = parse_range_ref(tuple_type);
    for (const Token* name : names) {
      // Each name takes its own deep copy, so the entries for i and j in `i, j in S` do not share
      // range nodes.
      IteratorEntry entry{declare_iterator(*name), deep_copy(range, ids_), Value()};
      // declare_iterator has just pushed this iterator with an empty tuple type, so back() is the
      // right one only directly after that call. For numeric ranges the type stays empty.
      scope_.back().tuple_type = tuple_type;
      entries.push_back(std::move(entry));
    }
    if (cursor_.accept("COLON")) {
      const int line = cursor_.line();
      Expr filter = parse_expression();
      check_filter(filter.node, line);
      // The filter hangs on the last name of its group but may mention any iterator declared so
      // far. Its place in the loops is chosen later from the names it mentions, not from this
      // entry.
      entries.back().filter = filter.node;
    }
  } while (cursor_.accept("COMMA"));
  cursor_.expect("RPAREN", "')'");
  return entries;
}

// Reads an additive expression first and decides afterwards: with `..` it is a lower bound,
// without it the expression must be a bare name of a range or set. tuple_type is written only for
// a set, so the caller must pass it in empty.
Value ModelParser::parse_range_ref(std::string& tuple_type) {
  const int line = cursor_.line();
  Expr start = parse_additive();
  if (cursor_.accept("DOTDOT")) {
    Expr end = parse_additive();
    check_range_bounds(start.node, line);
    check_range_bounds(end.node, line);
    return make_node("range_specifier", {{"start", start.node}, {"end", end.node}});
  }
  if (node_type(start.node) == "name") {
    const std::string& name = start.node["value"].as_str();
    if (const Symbol* symbol = lookup(name)) {
      if (symbol->kind == "range_declaration_inline") {
        return make_node("named_range", {{"name", name}});
      }
      if (is_set_kind(symbol->kind)) {
        tuple_type = symbol->tuple_type;
        return make_node("named_set", {{"name", name}});
      }
    }
  }
  throw ParserError("Expected a range a..b, a range name or a set name after 'in'", line);
}

// Walks the whole bound, not just its top node: `1..2*n` passes for an int parameter n, while
// `1..n/2` fails at the `/` wherever that stands in the expression.
void ModelParser::check_range_bounds(const Value& node, int line) const {
  visit(node, [&](const Value& record) {
    const std::string_view type = node_type(record);
    if (type == "number" && !record["value"].is_int()) {
      throw ParserError("Range bounds must be integers", line);
    }
    if (type == "binop" && (record["op"].as_str() == "/" || is_comparison(record))) {
      throw ParserError("Range bounds may not use '/' or comparisons", line);
    }
    if (type == "name" || type == "indexed_name") {
      const std::string& name = type == "name" ? record["value"].as_str() : record["name"].as_str();
      const Symbol* symbol = lookup(name);
      // A name without a symbol is let through here, which is how iterators of earlier groups or
      // enclosing loops are accepted.
      if (symbol && (!is_parameter_kind(symbol->kind) || symbol->value_type != "int")) {
        throw ParserError(
            "Range bound " + quoted(name) + " must be an int parameter or an iterator", line);
      }
    }
    return true;
  });
}

// Pushes the iterator at once, so the scan of scope_ also catches a repeat within one header, such
// as `i, i in S`, and not only a clash with an outer loop.
std::string ModelParser::declare_iterator(const Token& token) {
  const std::string& name = token.value;
  if (auto problem = identifier_problem(name, "Iterator"))
    throw ParserError(*problem, token.lineno);
  if (lookup(name)) {
    throw ParserError("Iterator " + quoted(name) + " has the name of a declaration", token.lineno);
  }
  for (const Iterator& iterator : scope_) {
    if (iterator.name == name) {
      throw ParserError("Iterator " + quoted(name) + " is already used by an enclosing loop",
                        token.lineno);
    }
  }
  scope_.push_back({name, ""});
  return name;
}

void ModelParser::check_filter(const Value& filter, int line) const {
  visit(filter, [&](const Value& record) {
    if (node_type(record) == "sum")
      throw ParserError("A sum cannot be used inside a filter", line);
    if (is_dvar_ref(record)) {
      throw ParserError("A filter cannot refer to a decision variable", line);
    }
    return true;
  });
}

// Needs at least one filter, since it reads front(); callers test for empty first. The result
// leans left: a, b, c become `(a and b) and c`.
Value ModelParser::combine_filters(const std::vector<Value>& filters) const {
  Value combined = filters.front();
  for (std::size_t k = 1; k < filters.size(); ++k) {
    combined = make_node("and", {{"left", combined}, {"right", filters[k]}});
  }
  return combined;
}

Value ModelParser::iterator_list(const std::vector<IteratorEntry>& entries, std::size_t first,
                                 std::size_t last) {
  List list;
  for (std::size_t k = first; k < last; ++k) {
    list.push_back(Value::dict({{"iterator", entries[k].name}, {"range", entries[k].range}}));
  }
  return Value::list(std::move(list));
}

// Where a new loop level starts: at every entry whose range uses an iterator bound earlier in
// the same level. Always begins with 0.
std::vector<std::size_t>
ModelParser::dependent_splits(const std::vector<IteratorEntry>& entries) const {
  // For `i in 1..3, j in 1..i, k in 1..4, l in 1..k` the starts are 0, 1 and 3, so the levels are
  // {i}, {j, k} and {l}. Only the current level is searched, because iterators of earlier levels
  // are already bound outside it.
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < entries.size(); ++k) {
    if (mentions_any(entries[k].range, entries, starts.back(), k))
      starts.push_back(k);
  }
  return starts;
}

// The filters of each loop level: every conjunct goes to the shallowest level where all the
// iterators it mentions are bound.
std::vector<std::vector<Value>>
ModelParser::place_filters(const std::vector<IteratorEntry>& entries,
                           const std::vector<std::size_t>& starts) const {
  std::vector<std::vector<Value>> placed(starts.size());
  for (const IteratorEntry& entry : entries) {
    if (entry.filter.is_none())
      continue;
    std::vector<Value> conjuncts;
    split_conjuncts(entry.filter, conjuncts);
    for (const Value& conjunct : conjuncts) {
      // The last level that matches wins. With i on level 0 and j on level 1, `i >= 2 and j < i`
      // puts `i >= 2` on level 0 and `j < i` on level 1. A conjunct that mentions none of these
      // iterators stays on level 0.
      std::size_t level = 0;
      for (std::size_t g = 0; g < starts.size(); ++g) {
        const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : entries.size();
        if (mentions_any(conjunct, entries, starts[g], end))
          level = g;
      }
      placed[level].push_back(conjunct);
    }
  }
  return placed;
}

Value ModelParser::build_sum(const std::vector<IteratorEntry>& entries, Expr body, int line) {
  std::vector<std::size_t> starts = dependent_splits(entries);
  const bool dependent = starts.size() > 1;
  check_sum_body(body.node, dependent, line);
  // Nested sums are built only when the ranges depend on each other and the body itself is a
  // comparison. Otherwise a single sum lists all the iterators, dependent or not, and joins their
  // filters.
  if (!dependent || !is_comparison(strip_parens(body.node)))
    starts = {0};
  const std::vector<std::vector<Value>> filters =
      starts.size() > 1 ? place_filters(entries, starts) : std::vector<std::vector<Value>>{};
  Value inner = body.node;
  // Runs from the innermost level outwards, each pass wrapping the previous sum as its expression.
  // The test `g-- > 0` lets the unsigned index reach 0 without wrapping inside the body.
  for (std::size_t g = starts.size(); g-- > 0;) {
    const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : entries.size();
    std::vector<Value> level_filters;
    if (starts.size() > 1) {
      level_filters = filters[g];
    } else {
      for (const IteratorEntry& entry : entries) {
        if (!entry.filter.is_none())
          level_filters.push_back(entry.filter);
      }
    }
    Value sum = make_node(
        "sum", {{"node_id", ids_.take()}, {"iterators", iterator_list(entries, starts[g], end)}});
    if (!level_filters.empty())
      sum.dict_mut().set("index_constraint", combine_filters(level_filters));
    sum.dict_mut().set("expression", inner);
    inner = sum;
  }
  return inner;
}

void ModelParser::check_sum_body(const Value& body, bool dependent, int line) const {
  // Identity, not equality, marks the one comparison that is the body itself. In a dependent sum
  // `(x[j] <= i)` is accepted, but `2 * (x[j] <= i)` is refused.
  const void* top = strip_parens(body).identity();
  const std::function<bool(const Value&)> enter = [&](const Value& record) {
    const std::string_view type = node_type(record);
    if (type == "binop" && record["op"].as_str() == "!=") {
      throw ParserError("'!=' cannot be used inside a sum", line);
    }
    if (dependent && is_comparison(record) && record.identity() != top) {
      throw ParserError("A comparison cannot be used as a number inside a sum whose ranges "
                        "depend on its other iterators",
                        line);
    }
    if (type == "sum" || type == "min_agg" || type == "max_agg") {
      // Only the body of a nested aggregate is checked, with the same rules. Returning false then
      // keeps visit from entering the node itself, which would reach its filter, where `!=` is not
      // refused by this check.
      visit(record["expression"], enter); // the nested filter is data only
      return false;
    }
    return true;
  };
  visit(body, enter);
}

} // namespace zendro::opl
