// OpenAI's chat completions, and any server that speaks the same protocol.
#include "zendro/genai/provider_clients.hpp"

#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/provider_transport.hpp"

namespace zendro::genai {

namespace {

using nlohmann::json;

constexpr const char* kDefaultBaseUrl = "https://api.openai.com/v1";

json message_content(const ChatMessage& message) {
  if (message.images.empty())
    return message.text;
  json parts = json::array();
  parts.push_back({{"type", "text"}, {"text", message.text}});
  for (const ChatImage& image : message.images) {
    const std::string url = "data:" + image.mime_type + ";base64," + base64_encode(image.bytes);
    parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
  }
  return parts;
}

class OpenAIClient : public ChatClient {
public:
  OpenAIClient(std::string model, const ClientSettings& settings)
      : ChatClient(std::move(model)), key_(required_key()),
        base_url_(
            without_trailing_slash(environment_value("OPENAI_BASE_URL").value_or(kDefaultBaseUrl))),
        transport_("OpenAI", key_, settings) {}

  std::string_view provider() const noexcept override { return "openai"; }

  std::string complete(const std::vector<ChatMessage>& messages) override {
    json body{{"model", model()}, {"messages", json::array()}};
    for (const ChatMessage& message : messages)
      body["messages"].push_back({{"role", message.role}, {"content", message_content(message)}});
    const json reply = transport_.post(base_url_ + "/chat/completions", headers(), body);
    return reply_text(reply);
  }

  std::vector<std::string> list_models() override {
    const json reply = transport_.get(base_url_ + "/models", headers());
    std::vector<std::string> names;
    if (!reply.contains("data") || !reply["data"].is_array())
      throw ProviderError("OpenAI sent a model list without \"data\"");
    for (const json& entry : reply["data"]) {
      if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
        names.push_back(entry["id"].get<std::string>());
    }
    return names;
  }

private:
  static std::string required_key() {
    if (auto key = environment_value("OPENAI_API_KEY"))
      return *key;
    throw ProviderError("OPENAI_API_KEY is not set");
  }

  std::vector<std::string> headers() const { return {"Authorization: Bearer " + key_}; }

  static std::string reply_text(const json& reply) {
    const json* content = nullptr;
    if (reply.contains("choices") && reply["choices"].is_array() && !reply["choices"].empty()) {
      const json& choice = reply["choices"][0];
      if (choice.contains("message") && choice["message"].contains("content"))
        content = &choice["message"]["content"];
    }
    if (content == nullptr || !content->is_string())
      throw ProviderError("OpenAI sent a reply without a message");
    return content->get<std::string>();
  }

  std::string key_;
  std::string base_url_;
  ProviderTransport transport_;
};

} // namespace

std::unique_ptr<ChatClient> make_openai_client(std::string model, const ClientSettings& settings) {
  return std::make_unique<OpenAIClient>(std::move(model), settings);
}

} // namespace zendro::genai
