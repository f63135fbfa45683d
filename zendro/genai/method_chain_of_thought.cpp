// "Chain of Thought": the provider first reasons through the formulation step by step (sets,
// parameters, variables, objective, constraints) without code, then writes the model from
// that reasoning.
#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

// Code is held back here so that the first reply is reasoning alone; kNowWrite then refers to it
// as "this reasoning".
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

// Asks for the reasoning, then follows it with `next` in the same conversation.
void reason_first(MethodRun& run, std::vector<ChatMessage>& conversation, std::string_view next) {
  // The provider is asked before the conversation grows. Its reply is then added as an assistant
  // turn, because the next request carries just the messages in this list; without it, `next`
  // would refer to reasoning the provider cannot see.
  conversation.push_back(assistant_message(run.ask(conversation, "step-by-step reasoning")));
  conversation.push_back(user_message(std::string(next)));
}

class ChainOfThoughtMethod : public ReasoningMethod {
public:
  ChainOfThoughtMethod()
      : ReasoningMethod({"zendro_chain_of_thought", "Chain of Thought",
                         "step-by-step reasoning about sets, parameters, variables, objective and "
                         "constraints, then the model written from it."}) {}

protected:
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    // The conversation gains two messages in reason_first, the reasoning and the order to write,
    // and the second request sends them along with the original task.
    std::vector<ChatMessage> conversation = generation_conversation(task, kReasonFirst);
    reason_first(run, conversation, kNowWrite);
    // Read from the inside out: the reply is turned into a draft, and the draft is checked.
    return run.check(run.read_draft(run.ask(conversation, "the model")));
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<ChatMessage> conversation = feedback_conversation(task, kAnalyseFirst);
    reason_first(run, conversation, kNowAnswer);
    // The conversation is moved because this is its last use.
    return run.ask_answer(std::move(conversation), "an answer");
  }
};

} // namespace

// One immutable object, built on the first call, serves every caller.
const MethodModule& chain_of_thought_method() {
  static const ChainOfThoughtMethod method;
  return method;
}

} // namespace zendro::genai
