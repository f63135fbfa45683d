#include "kelvane_app/core/session_document_reader.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelvane_app/core/bounded_json.hpp"
#include "zendro/values/value.hpp"

namespace kelvane {
namespace {

using Json = nlohmann::ordered_json;

// The document's members, in the order their errors are reported.
enum class Member {
  sessions,
  display,
  label,
  timestamp,
  ids,
  artifacts,
  snapshot_texts,
  current,
  viewing,
  model_file,
  data_file,
  other
};
constexpr std::size_t kMembers = static_cast<std::size_t>(Member::other);

constexpr std::array<std::string_view, kMembers> kMemberNames{"output_sessions",
                                                              "output_session_display",
                                                              "output_session_label",
                                                              "output_session_timestamp",
                                                              "output_session_ids",
                                                              "output_session_artifacts",
                                                              "snapshot_texts",
                                                              "current_output_session_id",
                                                              "viewing_output_session_id",
                                                              "model_file",
                                                              "data_file"};

Member member_named(std::string_view name) {
  for (std::size_t at = 0; at < kMembers; ++at) {
    if (kMemberNames[at] == name) {
      return static_cast<Member>(at);
    }
  }
  return Member::other;
}

enum class Shape { text_map, id_list, snapshots, text };

Shape shape_of(Member member) {
  switch (member) {
  case Member::ids:
    return Shape::id_list;
  case Member::artifacts:
    return Shape::snapshots;
  case Member::current:
  case Member::viewing:
  case Member::model_file:
  case Member::data_file:
    return Shape::text;
  default:
    return Shape::text_map;
  }
}

// Missing, null, false, zero, or an empty text, array or object.
bool is_absent(const Json& value) {
  if (value.is_null()) {
    return true;
  }
  if (value.is_boolean()) {
    return !value.get<bool>();
  }
  if (value.is_number()) {
    return value.get<double>() == 0.0;
  }
  if (value.is_string()) {
    return value.get_ref<const std::string&>().empty();
  }
  return (value.is_array() || value.is_object()) && value.empty();
}

zendro::Value to_value(const Json& json) {
  switch (json.type()) {
  case Json::value_t::boolean:
    return json.get<bool>();
  case Json::value_t::number_integer:
    return json.get<std::int64_t>();
  case Json::value_t::number_unsigned: {
    auto number = json.get<std::uint64_t>();
    return number <= INT64_MAX ? zendro::Value(static_cast<std::int64_t>(number))
                               : zendro::Value(static_cast<double>(number));
  }
  case Json::value_t::number_float:
    return json.get<double>();
  case Json::value_t::string:
    return json.get<std::string>();
  case Json::value_t::array: {
    zendro::List items;
    for (const Json& item : json) {
      items.push_back(to_value(item));
    }
    return zendro::Value::list(std::move(items));
  }
  case Json::value_t::object: {
    zendro::Dict dict;
    for (const auto& [key, item] : json.items()) {
      dict.set(key, to_value(item));
    }
    return zendro::Value::dict(std::move(dict));
  }
  default:
    return zendro::Value();
  }
}

// A snapshot's model or data text: a text as it is, nothing absent, anything else as Python
// writes it.
std::string snapshot_text(Json content) {
  if (is_absent(content)) {
    return std::string();
  }
  return content.is_string() ? std::move(content.get_ref<std::string&>()) : to_value(content).str();
}

// A snapshot as read: its texts given in place, or the keys of texts in "snapshot_texts".
struct SnapshotRead {
  SessionSnapshot snapshot;
  std::optional<std::string> model_key;
  std::optional<std::string> data_key;
};

// What a member's value read so far gives.
struct Values {
  OrderedMap<CopyOnWrite<std::string>> sessions;
  std::array<OrderedMap<std::string>, 3> rows; // display, label, timestamp
  std::vector<std::string> ids;
  // An entry that is not an object holds none, and is then left out, also when an earlier
  // entry of its name was one.
  OrderedMap<std::optional<SnapshotRead>> snapshots;
  std::unordered_map<std::string, SharedText> snapshot_texts;
  // "snapshot_texts" was not an object; the keys, in the file's order, of its entries that were
  // not text.
  bool snapshot_texts_left_out = false;
  std::vector<std::string> keys_left_out;
  std::array<std::optional<std::string>, 4> texts; // current, viewing, model file, data file
  std::array<std::optional<std::string>, kMembers> errors;
};

// Follows the parser's events and keeps what the known members say. Depths: 0 the document,
// 1 a member's value, 2 an item of a member's object or array, 3 a member of a snapshot.
class Reader {
public:
  bool null() { return captured_ ? captured_->builder.null() : scalar(nullptr); }
  bool boolean(bool value) { return captured_ ? captured_->builder.boolean(value) : scalar(value); }
  bool number_integer(Json::number_integer_t value) {
    return captured_ ? captured_->builder.number_integer(value) : scalar(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return captured_ ? captured_->builder.number_unsigned(value) : scalar(value);
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    return captured_ ? captured_->builder.number_float(value, text) : scalar(value);
  }
  bool binary(Json::binary_t& value) {
    return captured_ ? captured_->builder.binary(value) : scalar(std::move(value));
  }

  // Texts and names are copied, never moved: the parser keeps its buffer for the next one.
  bool string(std::string& value) {
    if (captured_) {
      return captured_->builder.string(value);
    }
    if (depth_ == 2 && items_read() && shape_of(member_) != Shape::snapshots) {
      add_text_item(value);
      return true;
    }
    return scalar(value);
  }

  bool start_object(std::size_t size) {
    return captured_ ? captured_->builder.start_object(size) && enter() : open(true);
  }
  bool start_array(std::size_t size) {
    return captured_ ? captured_->builder.start_array(size) && enter() : open(false);
  }
  bool end_object() {
    return captured_ ? captured_->builder.end_object() && leave_capture() : close();
  }
  bool end_array() {
    return captured_ ? captured_->builder.end_array() && leave_capture() : close();
  }

  bool key(std::string& name) {
    if (captured_) {
      return captured_->builder.key(name);
    }
    if (depth_ == 1 && document_is_object_) {
      start_member(member_named(name));
    } else if (depth_ == 2) {
      member_has_items_ = true;
      item_name_ = name;
    } else if (depth_ == 3) {
      field_ = field_named(name);
    }
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

  // The state read; SessionDocumentError for the first member of the wrong shape.
  RestoredSession result();

private:
  enum class Field { model, data, model_key, data_key, other };

  static Field field_named(std::string_view name) {
    static constexpr std::pair<std::string_view, Field> fields[] = {
        {"model_text", Field::model},
        {"data_text", Field::data},
        {"model_text_key", Field::model_key},
        {"data_text_key", Field::data_key}};
    for (const auto& [field_name, field] : fields) {
      if (field_name == name) {
        return field;
      }
    }
    return Field::other;
  }

  // A snapshot's value at depth 3 that is an array or object, built whole to be written as
  // Python writes it.
  struct Captured {
    Json value;
    JsonDocumentBuilder builder{value};
  };

  // A value that is no container.
  template <class Value> bool scalar(Value&& value) {
    if (depth_ == 0) {
      document_is_object_ = false;
    } else if (depth_ == 1 && document_is_object_) {
      take_member_value(Json(std::forward<Value>(value)));
    } else if (depth_ == 2) {
      add_item();
    } else if (depth_ == 3 && snapshot_) {
      set_field(Json(std::forward<Value>(value)));
    }
    return true;
  }

  bool enter() {
    ++depth_;
    return true;
  }

  bool leave_capture() {
    if (--depth_ == captured_depth_) {
      set_field(std::move(captured_->value));
      captured_.reset();
    }
    return true;
  }

  bool open(bool object);
  bool close();
  void start_member(Member member);
  void take_member_value(const Json& value);
  void not_an_object();
  void fail(Member member, const std::string& problem);
  bool items_read() const;
  void add_text_item(std::string text);
  void add_item();
  void set_field(Json value);
  void take_keyed_text(const std::string& id, std::string_view kind,
                       const std::optional<std::string>& key, std::optional<SharedText>& text,
                       std::vector<std::string>& left_out);
  SessionSnapshot snapshot_with_keyed_texts(const std::string& id, const SnapshotRead& read,
                                            std::vector<std::string>& left_out);
  std::vector<std::string> texts_left_out() const;

  Values values_;
  SharedTextPool pool_; // equal texts read share one buffer
  std::size_t depth_ = 0;
  bool document_is_object_ = true;
  Member member_ = Member::other;
  bool member_is_object_ = false; // the open member's value is an object (else an array)
  bool member_has_items_ = false;
  std::string item_name_;
  std::optional<SnapshotRead> snapshot_; // the snapshot being read, at depth 3
  Field field_ = Field::other;
  std::unique_ptr<Captured> captured_;
  std::size_t captured_depth_ = 0;
};

bool Reader::open(bool object) {
  if (depth_ == 0) {
    document_is_object_ = object;
  } else if (depth_ == 1 && document_is_object_) {
    member_is_object_ = object;
    member_has_items_ = false;
  } else if (depth_ == 2) {
    member_has_items_ = true;
    if (items_read() && shape_of(member_) == Shape::snapshots && object) {
      snapshot_.emplace();
    } else if (items_read()) {
      add_item();
    }
  } else if (depth_ == 3 && snapshot_ && field_ != Field::other) {
    captured_ = std::make_unique<Captured>();
    captured_depth_ = depth_;
    object ? captured_->builder.start_object(0) : captured_->builder.start_array(0);
  }
  ++depth_;
  return true;
}

bool Reader::close() {
  --depth_;
  if (depth_ == 1 && document_is_object_ && member_ != Member::other && member_has_items_) {
    const Shape shape = shape_of(member_);
    if (shape == Shape::text) {
      fail(member_, "is not text");
    } else if (shape == Shape::id_list && member_is_object_) {
      fail(member_, "is not an array");
    } else if (shape != Shape::id_list && !member_is_object_) {
      not_an_object();
    }
  } else if (depth_ == 2 && snapshot_) {
    values_.snapshots.set(item_name_, std::move(snapshot_));
    snapshot_.reset();
  }
  return true;
}

// A member named again counts by its last value alone.
void Reader::start_member(Member member) {
  member_ = member;
  if (member == Member::other) {
    return;
  }
  auto at = static_cast<std::size_t>(member);
  values_.errors[at].reset();
  switch (member) {
  case Member::sessions:
    values_.sessions.clear();
    break;
  case Member::display:
  case Member::label:
  case Member::timestamp:
    values_.rows[at - static_cast<std::size_t>(Member::display)].clear();
    break;
  case Member::ids:
    values_.ids.clear();
    break;
  case Member::artifacts:
    values_.snapshots.clear();
    break;
  case Member::snapshot_texts:
    values_.snapshot_texts.clear();
    values_.snapshot_texts_left_out = false;
    values_.keys_left_out.clear();
    break;
  default:
    values_.texts[at - static_cast<std::size_t>(Member::current)].reset();
  }
}

void Reader::take_member_value(const Json& value) {
  if (member_ == Member::other || is_absent(value)) {
    return;
  }
  switch (shape_of(member_)) {
  case Shape::text:
    if (value.is_string()) {
      values_.texts[static_cast<std::size_t>(member_) - static_cast<std::size_t>(Member::current)] =
          value.get<std::string>();
    } else {
      fail(member_, "is not text");
    }
    break;
  case Shape::id_list:
    fail(member_, "is not an array");
    break;
  default:
    not_an_object();
  }
}

// The member's value is not an object: its snapshot texts are left out, another's is a fault.
void Reader::not_an_object() {
  if (member_ == Member::snapshot_texts) {
    values_.snapshot_texts_left_out = true;
  } else {
    fail(member_, "is not an object");
  }
}

void Reader::fail(Member member, const std::string& problem) {
  auto& error = values_.errors[static_cast<std::size_t>(member)];
  if (!error) {
    error = std::string(kMemberNames[static_cast<std::size_t>(member)]) + " " + problem;
  }
}

bool Reader::items_read() const {
  if (!document_is_object_ || member_ == Member::other) {
    return false;
  }
  const Shape shape = shape_of(member_);
  return shape == Shape::id_list ? !member_is_object_ : shape != Shape::text && member_is_object_;
}

void Reader::add_text_item(std::string text) {
  member_has_items_ = true;
  switch (member_) {
  case Member::sessions:
    values_.sessions.set(item_name_, std::move(text));
    break;
  case Member::ids:
    values_.ids.push_back(std::move(text));
    break;
  case Member::snapshot_texts:
    values_.snapshot_texts.insert_or_assign(item_name_, pool_.share(std::move(text)));
    break;
  default:
    values_.rows[static_cast<std::size_t>(member_) - static_cast<std::size_t>(Member::display)].set(
        item_name_, std::move(text));
  }
}

// An item that is no text: no snapshot or snapshot text for the entry of that name, else a
// fault of the member.
void Reader::add_item() {
  member_has_items_ = true;
  if (!items_read()) {
    return;
  }
  if (shape_of(member_) == Shape::snapshots) {
    values_.snapshots.set(item_name_, std::nullopt);
  } else if (member_ == Member::snapshot_texts) {
    values_.snapshot_texts.erase(item_name_);
    values_.keys_left_out.push_back(item_name_);
  } else {
    fail(member_, "holds a value that is not text");
  }
}

void Reader::set_field(Json value) {
  switch (field_) {
  case Field::model:
    snapshot_->snapshot.model_text = pool_.share(snapshot_text(std::move(value)));
    break;
  case Field::data:
    snapshot_->snapshot.data_text = pool_.share(snapshot_text(std::move(value)));
    break;
  case Field::model_key:
    snapshot_->model_key = snapshot_text(std::move(value));
    break;
  case Field::data_key:
    snapshot_->data_key = snapshot_text(std::move(value));
    break;
  case Field::other:
    break;
  }
}

// The text of "snapshot_texts" under the key, when there is one, replaces `text`; where there
// is none, the text given in place stays, or else the empty text stands, and a line of
// `left_out` says so.
void Reader::take_keyed_text(const std::string& id, std::string_view kind,
                             const std::optional<std::string>& key, std::optional<SharedText>& text,
                             std::vector<std::string>& left_out) {
  if (!key) {
    return;
  }
  if (auto found = values_.snapshot_texts.find(*key); found != values_.snapshot_texts.end()) {
    text = found->second;
    return;
  }
  left_out.push_back("the snapshot of " + Json(id).dump() + " names the " + std::string(kind) +
                     " text " + Json(*key).dump() + ", which snapshot_texts lacks; " +
                     (text ? "its text in place was kept" : "it reads as empty"));
  if (!text) {
    text = pool_.share(std::string());
  }
}

SessionSnapshot Reader::snapshot_with_keyed_texts(const std::string& id, const SnapshotRead& read,
                                                  std::vector<std::string>& left_out) {
  SessionSnapshot snapshot = read.snapshot;
  take_keyed_text(id, "model", read.model_key, snapshot.model_text, left_out);
  take_keyed_text(id, "data", read.data_key, snapshot.data_text, left_out);
  return snapshot;
}

// What of "snapshot_texts" was left out, one line each, a key once, in the file's order.
std::vector<std::string> Reader::texts_left_out() const {
  std::vector<std::string> lines;
  if (values_.snapshot_texts_left_out) {
    lines.emplace_back("snapshot_texts is not an object; its texts were left out");
  }
  std::unordered_set<std::string_view> told;
  for (const std::string& key : values_.keys_left_out) {
    if (!values_.snapshot_texts.contains(key) && told.insert(key).second) {
      lines.push_back("snapshot_texts holds a value that is not text under " + Json(key).dump() +
                      "; that text was left out");
    }
  }
  return lines;
}

RestoredSession Reader::result() {
  if (!document_is_object_) {
    throw SessionDocumentError("the document is not an object");
  }
  for (const auto& error : values_.errors) {
    if (error) {
      throw SessionDocumentError(*error);
    }
  }
  RestoredSession restored;
  OutputSessions& sessions = restored.sessions;
  sessions._output_sessions = std::move(values_.sessions);
  sessions._output_session_display = std::move(values_.rows[0]);
  sessions._output_session_label = std::move(values_.rows[1]);
  sessions._output_session_timestamp = std::move(values_.rows[2]);
  sessions._output_session_ids = std::move(values_.ids);
  restored.left_out = texts_left_out();
  for (const auto& [id, read] : values_.snapshots) {
    if (read) {
      sessions._output_session_artifacts.set(
          id, snapshot_with_keyed_texts(id, *read, restored.left_out));
    }
  }
  sessions._current_output_session_id = std::move(values_.texts[0]);
  sessions._viewing_output_session_id = std::move(values_.texts[1]);
  restored.model_file = std::move(values_.texts[2]);
  restored.data_file = std::move(values_.texts[3]);
  return restored;
}

} // namespace

RestoredSession read_session_document(std::string_view text) {
  Reader reader;
  Json::sax_parse(text, &reader);
  return reader.result();
}

} // namespace kelvane
