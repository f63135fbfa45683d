// The texts every method builds its requests from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/method_module.hpp"
#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

// The description of the OPL dialect the parser accepts (zendro/opl/opl_dialect.md).
std::string_view opl_dialect();

// The system message of a generation: the assistant's role, the dialect, and the reply form
// (a ```model block and a ```data block).
std::string generation_instructions();

// The system message of a question about an existing model: answer in prose, and only when
// the model or data should change, give the whole revised text in ```model / ```data blocks.
std::string feedback_instructions();

// A user message: `preface` (may be empty), then the prompt's text, with the images.
ChatMessage prompt_message(const PromptInput& prompt, const std::vector<ChatImage>& images,
                           std::string_view preface = {});

// The model and data as the two fenced blocks the replies use.
std::string fenced_model_and_data(std::string_view model, std::string_view data);

ChatMessage system_message(std::string text);
ChatMessage user_message(std::string text);
ChatMessage assistant_message(std::string text);

} // namespace zendro::genai
