// "Vorgate", the default: a reasoned draft, then repair rounds in the same conversation, each
// sending back the checker's exact message, until the model parses, its data matches its
// declarations and it solves (or its check runs out of time, which finds no fault); at most
// four rounds.
#include <optional>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

constexpr int kRepairRounds = 4;

constexpr std::string_view kReasonedDraft =
    "First plan the formulation briefly: the sets, the parameters with their values, the "
    "decision variables with their domains, the objective and each constraint. Then write the "
    "model and data. Check that every name is declared before it is used and that the data has "
    "one entry for every `= ...;` declaration.";

constexpr std::string_view kReasonedAnswer =
    "Reason briefly about the model's sets, variables, objective and constraints as they bear "
    "on the question, then answer it.";

class VorgateMethod : public ReasoningMethod {
public:
  VorgateMethod()
      : ReasoningMethod(
            {"zendro_generative", "Vorgate",
             "a reasoned draft, then repair rounds driven by the checker's messages."}) {}

protected:
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::vector<ChatMessage> conversation = generation_conversation(task, kReasonedDraft);
    std::string reply = run.ask(conversation, "a draft");
    CheckedDraft best = run.check(run.read_draft(reply));
    std::string failure = best.report.error;
    for (int round = 1; round <= kRepairRounds && best.report.failed(); ++round) {
      run.report(repair_round(round, kRepairRounds));
      conversation.push_back(assistant_message(reply));
      conversation.push_back(user_message(repair_request(failure)));
      reply = run.ask(conversation, "a repair");
      std::optional<CheckedDraft> repaired = run.check_reply(reply, failure);
      if (repaired && check_rank(repaired->report) >= check_rank(best.report))
        best = std::move(*repaired);
    }
    return best;
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    return run.ask_answer(feedback_conversation(task, kReasonedAnswer), "an answer");
  }

  int revision_repairs() const noexcept override { return kRepairRounds; }
};

} // namespace

const MethodModule& vorgate_method() {
  static const VorgateMethod method;
  return method;
}

} // namespace zendro::genai
