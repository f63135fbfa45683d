/*
 * Collects the model names of each provider and answers questions about the result. Discovery asks
 * the listers one after another and records either names or the reason for a failure, so one
 * failing provider does not stop the rest. Lookups treat an unknown provider like one without
 * models.
 */
#include "kelvane_app/model_catalogue.hpp"

#include <algorithm>

namespace kelvane {

// The shared empty vector lets a missing provider be answered by reference too.
const std::vector<std::string>& ProviderModels::of(Provider provider) const {
  static const std::vector<std::string> none;
  auto found = models.find(provider);
  return found == models.end() ? none : found->second;
}

bool ProviderModels::has_models() const {
  return std::any_of(models.begin(), models.end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

bool ProviderModels::lists(Provider provider, const std::string& model_name) const {
  const auto& names = of(provider);
  return std::find(names.begin(), names.end(), model_name) != names.end();
}

ProviderModels discover_provider_models(const ModelListers& listers) {
  ProviderModels found;
  for (Provider provider : zendro::genai::kProviders) {
    // Creates the entry before asking, so a provider that fails is still present, with an empty
    // list.
    auto& names = found.models[provider];
    auto lister = listers.find(provider);
    if (lister == listers.end() || !lister->second) {
      found.failures[provider] = "no model listing";
      continue;
    }
    try {
      names = lister->second();
    } catch (const std::exception& error) {
      found.failures[provider] = error.what();
    } catch (...) {
      found.failures[provider] = "unknown error";
    }
  }
  return found;
}

// Provider "p" and model "m" give "p|m".
std::string model_selection_key(std::string_view provider_key, const std::string& model_name) {
  return std::string(provider_key) + "|" + model_name;
}

std::string model_selection_key(Provider provider, const std::string& model_name) {
  return model_selection_key(zendro::genai::provider_name(provider), model_name);
}

} // namespace kelvane
