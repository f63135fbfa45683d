#include "kelvane_app/core/session_document_reader.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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
  deleted,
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
                                                              "deleted_sessions",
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
  case Member::deleted:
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

// Why a value read was left out.
enum class Unreadable {
  not_text,
  not_object,
  not_array,
  too_deep,
  number_too_large,
  lone_surrogate
};

Unreadable unreadable(UnreadableToken token) {
  return token == UnreadableToken::number_too_large ? Unreadable::number_too_large
                                                    : Unreadable::lone_surrogate;
}

std::string what_is(Unreadable kind) {
  switch (kind) {
  case Unreadable::not_text:
    return "a value that is not text";
  case Unreadable::not_object:
    return "a value that is not an object";
  case Unreadable::not_array:
    return "a value that is not an array";
  case Unreadable::too_deep:
    return "a value nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
  case Unreadable::number_too_large:
    return "a number past the range of a double";
  default:
    return "text with a lone surrogate escape";
  }
}

const char* const NAME_WITH_LONE_SURROGATE = "a name with a lone surrogate escape";

// A snapshot as read: its texts given in place, or the keys of texts in "snapshot_texts". A
// field whose last value could not be read is left out (its text read as empty).
struct SnapshotRead {
  SessionSnapshot snapshot;
  std::optional<std::string> model_key;
  std::optional<std::string> data_key;
  std::array<std::optional<Unreadable>, 4> fields_left_out; // model, data, model key, data key
  std::size_t names_left_out = 0;
};

// What of one member was left out: its whole value, or the entries whose last value could not
// be read (by name, or by position in "output_session_ids"), or whose name could not.
struct MemberLosses {
  std::optional<Unreadable> whole;
  OrderedMap<Unreadable> entries;
  std::vector<std::pair<std::size_t, Unreadable>> positions;
  std::size_t names = 0;
};

// What a member's value read so far gives. An entry left out keeps its place in its map until
// the end, where it is dropped, so that an entry named again keeps its first place.
struct Values {
  OrderedMap<CopyOnWrite<std::string>> sessions;
  std::array<OrderedMap<std::string>, 3> rows; // display, label, timestamp
  std::vector<std::string> ids;
  std::vector<std::string> deleted;
  OrderedMap<std::optional<SnapshotRead>> snapshots;
  std::unordered_map<std::string, SharedText> snapshot_texts;
  std::array<std::optional<std::string>, 4> texts; // current, viewing, model file, data file
  std::array<MemberLosses, kMembers> losses;
  std::size_t member_names_left_out = 0;

  MemberLosses& losses_of(Member member) { return losses[static_cast<std::size_t>(member)]; }
  // The text of a current, viewing, model file or data file member.
  std::optional<std::string>& text_of(Member member) {
    return texts[static_cast<std::size_t>(member) - static_cast<std::size_t>(Member::current)];
  }
  // The map of a display, label or timestamp member.
  OrderedMap<std::string>& rows_of(Member member) {
    return rows[static_cast<std::size_t>(member) - static_cast<std::size_t>(Member::display)];
  }
};

// Follows the parser's events and keeps what the known members say; a value that cannot be read
// costs the entry that holds it. Depths: 0 the document, 1 a member's value, 2 an item of a
// member's object or array, 3 a member of a snapshot.
class Reader {
public:
  explicit Reader(const MarkedJson& marked) : marked_(marked) {}

