// "Reflexion": write, check, and on a failure have the provider reflect in words on why it
// failed; the next attempt starts afresh with every reflection so far in its prompt.
#include <optional>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

// Bounds generate() and answer() alike: three drafts with a reflection between each two make at
// most five requests.
constexpr int kAttempts = 3;

constexpr std::string_view kReflector =
    "You reflect on a failed attempt to write an OPL model. In a few sentences of plain words, "
    "say why the attempt failed and what the next attempt must do differently. Write no code.";

// Numbers the reflections from 1 in the order they were made, so two of them give the heading,
// then "1. ..." and "2. ..." on lines of their own. With no reflections the result is empty, and
// the first attempt is asked without lessons.
std::string lessons(const std::vector<std::string>& reflections) {
  if (reflections.empty())
    return {};
  std::string text = "Lessons from earlier failed attempts:";
  for (std::size_t i = 0; i < reflections.size(); ++i)
    text += "\n" + std::to_string(i + 1) + ". " + reflections[i];
  return text;
}

std::string attempt_name(int attempt) {
  return "attempt " + std::to_string(attempt) + " of " + std::to_string(kAttempts);
}

// A conversation of its own, apart from the drafting one: the provider sees only the task, the
// rejected reply and the reason, so all three must be passed in.
std::string reflect(MethodRun& run, const std::string& problem, const std::string& attempt,
                    const std::string& failure) {
  return run.ask({system_message(std::string(kReflector)),
                  user_message("The task:\n\n" + problem + "\n\nThe attempt:\n\n" + attempt +
                               "\n\nWhy it was rejected: " + failure)},
                 "a reflection");
}

class ReflexionMethod : public ReasoningMethod {
public:
  ReflexionMethod()
      : ReasoningMethod(
            {"zendro_reflexion", "Reflexion",
             "write, check, reflect on each failure in words, and retry with the reflections."}) {}

protected:
  // Returns the first draft whose check does not fail, which includes one whose check ran out of
  // time. When all attempts fail, the best-ranked draft is returned with its failing report, and
  // ReplyError is thrown only if no reply held a readable draft.
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::vector<std::string> reflections;
    BestDraft best;
    std::string failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      const std::string reply = run.ask(generation_conversation(task, lessons(reflections)),
                                        "a draft (" + attempt_name(attempt) + ")");
      // Sets `failure` for an unreadable reply as well as for a failed check, so the reflection
      // below has a reason in both cases.
      std::optional<CheckedDraft> checked = run.check_reply(reply, failure);
      if (checked && !checked->report.failed())
        return std::move(*checked);
      best.offer(std::move(checked));
      // A reflection after the last attempt would cost a request that no later prompt could use.
      if (attempt < kAttempts)
        reflections.push_back(reflect(run, task.prompt.text, reply, failure));
    }
    return std::move(best).take(failure);
  }

  // Unlike generate(), this keeps no best draft: the third answer is returned even if its revision
  // fails, and the caller then states that failure in the feedback.
  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<std::string> reflections;
    for (int attempt = 1;; ++attempt) {
      FeedbackDraft draft = run.ask_answer(feedback_conversation(task, lessons(reflections)),
                                           "an answer (" + attempt_name(attempt) + ")");
      const std::optional<std::string> failure = revision_failure(run, task, draft.reply);
      if (!failure || attempt == kAttempts)
        return draft;
      // ask_answer() puts the reply at the end of the conversation, so back() is the full text of
      // the rejected answer, prose included.
      reflections.push_back(
          reflect(run, task.prompt.text, draft.conversation.back().text, *failure));
    }
  }

  // The last attempt's answer is checked by the caller once more, without a repair.
  int revision_repairs() const noexcept override { return 0; }

private:
  // Why the proposed revision fails the check; none when it passes, its check runs out of time,
  // or there is none.
  static std::optional<std::string> revision_failure(MethodRun& run, const FeedbackTask& task,
                                                     const ReplyParts& reply) {
    if (!proposes_revision(reply))
      return std::nullopt;
    const CheckedDraft checked = run.check(revised(task.current, reply));
    if (!checked.report.failed())
      return std::nullopt;
    return checked.report.error;
  }
};

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. One const
// object serves every call, which works because the state of a call lives in its MethodRun.
const MethodModule& reflexion_method() {
  static const ReflexionMethod method;
  return method;
}

} // namespace zendro::genai
