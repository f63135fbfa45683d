// zendro::Value against real Python: every expected outcome in python_cases.inc was
// written by Python itself (scripts/generators/value_cases.py).
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>

#include "zendro/values/value.hpp"
#include "zendro/values/value_codec.hpp"

namespace {

using namespace zendro;

// One row of a table: `run` does the operation in C++ and returns its result as text,
// `python_outcome` is the text it must equal, and `operation` labels a failure. The tables
// included below are made of these rows, so the type has to come first.
struct PythonCase {
  const char* operation;
  std::string (*run)();
  const char* python_outcome;
};

#include "python_cases.inc"

// The result text, or "ErrorType: message" as Python prints a raised error's type and str().
std::string outcome(const PythonCase& c) {
  // Only a PyError becomes text to compare. Another exception passes through and ends the test,
  // leaving the later rows of its table unchecked.
  try {
    return c.run();
  } catch (const PyError& error) {
    return error.type_name() + ": " + error.what();
  }
}

// EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run lists all the
// rows that differ.
void expect_python_outcomes(std::span<const PythonCase> cases) {
  for (const PythonCase& c : cases)
    EXPECT_EQ(outcome(c), c.python_outcome) << c.operation;
}

// Each test hands over one table, so a failing test name tells which group of operations differs.
TEST(ValueAgainstPython, FloatRepr) {
  expect_python_outcomes(kFloatReprCases);
}
TEST(ValueAgainstPython, StrRepr) {
  expect_python_outcomes(kStrReprCases);
}
TEST(ValueAgainstPython, ContainerRepr) {
  expect_python_outcomes(kContainerReprCases);
}
TEST(ValueAgainstPython, DictKeys) {
  expect_python_outcomes(kDictKeysCases);
}
TEST(ValueAgainstPython, Equality) {
  expect_python_outcomes(kEqualityCases);
}
TEST(ValueAgainstPython, Truthiness) {
  expect_python_outcomes(kTruthinessCases);
}
TEST(ValueAgainstPython, IntConversion) {
  expect_python_outcomes(kIntConversionCases);
}
TEST(ValueAgainstPython, FloatConversion) {
  expect_python_outcomes(kFloatConversionCases);
}
TEST(ValueAgainstPython, Arithmetic) {
  expect_python_outcomes(kArithmeticCases);
}
TEST(ValueAgainstPython, Comparison) {
  expect_python_outcomes(kComparisonCases);
}
TEST(ValueAgainstPython, Membership) {
  expect_python_outcomes(kMembershipCases);
}
TEST(ValueAgainstPython, JsonSorted) {
  expect_python_outcomes(kJsonSortedCases);
}
TEST(ValueAgainstPython, JsonDumps) {
  expect_python_outcomes(kJsonDumpsCases);
}

} // namespace
