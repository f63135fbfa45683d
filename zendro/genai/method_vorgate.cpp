// "Vorgate", the default: a reasoned draft, then repair rounds in the same conversation, each
// sending back the checker's exact message, until the model parses, its data matches its
// declarations and it solves; at most four rounds.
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
  std::string_view key() const noexcept override { return "zendro_generative"; }
  std::string_view label() const noexcept override { return "Vorgate"; }

protected:
  std::string_view approach() const noexcept override {
    return "a reasoned draft, then repair rounds driven by the checker's messages.";
  }

  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::vector<ChatMessage> conversation{system_message(generation_instructions()),
                                          prompt_message(task.prompt, task.images, kReasonedDraft)};
    std::string reply = run.ask(conversation, "a draft");
    CheckedDraft best = run.check(run.read_draft(reply));
    std::string failure = best.report.error;
    for (int round = 1; round <= kRepairRounds && !best.report.passed; ++round) {
      run.report("Repair round " + std::to_string(round) + " of " + std::to_string(kRepairRounds));
      conversation.push_back(assistant_message(reply));
      conversation.push_back(user_message(repair_text(failure)));
      reply = run.ask(conversation, "a repair");
      std::optional<CheckedDraft> repaired = checked_repair(run, reply, failure);
      if (repaired && check_rank(repaired->report) >= check_rank(best.report))
        best = std::move(*repaired);
    }
    return best;
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<ChatMessage> conversation = feedback_conversation(task, kReasonedAnswer);
    const std::string reply = run.ask(conversation, "an answer");
    conversation.push_back(assistant_message(reply));
    return FeedbackDraft{split_reply(reply), std::move(conversation)};
  }

  int revision_repairs() const noexcept override { return kRepairRounds; }

private:
  static std::string repair_text(const std::string& failure) {
    CheckReport report;
    report.error = failure;
    return repair_request(report);
  }

  // The repair's draft checked; none when the reply holds no model (`failure` says so).
  static std::optional<CheckedDraft> checked_repair(MethodRun& run, const std::string& reply,
                                                    std::string& failure) {
    try {
      CheckedDraft checked = run.check(run.read_draft(reply));
      failure = checked.report.error;
      return checked;
    } catch (const ReplyError& error) {
      failure = error.what();
      run.report(failure);
      return std::nullopt;
    }
  }
};

} // namespace

const MethodModule& vorgate_method() {
  static const VorgateMethod method;
  return method;
}

} // namespace zendro::genai
