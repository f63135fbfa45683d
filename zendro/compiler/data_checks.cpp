/*
 * Compares each entry of a data file with the declaration of the same name and raises a
 * SemanticError at the first mismatch. check_data_values hands the work to a DataChecker, which
 * picks a check by the declaration's kind and descends through arrays, maps and tuples to single
 * values. DimensionMembers works out which members a dimension has, from the model and the data
 * together, and Members answers size and membership for a set or a range. Where the members of a
 * dimension cannot be determined, the checks that depend on them are skipped and the values are
 * still checked.
 */
#include "zendro/compiler/data_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "solverscript/data_forms.hpp"
#include "solverscript/data_shapes.hpp"
#include "zendro/opl/opl_lexer.hpp"
#include "zendro/opl/opl_literals.hpp"
#include "zendro/values/semantic_error.hpp"

namespace zendro {

Members::Members(List elements) : elements_(std::move(elements)) {
  // An element that is not hashable cannot be an index key. It still counts in size(), but
  // contains() answers false for it.
  for (const Value& element : *elements_) {
    if (element.hashable())
      index_.set(element, Value());
  }
  count_ = elements_->size();
}

Members::Members(std::int64_t first, std::int64_t last) : first_(first) {
  if (last < first)
    return;
  // The unsigned difference cannot overflow: -2 to 3 gives 5, so six members. The full 64-bit
  // range gives the largest value, where adding one would wrap to 0 and make the range look empty,
  // so the count stays at that maximum.
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  count_ = span == std::numeric_limits<std::uint64_t>::max() ? span : span + 1;
}

std::uint64_t Members::size() const noexcept {
  return count_;
}

bool Members::contains(const Value& member) const {
  if (elements_)
    return member.hashable() && index_.contains(member);
  // A whole float is looked up as its integer, so 3.0 is a member wherever 3 is. The size is
  // tested before the cast because converting a double outside the integer's range is undefined; a
  // NaN already fails the first comparison, as it equals nothing.
  if (member.is_float()) {
    const double number = member.as_double();
    if (number != std::floor(number) || std::fabs(number) >= 0x1p63)
      return false;
    return contains(Value(static_cast<long long>(number)));
  }
  if (!member.is_int() && !member.is_bool())
    return false;
  // With first_ 5 and three members, 7 has offset 2 and belongs, while 8 has offset 3 and does
  // not. A member below first_ wraps to a huge offset, which a very long range could still exceed,
  // hence the separate comparison with first_.
  const auto offset =
      static_cast<std::uint64_t>(member.as_int()) - static_cast<std::uint64_t>(first_);
  return member.as_int() >= first_ && offset < count_;
}

Value Members::at(std::uint64_t position) const {
  if (elements_)
    return (*elements_)[static_cast<std::size_t>(position)];
  // The sum is taken unsigned so that it wraps instead of overflowing: first_ -2 and position 3
  // give 1.
  return Value(static_cast<long long>(static_cast<std::uint64_t>(first_) + position));
}

// The map holds pointers into the model's declarations, so the model must stay alive and unchanged
// as long as this object is used.
DimensionMembers::DimensionMembers(const Value& model, const Value& data) : data_(data) {
  for (const Value& declaration : model["declarations"].items()) {
    const Value& name = declaration.get("name");
    if (name.is_str() && !declarations_.contains(name.as_str()))
      declarations_.emplace(name.as_str(), &declaration);
  }
}

const Value* DimensionMembers::declaration(const std::string& name) const {
  auto found = declarations_.find(name);
  return found == declarations_.end() ? nullptr : found->second;
}

// No result means that the members are not known, which differs from a dimension with no members:
// callers then leave out the length and key checks.
std::optional<Members> DimensionMembers::of(const Value& dimension) const {
  const Value kind = dimension.get("type");
  if (kind == Value("named_set_dimension"))
    return set_members(dimension.get("name").str());
  if (kind == Value("named_range_dimension") || kind == Value("range_index")) {
    std::optional<std::int64_t> start = bound(dimension.get("start"));
    std::optional<std::int64_t> end = bound(dimension.get("end"));
    if (!start || !end)
      return std::nullopt;
    return Members(*start, *end);
  }
  return std::nullopt;
}

std::optional<Members> DimensionMembers::set_members(const std::string& name) const {
  const Value* found = declaration(name);
  if (found == nullptr)
    return std::nullopt;
  // A set written out in the model takes its elements from there; the data is consulted only when
  // the model has no such list.
  const Value& inline_value = found->get("value");
  if (inline_value.is_sequence())
    return Members(inline_value.items());
  const Value* data = data_.find(Value(name));
  if (data != nullptr && data->is_sequence())
    return Members(data->items());
  return std::nullopt;
}

namespace {

// + - * of two bounds; none for another operator or a result past 64 bits.
std::optional<std::int64_t> combined(const std::string& op, std::int64_t left, std::int64_t right) {
  std::int64_t result = 0;
  // Starts as true so that an operator other than these three ends the same way as an overflow,
  // with no result.
  bool overflow = true;
  if (op == "+")
    overflow = __builtin_add_overflow(left, right, &result);
  else if (op == "-")
    overflow = __builtin_sub_overflow(left, right, &result);
  else if (op == "*")
    overflow = __builtin_mul_overflow(left, right, &result);
  return overflow ? std::nullopt : std::optional<std::int64_t>(result);
}

} // namespace

// A range bound: a number, an int parameter, or + - * of those.
std::optional<std::int64_t> DimensionMembers::bound(const Value& expr) const {
  const std::string kind = expr.get("type").str();
  if (kind == "number" && expr.get("value").is_int())
    return expr["value"].as_int();
  if (kind == "name") {
    // A value in the data takes precedence over the one in the declaration. A value that is not an
    // integer, such as a float or an expression still to be computed, leaves the bound unknown.
    const Value* data = data_.find(expr.get("value"));
    const Value* found = declaration(expr.get("value").str());
    const Value* value = data != nullptr    ? data
                         : found != nullptr ? found->find(Value("value"))
                                            : nullptr;
    if (value != nullptr && value->is_int())
      return value->as_int();
    return std::nullopt;
  }
  // Both sides are resolved recursively: for n - 1 with n given as 5 in the data, the sides are 5
  // and 1 and the bound is 4. One unknown side makes the whole bound unknown.
  if (kind == "binop") {
    std::optional<std::int64_t> left = bound(expr.get("left"));
    std::optional<std::int64_t> right = bound(expr.get("right"));
    if (!left || !right)
      return std::nullopt;
    return combined(expr.get("op").str(), *left, *right);
  }
  return std::nullopt;
}

namespace {

// The declaration kinds that a data file may give a value for. An entry whose declaration has
// another kind is reported just like an undeclared name.
const std::vector<std::string_view> kDataKinds = {"parameter_external",
                                                  "parameter_external_indexed",
                                                  "parameter_external_explicit",
                                                  "parameter_external_explicit_indexed",
                                                  "typed_set_external",
                                                  "set_of_tuples_external",
                                                  "set_declaration",
                                                  "tuple_array_external"};

bool is_data_kind(const Value& kind) {
  for (std::string_view entry : kDataKinds) {
    if (kind == Value(entry))
      return true;
  }
  return false;
}

// check() sets current_ and current_name_ for each entry before any other check runs, and the
// messages and type lookups below read them. The model, the data and the line table are used by
// reference and must outlive the checker.
class DataChecker {
public:
  DataChecker(const Value& model, const Value& data, const DataLines& lines)
      : data_(data), lines_(lines), members_(model, data) {}

