// No provider key reaches a progress line, a log record, an exception text or a written file.
#include "method_fixture.hpp"
#include "zendro/values/logger.hpp"

namespace zendro::genai::testing {
namespace {

// Runs whole conversations against a fake provider and then searches whatever a user or operator
// could read for the provider keys. The fixture hooks a handler onto the "zendro.genai" logger at
// debug level, so log records pile up in memory while solve or ask runs. A test queues its replies
// first, makes the call, checks the result, and last calls expect_nothing_leaked, which goes over
// the progress lines, the records and the files still in the folder.
class SecretsStayOut : public MethodConversation {
protected:
  std::vector<std::string> records;
  std::mutex records_mutex;
  Logger genai{"zendro.genai"};
  std::shared_ptr<CallbackHandler> handler =
      std::make_shared<CallbackHandler>([this](const LogRecord& record) {
        // The lock lets records arrive from more than one thread without corrupting the vector.
        std::lock_guard lock(records_mutex);
        // Message and exception text are joined so that one search covers both.
        records.push_back(record.message + record.exception_text);
      });

  void SetUp() override {
    genai.set_level(LogLevel::Debug);
    genai.add_handler(handler);
  }
  void TearDown() override {
    // The level and the handler belong to the named logger, not to this handle, so they would
    // outlast the test. The callback also captures this, and must be gone before the fixture is.
    genai.remove_handler(handler);
    genai.set_level(LogLevel::NotSet);
  }

  void expect_no_key(const std::string& text, const std::string& where) {
    for (const char* key : {ProviderEnvironment::kOpenAIKey, ProviderEnvironment::kGeminiKey})
      EXPECT_EQ(text.find(key), std::string::npos) << where << ": " << text;
    // Searched for apart from the whole keys, so a text holding just this part fails as well.
    EXPECT_EQ(text.find("MARKERKEY"), std::string::npos) << where << ": " << text;
  }

  void expect_nothing_leaked() {
    for (const std::string& line : progress_lines)
      expect_no_key(line, "progress");
    for (const std::string& record : records)
      expect_no_key(record, "log record");
    // Only files still present are searched, at the top level of the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      expect_no_key(read(entry.path().string()), entry.path().string());
  }
};

TEST_F(SecretsStayOut, ProvidersEchoingTheKeyAreRedactedEverywhere) {
  for (const std::string& name : {std::string("openai"), std::string("google")}) {
    provider = name;
    const std::string key =
        name == "openai" ? ProviderEnvironment::kOpenAIKey : ProviderEnvironment::kGeminiKey;
    // A reply that quotes the key back, then a refusal that does too.
    reply("Your key " + key + " works.\n" + fenced(kGoodModel, "// " + key + "\n" + kGoodData));
    solve("zendro_generative");
    // Renamed to gen-openai.mod and the like, so the second round does not overwrite the first and
    // both rounds are there for the final search.
    std::filesystem::rename(path("gen.mod"), path(("gen-" + name + ".mod").c_str()));
    std::filesystem::rename(path("gen.dat"), path(("gen-" + name + ".dat").c_str()));

    server.queue(
        {401, R"({"error": {"message": "Incorrect API key provided: )" + key + R"("}})", {}});
    try {
      solve("zendro_standard");
      FAIL() << name;
    } catch (const std::exception& error) {
      expect_no_key(error.what(), "exception");
      // The mark shows that the provider's message did reach the exception with the key replaced,
      // and was not simply dropped.
      EXPECT_TRUE(std::string(error.what()).find("[redacted]") != std::string::npos)
          << error.what();
    }
  }
  const auto requests = server.requests();
  EXPECT_EQ(requests.at(0).header("Authorization"),
            std::string("Bearer ") + ProviderEnvironment::kOpenAIKey)
      << "the key does reach the provider itself";
  // With no records at all, the search of the log would pass without testing anything.
  EXPECT_FALSE(records.empty());
  expect_nothing_leaked();
}

TEST_F(SecretsStayOut, RepliesReachTheFilesAsWrittenWhateverTheKey) {
  // Keys as short as "x" also occur in ordinary model text, so replacing them blindly would damage
  // the files.
  for (const std::string key : {"x", "none", "EMPTY", ProviderEnvironment::kOpenAIKey}) {
    environment.set("OPENAI_API_KEY", key);
    reply(fenced(kLevelsModel, kLevelsData));
    const std::string assessment = solve("zendro_generative");
    EXPECT_EQ(read(path("gen.mod")), kLevelsModel) << key;
    EXPECT_EQ(read(path("gen.dat")), kLevelsData) << key;
    // Two levels, each capped at 1, sum to 2.
    EXPECT_TRUE(contains(assessment, "objective 2")) << key << ": " << assessment;
    // Removed so that the next round cannot pass by reading this round's files.
    std::filesystem::remove(path("gen.mod"));
    std::filesystem::remove(path("gen.dat"));
  }
  expect_nothing_leaked();
}

// A reply that quotes the key itself: the user sees "[redacted]" in its place, in the answer as
// in the files; text that only looks like a key is left alone.
TEST_F(SecretsStayOut, AnAnswerShowsTheKeyRedactedAndKeyShapedTextAsWritten) {
  const std::string shaped = "sk-abcdefghijklmnopqrstuvwx";
  reply(std::string("Your key ") + ProviderEnvironment::kOpenAIKey + " works; keys look like " +
        shaped + ".");
  const Feedback feedback = ask("zendro_standard", kGoodModel, kGoodData);
  EXPECT_EQ(feedback.feedback, "Your key [redacted] works; keys look like " + shaped + ".");
  expect_nothing_leaked();
}

} // namespace
} // namespace zendro::genai::testing
