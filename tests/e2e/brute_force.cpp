// Oracle::brute_force: bounds from the model's own statements, then every point in them.
#include <cmath>
#include <optional>

#include "tests/e2e/evaluator.hpp"
#include "tests/e2e/oracle.hpp"
#include "tests/e2e/statements.hpp"

namespace e2e {

using zendro::List;
using zendro::Value;

namespace {

// Inclusive integer bounds of one variable key; an unset side means no bound has been found so
// far. Both setters only narrow: lowering to 9 a high that is already 5 leaves 5, so bounds may be
// applied in any order. Nothing keeps low at or below high; space_size reads a crossed pair as an
// empty range.
struct Interval {
  std::optional<std::int64_t> low;
  std::optional<std::int64_t> high;

  void raise_low(std::int64_t bound) { low = low ? std::max(*low, bound) : bound; }
  void lower_high(std::int64_t bound) { high = high ? std::min(*high, bound) : bound; }
};

using Intervals = std::vector<std::vector<Interval>>;

// One digit of the enumeration: `variable` and `key` locate a cell of the point, and low to high
// is the inclusive range that cell runs through.
struct Slot {
  std::size_t variable;
  std::size_t key;
  std::int64_t low;
  std::int64_t high;
};

struct VariableRef {
  std::size_t variable;
  std::size_t key;
};

// Strips nested parentheses, so that ((x)) <= 3 yields a bound just as x <= 3 does. The result
// refers into the model tree and is not a copy.
const Value& unwrapped(const Value& node) {
  const Value* current = &node;
  while ((*current)["type"].as_str() == "parenthesized_expression") {
    current = &(*current)["expression"];
  }
  return *current;
}

// Searches the whole subtree, since any field or list item may hold a nested expression. A side
// that contains a variable has no fixed value, and the collector's evaluator has no point to read
// one from, so such a side must be ruled out before it is evaluated.
bool mentions_variable(const Value& node, const Declarations& declarations) {
  if (node.is_sequence()) {
    for (const Value& item : node.items()) {
      if (mentions_variable(item, declarations))
        return true;
    }
    return false;
  }
  if (!node.is_dict())
    return false;
  if (const Value* type = node.find("type"); type != nullptr && type->is_str()) {
    if (type->as_str() == "name" && declarations.is_variable(node["value"].as_str()))
      return true;
    if (type->as_str() == "indexed_name" && declarations.is_variable(node["name"].as_str())) {
      return true;
    }
  }
  for (const auto& item : node.as_dict()) {
    if (mentions_variable(item.second, declarations))
      return true;
  }
  return false;
}

// Gives the operator that keeps the meaning when the sides are swapped: 3 <= x reads as x >= 3.
// Symmetric operators such as == come back unchanged.
std::string mirrored(const std::string& op) {
  if (op == "<=")
    return ">=";
  if (op == "<")
    return ">";
  if (op == ">=")
    return "<=";
  if (op == ">")
    return "<";
  return op;
}

// Rounds a bound to the integers that satisfy it, with a slack that grows with the bound's size.
// With tolerance 1e-6, x <= 2.9999999 gives floor(3.0000029) = 3, so rounding noise in the data
// does not cut off the value 3. An == tightens both sides, and != changes nothing.
void tighten(Interval& interval, const std::string& op, double bound, double tolerance) {
  const double slack = tolerance * std::max(1.0, std::fabs(bound));
  const auto whole = [](double x) { return static_cast<std::int64_t>(x); };
  if (op == "<=" || op == "==")
    interval.lower_high(whole(std::floor(bound + slack)));
  if (op == ">=" || op == "==")
    interval.raise_low(whole(std::ceil(bound - slack)));
  // For strict operators the slack works the other way: with tolerance 1e-6, x < 3 gives
  // ceil(2.999997) - 1 = 2, and x < 2.5 gives 3 - 1 = 2.
  if (op == "<")
    interval.lower_high(whole(std::ceil(bound - slack)) - 1);
  if (op == ">")
    interval.raise_low(whole(std::floor(bound + slack)) + 1);
}

// Starts from the declared bounds and narrows them with each comparison that has a lone variable
// reference on one side and pure data on the other. Other constraints add no bound here; they
// matter only when the points are tested. The evaluator is built without a point, so it can
// compute data expressions only.
class BoundCollector {
public:
  BoundCollector(const Declarations& declarations, const Variables& variables, double tolerance)
      : declarations_(declarations), variables_(variables), tolerance_(tolerance),
        evaluator_(declarations, tolerance) {}