  bool null() {
    const std::optional<Unreadable> marked = next_null();
    if (capturing()) {
      return marked ? lose_capture(*marked) : !captured_ || captured_->builder.null();
    }
    return marked ? unreadable_scalar(*marked) : scalar(nullptr);
  }
  bool boolean(bool value) {
    return capturing() ? !captured_ || captured_->builder.boolean(value) : scalar(value);
  }
  bool number_integer(Json::number_integer_t value) {
    return capturing() ? !captured_ || captured_->builder.number_integer(value) : scalar(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return capturing() ? !captured_ || captured_->builder.number_unsigned(value) : scalar(value);
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    return capturing() ? !captured_ || captured_->builder.number_float(value, text) : scalar(value);
  }
  bool binary(Json::binary_t& value) {
    return capturing() ? !captured_ || captured_->builder.binary(value) : scalar(std::move(value));
  }

  // Texts and names are copied, never moved: the parser keeps its buffer for the next one.
  bool string(std::string& value) {
    if (capturing()) {
      return !captured_ || captured_->builder.string(value);
    }
    if (depth_ == 2 && items_read() && shape_of(member_) != Shape::snapshots) {
      add_text_item(value);
      return true;
    }
    return scalar(value);
  }

  bool start_object(std::size_t) { return capturing() ? enter_captured(true) : open(true); }
  bool start_array(std::size_t) { return capturing() ? enter_captured(false) : open(false); }
  bool end_object() { return capturing() ? leave_captured(true) : close(); }
  bool end_array() { return capturing() ? leave_captured(false) : close(); }

  bool key(std::string& name);

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

  // The state read, and what was left out; SessionDocumentError for a document that is no
  // object.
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

  bool capturing() const { return captured_depth_.has_value(); }
  std::optional<Unreadable> next_null();
  bool next_name_is_unreadable();
  bool unreadable_scalar(Unreadable kind);
  bool enter_captured(bool object);
  bool leave_captured(bool object);
  bool lose_capture(Unreadable kind);
  bool open(bool object);
  bool close();
  void start_member(Member member);
  void take_member_value(const Json& value);
  void lose_member(Unreadable kind);
  bool items_read() const;
  void add_text_item(std::string text);
  void add_item();
  void lose_item(Unreadable kind);
  void keep_item();
  void set_field(Json value);
  void lose_field(Unreadable kind);
  void take_keyed_text(const std::string& id, std::string_view kind,
                       const std::optional<std::string>& key, bool key_left_out,
                       std::optional<SharedText>& text, std::vector<std::string>& left_out);
  SessionSnapshot snapshot_with_keyed_texts(const std::string& id, const SnapshotRead& read,
                                            std::vector<std::string>& left_out);
  std::vector<std::string> members_left_out() const;
  void note_where_left_out(RestoredSession& restored) const;

  const MarkedJson& marked_;
  std::size_t nulls_ = 0;
  std::size_t names_ = 0;
  std::size_t next_marked_value_ = 0;
  std::size_t next_marked_name_ = 0;
  Values values_;
  SharedTextPool pool_; // equal texts read share one buffer
  std::size_t depth_ = 0;
  bool document_is_object_ = true;
  Member member_ = Member::other;
  bool member_is_object_ = false; // the open member's value is an object (else an array)
  bool member_has_items_ = false;
  std::string item_name_;
  bool item_name_read_ = true;           // the name of the item at depth 2 could be read
  std::size_t item_position_ = 0;        // of the next item of an array member
  std::optional<SnapshotRead> snapshot_; // the snapshot being read, at depth 3
  Field field_ = Field::other;
  std::optional<std::size_t> captured_depth_;
  std::unique_ptr<Captured> captured_; // none once the value captured cannot be read
  std::optional<Unreadable> capture_lost_;
};

std::optional<Unreadable> Reader::next_null() {
  const std::size_t ordinal = nulls_++;
  if (next_marked_value_ < marked_.values.size() &&
      marked_.values[next_marked_value_].first == ordinal) {
    return unreadable(marked_.values[next_marked_value_++].second);
  }
  return std::nullopt;
}

bool Reader::next_name_is_unreadable() {
  const std::size_t ordinal = names_++;
  if (next_marked_name_ < marked_.names.size() && marked_.names[next_marked_name_] == ordinal) {
    ++next_marked_name_;
    return true;
  }
  return false;
}

bool Reader::key(std::string& name) {
  const bool unreadable_name = next_name_is_unreadable();
  if (capturing()) {
    return unreadable_name ? lose_capture(Unreadable::lone_surrogate)
                           : !captured_ || captured_->builder.key(name);
  }
  if (depth_ == 1 && document_is_object_) {
    start_member(unreadable_name ? Member::other : member_named(name));
    values_.member_names_left_out += unreadable_name ? 1 : 0;
  } else if (depth_ == 2) {
    member_has_items_ = true;
    item_name_ = name;
    item_name_read_ = !unreadable_name;
    if (unreadable_name && items_read()) {
      ++values_.losses_of(member_).names;
    }
  } else if (depth_ == 3) {
    field_ = unreadable_name ? Field::other : field_named(name);
    if (unreadable_name && snapshot_) {
      ++snapshot_->names_left_out;
    }
  }
  return true;
}

// A value written over as null: it costs the member, item or field that holds it.
bool Reader::unreadable_scalar(Unreadable kind) {
  if (depth_ == 0) {
    document_is_object_ = false;
  } else if (depth_ == 1 && document_is_object_ && member_ != Member::other) {
    lose_member(kind);
  } else if (depth_ == 2) {
    member_has_items_ = true;
    if (items_read()) {
      lose_item(kind);
    }
  } else if (depth_ == 3 && snapshot_ && field_ != Field::other) {
    lose_field(kind);
  }
  return true;
}

// A container inside the value captured; one nested past the limit costs the value.
bool Reader::enter_captured(bool object) {
  if (++depth_ > kJsonMaxDepth) {
    lose_capture(Unreadable::too_deep);
  }
  if (captured_) {
    object ? captured_->builder.start_object(0) : captured_->builder.start_array(0);
  }
  return true;
}

bool Reader::leave_captured(bool object) {
  if (captured_) {
    object ? captured_->builder.end_object() : captured_->builder.end_array();
  }
  if (--depth_ != captured_depth_) {
    return true;
  }
  if (captured_) {
    set_field(std::move(captured_->value));
  } else {
    lose_field(*capture_lost_);
  }
  captured_.reset();
  captured_depth_.reset();
  capture_lost_.reset();
  return true;
}

bool Reader::lose_capture(Unreadable kind) {
  if (!capture_lost_) {
    capture_lost_ = kind;
  }
  captured_.reset();
  return true;
}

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
      lose_member(Unreadable::not_text);
    } else if (shape == Shape::id_list && member_is_object_) {
      lose_member(Unreadable::not_array);
    } else if (shape != Shape::id_list && !member_is_object_) {
      lose_member(Unreadable::not_object);
    }
  } else if (depth_ == 2 && snapshot_) {
    if (item_name_read_) {
      values_.snapshots.set(item_name_, std::move(snapshot_));
      keep_item();
    }
    snapshot_.reset();
  }
  return true;
}

