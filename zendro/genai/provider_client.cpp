/*
 * Turns a provider or its name into a client by calling that provider's own maker, and sets the
 * short limits for model listings.
 */
#include "zendro/genai/provider_client.hpp"

#include "zendro/genai/provider_clients.hpp"

namespace zendro::genai {

ClientSettings listing_settings() {
  ClientSettings settings;
  settings.limits.connect_timeout = std::chrono::milliseconds(3'000);
  settings.limits.total_timeout = std::chrono::milliseconds(5'000);
  // With a single attempt, a 429 or 5xx answer is reported at once instead of after backoff
  // pauses.
  settings.max_attempts = 1;
  return settings;
}

Provider provider_of(std::string_view name) {
  if (const std::optional<Provider> provider = parse_provider(name))
    return *provider;
  throw ProviderError("Unknown GenAI provider '" + std::string(name) +
                      "' (expected openai, google or ollama)");
}

std::unique_ptr<ChatClient> make_chat_client(Provider provider, std::string model,
                                             const ClientSettings& settings) {
  switch (provider) {
  case Provider::openai:
    return make_openai_client(std::move(model), settings);
  case Provider::google:
    return make_gemini_client(std::move(model), settings);
  case Provider::ollama:
    return make_ollama_client(std::move(model), settings);
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast.
  throw ProviderError("Unknown GenAI provider");
}

} // namespace zendro::genai
