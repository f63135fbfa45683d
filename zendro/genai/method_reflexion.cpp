// "Reflexion": write, check, and on a failure have the provider reflect in words on why it
// failed; the next attempt starts afresh with every reflection so far in its prompt.
#include <optional>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

constexpr int kAttempts = 3;

constexpr std::string_view kReflector =
    "You reflect on a failed attempt to write an OPL model. In a few sentences of plain words, "
    "say why the attempt failed and what the next attempt must do differently. Write no code.";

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

std::string reflect(MethodRun& run, const std::string& problem, const std::string& attempt,
                    const std::string& failure) {
  return run.ask({system_message(std::string(kReflector)),
                  user_message("The task:\n\n" + problem + "\n\nThe attempt:\n\n" + attempt +
                               "\n\nWhy it was rejected: " + failure)},
                 "a reflection");
}

class ReflexionMethod : public ReasoningMethod {
public:
  std::string_view key() const noexcept override { return "zendro_reflexion"; }
  std::string_view label() const noexcept override { return "Reflexion"; }

protected:
  std::string_view approach() const noexcept override {
    return "write, check, reflect on each failure in words, and retry with the reflections.";
  }

  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::vector<std::string> reflections;
    std::optional<CheckedDraft> best;
    std::string failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      const std::string reply =
          run.ask({system_message(generation_instructions()),
                   prompt_message(task.prompt, task.images, lessons(reflections))},
                  "a draft (" + attempt_name(attempt) + ")");
      std::optional<CheckedDraft> checked = checked_attempt(run, reply, failure);
      if (checked && checked->report.passed)
        return std::move(*checked);
      if (checked && (!best || check_rank(checked->report) > check_rank(best->report)))
        best = std::move(checked);
      if (attempt < kAttempts)
        reflections.push_back(reflect(run, task.prompt.text, reply, failure));
    }
    if (!best)
      throw ReplyError(failure);
    return std::move(*best);
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<std::string> reflections;
    for (int attempt = 1;; ++attempt) {
      std::vector<ChatMessage> conversation = feedback_conversation(task, lessons(reflections));
      const std::string reply = run.ask(conversation, "an answer (" + attempt_name(attempt) + ")");
      conversation.push_back(assistant_message(reply));
      FeedbackDraft draft{split_reply(reply), std::move(conversation)};
      const std::optional<std::string> failure = revision_failure(run, task, draft.reply);
      if (!failure || attempt == kAttempts)
        return draft;
      reflections.push_back(reflect(run, task.prompt.text, reply, *failure));
    }
  }

  // The last attempt's answer is checked by the caller once more, without a repair.
  int revision_repairs() const noexcept override { return 0; }

private:
  static std::optional<CheckedDraft> checked_attempt(MethodRun& run, const std::string& reply,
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

  // Why the proposed revision fails the check; none when it passes or there is none.
  static std::optional<std::string> revision_failure(MethodRun& run, const FeedbackTask& task,
                                                     const ReplyParts& reply) {
    if (!reply.model && !reply.data)
      return std::nullopt;
    const CheckedDraft checked =
        run.check(Draft{reply.model.value_or(task.model), reply.data.value_or(task.data)});
    if (checked.report.passed)
      return std::nullopt;
    return checked.report.error;
  }
};

} // namespace

const MethodModule& reflexion_method() {
  static const ReflexionMethod method;
  return method;
}

} // namespace zendro::genai
