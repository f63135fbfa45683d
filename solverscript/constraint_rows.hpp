// The lines that add one named row to the generated model.
#pragma once

#include <string>

namespace solverscript {

// How a row's line closes: most rows right after the name, some families with a blank first.
enum class RowEnd { Tight, Spaced };

// "model.addConstr(<row>, name=<name>)", `name` being a name expression of the program.
std::string constraint_row(const std::string& row, const std::string& name,
                           RowEnd end = RowEnd::Tight);

// "model.addGenConstrIndicator(<binary>, <value>, <row>, name=<name>)": the row holds while the
// binary takes that value.
std::string indicator_row(const std::string& binary, int value, const std::string& row,
                          const std::string& name);

} // namespace solverscript
