// What the seven methods share: the call's set-up (model choice, client, logger, progress),
// asking the provider, checking drafts, writing the generated files and checking revisions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/method_module.hpp"
#include "zendro/genai/model_check.hpp"
#include "zendro/genai/provider_client.hpp"
#include "zendro/genai/reply_reader.hpp"
#include "zendro/values/logger.hpp"

namespace zendro::genai {

// A model and its data as a provider wrote them.
struct Draft {
  std::string model;
  std::string data;
};

// A draft with the outcome of its check.
struct CheckedDraft {
  Draft draft;
  CheckReport report;
};

// Orders outcomes: passed, then solved, then matching data, then parsed.
int check_rank(const CheckReport& report) noexcept;

// One call of a method: the provider client, the method's logger and the progress callback.
class MethodRun {
public:
  // Throws std::invalid_argument "No GenAI model selected." when the model or provider is
  // missing, and ProviderError for an unknown provider or a missing key.
  MethodRun(const MethodModule& module, const CallOptions& options);

  // A progress line, also logged at info level.
  void report(const std::string& line) const;
  const Logger& logger() const noexcept { return logger_; }

  // Sends the conversation and returns the reply with any key redacted; `what` names the
  // request in the progress line ("a draft").
  std::string ask(const std::vector<ChatMessage>& messages, std::string_view what);

  // Reads the draft out of a reply. Throws ReplyError.
  Draft read_draft(std::string_view reply) const;

  // Checks the draft, reporting "Checking ..." and the outcome.
  CheckedDraft check(Draft draft) const;

private:
  Logger logger_;
  Progress progress_;
  std::unique_ptr<ChatClient> client_;
};

// What a generation works from: the prompt and its images, read before any request.
struct GenerationTask {
  const PromptInput& prompt;
  std::vector<ChatImage> images;
};

// What a question works from: the prompt, its images, and the current model and data.
struct FeedbackTask {
  const PromptInput& prompt;
  std::vector<ChatImage> images;
  std::string model;
  std::string data;
};

// A method's answer to a question, before its revision has been checked. `conversation`
// ends with the reply, so a repair can continue it.
struct FeedbackDraft {
  ReplyParts reply;
  std::vector<ChatMessage> conversation;
};

// The base of the seven methods: the call forms around the two strategy steps.
class ReasoningMethod : public MethodModule {
public:
  std::string generative_solve(const PromptInput& prompt_input, const std::string& model_path,
                               const std::string& data_path,
                               const CallOptions& options) const final;
  Feedback generative_feedback(const PromptInput& prompt_input, const std::string& model_path,
                               const std::string& data_path,
                               const CallOptions& options) const final;

protected:
  // One sentence on how the method worked, opening the assessment.
  virtual std::string_view approach() const noexcept = 0;
  // The method's way to a checked model and data.
  virtual CheckedDraft generate(MethodRun& run, const GenerationTask& task) const = 0;
  // The method's way to an answer with a possible revision.
  virtual FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const = 0;
  // How many times a failing revision is sent back with the checker's message.
  virtual int revision_repairs() const noexcept { return 1; }
};

// The conversation that opens every question: the feedback instructions, then the model, the
// data and the question (with its images), after `preface`.
std::vector<ChatMessage> feedback_conversation(const FeedbackTask& task,
                                               std::string_view preface = {});

// The message that sends a checker's error back: "The zendro check failed: <error> ..."
std::string repair_request(const CheckReport& report);

} // namespace zendro::genai
