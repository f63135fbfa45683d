// Google's Gemini API (generateContent).
#include "zendro/genai/provider_clients.hpp"

#include <cctype>

#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/provider_transport.hpp"

namespace zendro::genai {

namespace {

using nlohmann::json;

constexpr const char* kDefaultBaseUrl = "https://generativelanguage.googleapis.com";
// The list of models names each one with this prefix, while complete() takes the bare name and
// writes the prefix into the path itself.
constexpr std::string_view kModelPrefix = "models/";
constexpr int kMaxPages = 50; // a server that keeps sending page tokens is not followed forever

// `text` as one component of a URL path or query.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // isalnum is undefined for negative values, which a plain char above 0x7F can have, and the
    // shifts below need 0 to 255.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      // For example '/' is 0x2F: the high half gives '2' and the low half 'F', so "a/b" becomes
      // "a%2Fb" and stays one path component.
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

// The text part comes first and is present even when the text is empty; the images follow in their
// order.
json message_parts(const ChatMessage& message) {
  json parts = json::array();
  parts.push_back({{"text", message.text}});
  for (const ChatImage& image : message.images) {
    // JSON strings cannot carry raw bytes, so the image goes in as base64 beside its type.
    parts.push_back(
        {{"inline_data", {{"mime_type", image.mime_type}, {"data", base64_encode(image.bytes)}}}});
  }
  return parts;
}

// A model without the list of methods counts as unable, so it is left out of list_models().
bool can_generate_content(const json& model) {
  if (!model.contains("supportedGenerationMethods"))
    return false;
  for (const json& method : model["supportedGenerationMethods"]) {
    if (method == "generateContent")
      return true;
  }
  return false;
}

ProviderEndpoint gemini_endpoint() {
  std::string key = required_key("GEMINI_API_KEY", "GOOGLE_API_KEY");
  // The base URL ends without a slash because the request paths begin with one. The key travels in
  // a header and stays out of the URL.
  return ProviderEndpoint{
      "Gemini", base_url_from("GEMINI_BASE_URL", kDefaultBaseUrl), {"x-goog-api-key: " + key}, key};
}

class GeminiClient : public ChatClient {
public:
  GeminiClient(std::string model, const ClientSettings& settings)
      : ChatClient(std::move(model)), transport_(gemini_endpoint(), settings) {}

  Provider provider() const noexcept override { return Provider::google; }

  std::string complete(const std::vector<ChatMessage>& messages) override {
    const std::string path = "/v1beta/models/" + percent_encode(model()) + ":generateContent";
    return reply_text(transport_.post(path, request_body(messages)));
  }

  std::vector<std::string> list_models() override {
    std::vector<std::string> names;
    std::string page_token;
    int pages = 0;
    do {
      // Counted before the request: 50 pages are read in full, and a token for a 51st raises an
      // error instead of returning a shortened list.
      if (++pages > kMaxPages)
        throw ProviderError("Gemini sent more than " + std::to_string(kMaxPages) +
                            " pages of models");
      std::string path = "/v1beta/models?pageSize=1000";
      if (!page_token.empty())
        path += "&pageToken=" + percent_encode(page_token);
      const json page = transport_.get(path);
      add_generating_models(page, names);
      // A missing, non-string or empty token all become the empty string, which ends the loop.
      page_token = page.contains("nextPageToken") && page["nextPageToken"].is_string()
                       ? page["nextPageToken"].get<std::string>()
                       : std::string();
    } while (!page_token.empty());
    return names;
  }

private:
  // Splits the conversation in two: system messages are joined with blank lines into one
  // instruction, the others keep their order in "contents". System "A", user "B", system "C" gives
  // the instruction "A\n\nC" and one content entry, "B".
  static json request_body(const std::vector<ChatMessage>& messages) {
    json body{{"contents", json::array()}};
    std::string system_text;
    for (const ChatMessage& message : messages) {
      if (message.role == "system") {
        system_text += (system_text.empty() ? "" : "\n\n") + message.text;
        continue;
      }
      // Gemini calls the assistant's side "model"; every other role that gets here is sent as
      // "user".
      const std::string role = message.role == "assistant" ? "model" : "user";
      body["contents"].push_back({{"role", role}, {"parts", message_parts(message)}});
    }
    if (!system_text.empty())
      body["systemInstruction"] = {{"parts", json::array({{{"text", system_text}}})}};
    return body;
  }

  static std::string reply_text(const json& reply) {
    // Operator[] on a const json is undefined for a missing key, so each lookup is preceded by
    // contains().
    if (!reply.contains("candidates") || !reply["candidates"].is_array() ||
        reply["candidates"].empty()) {
      std::string reason = "no candidates";
      // dump() prints a value of any JSON type, so a string reason appears with its quotes.
      if (reply.contains("promptFeedback") && reply["promptFeedback"].contains("blockReason"))
        reason = "blocked: " + reply["promptFeedback"]["blockReason"].dump();
      throw ProviderError("Gemini sent a reply without text (" + reason + ")");
    }
    std::string text;
    // The first candidate alone is read. Its text parts are joined without a separator, and a
    // candidate without parts gives an empty string.
    const json& candidate = reply["candidates"][0];
    if (candidate.contains("content") && candidate["content"].contains("parts")) {
      for (const json& part : candidate["content"]["parts"]) {
        if (part.contains("text") && part["text"].is_string())
          text += part["text"].get<std::string>();
      }
    }
    return text;
  }

  static void add_generating_models(const json& page, std::vector<std::string>& names) {
    if (!page.contains("models"))
      return;
    for (const json& model : page["models"]) {
      if (!model.contains("name") || !model["name"].is_string() || !can_generate_content(model))
        continue;
      std::string name = model["name"].get<std::string>();
      // With the prefix left on, complete() would ask for "models/models%2F..." since
      // percent_encode escapes the slash.
      if (name.starts_with(kModelPrefix))
        name.erase(0, kModelPrefix.size());
      names.push_back(std::move(name));
    }
  }

  ProviderTransport transport_;
};

} // namespace

std::unique_ptr<ChatClient> make_gemini_client(std::string model, const ClientSettings& settings) {
  return std::make_unique<GeminiClient>(std::move(model), settings);
}

} // namespace zendro::genai
