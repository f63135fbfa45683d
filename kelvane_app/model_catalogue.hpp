// The assistant's providers, the models each one lists, and discovery of them.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct Provider {
  const char* key;
  const char* label;
};

// In this order the providers are asked, shown and chosen from.
inline constexpr std::array<Provider, 3> kGenaiProviders{{
    {"openai", "OpenAI"},
    {"google", "Gemini"},
    {"ollama", "Ollama"},
}};

// A provider's listing: its model names in the provider's order; throws when it cannot list.
using ModelLister = std::function<std::vector<std::string>()>;
// One listing per provider key.
using ModelListers = std::map<std::string, ModelLister>;

// The model catalogue: the models each provider listed, and why a listing failed.
struct ProviderModels {
  std::map<std::string, std::vector<std::string>> models;
  std::map<std::string, std::string> failures;

  const std::vector<std::string>& of(const std::string& provider_key) const;
  bool has_models() const;
  bool lists(const std::string& provider_key, const std::string& model_name) const;
};

// Asks every provider in turn; a failed or missing listing leaves its provider empty and
// records why. Runs on the discovery thread.
ProviderModels discover_provider_models(const ModelListers& listers);

// The model selection key: provider key, "|", model name.
std::string model_selection_key(const std::string& provider_key, const std::string& model_name);

} // namespace kelvane
