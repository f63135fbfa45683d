// Reading a model and its data out of a provider's reply. The prompts ask for fenced code
// blocks marked `model` and `data`; blocks marked `opl`/`mod` and `dat` are read too, and so
// is a JSON object with "model" and "data" texts.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zendro::genai {

struct ReplyParts {
  std::string prose; // the reply without its model and data blocks, trimmed
  std::optional<std::string> model;
  std::optional<std::string> data;
};

class ReplyError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

ReplyParts split_reply(std::string_view reply);

// split_reply, requiring a model. Throws ReplyError "The reply holds no model; it began: ..."
ReplyParts read_model_reply(std::string_view reply);

// The first `limit` characters of `text` on one line, for messages.
std::string reply_excerpt(std::string_view text, std::size_t limit = 200);

} // namespace zendro::genai
