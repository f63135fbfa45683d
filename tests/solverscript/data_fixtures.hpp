// Declarations, data and a data-section runner for the data section's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "solverscript/gurobi_code_generator.hpp"
#include "tests/tree_builders.hpp"
#include "zendro/values/logger.hpp"

namespace solverscript::testing {

using namespace tree_builders;

// A generator over `declarations` and `data`, with the data section written.
struct DataSection {
  DataSection(List declarations, Value data) : gen(model(std::move(declarations)), data) {
    gen._generate_data_declarations(gen.data_dict);
  }
  GurobiCodeGenerator gen;
  const std::vector<std::string>& lines() const { return gen.gurobi_code_lines; }
  bool has_line(const std::string& line) const {
    for (const std::string& written : lines())
      if (written == line)
        return true;
    return false;
  }
  // The last line that assigns `name`.
  std::string assignment(const std::string& name) const {
    std::string found;
    for (const std::string& written : lines())
      if (written.rfind(name + " = ", 0) == 0)
        found = written;
    return found;
  }
};

// Records what the module logger writes at INFO and above while it lives.
class LogCapture {
public:
  LogCapture() {
    logger().set_level(zendro::LogLevel::Info);
    logger().set_sink([this](zendro::LogLevel level, const std::string&, const std::string& text) {
      if (level == zendro::LogLevel::Info)
        infos.push_back(text);
    });
  }
  ~LogCapture() {
    logger().set_sink(nullptr);
    logger().set_level(zendro::LogLevel::Warning);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> infos;
};

} // namespace solverscript::testing
