// A local or remote Ollama server (/api/chat, /api/tags).
#include "zendro/genai/provider_clients.hpp"

#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/provider_transport.hpp"

namespace zendro::genai {

namespace {

using nlohmann::json;

// OLLAMA_HOST read as the Ollama client reads it: an optional scheme (http when missing),
// host and port (127.0.0.1 and 11434, or 80/443 with an explicit scheme), an optional path.
std::string ollama_base_url() {
  const std::string value = environment_value("OLLAMA_HOST").value_or("");
  std::string scheme = "http";
  std::string default_port = "11434";
  std::string rest = value;
  if (const std::size_t at = value.find("://"); at != std::string::npos) {
    scheme = value.substr(0, at);
    rest = value.substr(at + 3);
    default_port = scheme == "https" ? "443" : "80";
  }
  std::string path;
  // The path has to be cut off before the port is looked for, since a colon in the path would
  // otherwise be taken for the one before the port.
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    path = without_trailing_slash(rest.substr(slash));
    rest.erase(slash);
  }
  const std::size_t colon = rest.rfind(':');
  // A colon with a ']' after it belongs to a bracketed IPv6 address: [::1] has no port and gets
  // the default, while [::1]:8080 is split at its last colon.
  const bool has_port = colon != std::string::npos && rest.find(']', colon) == std::string::npos;
  std::string host = has_port ? rest.substr(0, colon) : rest;
  const std::string port = has_port ? rest.substr(colon + 1) : default_port;
  // A value such as :8080 gives only a port and so means this machine.
  if (host.empty())
    host = "127.0.0.1";
  return scheme + "://" + host + ":" + port + path;
}

class OllamaClient : public ChatClient {
public:
  OllamaClient(std::string model, const ClientSettings& settings)
      : ChatClient(std::move(model)),
        transport_(ProviderEndpoint{"Ollama", ollama_base_url(), {}, {}}, settings) {}

  Provider provider() const noexcept override { return Provider::ollama; }

  std::string complete(const std::vector<ChatMessage>& messages) override {
    // Ollama streams its reply as a series of JSON objects unless told not to, and the transport
    // parses the body as one JSON value.
    json body{{"model", model()}, {"messages", json::array()}, {"stream", false}};
    for (const ChatMessage& message : messages)
      body["messages"].push_back(chat_message(message));
    return transport_.message_text(transport_.post("/api/chat", body), "/message/content");
  }

  std::vector<std::string> list_models() override {
    return transport_.listed_names(transport_.get("/api/tags"), "models", "name");
  }

private:
  static json chat_message(const ChatMessage& message) {
    json entry{{"role", message.role}, {"content", message.text}};
    if (!message.images.empty()) {
      // Ollama takes images as bare base64 strings beside the text, without a MIME type, so the
      // order of the list is all that tells them apart.
      entry["images"] = json::array();
      for (const ChatImage& image : message.images)
        entry["images"].push_back(base64_encode(image.bytes));
    }
    return entry;
  }

  ProviderTransport transport_;
};

} // namespace

std::unique_ptr<ChatClient> make_ollama_client(std::string model, const ClientSettings& settings) {
  return std::make_unique<OllamaClient>(std::move(model), settings);
}

} // namespace zendro::genai
