// The assistant's prompt input: building it from the composer's text, images and session output.
#pragma once

#include "kelvane_app/records.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// True when the text holds nothing but white space, Unicode spaces included.
bool is_blank(std::string_view text);

// The prompt input with a session output block at the end of its text; unchanged when the
// session output is blank.
PromptInput append_session_output(const PromptInput& prompt_input, const std::string& output);

// "No images attached", "1 image attached", "<n> images attached".
std::string attachment_summary(std::size_t count);

// What the composer holds: the prompt text (right-stripped) and the attached image paths.
struct ComposerContent {
  std::string text;
  std::vector<std::string> images;
  bool operator==(const ComposerContent&) const = default;
};

} // namespace kelvane
