// "Standard": one request, one answer, checked.
#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

class StandardMethod : public ReasoningMethod {
public:
  std::string_view key() const noexcept override { return "zendro_standard"; }
  std::string_view label() const noexcept override { return "Standard"; }

protected:
  std::string_view approach() const noexcept override {
    return "one request for the model and data.";
  }

  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    const std::vector<ChatMessage> conversation{system_message(generation_instructions()),
                                                prompt_message(task.prompt, task.images)};
    return run.check(run.read_draft(run.ask(conversation, "a model")));
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<ChatMessage> conversation = feedback_conversation(task);
    const std::string reply = run.ask(conversation, "an answer");
    conversation.push_back(assistant_message(reply));
    return FeedbackDraft{split_reply(reply), std::move(conversation)};
  }
};

} // namespace

const MethodModule& standard_method() {
  static const StandardMethod method;
  return method;
}

} // namespace zendro::genai
