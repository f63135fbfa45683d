// Reading linear expressions as LinearParts: continuous variables the rows have not determined,
// and a rest of integers, determined floats and constants.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"

namespace solverscript {

// A row `parts == 0` with exactly one undetermined continuous variable fixes it: its key, and
// its values as the rest over minus its coefficient. Nothing for any other row.
std::optional<std::pair<std::string, LinearParts>> solved_for_float(const LinearParts& parts);

class LinearPartsReader {
public:
  // The key an undetermined continuous variable is known by; nothing makes the expression
  // unreadable. Without a function, any undetermined continuous variable does.
  using FloatKey = std::function<std::optional<std::string>(const Value& var_node)>;

  explicit LinearPartsReader(const GurobiCodeGenerator& gen, FloatKey key_of = {});

  // Nothing for an expression of a form the analysis does not cover (products of variables,
  // functions, an undetermined variable without a key or with a coefficient that is not one
  // number).
  std::optional<LinearParts> read(const Value& node) const;
  std::optional<LinearParts> difference(const Value& left, const Value& right) const;

private:
  std::optional<LinearParts> leaf(const Value& node) const;
  std::optional<LinearParts> variable(const Value& node, const Value& decl) const;
  std::optional<LinearParts> data(const Value& node) const;
  std::optional<LinearParts> sum(const Value& node) const;
  std::optional<LinearParts> combined(const std::string& op, LinearParts left,
                                      const LinearParts& right) const;

  const GurobiCodeGenerator& gen_;
  FloatKey key_of_;
  // Ranges of the iterators in scope: the generator's, and those of the sums being read.
  std::map<std::string, Value> iterator_ranges_;
};

} // namespace solverscript
