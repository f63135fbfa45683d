// OpenAI's chat completions, and any server that speaks the same protocol.
#include "zendro/genai/provider_clients.hpp"

#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/provider_transport.hpp"

namespace zendro::genai {

namespace {

using nlohmann::json;

// The version belongs to the base because the client appends only /chat/completions and /models.
constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";

json message_content(const ChatMessage& message) {
  // A message without images stays a plain string; one with images becomes a list of parts, the
  // text first and then the images in their order.
  if (message.images.empty())
    return message.text;
  json parts = json::array();
  parts.push_back({{"type", "text"}, {"text", message.text}});
  for (const ChatImage& image : message.images) {
    // The image travels inside the request as a data URL, for example data:image/png;base64,
    // followed by the encoded bytes, so the server has nothing to fetch.
    const std::string url = "data:" + image.mime_type + ";base64," + base64_encode(image.bytes);
    parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
  }
  return parts;
}

ProviderEndpoint openai_endpoint() {
  // A missing key throws here, while the client is being constructed, so no client exists without
  // one. The key is handed over twice: in the header that authenticates, and alone so that the
  // transport can remove it from error texts.
  std::string key = required_key("OPENAI_API_KEY");
  return ProviderEndpoint{"OpenAI",
                          base_url_from("OPENAI_BASE_URL", kDefaultBaseUrl),
                          {"Authorization: Bearer " + key},
                          key};
}

class OpenAIClient : public ChatClient {
public:
  OpenAIClient(std::string model, const ClientSettings& settings)
      : ChatClient(std::move(model)), transport_(openai_endpoint(), settings) {}

  Provider provider() const noexcept override { return Provider::openai; }

  std::string complete(const std::vector<ChatMessage>& messages) override {
    json body{{"model", model()}, {"messages", json::array()}};
    for (const ChatMessage& message : messages)
      body["messages"].push_back({{"role", message.role}, {"content", message_content(message)}});
    return transport_.message_text(transport_.post("/chat/completions", body),
                                   "/choices/0/message/content");
  }

  std::vector<std::string> list_models() override {
    return transport_.listed_names(transport_.get("/models"), "data", "id");
  }

private:
  ProviderTransport transport_;
};

} // namespace

std::unique_ptr<ChatClient> make_openai_client(std::string model, const ClientSettings& settings) {
  return std::make_unique<OpenAIClient>(std::move(model), settings);
}

} // namespace zendro::genai
