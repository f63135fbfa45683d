// Keeping provider keys out of every text that leaves a provider client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zendro::genai {

inline constexpr std::string_view kRedacted = "[redacted]";

// The shortest key value that is searched for in text. Shorter keys are the placeholders that
// local OpenAI-compatible servers take ("x", "none", "EMPTY"): they guard nothing, and they
// occur inside ordinary words ("x" in "maximize"). Every hosted provider's key is far longer.
inline constexpr std::size_t kShortestSearchedKey = 16;

// What is shown, logged or stored about a request (errors, progress lines, log records):
// `text` with every occurrence of the given secrets, and anything shaped like a provider key
// ("sk-...", "AIza...", a bearer token) that starts a word, replaced by "[redacted]".
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);

// What the user asked for (a provider's reply, which becomes the model, the data or the
// answer): `text` with only the given secrets themselves replaced. Text that merely looks
// like a key stays as the provider wrote it.
std::string redact_secret_values(std::string_view text, const std::vector<std::string>& secrets);

// The provider keys set in the environment (OPENAI_API_KEY, GEMINI_API_KEY, GOOGLE_API_KEY).
std::vector<std::string> environment_secrets();

// redact_secrets with the keys of the environment.
std::string redact(std::string_view text);

// redact_secret_values with the keys of the environment.
std::string redact_reply(std::string_view text);

} // namespace zendro::genai
