// Clients of the three language-model providers. Each reads its server and key from the
// environment when it is made:
//   openai: OPENAI_API_KEY (bearer token), OPENAI_BASE_URL (up to and including "/v1";
//           default https://api.openai.com/v1)
//   google: GEMINI_API_KEY or GOOGLE_API_KEY (header x-goog-api-key), GEMINI_BASE_URL
//           (default https://generativelanguage.googleapis.com)
//   ollama: OLLAMA_HOST ("host:port" means http://host:port; default http://127.0.0.1:11434)
// A 429 or 5xx answer is retried a few times with growing pauses. Every error is a
// ProviderError whose text is free of keys.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/http_client.hpp"
#include "zendro/genai/provider.hpp"

namespace zendro::genai {

class ProviderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ChatImage {
  std::string path;
  std::string mime_type; // "image/png", ...
  std::string bytes;
};

struct ChatMessage {
  std::string role; // "system", "user" or "assistant"
  std::string text;
  std::vector<ChatImage> images;
};

struct ClientSettings {
  HttpLimits limits;
  int max_attempts = 4; // one request and up to three retries on 429 and 5xx
  std::chrono::milliseconds first_backoff{1'000}; // doubled after every retry
};

// The settings of a model listing: a short time-out, so that an unreachable provider
// answers quickly.
ClientSettings listing_settings();

class ChatClient {
public:
  virtual ~ChatClient() = default;
  virtual Provider provider() const noexcept = 0;
  const std::string& model() const noexcept { return model_; }

  // The assistant's reply text to the conversation.
  virtual std::string complete(const std::vector<ChatMessage>& messages) = 0;
  // The names of the offered models, in the provider's order.
  virtual std::vector<std::string> list_models() = 0;

protected:
  explicit ChatClient(std::string model) : model_(std::move(model)) {}

private:
  std::string model_;
};

// The provider a name stands for. Throws ProviderError for any other name.
Provider provider_of(std::string_view name);

// The client of `provider` for `model`. Throws ProviderError for a missing key
// ("OPENAI_API_KEY is not set").
std::unique_ptr<ChatClient> make_chat_client(Provider provider, std::string model,
                                             const ClientSettings& settings = {});

} // namespace zendro::genai
