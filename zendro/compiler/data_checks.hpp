// Checks of data values against the model's declarations, as strict as the checks of values
// written in the model itself: types of scalars, set elements and tuple fields, the shape of
// arrays and maps, names the model does not declare, and magnitudes no solver can take.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// The members of one dimension: the elements of a set, or the integers of a range, which are
// counted and looked up without being listed, so that a long range costs nothing.
class Members {
public:
  explicit Members(List elements);
  Members(std::int64_t first, std::int64_t last); // no members when last < first

  std::uint64_t size() const noexcept;
  bool contains(const Value& member) const;
  Value at(std::uint64_t position) const; // position < size()

private:
  std::optional<List> elements_; // none for a range
  Dict index_;                   // the elements, for contains()
  std::int64_t first_ = 0;
  std::uint64_t count_ = 0;
};

// The members of an array's dimensions, as far as the model and the data settle them: the
// elements of a set, the integers of a range whose bounds are known.
class DimensionMembers {
public:
  // Both are kept by reference.
  DimensionMembers(const Value& model, const Value& data);

  std::optional<Members> of(const Value& dimension) const;
  // The model's first declaration of `name`, if any.
  const Value* declaration(const std::string& name) const;

private:
  std::optional<Members> set_members(const std::string& name) const;
  std::optional<std::int64_t> bound(const Value& expr) const;

  const Value& data_;
  std::map<std::string, const Value*> declarations_;
};

// Numbers from this magnitude on are infinity to the solvers.
inline constexpr double kSolverInfinity = 1e20;

// Raises SemanticError naming the parameter or set, with the declaration's line, and the data
// line where `lines` knows it.
void check_data_values(const Value& model, const Value& data, const DataLines& lines = {});

} // namespace zendro
