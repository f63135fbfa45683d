// Python source text of data values for the data section.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zendro/values/value.hpp"

namespace solverscript {

// Appends the Python expression that evaluates to `value`: repr for every finite value, and
// float('nan'), float('inf'), float('-inf') for the non-finite floats, which have no literal.
void append_python_literal(std::string& out, const zendro::Value& value);
std::string python_literal(const zendro::Value& value);
std::string python_literal(const zendro::Dict& dict);

// Dictionaries with at least this many entries are written in the bulk form below: CPython
// compiles a dict literal of a million entries in tens of seconds and gigabytes.
constexpr std::size_t LARGE_DICT_ENTRIES = 10000;

// The Python expression of the dictionary that maps each key of the product of `key_texts`
// (one list of key literals per dimension, row-major) to the matching value of `values`:
// dict(zip(itertools.product(...), values)), the values as one JSON text where they are all
// numbers and as a list literal otherwise. It equals the dict literal of the same entries.
std::string product_dict_expression(const std::vector<std::vector<std::string>>& key_texts,
                                    const std::vector<const zendro::Value*>& values);

} // namespace solverscript
