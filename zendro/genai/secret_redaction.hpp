// Keeping provider keys out of every text that leaves a provider client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zendro::genai {

inline constexpr std::string_view kRedacted = "[redacted]";

// `text` with every occurrence of the given secrets, and anything shaped like a provider key
// ("sk-...", "AIza...", a bearer token), replaced by "[redacted]".
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);

// The provider keys set in the environment (OPENAI_API_KEY, GEMINI_API_KEY, GOOGLE_API_KEY).
std::vector<std::string> environment_secrets();

// redact_secrets with the keys of the environment.
std::string redact(std::string_view text);

} // namespace zendro::genai