// A member named again counts by its last value alone.
void Reader::start_member(Member member) {
  member_ = member;
  item_name_read_ = true;
  item_position_ = 0;
  if (member == Member::other) {
    return;
  }
  values_.losses_of(member) = MemberLosses();
  switch (member) {
  case Member::sessions:
    values_.sessions.clear();
    break;
  case Member::display:
  case Member::label:
  case Member::timestamp:
    values_.rows_of(member).clear();
    break;
  case Member::ids:
    values_.ids.clear();
    break;
  case Member::deleted:
    values_.deleted.clear();
    break;
  case Member::artifacts:
    values_.snapshots.clear();
    break;
  case Member::snapshot_texts:
    values_.snapshot_texts.clear();
    break;
  default:
    values_.text_of(member).reset();
  }
}

void Reader::take_member_value(const Json& value) {
  if (member_ == Member::other || is_absent(value)) {
    return;
  }
  switch (shape_of(member_)) {
  case Shape::text:
    if (value.is_string()) {
      values_.text_of(member_) = value.get<std::string>();
    } else {
      lose_member(Unreadable::not_text);
    }
    break;
  case Shape::id_list:
    lose_member(Unreadable::not_array);
    break;
  default:
    lose_member(Unreadable::not_object);
  }
}

void Reader::lose_member(Unreadable kind) {
  values_.losses_of(member_).whole = kind;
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
  if (!item_name_read_) {
    return;
  }
  switch (member_) {
  case Member::sessions:
    values_.sessions.set(item_name_, std::move(text));
    break;
  case Member::ids:
    values_.ids.push_back(std::move(text));
    ++item_position_;
    return;
  case Member::deleted:
    values_.deleted.push_back(std::move(text));
    ++item_position_;
    return;
  case Member::snapshot_texts:
    values_.snapshot_texts.insert_or_assign(item_name_, pool_.share(std::move(text)));
    break;
  default:
    values_.rows_of(member_).set(item_name_, std::move(text));
  }
  keep_item();
}

// An item that is no text, or no object for a snapshot: it is left out.
void Reader::add_item() {
  member_has_items_ = true;
  if (items_read()) {
    lose_item(shape_of(member_) == Shape::snapshots ? Unreadable::not_object
                                                    : Unreadable::not_text);
  }
}

// The item's entry is left out; a map keeps its place (with nothing in it) until the end.
void Reader::lose_item(Unreadable kind) {
  MemberLosses& losses = values_.losses_of(member_);
  if (shape_of(member_) == Shape::id_list) {
    losses.positions.emplace_back(item_position_++, kind);
    return;
  }
  if (!item_name_read_) {
    return;
  }
  switch (member_) {
  case Member::sessions:
    values_.sessions.set(item_name_, std::string());
    break;
  case Member::artifacts:
    values_.snapshots.set(item_name_, std::nullopt);
    break;
  case Member::snapshot_texts:
    values_.snapshot_texts.erase(item_name_);
    break;
  default:
    values_.rows_of(member_).set(item_name_, std::string());
  }
  losses.entries.set(item_name_, kind);
}

