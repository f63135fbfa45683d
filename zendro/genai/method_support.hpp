// What the seven methods share: the call's set-up (model choice, client, logger, progress),
// asking the provider, checking drafts, writing the generated files and checking revisions.
#pragma once

#include <memory>
#include <optional>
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

// The best-checked of several drafts, the earliest among equals.
class BestDraft {
public:
  // Keeps `candidate` when it checks better than every draft before it.
  void offer(std::optional<CheckedDraft> candidate);
  // The best draft. Throws ReplyError `failure` when every candidate offered was none.
  CheckedDraft take(const std::string& failure) &&;

private:
  std::optional<CheckedDraft> best_;
};

// A method's answer to a question, before its revision has been checked. `conversation`
// ends with the reply, so a repair can continue it.
struct FeedbackDraft {
  ReplyParts reply;
  std::vector<ChatMessage> conversation;
};

// One call of a method: the provider client, the method's logger and the progress callback.
class MethodRun {
public:
  // Throws std::invalid_argument "No GenAI model selected." when the model or provider is
  // missing, and ProviderError for an unknown provider or a missing key.
  MethodRun(const MethodModule& module, const CallOptions& options);

  // A progress line, also logged at info level.
  void report(const std::string& line) const;
  const Logger& logger() const noexcept { return logger_; }

  // Sends the conversation and returns the reply with the keys' values redacted; `what` names the
  // request in the progress line ("a draft").
  std::string ask(const std::vector<ChatMessage>& messages, std::string_view what);

  // Reads the draft out of a reply. Throws ReplyError.
  Draft read_draft(std::string_view reply) const;

  // Checks the draft, reporting "Checking ..." and the outcome.
  CheckedDraft check(Draft draft) const;

  // The reply's draft, checked; none when the reply holds no model, which is reported after
  // `note`. `failure` becomes the reason the draft was rejected (empty when it passed).
  std::optional<CheckedDraft> check_reply(std::string_view reply, std::string& failure,
                                          std::string_view note = {}) const;

  // Sends the question's conversation and returns the answer, the reply added to it.
  FeedbackDraft ask_answer(std::vector<ChatMessage> conversation, std::string_view what);

private:
  Logger logger_;
  Progress progress_;
  std::shared_ptr<const Cancellation> cancellation_;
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
  Draft current;
};

// How a method is named and what opens its assessment.
struct MethodIdentity {
  std::string_view key;      // "zendro_standard"
  std::string_view label;    // "Standard"
  std::string_view approach; // one sentence on how the method works
};

// The base of the seven methods: the call forms around the two strategy steps.
class ReasoningMethod : public MethodModule {
public:
  explicit ReasoningMethod(MethodIdentity identity) noexcept : identity_(identity) {}

  std::string_view key() const noexcept final { return identity_.key; }
  std::string_view label() const noexcept final { return identity_.label; }
  std::string generative_solve(const PromptInput& prompt_input, const std::string& model_path,
                               const std::string& data_path,
                               const CallOptions& options) const final;
  Feedback generative_feedback(const PromptInput& prompt_input, const std::string& model_path,
                               const std::string& data_path,
                               const CallOptions& options) const final;

protected:
  // The method's way to a checked model and data.
  virtual CheckedDraft generate(MethodRun& run, const GenerationTask& task) const = 0;
  // The method's way to an answer with a possible revision.
  virtual FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const = 0;
  // How many times a failing revision is sent back with the checker's message.
  virtual int revision_repairs() const noexcept { return 1; }

private:
  MethodIdentity identity_;
};

// The conversation that opens every generation: the generation instructions, then the
// problem (with its images) after `preface`.
std::vector<ChatMessage> generation_conversation(const GenerationTask& task,
                                                 std::string_view preface = {});

// The conversation that opens every question: the feedback instructions, then the model, the
// data and the question (with its images), after `preface`.
std::vector<ChatMessage> feedback_conversation(const FeedbackTask& task,
                                               std::string_view preface = {});

// The message that sends a checker's error back: "The zendro check failed: <error> ..."
std::string repair_request(std::string_view error);

// The progress line of a repair: "Repair round <round> of <rounds>".
std::string repair_round(int round, int rounds);

// Whether the reply proposes a revised model or data.
bool proposes_revision(const ReplyParts& reply) noexcept;

// `current` with the model and data the reply proposes in their place.
Draft revised(const Draft& current, const ReplyParts& reply);

// The correction a reviewing reply proposes, checked; none when it proposes none or checks
// worse than `checked`.
std::optional<CheckedDraft> no_worse_correction(const MethodRun& run, const CheckedDraft& checked,
                                                const ReplyParts& reply);

} // namespace zendro::genai
