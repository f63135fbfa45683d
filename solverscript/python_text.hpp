// Checks and text forms for what the generator writes into a Python program.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "solverscript/python_names.hpp"
#include "zendro/values/value.hpp"

namespace solverscript {

// An identifier that may stand unescaped in the generated program: a Python name that is not a
// keyword, builtin or name the program itself defines (users' names reach the generator already
// mapped, see python_names.hpp). Anything else raises ValueError.
const std::string& checked_identifier(const zendro::Value& value);

// A tuple field name, written between single quotes: a Python name.
const std::string& checked_field_name(const zendro::Value& value);

// The text form (Python's str) of a number literal: int, finite float or bool; else ValueError.
std::string number_text(const zendro::Value& value);

// The text form (Python's str) of a float.
std::string float_text(double value);

// An operator text from a fixed list; else ValueError.
const std::string& checked_operator(const zendro::Value& value,
                                    std::span<const std::string_view> allowed);

// Operators a binop may carry, and the comparisons of a constraint.
inline constexpr std::array<std::string_view, 12> kBinaryOperators = {
    "+", "-", "*", "/", "//", "%", "==", "!=", "<=", ">=", "<", ">"};
inline constexpr std::array<std::string_view, 6> kComparisonOperators = {
    "==", "!=", "<=", ">=", "<", ">"};

// Every bare word true/false outside string literals becomes True/False.
std::string capitalise_boolean_words(std::string_view program);

} // namespace solverscript
