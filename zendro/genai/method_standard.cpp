// "Standard": one request, one answer, checked.
#include "zendro/genai/method_support.hpp"
#include "zendro/genai/methods.hpp"

namespace zendro::genai {

namespace {

class StandardMethod : public ReasoningMethod {
public:
  StandardMethod()
      : ReasoningMethod({"zendro_standard", "Standard", "one request for the model and data."}) {}

protected:
  // There is no second try: a draft that fails its check is still returned with its report, while
  // a reply without a readable model ends the call with ReplyError before any file is written.
  CheckedDraft generate(MethodRun& run, const GenerationTask& task) const override {
    return run.check(run.read_draft(run.ask(generation_conversation(task), "a model")));
  }

  FeedbackDraft answer(MethodRun& run, const FeedbackTask& task) const override {
    return run.ask_answer(feedback_conversation(task), "an answer");
  }
};

} // namespace

// Built on first use and shared by all callers.
const MethodModule& standard_method() {
  static const StandardMethod method;
  return method;
}

} // namespace zendro::genai
