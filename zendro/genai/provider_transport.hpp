// What the three provider clients share: the environment, the retried JSON request, the
// reading of replies and listings, and the turning of failed answers into ProviderError texts.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/http_client.hpp"
#include "zendro/genai/provider_client.hpp"
#include "zendro/posix/environment.hpp"

namespace zendro::genai {

// The key in `variable` (or else in `alternative`, when given). Throws ProviderError
// "<variable> is not set" or "<variable> (or <alternative>) is not set".
std::string required_key(const char* variable, const char* alternative = nullptr);

// The URL in `variable`, or `default_url`, without trailing slashes.
std::string base_url_from(const char* variable, const char* default_url);

// `url` without its trailing slashes.
std::string without_trailing_slash(std::string url);

// One provider's server: its name in messages ("OpenAI"), the URL its paths follow, the
// headers every request carries, and the key they hold (empty when none), which no message
// ever shows.
struct ProviderEndpoint {
  std::string label;
  std::string base_url;
  std::vector<std::string> headers;
  std::string key;
};

// Sends JSON requests to one provider, retrying 429 and 5xx answers.
class ProviderTransport {
public:
  ProviderTransport(ProviderEndpoint endpoint, ClientSettings settings)
      : endpoint_(std::move(endpoint)), settings_(std::move(settings)) {}

  // The parsed JSON of a 2xx answer to the request for `path` (after the base URL). Throws
  // ProviderError naming the provider, the status and the provider's own message, with keys
  // redacted.
  nlohmann::json get(std::string_view path);
  nlohmann::json post(std::string_view path, const nlohmann::json& body);

  // The text at `path` ("/choices/0/message/content": numbers index lists, names objects) of
  // a reply. Throws ProviderError "<provider> sent a reply without a message".
  std::string message_text(const nlohmann::json& reply, std::string_view path) const;

  // The `field` texts of the objects in the listing's array `list`, in order; entries without
  // one are passed over. Throws ProviderError "<provider> sent a model list without "<list>"".
  std::vector<std::string> listed_names(const nlohmann::json& listing, const char* list,
                                        const char* field) const;

private:
  nlohmann::json exchange(HttpRequest request);
  HttpResponse send_with_retries(const HttpRequest& request);
  [[noreturn]] void fail(const std::string& detail) const;

  ProviderEndpoint endpoint_;
  ClientSettings settings_;
  HttpClient http_;
};

} // namespace zendro::genai
