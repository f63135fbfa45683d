// The makers of the three provider clients (see provider_client.hpp).
#pragma once

#include <memory>
#include <string>

#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

std::unique_ptr<ChatClient> make_openai_client(std::string model, const ClientSettings& settings);
std::unique_ptr<ChatClient> make_gemini_client(std::string model, const ClientSettings& settings);
std::unique_ptr<ChatClient> make_ollama_client(std::string model, const ClientSettings& settings);

} // namespace zendro::genai
