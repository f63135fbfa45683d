/*
 * Checks float repr on a few values, chiefly around the switches to exponent form at 1e16 and
 * below 0.0001.
 */
#include <gtest/gtest.h>

#include "zendro/values/value.hpp"

using zendro::Value;

TEST(ValueRepr, FloatsPrintAsPython) {
  EXPECT_EQ(Value(1e16).repr(), "1e+16");
  EXPECT_EQ(Value(1e15).repr(), "1000000000000000.0");
  EXPECT_EQ(Value(9.999e-05).repr(), "9.999e-05");
  EXPECT_EQ(Value(0.0001).repr(), "0.0001");
  EXPECT_EQ(Value(-0.0).repr(), "-0.0");
  EXPECT_EQ(Value(5e-324).repr(), "5e-324");
  // The subtraction leaves a rounding error, which repr must show.
  EXPECT_EQ(Value(0.1 - 0.00001).repr(), "0.09999000000000001");
}
