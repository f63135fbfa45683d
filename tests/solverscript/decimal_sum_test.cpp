// Sums of numbers read as their decimals, rounded once.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "solverscript/decimal_sum.hpp"

namespace solverscript {
namespace {

// Numbers to add, where a true flag subtracts the number instead, and the expected result; an
// empty optional means no decimal sum is given.
struct DecimalSumCase {
  const char* name;
  std::vector<SummedNumber> numbers;
  std::optional<double> sum;
};

// Equality is exact. Plain double arithmetic gives 0.30000000000000004 for the tenths, not 0.3.
// The `integers` literal is already rounded to 9007199254740992 when read, so subtracting 1 gives
// ...991.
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

} // namespace
} // namespace solverscript
