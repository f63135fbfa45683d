#include "solverscript/data_literals.hpp"

#include <cmath>

namespace solverscript {

using zendro::Dict;
using zendro::Value;

namespace {

void append_non_finite(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "float('nan')";
  } else {
    out += d > 0 ? "float('inf')" : "float('-inf')";
  }
}

void append_sequence(std::string& out, const Value& value) {
  const auto& items = value.items();
  out += value.is_list() ? '[' : '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ", ";
    append_python_literal(out, items[i]);
  }
  if (value.is_tuple() && items.size() == 1)
    out += ',';
  out += value.is_list() ? ']' : ')';
}

void append_dict(std::string& out, const Dict& dict) {
  out += '{';
  bool first = true;
  for (const auto& [key, item] : dict) {
    if (!first)
      out += ", ";
    first = false;
    append_python_literal(out, key);
    out += ": ";
    append_python_literal(out, item);
  }
  out += '}';
}

} // namespace

void append_python_literal(std::string& out, const Value& value) {
  switch (value.kind()) {
  case Value::Kind::Float:
    if (!std::isfinite(value.as_double())) {
      append_non_finite(out, value.as_double());
      return;
    }
    out += value.repr();
    return;
  case Value::Kind::List:
  case Value::Kind::Tuple:
    append_sequence(out, value);
    return;
  case Value::Kind::Dict:
    append_dict(out, value.as_dict());
    return;
  default:
    out += value.repr();
  }
}

std::string python_literal(const Value& value) {
  std::string out;
  append_python_literal(out, value);
  return out;
}

std::string python_literal(const Dict& dict) {
  std::string out;
  append_dict(out, dict);
  return out;
}

} // namespace solverscript