  void check() {
    // The loop runs over the data, not the declarations, so that a name the model lacks is
    // noticed. Such a name has no declaration to take a line from, which is why the error is
    // thrown here directly and not through fail().
    for (const auto& [key, value] : data_.as_dict()) {
      const std::string name = key.str();
      const Value* found = members_.declaration(name);
      if (found == nullptr || !is_data_kind(found->get("type"))) {
        throw SemanticError(quoted(name) + " is given in the .dat file" + where(name) +
                            " but the model declares no parameter or set of that name.");
      }
      current_ = found;
      current_name_ = name;
      check_entry(value);
    }
  }

private:
  // The declaration's line travels in the exception, while the data line, where known, becomes
  // part of the text.
  [[noreturn]] void fail(const std::string& message) const {
    const Value line = current_->get("lineno");
    throw SemanticError(message + where(current_name_),
                        line.is_int() ? std::optional<int>(static_cast<int>(line.as_int()))
                                      : std::nullopt);
  }

  std::string where(const std::string& name) const {
    auto line = lines_.find(name);
    return line == lines_.end() ? "" : " (.dat line " + std::to_string(line->second) + ")";
  }

  std::string noun() const {
    const std::string& kind = current_->get("type").as_str();
    if (kind.starts_with("parameter_"))
      return "Parameter";
    return kind.starts_with("tuple_array") ? "Tuple array" : "Set";
  }

