/*
 * Carries a method call from its options to its result. The two entry points of ReasoningMethod
 * set up a MethodRun, load the inputs and hand over to the method's generate() or answer(), which
 * talk to the provider and the checker through that run. Generated drafts are written to files
 * only after generate() returns; proposed revisions go through a check and repair loop and come
 * back inside the feedback. Progress lines pass through report(), which redacts them before they
 * are logged or shown.
 */
#include "zendro/genai/method_support.hpp"

#include <stdexcept>

#include "zendro/genai/generated_files.hpp"
#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/prompts.hpp"
#include "zendro/genai/secret_redaction.hpp"

namespace zendro::genai {

namespace {

constexpr std::string_view kRevisionFails = "The proposed revision does not pass the check. ";

const std::string& required_choice(const std::optional<std::string>& value) {
  if (!value || value->empty())
    throw std::invalid_argument("No GenAI model selected.");
  return *value;
}

std::string outcome_line(const CheckReport& report) {
  if (!report.passed)
    return "Checking: " + report.error;
  return "Check passed: " + report.status +
         (report.objective ? ", objective " + *report.objective : std::string());
}

// An empty path means there is no data file, which counts as empty data, not as an error.
std::string data_or_empty(const std::string& data_path) {
  return data_path.empty() ? std::string() : read_input_file(data_path);
}

// The revision a reply proposes, on top of the one before it.
void take_revision(const ReplyParts& reply, Feedback& feedback) {
  // Only the parts present in the reply replace earlier ones. A repair that sends just the data
  // therefore keeps the model proposed before it.
  if (reply.model)
    feedback.revised_model = reply.model;
  if (reply.data)
    feedback.revised_data = reply.data;
}

bool has_revision(const Feedback& feedback) {
  return (feedback.revised_model && !feedback.revised_model->empty()) ||
         (feedback.revised_data && !feedback.revised_data->empty());
}

// The checker needs a complete pair, so a part that was not revised comes from the current files.
Draft revised_draft(const Feedback& feedback, const FeedbackTask& task) {
  return Draft{feedback.revised_model.value_or(task.current.model),
               feedback.revised_data.value_or(task.current.data)};
}

std::string appended(std::string text, const std::string& paragraph) {
  return text.empty() ? paragraph : text + "\n\n" + paragraph;
}

// Checks the proposed revision, sending it back with the checker's message up to `repairs`
// times; a revision that still fails is returned with the failure stated in the feedback. A
// check that runs out of time found no fault: its revision is not sent back.
Feedback checked_feedback(MethodRun& run, const FeedbackTask& task, FeedbackDraft draft,
                          int repairs) {
  Feedback feedback{draft.reply.prose, std::nullopt, std::nullopt};
  take_revision(draft.reply, feedback);
  if (!has_revision(feedback))
    return feedback;
  // `attempt` counts the repairs already requested. With `repairs` at 1 a failing revision is
  // checked, sent back once and checked again; with 0 it is checked once and returned.
  for (int attempt = 0;; ++attempt) {
    const CheckedDraft checked = run.check(revised_draft(feedback, task));
    if (!checked.report.failed()) {
      feedback.feedback = appended(feedback.feedback, "Revision " + checked.report.summary());
      return feedback;
    }
    if (attempt >= repairs) {
      feedback.feedback =
          appended(feedback.feedback, std::string(kRevisionFails) + checked.report.summary());
      return feedback;
    }
    run.report(repair_round(attempt + 1, repairs));
    // The conversation already ends with the provider's reply, so the error follows it as the next
    // user turn. The new reply is added in turn, so a further repair sees the whole exchange.
    draft.conversation.push_back(user_message(repair_request(checked.report.error)));
    const std::string reply = run.ask(draft.conversation, "a corrected revision");
    draft.conversation.push_back(assistant_message(reply));
    // Only the model and data are taken from a repair; the prose of the first answer remains the
    // feedback text.
    take_revision(split_reply(reply), feedback);
  }
}

} // namespace

// One point for each stage reached, from 0 to 4. A draft that parsed with matching data but was
// not solved ranks 2 and beats one that only parsed, with 1.
int check_rank(const CheckReport& report) noexcept {
  return static_cast<int>(report.parsed) + static_cast<int>(report.data_matches) +
         static_cast<int>(report.solved) + static_cast<int>(report.passed);
}

void BestDraft::offer(std::optional<CheckedDraft> candidate) {
  // The strict comparison keeps the earlier of two equal drafts. An empty candidate is ignored.
  if (candidate && (!best_ || check_rank(candidate->report) > check_rank(best_->report)))
    best_ = std::move(candidate);
}

// Moves the draft out, so it may be called only on a BestDraft that is finished with, as
// std::move(best).take(...).
CheckedDraft BestDraft::take(const std::string& failure) && {
  if (!best_)
    throw ReplyError(failure);
  return std::move(*best_);
}

MethodRun::MethodRun(const MethodModule& module, const CallOptions& options)
    : logger_(module.name()), progress_(options.progress), cancellation_(options.cancellation) {
  // Both choices are tested before the client is made, and an empty string counts as missing just
  // like an absent value.
  const std::string& provider = required_choice(options.llm_provider);
  const std::string& model = required_choice(options.model_name);
  client_ = make_chat_client(provider_of(provider), model);
}

void MethodRun::report(const std::string& line) const {
  // Redacted once, ahead of both outputs, so the log and the callback get the same text.
  const std::string safe = redact(line);
  logger_.info(safe);
  if (progress_)
    progress_(safe);
}

std::string MethodRun::ask(const std::vector<ChatMessage>& messages, std::string_view what) {
  report("Requesting " + std::string(what) + " from " +
         std::string(provider_name(client_->provider())) + " " + client_->model() + "...");
  // A reply that quotes a key back goes no further with it: not into files, revisions,
  // feedback or log records. Otherwise the reply is the user's content and stays as written;
  // only its log record is redacted as every record is.
  std::string reply = redact_reply(client_->complete(messages));
  // The level is tested first so that a long reply is not redacted and copied for a record nobody
  // keeps.
  if (logger_.enabled(LogLevel::Debug))
    logger_.debug("Reply (" + std::to_string(reply.size()) + " bytes): " + redact(reply));
  return reply;
}

// Data is optional and becomes an empty string when the reply has none; a model is required.
Draft MethodRun::read_draft(std::string_view reply) const {
  ReplyParts parts = read_model_reply(reply);
  return Draft{std::move(*parts.model), parts.data.value_or("")};
}

CheckedDraft MethodRun::check(Draft draft) const {
  report("Checking the model and data with zendro...");
  CheckOptions options;
  options.cancellation = cancellation_;
  // The check has to finish before the draft is moved into the result below.
  CheckReport report_of_check = check_model(draft.model, draft.data, options);
  report(outcome_line(report_of_check));
  return CheckedDraft{std::move(draft), std::move(report_of_check)};
}

std::optional<CheckedDraft> MethodRun::check_reply(std::string_view reply, std::string& failure,
                                                   std::string_view note) const {
  // Only ReplyError becomes an empty result, so that a method can go on to its next attempt. Other
  // exceptions, such as those of the check itself, pass through and end the call.
  try {
    CheckedDraft checked = check(read_draft(reply));
    failure = checked.report.error;
    return checked;
  } catch (const ReplyError& error) {
    failure = error.what();
    report(std::string(note) + failure);
    return std::nullopt;
  }
}

// Takes its own copy of the conversation, since it appends the reply to it. The reply is split
// before it is moved into that message.
FeedbackDraft MethodRun::ask_answer(std::vector<ChatMessage> conversation, std::string_view what) {
  std::string reply = ask(conversation, what);
  ReplyParts parts = split_reply(reply);
  conversation.push_back(assistant_message(std::move(reply)));
  return FeedbackDraft{std::move(parts), std::move(conversation)};
}

std::string ReasoningMethod::generative_solve(const PromptInput& prompt_input,
                                              const std::string& model_path,
                                              const std::string& data_path,
                                              const CallOptions& options) const {
  // A missing model choice or an unreadable image stops the call here, before a request is spent.
  MethodRun run(*this, options);
  const GenerationTask task{prompt_input, load_images(prompt_input.images)};
  const CheckedDraft result = generate(run, task);
  // Reached even when the check failed: the files then hold the best draft the method returned,
  // and the summary below tells the outcome.
  write_new_file(model_path, result.draft.model);
  write_new_file(data_path, result.draft.data);
  run.report("Wrote the model and data.");
  return std::string(label()) + ": " + std::string(identity_.approach) + "\n" +
         result.report.summary();
}

Feedback ReasoningMethod::generative_feedback(const PromptInput& prompt_input,
                                              const std::string& model_path,
                                              const std::string& data_path,
                                              const CallOptions& options) const {
  MethodRun run(*this, options);
  const FeedbackTask task{prompt_input, load_images(prompt_input.images),
                          Draft{read_input_file(model_path), data_or_empty(data_path)}};
  // answer() runs to its end before the check begins, and the same run then serves the repairs, so
  // they use the same client and logger.
  return checked_feedback(run, task, answer(run, task), revision_repairs());
}

std::vector<ChatMessage> generation_conversation(const GenerationTask& task,
                                                 std::string_view preface) {
  return {system_message(generation_instructions()),
          prompt_message(task.prompt, task.images, preface)};
}

std::vector<ChatMessage> feedback_conversation(const FeedbackTask& task, std::string_view preface) {
  // The text is built so that the prompt comes last, right after "The question:"; the preface,
  // when there is one, goes in front of the model and data.
  std::string text = "The current model and data:\n\n" +
                     fenced_model_and_data(task.current.model, task.current.data);
  if (!preface.empty())
    text = std::string(preface) + "\n\n" + text;
  return {system_message(feedback_instructions()),
          prompt_message(task.prompt, task.images, text + "\n\nThe question:")};
}

// Asks for whole texts because a returned block replaces the earlier one entirely; a fragment
// would not be merged into it.
std::string repair_request(std::string_view error) {
  return "The zendro check failed: " + std::string(error) +
         "\nFix exactly this problem and reply with the whole corrected model in a ```model "
         "block and the whole corrected data in a ```data block.";
}

std::string repair_round(int round, int rounds) {
  return "Repair round " + std::to_string(round) + " of " + std::to_string(rounds);
}

bool proposes_revision(const ReplyParts& reply) noexcept {
  return reply.model || reply.data;
}

Draft revised(const Draft& current, const ReplyParts& reply) {
  return Draft{reply.model.value_or(current.model), reply.data.value_or(current.data)};
}

std::optional<CheckedDraft> no_worse_correction(const MethodRun& run, const CheckedDraft& checked,
                                                const ReplyParts& reply) {
  if (!proposes_revision(reply))
    return std::nullopt;
  CheckedDraft corrected = run.check(revised(checked.draft, reply));
  // An equal rank is accepted: against a draft of rank 2, a correction of rank 2 is returned and
  // one of rank 1 is dropped.
  if (check_rank(corrected.report) < check_rank(checked.report))
    return std::nullopt;
  return corrected;
}

} // namespace zendro::genai
