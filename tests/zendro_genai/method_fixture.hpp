// A scripted conversation with one method: the fake provider answers in order, and the test
// reads back what each request carried.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "fake_provider.hpp"
#include "sample_models.hpp"
#include "zendro/genai/method_registry.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro::genai::testing {

inline std::string fenced(const std::string& model, const std::string& data) {
  return "```model\n" + model + "```\n\n```data\n" + data + "```\n";
}

class MethodConversation : public ::testing::Test {
protected:
  FakeProviderServer server;
  // Declared after the server because it reads the server's port. Destruction runs in reverse, so
  // the environment is restored before the server stops.
  ProviderEnvironment environment{server};
  TempFolder folder{"genai-method"};
  std::string provider = "openai";
  std::vector<std::string> progress_lines;
  std::mutex progress_mutex;

  // The body takes the shape of the provider set at this moment, so a test that changes provider
  // does so before its first reply().
  void reply(const std::string& text) { server.queue({200, chat_reply(provider, text), {}}); }

  // The callback may be called from several worker threads at once, hence the lock. It captures
  // the fixture, so the options must not outlive the test.
  CallOptions options() {
    return CallOptions{std::string("test-model"), provider, [this](const std::string& line) {
                         std::lock_guard lock(progress_mutex);
                         progress_lines.push_back(line);
                       }};
  }

  std::string path(const char* name) const { return (folder.path() / name).string(); }

  // A missing file reads as an empty string, so a test that a file was not written asks
  // std::filesystem::exists instead.
  std::string read(const std::string& file) const {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }

  // The two target files are not created here, since a solve refuses to overwrite existing ones.
  std::string solve(std::string_view key, PromptInput prompt = {"Maximise x under caps.", {}}) {
    return import_method_module(key).generative_solve(prompt, path("gen.mod"), path("gen.dat"),
                                                      options());
  }

  // Rewrites both input files on each call, so calls that overlap in time must not share this
  // helper.
  Feedback ask(std::string_view key, const std::string& model, const std::string& data,
               const std::string& question = "Why is the objective 6?") {
    std::ofstream(path("current.mod")) << model;
    std::ofstream(path("current.dat")) << data;
    return import_method_module(key).generative_feedback(
        PromptInput{question, {}}, path("current.mod"), path("current.dat"), options());
  }

  // The OpenAI messages of every request, in order.
  std::vector<nlohmann::json> conversations() const {
    std::vector<nlohmann::json> result;
    // OpenAI and Ollama bodies keep their turns under "messages". Google bodies use "contents", so
    // tests with that provider read the requests directly.
    for (const RecordedRequest& request : server.requests())
      result.push_back(request.json()["messages"]);
    return result;
  }

  // The text of the last message of each request.
  std::vector<std::string> last_messages() const {
    std::vector<std::string> texts;
    for (const nlohmann::json& messages : conversations())
      texts.push_back(messages.back()["content"].get<std::string>());
    return texts;
  }

  // Matches a whole line, not a part of one. It reads the list without the lock, so call it after
  // the method has returned and its threads are joined.
  bool progress_has(const std::string& line) const {
    return std::find(progress_lines.begin(), progress_lines.end(), line) != progress_lines.end();
  }
};

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace zendro::genai::testing
