/*
 * Does decimal arithmetic on a 128-bit integer of digits and a power of ten, so that rounding
 * waits until nearest_double. A value enters through shortest_form or the integer constructor, and
 * each operation gives a new number, or nothing on overflow, which a caller has to test before
 * going on. Results are not reduced: 50 at exponent -1 and 5 at exponent 0 are the same number,
 * and whole_number allows for that.
 */
#include "solverscript/exact_decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace solverscript {

namespace {

__extension__ using Wide = __int128;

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
    // Negates the digit and not the value, as the smallest Wide has no positive counterpart.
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

std::optional<ExactDecimal> ExactDecimal::shortest_form(double value) {
  if (!std::isfinite(value))
    return std::nullopt;
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string form(text, written.ptr);
  const std::size_t e = form.find('e');
  std::string mantissa = form.substr(0, e);
  const std::size_t point = mantissa.find('.');
  int exponent = std::stoi(form.substr(e + 1));
  if (point != std::string::npos) {
    // 12.5 prints as 1.25e+01; its two fraction digits join the mantissa, giving 125 at exponent 1
    // - 2 = -1.
    exponent -= static_cast<int>(mantissa.size() - point - 1);
    mantissa.erase(point, 1);
  }
  return ExactDecimal(Wide(std::stoll(mantissa)), exponent);
}

std::optional<ExactDecimal> ExactDecimal::plus(const ExactDecimal& other) const {
  // A zero is skipped before the exponents are aligned. Otherwise a zero at exponent -40 would
  // scale the other number by 40 places and overflow for no gain.
  if (other.digits_ == 0)
    return *this;
  if (digits_ == 0)
    return other;
  // Aligning to the lower exponent keeps both operands whole: 7 at -1 plus 25 at -2 is 70 + 25 =
  // 95 at -2.
  const int lowest = std::min(exponent_, other.exponent_);
  const std::optional<Wide> left = scaled(digits_, exponent_ - lowest);
  const std::optional<Wide> right = scaled(other.digits_, other.exponent_ - lowest);
  Wide sum = 0;
  if (!left || !right || __builtin_add_overflow(*left, *right, &sum))
    return std::nullopt;
  return ExactDecimal(sum, lowest);
}

std::optional<ExactDecimal> ExactDecimal::minus(const ExactDecimal& other) const {
  const std::optional<ExactDecimal> subtrahend = other.negated();
  return subtrahend ? plus(*subtrahend) : std::nullopt;
}

std::optional<ExactDecimal> ExactDecimal::times(const ExactDecimal& other) const {
  Wide product = 0;
  if (__builtin_mul_overflow(digits_, other.digits_, &product))
    return std::nullopt;
  return ExactDecimal(product, exponent_ + other.exponent_);
}

std::optional<ExactDecimal> ExactDecimal::negated() const {
  Wide negative = 0;
  // Fails for the smallest Wide alone, whose negative does not fit.
  if (__builtin_sub_overflow(Wide(0), digits_, &negative))
    return std::nullopt;
  return ExactDecimal(negative, exponent_);
}

double ExactDecimal::nearest_double() const {
  return std::strtod((wide_text(digits_) + "e" + std::to_string(exponent_)).c_str(), nullptr);
}

std::optional<long long> ExactDecimal::whole_number() const {
  Wide digits = digits_;
  int exponent = exponent_;
  // Trailing zeros are traded for exponent first: 1500 at -2 becomes 15 at 0, a whole number,
  // while 15 at -1 stops at once and gives nothing. Zero digits run up to exponent 0 and give 0.
  for (; exponent < 0 && digits % 10 == 0; ++exponent)
    digits /= 10;
  const std::optional<Wide> whole = exponent < 0 ? std::nullopt : scaled(digits, exponent);
  if (!whole || *whole < std::numeric_limits<long long>::min() ||
      *whole > std::numeric_limits<long long>::max())
    return std::nullopt;
  return static_cast<long long>(*whole);
}

} // namespace solverscript
