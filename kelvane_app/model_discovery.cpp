// Model discovery: the providers are asked on a thread of their own at start; the catalogue
// reaches the GenAI menu on the Tk thread.
#include "kelvane_app/zezozo.hpp"

#include "zendro/genai/model_discovery.hpp"

#include <thread>

namespace kelvane {

ModelListers toolkit_model_listers() {
  return {{Provider::openai, zendro::genai::list_openai_models},
          {Provider::google, zendro::genai::list_gemini_models},
          {Provider::ollama, zendro::genai::list_ollama_models}};
}

void ZEZOZO::_build_genai_model_menus_async() {
  if (_genai_loading) {
    return;
  }
  _genai_loading = true;
  _show_genai_loading_menu();
  _set_genai_cascade_state("normal");
  std::thread([listers = model_listers_, poster = interp_.poster(), this] {
    ProviderModels found = discover_provider_models(listers);
    poster.post([this, found = std::move(found)] { _on_genai_models_discovered(found); });
  }).detach();
}

void ZEZOZO::_on_genai_models_discovered(const ProviderModels& provider_models) {
  _genai_loading = false;
  for (Provider provider : zendro::genai::kProviders) {
    auto failure = provider_models.failures.find(provider);
    if (failure != provider_models.failures.end()) {
      logger_.warning("Model discovery: " + std::string(provider_label(provider)) + ": " +
                      failure->second);
    }
  }
  _populate_genai_model_menus(provider_models);
}

} // namespace kelvane
