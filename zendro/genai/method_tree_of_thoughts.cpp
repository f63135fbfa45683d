// "Tree of Thoughts": several independent candidate formulations, each from its own angle and
// each checked; the best-checked candidate is kept (the earliest among equals).
#include <array>
#include <optional>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

constexpr std::array<std::string_view, 3> kAngles{
    "Candidate 1 of 3: write the most direct formulation of the problem.",
    "Candidate 2 of 3: choose the decision variables differently from the obvious formulation "
    "where the problem allows it.",
    "Candidate 3 of 3: write the most compact formulation, with as few variables and "
    "constraints as possible.",
};

std::string candidate_name(std::size_t index) {
  return "candidate " + std::to_string(index + 1) + " of " + std::to_string(kAngles.size());
}

class TreeOfThoughtsMethod : public ReasoningMethod {
public:
  std::string_view key() const noexcept override { return "zendro_tree_of_thoughts"; }
  std::string_view label() const noexcept override { return "Tree of Thoughts"; }

protected:
  std::string_view approach() const noexcept override {
    return "three candidate formulations, each checked, the best one kept.";
  }

  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    std::optional<CheckedDraft> best;
    std::string last_error;
    for (std::size_t i = 0; i < kAngles.size(); ++i) {
      std::optional<CheckedDraft> candidate = try_candidate(run, task, i, last_error);
      if (candidate && (!best || check_rank(candidate->report) > check_rank(best->report)))
        best = std::move(candidate);
    }
    if (!best)
      throw ReplyError(last_error);
    run.report("Keeping the best candidate.");
    return std::move(*best);
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<FeedbackDraft> candidates;
    for (std::size_t i = 0; i < kAngles.size(); ++i) {
      std::vector<ChatMessage> conversation = feedback_conversation(task, kAngles[i]);
      const std::string reply = run.ask(conversation, candidate_name(i));
      conversation.push_back(assistant_message(reply));
      candidates.push_back(FeedbackDraft{split_reply(reply), std::move(conversation)});
    }
    return std::move(candidates[best_answer(run, task, candidates)]);
  }

private:
  static std::optional<CheckedDraft> try_candidate(MethodRun& run, const GenerationTask& task,
                                                   std::size_t index, std::string& last_error) {
    const std::vector<ChatMessage> conversation{
        system_message(generation_instructions()),
        prompt_message(task.prompt, task.images, kAngles[index])};
    const std::string reply = run.ask(conversation, candidate_name(index));
    try {
      return run.check(run.read_draft(reply));
    } catch (const ReplyError& error) {
      last_error = error.what();
      run.report("Dropping " + candidate_name(index) + ": " + last_error);
      return std::nullopt;
    }
  }

  // A candidate whose revision passes the check, else one that proposes none, else the first.
  static std::size_t best_answer(MethodRun& run, const FeedbackTask& task,
                                 const std::vector<FeedbackDraft>& candidates) {
    std::optional<std::size_t> without_revision;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const ReplyParts& reply = candidates[i].reply;
      if (!reply.model && !reply.data) {
        without_revision = without_revision.value_or(i);
        continue;
      }
      const Draft revised{reply.model.value_or(task.model), reply.data.value_or(task.data)};
      if (run.check(revised).report.passed)
        return i;
    }
    return without_revision.value_or(0);
  }
};

} // namespace

const MethodModule& tree_of_thoughts_method() {
  static const TreeOfThoughtsMethod method;
  return method;
}

} // namespace zendro::genai
