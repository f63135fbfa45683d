// The program the generator writes for an empty model, cut around its model part: tests put a
// hand-written model between the two pieces and so run it as generated programs run.
#pragma once

#include <string>

namespace zendro::testing {

struct ProgramFrame {
  std::string header; // imports and helpers, up to the model's creation
  std::string tail;   // from the optimisation on: the results record and its hand-over
};

ProgramFrame generated_program_frame();

// header + model + tail.
std::string framed_program(const std::string& model);

} // namespace zendro::testing