  void check_entry(const Value& value) {
    const std::string& kind = (*current_)["type"].as_str();
    if (kind.starts_with("parameter_")) {
      check_parameter(value);
    } else if (kind == "typed_set_external") {
      for (const Value& element : elements(value))
        check_leaf(element, current_->get("element_type").str());
    } else if (kind == "set_of_tuples_external") {
      for (const Value& element : elements(value))
        check_tuple(element, current_->get("tuple_type").str());
    } else if (kind == "tuple_array_external") {
      check_tuple_array(value);
    }
  }

  List elements(const Value& value) const {
    if (value.is_sequence())
      return value.items();
    fail(noun() + " " + quoted(current_name_) + " needs a set {...}, not " +
         shortened(value.repr()));
  }

  void check_leaf(const Value& value, const std::string& type) const {
    if (!opl::has_value_type(value, type, true))
      fail(opl::wrong_type_message(value, current_name_, type));
    // The type is checked first, so a wrong type is reported ahead of a magnitude. The absolute
    // value is compared, so -1e20 is refused as well as 1e20.
    if (value.is_number() && std::fabs(value.as_double()) >= kSolverInfinity) {
      fail("Value " + shortened(value.repr()) + " of " + quoted(current_name_) +
           " is 1e20 or more in size, which the solvers take as infinity");
    }
  }

  void check_tuple(const Value& value, const std::string& tuple_type) const {
    // A type name without a tuple declaration leaves nothing to compare the value with.
    const Value* type = find_tuple_type(tuple_type);
    if (type == nullptr)
      return;
    const List& fields = (*type)["fields"].items();
    if (!value.is_tuple() || value.size() != fields.size()) {
      fail("Value " + shortened(value.repr()) + " of " + quoted(current_name_) + " is not a <" +
           tuple_type + "> tuple of " + std::to_string(fields.size()) + " fields");
    }
    // Fields are matched by position. A field whose type is itself a tuple type is checked
    // recursively; for one such as int, find_tuple_type returns null and the value is checked as a
    // leaf.
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const std::string field_type = fields[k].get("field_type").str();
      if (find_tuple_type(field_type) != nullptr)
        check_tuple(value.items()[k], field_type);
      else
        check_leaf(value.items()[k], field_type);
    }
  }

  const Value* find_tuple_type(const std::string& name) const {
    const Value* found = members_.declaration(name);
    if (found == nullptr || found->get("type") != Value("tuple_type"))
      return nullptr;
    return found;
  }

  // The records may come as a map or as a plain sequence, and each is checked against the same
  // tuple type.
  void check_tuple_array(const Value& value) const {
    const std::string tuple_type = current_->get("tuple_type").str();
    if (value.is_dict()) {
      for (const auto& [key, record] : value.as_dict())
        check_tuple(record, tuple_type);
    } else {
      for (const Value& record : elements(value))
        check_tuple(record, tuple_type);
    }
  }

  // ---- arrays ----