  Intervals collect() {
    Intervals intervals = declared_intervals();
    for_each_statement(declarations_.model()["constraints"], evaluator_,
                       [&](const Statement& statement) {
                         if (statement.node["type"].as_str() == "constraint") {
                           apply(statement.node, statement.scope, intervals);
                         }
                         return true;
                       });
    return intervals;
  }

private:
  Intervals declared_intervals() const {
    Intervals intervals;
    for (const Variable& variable : variables_.all()) {
      Interval declared;
      if (variable.var_type == "boolean")
        declared = {0, 1};
      if (variable.var_type == "int+")
        declared.low = 0;
      // Fractional bounds round inwards: a lower bound of 1.2 becomes 2 and an upper bound of 3.8
      // becomes 3. The setters keep the result inside the range that the variable's type has
      // already given.
      if (variable.lower)
        declared.raise_low(static_cast<std::int64_t>(std::ceil(*variable.lower)));
      if (variable.upper)
        declared.lower_high(static_cast<std::int64_t>(std::floor(*variable.upper)));
      // Each key gets its own copy of the interval, because constraints tighten keys separately.
      intervals.emplace_back(variable.keys.size(), declared);
    }
    return intervals;
  }

  // Tries the variable on the left first, then on the right with the operator mirrored. A
  // comparison such as x <= y + 1 matches neither branch, as its other side is not constant.
  void apply(const Value& comparison, Scope& scope, Intervals& intervals) const {
    const std::string& op = comparison["op"].as_str();
    const Value& left = unwrapped(comparison["left"]);
    const Value& right = unwrapped(comparison["right"]);
    if (const auto ref = reference(left, scope); ref && !mentions_variable(right, declarations_)) {
      bound(intervals, *ref, op, right, scope);
    } else if (const auto mirror = reference(right, scope);
               mirror && !mentions_variable(left, declarations_)) {
      bound(intervals, *mirror, mirrored(op), left, scope);
    }
  }

  void bound(Intervals& intervals, VariableRef ref, const std::string& op, const Value& side,
             Scope& scope) const {
    // Rounding to integers would be wrong for a continuous variable, and slots_of rejects those
    // anyway.
    if (!variables_.all()[ref.variable].integral())
      return;
    const double value = evaluator_.evaluate(side, scope).as_double();
    tighten(intervals[ref.variable][ref.key], op, value, tolerance_);
  }

  // Turns a node into the indices of a variable and its key, or nullopt if it names no existing
  // variable entry. A plain name keeps the default Value as its key, the same key that the
  // evaluator uses for an unindexed variable.
  std::optional<VariableRef> reference(const Value& node, Scope& scope) const {
    const std::string& type = node["type"].as_str();
    Value key;
    std::string name;
    if (type == "name") {
      name = node["value"].as_str();
    } else if (type == "indexed_name") {
      name = node["name"].as_str();
      if (!declarations_.is_variable(name))
        return std::nullopt;
      // The key is computed in the statement's scope: with i = 2, x[i + 1] refers to key 3.
      key = evaluator_.index_key(node, scope);
    }
    const auto index = variables_.index_of(name);
    if (!index)
      return std::nullopt;
    const Value* position = variables_.all()[*index].positions.find(key);
    if (position == nullptr)
      return std::nullopt;
    return VariableRef{*index, static_cast<std::size_t>(position->as_int())};
  }

