// Programs that run with Python and SciPy alone.
#pragma once

#include <string>
#include <string_view>

namespace zendro {

// The program text preceded by the HiGHS layer, built as a module object of its own and
// registered as gurobipy before the program's `import gurobipy as gp` runs. The layer keeps
// its names in its own module, so names of the program (a model's `np` or `milp`) cannot
// clobber it. The program's lines follow unchanged, its last line last.
// Throws std::system_error when the layer's source cannot be read.
std::string inline_highs_layer(std::string_view program_text);

} // namespace zendro
