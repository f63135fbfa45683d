// Numbers held exactly as decimals and rounded to a double once.
#pragma once

#include <optional>

namespace solverscript {

// digits x 10^exponent, exactly. Sums and products stay exact; nothing where their digits do
// not fit 38 places.
class ExactDecimal {
public:
  explicit ExactDecimal(long long integer) : digits_(integer) {}

  // The number a finite double prints as, its shortest decimal form: 0.7 as 7 x 10^-1, not the
  // binary fraction nearest it. Nothing for an infinity or NaN.
  static std::optional<ExactDecimal> shortest_form(double value);

  std::optional<ExactDecimal> plus(const ExactDecimal& other) const;
  std::optional<ExactDecimal> minus(const ExactDecimal& other) const;
  std::optional<ExactDecimal> times(const ExactDecimal& other) const;
  std::optional<ExactDecimal> negated() const;

  double nearest_double() const;
  // The value where it is a whole number that fits a long long.
  std::optional<long long> whole_number() const;

private:
  __extension__ using Wide = __int128;

  ExactDecimal(Wide digits, int exponent) : digits_(digits), exponent_(exponent) {}

  Wide digits_ = 0;
  int exponent_ = 0;
};

} // namespace solverscript
