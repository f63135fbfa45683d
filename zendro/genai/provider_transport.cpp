/*
 * Carries JSON requests to a provider's server and gives back parsed JSON or a ProviderError. Both
 * get and post go through exchange, which leaves the sending to the retry loop, then checks the
 * status and parses the body. The caller passes the parsed reply to message_text or listed_names
 * to pick out what it needs. Errors that quote the server or the transport are raised through
 * fail, which redacts keys first.
 */
#include "zendro/genai/provider_transport.hpp"

#include <thread>

#include "zendro/genai/secret_redaction.hpp"

namespace zendro::genai {

namespace {

constexpr std::size_t kExcerptLength = 300;

// Too many requests and server errors may pass with time; another 4xx answer would most likely
// come again for the same request.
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
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
  // object, so an HTML error page falls through to the excerpt.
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

// The value at `path` ("/choices/0/message/content"), where a number indexes a list and a
// name an object; none when the reply has no such value.
const nlohmann::json* value_at(const nlohmann::json& reply, std::string_view path) {
  const nlohmann::json* value = &reply;
  while (!path.empty()) {
    // Each round drops the leading slash and takes the text up to the next one, so the path must
    // begin with a slash. "/choices/0/message/content" is walked as choices, 0, message, content.
    path.remove_prefix(1);
    const std::string step(path.substr(0, path.find('/')));
    path.remove_prefix(step.size());
    const bool is_index =
        !step.empty() && step.find_first_not_of("0123456789") == std::string::npos;
    // The bounds and key checks come before the access because indexing a const JSON value with a
    // missing element is undefined behaviour.
    if (is_index && value->is_array() && std::stoul(step) < value->size())
      value = &(*value)[std::stoul(step)];
    else if (!is_index && value->is_object() && value->contains(step))
      value = &(*value)[step];
    else
      return nullptr;
  }
  return value;
}

} // namespace

// The first variable wins when both are set; the alternative is read only when the first gives no
// value.
std::string required_key(const char* variable, const char* alternative) {
  if (auto key = environment_value(variable))
    return *key;
  if (alternative == nullptr)
    throw ProviderError(std::string(variable) + " is not set");
  if (auto key = environment_value(alternative))
    return *key;
  throw ProviderError(std::string(variable) + " (or " + alternative + ") is not set");
}

std::string base_url_from(const char* variable, const char* default_url) {
  return without_trailing_slash(environment_value(variable).value_or(default_url));
}

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

nlohmann::json ProviderTransport::get(std::string_view path) {
  return exchange(
      HttpRequest{"GET", endpoint_.base_url + std::string(path), endpoint_.headers, {}});
}

nlohmann::json ProviderTransport::post(std::string_view path, const nlohmann::json& body) {
  // The headers are copied so that the endpoint's own list does not gain another Content-Type with
  // every post.
  std::vector<std::string> headers = endpoint_.headers;
  headers.emplace_back("Content-Type: application/json");
  return exchange(
      HttpRequest{"POST", endpoint_.base_url + std::string(path), std::move(headers), body.dump()});
}

std::string ProviderTransport::message_text(const nlohmann::json& reply,
                                            std::string_view path) const {
  const nlohmann::json* text = value_at(reply, path);
  // A null or missing text is an error, so callers never mistake it for an empty reply.
  if (text == nullptr || !text->is_string())
    throw ProviderError(endpoint_.label + " sent a reply without a message");
  return text->get<std::string>();
}

std::vector<std::string> ProviderTransport::listed_names(const nlohmann::json& listing,
                                                         const char* list,
                                                         const char* field) const {
  // contains is false for anything but an object, so a reply that is a bare list also ends here.
  if (!listing.contains(list) || !listing[list].is_array())
    throw ProviderError(endpoint_.label + " sent a model list without \"" + list + "\"");
  std::vector<std::string> names;
  for (const nlohmann::json& entry : listing[list]) {
    // An entry without a text name is skipped, and the rest of the listing is kept.
    if (entry.is_object() && entry.contains(field) && entry[field].is_string())
      names.push_back(entry[field].get<std::string>());
  }
  return names;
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
  // With the default settings there are four attempts with pauses of 1, 2 and 4 s between them.
  // The last answer is returned whatever its status, and exchange turns a bad one into an error.
  for (int attempt = 1;; ++attempt) {
    HttpResponse response;
    try {
      response = http_.send(request, settings_.limits);
    } catch (const HttpTransportError& error) {
      // A transport error ends the loop at once, without a retry. Since fail always throws, the
      // code below runs only with a real response.
      fail(std::string("could not be reached: ") + error.what());
    }
    if (!is_retried_status(response.status) || attempt >= settings_.max_attempts)
      return response;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

void ProviderTransport::fail(const std::string& detail) const {
  // The endpoint's own key is added to the secrets from the environment, and redaction runs over
  // the finished text, so a key echoed in a server's message is covered too.
  std::vector<std::string> secrets = environment_secrets();
  secrets.push_back(endpoint_.key);
  throw ProviderError(redact_secrets(endpoint_.label + " " + detail, secrets));
}

} // namespace zendro::genai
