// The decision variables of a model, one entry per index key, and the values they take
// at one point.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/declarations.hpp"
#include "zendro/values/value.hpp"

namespace e2e {

class Evaluator;

struct Variable {
  std::string name;
  std::string var_type;       // "boolean", "int", "int+", "float", "float+"
  std::size_t dimensions = 0; // 0 for a scalar variable
  zendro::List keys;          // a scalar variable has the one key none
  zendro::Dict positions;     // key -> position in `keys`
  // Bounds declared with `in lo..hi`, evaluated on the data.
  std::optional<double> lower;
  std::optional<double> upper;

  bool integral() const { return var_type == "boolean" || var_type.rfind("int", 0) == 0; }
  // The name the solved program reports: `x`, `x[1]`, `x[1,a]`.
  std::string reported_name(const zendro::Value& key) const;
  // Same, with the components of tuple-valued index positions spread out.
  std::string flattened_name(const zendro::Value& key) const;
};

// Values of every variable at one point: values[v][k] is variable v at its key k.
using Point = std::vector<zendro::List>;

class Variables {
public:
  // Keys come from the variables' dimensions, evaluated on the data alone.
  Variables(const Declarations& declarations, const Evaluator& data_only);

  const std::vector<Variable>& all() const { return variables_; }
  // Position of the variable called `name` in all(), if it is one.
  std::optional<std::size_t> index_of(const std::string& name) const;

  // The point a solution record describes, every value a float as reported. A variable
  // missing from `solution` raises ValueError.
  Point point_from_solution(const zendro::Value& solution) const;
  // `raw` with the values of integer and boolean variables rounded to ints.
  Point rounded(const Point& raw) const;
  // The solution record of a point, keyed by reported names.
  zendro::Value solution_of(const Point& point) const;

private:
  std::vector<Variable> variables_;
};

} // namespace e2e
