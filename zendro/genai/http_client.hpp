// HTTP(S) requests over libcurl: certificate checks on, connect and total time-outs, a cap on
// the size of the answer, no redirects, http and https only.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace zendro::genai {

struct HttpRequest {
  std::string method = "GET"; // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers; // "Name: value"
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{300'000};
  std::size_t max_response_bytes = 32u << 20;
};

// The request got no answer: refused, timed out, too large, bad certificate...
class HttpTransportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One curl handle; one request at a time.
class HttpClient {
public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The answer, whatever its status. Throws HttpTransportError.
  HttpResponse send(const HttpRequest& request, const HttpLimits& limits);

private:
  void* handle_; // CURL*
};

} // namespace zendro::genai
