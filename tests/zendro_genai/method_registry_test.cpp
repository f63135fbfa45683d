/*
 * Checks the table of methods and the lookup by key, then calls each method with options that name
 * no usable model or provider. The lookup must give one module object per key and refuse a key
 * that is not in the table. The failing calls run against a fake server with nothing scripted,
 * inside a temporary folder, so that an empty request log and absent target files show the options
 * were rejected first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fake_provider.hpp"
#include "zendro/genai/method_registry.hpp"
#include "zendro/genai/provider_client.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro::genai {
namespace {

// Comparing the whole vector pins the number of methods and their order as well as the names. A
// new method therefore has to be added here at its place in the menu.
TEST(MethodRegistry, HoldsTheSevenMethodsInMenuOrderDefaultFirst) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Vorgate", "zendro_generative"},
      {"Standard", "zendro_standard"},
      {"Chain of Thought", "zendro_chain_of_thought"},
      {"Tree of Thoughts", "zendro_tree_of_thoughts"},
      {"Quiller", "zendro_quiller"},
      {"Chain of Experts", "zendro_chain_of_experts"},
      {"Reflexion", "zendro_reflexion"},
  };
  std::vector<std::pair<std::string, std::string>> table;
  // Holds addresses: two keys that shared one module would leave fewer than seven entries.
  std::set<const MethodModule*> modules;
  for (const MethodEntry& entry : method_table()) {
    table.emplace_back(entry.label, entry.key);
    const MethodModule& module = import_method_module(entry.key);
    EXPECT_EQ(module.key(), entry.key);
    EXPECT_EQ(module.label(), entry.label);
    EXPECT_EQ(module.name(), "zendro.genai." + std::string(entry.key));
    modules.insert(&module);
  }
  EXPECT_EQ(table, expected);
  EXPECT_EQ(modules.size(), 7u) << "every key has a module of its own";
  // Compares addresses, so the default must be the very object the lookup returns and not an equal
  // copy.
  EXPECT_EQ(&default_method_module(), &import_method_module("zendro_generative"));
}

// The lookup is an exact match: a key that differs in case, looks like a relative path or names
// something other than a method is refused, and the message repeats it as given.
TEST(MethodRegistry, UnknownKeysAreNeverResolvedAsPaths) {
  for (const std::string key : {"", "zendro_Standard", "../../lib/evil", "model_discovery"}) {
    try {
      import_method_module(key);
      FAIL() << key;
    } catch (const UnknownMethodError& error) {
      EXPECT_EQ(std::string(error.what()), "No module named 'zendro.genai." + key + "'");
    }
  }
}

// The call forms fail at once without a chosen model, before any request or file.
TEST(MethodRegistry, CallsWithoutAChosenModelFailAndSendNothing) {
  // The server comes first because the environment is set from its port. Nothing is queued, since
  // no request is expected.
  testing::FakeProviderServer server;
  testing::ProviderEnvironment environment(server);
  TempFolder folder("genai-unselected");
  const std::string model_path = (folder.path() / "m.mod").string();
  const std::string data_path = (folder.path() / "d.dat").string();
  // Each row counts as no choice: neither model nor provider, a model without a provider, and an
  // empty model name with a valid provider.
  const std::vector<CallOptions> unselected{
      CallOptions{std::nullopt, std::nullopt, {}},
      CallOptions{std::string("gpt"), std::nullopt, {}},
      CallOptions{std::string(""), std::string("openai"), {}},
  };
  for (const MethodEntry& entry : method_table()) {
    const MethodModule& module = import_method_module(entry.key);
    for (const CallOptions& options : unselected) {
      try {
        module.generative_solve(PromptInput{"a problem", {}}, model_path, data_path, options);
        FAIL() << entry.key;
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "No GenAI model selected.");
      }
      // The two files do not exist at this point, so the exception type also shows that the
      // options are tested before the files are read.
      EXPECT_THROW(
          module.generative_feedback(PromptInput{"explain", {}}, model_path, data_path, options),
          std::invalid_argument);
    }
  }
  // Checked after the loops, so one stray request or file from any method and any row fails the
  // test.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(model_path));
  EXPECT_FALSE(std::filesystem::exists(data_path));
}

// A provider name that names no provider fails the call before any request or file.
TEST(MethodRegistry, CallsWithAnUnknownProviderFailAndSendNothing) {
  testing::FakeProviderServer server;
  testing::ProviderEnvironment environment(server);
  TempFolder folder("genai-unknown-provider");
  const std::string model_path = (folder.path() / "m.mod").string();
  const std::string data_path = (folder.path() / "d.dat").string();
  // Provider names are case-sensitive: "OpenAI" differs from the accepted "openai" in case alone
  // and is still refused.
  const CallOptions options{std::string("gpt"), std::string("OpenAI"), {}};
  const std::string expected =
      "Unknown GenAI provider 'OpenAI' (expected openai, google or ollama)";
  for (const MethodEntry& entry : method_table()) {
    const MethodModule& module = import_method_module(entry.key);
    try {
      module.generative_solve(PromptInput{"a problem", {}}, model_path, data_path, options);
      FAIL() << entry.key;
    } catch (const ProviderError& error) {
      // The expected text is a std::string, so this compares characters and not pointers.
      EXPECT_EQ(error.what(), expected) << entry.key;
    }
    EXPECT_THROW(
        module.generative_feedback(PromptInput{"explain", {}}, model_path, data_path, options),
        ProviderError);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(model_path));
  EXPECT_FALSE(std::filesystem::exists(data_path));
}

} // namespace
} // namespace zendro::genai
