// The assistant's providers, the models each one lists, and discovery of them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/provider.hpp"

namespace kelvane {

using zendro::genai::Provider;

// The provider's cascade in the GenAI menu and its name in log lines.
constexpr std::string_view provider_label(Provider provider) {
  switch (provider) {
  case Provider::openai:
    return "OpenAI";
  case Provider::google:
    return "Gemini";
  case Provider::ollama:
    return "Ollama";
  }
  return {};
}

// A provider's listing: its model names in the provider's order; throws when it cannot list.
using ModelLister = std::function<std::vector<std::string>()>;
// One listing per provider.
using ModelListers = std::map<Provider, ModelLister>;

// The model catalogue: the models each provider listed, and why a listing failed.
struct ProviderModels {
  std::map<Provider, std::vector<std::string>> models;
  std::map<Provider, std::string> failures;

  const std::vector<std::string>& of(Provider provider) const;
  bool has_models() const;
  bool lists(Provider provider, const std::string& model_name) const;
};

// Asks every provider in turn, in the order of zendro::genai::kProviders; a failed or missing
// listing leaves its provider empty and records why. Runs on the discovery thread.
ProviderModels discover_provider_models(const ModelListers& listers);

// The model selection key: provider name, "|", model name.
std::string model_selection_key(std::string_view provider_key, const std::string& model_name);
std::string model_selection_key(Provider provider, const std::string& model_name);

} // namespace kelvane
