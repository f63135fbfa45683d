// Which models each provider offers. Each listing is one short request (a few seconds at
// most), safe on any thread, and fails with a ProviderError whose text says why: a missing
// key ("OPENAI_API_KEY is not set"), an unreachable server, or the provider's own error.
#pragma once

#include <string>
#include <vector>

#include "zendro/genai/provider.hpp"

namespace zendro::genai {

// OpenAI or a compatible server: GET {OPENAI_BASE_URL}/models with OPENAI_API_KEY.
std::vector<std::string> list_openai_models();
// Gemini: the models that can generate content, names without "models/", all pages.
std::vector<std::string> list_gemini_models();
// Ollama at OLLAMA_HOST: the local models' names.
std::vector<std::string> list_ollama_models();

// One provider's listing: the names in the provider's order, or empty with the reason.
struct ProviderModels {
  Provider provider;
  std::vector<std::string> models;
  std::string error; // empty when the listing succeeded
};

// The three listings in the order of kProviders; a failed one is empty and keeps its message.
std::vector<ProviderModels> discover_models();

} // namespace zendro::genai
