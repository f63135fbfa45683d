/*
 * Prepares the text side of a prompt, treating trailing white space as absent.
 */
#include "kelvane_app/prompt_input.hpp"

#include "kelvane_app/core/text_helpers.hpp"

namespace kelvane {

bool is_blank(std::string_view text) {
  return rstrip_unicode_space(text).empty();
}

PromptInput append_session_output(const PromptInput& prompt_input, const std::string& output) {
  std::string stripped_output = rstrip_unicode_space(output);
  if (stripped_output.empty()) {
    return prompt_input;
  }
  std::string block = "<session_output>\n" + stripped_output + "\n</session_output>";
  // The copy carries the attached images over unchanged.
  PromptInput extended = prompt_input;
  std::string base = rstrip_unicode_space(prompt_input.text);
  // Text "a" becomes "a", an empty line and the block; a blank text leaves the block alone,
  // without leading line breaks.
  extended.text = base.empty() ? block : base + "\n\n" + block;
  return extended;
}

std::string attachment_summary(std::size_t count) {
  if (count == 0) {
    return "No images attached";
  }
  if (count == 1) {
    return "1 image attached";
  }
  return std::to_string(count) + " images attached";
}

} // namespace kelvane
