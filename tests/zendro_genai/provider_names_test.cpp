/*
 * Checks that provider names and enum values map to each other both ways, in the fixed order of
 * kProviders, and that near misses are refused.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {
namespace {

using namespace std::string_literals;

TEST(ProviderNames, EachProviderHasItsNameAndIsFoundByIt) {
  const std::pair<Provider, std::string_view> expected[] = {
      {Provider::openai, "openai"},
      {Provider::google, "google"},
      {Provider::ollama, "ollama"},
  };
  // Keeps the index into expected within range below, and fails when a provider is added without a
  // row here.
  ASSERT_EQ(std::size(expected), kProviders.size());
  for (std::size_t i = 0; i < kProviders.size(); ++i) {
    const auto& [provider, name] = expected[i];
    EXPECT_EQ(kProviders[i], provider) << "the order of asking and showing";
    EXPECT_EQ(provider_name(provider), name);
    EXPECT_EQ(parse_provider(name), provider) << name;
    EXPECT_EQ(provider_of(name), provider) << name;
  }
}

// Both lookups must refuse the same names, parse_provider with nullopt and provider_of with an
// exception. Case, spaces and line ends all count.
TEST(ProviderNames, OnlyTheExactNamesAreProviders) {
  // The s suffix keeps the NUL characters in the strings; without it "openai\0" would be the valid
  // name "openai".
  const std::string rejected[] = {
      "",         "OpenAI",  "openai ",    " openai",   "Google",    "gemini",    "Ollama",
      "ollama\n", "open ai", "openai|gpt", "\0openai"s, "openai\0"s, "oll\0ama"s,
  };
  for (const std::string& name : rejected) {
    EXPECT_EQ(parse_provider(name), std::nullopt) << name;
    try {
      provider_of(name);
      FAIL() << name;
    } catch (const ProviderError& error) {
      // what() is a C string: a name with a NUL shows up to it.
      const std::string message =
          "Unknown GenAI provider '" + name + "' (expected openai, google or ollama)";
      EXPECT_STREQ(error.what(), message.c_str());
    }
  }
}

} // namespace
} // namespace zendro::genai
