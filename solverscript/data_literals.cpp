/*
 * Turns data values into Python source text. Single values and whole dicts go through
 * zendro::append_repr, while the product form writes key lists and values separately and leaves
 * the pairing to Python's zip when the text runs. That pairing rests on order alone.
 */
#include "solverscript/data_literals.hpp"

#include <algorithm>
#include <cmath>

namespace solverscript {
namespace {

bool is_number(const zendro::Value* value) {
  return value->is_int() || value->is_float();
}

// JSON as Python's json module reads it back: NaN and Infinity included, int or float kept.
void append_json_number(std::string& out, const zendro::Value& value) {
  // Integers are printed directly, since a double would round large ones beyond 2^53.
  if (value.is_int()) {
    out += std::to_string(value.as_int());
    return;
  }
  const double number = value.as_double();
  if (std::isnan(number))
    out += "NaN";
  else if (std::isinf(number))
    out += number > 0 ? "Infinity" : "-Infinity";
  else
    out += zendro::float_repr(number);
}

void append_values(std::string& out, const std::vector<const zendro::Value*>& values) {
  // One non-number switches the whole list to literals; an empty list counts as all numbers and
  // gives loads('[]').
  const bool json = std::all_of(values.begin(), values.end(), is_number);
  out += json ? "__import__('json').loads('[" : "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0)
      out += ", ";
    if (json)
      append_json_number(out, *values[i]);
    else
      append_python_literal(out, *values[i]);
  }
  out += json ? "]')" : "]";
}

} // namespace

using zendro::Dict;
using zendro::NonFiniteFloats;
using zendro::Value;

void append_python_literal(std::string& out, const Value& value) {
  zendro::append_repr(out, value, NonFiniteFloats::AsSource);
}

std::string python_literal(const Value& value) {
  std::string out;
  append_python_literal(out, value);
  return out;
}

std::string python_literal(const Dict& dict) {
  std::string out;
  zendro::append_repr(out, dict, NonFiniteFloats::AsSource);
  return out;
}

// The last dimension varies fastest: keys ['a', 'b'] and [1, 2] with values 5, 6, 7, 8 give ('a',
// 2) the value 6. The value count must equal the product of the list lengths, because zip stops
// silently at the shorter side.
std::string product_dict_expression(const std::vector<std::vector<std::string>>& key_texts,
                                    const std::vector<const Value*>& values) {
  std::string out = "dict(zip(__import__('itertools').product(";
  for (std::size_t dim = 0; dim < key_texts.size(); ++dim) {
    out += dim == 0 ? "[" : ", [";
    for (std::size_t i = 0; i < key_texts[dim].size(); ++i)
      out += (i == 0 ? "" : ", ") + key_texts[dim][i];
    out += "]";
  }
  out += "), ";
  append_values(out, values);
  out += "))";
  return out;
}

} // namespace solverscript