  const Declarations& declarations_;
  const Variables& variables_;
  double tolerance_;
  Evaluator evaluator_;
};

// Flattens the intervals into one slot per variable key, in variable order and then key order. It
// throws unless the variable is integral and both bounds are known, since otherwise the points
// could not be listed.
std::vector<Slot> slots_of(const Variables& variables, const Intervals& intervals) {
  std::vector<Slot> slots;
  for (std::size_t v = 0; v < variables.all().size(); ++v) {
    const Variable& variable = variables.all()[v];
    if (!variable.integral()) {
      throw zendro::ValueError("Brute force needs boolean or integer variables; '" + variable.name +
                               "' is " + variable.var_type);
    }
    for (std::size_t k = 0; k < variable.keys.size(); ++k) {
      const Interval& interval = intervals[v][k];
      if (!interval.low || !interval.high) {
        throw zendro::ValueError("Brute force needs finite bounds for " +
                                 variable.reported_name(variable.keys[k]));
      }
      slots.push_back({v, k, *interval.low, *interval.high});
    }
  }
  return slots;
}

// Number of points, or nullopt when some slot is empty.
std::optional<double> space_size(const std::vector<Slot>& slots) {
  // A double, so that a product beyond the 64-bit range grows instead of wrapping. With no slots
  // the size stays 1, for the single empty point.
  double size = 1.0;
  for (const Slot& slot : slots) {
    if (slot.low > slot.high)
      return std::nullopt;
    // Both ends belong to the range, hence the added one: -1 to 2 holds 4 values.
    size *= static_cast<double>(slot.high - slot.low) + 1.0;
  }
  return size;
}

// Builds one row per variable and one cell per key, the layout by which both the slots and the
// evaluator index a point. Since slots_of makes a slot for each key, no cell is left unset.
Point first_point(const Variables& variables, const std::vector<Slot>& slots) {
  Point point;
  for (const Variable& variable : variables.all())
    point.emplace_back(variable.keys.size());
  for (const Slot& slot : slots)
    point[slot.variable][slot.key] = Value(slot.low);
  return point;
}

// Moves to the next point, last slot fastest; false after the last point.
bool advance(Point& point, const std::vector<Slot>& slots) {
  // Works like an odometer: a slot at its high end goes back to low and carries to the slot before
  // it. Two slots of 0 to 1 run through 00, 01, 10, 11; the next call resets both and returns
  // false.
  for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
    Value& value = point[slot->variable][slot->key];
    if (value.as_int() < slot->high) {
      value = Value(value.as_int() + 1);
      return true;
    }
    value = Value(slot->low);
  }
  return false;
}

} // namespace

// INFEASIBLE covers two cases that the point count tells apart: a crossed interval returns with 0
// points, while a search without a feasible point returns the number tried.
BruteForceResult Oracle::brute_force(std::uint64_t max_points, double tolerance) const {
  const Intervals intervals = BoundCollector(declarations_, variables_, tolerance).collect();
  const std::vector<Slot> slots = slots_of(variables_, intervals);
  BruteForceResult result{"INFEASIBLE", 0.0, Value(), 0};
  const auto size = space_size(slots);
  if (!size)
    return result;
  // Checked before the first point is built, so an oversized model fails at once. A size equal to
  // the limit is still allowed.
  if (*size > static_cast<double>(max_points)) {
    throw zendro::ValueError("The search space of " + zendro::float_repr(*size) +
                             " points exceeds the limit of " + std::to_string(max_points));
  }
  Point point = first_point(variables_, slots);
  // The evaluator keeps a pointer to `point`, so each step that advance makes in place is visible
  // without building a new evaluator.
  const Evaluator evaluator(declarations_, tolerance, &variables_, &point);
  const Value& objective = declarations_.model()["objective"];
  const bool maximize = objective["type"].as_str() == "maximize";
  const Value& constraints = declarations_.model()["constraints"];
  do {
    ++result.points;
    const bool feasible = for_each_statement(
        constraints, evaluator, [&](const Statement& s) { return statement_holds(s, evaluator); });
    // In a do-while loop, continue jumps to the condition, so advance still runs after an
    // infeasible point.
    if (!feasible)
      continue;
    Scope scope;
    const double value = evaluator.evaluate(objective["expression"], scope).as_double();
    // The first feasible point must be taken whatever its value: the initial 0.0 would otherwise
    // beat a true minimum of 5. After that the strict comparison keeps the earliest of equally
    // good points.
    const bool first = result.status != "OPTIMAL";
    if (first || (maximize ? value > result.objective_value : value < result.objective_value)) {
      result.status = "OPTIMAL";
      result.objective_value = value;
      result.solution = variables_.solution_of(point);
    }
  } while (advance(point, slots));
  return result;
}

} // namespace e2e
