/*
 * Walks the declarations in order, works out the expression of each computed parameter and puts an
 * inline parameter with the value in its place. One DataEvaluator serves the whole walk and
 * remembers the declarations already passed, so an expression can read only what stands before it.
 * Sums, differences and products are first tried in exact decimals and rounded once at the end; if
 * that fails, the whole expression is worked out again in doubles. Evaluation problems are thrown
 * from any depth and leave as a SemanticError that names the parameter.
 */
#include "solverscript/computed_parameters.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solverscript/exact_decimal.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "solverscript/node_helpers.hpp"
#include "zendro/values/semantic_error.hpp"

namespace solverscript {

using zendro::Dict;
using zendro::List;
using zendro::Value;

namespace {

// Why a value could not be computed; the caller adds the parameter's name and line.
struct EvaluationError {
  // Worded to follow "cannot be computed: " in the final message, hence a fragment without a
  // capital or a full stop.
  std::string reason;
};

// Being noreturn, it can end a function that returns a value or a reference without a return
// statement after it.
[[noreturn]] void cannot(const std::string& reason) {
  throw EvaluationError{reason};
}

// The type key is looked up for each node evaluated, so it is built once. kNoType gives evaluate a
// string to bind its reference to when a node carries no type.
const Value kType("type");
const std::string kNoType;

std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

bool is_parameter(const Value& decl) {
  return decl.get("type").str().starts_with("parameter_");
}

// Checks without converting: a float parameter may hold an integer, but an int parameter refuses a
// float even if it is whole, such as the 4.0 from 2 * 2.0. A declared type other than these three
// is refused.
bool has_result_type(const Value& value, const std::string& type) {
  if (type == "int")
    return value.is_int();
  if (type == "float")
    return value.is_number();
  return type == "boolean" && value.is_bool();
}

// Evaluates data expressions of the parsed model over the data and the parameters before them.
class DataEvaluator {
public:
  // The data is held by reference and must outlive the evaluator.
  explicit DataEvaluator(const Value& data) : data_(data) {}

  // The first declaration of a name wins and is stored as a copy. Entries are not replaced later,
  // so references handed out by declaration() and the cached set positions stay valid.
  void declare(const Value& decl) {
    const Value& name = decl["name"];
    if (name.is_str() && !declarations_.contains(name.as_str()))
      declarations_.emplace(name.as_str(), decl);
  }

  Value evaluate(const Value& node) {
    const Value* type = node.is_dict() ? node.find(kType) : nullptr;
    const std::string& kind = type != nullptr && type->is_str() ? type->as_str() : kNoType;
    if (kind == "number" || kind == "string_literal" || kind == "boolean_literal" ||
        kind == "number_literal_index")
      return node["value"];
    if (kind == "parenthesized_expression")
      return evaluate(node["expression"]);
    // Must come before the binop case below, which would otherwise take products too and skip the
    // exact route.
    if (is_arithmetic(node))
      return arithmetic(node);
    if (kind == "not")
      return Value(!evaluate(node["value"]).truthy());
    // The right side is evaluated only if the left does not settle the result, so an error in it
    // can go unreported. The result is a boolean, not the operand itself.
    if (kind == "and")
      return Value(evaluate(node["left"]).truthy() && evaluate(node["right"]).truthy());
    if (kind == "or")
      return Value(evaluate(node["left"]).truthy() || evaluate(node["right"]).truthy());
    // Only the chosen branch is evaluated: with n = 0, "n == 0 ? 0 : s / n" gives 0 and does not
    // fail on the division.
    if (kind == "conditional")
      return evaluate(evaluate(node["condition"]).truthy() ? node["then"] : node["else"]);
    if (kind == "binop")
      return binop(node["op"].str(), evaluate(node["left"]), evaluate(node["right"]));
    if (kind == "name")
      return named_value(node["value"].str());
    if (kind == "name_reference_index")
      return named_value(node["name"].str());
    if (kind == "indexed_name")
      return element(node);
    if (kind == "field_access" || kind == "field_access_index")
      return field(node);
    if (kind == "tuple_literal")
      return tuple_of(node["elements"]);
    if (kind == "min_agg" || kind == "max_agg")
      return aggregate(kind, node);
    if (kind == "minl" || kind == "maxl")
      return extreme(kind == "minl", node["args"]);
    if (kind == "funcall" && is_supported_function(node["name"].str(), node["args"].size()))
      return Value(std::sqrt(evaluate(node["args"].at(0)).as_double()));
    cannot("'" + kind + "' expressions are not supported here");
  }

private:
  // ---- sums, differences and products ----

