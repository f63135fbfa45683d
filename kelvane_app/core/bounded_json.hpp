// JSON read from files a user or another program may have written: the nesting is checked
// before anything is built from the text, so a deeply nested document cannot exhaust the stack
// of whatever walks the parsed value afterwards, and the tokens nlohmann's parser refuses in a
// text that is otherwise JSON can be found and written over, so that the rest is read.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane {

// Deeper than any settings or session document the program writes (three levels).
inline constexpr std::size_t kJsonMaxDepth = 64;

class JsonTooDeep : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects in text, counting no bracket inside a string;
// stops with JsonTooDeep as soon as it passes max_depth.
std::size_t json_nesting_depth(std::string_view text, std::size_t max_depth);

// A value or member name that nlohmann's parser refuses in a text that is otherwise JSON.
enum class UnreadableToken { number_too_large, lone_surrogate };

// A text with its unreadable tokens written over, so that the rest of it can be parsed: each
// such value as null and each such name as "", padded with spaces to the token's length (a
// parse error's position stays). Each token written over is told by its ordinal: among the
// text's nulls for a value, among its member names for a name.
struct MarkedJson {
  std::optional<std::string> rewritten; // none when the text has no unreadable token
  std::vector<std::pair<std::size_t, UnreadableToken>> values;
  std::vector<std::size_t> names;
};

// Finds the numbers past the range of a double and the texts with a lone surrogate escape, in
// one pass over the text. A text that is not JSON elsewhere stays so.
MarkedJson mark_unreadable_tokens(std::string_view text);

// Builds a document from nlohmann's parse events (sax_parse) as nlohmann's own parser does, in
// time linear in its size. nlohmann's parser finds each member name by a walk along the object's
// members, and its object grows by copying every member it holds (their names are const); here an
// object's members are gathered in a list that moves them, with a hash of their names once there
// are many, and moved into the object once it is complete. As there, a repeated name keeps its
// first place and its last value.
class JsonDocumentBuilder {
public:
  using Json = nlohmann::ordered_json;

  explicit JsonDocumentBuilder(Json& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  // Texts and names are copied, never moved: the parser keeps its buffer for the next one.
  bool string(std::string& value) { return place(value); }
  bool binary(Json::binary_t& value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& name);
  bool end_object();
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array();

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

private:
  // An object or array being read; an object's members wait in `members_` until it is complete.
  class Open {
  public:
    explicit Open(Json* value);
    bool is_array() const;
    Json& append(Json value);
    // The value of the member `name`: a new one at the end, or the one already read.
    Json& member(std::string name);
    void move_members_in();

  private:
    // Up to this many members, a name is looked for along them.
    static constexpr std::size_t kScannedMembers = 8;

    std::optional<std::size_t> position_of(const std::string& name) const;
    void index_members();

    Json* value_;
    std::vector<std::pair<std::string, Json>> members_;
    std::unordered_map<std::string, std::size_t> positions_;
  };

  // Puts the value where the next one goes: the root, the member last named, or the end of the
  // open array.
  Json& place_value(Json value);

  template <class Value> bool place(Value&& value) {
    place_value(Json(std::forward<Value>(value)));
    return true;
  }

  bool open(Json container);

  Json& root_;
  std::vector<Open> open_;
  Json* next_ = nullptr;
};

// Parses text as one JSON document after checking its nesting. Throws JsonTooDeep, or
// nlohmann's parse_error.
nlohmann::ordered_json parse_bounded_json(std::string_view text,
                                          std::size_t max_depth = kJsonMaxDepth);

} // namespace kelvane
