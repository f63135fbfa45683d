/*
 * Replaces keys in text by a fixed mark, in up to two passes. The first searches for known key
 * values wherever they occur; the second, which redact_secret_values and redact_reply leave out,
 * looks for runs of characters shaped like a key. Known values go first because a shape may cover
 * just part of a key, after which the full value would no longer be found.
 */
#include "zendro/genai/secret_redaction.hpp"

#include <array>
#include <cctype>
#include <optional>

#include "zendro/posix/environment.hpp"

namespace zendro::genai {

namespace {

// Key shapes: a prefix followed by at least `min_tail` key characters.
struct KeyShape {
  std::string_view prefix;
  std::size_t min_tail;
  bool dots = false; // bearer tokens (JWTs) hold dots; sentence ends follow the other keys
};

constexpr std::array<KeyShape, 3> kKeyShapes{{
    {"sk-", 16, false},
    {"AIza", 30, false},
    {"Bearer ", 8, true},
}};

bool is_key_char(char c, bool dots) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
         (dots && c == '.');
}

std::string replace_all(std::string text, std::string_view secret) {
  // This also stops an empty secret, which find would match at every position.
  if (secret.size() < kShortestSearchedKey)
    return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kRedacted.size()))
    text.replace(at, secret.size(), kRedacted);
  return text;
}

// A key starts a word: "risk-assessment_level_low" holds "sk-" and no key.
bool starts_word(std::string_view text, std::size_t at) {
  // A dot before the prefix counts as a word boundary even for shapes whose keys may hold dots.
  return at == 0 || !is_key_char(text[at - 1], false);
}

std::string redact_shape(std::string text, const KeyShape& shape) {
  std::size_t at = text.find(shape.prefix);
  while (at != std::string::npos) {
    std::size_t end = at + shape.prefix.size();
    while (end < text.size() && is_key_char(text[end], shape.dots))
      ++end;
    // The tail is counted without the prefix: "sk-" with 16 key characters is replaced, with 15 it
    // stays. Either way the search resumes behind the run or the mark, so the loop moves forward.
    if (starts_word(text, at) && end - at - shape.prefix.size() >= shape.min_tail) {
      text.replace(at, end - at, kRedacted);
      end = at + kRedacted.size();
    }
    at = text.find(shape.prefix, end);
  }
  return text;
}

} // namespace

std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string result = redact_secret_values(text, secrets);
  for (const KeyShape& shape : kKeyShapes)
    result = redact_shape(std::move(result), shape);
  return result;
}

std::string redact_secret_values(std::string_view text, const std::vector<std::string>& secrets) {
  std::string result(text);
  for (const std::string& secret : secrets)
    result = replace_all(std::move(result), secret);
  return result;
}

std::vector<std::string> environment_secrets() {
  std::vector<std::string> secrets;
  for (const char* name : {"OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY"}) {
    // Unset variables add nothing, so the list may be empty; the variables are asked for anew on
    // each call.
    if (std::optional<std::string> value = environment_value(name))
      secrets.push_back(std::move(*value));
  }
  return secrets;
}

std::string redact(std::string_view text) {
  return redact_secrets(text, environment_secrets());
}

std::string redact_reply(std::string_view text) {
  return redact_secret_values(text, environment_secrets());
}

} // namespace zendro::genai
