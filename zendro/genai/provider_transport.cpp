#include "zendro/genai/provider_transport.hpp"

#include <cstdlib>
#include <thread>

#include "zendro/genai/secret_redaction.hpp"

namespace zendro::genai {

namespace {

constexpr std::size_t kExcerptLength = 300;

bool is_retried_status(long status) {
  return status == 429 || (status >= 500 && status < 600);
}

std::string excerpt(std::string_view text) {
  if (text.size() <= kExcerptLength)
    return std::string(text);
  return std::string(text.substr(0, kExcerptLength)) + "...";
}

// The provider's own error text: {"error": {"message": ...}} (OpenAI, Gemini) or
// {"error": "..."} (Ollama); else the start of the body.
std::string provider_message(const std::string& body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_object() && parsed.contains("error")) {
    const nlohmann::json& error = parsed["error"];
    if (error.is_string())
      return error.get<std::string>();
    if (error.is_object() && error.contains("message") && error["message"].is_string())
      return error["message"].get<std::string>();
  }
  return excerpt(body);
}

} // namespace

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0')
    return std::nullopt;
  return std::string(value);
}

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

nlohmann::json ProviderTransport::get(const std::string& url, std::vector<std::string> headers) {
  return exchange(HttpRequest{"GET", url, std::move(headers), {}});
}

nlohmann::json ProviderTransport::post(const std::string& url, std::vector<std::string> headers,
                                       const nlohmann::json& body) {
  headers.emplace_back("Content-Type: application/json");
  return exchange(HttpRequest{"POST", url, std::move(headers), body.dump()});
}

nlohmann::json ProviderTransport::exchange(HttpRequest request) {
  const HttpResponse response = send_with_retries(request);
  if (response.status < 200 || response.status >= 300)
    fail("answered " + std::to_string(response.status) + ": " + provider_message(response.body));
  nlohmann::json parsed = nlohmann::json::parse(response.body, nullptr, false);
  if (parsed.is_discarded())
    fail("sent an answer that is not JSON: " + excerpt(response.body));
  return parsed;
}

HttpResponse ProviderTransport::send_with_retries(const HttpRequest& request) {
  std::chrono::milliseconds pause = settings_.first_backoff;
  for (int attempt = 1;; ++attempt) {
    HttpResponse response;
    try {
      response = http_.send(request, settings_.limits);
    } catch (const HttpTransportError& error) {
      fail(std::string("could not be reached: ") + error.what());
    }
    if (!is_retried_status(response.status) || attempt >= settings_.max_attempts)
      return response;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

void ProviderTransport::fail(const std::string& detail) const {
  std::vector<std::string> secrets = environment_secrets();
  secrets.push_back(secret_);
  throw ProviderError(redact_secrets(label_ + " " + detail, secrets));
}

} // namespace zendro::genai
