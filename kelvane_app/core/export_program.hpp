// What Export writes: the generated program without its hand-over line, under a name built
// from the model file and the solver.
#pragma once

#include <optional>
#include <string>

#include "zendro/python/solver_choice.hpp"

namespace kelvane {

// The program without its trailing line feeds and then without its last line (the line that
// hands the results to a caller); no line feed at the end.
std::string exported_program_text(const std::string& program);

// "model_<solver>.py" without a model file, else "<base>_<solver>.py" where base is the file
// name without its extension (leading full stops do not start one).
std::string proposed_export_name(const std::optional<std::string>& model_file,
                                 zendro::SolverChoice solver);

} // namespace kelvane
