// Sums of numbers read as the decimals they print as, rounded once.
#pragma once

#include <optional>
#include <vector>

namespace solverscript {

// One number of a sum and whether it is subtracted.
struct SummedNumber {
  double value;
  bool subtracted;
};

// The double nearest the exact sum of the numbers, each read as its shortest decimal form
// (1765000003.71 as those digits, not as the binary fraction nearest them): a difference of
// two data values then keeps what their digits say. Nothing where the digits of the sum do
// not fit 38 decimal places or a number is not finite.
std::optional<double> decimal_sum(const std::vector<SummedNumber>& numbers);

} // namespace solverscript