  // A number and whether the doubles would make it a float.
  struct ExactNumber {
    ExactDecimal value;
    // Carried apart from the value because an exact 4 does not tell whether it came from 2 * 2,
    // which must give the integer 4, or from 2 * 2.0, which must give 4.0.
    bool is_float;
  };

  // Guards a subtree that is evaluated as the doubles evaluate it.
  class DoublesOnly {
  public:
    // Saves the flag it finds, so the end of a nested guard leaves the flag set for the outer one.
    // The destructor also restores it when an error passes through.
    explicit DoublesOnly(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~DoublesOnly() { flag_ = was_; }
    DoublesOnly(const DoublesOnly&) = delete;
    DoublesOnly& operator=(const DoublesOnly&) = delete;

  private:
    bool& flag_;
    bool was_;
  };

  static bool is_product(const Value& node) {
    return is_type(node, "binop") && text_is_one_of(node.get("op"), {"*"});
  }

  static bool is_arithmetic(const Value& node) {
    return is_additive(node) || is_product(node) || is_type(node, "uminus") || is_type(node, "sum");
  }

  // The double nearest the exact value over the numbers as written; where that is not known (a
  // quotient or a function in it, digits past 38 places), the doubles' value throughout, so
  // that it is never further from the exact value than the doubles'.
  Value arithmetic(const Value& node) {
    // The exact route reads 0.1 + 0.2 as decimals and gives 0.3, where adding doubles gives
    // 0.30000000000000004. It is skipped when an enclosing expression has already fallen back.
    if (!in_doubles_) {
      if (const std::optional<ExactNumber> exact = exact_number(node)) {
        if (std::optional<Value> value = rounded(*exact))
          return *value;
      }
    }
    const DoublesOnly doubles(in_doubles_);
    return arithmetic_in_doubles(node);
  }

  // An integer result for which whole_number gives nothing is returned as empty, which sends
  // arithmetic to the ordinary value operations instead.
  static std::optional<Value> rounded(const ExactNumber& number) {
    if (number.is_float)
      return Value(number.value.nearest_double());
    const std::optional<long long> whole = number.value.whole_number();
    return whole ? std::optional<Value>(Value(*whole)) : std::nullopt;
  }

  // Operands are combined from left to right, so a - b + c is (a - b) + c, in a loop over the
  // chain's links.
  Value arithmetic_in_doubles(const Value& node) {
    if (is_type(node, "uminus"))
      return zendro::negate(evaluate(node["value"]));
    if (is_type(node, "sum"))
      return aggregate("sum", node);
    const LeftChain chain = left_chain(node, is_additive(node) ? is_additive : is_product);
    Value total = evaluate(*chain.first);
    for (const Value* link : chain.links)
      total = binop((*link)["op"].str(), total, evaluate((*link)["right"]));
    return total;
  }

  // Gives nothing for a node it has no exact rule for, such as a quotient, a function or a
  // minimum. One such operand makes the whole enclosing sum or product empty, so exact and double
  // steps are not mixed in one result.
  std::optional<ExactNumber> exact_number(const Value& node) {
    if (is_type(node, "parenthesized_expression"))
      return exact_number(node["expression"]);
    if (is_type(node, "uminus"))
      return exact_negation(node["value"]);
    if (is_type(node, "sum"))
      return exact_sum(node);
    if (is_type(node, "conditional"))
      return exact_number(evaluate(node["condition"]).truthy() ? node["then"] : node["else"]);
    if (is_additive(node))
      return exact_chain(left_chain(node, is_additive));
    if (is_product(node))
      return exact_chain(left_chain(node, is_product));
    return is_number_as_written(node) ? exact_as_written(evaluate(node)) : std::nullopt;
  }

