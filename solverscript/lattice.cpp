// Steps of lattices of values: decimal digits first, as models write numbers, then the exact
// binary fractions that doubles are.
#include "solverscript/lattice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace solverscript {

namespace {

constexpr int kMaxDecimals = 9;
// Integers up to this are exact in a double.
constexpr double kExactIntegers = 9007199254740992.0; // 2**53
// A binary step finer than 2**-30 would be a margin no solver resolves.
constexpr int kFinestBinaryExponent = -30;

std::optional<double> decimal_step(const std::vector<double>& values) {
  double scale = 1.0;
  for (int decimals = 0; decimals <= kMaxDecimals; ++decimals, scale *= 10.0) {
    bool whole = std::all_of(values.begin(), values.end(), [&](double v) {
      double scaled = v * scale;
      return std::fabs(scaled) < kExactIntegers && scaled == std::nearbyint(scaled);
    });
    if (!whole)
      continue;
    std::int64_t step = 0;
    for (double v : values)
      step = std::gcd(step, std::llabs(std::llround(v * scale)));
    return static_cast<double>(step) / scale;
  }
  return std::nullopt;
}

// Euclid's algorithm on the doubles themselves: fmod is exact, so the result is the exact step
// of their binary fractions.
std::optional<double> binary_step(const std::vector<double>& values) {
  double step = 0.0;
  for (double v : values) {
    double a = std::fabs(v);
    double b = step;
    while (b != 0.0) {
      const double rest = std::fmod(a, b);
      a = b;
      b = rest;
    }
    step = a;
  }
  return step < std::ldexp(1.0, kFinestBinaryExponent) ? std::nullopt : std::optional<double>(step);
}

} // namespace

std::optional<double> lattice_step(const std::vector<double>& generators) {
  std::vector<double> values;
  for (double g : generators) {
    if (!std::isfinite(g))
      return std::nullopt;
    if (g != 0.0)
      values.push_back(g);
  }
  if (values.empty())
    return std::nullopt;
  if (std::optional<double> step = decimal_step(values))
    return step;
  return binary_step(values);
}

} // namespace solverscript