  void check_parameter(const Value& value) const {
    const Value dimensions = current_->get("dimensions", Value::list());
    const List& dims = dimensions.items();
    // The key/value forms must be recognised before check_array, which would take such a list for
    // a plain array and compare its length with the dimension. The test for empty dims comes first
    // because check_keyed_entries reads dims[0].
    if (!dims.empty() && solverscript::is_flat_key_value_list(value)) {
      check_keyed_entries(value.items(), 2, dims);
    } else if (solverscript::is_set_by_range(*current_) && solverscript::is_key_row_list(value)) {
      check_keyed_entries(value.items(), 1, dims);
    } else {
      check_array(value, dims, 0);
    }
  }

  // Key/value lists: ["a", 1, "b", 2] (`stride` 2) or [["a", [1, 2]], ["b", [3, 4]]] (1).
  void check_keyed_entries(const List& items, std::size_t stride, const List& dims) const {
    // The list becomes a map so that check_map can treat it like one written as a map. With stride
    // 2 the pairs are items 0 and 1, then 2 and 3; with stride 1 each item is itself a pair. A
    // repeated key has to be caught here, since a map holds a key only once.
    Dict entries;
    for (std::size_t k = 0; k < items.size(); k += stride) {
      const Value key =
          solverscript::DataSectionFrame::_to_key(stride == 1 ? items[k].items()[0] : items[k]);
      if (entries.contains(key)) {
        fail("Parameter " + quoted(current_name_) + " gives the key " + shortened(key.repr()) +
             " more than once");
      }
      entries.set(key, stride == 1 ? items[k].items()[1] : items[k + 1]);
    }
    check_map(entries, members_.of(dims[0]), dims, 0);
  }

  // `depth` counts the dimensions already passed. A 2 by 3 array is a list of 2 at depth 0, lists
  // of 3 at depth 1 and single values at depth 2, where the leaf check takes over. A single value
  // met earlier fails, and `depth` is then the number of dimensions the data really has.
  void check_array(const Value& value, const List& dimensions, std::size_t depth) const {
    const std::string type = current_->get("param_type").str();
    if (depth == dimensions.size()) {
      check_leaf(value, type);
      return;
    }
    std::optional<Members> expected = members_.of(dimensions[depth]);
    if (value.is_list()) {
      // A dimension with unknown members skips only this length test; the items are checked either
      // way.
      if (expected && value.size() != expected->size())
        fail_length(value.size(), expected->size(), dimensions[depth], depth);
      for (const Value& item : value.items())
        check_array(item, dimensions, depth + 1);
    } else if (value.is_dict()) {
      check_map(value.as_dict(), expected, dimensions, depth);
    } else {
      fail("Parameter " + quoted(current_name_) + " is declared with " +
           std::to_string(dimensions.size()) + " dimensions but its data has " +
           std::to_string(depth));
    }
  }

  // A list whose length is not its dimension's, worded as the generator's shape check words it
  // where the dimension has a name.
  [[noreturn]] void fail_length(std::size_t length, std::uint64_t members, const Value& dimension,
                                std::size_t depth) const {
    const std::string position = std::to_string(depth + 1);
    if (const Value name = dimension.get("name"); name.is_str()) {
      fail("Parameter " + quoted(current_name_) + " data length " + std::to_string(length) +
           " does not match declared dimension " + quoted(name.as_str()) + " of length " +
           std::to_string(members) + " at dimension " + position + ".");
    }
    fail("Parameter " + quoted(current_name_) + " has a list of length " + std::to_string(length) +
         " at dimension " + position + ", which has " + std::to_string(members) + " members");
  }

  // Keys that are tuples of one member per remaining dimension: a part is a tuple exactly where
  // its dimension is a set of tuples.
  bool has_full_keys(const Dict& map, const List& dimensions, std::size_t depth) const {
    // With one dimension left a tuple key is simply a member of it, so the keys are not split. An
    // empty map also goes the other way, where check_map_keys can name a missing key.
    const std::size_t remaining = dimensions.size() - depth;
    if (remaining < 2 || map.empty())
      return false;
    for (const auto& [key, item] : map) {
      if (!key.is_tuple() || key.size() != remaining)
        return false;
      for (std::size_t k = 0; k < remaining; ++k) {
        // This separates <1,2> as two members from <1,2> as one. Over two plain sets its parts are
        // not tuples and match both dimensions, so it is a full key. If the first dimension is a
        // set of tuples, the part 1 does not fit it, and the map is read as nested.
        if (key.items()[k].is_sequence() != is_tuple_set_dimension(dimensions[depth + k]))
          return false;
      }
    }
    return true;
  }

