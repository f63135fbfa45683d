/*
 * Turns a provider's free-form reply into a model text, a data text and the prose around them.
 * read_blocks walks the lines once and sorts them into fenced blocks and prose; split_reply then
 * takes the first model block and the first data block. A reply without a model block gets a
 * second reading as JSON, which uses the blocks already found. read_model_reply adds the demand
 * for a model and quotes the start of the reply when there is none.
 */
#include "zendro/genai/reply_reader.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

#include "zendro/values/text_lines.hpp"

namespace zendro::genai {

namespace {

enum class BlockKind { Model, Data, Json, Other };

struct FencedBlock {
  BlockKind kind = BlockKind::Other;
  std::string text;
};

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  // The cast is needed because std::isspace is undefined for negative values, which UTF-8 bytes
  // are where char is signed.
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
    --end;
  return std::string(text.substr(begin, end - begin));
}

BlockKind kind_of(std::string_view info) {
  std::string word;
  for (const char c : info) {
    // Only the first word counts, and a brace ends it too, so "Data {x}" and "data{x}" both give
    // "data".
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '{')
      break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (word == "model" || word == "opl" || word == "mod")
    return BlockKind::Model;
  if (word == "data" || word == "dat")
    return BlockKind::Data;
  if (word == "json")
    return BlockKind::Json;
  return BlockKind::Other;
}

// The length of the fence ("```" or "~~~", three or more) that opens `line`, else 0.
std::size_t fence_length(std::string_view line, char& fence_char) {
  std::size_t at = 0;
  // Up to three spaces may stand before a fence; with four, the character at index 3 is still a
  // space and the line counts as prose.
  while (at < line.size() && at < 3 && line[at] == ' ')
    ++at;
  if (at >= line.size() || (line[at] != '`' && line[at] != '~'))
    return 0;
  fence_char = line[at];
  std::size_t end = at;
  while (end < line.size() && line[end] == fence_char)
    ++end;
  return end - at >= 3 ? end - at : 0;
}

// A closing fence may be longer than the opening one but not shorter, and holds nothing else, so a
// line of three backticks inside a four-backtick block stays content.
bool closes(std::string_view line, char fence_char, std::size_t length) {
  const std::string trimmed = trim(line);
  if (trimmed.size() < length)
    return false;
  for (const char c : trimmed) {
    if (c != fence_char)
      return false;
  }
  return true;
}

// The fenced blocks of `reply`, and the prose around the model and data blocks.
std::vector<FencedBlock> read_blocks(std::string_view reply, std::string& prose) {
  std::vector<FencedBlock> blocks;
  const std::vector<std::string_view> lines = split_lines(reply, LineBreaks::newline);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char fence_char = 0;
    const std::size_t length = fence_length(lines[i], fence_char);
    if (length == 0) {
      prose.append(lines[i]).append("\n");
      continue;
    }
    FencedBlock block;
    // The first fence character follows the indentation: for "  ```model" it is at 2, and 2 + 3 =
    // 5 is where "model" starts.
    const std::size_t info_start = lines[i].find(fence_char) + length;
    block.kind = kind_of(trim(lines[i].substr(info_start)));
    std::size_t j = i + 1;
    for (; j < lines.size() && !closes(lines[j], fence_char, length); ++j)
      block.text.append(lines[j]).append("\n");
    if (block.kind == BlockKind::Other || block.kind == BlockKind::Json) {
      // These blocks stay in the prose, fences included. When no closing fence was found, j equals
      // lines.size() and the second test stops the copy.
      for (std::size_t k = i; k <= j && k < lines.size(); ++k)
        prose.append(lines[k]).append("\n");
    }
    blocks.push_back(std::move(block));
    i = j;
  }
  return blocks;
}

std::optional<std::string> json_text(const nlohmann::json& object, const char* key) {
  if (object.contains(key) && object[key].is_string())
    return object[key].get<std::string>();
  return std::nullopt;
}

// A JSON object with a "model" text: the whole reply, or a block marked json.
std::optional<ReplyParts> read_json_reply(std::string_view reply,
                                          const std::vector<FencedBlock>& blocks) {
  std::vector<std::string> candidates{trim(reply)};
  for (const FencedBlock& block : blocks) {
    if (block.kind == BlockKind::Json)
      candidates.push_back(block.text);
  }
  for (const std::string& candidate : candidates) {
    // With exceptions off, text that is not JSON gives a discarded value, which is no object, so
    // ordinary prose just falls through.
    const nlohmann::json parsed = nlohmann::json::parse(candidate, nullptr, false);
    if (!parsed.is_object())
      continue;
    if (std::optional<std::string> model = json_text(parsed, "model")) {
      ReplyParts parts;
      parts.model = std::move(model);
      parts.data = json_text(parsed, "data");
      parts.prose = json_text(parsed, "feedback").value_or("");
      return parts;
    }
  }
  return std::nullopt;
}

} // namespace

ReplyParts split_reply(std::string_view reply) {
  ReplyParts parts;
  std::string prose;
  const std::vector<FencedBlock> blocks = read_blocks(reply, prose);
  for (const FencedBlock& block : blocks) {
    if (block.kind == BlockKind::Model && !parts.model)
      parts.model = block.text;
    else if (block.kind == BlockKind::Data && !parts.data)
      parts.data = block.text;
  }
  if (!parts.model) {
    if (std::optional<ReplyParts> json_parts = read_json_reply(reply, blocks))
      return *json_parts;
  }
  parts.prose = trim(prose);
  return parts;
}

ReplyParts read_model_reply(std::string_view reply) {
  ReplyParts parts = split_reply(reply);
  if (!parts.model)
    throw ReplyError("The reply holds no model; it began: " + reply_excerpt(reply));
  return parts;
}

std::string reply_excerpt(std::string_view text, std::size_t limit) {
  std::string excerpt;
  for (const char c : trim(text)) {
    const bool continues_a_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    // `limit` is compared with bytes, and continuation bytes pass it so that no UTF-8 character is
    // cut: with a limit of 1, a leading two-byte "é" is kept whole.
    if (excerpt.size() >= limit && !continues_a_character)
      return excerpt + "...";
    excerpt += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  return excerpt.empty() ? "(an empty reply)" : excerpt;
}

} // namespace zendro::genai
