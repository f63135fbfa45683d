/*
 * Builds the instruction texts and chat messages from which a conversation with a provider is put
 * together. Both instruction texts embed the same dialect description, so a change to it reaches
 * generation and feedback alike. The block markers model and data appear in the instructions and
 * in the fenced text built here, and must stay the same in both.
 */
#include "zendro/genai/prompts.hpp"

namespace zendro::genai {

namespace {

// The included text stands inside this initializer, so it must be an expression such as a string
// literal, without a semicolon of its own.
constexpr std::string_view kDialect =
#include "opl_dialect.inc"
    ;

constexpr std::string_view kReplyForm =
    "Reply with the model in one fenced code block marked model (```model ... ```) and the data "
    "in one fenced code block marked data (```data ... ```). Give the data block even when the "
    "model needs no data (then leave it empty). Write nothing inside the blocks but OPL.";

} // namespace

std::string_view opl_dialect() {
  return kDialect;
}

std::string generation_instructions() {
  return "You are an expert in mathematical optimisation who writes models in OPL for the "
         "zendro toolkit. Turn the user's problem into a linear or mixed-integer model and its "
         "data. Use only the OPL described here:\n\n" +
         std::string(kDialect) + "\n\n" + std::string(kReplyForm);
}

std::string feedback_instructions() {
  // The reply form for generation is left out here because it demands both blocks, while a
  // feedback answer may hold one or none.
  return "You are an expert in mathematical optimisation who reviews OPL models for the zendro "
         "toolkit. Answer the user's question about the model and data below in clear prose. "
         "Only when the model or the data should change, add the whole revised model in one "
         "fenced code block marked model and the whole revised data in one marked data; give "
         "only the blocks that change. Use only the OPL described here:\n\n" +
         std::string(kDialect);
}

ChatMessage prompt_message(const PromptInput& prompt, const std::vector<ChatImage>& images,
                           std::string_view preface) {
  std::string text(preface);
  if (!text.empty())
    text += "\n\n";
  text += prompt.text.empty() ? "(The problem is in the attached images.)" : prompt.text;
  return ChatMessage{"user", std::move(text), images};
}

std::string fenced_model_and_data(std::string_view model, std::string_view data) {
  std::string text = "```model\n" + std::string(model);
  // A closing fence must start its own line, so a line end is added only where the text lacks one.
  // Empty data needs none, as the opening fence line already ends with one.
  if (!text.ends_with('\n'))
    text += '\n';
  text += "```\n\n```data\n" + std::string(data);
  if (!text.ends_with('\n'))
    text += '\n';
  return text + "```";
}

ChatMessage system_message(std::string text) {
  return ChatMessage{"system", std::move(text), {}};
}

ChatMessage user_message(std::string text) {
  return ChatMessage{"user", std::move(text), {}};
}

ChatMessage assistant_message(std::string text) {
  return ChatMessage{"assistant", std::move(text), {}};
}

} // namespace zendro::genai
