/*
 * Turns a fixture folder into parsed models: the folder name is resolved under the models
 * directory fixed at build time, the manifest there is decoded into entries, and the file names
 * inside an entry are read relative to that same folder. Nothing is cached, so loading an entry
 * again parses its files again.
 */
#include "tests/e2e/fixtures.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zendro/opl/opl_data_parser.hpp"
#include "zendro/opl/opl_parser.hpp"
#include "zendro/posix/text_file.hpp"
#include "zendro/values/value_codec.hpp"

namespace e2e {

using zendro::Value;

namespace {

std::string folder_path(const std::string& folder) {
  return std::string(KELVANE_MODELS_DIR) + "/" + folder + "/";
}

} // namespace

std::string read_text(const std::string& path) {
  return zendro::read_text_file(path);
}

zendro::List manifest_entries(const std::string& folder) {
  return zendro::decode(read_text(folder_path(folder) + "manifest.json"))["fixtures"].items();
}

ModelFixture load_fixture(const std::string& folder, const Value& entry) {
  const std::string base = folder_path(folder);
  ModelFixture fixture{entry["name"].as_str(), entry,
                       zendro::parse_model(read_text(base + entry["model"].as_str())), Value()};
  if (!entry["data"].is_none()) {
    fixture.data = zendro::parse_data(read_text(base + entry["data"].as_str()));
  }
  return fixture;
}

bool same_objective(double actual, double expected) {
  // For an expected 200 the margin is 2e-4; at an expected 0 the relative part vanishes and the
  // 1e-9 floor decides.
  return std::fabs(actual - expected) <= std::max(1e-9, 1e-6 * std::fabs(expected));
}

} // namespace e2e