// The item's last value was read: an earlier one left out no longer counts.
void Reader::keep_item() {
  OrderedMap<Unreadable>& entries = values_.losses_of(member_).entries;
  if (entries.contains(item_name_)) {
    entries.erase(item_name_);
  }
}

void Reader::set_field(Json value) {
  if (field_ != Field::other) {
    snapshot_->fields_left_out[static_cast<std::size_t>(field_)].reset();
  }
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

// A text in place left out reads as empty; a key left out names no text.
void Reader::lose_field(Unreadable kind) {
  set_field(Json());
  if (field_ == Field::model_key) {
    snapshot_->model_key.reset();
  } else if (field_ == Field::data_key) {
    snapshot_->data_key.reset();
  }
  snapshot_->fields_left_out[static_cast<std::size_t>(field_)] = kind;
}

// The text of "snapshot_texts" under the key, when there is one, replaces `text`; where there
// is none, or the key was left out, the text given in place stays, or else the empty text
// stands, and a line of `left_out` says so where the key was read.
void Reader::take_keyed_text(const std::string& id, std::string_view kind,
                             const std::optional<std::string>& key, bool key_left_out,
                             std::optional<SharedText>& text, std::vector<std::string>& left_out) {
  if (!key) {
    if (key_left_out && !text) {
      text = pool_.share(std::string());
    }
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
  static constexpr std::array<std::string_view, 4> fields{
      "model text; it reads as empty", "data text; it reads as empty",
      "model text key; it names no text", "data text key; it names no text"};
  const std::string snapshot_of = "the snapshot of " + Json(id).dump() + " holds ";
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (const std::optional<Unreadable>& kind = read.fields_left_out[at]) {
      left_out.push_back(snapshot_of + what_is(*kind) + " as its " + std::string(fields[at]));
    }
  }
  for (std::size_t n = 0; n < read.names_left_out; ++n) {
    left_out.push_back(snapshot_of + NAME_WITH_LONE_SURROGATE + "; that member was left out");
  }
  SessionSnapshot snapshot = read.snapshot;
  take_keyed_text(id, "model", read.model_key, read.fields_left_out[2].has_value(),
                  snapshot.model_text, left_out);
  take_keyed_text(id, "data", read.data_key, read.fields_left_out[3].has_value(),
                  snapshot.data_text, left_out);
  return snapshot;
}

// What follows a member's name in the line telling that its whole value was left out.
std::string member_left_out(Member member, Unreadable kind) {
  switch (kind) {
  case Unreadable::not_text:
    return " is not text; it was left out";
  case Unreadable::not_object:
    return member == Member::artifacts ? " is not an object; its snapshots were left out"
                                       : " is not an object; its texts were left out";
  case Unreadable::not_array:
    return member == Member::deleted ? " is not an array; its deletions were left out"
                                     : " is not an array; its sessions are not listed";
  default:
    return " holds " + what_is(kind) + "; it was left out";
  }
}

// What each member had left out, one line each, in the order of the members and within one in
// the file's order.
std::vector<std::string> Reader::members_left_out() const {
  std::vector<std::string> lines(values_.member_names_left_out, std::string("the document holds ") +
                                                                    NAME_WITH_LONE_SURROGATE +
                                                                    "; that member was left out");
  for (std::size_t at = 0; at < kMembers; ++at) {
    const MemberLosses& losses = values_.losses[at];
    const std::string name(kMemberNames[at]);
    const auto member = static_cast<Member>(at);
    const std::string_view held = member == Member::artifacts ? "snapshot" : "text";
    if (losses.whole) {
      lines.push_back(name + member_left_out(member, *losses.whole));
    }
    for (const auto& [entry, kind] : losses.entries) {
      lines.push_back(name + " holds " + what_is(kind) + " under " + Json(entry).dump() +
                      "; that " + std::string(held) + " was left out");
    }
    const std::string_view lost_item =
        member == Member::deleted ? "that deletion was left out" : "that session is not listed";
    for (const auto& [position, kind] : losses.positions) {
      lines.push_back(name + " holds " + what_is(kind) + " at position " +
                      std::to_string(position) + "; " + std::string(lost_item));
    }
    for (std::size_t n = 0; n < losses.names; ++n) {
      lines.push_back(name + " holds " + NAME_WITH_LONE_SURROGATE + "; that entry was left out");
    }
  }
  return lines;
}

// Where the members' losses belonged (RestoredSession::sessions_in_part and the flags beside it);
// a snapshot's own losses are noted as its texts are taken.
void Reader::note_where_left_out(RestoredSession& restored) const {
  const bool unknown_member = values_.member_names_left_out != 0;
  const MemberLosses& ids = values_.losses[static_cast<std::size_t>(Member::ids)];
  restored.list_in_part = unknown_member || ids.whole || !ids.positions.empty();
  restored.every_session_in_part = unknown_member;
  for (const Member member :
       {Member::sessions, Member::display, Member::label, Member::timestamp, Member::artifacts}) {
    const MemberLosses& losses = values_.losses[static_cast<std::size_t>(member)];
    restored.every_session_in_part |= losses.whole.has_value() || losses.names != 0;
    for (const auto& entry : losses.entries) {
      restored.sessions_in_part.insert(entry.first);
    }
  }
}

// The map without the entries whose last value was left out.
template <class V> OrderedMap<V> without_left_out(OrderedMap<V> map, const MemberLosses& losses) {
  if (losses.entries.empty()) {
    return map;
  }
  OrderedMap<V> kept;
  for (auto& [id, value] : map) {
    if (!losses.entries.contains(id)) {
      kept.set(id, value);
    }
  }
  return kept;
}

RestoredSession Reader::result() {
  if (!document_is_object_) {
    throw SessionDocumentError("the document is not an object");
  }
  RestoredSession restored;
  OutputSessions& sessions = restored.sessions;
  sessions._output_sessions =
      without_left_out(std::move(values_.sessions), values_.losses_of(Member::sessions));
  sessions._output_session_display = without_left_out(std::move(values_.rows_of(Member::display)),
                                                      values_.losses_of(Member::display));
  sessions._output_session_label =
      without_left_out(std::move(values_.rows_of(Member::label)), values_.losses_of(Member::label));
  sessions._output_session_timestamp = without_left_out(
      std::move(values_.rows_of(Member::timestamp)), values_.losses_of(Member::timestamp));
  sessions._output_session_ids = std::move(values_.ids);
  restored.deleted_sessions = std::move(values_.deleted);
  restored.left_out = members_left_out();
  note_where_left_out(restored);
  for (const auto& [id, read] : values_.snapshots) {
    if (read) {
      const std::size_t lines = restored.left_out.size();
      sessions._output_session_artifacts.set(
          id, snapshot_with_keyed_texts(id, *read, restored.left_out));
      if (restored.left_out.size() != lines) {
        restored.sessions_in_part.insert(id);
      }
    }
  }
  sessions._current_output_session_id = std::move(values_.texts[0]);
  sessions._viewing_output_session_id = std::move(values_.texts[1]);
  restored.model_file = std::move(values_.texts[2]);
  restored.data_file = std::move(values_.texts[3]);
  return restored;
}

// Follows the parser's events up to the end of the document's "deleted_sessions" array, keeping
// its texts; stops there, or where the text goes wrong.
class DeletionsReader {
public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool string(std::string& value) {
    if (list_open_ && depth_ == 2) {
      read_.push_back(value);
    }
    return true;
  }
  bool key(std::string& name) {
    if (depth_ == 1) {
      named_ = name == kMemberNames[static_cast<std::size_t>(Member::deleted)];
    }
    return true;
  }
  bool start_object(std::size_t) {
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    list_open_ = list_open_ || (named_ && depth_ == 1);
    ++depth_;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  // The texts of the array, where it was read to its end.
  std::vector<std::string> whole_list() {
    if (!complete_) {
      return {};
    }
    return std::move(read_);
  }

private:
  bool close() {
    --depth_;
    complete_ = list_open_ && depth_ == 1;
    return !complete_;
  }

  std::size_t depth_ = 0;
  bool named_ = false;
  bool list_open_ = false;
  bool complete_ = false;
  std::vector<std::string> read_;
};

} // namespace

std::vector<std::string> deletions_before_damage(std::string_view text) {
  DeletionsReader reader;
  Json::sax_parse(text, &reader);
  return reader.whole_list();
}

RestoredSession read_session_document(std::string_view text) {
  const MarkedJson marked = mark_unreadable_tokens(text);
  Reader reader(marked);
  Json::sax_parse(marked.rewritten ? std::string_view(*marked.rewritten) : text, &reader);
  return reader.result();
}

} // namespace kelvane
