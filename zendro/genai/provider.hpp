// The assistant's language-model providers. A provider's name is what the settings file, the
// GenAI menu's selection, the method modules' `llm_provider` and the progress lines use.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zendro::genai {

// openai: OpenAI or a compatible server; google: Gemini; ollama: a local Ollama.
enum class Provider { openai, google, ollama };

// In this order the providers are asked, shown and chosen from.
constexpr std::array<Provider, 3> kProviders{Provider::openai, Provider::google, Provider::ollama};

constexpr std::string_view provider_name(Provider provider) {
  switch (provider) {
  case Provider::openai:
    return "openai";
  case Provider::google:
    return "google";
  case Provider::ollama:
    return "ollama";
  }
  return {};
}

// The provider a name stands for; none for any other name.
constexpr std::optional<Provider> parse_provider(std::string_view name) {
  for (Provider provider : kProviders) {
    if (provider_name(provider) == name) {
      return provider;
    }
  }
  return std::nullopt;
}

} // namespace zendro::genai
