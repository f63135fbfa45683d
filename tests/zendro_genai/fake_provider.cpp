/*
 * Runs an HTTP server on a loopback port whose handler logs a request and answers it with the next
 * queued reply, and points the provider clients at it through environment variables. The server's
 * constructor starts the listening thread and its destructor joins it. The script, the request log
 * and the stop flag are shared by the handler and the test thread under one mutex. Replies must be
 * queued before the request that is to receive them. The environment guard reads the server's
 * port, so it is constructed after the server.
 */
#include "fake_provider.hpp"

#include <cstdlib>
#include <stdexcept>

namespace zendro::genai::testing {

// The copied map compares names case-sensitively, unlike httplib's own header map, so the name
// must be spelt as it was sent. An absent header reads as an empty string.
std::string RecordedRequest::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

FakeProviderServer::FakeProviderServer() {
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    answer(request, response);
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  // Binding before the thread starts fixes the port here, so port() and address() are valid as
  // soon as the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("the fake provider cannot bind a port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Waits for the accept loop, so that a client can connect at once and stop() in the destructor
  // finds a running server to end.
  while (!server_.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProviderServer::~FakeProviderServer() {
  {
    // Setting the flag under the mutex keeps a handler that has just tested it from missing the
    // notification. Held replies then end early, and the join need not wait out their delay.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  server_.stop();
  thread_.join();
}

void FakeProviderServer::queue(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

std::vector<RecordedRequest> FakeProviderServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeProviderServer::answer(const httplib::Request& request, httplib::Response& response) {
  ScriptedReply reply{599, R"({"error": {"message": "unscripted request"}})", {}};
  {
    std::unique_lock lock(mutex_);
    // httplib has split the query off the path, so it is joined on again from the decoded
    // parameters: "/a" with k=1 becomes "/a?k=1".
    std::string path = request.path;
    if (!request.params.empty()) {
      char separator = '?';
      for (const auto& [name, value] : request.params) {
        path += separator + name + "=" + value;
        separator = '&';
      }
    }
    requests_.push_back(RecordedRequest{
        request.method, path, {request.headers.begin(), request.headers.end()}, request.body});
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    }
    // The wait releases the mutex, so during a held reply other requests are still served and
    // requests() already shows this one.
    stopping_changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  response.status = reply.status;
  response.set_content(reply.body, "application/json");
}

std::string openai_reply(const std::string& text) {
  return nlohmann::json{{"id", "chatcmpl-1"},
                        {"object", "chat.completion"},
                        {"choices",
                         {{{"index", 0},
                           {"message", {{"role", "assistant"}, {"content", text}}},
                           {"finish_reason", "stop"}}}}}
      .dump();
}

std::string gemini_reply(const std::string& text) {
  return nlohmann::json{{"candidates",
                         {{{"content", {{"role", "model"}, {"parts", {{{"text", text}}}}}},
                           {"finishReason", "STOP"}}}}}
      .dump();
}

std::string ollama_reply(const std::string& text) {
  return nlohmann::json{
      {"model", "llama3"}, {"message", {{"role", "assistant"}, {"content", text}}}, {"done", true}}
      .dump();
}

// Any name other than "openai" and "google" gets the Ollama shape.
std::string chat_reply(const std::string& provider, const std::string& text) {
  if (provider == "openai")
    return openai_reply(text);
  if (provider == "google")
    return gemini_reply(text);
  return ollama_reply(text);
}

ProviderEnvironment::ProviderEnvironment(const FakeProviderServer& server) {
  set("OPENAI_API_KEY", kOpenAIKey);
  set("OPENAI_BASE_URL", server.address() + "/v1");
  set("GEMINI_API_KEY", kGeminiKey);
  set("GEMINI_BASE_URL", server.address());
  unset("GOOGLE_API_KEY");
  set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(server.port()));
  // A proxy of the environment must not carry the tests' requests anywhere.
  set("no_proxy", "127.0.0.1");
  set("NO_PROXY", "127.0.0.1");
}

// An empty optional marks a variable that did not exist before, which is removed again rather than
// set to an empty string.
ProviderEnvironment::~ProviderEnvironment() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

// Saves the first value seen for a name. A second set() of the same name would otherwise store the
// test's own value as the one to restore.
void ProviderEnvironment::remember(const char* name) {
  if (saved_.contains(name))
    return;
  const char* value = std::getenv(name);
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ProviderEnvironment::set(const char* name, const std::string& value) {
  remember(name);
  ::setenv(name, value.c_str(), 1);
}

void ProviderEnvironment::unset(const char* name) {
  remember(name);
  ::unsetenv(name);
}

} // namespace zendro::genai::testing
