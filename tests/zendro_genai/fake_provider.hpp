// A provider server on 127.0.0.1 for the tests: answers each request from a script and
// records what it received. It answers on every path the three providers use.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zendro::genai::testing {

struct RecordedRequest {
  std::string method;
  std::string path; // with the query
  std::multimap<std::string, std::string> headers;
  std::string body;

  std::string header(const std::string& name) const;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0}; // cut short when the server stops
};

// A delay that only the server's end cuts short: a reply that never comes in time.
inline constexpr std::chrono::milliseconds kReplyHeldUntilTheEnd = std::chrono::minutes(10);

class FakeProviderServer {
public:
  FakeProviderServer();
  ~FakeProviderServer();
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  int port() const noexcept { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Replies served in order, whatever the path; an unscripted request gets a 599.
  void queue(ScriptedReply reply);
  std::vector<RecordedRequest> requests() const;

private:
  void answer(const httplib::Request& request, httplib::Response& response);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::deque<ScriptedReply> script_;
  std::vector<RecordedRequest> requests_;
};

// Provider-shaped bodies.
std::string openai_reply(const std::string& text);
std::string gemini_reply(const std::string& text);
std::string ollama_reply(const std::string& text);
// The reply body of `provider` ("openai", "google", "ollama").
std::string chat_reply(const std::string& provider, const std::string& text);

// Sets the variables that point the clients at `server` with a marker key, and restores the
// environment afterwards.
class ProviderEnvironment {
public:
  static constexpr const char* kOpenAIKey = "sk-test-MARKERKEY-0123456789abcdef";
  static constexpr const char* kGeminiKey = "AIzaMARKERKEY-gemini-0123456789abcdefghij";

  explicit ProviderEnvironment(const FakeProviderServer& server);
  ~ProviderEnvironment();
  ProviderEnvironment(const ProviderEnvironment&) = delete;
  ProviderEnvironment& operator=(const ProviderEnvironment&) = delete;

  void set(const char* name, const std::string& value);
  void unset(const char* name);

private:
  std::map<std::string, std::optional<std::string>> saved_;
  void remember(const char* name);
};

} // namespace zendro::genai::testing
