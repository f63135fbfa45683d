/*
 * Runs the chat clients and model listings of OpenAI, Gemini and Ollama against a fake server and
 * checks the requests they send, the answers they return and the text of their errors. A test
 * queues its scripted replies first, then calls the client, and then reads back the requests the
 * server recorded. Tests that need other keys or another host change the process environment after
 * the fixture is built and before the call. Two parameterised suites share the fixture: one covers
 * failed exchanges and the retry count, the other successful answers whose JSON has the wrong
 * shape.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_provider.hpp"
#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/model_discovery.hpp"
#include "zendro/genai/provider_client.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro::genai {
namespace {

using nlohmann::json;
using testing::chat_reply;
using testing::FakeProviderServer;
using testing::kReplyHeldUntilTheEnd;
using testing::openai_reply;
using testing::ProviderEnvironment;
using testing::ScriptedReply;

// The explicit lengths keep the NUL that starts the second part, which a plain C string would end
// at. The first 8 bytes are the PNG signature, and the rest are bytes that are not text, so an
// image mangled on its way through JSON would show.
const std::string kPngBytes =
    std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\xfe\xff", 4);

// Collects 6 bits per character and hands out a byte whenever 8 or more are waiting. For "Zg==", Z
// is 25 and g is 32, so the buffer holds 25 * 64 + 32 = 1632 with 12 bits; shifting right by 4
// gives 102, the letter f, and the padding ends the loop with 4 zero bits left over. The input
// must hold nothing but the alphabet and padding.
std::string base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=')
      break;
    // Old bits shifted off the top do no harm: at most 12 bits are ever waiting, and the mask
    // below cuts off those already handed out.
    buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

// The short first backoff keeps the tests that go through retries from waiting long.
ClientSettings fast_settings() {
  ClientSettings settings;
  settings.first_backoff = std::chrono::milliseconds(10);
  settings.limits.total_timeout = std::chrono::seconds(60); // ends only a test that hangs
  return settings;
}

// The order of the members matters: environment is built from server, so server has to be declared
// first, and it is then also destroyed after environment.
class ProviderClients : public ::testing::Test {
protected:
  FakeProviderServer server;
  ProviderEnvironment environment{server};
  TempFolder folder{"genai-clients"};

  // Gives a system message without images and a user message with one, so each provider's test can
  // see where both roles and the picture end up. The temporary stream is closed at the end of its
  // statement, so the bytes are on file before load_image reads them.
  std::vector<ChatMessage> conversation_with_image() {
    const std::string path = (folder.path() / "sketch.png").string();
    std::ofstream(path, std::ios::binary) << kPngBytes;
    return {ChatMessage{"system", "Be brief.", {}},
            ChatMessage{"user", "Model this.", {load_image(path)}}};
  }
};

TEST_F(ProviderClients, OpenAISendsChatWithBearerKeyAndImageDataUrl) {
  server.queue({200, chat_reply("openai", "the answer"), {}});
  auto client = make_chat_client(Provider::openai, "gpt-test", fast_settings());
  EXPECT_EQ(client->complete(conversation_with_image()), "the answer");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"),
            std::string("Bearer ") + ProviderEnvironment::kOpenAIKey);
  const json body = requests[0].json();
  EXPECT_EQ(body["model"], "gpt-test");
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its arguments.
  EXPECT_EQ(body["messages"][0], (json{{"role", "system"}, {"content", "Be brief."}}));
  const json& parts = body["messages"][1]["content"];
  EXPECT_EQ(parts[0], (json{{"type", "text"}, {"text", "Model this."}}));
  const std::string url = parts[1]["image_url"]["url"];
  const std::string prefix = "data:image/png;base64,";
  // Must hold before the prefix is cut off below, since substr throws when the text is shorter
  // than the start position.
  ASSERT_TRUE(url.starts_with(prefix));
  EXPECT_EQ(base64_decode(url.substr(prefix.size())), kPngBytes);
}

TEST_F(ProviderClients, GeminiSendsKeyInHeaderAndImagesInline) {
  server.queue({200, chat_reply("google", "gemini answer"), {}});
  auto client = make_chat_client(Provider::google, "gemini-test", fast_settings());
  EXPECT_EQ(client->complete(conversation_with_image()), "gemini answer");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.path, "/v1beta/models/gemini-test:generateContent");
  EXPECT_EQ(request.header("x-goog-api-key"), ProviderEnvironment::kGeminiKey);
  // The key belongs in the header alone and must not show up in the path or its query.
  EXPECT_EQ(request.path.find(ProviderEnvironment::kGeminiKey), std::string::npos);
  const json body = request.json();
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "Be brief.");
  // Two messages go in but one entry comes out: the system message travels as systemInstruction
  // and is not repeated among the contents.
  ASSERT_EQ(body["contents"].size(), 1u);
  EXPECT_EQ(body["contents"][0]["role"], "user");
  EXPECT_EQ(body["contents"][0]["parts"][0]["text"], "Model this.");
  const json& inline_data = body["contents"][0]["parts"][1]["inline_data"];
  EXPECT_EQ(inline_data["mime_type"], "image/png");
  EXPECT_EQ(base64_decode(inline_data["data"]), kPngBytes);
}

TEST_F(ProviderClients, OllamaSendsUnstreamedChatWithBase64Images) {
  server.queue({200, chat_reply("ollama", "local answer"), {}});
  auto client = make_chat_client(Provider::ollama, "llama-test", fast_settings());
  EXPECT_EQ(client->complete(conversation_with_image()), "local answer");

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.path, "/api/chat");
  // No bearer key may go to Ollama, although the fixture has keys for the other providers.
  EXPECT_EQ(request.header("Authorization"), "");
  const json body = request.json();
  // Ollama streams its chat answers unless told otherwise, and a streamed answer would come as
  // many JSON objects, not one.
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["model"], "llama-test");
  EXPECT_EQ(body["messages"][1]["content"], "Model this.");
  EXPECT_EQ(base64_decode(body["messages"][1]["images"][0]), kPngBytes);
}

// The host is given with its scheme and a closing slash; the path recorded below shows that the
// slash is not doubled in front of /api/tags.
TEST_F(ProviderClients, OllamaHostWithSchemeIsTakenAsGiven) {
  ::setenv("OLLAMA_HOST", (server.address() + "/").c_str(), 1);
  server.queue({200, R"({"models": [{"name": "b:latest"}, {"name": "a:7b"}]})", {}});
  EXPECT_EQ(list_ollama_models(), (std::vector<std::string>{"b:latest", "a:7b"}));
  EXPECT_EQ(server.requests().at(0).path, "/api/tags");
}

// The names are queued against the alphabet, zeta before alpha, so a listing that sorted them
// would fail.
TEST_F(ProviderClients, ListingsKeepTheProvidersOrder) {
  server.queue({200, R"({"object": "list", "data": [{"id": "zeta"}, {"id": "alpha"}]})", {}});
  EXPECT_EQ(list_openai_models(), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(server.requests().at(0).path, "/v1/models");
  EXPECT_EQ(server.requests().at(0).header("Authorization"),
            std::string("Bearer ") + ProviderEnvironment::kOpenAIKey);
}

// The first page carries a token, so a second request must follow; the second page has none, which
// ends the listing. Models without generateContent are dropped, here embedding-001, and the
// "models/" prefix is taken off the names that stay.
TEST_F(ProviderClients, GeminiListingFollowsPagesAndKeepsGeneratingModels) {
  server.queue({200,
                R"({"models": [
      {"name": "models/gemini-pro", "supportedGenerationMethods": ["generateContent"]},
      {"name": "models/embedding-001", "supportedGenerationMethods": ["embedContent"]}],
      "nextPageToken": "page 2"})",
                {}});
  server.queue({200,
                R"({"models": [
      {"name": "models/gemini-flash", "supportedGenerationMethods": ["countTokens", "generateContent"]}]})",
                {}});
  EXPECT_EQ(list_gemini_models(), (std::vector<std::string>{"gemini-pro", "gemini-flash"}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1beta/models?pageSize=1000");
  // The space in the token checks that it reaches the server whole, and the page size is asked for
  // again with it.
  EXPECT_EQ(requests[1].path, "/v1beta/models?pageSize=1000&pageToken=page 2");
  EXPECT_EQ(requests[1].header("x-goog-api-key"), ProviderEnvironment::kGeminiKey);
}

TEST_F(ProviderClients, GeminiTakesGoogleApiKeyWhenGeminiKeyIsMissing) {
  environment.unset("GEMINI_API_KEY");
  ::setenv("GOOGLE_API_KEY", "google-key-value", 1);
  server.queue({200, R"({"models": []})", {}});
  EXPECT_TRUE(list_gemini_models().empty());
  EXPECT_EQ(server.requests().at(0).header("x-goog-api-key"), "google-key-value");
}

// A missing key becomes the error text of that provider's entry, so the others are still listed.
// Making a client directly throws instead, before any message is sent.
TEST_F(ProviderClients, MissingKeysNameTheVariableAndSendNothing) {
  environment.unset("OPENAI_API_KEY");
  environment.unset("GEMINI_API_KEY");
  server.queue({200, R"({"models": [{"name": "llama3"}]})", {}});
  const std::vector<ProviderModels> catalogue = discover_models();

  // The entries below are read by position, so this has to stop the test if one is missing.
  ASSERT_EQ(catalogue.size(), 3u);
  EXPECT_EQ(catalogue[0].provider, Provider::openai);
  EXPECT_TRUE(catalogue[0].models.empty());
  EXPECT_EQ(catalogue[0].error, "OPENAI_API_KEY is not set");
  EXPECT_EQ(catalogue[1].provider, Provider::google);
  EXPECT_EQ(catalogue[1].error, "GEMINI_API_KEY (or GOOGLE_API_KEY) is not set");
  EXPECT_EQ(catalogue[2].models, (std::vector<std::string>{"llama3"}));
  EXPECT_EQ(catalogue[2].error, "");
  EXPECT_EQ(server.requests().size(), 1u); // only Ollama's listing was sent
  EXPECT_THROW(make_chat_client(Provider::openai, "gpt"), ProviderError);
}

// Failed answers, one per row: what the server does, how many requests the client makes, and
// a part of the error text.
struct FailureCase {
  const char* name;
  // Served in this order, one for each attempt.
  std::vector<ScriptedReply> replies;
  // Counts the first attempt too, so 1 means that the failure is not retried.
  std::size_t requests;
  const char* message;
  // Rows that are not about time leave this out and get a limit they should not reach.
  std::chrono::milliseconds time_limit = std::chrono::seconds(60);
};

// Names the row in a failure message.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

// Takes the parameter through WithParamInterface because ProviderClients already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class ProviderFailures : public ProviderClients,
                         public ::testing::WithParamInterface<FailureCase> {};

// Plays the row's replies to an OpenAI client and checks the error text, that the key is not in
// it, and the number of requests made.
TEST_P(ProviderFailures, EndInProviderErrorsWithoutTheKey) {
  for (const ScriptedReply& reply : GetParam().replies)
    server.queue(reply);
  ClientSettings settings = fast_settings();
  // Matches the three replies of the row that fails every time, so the client gives up just when
  // the queue is used up.
  settings.max_attempts = 3;
  settings.limits.total_timeout = GetParam().time_limit;
  // Small enough for the 10,000 characters of the oversized row to pass it, while the other
  // replies stay far below.
  settings.limits.max_response_bytes = 4096;
  auto client = make_chat_client(Provider::openai, "gpt-test", settings);
  try {
    client->complete({ChatMessage{"user", "hello", {}}});
    // FAIL returns from the test and throws nothing, so the handler below does not see it.
    FAIL() << "expected a ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
    // MARKERKEY is part of the key that the 401 reply echoes, so finding it would mean that the
    // key leaked into the message.
    EXPECT_EQ(std::string(error.what()).find("MARKERKEY"), std::string::npos) << error.what();
  }
  EXPECT_EQ(server.requests().size(), GetParam().requests);
}

// The key is followed by a full stop, and the expected text keeps that stop after [redacted]:
// redaction must end where the key ends.
const std::string kUnauthorised =
    R"({"error": {"message": "Incorrect API key provided: sk-test-MARKERKEY-0123456789abcdef.", "type": "invalid_request_error", "code": "invalid_api_key"}})";

// The request counts show the retry rule: the 500 and 502 answers are tried again and the last one
// is reported, "still boom" and not "boom". A 401, a timeout, broken JSON, a reply without a
// message and one that is too large each end after a single request. The row names become test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderFailures,
    ::testing::Values(
        FailureCase{"Unauthorised",
                    {{401, kUnauthorised, {}}},
                    1,
                    "OpenAI answered 401: Incorrect API key provided: [redacted]."},
        FailureCase{"ServerErrorEveryTime",
                    {{500, R"({"error": {"message": "boom"}})", {}},
                     {502, "bad gateway", {}},
                     {500, R"({"error": {"message": "still boom"}})", {}}},
                    3,
                    "OpenAI answered 500: still boom"},
        FailureCase{"SlowerThanTheTimeLimit",
                    {{200, chat_reply("openai", "late"), kReplyHeldUntilTheEnd}},
                    1,
                    "no answer within the time limit",
                    std::chrono::milliseconds(300)},
        FailureCase{"MalformedJson", {{200, "{\"choices\": [", {}}}, 1, "not JSON"},
        FailureCase{"NoMessage", {{200, R"({"choices": []})", {}}}, 1, "reply without a message"},
        FailureCase{
            "Oversized", {{200, openai_reply(std::string(10'000, 'x')), {}}}, 1, "larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers of the wrong shape, one per row: the provider, whether the model list or a reply
// was asked for, the body, and the whole error text.
struct ShapeCase {
  const char* name;
  Provider provider;
  // True asks for the model list, false for a chat reply.
  bool listing;
  const char* body;
  // Compared whole, unlike the partial match in FailureCase.
  const char* message;
};

// Names the row in a failure message.
void PrintTo(const ShapeCase& c, std::ostream* out) {
  *out << c.name;
}

class ProviderShapes : public ProviderClients, public ::testing::WithParamInterface<ShapeCase> {};

// The status is 200 in each row, so the error can come only from reading the body. The type caught
// is ProviderError, so an exception of the JSON library that escaped the client would fail the
// test.
TEST_P(ProviderShapes, AnswersOfTheWrongShapeAreProviderErrors) {
  server.queue({200, GetParam().body, {}});
  auto client = make_chat_client(GetParam().provider, "m", fast_settings());
  try {
    if (GetParam().listing)
      client->list_models();
    else
      client->complete({ChatMessage{"user", "hello", {}}});
    FAIL() << "expected a ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_STREQ(error.what(), GetParam().message);
  }
}

// Some rows come close to the right shape: content is there but null, or choices is an object with
// the key "0" where a list is due. Both must be refused like a missing field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderShapes,
    ::testing::Values(
        ShapeCase{"OpenAIMessageWithoutContent", Provider::openai, false,
                  R"({"choices": [{"message": {}}]})", "OpenAI sent a reply without a message"},
        ShapeCase{"OpenAIContentNotText", Provider::openai, false,
                  R"({"choices": [{"message": {"content": null}}]})",
                  "OpenAI sent a reply without a message"},
        ShapeCase{"OpenAIChoicesNotAList", Provider::openai, false,
                  R"({"choices": {"0": {"message": {"content": "x"}}}})",
                  "OpenAI sent a reply without a message"},
        ShapeCase{"OllamaMessageWithoutContent", Provider::ollama, false,
                  R"({"message": {"role": "assistant"}})", "Ollama sent a reply without a message"},
        ShapeCase{"OllamaReplyNotAnObject", Provider::ollama, false, "[1, 2]",
                  "Ollama sent a reply without a message"},
        ShapeCase{"OpenAIListWithoutData", Provider::openai, true, R"({"object": "list"})",
                  "OpenAI sent a model list without \"data\""},
        ShapeCase{"OllamaModelsNotAList", Provider::ollama, true, R"({"models": {"name": "x"}})",
                  "Ollama sent a model list without \"models\""}),
    [](const auto& info) { return std::string(info.param.name); });

// One bad entry must not spoil the list: an object without a name, a bare string and a numeric
// name are skipped, and only "kept" remains.
TEST_F(ProviderClients, ListingsPassOverEntriesWithoutAName) {
  server.queue({200, R"({"models": [{"size": 1}, "llama3", {"name": 7}, {"name": "kept"}]})", {}});
  EXPECT_EQ(list_ollama_models(), (std::vector<std::string>{"kept"}));
}

// Both 429 and 503 count as passing troubles. The settings leave max_attempts at its default, so
// that default must allow at least three attempts for this to succeed.
TEST_F(ProviderClients, RetriesAfter429AndThenSucceeds) {
  server.queue({429, R"({"error": {"message": "Rate limit reached"}})", {}});
  server.queue({503, R"({"error": {"message": "overloaded"}})", {}});
  server.queue({200, chat_reply("openai", "after the wait"), {}});
  auto client = make_chat_client(Provider::openai, "gpt-test", fast_settings());
  EXPECT_EQ(client->complete({ChatMessage{"user", "hello", {}}}), "after the wait");
  EXPECT_EQ(server.requests().size(), 3u);
}

// Gemini puts its message inside an error object while Ollama sends error as a plain string; both
// must end up in the same form of text. The two replies are queued together and used in the order
// of the calls.
TEST_F(ProviderClients, GeminiErrorBodyAndOllamaErrorStringAreShown) {
  server.queue(
      {400,
       R"({"error": {"code": 400, "message": "API key not valid.", "status": "INVALID_ARGUMENT"}})",
       {}});
  server.queue({404, R"({"error": "model 'nope' not found"})", {}});
  // The inner handler checks the text and throws again, so that EXPECT_THROW also fails when no
  // exception comes at all.
  EXPECT_THROW(
      {
        try {
          make_chat_client(Provider::google, "g", fast_settings())->complete({{"user", "hi", {}}});
        } catch (const ProviderError& error) {
          EXPECT_STREQ(error.what(), "Gemini answered 400: API key not valid.");
          throw;
        }
      },
      ProviderError);
  EXPECT_THROW(
      {
        try {
          make_chat_client(Provider::ollama, "nope", fast_settings())
              ->complete({{"user", "hi", {}}});
        } catch (const ProviderError& error) {
          EXPECT_STREQ(error.what(), "Ollama answered 404: model 'nope' not found");
          throw;
        }
      },
      ProviderError);
}

// Relies on nothing listening at port 1 of the local machine, so that the connection is refused.
// Only the start of the message is compared, because the reason after it depends on the system.
TEST_F(ProviderClients, UnreachableServerFailsQuickly) {
  ::setenv("OLLAMA_HOST", "127.0.0.1:1", 1);
  try {
    list_ollama_models();
    FAIL() << "expected a ProviderError";
  } catch (const ProviderError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Ollama could not be reached: "))
        << error.what();
  }
}

} // namespace
} // namespace zendro::genai
