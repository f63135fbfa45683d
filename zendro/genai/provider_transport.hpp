// What the three provider clients share: the environment, the retried JSON request, and the
// turning of failed answers into ProviderError texts.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "zendro/genai/http_client.hpp"
#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

// The variable's value when set and not empty.
std::optional<std::string> environment_value(const char* name);

// `url` without its trailing slashes.
std::string without_trailing_slash(std::string url);

// Sends JSON requests to one provider, retrying 429 and 5xx answers.
class ProviderTransport {
public:
  ProviderTransport(std::string provider_label, std::string secret, ClientSettings settings)
      : label_(std::move(provider_label)), secret_(std::move(secret)),
        settings_(std::move(settings)) {}

  // The parsed JSON of a 2xx answer. Throws ProviderError naming the provider, the status
  // and the provider's own message, with keys redacted.
  nlohmann::json get(const std::string& url, std::vector<std::string> headers);
  nlohmann::json post(const std::string& url, std::vector<std::string> headers,
                      const nlohmann::json& body);

private:
  nlohmann::json exchange(HttpRequest request);
  HttpResponse send_with_retries(const HttpRequest& request);
  [[noreturn]] void fail(const std::string& detail) const;

  std::string label_;
  std::string secret_;
  ClientSettings settings_;
  HttpClient http_;
};

} // namespace zendro::genai
