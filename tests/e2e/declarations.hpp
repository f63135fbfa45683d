// Read-only view of a parsed model and its data: declarations by name, set elements and
// tuple fields. Knows nothing about how a generator would translate them.
#pragma once

#include <string>
#include <unordered_map>

#include "zendro/values/value.hpp"

namespace e2e {

class Declarations {
public:
  // `model` is the parsed model root, `data` the data dictionary (a dict, or none).
  Declarations(zendro::Value model, const zendro::Value& data);

  const zendro::Value& model() const { return model_; }
  const zendro::Value& declarations() const { return model_["declarations"]; }

  // First declaration of `name`, or nullptr.
  const zendro::Value* find(const std::string& name) const;
  // Data entry of `name` (inline parameter values included), or nullptr.
  const zendro::Value* data(const std::string& name) const;

  bool is_set(const std::string& name) const;
  bool is_variable(const std::string& name) const;
  // Elements of a declared set, in order; tuple-set elements are tuples.
  zendro::List set_elements(const std::string& name) const;
  // Tuple type of a set of tuples, or "" for any other set.
  std::string set_tuple_type(const std::string& name) const;
  // 0-based position of `field` in tuple type `type_name`.
  std::size_t field_position(const std::string& type_name, const std::string& field) const;

private:
  zendro::Value model_;
  zendro::Dict data_;
  std::unordered_map<std::string, const zendro::Value*> first_declaration_;
};

bool is_set_kind(const std::string& type);
bool is_parameter_kind(const std::string& type);

} // namespace e2e
