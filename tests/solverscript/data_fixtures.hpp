// Declarations, data and a data-section runner for the data section's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ast_builders.hpp"
#include "solverscript/gurobi_code_generator.hpp"
#include "zendro/values/logger.hpp"

namespace solverscript::testing {

inline Value param(const std::string& id, List dimensions,
                   const std::string& kind = "parameter_external_explicit_indexed") {
  return rec({{"type", kind}, {"name", id}, {"dimensions", list(std::move(dimensions))}});
}
inline Value inline_param(const std::string& id, List dimensions, Value value) {
  return rec({{"type", "parameter_inline_indexed"},
              {"name", id},
              {"dimensions", list(std::move(dimensions))},
              {"value", std::move(value)}});
}
inline Value typed_set_ext(const std::string& id) {
  return rec({{"type", "typed_set_external"}, {"name", id}});
}
inline Value tuple_set_ext(const std::string& id, const std::string& tuple_type) {
  return rec({{"type", "set_of_tuples_external"}, {"name", id}, {"tuple_type", tuple_type}});
}
inline Value tuple_type(const std::string& id, const std::vector<std::string>& fields) {
  List records;
  for (const std::string& field : fields)
    records.push_back(rec({{"name", field}}));
  return rec({{"type", "tuple_type"}, {"name", id}, {"fields", list(std::move(records))}});
}
inline Value tuple_array(const std::string& id, const std::string& type_name,
                         const std::string& index_set) {
  return rec({{"type", "tuple_array_external"},
              {"name", id},
              {"tuple_type", type_name},
              {"index_set", index_set}});
}
inline Value range_no_bounds(const std::string& id) {
  return rec({{"type", "named_range_dimension"}, {"name", id}});
}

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
