#include "solverscript/data_literals.hpp"

namespace solverscript {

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

} // namespace solverscript
