/*
 * Sends one HTTP request at a time through a reusable curl handle and collects the answer in
 * memory. send() clears the handle, sets every option again, runs the transfer and returns status
 * and body. During the transfer curl calls append_to_sink for each piece of the body, and the
 * sink's overflow flag later tells transport_message why curl stopped. An HTTP error status is an
 * ordinary answer; a failed transfer is an exception.
 */
#include "zendro/genai/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace zendro::genai {

namespace {

// If the lambda throws, the flag stays unset and the next HttpClient tries again.
void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw HttpTransportError("libcurl could not be initialised");
  });
}

struct ResponseSink {
  std::string body;
  std::size_t limit = 0;
  bool overflowed = false;
};

std::size_t append_to_sink(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ResponseSink*>(user);
  const std::size_t bytes = size * count;
  // A body of exactly `limit` bytes is accepted; the piece that would pass it is dropped whole.
  if (sink->body.size() + bytes > sink->limit) {
    sink->overflowed = true;
    return 0; // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& header) {
    // curl_slist_append returns null on failure and leaves the old list intact, so `list` is
    // replaced after the test and the destructor can still free it.
    curl_slist* extended = curl_slist_append(list, header.c_str());
    if (extended == nullptr)
      throw HttpTransportError("out of memory building the request headers");
    list = extended;
  }
};

// curl_easy_setopt is variadic and converts nothing: numeric options must arrive as long, hence
// the L suffixes and casts in send().
template <typename T> void set_option(CURL* curl, CURLoption option, T value) {
  if (const CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK)
    throw HttpTransportError(std::string("cannot set up the request: ") + curl_easy_strerror(code));
}

std::string transport_message(CURLcode code, const char* detail, const ResponseSink& sink) {
  // Tested first, because curl itself reports an overflow as a mere write error.
  if (sink.overflowed)
    return "the answer is larger than " + std::to_string(sink.limit >> 20) + " MB";
  if (code == CURLE_OPERATION_TIMEDOUT)
    return "no answer within the time limit";
  return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

} // namespace

HttpClient::HttpClient() {
  initialise_curl_once();
  handle_ = curl_easy_init();
  if (handle_ == nullptr)
    throw HttpTransportError("libcurl could not create a request handle");
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResponse HttpClient::send(const HttpRequest& request, const HttpLimits& limits) {
  CURL* curl = static_cast<CURL*>(handle_);
  // Drops the previous request's options, including pointers to its local buffers, but keeps open
  // connections for reuse.
  curl_easy_reset(curl);
  ResponseSink sink{{}, limits.max_response_bytes, false};
  HeaderList headers;
  for (const std::string& header : request.headers)
    headers.add(header);
  char error_text[CURL_ERROR_SIZE] = {};

  set_option(curl, CURLOPT_URL, request.url.c_str());
  set_option(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as an answer with its 3xx status.
  set_option(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  set_option(curl, CURLOPT_NOSIGNAL, 1L);
  set_option(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  set_option(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  set_option(curl, CURLOPT_HTTPHEADER, headers.list);
  set_option(curl, CURLOPT_WRITEFUNCTION, &append_to_sink);
  set_option(curl, CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set_option(curl, CURLOPT_ERRORBUFFER, error_text);
  if (request.method == "POST") {
    set_option(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so request.body must live through the transfer; the
    // explicit size lets it contain null bytes.
    set_option(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    set_option(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK)
    throw HttpTransportError(transport_message(code, error_text, sink));
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

} // namespace zendro::genai
