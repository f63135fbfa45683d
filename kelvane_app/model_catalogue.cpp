#include "kelvane_app/model_catalogue.hpp"

#include <algorithm>

namespace kelvane {

const std::vector<std::string>& ProviderModels::of(const std::string& provider_key) const {
  static const std::vector<std::string> none;
  auto found = models.find(provider_key);
  return found == models.end() ? none : found->second;
}

bool ProviderModels::has_models() const {
  return std::any_of(models.begin(), models.end(),
                     [](const auto& entry) { return !entry.second.empty(); });
}

bool ProviderModels::lists(const std::string& provider_key, const std::string& model_name) const {
  const auto& names = of(provider_key);
  return std::find(names.begin(), names.end(), model_name) != names.end();
}

ProviderModels discover_provider_models(const ModelListers& listers) {
  ProviderModels found;
  for (const Provider& provider : kGenaiProviders) {
    auto& names = found.models[provider.key];
    auto lister = listers.find(provider.key);
    if (lister == listers.end() || !lister->second) {
      found.failures[provider.key] = "no model listing";
      continue;
    }
    try {
      names = lister->second();
    } catch (const std::exception& error) {
      found.failures[provider.key] = error.what();
    } catch (...) {
      found.failures[provider.key] = "unknown error";
    }
  }
  return found;
}

std::string model_selection_key(const std::string& provider_key, const std::string& model_name) {
  return provider_key + "|" + model_name;
}

} // namespace kelvane
