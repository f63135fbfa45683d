// Numbers read as their decimals, summed and multiplied exactly, rounded once.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "solverscript/exact_decimal.hpp"

namespace solverscript {
namespace {

// The sign of each term is kept apart from its value, so a case can subtract a number just as
// written, even -0.0.
struct SummedNumber {
  double value;
  bool subtracted;
};

// An empty sum means the exact total cannot be held: 1e30 plus 1e-30 would need 61 digits, and an
// infinity has no decimal form.
struct DecimalSumCase {
  const char* name;
  std::vector<SummedNumber> numbers;
  std::optional<double> sum;
};

std::optional<double> decimal_sum(const std::vector<SummedNumber>& numbers) {
  std::optional<ExactDecimal> total = ExactDecimal(0);
  for (const SummedNumber& number : numbers) {
    const std::optional<ExactDecimal> decimal = ExactDecimal::shortest_form(number.value);
    // A step that could not hold its result leaves the total empty; it must be caught here before
    // the next step dereferences it. An empty total from the last step is handled by the return.
    if (!total || !decimal)
      return std::nullopt;
    total = number.subtracted ? total->minus(*decimal) : total->plus(*decimal);
  }
  return total ? std::optional<double>(total->nearest_double()) : std::nullopt;
}

TEST(DecimalSum, IsTheDoubleNearestTheSumOfTheDigits) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<DecimalSumCase> cases = {
      {"timestamps", {{1765000003.83, false}, {1765000000.13, true}}, 3.7},
      {"tenths", {{0.1, false}, {0.2, false}}, 0.3},
      {"negative and exponents", {{-1.5e-7, false}, {2.5e-7, false}, {3, true}}, -2.9999999},
      {"large and small", {{1e22, false}, {1, false}}, 1e22},
      {"integers", {{9007199254740993.0, false}, {1, true}}, 9007199254740991.0},
      {"zero", {{0.0, false}, {-0.0, true}}, 0.0},
      {"digits past 38 places", {{1e30, false}, {1e-30, false}}, std::nullopt},
      {"not finite", {{infinity, false}, {1, false}}, std::nullopt},
  };
  for (const DecimalSumCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decimal_sum(c.numbers), c.sum);
  }
}

// The whole number is expected only when the product is an integer that fits a long long: 2.5 * 4
// * 0.3 gives 3, while 1e20 still has a nearest double but no whole number.
struct DecimalProductCase {
  const char* name;
  std::vector<double> factors;
  std::optional<double> product;
  std::optional<long long> whole_number;
};

TEST(DecimalProduct, IsTheDoubleNearestTheProductOfTheDigits) {
  const std::vector<DecimalProductCase> cases = {
      {"tenths by an integer", {0.7, 3}, 2.1, std::nullopt},
      {"negative", {-0.7, 3, 0.1}, -0.21, std::nullopt},
      {"whole", {2.5, 4, 0.3}, 3.0, 3},
      {"past a long long", {1e10, 1e10}, 1e20, std::nullopt},
      {"digits past 38 places",
       {1.2345678901234567, 1.2345678901234567, 1.2345678901234567},
       std::nullopt,
       std::nullopt},
  };
  for (const DecimalProductCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ExactDecimal> product = ExactDecimal(1);
    for (double factor : c.factors)
      product = product ? product->times(*ExactDecimal::shortest_form(factor)) : std::nullopt;
    EXPECT_EQ(product ? std::optional<double>(product->nearest_double()) : std::nullopt, c.product);
    EXPECT_EQ(product ? product->whole_number() : std::nullopt, c.whole_number);
  }
}

} // namespace
} // namespace solverscript
