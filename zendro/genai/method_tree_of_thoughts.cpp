// "Tree of Thoughts": several independent candidate formulations, each from its own angle and
// each checked; the best-checked candidate is kept (the earliest among equals).
#include <array>
#include <optional>

#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"

namespace zendro::genai {

namespace {

// The array's size sets the number of requests and the total in candidate_name(), but the "of 3"
// inside these texts is written out and has to be changed by hand along with it.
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
  TreeOfThoughtsMethod()
      : ReasoningMethod({"zendro_tree_of_thoughts", "Tree of Thoughts",
                         "three candidate formulations, each checked, the best one kept."}) {}

protected:
  // All three angles are requested even if an early candidate passes. An unreadable reply is
  // reported as dropped and the loop goes on; only when all three are unreadable does take()
  // throw, with the reason of the last one.
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    BestDraft best;
    std::string failure;
    for (std::size_t i = 0; i < kAngles.size(); ++i) {
      const std::string reply =
          run.ask(generation_conversation(task, kAngles[i]), candidate_name(i));
      best.offer(run.check_reply(reply, failure, "Dropping " + candidate_name(i) + ": "));
    }
    CheckedDraft kept = std::move(best).take(failure);
    run.report("Keeping the best candidate.");
    return kept;
  }

  // Collects all the answers before checking any revision. Each conversation starts anew, so no
  // candidate sees another, and the chosen one carries its own conversation for a later repair.
  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<FeedbackDraft> candidates;
    for (std::size_t i = 0; i < kAngles.size(); ++i) {
      candidates.push_back(
          run.ask_answer(feedback_conversation(task, kAngles[i]), candidate_name(i)));
    }
    // The move is written out because an element of a vector, unlike a plain local variable, would
    // be copied on return.
    return std::move(candidates[best_answer(run, task, candidates)]);
  }

private:
  // A candidate whose revision passes the check, else one that proposes none, else the first.
  static std::size_t best_answer(MethodRun& run, const FeedbackTask& task,
                                 const std::vector<FeedbackDraft>& candidates) {
    // Remembers the first candidate without a revision while the search for a passing one goes on.
    // If candidate 0 fails and 1 and 2 propose nothing, this becomes 1 and stays 1.
    std::optional<std::size_t> without_revision;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const ReplyParts& reply = candidates[i].reply;
      if (!proposes_revision(reply)) {
        without_revision = without_revision.value_or(i);
        continue;
      }
      // Asks for a pass, not just for the absence of a failure, and stops at the first one, so
      // later revisions are not checked.
      if (run.check(revised(task.current, reply)).report.passed)
        return i;
    }
    // With no pass and no answer free of a revision, the first candidate goes back to the caller,
    // whose check can still have it repaired.
    return without_revision.value_or(0);
  }
};

} // namespace

// Built on first use; the object holds no state of a call, so all callers can share it.
const MethodModule& tree_of_thoughts_method() {
  static const TreeOfThoughtsMethod method;
  return method;
}

} // namespace zendro::genai