  // Every part a member of its dimension and, the keys being distinct, as many keys as
  // combinations of members: then no key is missing.
  void check_full_keys(const Dict& map, const List& dimensions, std::size_t depth) const {
    std::uint64_t combinations = 1;
    for (std::size_t k = depth; k < dimensions.size(); ++k) {
      const std::optional<Members> expected = members_.of(dimensions[k]);
      // Without the members of one dimension the number of combinations is unknown too, so the
      // check ends here, after the parts for earlier dimensions have been checked.
      if (!expected)
        return;
      for (const auto& [key, item] : map) {
        if (!expected->contains(key.items()[k - depth])) {
          fail("Parameter " + quoted(current_name_) + " has the key " + shortened(key.repr()) +
               ", which is not a member of its dimensions");
        }
      }
      // Dimensions of 2 and 3 members need 6 keys. A product past 64 bits is held at the maximum,
      // so that it cannot wrap to a small number that happens to match the map.
      if (__builtin_mul_overflow(combinations, expected->size(), &combinations))
        combinations = std::numeric_limits<std::uint64_t>::max();
    }
    if (map.size() != combinations) {
      fail("Parameter " + quoted(current_name_) + " has " + std::to_string(map.size()) +
           " keys but its dimensions have " + std::to_string(combinations) + " combinations");
    }
  }

  // Looks at the declaration behind the dimension's name; the prefix covers sets of tuples given
  // in the model and those given in the data.
  bool is_tuple_set_dimension(const Value& dimension) const {
    if (dimension.get("type") != Value("named_set_dimension"))
      return false;
    const Value* found = members_.declaration(dimension.get("name").str());
    return found != nullptr && found->get("type").str().starts_with("set_of_tuples");
  }

  void check_map(const Dict& map, const std::optional<Members>& expected, const List& dimensions,
                 std::size_t depth) const {
    if (has_full_keys(map, dimensions, depth)) {
      check_full_keys(map, dimensions, depth);
      // A full key uses up all remaining dimensions at once, so each item is checked at the final
      // depth, as a single value.
      for (const auto& [key, item] : map)
        check_array(item, dimensions, dimensions.size());
      return;
    }
    if (expected)
      check_map_keys(map, *expected, depth);
    // Nested form: the keys of this map cover one dimension, and each item is an array over the
    // rest.
    for (const auto& [key, item] : map)
      check_array(item, dimensions, depth + 1);
  }

  // Every key a member and every member a key. The keys being distinct members, a member is
  // missing only when there are fewer keys than members, and the search for it ends within
  // one step more than there are keys.
  void check_map_keys(const Dict& map, const Members& expected, std::size_t depth) const {
    for (const auto& [key, item] : map) {
      if (!expected.contains(key)) {
        fail("Parameter " + quoted(current_name_) + " has the key " + shortened(key.repr()) +
             ", which is not a member of its dimension " + std::to_string(depth + 1));
      }
    }
    if (map.size() >= expected.size())
      return;
    for (std::uint64_t k = 0; k < expected.size(); ++k) {
      const Value member = expected.at(k);
      // A member that is not hashable cannot be a key of the map, so it counts as missing without
      // a lookup.
      if (!member.hashable() || !map.contains(member)) {
        fail("Parameter " + quoted(current_name_) + " has no value for the key " +
             shortened(member.repr()));
      }
    }
  }

  const Value& data_;
  const DataLines& lines_;
  DimensionMembers members_;
  const Value* current_ = nullptr;
  std::string current_name_;
};

} // namespace

void check_data_values(const Value& model, const Value& data, const DataLines& lines) {
  // Without named entries or a list of declarations there is nothing to compare, so the function
  // returns without an error.
  if (!data.is_dict() || !model.is_dict() || !model.get("declarations").is_sequence())
    return;
  DataChecker(model, data, lines).check();
}

} // namespace zendro
