// Prints the generated program's frame as JSON {"header": ..., "tail": ...} for the Python tests.
#include <iostream>

#include "tests/zendro/program_frame.hpp"
#include "zendro/values/value_codec.hpp"

int main() {
  const zendro::testing::ProgramFrame frame = zendro::testing::generated_program_frame();
  std::cout << zendro::encode(
      zendro::Value::dict({{"header", frame.header}, {"tail", frame.tail}}));
  return 0;
}
