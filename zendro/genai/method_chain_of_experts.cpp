// "Chain of Experts": a sequence of expert roles, each its own request: the interpreter
// states the problem precisely, the modeller writes the model, the data expert writes the
// data, and the reviewer judges both against the problem and the check.
#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

constexpr std::string_view kInterpreter =
    "You are the problem interpreter in a team of optimisation experts. Restate the user's "
    "problem precisely: the decisions to take, every given number, the objective and every "
    "constraint, in plain words. Write no code.";

// The `= ...;` declarations are the link to the next expert, who is asked for one data entry for
// each of them.
constexpr std::string_view kModeller =
    "You are the modelling expert of the team. From the interpreter's statement, write the OPL "
    "model only, in one ```model block; declare every number that belongs to the data with "
    "`= ...;`, since the data expert writes the data.";

constexpr std::string_view kDataExpert =
    "You are the data expert of the team. Write the data file for the model below, from the "
    "interpreter's statement, in one ```data block: one entry for every name the model "
    "declares with `= ...;`.";

// The word APPROVED is not searched for in this method: review() goes by whether the split reply
// proposes a revision.
constexpr std::string_view kReviewer =
    "You are the reviewing expert of the team. Judge the model and data below against the "
    "interpreter's statement and the result of the zendro check. If both are right, reply "
    "with the single word APPROVED. Otherwise reply with the whole corrected model in a "
    "```model block and the whole corrected data in a ```data block.";

constexpr std::string_view kQuestionInterpreter =
    "You are the interpreter in a team of optimisation experts. Say precisely what the user's "
    "question asks and which declarations and constraints of the model below it concerns. Do "
    "not answer it yet.";

constexpr std::string_view kAnswerReviewer =
    "You are the reviewing expert of the team. Check the modelling expert's answer below "
    "against the model, the data and the question, correct what is wrong, and reply with the "
    "final answer to the user: clear prose, and only if the model or data should change, the "
    "whole revised model in a ```model block and the whole revised data in a ```data block.";

// Every expert gets the dialect after the role, including the interpreters, who are told to write
// no code or no answer yet.
std::string with_system_role(std::string_view role) {
  return std::string(role) + "\n\nThe OPL dialect:\n\n" + std::string(opl_dialect());
}

// Starts a new conversation of two messages, so an expert knows nothing of earlier replies unless
// the request quotes them.
std::string expert_reply(MethodRun& run, std::string_view role, ChatMessage request,
                         std::string_view what) {
  return run.ask({system_message(with_system_role(role)), std::move(request)}, what);
}

class ChainOfExpertsMethod : public ReasoningMethod {
public:
  ChainOfExpertsMethod()
      : ReasoningMethod(
            {"zendro_chain_of_experts", "Chain of Experts",
             "an interpreter, a modeller, a data expert and a reviewer, one request each."}) {}

protected:
  // Runs the experts in a fixed order, since each request is built from earlier replies:
  // statement, model, data, then the check and the review. The attached images go to the
  // interpreter alone; the later experts depend on what the statement says of them.
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    const std::string statement = expert_reply(
        run, kInterpreter, prompt_message(task.prompt, task.images), "the interpreter's statement");
    const std::string model_reply =
        expert_reply(run, kModeller, user_message("The interpreter's statement:\n\n" + statement),
                     "the modeller's model");
    // The data starts empty and is filled from the next expert's reply; any data the modeller sent
    // along is not used.
    Draft draft{read_model_reply(model_reply).model.value(), ""};
    const std::string data_reply =
        expert_reply(run, kDataExpert,
                     user_message("The interpreter's statement:\n\n" + statement +
                                  "\n\nThe model:\n\n```model\n" + draft.model + "```"),
                     "the data expert's data");
    // A reply without a data block leaves the data empty, and the draft still goes to the check.
    draft.data = split_reply(data_reply).data.value_or("");
    return review(run, statement, run.check(std::move(draft)));
  }

  // Three requests, each on a fresh feedback conversation. The interpreter's reading is passed to
  // the modeller, and the modeller's answer to the reviewer, who does not see the reading itself.
  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    std::vector<ChatMessage> reading = feedback_conversation(task);
    // Replaces the first message, so feedback_conversation must put its system message there. The
    // modeller's conversation below keeps the one it came with.
    reading.front() = system_message(with_system_role(kQuestionInterpreter));
    const std::string reading_reply = run.ask(reading, "the interpreter's reading");

    std::vector<ChatMessage> modelling = feedback_conversation(
        task, "The interpreter's reading of the question:\n\n" + reading_reply);
    const std::string modeller_answer = run.ask(modelling, "the modeller's answer");

    // This local hides the static review() inside answer().
    std::vector<ChatMessage> review =
        feedback_conversation(task, "The modelling expert's answer:\n\n" + modeller_answer);
    review.front() = system_message(with_system_role(kAnswerReviewer));
    return run.ask_answer(std::move(review), "the reviewer's answer");
  }

private:
  // Shows the reviewer the statement, the checked draft and the check's summary, then returns
  // either that draft or a correction. The user's own prompt is not part of the request.
  static CheckedDraft review(MethodRun& run, const std::string& statement, CheckedDraft checked) {
    const std::string request = "The interpreter's statement:\n\n" + statement + "\n\n" +
                                fenced_model_and_data(checked.draft.model, checked.draft.data) +
                                "\n\nThe zendro check: " + checked.report.summary();
    const ReplyParts verdict =
        split_reply(expert_reply(run, kReviewer, user_message(request), "the reviewer's verdict"));
    if (!proposes_revision(verdict)) {
      run.report("The reviewer approved the model.");
      return checked;
    }
    // An empty result means the correction was not accepted; `checked` must remain intact here
    // because it is then the result.
    if (std::optional<CheckedDraft> corrected = no_worse_correction(run, checked, verdict))
      return std::move(*corrected);
    run.report("The reviewer's correction checks worse; keeping the modeller's version.");
    return checked;
  }
};

} // namespace

// The object is built on the first call, safely even with several threads, and lives until the
// program ends, so the reference may be kept.
const MethodModule& chain_of_experts_method() {
  static const ChainOfExpertsMethod method;
  return method;
}

} // namespace zendro::genai
