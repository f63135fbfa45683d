/*
 * Checks that is_python_name accepts ASCII identifiers only, refusing empty, accented and
 * punctuated text.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "zendro/values/python_identifier.hpp"

namespace {

using zendro::is_python_name;

TEST(PythonIdentifier, AsciiLettersDigitsAndUnderscoresNotLeadingADigit) {
  for (std::string_view name : {"x", "_", "X1", "_private", "a_b_c", "__dunder__", "Z9_"})
    EXPECT_TRUE(is_python_name(name)) << name;
  for (std::string_view name : {"", "1x", "9", "a-b", "a b", "a.b", "x$", "caf\xc3\xa9",
                                "\xc3\xa9t\xc3\xa9", "tab\t", "x]);import os#"})
    EXPECT_FALSE(is_python_name(name)) << name;
  // The explicit length keeps the NUL inside the view; without it the text would end at "ab", a
  // valid name.
  EXPECT_FALSE(is_python_name(std::string_view("ab\0c", 4)));
}

} // namespace
