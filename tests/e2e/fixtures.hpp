// The model fixtures of tests/models: each folder has a manifest.json listing its models,
// their data files and the expected status and objective.
#pragma once

#include <string>

#include "zendro/values/value.hpp"

namespace e2e {

struct ModelFixture {
  std::string name;
  zendro::Value entry; // the manifest entry
  zendro::Value model; // the parsed model
  zendro::Value data;  // the parsed data, or none for a model without data
};

std::string read_text(const std::string& path);
// Entries of tests/models/<folder>/manifest.json.
zendro::List manifest_entries(const std::string& folder);
// Parses the entry's model and data files.
ModelFixture load_fixture(const std::string& folder, const zendro::Value& entry);
// Objectives agree within 1e-6 relative, 1e-9 absolute.
bool same_objective(double actual, double expected);

} // namespace e2e
