/*
 * Asks providers for their model names through chat clients made for one request each; the
 * single-provider functions let an error reach the caller, while the combined listing stores it as
 * text.
 */
#include "zendro/genai/model_discovery.hpp"

#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

namespace {

std::vector<std::string> list_models_of(Provider provider) {
  return make_chat_client(provider, "", listing_settings())->list_models();
}

ProviderModels discover(Provider provider) {
  ProviderModels listing{provider, {}, {}};
  // Making the client can throw as well as the request, for example on a missing key, so both sit
  // inside the try.
  try {
    listing.models = list_models_of(provider);
  } catch (const std::exception& error) {
    listing.error = error.what();
  }
  return listing;
}

} // namespace

std::vector<std::string> list_openai_models() {
  return list_models_of(Provider::openai);
}

std::vector<std::string> list_gemini_models() {
  return list_models_of(Provider::google);
}

std::vector<std::string> list_ollama_models() {
  return list_models_of(Provider::ollama);
}

std::vector<ProviderModels> discover_models() {
  std::vector<ProviderModels> listings;
  for (Provider provider : kProviders) {
    listings.push_back(discover(provider));
  }
  return listings;
}

} // namespace zendro::genai
