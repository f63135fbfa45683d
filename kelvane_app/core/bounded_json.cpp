#include "kelvane_app/core/bounded_json.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvane {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document as nlohmann's own parser does, in time linear in its size. nlohmann's
// parser finds each member name by a walk along the object's members, and its object grows by
// copying every member it holds (their names are const); here an object's members are gathered
// in a list that moves them, with a hash of their names once there are many, and moved into the
// object once it is complete. As there, a repeated name keeps its first place and its last value.
class OrderedDocumentBuilder {
public:
  explicit OrderedDocumentBuilder(Json& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) { return open(Json::object()); }

  bool key(std::string& name) {
    next_ = &open_.back().member(std::move(name));
    return true;
  }

  bool end_object() {
    open_.back().move_members_in();
    open_.pop_back();
    return true;
  }

  bool start_array(std::size_t) { return open(Json::array()); }

  bool end_array() {
    open_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

private:
  // An object or array being read; an object's members wait in `members` until it is complete.
  class Open {
  public:
    explicit Open(Json* value) : value_(value) {}

    bool is_array() const { return value_->is_array(); }
    Json& append(Json value) { return value_->emplace_back(std::move(value)); }

    // The value of the member `name`: a new one at the end, or the one already read.
    Json& member(std::string name) {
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

    void move_members_in() {
      auto& object = value_->get_ref<Json::object_t&>();
      object.reserve(members_.size());
      for (auto& [name, value] : members_) {
        object.emplace_back(std::move(name), std::move(value));
      }
    }

  private:
    // Up to this many members, a name is looked for along them.
    static constexpr std::size_t kScannedMembers = 8;

    std::optional<std::size_t> position_of(const std::string& name) const {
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

    void index_members() {
      for (std::size_t at = 0; at < members_.size(); ++at) {
        positions_.emplace(members_[at].first, at);
      }
    }

    Json* value_;
    std::vector<std::pair<std::string, Json>> members_;
    std::unordered_map<std::string, std::size_t> positions_;
  };

  // Puts the value where the next one goes: the root, the member last named, or the end of the
  // open array.
  Json& place_value(Json value) {
    if (open_.empty()) {
      return root_ = std::move(value);
    }
    if (open_.back().is_array()) {
      return open_.back().append(std::move(value));
    }
    return *next_ = std::move(value);
  }

  template <class Value> bool place(Value&& value) {
    place_value(Json(std::forward<Value>(value)));
    return true;
  }

  bool open(Json container) {
    open_.emplace_back(&place_value(std::move(container)));
    return true;
  }

  Json& root_;
  std::vector<Open> open_;
  Json* next_ = nullptr;
};

} // namespace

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
  Json document;
  OrderedDocumentBuilder builder(document);
  Json::sax_parse(text, &builder);
  return document;
}

} // namespace kelvane
