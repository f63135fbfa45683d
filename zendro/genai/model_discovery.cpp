#include "zendro/genai/model_discovery.hpp"

#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

namespace {

std::vector<std::string> list_models_of(std::string_view provider) {
  return make_chat_client(provider, "", listing_settings())->list_models();
}

ProviderModels discover(std::string provider, std::vector<std::string> (*list)()) {
  ProviderModels listing{std::move(provider), {}, {}};
  try {
    listing.models = list();
  } catch (const std::exception& error) {
    listing.error = error.what();
  }
  return listing;
}

} // namespace

std::vector<std::string> list_openai_models() {
  return list_models_of("openai");
}

std::vector<std::string> list_gemini_models() {
  return list_models_of("google");
}

std::vector<std::string> list_ollama_models() {
  return list_models_of("ollama");
}

std::vector<ProviderModels> discover_models() {
  return {discover("openai", &list_openai_models), discover("google", &list_gemini_models),
          discover("ollama", &list_ollama_models)};
}

} // namespace zendro::genai
