/*
 * Generates the program for an empty model and cuts it at two fixed markers, so that model text
 * can be put between the pieces. The pieces used by framed_program are generated once and then
 * reused.
 */
#include "tests/zendro/program_frame.hpp"

#include <stdexcept>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"

namespace zendro::testing {

namespace {

// A marker that is absent stops the test at once; with npos the substr below would take the whole
// program as the header.
std::size_t position_of(const std::string& program, const std::string& marker) {
  std::size_t position = program.find(marker);
  if (position == std::string::npos)
    throw std::logic_error("the generated program has no '" + marker + "'");
  return position;
}

} // namespace

ProgramFrame generated_program_frame() {
  const std::string program =
      solverscript::GurobiCodeGenerator(tree_builders::model({})).generate_code();
  const std::size_t model_start = position_of(program, "model = gp.Model(");
  // The marker begins with a newline, so the tail opens with a line break and the model text need
  // not end in one.
  const std::size_t tail_start = position_of(program, "\nmodel.optimize()");
  return {program.substr(0, model_start), program.substr(tail_start)};
}

std::string framed_program(const std::string& model) {
  static const ProgramFrame frame = generated_program_frame();
  return frame.header + model + frame.tail;
}

} // namespace zendro::testing
