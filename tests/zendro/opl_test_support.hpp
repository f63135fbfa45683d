// Helpers shared by the lexer and parser tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zendro/posix/text_file.hpp"
#include "zendro/values/value.hpp"

namespace opl_test {

inline std::filesystem::path models_dir() {
  return std::filesystem::path(KELVANE_MODELS_DIR);
}

inline std::string read_text(const std::filesystem::path& path) {
  return zendro::read_text_file(path);
}

// Equal values of equal kinds (1, 1.0 and True differ), dict keys in any order.
inline ::testing::AssertionResult same_tree(const zendro::Value& actual,
                                            const zendro::Value& expected,
                                            const std::string& path = "$") {
  using zendro::Value;
  // The kinds are compared first, so from here on a question asked of actual, such as is_dict, is
  // answered for expected as well.
  if (actual.kind() != expected.kind()) {
    return ::testing::AssertionFailure()
           << path << ": " << actual.repr() << " is not " << expected.repr();
  }
  if (actual.is_dict()) {
    if (actual.size() != expected.size()) {
      return ::testing::AssertionFailure()
             << path << ": keys differ: " << actual.repr() << " vs " << expected.repr();
    }
    // Both dicts have the same size here and a dict holds a key once, so finding each expected key
    // in actual also rules out extra keys in actual.
    for (const auto& [key, value] : expected.as_dict()) {
      const Value* other = actual.find(key);
      if (!other)
        return ::testing::AssertionFailure() << path << ": missing key " << key.repr();
      // The path grows by one step for each level, so a mismatch in the third item of the list
      // under key a is reported as "$.a[2]: ...".
      auto result = same_tree(*other, value, path + "." + key.str());
      if (!result)
        return result;
    }
    return ::testing::AssertionSuccess();
  }
  if (actual.is_sequence()) {
    if (actual.size() != expected.size()) {
      return ::testing::AssertionFailure()
             << path << ": lengths differ: " << actual.repr() << " vs " << expected.repr();
    }
    for (std::size_t k = 0; k < actual.size(); ++k) {
      auto result =
          same_tree(actual.items()[k], expected.items()[k], path + "[" + std::to_string(k) + "]");
      if (!result)
        return result;
    }
    return ::testing::AssertionSuccess();
  }
  if (actual == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << path << ": " << actual.repr() << " is not " << expected.repr();
}

// No container appears twice in the tree, and every sum has a node_id of its own.
inline ::testing::AssertionResult well_formed(const zendro::Value& tree) {
  std::set<const void*> seen;
  std::set<std::int64_t> node_ids;
  std::string problem;
  // A lambda cannot call itself by name, so the walk receives itself as self and hands it on at
  // each call.
  const auto walk = [&](const auto& self, const zendro::Value& node) -> void {
    // Once a problem is noted, the remaining calls return at once, so the message tells of the
    // first one met. Scalars and tuples end the descent here.
    if (!problem.empty() || !(node.is_dict() || node.is_list()))
      return;
    // The insert fails when this address was met before, as when one dict hangs under two keys.
    // The early return also keeps a cycle from recursing without end.
    if (!seen.insert(node.identity()).second) {
      problem = "shared subtree " + node.repr();
      return;
    }
    if (node.is_list()) {
      for (const auto& item : node.items())
        self(self, item);
      return;
    }
    const zendro::Value type = node.get("type");
    if (type == zendro::Value("sum")) {
      const zendro::Value id = node.get("node_id");
      // The order matters: as_int is reached only for an int, and the insert then fails for an id
      // that another sum has already taken. Nodes of other types need no node_id.
      if (!id.is_int() || !node_ids.insert(id.as_int()).second) {
        problem = "sum without a node_id of its own: " + node.repr();
        return;
      }
    }
    for (const auto& [key, value] : node.as_dict())
      self(self, value);
  };
  walk(walk, tree);
  if (problem.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem;
}

} // namespace opl_test
