// "Chain of Thought": the provider first reasons through the formulation step by step (sets,
// parameters, variables, objective, constraints) without code, then writes the model from
// that reasoning.
#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

constexpr std::string_view kReasonFirst =
    "Before writing any code, reason step by step under these headings: 1. Sets, 2. Parameters "
    "(with their values from the problem), 3. Decision variables (with their types and bounds), "
    "4. Objective, 5. Constraints (each in words and as a formula). Write no OPL yet.";

constexpr std::string_view kNowWrite =
    "Now write the model and data that implement exactly this reasoning.";

constexpr std::string_view kAnalyseFirst =
    "Before answering, reason step by step through the model's sets, parameters, decision "
    "variables, objective and constraints as they bear on the question. Give no revision yet.";

constexpr std::string_view kNowAnswer =
    "Now answer the question from this reasoning, with revised blocks only if something should "
    "change.";

class ChainOfThoughtMethod : public ReasoningMethod {
public:
  std::string_view key() const noexcept override { return "zendro_chain_of_thought"; }
  std::string_view label() const noexcept override { return "Chain of Thought"; }

protected:
  std::string_view approach() const noexcept override {
    return "step-by-step reasoning about sets, parameters, variables, objective and "
           "constraints, then the model written from it.";
  }

  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::vector<ChatMessage> conversation{system_message(generation_instructions()),
                                          prompt_message(task.prompt, task.images, kReasonFirst)};
    conversation.push_back(assistant_message(run.ask(conversation, "step-by-step reasoning")));
    conversation.push_back(user_message(std::string(kNowWrite)));
    return run.check(run.read_draft(run.ask(conversation, "the model")));
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<ChatMessage> conversation = feedback_conversation(task, kAnalyseFirst);
    conversation.push_back(assistant_message(run.ask(conversation, "step-by-step reasoning")));
    conversation.push_back(user_message(std::string(kNowAnswer)));
    const std::string reply = run.ask(conversation, "an answer");
    conversation.push_back(assistant_message(reply));
    return FeedbackDraft{split_reply(reply), std::move(conversation)};
  }
};

} // namespace

const MethodModule& chain_of_thought_method() {
  static const ChainOfThoughtMethod method;
  return method;
}

} // namespace zendro::genai
