#include "kelvane_app/core/bounded_json.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvane {

JsonDocumentBuilder::Open::Open(Json* value) : value_(value) {}

bool JsonDocumentBuilder::Open::is_array() const {
  return value_->is_array();
}

JsonDocumentBuilder::Json& JsonDocumentBuilder::Open::append(Json value) {
  return value_->emplace_back(std::move(value));
}

JsonDocumentBuilder::Json& JsonDocumentBuilder::Open::member(std::string name) {
  if (std::optional<std::size_t> at = position_of(name)) {
    return members_[*at].second;
  }
  if (positions_.empty() && members_.size() == kScannedMembers) {
    index_members();
  }
  if (!positions_.empty()) {
    positions_.emplace(name, members_.size());
  }
  return members_.emplace_back(std::move(name), nullptr).second;
}

void JsonDocumentBuilder::Open::move_members_in() {
  auto& object = value_->get_ref<Json::object_t&>();
  object.reserve(members_.size());
  for (auto& [name, value] : members_) {
    object.emplace_back(std::move(name), std::move(value));
  }
}

std::optional<std::size_t> JsonDocumentBuilder::Open::position_of(const std::string& name) const {
  if (!positions_.empty()) {
    auto found = positions_.find(name);
    return found == positions_.end() ? std::nullopt : std::optional(found->second);
  }
  for (std::size_t at = 0; at < members_.size(); ++at) {
    if (members_[at].first == name) {
      return at;
    }
  }
  return std::nullopt;
}

void JsonDocumentBuilder::Open::index_members() {
  for (std::size_t at = 0; at < members_.size(); ++at) {
    positions_.emplace(members_[at].first, at);
  }
}

bool JsonDocumentBuilder::key(std::string& name) {
  next_ = &open_.back().member(name);
  return true;
}

bool JsonDocumentBuilder::end_object() {
  open_.back().move_members_in();
  open_.pop_back();
  return true;
}

bool JsonDocumentBuilder::end_array() {
  open_.pop_back();
  return true;
}

JsonDocumentBuilder::Json& JsonDocumentBuilder::place_value(Json value) {
  if (open_.empty()) {
    return root_ = std::move(value);
  }
  if (open_.back().is_array()) {
    return open_.back().append(std::move(value));
  }
  return *next_ = std::move(value);
}

bool JsonDocumentBuilder::open(Json container) {
  open_.emplace_back(&place_value(std::move(container)));
  return true;
}

std::size_t json_nesting_depth(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) {
        throw JsonTooDeep("nested deeper than " + std::to_string(max_depth) + " levels");
      }
      deepest = std::max(deepest, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

nlohmann::ordered_json parse_bounded_json(std::string_view text, std::size_t max_depth) {
  json_nesting_depth(text, max_depth);
  nlohmann::ordered_json document;
  JsonDocumentBuilder builder(document);
  nlohmann::ordered_json::sax_parse(text, &builder);
  return document;
}

} // namespace kelvane