  // A literal, or a value held by a parameter, the data or a tuple field.
  static bool is_number_as_written(const Value& node) {
    const Value type = node.get("type");
    return text_is_one_of(type, {"number", "number_literal_index", "name", "name_reference_index",
                                 "indexed_name", "field_access", "field_access_index"});
  }

  // A float is taken as its shortest decimal form, so 0.1 counts as one tenth and not as the
  // binary fraction stored for it. Values that are neither integer nor float give nothing.
  static std::optional<ExactNumber> exact_as_written(const Value& value) {
    if (value.is_int())
      return ExactNumber{ExactDecimal(value.as_int()), false};
    if (!value.is_float())
      return std::nullopt;
    const std::optional<ExactDecimal> decimal = ExactDecimal::shortest_form(value.as_double());
    return decimal ? std::optional<ExactNumber>({*decimal, true}) : std::nullopt;
  }

  std::optional<ExactNumber> exact_negation(const Value& operand) {
    const std::optional<ExactNumber> number = exact_number(operand);
    if (!number)
      return std::nullopt;
    const std::optional<ExactDecimal> negated = number->value.negated();
    return negated ? std::optional<ExactNumber>({*negated, number->is_float}) : std::nullopt;
  }

  // Stops at the first operand without an exact value. The operands read so far are then evaluated
  // again by the doubles route, which starts from the beginning.
  std::optional<ExactNumber> exact_chain(const LeftChain& chain) {
    std::optional<ExactNumber> total = exact_number(*chain.first);
    for (const Value* link : chain.links) {
      if (!total)
        return std::nullopt;
      total = combined((*link)["op"].str(), *total, exact_number((*link)["right"]));
    }
    return total;
  }

  std::optional<ExactNumber> exact_sum(const Value& node) {
    std::optional<ExactNumber> total = ExactNumber{ExactDecimal(0), false};
    // Once the total is lost, the remaining iterations are still walked but their terms are not
    // evaluated. If no iteration passes, the integer 0 remains.
    for_each_iteration(node, 0, [&] {
      if (total)
        total = combined("+", *total, exact_number(node["expression"]));
    });
    return total;
  }

  // Chains hold either additive operators or only "*", so an operator that is neither "+" nor "-"
  // means a product here. One float operand makes the result a float.
  static std::optional<ExactNumber> combined(const std::string& op, const ExactNumber& left,
                                             const std::optional<ExactNumber>& right) {
    if (!right)
      return std::nullopt;
    const std::optional<ExactDecimal> value = op == "+"   ? left.value.plus(right->value)
                                              : op == "-" ? left.value.minus(right->value)
                                                          : left.value.times(right->value);
    if (!value)
      return std::nullopt;
    return ExactNumber{*value, left.is_float || right->is_float};
  }

  static Value binop(const std::string& op, const Value& left, const Value& right) {
    if (op == "+")
      return zendro::add(left, right);
    if (op == "-")
      return zendro::subtract(left, right);
    if (op == "*")
      return zendro::multiply(left, right);
    if (op == "/" || op == "//" || op == "%") {
      // Tested once for all three division operators, so an integer zero and a float zero give the
      // same message.
      if (right.as_double() == 0.0)
        cannot("division by zero");
      return op == "/"    ? zendro::true_divide(left, right)
             : op == "//" ? zendro::floor_divide(left, right)
                          : zendro::modulo(left, right);
    }
    // Equality is settled before compare is called, so it needs no order between the operands.
    if (op == "==")
      return Value(left == right);
    if (op == "!=")
      return Value(!(left == right));
    const int order = zendro::compare(left, right);
    if (op == "<")
      return Value(order < 0);
    if (op == "<=")
      return Value(order <= 0);
    if (op == ">")
      return Value(order > 0);
    if (op == ">=")
      return Value(order >= 0);
    cannot("operator '" + op + "' is not supported here");
  }

