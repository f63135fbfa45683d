// Pieces of the bound analysis shared by its files.
#include "solverscript/bound_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "solverscript/data_shapes.hpp"
#include "solverscript/node_helpers.hpp"

namespace solverscript::analysis {

namespace {

// A loop range that runs over exactly the members of a declared dimension.
bool range_covers_dimension(const Value& range, const Value& dimension) {
  std::string name = dimension.get("name").is_str() ? dimension.get("name").as_str() : "";
  if (is_type(dimension, "named_set_dimension")) {
    // Sets match by name and not by content, so a loop over another set with the same members is
    // not accepted as covering the dimension.
    return (is_type(range, "named_set") || is_type(range, "named_set_dimension")) &&
           range.get("name") == Value(name);
  }
  if (is_type(dimension, "named_range_dimension"))
    return is_type(range, "named_range") && range.get("name") == Value(name);
  if (is_type(dimension, "range_index")) {
    // The bound expressions themselves are compared, without reading the data: a loop from 1 to n
    // does not cover a dimension declared from 1 to 5, even where n is 5.
    return is_type(range, "range_specifier") && range.get("start") == dimension.get("start") &&
           range.get("end") == dimension.get("end");
  }
  // A dimension of another kind counts as not covered, which makes bounds_whole_variable refuse
  // the row.
  return false;
}

// False means "not shown", which includes an end the data does not settle. Both ends are truncated
// toward zero before the comparison, so 1.2 to 1.8 becomes 1 to 1 and counts as having a member,
// while 2 to 1 does not.
bool bounds_known_non_empty(const GurobiCodeGenerator& gen, const Value& start, const Value& end) {
  std::optional<double> first = data_bound_value(gen, start);
  std::optional<double> last = data_bound_value(gen, end);
  return first && last && std::trunc(*first) <= std::trunc(*last);
}

// As with ranges, false covers both an empty set and one whose members cannot be found, so callers
// may rely only on true.
bool set_known_non_empty(const GurobiCodeGenerator& gen, const std::string& name) {
  const Value* decl = gen._find_declaration_by_name(name);
  if (decl == nullptr)
    return false;
  // A list in the declaration settles the answer by itself; the data is consulted only when the
  // declaration holds no sequence.
  if (decl->get("value").is_sequence())
    return decl->get("value").size() > 0;
  const Value* data = gen.data_dict.is_dict() ? gen.data_dict.find(Value(name)) : nullptr;
  if (data == nullptr)
    return false;
  const Value& elements = unwrap_elements(*data);
  return (elements.is_sequence() || elements.is_dict()) && elements.size() > 0;
}

// A row about var_node bounds every element of the variable: its indices are distinct
// unfiltered loop variables that run over the declared dimensions (none for a scalar), and
// every other enclosing loop is known to run at least once. A loop that may run zero times
// states nothing.
bool bounds_whole_variable(const GurobiCodeGenerator& gen, const Value& var_node,
                           const std::vector<OpenLoop>& loops) {
  // Iterators that index the variable. The list rejects repeats while the indices are checked, and
  // afterwards tells which loops need not be shown to run.
  std::vector<std::string> used;
  if (is_type(var_node, "indexed_name")) {
    const Value* decl = gen._find_declaration_by_name(var_node.get("name").str());
    if (decl == nullptr || !is_type(*decl, "dvar_indexed"))
      return false;
    const Value dims = decl->get("dimensions");
    const Value indices = var_node.get("dimensions");
    if (!dims.is_sequence() || !indices.is_sequence() || dims.size() != indices.size())
      return false;
    for (std::size_t k = 0; k < dims.size(); ++k) {
      const Value& index = indices.items()[k];
      // A literal or computed index reaches only some elements, or reaches them in a way not
      // checked here, so only a plain iterator is accepted.
      if (!is_type(index, "name_reference_index") || !index.get("name").is_str())
        return false;
      const std::string iterator = index.get("name").as_str();
      // A repeated iterator, as in x[i,i], visits just the diagonal, so the other elements would
      // stay unbounded.
      if (std::find(used.begin(), used.end(), iterator) != used.end())
        return false;
      used.push_back(iterator);
      auto loop = std::find_if(loops.begin(), loops.end(),
                               [&](const OpenLoop& l) { return l.iterator == iterator; });
      if (loop == loops.end() || !range_covers_dimension(loop->range, dims.items()[k]))
        return false;
    }
  } else if (!is_type(var_node, "name")) {
    return false;
  }
  // With x[i] inside loops over i and k, i is exempt: if its range is empty, x has no elements
  // left to bound. The loop over k must be known to run, or the row might never be stated. For a
  // scalar nothing is in `used`, so each loop must be known to run.
  return std::all_of(loops.begin(), loops.end(), [&](const OpenLoop& loop) {
    return std::find(used.begin(), used.end(), loop.iterator) != used.end() ||
           range_known_non_empty(gen, loop.range);
  });
}

// The integers from `start` to `end`, bounds where the data settles them.
LinearParts integer_range(const GurobiCodeGenerator& gen, const Value& start, const Value& end) {
  LinearParts parts;
  // Every integer is a whole multiple of the single generator 1.0, which holds even when neither
  // end of the range is known.
  parts.generators = std::vector<double>{1.0};
  parts.range = {data_bound_value(gen, start), data_bound_value(gen, end)};
  return parts;
}

std::optional<LinearParts> numbers_among(const std::vector<double>& numbers) {
  // Besides having no least or greatest value to report, an empty list would make the iterators
  // dereferenced below invalid.
  if (numbers.empty())
    return std::nullopt;
  LinearParts parts;
  const auto [least, greatest] = std::minmax_element(numbers.begin(), numbers.end());
  parts.range = {*least, *greatest};
  // For 4, 6 and 10 the range is 4 to 10, and the generators are the three numbers themselves.
  parts.generators = numbers;
  return parts;
}

// The members of a declared set, from the data or the declaration's own list.
const Value* set_members(const GurobiCodeGenerator& gen, const Value& name) {
  // Data takes precedence over the list in the declaration. The returned pointer is borrowed, and
  // is null when neither source has the set.
  if (const Value* data = gen.data_dict.is_dict() ? gen.data_dict.find(name) : nullptr)
    return &unwrap_elements(*data);
  const Value* decl = name.is_str() ? gen._find_declaration_by_name(name.as_str()) : nullptr;
  return decl != nullptr ? decl->find(Value("value")) : nullptr;
}

// Booleans count as numbers, but text is not parsed here, unlike in number_value.
std::optional<double> plain_number(const Value& value) {
  return value.is_number() || value.is_bool() ? std::optional<double>(value.as_double())
                                              : std::nullopt;
}

// The number a tuple (a dict by field, or a sequence in the order of `fields`) holds in `field`.
std::optional<double> field_number(const Value& tuple, const Value& fields, const Value& field) {
  if (tuple.is_dict()) {
    const Value* item = tuple.find(field);
    return item != nullptr ? plain_number(*item) : std::nullopt;
  }
  if (!tuple.is_sequence() || !fields.is_sequence())
    return std::nullopt;
  // Position links a field to its value: with fields (id, cost) and the tuple (3, 7.5), asking for
  // cost matches at k = 1 and gives 7.5. The loop stops at the shorter of the two, so a short
  // tuple is never read past its end.
  for (std::size_t k = 0; k < fields.size() && k < tuple.size(); ++k) {
    if (fields.items()[k].get("name") == field)
      return plain_number(tuple.items()[k]);
  }
  return std::nullopt;
}

// Each member's number, or `field` of each member; nothing where one is not a number.
std::optional<std::vector<double>> member_numbers(const Value& members, const Value& fields,
                                                  const Value& field) {
  if (!members.is_sequence())
    return std::nullopt;
  std::vector<double> numbers;
  for (const Value& member : members.items()) {
    std::optional<double> number =
        field.is_none() ? plain_number(member) : field_number(member, fields, field);
    // Skipping the member instead would give a range that leaves out a value the iterator can
    // take.
    if (!number)
      return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

} // namespace

// Looks up the iterator's loop range, then takes one of two paths: integer ranges are described by
// their ends alone, while sets are read member by member. A field access always takes the second
// path, since integers have no fields.
std::optional<LinearParts> iterator_values(const GurobiCodeGenerator& gen,
                                           const std::map<std::string, Value>& ranges,
                                           const Value& node) {
  const bool field = is_type(node, "field_access");
  const Value& name = field ? node["base"] : node;
  if (!is_type(name, "name") || !name.get("value").is_str())
    return std::nullopt;
  auto found = ranges.find(name.get("value").as_str());
  if (found == ranges.end())
    return std::nullopt;
  const Value& range = found->second;
  if (is_type(range, "range_specifier") && !field)
    return integer_range(gen, range.get("start"), range.get("end"));
  const Value* decl = range.get("name").is_str()
                          ? gen._find_declaration_by_name(range.get("name").as_str())
                          : nullptr;
  if (is_type(range, "named_range") && !field && decl != nullptr)
    return integer_range(gen, decl->get("start"), decl->get("end"));
  const Value* members = set_members(gen, range.get("name"));
  if (members == nullptr)
    return std::nullopt;
  // Stays none when the tuple type is unknown; field_number can then still read dict members by
  // key, but not sequences.
  Value fields;
  if (field && name.get("sem_type").is_str()) {
    if (const Value* type = gen._find_declaration_by_name(name.get("sem_type").as_str()))
      fields = type->get("fields");
  }
  std::optional<std::vector<double>> numbers =
      member_numbers(*members, fields, field ? node["field"] : Value());
  // An empty set passes member_numbers as an empty list and is turned into nothing by
  // numbers_among.
  return numbers ? numbers_among(*numbers) : std::nullopt;
}

std::optional<double> number_value(const Value& value) {
  if (value.is_number() || value.is_bool())
    return value.as_double();
  if (value.is_str()) {
    try {
      std::size_t used = 0;
      double parsed = std::stod(value.as_str(), &used);
      // The whole text must be consumed: "12" gives 12, while "12abc" stops after two characters
      // and gives nothing.
      if (used == value.as_str().size())
        return parsed;
    } catch (const std::exception&) {
      // std::stod throws both for text that does not start with a number and for one out of range
      // for a double.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> variable_base_name(const Value& node) {
  Value name = is_type(node, "name")           ? node.get("value")
               : is_type(node, "indexed_name") ? node.get("name")
                                               : Value();
  if (!name.is_str())
    return std::nullopt;
  return name.as_str();
}

// The name of one element of an indexed variable whose indices are all literals, such as
// "y[1]" or "y['a']"; nothing for any other node.
std::optional<std::string> element_key(const Value& node) {
  if (!is_type(node, "indexed_name") || !node.get("name").is_str() ||
      !node.get("dimensions").is_sequence())
    return std::nullopt;
  std::string key = node.get("name").as_str() + "[";
  const char* separator = "";
  for (const Value& index : node.get("dimensions").items()) {
    // A single index that is not a literal means the node may stand for several elements, so no
    // key is given.
    if (!is_type(index, "number_literal_index") && !is_type(index, "string_literal"))
      return std::nullopt;
    // The separator is empty before the first index and a comma afterwards, so the literals 1 and
    // 'a' on y give "y[1,'a']".
    key += separator + index.get("value").repr();
    separator = ",";
  }
  return key + "]";
}

// The declaration of the decision variable a node names, or null.
const Value* variable_declaration(const GurobiCodeGenerator& gen, const Value& node) {
  if (!is_type(node, "name") && !is_type(node, "indexed_name"))
    return nullptr;
  const Value* decl = gen._find_declaration_by_name(*variable_base_name(node));
  // The presence of var_type is what tells a decision variable from other declarations, such as
  // sets or data.
  return decl != nullptr && decl->contains("var_type") ? decl : nullptr;
}

bool is_integer_variable(const Value& decl) {
  return text_is_one_of(decl.get("var_type"), {"int", "int+", "boolean"});
}

// A bound expression (numbers, scalar data, + - *) evaluated from the data; nothing when it
// reads anything else.
std::optional<double> data_bound_value(const GurobiCodeGenerator& gen, const Value& expr) {
  if (is_type(expr, "number"))
    return number_value(expr.get("value"));
  if (is_type(expr, "name") && expr.get("value").is_str() && gen.data_dict.is_dict()) {
    const Value* decl = gen._find_declaration_by_name(expr.get("value").as_str());
    const Value* data = gen.data_dict.find(expr.get("value"));
    // A decision variable is refused even if the data has an entry under its name, because its
    // value is not fixed before solving. Arrays and text are refused as well, since a bound needs
    // one number.
    if (decl == nullptr || decl->contains("var_type") || data == nullptr || !data->is_number())
      return std::nullopt;
    return data->as_double();
  }
  // Operands are evaluated recursively: with n = 5 in the data, n * 2 - 1 gives 10 - 1 = 9. One
  // unsettled operand leaves the whole expression unsettled.
  if (is_type(expr, "binop") && text_is_one_of(expr.get("op"), {"+", "-", "*"})) {
    std::optional<double> left = data_bound_value(gen, expr.get("left"));
    std::optional<double> right = data_bound_value(gen, expr.get("right"));
    if (!left || !right)
      return std::nullopt;
    const std::string op = expr.get("op").as_str();
    return op == "+" ? *left + *right : op == "-" ? *left - *right : *left * *right;
  }
  return std::nullopt;
}

// A loop range that the data shows to have at least one member. A range that reads an
// enclosing iterator, or anything the data does not settle, may be empty.
bool range_known_non_empty(const GurobiCodeGenerator& gen, const Value& range) {
  if (is_type(range, "range_specifier"))
    return bounds_known_non_empty(gen, range.get("start"), range.get("end"));
  if (!range.get("name").is_str())
    return false;
  const std::string name = range.get("name").as_str();
  if (is_type(range, "named_range")) {
    // The lookup is limited to range declarations, whose start and end are then evaluated like
    // those of a range written in place.
    const Value* decl = gen._find_declaration_by_name(name, &kRangeDeclarationKinds);
    return decl != nullptr && bounds_known_non_empty(gen, decl->get("start"), decl->get("end"));
  }
  if (is_type(range, "named_set") || is_type(range, "named_set_dimension"))
    return set_known_non_empty(gen, name);
  return false;
}

std::optional<std::string> bound_key(const GurobiCodeGenerator& gen, const Value& var_node,
                                     const std::vector<OpenLoop>& loops) {
  // The whole variable is tried first and yields its bare name, such as "x"; only then is a single
  // element considered, with a key such as "y[2]". The two forms differ by the bracket.
  if (bounds_whole_variable(gen, var_node, loops))
    return variable_base_name(var_node);
  std::optional<std::string> element = element_key(var_node);
  // Literal indices use no iterator, so no loop is exempt here: one that might not run would leave
  // the element's bound unstated. With no enclosing loops the condition holds.
  bool every_loop_runs = std::all_of(loops.begin(), loops.end(), [&](const OpenLoop& loop) {
    return range_known_non_empty(gen, loop.range);
  });
  return element && every_loop_runs ? element : std::nullopt;
}

BoundPair product(const BoundPair& a, const BoundPair& b) {
  // All four ends are needed, because a negative factor swaps which end gives the least product.
  if (!a.complete() || !b.complete())
    return {};
  // The extremes of a product of two intervals lie at their corners: -2 to 3 times 4 to 5 gives
  // -8, -10, 12 and 15, hence -10 to 15.
  double corners[] = {*a.lower * *b.lower, *a.lower * *b.upper, *a.upper * *b.lower,
                      *a.upper * *b.upper};
  return {*std::min_element(std::begin(corners), std::end(corners)),
          *std::max_element(std::begin(corners), std::end(corners))};
}

} // namespace solverscript::analysis
