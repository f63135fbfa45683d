// Programs that run with Python and SciPy alone.
#pragma once

#include <string>
#include <string_view>

namespace zendro {

// The program text preceded by the HiGHS layer, built as a module object of its own and
// registered as gurobipy before the program's `import gurobipy as gp` runs. The layer keeps
// its names in its own module, so names of the program (a model's `np` or `milp`) cannot
// clobber it; its text sits in the program line for line, and a traceback through it shows
// the layer's own lines. Without NumPy or SciPy the program ends with one line on standard
// error that says what to install (exit status 1). The program's lines follow unchanged, its
// last line last. Throws std::system_error when the layer's source cannot be read.
std::string inline_highs_layer(std::string_view program_text);

// A Python string literal of the text laid out over the text's own lines: triple-quoted, with
// backslashes, carriage returns, other control characters but tabs, and the quotes that could
// end the literal escaped.
std::string python_block_literal(std::string_view text);

} // namespace zendro