  // A parameter is declared only after its own expression has been evaluated, so one that refers
  // to itself ends here as not declared before it.
  const Value& declaration(const std::string& name) const {
    auto found = declarations_.find(name);
    if (found == declarations_.end())
      cannot(quoted(name) + " is not declared before it");
    return found->second;
  }

  // The value a parameter, set or tuple array holds: inline in the model or from the data.
  const Value& held_value(const std::string& name) const {
    const Value& decl = declaration(name);
    // An inline value wins over data of the same name. The data is then tried under the plain name
    // first and under the name with "__map" second.
    if (const Value* inline_value = decl.find(Value("value")))
      return *inline_value;
    if (data_.is_dict()) {
      if (const Value* data = data_.find(Value(name)))
        return *data;
      if (const Value* map = data_.find(Value(name + "__map")))
        return *map;
    }
    cannot(quoted(name) + " has no value in the data");
  }

  Value named_value(const std::string& name) const {
    // Searched from the innermost iterator outwards, so an inner iterator hides an outer one of
    // the same name, and both hide a parameter.
    for (auto it = bound_.rbegin(); it != bound_.rend(); ++it) {
      if (it->first == name)
        return *it->second;
    }
    const Value& decl = declaration(name);
    if (!is_parameter(decl) || decl.contains("dimensions"))
      cannot(quoted(name) + " is not a scalar parameter");
    return held_value(name);
  }

  Value tuple_of(const Value& elements) {
    List items;
    for (const Value& element : elements.items())
      items.push_back(evaluate(element));
    return Value::tuple(std::move(items));
  }

  // ---- indexed parameters and tuple arrays ----

  Value element(const Value& node) {
    const std::string name = node["name"].str();
    const Value& decl = declaration(name);
    List keys;
    for (const Value& index : node["dimensions"].items())
      keys.push_back(evaluate(index));
    if (is_type(decl, "tuple_array_external")) {
      // A tuple array has a single dimension, its index set. Wrapping that set as a named
      // dimension lets lookup serve it like an indexed parameter.
      List dimension{Value::dict({{"type", "named_set_dimension"}, {"name", decl["index_set"]}})};
      return lookup(name, held_value(name), dimension, keys);
    }
    if (!is_parameter(decl) || !decl.contains("dimensions"))
      cannot(quoted(name) + " is not an indexed parameter");
    return lookup(name, held_value(name), decl["dimensions"].items(), keys);
  }

  // The entry of `value` at `keys`: lists are read by position in each dimension's members,
  // maps by key (one key per level, or one tuple for all remaining levels).
  Value lookup(const std::string& name, const Value& value, const List& dimensions,
               const List& keys) {
    const Value* current = &value;
    for (std::size_t depth = 0; depth < dimensions.size(); ++depth) {
      if (current->is_dict()) {
        // For the keys "a" and 1, a map {("a", 1): 5} answers here at depth 0. A nested map {"a":
        // {1: 5}} has no such entry, so the walk goes to the entry of "a" and finds 1 at the next
        // depth.
        if (const Value* whole = whole_key_entry(*current, keys, depth))
          return *whole;
        current = current->find(keys[depth]);
      } else if (current->is_list()) {
        std::optional<std::size_t> position = position_of(dimensions[depth], keys[depth]);
        // An unknown key and a position past the end of the list both become null and are reported
        // below with the key.
        current = position && *position < current->size() ? &current->items()[*position] : nullptr;
      } else {
        cannot(quoted(name) + " has fewer dimensions in its data than declared");
      }
      if (current == nullptr)
        cannot(quoted(name) + " has no value for the key " + keys[depth].repr());
    }
    return *current;
  }

