#include "zendro/genai/provider_client.hpp"

#include "zendro/genai/provider_clients.hpp"

namespace zendro::genai {

ClientSettings listing_settings() {
  ClientSettings settings;
  settings.limits.connect_timeout = std::chrono::milliseconds(3'000);
  settings.limits.total_timeout = std::chrono::milliseconds(5'000);
  settings.max_attempts = 1;
  return settings;
}

std::unique_ptr<ChatClient> make_chat_client(std::string_view provider, std::string model,
                                             const ClientSettings& settings) {
  if (provider == "openai")
    return make_openai_client(std::move(model), settings);
  if (provider == "google")
    return make_gemini_client(std::move(model), settings);
  if (provider == "ollama")
    return make_ollama_client(std::move(model), settings);
  throw ProviderError("Unknown GenAI provider '" + std::string(provider) +
                      "' (expected openai, google or ollama)");
}

} // namespace zendro::genai
