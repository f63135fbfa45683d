// The lines that add one named row to the generated model.
#include "solverscript/constraint_rows.hpp"

namespace solverscript {

namespace {

std::string closing(RowEnd end) {
  return end == RowEnd::Spaced ? " )" : ")";
}

} // namespace

std::string constraint_row(const std::string& row, const std::string& name, RowEnd end) {
  return "model.addConstr(" + row + ", name=" + name + closing(end);
}

std::string indicator_row(const std::string& binary, int value, const std::string& row,
                          const std::string& name) {
  return "model.addGenConstrIndicator(" + binary + ", " + std::to_string(value) + ", " + row +
         ", name=" + name + ")";
}

} // namespace solverscript