  // The entry of a map keyed by one tuple for all the levels from `depth` on.
  static const Value* whole_key_entry(const Value& map, const List& keys, std::size_t depth) {
    // With a single key left there is nothing to combine, and the plain lookup by key in the
    // caller does the work.
    if (keys.size() - depth < 2)
      return nullptr;
    return map.find(
        Value::tuple(List(keys.begin() + static_cast<std::ptrdiff_t>(depth), keys.end())));
  }

  std::optional<std::size_t> position_of(const Value& dimension, const Value& key) {
    if (is_type(dimension, "named_set_dimension")) {
      const Dict& positions = member_positions(dimension["name"].str());
      const Value* found = positions.find(key);
      if (found == nullptr)
        return std::nullopt;
      return static_cast<std::size_t>(found->as_int());
    }
    const Value start = evaluate(dimension["start"]);
    // A key below the start is refused before the subtraction: with start 3, key 5 gives position
    // 2, while key 2 gives none. The upper end is not tested here; lookup compares the position
    // with the list's size.
    if (!key.is_int() || !start.is_int() || key.as_int() < start.as_int())
      return std::nullopt;
    return static_cast<std::size_t>(key.as_int() - start.as_int());
  }

  // Built once per set, so element lookups inside a long sum do not scan the members each time. A
  // repeated member keeps its first position.
  const Dict& member_positions(const std::string& set_name) {
    auto cached = positions_.find(set_name);
    if (cached != positions_.end())
      return cached->second;
    Dict positions;
    const List members = set_members(set_name);
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (!positions.contains(members[k]))
        positions.set(members[k], Value(static_cast<long long>(k)));
    }
    return positions_.emplace(set_name, std::move(positions)).first->second;
  }

  List set_members(const std::string& name) const {
    const Value& value = held_value(name);
    if (!value.is_sequence())
      cannot("set " + quoted(name) + " has no list of elements");
    return value.items();
  }

  // ---- tuple fields ----

  Value field(const Value& node) {
    const Value tuple = evaluate(node["base"]);
    const Value tuple_type = node["base"].get("sem_type");
    const std::string field_name = node["field"].str();
    if (!tuple.is_tuple() || !tuple_type.is_str())
      cannot("field " + quoted(field_name) + " of a value that is no tuple");
    // Fields are matched by position: with fields (from, to) and the value ("a", "b"), "to" is
    // field 1 and gives "b". The loop also stops at the end of a shorter tuple, which then reports
    // the field as absent.
    const List& fields = declaration(tuple_type.as_str())["fields"].items();
    for (std::size_t k = 0; k < fields.size() && k < tuple.size(); ++k) {
      if (fields[k]["name"].str() == field_name)
        return tuple.items()[k];
    }
    cannot("tuple " + quoted(tuple_type.as_str()) + " has no field " + quoted(field_name));
  }

  // ---- sums, minima and maxima ----

  Value aggregate(const std::string& kind, const Value& node) {
    std::optional<Value> result;
    if (kind == "sum")
      result = Value(0);
    for_each_iteration(node, 0, [&] {
      const Value term = evaluate(node["expression"]);
      // A minimum takes a term that is less, a maximum one that is not less. For the maximum of 3,
      // 7, 5: 7 is not less than 3 and replaces it, 5 is less than 7 and is passed over.
      if (!result)
        result = term;
      else if (kind == "sum")
        result = zendro::add(*result, term);
      else if ((kind == "min_agg") == zendro::less(term, *result))
        result = term;
    });
    // A sum starts at 0 and cannot get here empty, so the message needs only the two other names.
    if (!result)
      cannot(std::string(kind == "min_agg" ? "min" : "max") + " over no elements");
    return *result;
  }

  Value extreme(bool minimum, const Value& args) {
    std::optional<Value> result;
    for (const Value& arg : args.items()) {
      const Value value = evaluate(arg);
      if (!result || minimum == zendro::less(value, *result))
        result = value;
    }
    if (!result)
      cannot("min or max of no values");
    return *result;
  }

