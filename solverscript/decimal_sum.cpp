/*
 * Adds and subtracts doubles by the digits they print as, so the binary error of each input stays
 * out of the total. Each number is split into whole digits and a power of ten, all are scaled to
 * the lowest exponent, and a 128-bit integer holds their sum. The text of that integer with the
 * exponent is then read back as a double, the one place where rounding happens.
 */
#include "solverscript/decimal_sum.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace solverscript {

namespace {

__extension__ using Wide = __int128;

// digits x 10^exponent, the shortest decimal form of a finite double.
struct Decimal {
  long long digits = 0;
  int exponent = 0;
};

Decimal shortest_decimal(double value) {
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string form(text, written.ptr);
  const std::size_t e = form.find('e');
  std::string mantissa = form.substr(0, e);
  const std::size_t point = mantissa.find('.');
  int exponent = std::stoi(form.substr(e + 1));
  if (point != std::string::npos) {
    // Dropping the point moves the fraction into the digits: 1.25e+01 has two fraction digits, so
    // it becomes 125 with exponent 1 - 2 = -1.
    exponent -= static_cast<int>(mantissa.size() - point - 1);
    mantissa.erase(point, 1);
  }
  return {std::stoll(mantissa), exponent};
}

// value * 10^places, or nothing where it overflows.
std::optional<Wide> scaled(Wide value, int places) {
  for (int k = 0; k < places; ++k) {
    if (__builtin_mul_overflow(value, Wide(10), &value))
      return std::nullopt;
  }
  return value;
}

std::string wide_text(Wide value) {
  const bool negative = value < 0;
  std::string digits;
  do {
    // The remainder of a negative value is negative. Negating the digit and not the value keeps
    // the smallest Wide printable, since it has no positive counterpart.
    const int digit = static_cast<int>(value % 10);
    digits.push_back(static_cast<char>('0' + (negative ? -digit : digit)));
    value /= 10;
  } while (value != 0);
  if (negative)
    digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

} // namespace

std::optional<double> decimal_sum(const std::vector<SummedNumber>& numbers) {
  std::vector<Decimal> decimals;
  for (const SummedNumber& number : numbers) {
    if (!std::isfinite(number.value))
      return std::nullopt;
    Decimal decimal = shortest_decimal(number.value);
    if (number.subtracted)
      decimal.digits = -decimal.digits;
    decimals.push_back(decimal);
  }
  // Starting at 0 turns positive exponents into plain integers: 1765000003.71 - 1765000000 is
  // 176500000371 - 176500000000 = 371 at exponent -2, hence 3.71.
  int lowest = 0;
  for (const Decimal& decimal : decimals)
    lowest = std::min(lowest, decimal.exponent);
  Wide sum = 0;
  for (const Decimal& decimal : decimals) {
    const std::optional<Wide> term = scaled(decimal.digits, decimal.exponent - lowest);
    if (!term || __builtin_add_overflow(sum, *term, &sum))
      return std::nullopt;
  }
  return std::strtod((wide_text(sum) + "e" + std::to_string(lowest)).c_str(), nullptr);
}

} // namespace solverscript