  // Recurses once per iterator, binding each before the next range is evaluated, so a later range
  // may use an earlier iterator: i in 1..2, j in i..2 visits (1,1), (1,2), (2,2). The filter is
  // tested when all are bound.
  void for_each_iteration(const Value& node, std::size_t position,
                          const std::function<void()>& body) {
    const List& iterators = node["iterators"].items();
    if (position == iterators.size()) {
      const Value* filter = node.find(Value("index_constraint"));
      if (filter == nullptr || evaluate(*filter).truthy())
        body();
      return;
    }
    const std::string& name = iterators[position]["iterator"].as_str();
    for_each_member(iterators[position]["range"], [&](const Value& member) {
      // Only a view of the name and a pointer to the member are stored. Both must stay alive until
      // the pop, which the model node and the caller's member ensure.
      bound_.emplace_back(name, &member);
      for_each_iteration(node, position + 1, body);
      bound_.pop_back();
    });
  }

  // Integer ranges are walked without listing their members, so a long one costs no memory.
  void for_each_member(const Value& range, const std::function<void(const Value&)>& visit) {
    if (is_type(range, "named_set") || is_type(range, "named_set_dimension")) {
      for (const Value& member : set_members(range["name"].str()))
        visit(member);
      return;
    }
    const Value& bounds = is_type(range, "named_range") ? declaration(range["name"].str()) : range;
    const Value start = evaluate(bounds["start"]);
    const Value end = evaluate(bounds["end"]);
    if (!start.is_int() || !end.is_int())
      cannot("a range whose bounds are not integers");
    const long long last = end.as_int();
    for (long long k = start.as_int(); k <= last; ++k) {
      visit(Value(k));
      // Leaves before the increment, which would overflow if the range ended at the largest long
      // long. A range whose start lies above its end is not entered at all.
      if (k == last)
        break;
    }
  }

  const Value& data_;
  std::map<std::string, Value> declarations_;
  std::map<std::string, Dict> positions_;
  std::vector<std::pair<std::string_view, const Value*>> bound_; // iterators, innermost last
  bool in_doubles_ = false; // inside a sum or product whose exact value is not known
};

Value inline_parameter(DataEvaluator& evaluator, const Value& decl) {
  const std::string name = decl["name"].str();
  const std::string type = decl["param_type"].str();
  const Value lineno = decl.get("lineno");
  const std::optional<int> line =
      lineno.is_int() ? std::optional<int>(static_cast<int>(lineno.as_int())) : std::nullopt;
  Value value;
  // Two kinds of failure are caught: the evaluator's own and those raised by the value operations.
  // Both get the same wording and line.
  try {
    value = evaluator.evaluate(decl["expression"]);
  } catch (const EvaluationError& error) {
    throw zendro::SemanticError(
        "Parameter " + quoted(name) + " cannot be computed: " + error.reason, line);
  } catch (const zendro::PyError& error) {
    throw zendro::SemanticError(
        "Parameter " + quoted(name) + " cannot be computed: " + error.what(), line);
  }
  if (!has_result_type(value, type)) {
    throw zendro::SemanticError("Parameter " + quoted(name) + " is declared " + type +
                                    " but its expression gives " + value.repr(),
                                line);
  }
  // The expression is dropped and "value" takes its place, which is the key held_value looks at
  // first when a later parameter reads this one.
  return Value::dict({{"type", "parameter_inline"},
                      {"name", name},
                      {"param_type", type},
                      {"value", value},
                      {"inline", true},
                      {"external", false},
                      {"lineno", lineno}});
}

} // namespace

Value with_computed_parameters(const Value& declarations, const Value& data) {
  DataEvaluator evaluator(data);
  List result;
  bool changed = false;
  for (const Value& decl : declarations.items()) {
    if (is_type(decl, "parameter_computed")) {
      result.push_back(inline_parameter(evaluator, decl));
      changed = true;
    } else {
      result.push_back(decl);
    }
    // Declares the replaced entry, not the original, so later expressions find the computed value.
    // This must follow the evaluation above.
    evaluator.declare(result.back());
  }
  // With nothing computed, the list is returned as it came in.
  return changed ? Value::list(std::move(result)) : declarations;
}

} // namespace solverscript
