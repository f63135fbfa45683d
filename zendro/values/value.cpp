/*
 * Implements a dynamically typed value that follows Python's rules for access, equality, hashing,
 * ordering and arithmetic. Lists, tuples and dicts live in boxes behind shared_ptr, so copies
 * share a container until a mutating accessor gives its caller a box of its own. Dict keeps its
 * items in a vector in insertion order and scans them while they are few; beyond that it adds a
 * hash index whose slots refer to item positions. That index relies on equal values having equal
 * hashes, so Value::hash and operator== must be changed together.
 */
#include "zendro/values/value.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace zendro {

// The shared payload of a list. Its destructor uses the item vector itself as the work list of
// free_in_a_loop, which leaves it empty before the vector is destroyed.
struct Value::ListBox {
  explicit ListBox(List elements) : items(std::move(elements)) {}
  ListBox(const ListBox&) = default;
  ~ListBox() { free_in_a_loop(items); }
  List items;
};
// The same payload as a list's, but a type of its own, which is what lets the variant tell a tuple
// from a list.
struct Value::TupleBox {
  explicit TupleBox(List elements) : items(std::move(elements)) {}
  TupleBox(const TupleBox&) = default;
  ~TupleBox() { free_in_a_loop(items); }
  List items;
};
// The shared payload of a dict. The destructor leaves the items in place and takes out only the
// containers nested inside their values.
struct Value::DictBox {
  explicit DictBox(Dict mapping) : dict(std::move(mapping)) {}
  DictBox(const DictBox&) = default;
  ~DictBox() { free_in_a_loop(dict); }
  Dict dict;
};

namespace {

bool is_container(const Value& value) {
  return value.is_sequence() || value.is_dict();
}

// Moves the containers out and leaves the scalars, which need no loop to be freed. The vector
// keeps its size, with moved-from elements where the containers were.
void move_out_containers(List& elements, List& out) {
  for (Value& element : elements) {
    if (is_container(element))
      out.push_back(std::move(element));
  }
}

} // namespace

// Hands over the containers directly inside this value, but only while it is the sole holder of
// its box. With a use count above 1 another Value still reads those items, so they have to stay.
void Value::move_out_children(List& out) {
  switch (kind()) {
  case Kind::List:
    if (auto& box = std::get<std::shared_ptr<ListBox>>(data_); box.use_count() == 1)
      move_out_containers(box->items, out);
    return;
  case Kind::Tuple:
    if (auto& box = std::get<std::shared_ptr<TupleBox>>(data_); box.use_count() == 1)
      move_out_containers(box->items, out);
    return;
  case Kind::Dict:
    if (auto& box = std::get<std::shared_ptr<DictBox>>(data_); box.use_count() == 1) {
      for (auto& item : box->dict.items_) {
        if (is_container(item.second))
          out.push_back(std::move(item.second));
      }
    }
    return;
  default:
    return;
  }
}

// Each value that is the last holder of a container hands the containers inside it over before
// it goes, so a tree of any depth is freed in a loop rather than by recursion.
void Value::free_in_a_loop(List& pending) {
  while (!pending.empty()) {
    // The value is taken off the list before its children are pushed onto it, since the push may
    // reallocate the vector. For [[[]]] the list never holds more than one entry: the middle list
    // goes in, comes out, and leaves the innermost one behind.
    Value last = std::move(pending.back());
    pending.pop_back();
    last.move_out_children(pending);
  }
}

void Value::free_in_a_loop(Dict& dict) {
  List pending;
  // Starts one level down: the dict's own values stay in its items, and the containers inside them
  // form the first work list.
  for (auto& item : dict.items_)
    item.second.move_out_children(pending);
  free_in_a_loop(pending);
}

KeyError::KeyError(const Value& key) : PyError("KeyError", key.repr()) {}

Value::Value(List items) : data_(std::make_shared<ListBox>(std::move(items))) {}
Value::Value(Dict dict) : data_(std::make_shared<DictBox>(std::move(dict))) {}

Value Value::list(List items) {
  return Value(std::move(items));
}

Value Value::tuple(List items) {
  // Passing a List to the constructor would make a list, so the tuple box is put into a default
  // value instead.
  Value v;
  v.data_ = std::make_shared<TupleBox>(std::move(items));
  return v;
}

Value Value::dict(Dict dict) {
  return Value(std::move(dict));
}

Value Value::dict(std::initializer_list<std::pair<Value, Value>> items) {
  return Value(Dict(items));
}

const char* Value::type_name() const noexcept {
  // The names must stand in the order of the variant's alternatives, because index() selects them.
  static constexpr const char* names[] = {"NoneType", "bool", "int",   "float",
                                          "str",      "list", "tuple", "dict"};
  return names[data_.index()];
}

namespace {

[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
  throw TypeError(std::string("expected ") + wanted + ", got '" + v.type_name() + "'");
}

} // namespace

bool Value::as_bool() const {
  if (!is_bool())
    wrong_kind(*this, "bool");
  return std::get<bool>(data_);
}

std::int64_t Value::as_int() const {
  // A bool counts as an int, as in Python: True gives 1 and False gives 0.
  if (is_bool())
    return std::get<bool>(data_) ? 1 : 0;
  if (!is_int())
    wrong_kind(*this, "int");
  return std::get<std::int64_t>(data_);
}

double Value::as_double() const {
  if (is_float())
    return std::get<double>(data_);
  // An int beyond 2**53 in magnitude may be rounded here, so numbers_equal does not use this
  // conversion for an int and a float.
  if (is_int() || is_bool())
    return static_cast<double>(as_int());
  wrong_kind(*this, "a number");
}

const std::string& Value::as_str() const {
  if (!is_str())
    wrong_kind(*this, "str");
  return std::get<std::string>(data_);
}

const List& Value::items() const {
  if (is_list())
    return std::get<std::shared_ptr<ListBox>>(data_)->items;
  if (is_tuple())
    return std::get<std::shared_ptr<TupleBox>>(data_)->items;
  wrong_kind(*this, "list or tuple");
}

// Copy on write: a box with other holders is first replaced by a copy, so the change does not show
// through them. The copy is shallow; nested containers stay shared until they are changed through
// their own mutating accessor. Do not copy this value while still writing through the returned
// reference, as both would then share the box being written.
List& Value::items_mut() {
  if (is_list()) {
    auto& box = std::get<std::shared_ptr<ListBox>>(data_);
    if (box.use_count() > 1)
      box = std::make_shared<ListBox>(*box);
    return box->items;
  }
  if (is_tuple()) {
    auto& box = std::get<std::shared_ptr<TupleBox>>(data_);
    if (box.use_count() > 1)
      box = std::make_shared<TupleBox>(*box);
    return box->items;
  }
  wrong_kind(*this, "list or tuple");
}

const Dict& Value::as_dict() const {
  if (!is_dict())
    wrong_kind(*this, "dict");
  return std::get<std::shared_ptr<DictBox>>(data_)->dict;
}

// Follows the same copy-on-write rule as items_mut, and the copied box brings its own items and
// index.
Dict& Value::dict_mut() {
  if (!is_dict())
    wrong_kind(*this, "dict");
  auto& box = std::get<std::shared_ptr<DictBox>>(data_);
  if (box.use_count() > 1)
    box = std::make_shared<DictBox>(*box);
  return box->dict;
}

const Value& Value::operator[](const Value& key) const {
  if (is_dict())
    return as_dict().at(key);
  if (is_sequence()) {
    // A bool passes as an index, so True selects element 1.
    if (!key.is_int() && !key.is_bool())
      throw TypeError(std::string(type_name()) + " indices must be integers or slices, not " +
                      key.type_name());
    return at(key.as_int());
  }
  throw TypeError(std::string("'") + type_name() + "' object is not subscriptable");
}

// A text key of a record; on anything else, what operator[] does with the key.
const Value& Value::at_text(std::string_view key) const {
  if (!is_dict())
    return (*this)[Value(key)];
  // The search works on the view itself; a Value is made from the key only for the error.
  if (const Value* found = as_dict().find_text(key))
    return *found;
  throw KeyError(Value(key));
}

const Value& Value::at(std::int64_t position) const {
  const List& elements = items();
  const auto n = static_cast<std::int64_t>(elements.size());
  // A negative position counts from the end. With n = 3, -1 becomes 2 and -3 becomes 0, while -4
  // becomes -1 and fails the range check.
  const std::int64_t index = position < 0 ? position + n : position;
  if (index < 0 || index >= n)
    throw IndexError(std::string(type_name()) + " index out of range");
  return elements[static_cast<std::size_t>(index)];
}

// Null means the key is absent; a value that is not a dict raises TypeError instead. The pointer
// leads into the dict's item vector, so adding or erasing items can invalidate it.
const Value* Value::find(const Value& key) const {
  return as_dict().find(key);
}

const Value* Value::find(std::string_view key) const {
  return as_dict().find_text(key);
}

bool Value::contains_text(std::string_view key) const {
  return is_dict() ? find(key) != nullptr : contains(Value(key));
}

bool Value::contains(const Value& key) const {
  if (is_dict())
    return as_dict().contains(key); // an unhashable key raises TypeError
  if (is_sequence()) {
    const List& elements = items();
    // Elements are compared with operator==, so 1 is found in a list that holds 1.0 or True.
    return std::find(elements.begin(), elements.end(), key) != elements.end();
  }
  if (is_str()) {
    if (!key.is_str())
      throw TypeError(std::string("'in <string>' requires string as left operand, not ") +
                      key.type_name());
    // This is a substring search, and the empty text is found in every text.
    return as_str().find(key.as_str()) != std::string::npos;
  }
  throw TypeError(std::string("argument of type '") + type_name() + "' is not iterable");
}

// The fallback stands in only for an absent key. A key stored with None gives None.
Value Value::get(const Value& key, const Value& fallback) const {
  const Value* found = find(key);
  return found ? *found : fallback;
}

Value Value::get_text(std::string_view key, const Value& fallback) const {
  const Value* found = find(key);
  return found ? *found : fallback;
}

namespace {

std::size_t utf8_length(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives code
  // points as Python's len does. "é" is stored as 0xC3 0xA9 and counts as 1.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

std::size_t Value::size() const {
  if (is_sequence())
    return items().size();
  if (is_dict())
    return as_dict().size();
  if (is_str())
    return utf8_length(as_str());
  throw TypeError(std::string("object of type '") + type_name() + "' has no len()");
}

bool Value::truthy() const noexcept {
  switch (kind()) {
  case Kind::None:
    return false;
  case Kind::Bool:
    return std::get<bool>(data_);
  case Kind::Int:
    return std::get<std::int64_t>(data_) != 0;
  case Kind::Float:
    return std::get<double>(data_) != 0.0; // nan is truthy
  case Kind::Str:
    return !std::get<std::string>(data_).empty();
  case Kind::List:
    return !std::get<std::shared_ptr<ListBox>>(data_)->items.empty();
  case Kind::Tuple:
    return !std::get<std::shared_ptr<TupleBox>>(data_)->items.empty();
  case Kind::Dict:
    return !std::get<std::shared_ptr<DictBox>>(data_)->dict.empty();
  }
  return false;
}

std::string Value::str() const {
  return is_str() ? as_str() : repr();
}

// Tells without raising whether hash() would succeed, so the two must agree on the kinds. A tuple
// is only as hashable as its elements: (1, 2) is, (1, [2]) is not.
bool Value::hashable() const noexcept {
  if (is_list() || is_dict())
    return false;
  if (is_tuple()) {
    const List& elements = std::get<std::shared_ptr<TupleBox>>(data_)->items;
    return std::all_of(elements.begin(), elements.end(),
                       [](const Value& e) { return e.hashable(); });
  }
  return true;
}

namespace {

std::size_t mix(std::size_t seed, std::size_t h) {
  // The seed enters both shifted and unshifted, so the order of the elements affects the result.
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Floats equal to an int hash like that int, so 1, 1.0 and True are one key.
std::optional<std::int64_t> exact_int(double d) {
  // 3.0 gives 3, while 3.5, nan and the infinities give nothing.
  if (!std::isfinite(d) || d != std::trunc(d))
    return std::nullopt;
  // The bounds are -2**63 and 2**63. The lower one fits in 64 bits and is allowed, the upper one
  // does not and is refused; casting a double outside the range would be undefined.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

} // namespace

// Values that operator== calls equal must get the same hash here, or the Dict index would miss
// keys it holds.
std::size_t Value::hash() const {
  switch (kind()) {
  case Kind::None:
    return 0x5bd1e995;
  case Kind::Bool:
  case Kind::Int:
    return std::hash<std::int64_t>{}(as_int());
  case Kind::Float: {
    const double d = std::get<double>(data_);
    if (auto i = exact_int(d))
      return std::hash<std::int64_t>{}(*i);
    // Only floats without an equal 64-bit int get this far. -0.0 has already become the int 0, so
    // it hashes like 0.0 although its bits differ.
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(d));
  }
  case Kind::Str:
    // position_of_text hashes a string_view for the same key; the standard library guarantees that
    // both hashes agree.
    return std::hash<std::string>{}(as_str());
  case Kind::Tuple: {
    // A fixed start value, which is also the hash of the empty tuple.
    std::size_t seed = 0x345678;
    for (const Value& e : items())
      seed = mix(seed, e.hash());
    return seed;
  }
  case Kind::List:
  case Kind::Dict:
    break;
  }
  throw TypeError(std::string("unhashable type: '") + type_name() + "'");
}

namespace {

// The float is turned into an int, not the reverse. As a double, 2**53 + 1 would round to 2**53
// and seem equal to it.
bool int_equals_float(std::int64_t i, double d) {
  auto exact = exact_int(d);
  return exact && *exact == i;
}

bool numeric(const Value& v) {
  return v.is_bool() || v.is_int() || v.is_float();
}

bool numbers_equal(const Value& a, const Value& b) {
  if (a.is_float() && b.is_float())
    return a.as_double() == b.as_double();
  if (a.is_float())
    return int_equals_float(b.as_int(), a.as_double());
  if (b.is_float())
    return int_equals_float(a.as_int(), b.as_double());
  return a.as_int() == b.as_int();
}

} // namespace

// Numbers are compared before the kinds are, so 1, 1.0 and True are equal. For everything else a
// different kind means unequal: [1] is not (1,).
bool operator==(const Value& a, const Value& b) {
  if (numeric(a) && numeric(b))
    return numbers_equal(a, b);
  if (a.kind() != b.kind())
    return false;
  switch (a.kind()) {
  case Value::Kind::None:
    return true;
  case Value::Kind::Str:
    return a.as_str() == b.as_str();
  case Value::Kind::List:
  case Value::Kind::Tuple:
    // Two values that share a box are equal without a look inside. This also makes a list that
    // holds nan equal to its own copies, though nan does not equal itself.
    return a.identity() == b.identity() || a.items() == b.items();
  case Value::Kind::Dict:
    return a.identity() == b.identity() || a.as_dict() == b.as_dict();
  // The numeric kinds were dealt with above, so they do not arrive here.
  default:
    return false;
  }
}

// The address of the shared box: the same for copies that still share it, null for values that are
// not containers.
const void* Value::identity() const noexcept {
  switch (kind()) {
  case Kind::List:
    return std::get<std::shared_ptr<ListBox>>(data_).get();
  case Kind::Tuple:
    return std::get<std::shared_ptr<TupleBox>>(data_).get();
  case Kind::Dict:
    return std::get<std::shared_ptr<DictBox>>(data_).get();
  default:
    return nullptr;
  }
}

// ---- Dict ----

namespace {

// A slot holds an item's position plus 1, which leaves 0 free to mark an empty one.
constexpr std::size_t kEmptySlot = 0;
constexpr std::size_t kFewestSlots = 8;
// Up to this many items a lookup compares the keys one by one: cheaper than hashing for the
// few keys of a record, and no index to allocate.
constexpr std::size_t kMostUnindexed = 8;

// Spreads the bits of a hash (integers hash to themselves) over the slot range.
std::size_t spread(std::size_t hash) {
  // The slot is taken from the low bits alone, so the high bits are folded into them first.
  // Otherwise the keys 32, 64 and 96 would all start at slot 0 of a 32-slot table.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

std::size_t slots_for(std::size_t items) {
  // At least two slots for each item, rounded up to a power of two so that a mask can replace the
  // modulo. 9 items ask for 18 slots and get 32.
  return std::bit_ceil(std::max(kFewestSlots, 2 * items));
}

// Raises TypeError for a key Python would refuse as unhashable.
void require_hashable(const Value& key) {
  // hash() is called just for the error it raises, which names the offending type: for (1, [2])
  // that is list.
  if (!key.hashable())
    key.hash();
}

// Compared byte by byte: a record's keys are a few letters long, too short to pay for a call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    if (a[at] != b[at])
      return false;
  }
  return true;
}

// A text equals only a text.
bool key_equals(const Value& key, std::string_view text) {
  return key.is_str() && same_text(key.as_str(), text);
}

bool key_equals(const Value& key, const Value& other) {
  if (other.is_str())
    return key_equals(key, std::string_view(other.as_str()));
  return key == other;
}

} // namespace

Dict::Dict(std::initializer_list<Item> items) {
  items_.reserve(items.size());
  // Going through set means that a repeated key keeps its first place and takes its last value.
  for (const auto& [key, value] : items)
    set(key, value);
}

Dict::Dict(std::vector<Item> items) : items_(std::move(items)) {
  // Both ways give the same items. Few are compared pair by pair, many are merged through the
  // index, which would otherwise cost a quadratic number of comparisons.
  if (items_.size() > kMostUnindexed)
    index_merging_repeats();
  else
    merge_repeats_unindexed();
}

Dict::Dict(const Dict& other)
    : items_(other.items_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Dict& Dict::operator=(const Dict& other) {
  // The copy is complete before it is moved in, so an allocation that fails leaves this dict as it
  // was.
  if (this != &other)
    *this = Dict(other);
  return *this;
}

Dict::~Dict() = default;

// A repeated key's value goes to the first item with that key and the items after it close up.
void Dict::merge_repeats_unindexed() {
  // The items before kept have distinct keys, and kept never passes position, so items move only
  // towards the front. For the keys a, b, a the third value replaces the first and kept ends at 2.
  std::size_t kept = 0;
  for (std::size_t position = 0; position < items_.size(); ++position) {
    require_hashable(items_[position].first);
    const auto first = std::find_if(
        items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(kept),
        [&](const Item& item) { return key_equals(item.first, items_[position].first); });
    if (first != items_.begin() + static_cast<std::ptrdiff_t>(kept)) {
      first->second = std::move(items_[position].second);
      continue;
    }
    // Until a repeat has been found the item is already in its place, and moving it onto itself
    // could empty it.
    if (kept != position)
      items_[kept] = std::move(items_[position]);
    ++kept;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
}

// The items are indexed where they lie: a repeated key's value goes to the first item with
// that key and the items after it close up. The slot of an item a few places ahead is fetched
// early, as slots are visited in no order at all.
void Dict::index_merging_repeats() {
  constexpr std::size_t kSlotsFetchedAhead = 8;
  index_ = std::make_unique<Index>();
  std::vector<std::size_t>& hashes = index_->hashes;
  std::vector<std::size_t>& slots = index_->slots;
  hashes.reserve(items_.size());
  // All hashes are taken before the first item moves, so an unhashable key raises while the items
  // are still whole.
  for (const Item& item : items_)
    hashes.push_back(item.first.hash());
  slots.assign(slots_for(items_.size()), kEmptySlot);
  const std::size_t mask = slots.size() - 1;
  std::size_t kept = 0;
  for (std::size_t position = 0; position < items_.size(); ++position) {
    if (position + kSlotsFetchedAhead < items_.size())
      __builtin_prefetch(&slots[spread(hashes[position + kSlotsFetchedAhead]) & mask]);
    const std::size_t hash = hashes[position];
    // Gives the slot of an earlier item with this key, or the empty slot where the key belongs.
    const std::size_t slot = slot_of(items_[position].first, hash);
    if (slots[slot] != kEmptySlot) {
      items_[slots[slot] - 1].second = std::move(items_[position].second);
      continue;
    }
    // The hash moves with its item, because slot_of reads hashes and items_ at the same position.
    if (kept != position) {
      items_[kept] = std::move(items_[position]);
      hashes[kept] = hash;
    }
    // The increment comes first, since the slot stores the position plus 1.
    slots[slot] = ++kept;
  }
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
  hashes.resize(kept);
  // Keeps the rule that an index exists only above kMostUnindexed items. Nine items with one
  // repeated key leave eight, and the index is dropped.
  if (kept <= kMostUnindexed)
    index_.reset();
}

// Starts at the slot the hash selects and steps forward, wrapping at the end, until it meets the
// key or an empty slot. The empty slot is where a new key has to go, which append relies on. The
// loop ends because the table is kept at least half empty.
template <typename Key> std::size_t Dict::slot_of(const Key& key, std::size_t hash) const {
  const std::vector<std::size_t>& slots = index_->slots;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = spread(hash) & mask;; slot = (slot + 1) & mask) {
    const std::size_t entry = slots[slot];
    if (entry == kEmptySlot)
      return slot;
    // Comparing the stored hashes first avoids most of the costlier key comparisons.
    if (index_->hashes[entry - 1] == hash && key_equals(items_[entry - 1].first, key))
      return slot;
  }
}

// Returns items_.size() when the key is absent. A text key takes the quicker text scan while there
// is no index.
std::size_t Dict::position_of(const Value& key) const {
  if (!index_) {
    if (key.is_str())
      return position_of_text(key.as_str());
    // A plain scan would just not find an unhashable key, so it is refused here, as key.hash()
    // refuses it on the indexed path.
    require_hashable(key);
    for (std::size_t position = 0; position < items_.size(); ++position) {
      if (items_[position].first == key)
        return position;
    }
    return items_.size();
  }
  const std::size_t entry = index_->slots[slot_of(key, key.hash())];
  return entry == kEmptySlot ? items_.size() : entry - 1;
}

// Without the index the record's keys are compared as texts alone.
std::size_t Dict::position_of_text(std::string_view key) const {
  if (index_) {
    // A text hashes as Value::hash hashes it.
    const std::size_t entry = index_->slots[slot_of(key, std::hash<std::string_view>{}(key))];
    return entry == kEmptySlot ? items_.size() : entry - 1;
  }
  for (std::size_t position = 0; position < items_.size(); ++position) {
    const Value& candidate = items_[position].first;
    if (!candidate.is_str())
      continue;
    if (same_text(candidate.as_str(), key))
      return position;
  }
  return items_.size();
}

// Requires a key that is not yet present, which operator[] has checked by then; a repeat would be
// stored as a second item. The ninth item is the one that brings the index into being.
void Dict::append(Value key, Value value) {
  if (items_.size() == items_.capacity()) // a record filled in field by field grows once
    items_.reserve(items_.size() < kMostUnindexed ? kMostUnindexed : 2 * items_.size());
  if (!index_ && items_.size() < kMostUnindexed) {
    items_.emplace_back(std::move(key), std::move(value));
    return;
  }
  if (!index_)
    build_index();
  const std::size_t hash = key.hash();
  // Keeps the table at most half full with the new item counted. With 32 slots the 17th item makes
  // 34, so the table grows to 64.
  if (2 * (items_.size() + 1) > index_->slots.size())
    rebuild_slots(slots_for(items_.size() + 1));
  // The slot is looked up after any rebuild, which rearranges the slots, and before the key is
  // moved from.
  const std::size_t slot = slot_of(key, hash);
  items_.emplace_back(std::move(key), std::move(value));
  index_->hashes.push_back(hash);
  // After the insertion the size equals the new item's position plus 1.
  index_->slots[slot] = items_.size();
}

// Makes room for one item more than there are, because append adds one straight afterwards: 8
// items lead to 32 slots.
void Dict::build_index() {
  index_ = std::make_unique<Index>();
  index_->hashes.reserve(items_.size() + 1);
  for (const Item& item : items_)
    index_->hashes.push_back(item.first.hash());
  rebuild_slots(slots_for(items_.size() + 1));
}

// Refills the slots from the stored hashes without comparing keys: they are known to be distinct,
// so the first empty slot will do. The capacity must be a power of two for the mask and exceed the
// number of items for the probing to end.
void Dict::rebuild_slots(std::size_t capacity) {
  std::vector<std::size_t>& slots = index_->slots;
  slots.assign(capacity, kEmptySlot);
  const std::size_t mask = capacity - 1;
  for (std::size_t position = 0; position < items_.size(); ++position) {
    std::size_t slot = spread(index_->hashes[position]) & mask;
    while (slots[slot] != kEmptySlot)
      slot = (slot + 1) & mask;
    slots[slot] = position + 1;
  }
}

const Value* Dict::find(const Value& key) const {
  const std::size_t position = position_of(key);
  return position == items_.size() ? nullptr : &items_[position].second;
}

Value* Dict::find(const Value& key) {
  // Casting const away is sound because this dict is itself not const.
  return const_cast<Value*>(std::as_const(*this).find(key));
}

const Value* Dict::find_text(std::string_view key) const {
  const std::size_t position = position_of_text(key);
  return position == items_.size() ? nullptr : &items_[position].second;
}

const Value& Dict::at(const Value& key) const {
  if (const Value* found = find(key))
    return *found;
  throw KeyError(key);
}

// An absent key is inserted with a default value, unlike at, which raises. The reference lasts
// only until the items are next added to or erased from.
Value& Dict::operator[](const Value& key) {
  if (Value* found = find(key))
    return *found;
  append(key, Value());
  return items_.back().second;
}

// An existing key keeps its place in the order; only its value changes.
void Dict::set(const Value& key, Value value) {
  (*this)[key] = std::move(value);
}

bool Dict::erase(const Value& key) {
  const std::size_t position = position_of(key);
  if (position == items_.size())
    return false;
  // The later items move down by one, which keeps the order but makes their recorded positions
  // stale.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  if (!index_)
    return true;
  index_->hashes.erase(index_->hashes.begin() + static_cast<std::ptrdiff_t>(position));
  // Either the dict is small enough to do without an index, or all slots are refilled at the same
  // capacity for the shifted positions. Erasing therefore takes time proportional to the size of
  // the dict.
  if (items_.size() <= kMostUnindexed)
    index_.reset();
  else
    rebuild_slots(index_->slots.size());
  return true;
}

std::vector<Value> Dict::keys() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const auto& item : items_)
    out.push_back(item.first);
  return out;
}

std::vector<Value> Dict::values() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const auto& item : items_)
    out.push_back(item.second);
  return out;
}

// Order does not count, as with Python's dicts. Since keys are distinct and the sizes agree,
// finding each key of a in b with an equal value is enough.
bool operator==(const Dict& a, const Dict& b) {
  if (a.size() != b.size())
    return false;
  for (const auto& [key, value] : a) {
    const Value* other = b.find(key);
    if (!other || !(*other == value))
      return false;
  }
  return true;
}

// ---- comparison and arithmetic ----

namespace {

[[noreturn]] void unorderable(const Value& a, const Value& b, const char* op) {
  throw TypeError(std::string("'") + op + "' not supported between instances of '" + a.type_name() +
                  "' and '" + b.type_name() + "'");
}

int compare_numbers(const Value& a, const Value& b) {
  // Two ints, bools included, are compared as they are. Subtracting them to get the sign could
  // overflow.
  if (!a.is_float() && !b.is_float()) {
    const auto x = a.as_int(), y = b.as_int();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // The exact test for equality comes first, so that rounding cannot decide it for an int and a
  // float.
  if (numbers_equal(a, b))
    return 0;
  // Exact for ints beyond 2**53: compare through long double (64-bit mantissa on x86-64).
  const long double x = a.is_float() ? a.as_double() : static_cast<long double>(a.as_int());
  const long double y = b.is_float() ? b.as_double() : static_cast<long double>(b.as_int());
  if (x < y)
    return -1;
  if (x > y)
    return 1;
  return 0; // nan: unordered, Python's sort treats it as not-less
}

int compare_sequences(const List& x, const List& y) {
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Equal elements are skipped with operator== because compare would raise for some of them,
    // such as two Nones. The first unequal pair decides, so (1, 5) comes before (2, 0).
    if (x[i] == y[i])
      continue;
    return compare(x[i], y[i]);
  }
  // With one a prefix of the other, the shorter comes first: (1, 2) before (1, 2, 0).
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

} // namespace

// Returns -1, 0 or 1 for two numbers, two texts, two lists or two tuples. Other pairs raise
// TypeError, among them a list with a tuple and None with None.
int compare(const Value& a, const Value& b) {
  if (numeric(a) && numeric(b))
    return compare_numbers(a, b);
  // std::string compares bytes as unsigned, which for UTF-8 gives the order of the code points, as
  // in Python.
  if (a.is_str() && b.is_str())
    return a.as_str().compare(b.as_str()) < 0 ? -1 : (a.as_str() == b.as_str() ? 0 : 1);
  if (a.kind() == b.kind() && a.is_sequence())
    return compare_sequences(a.items(), b.items());
  unorderable(a, b, "<");
}

bool less(const Value& a, const Value& b) {
  return compare(a, b) < 0;
}

namespace {

[[noreturn]] void unsupported_operands(const Value& a, const Value& b, const char* op) {
  throw TypeError(std::string("unsupported operand type(s) for ") + op + ": '" + a.type_name() +
                  "' and '" + b.type_name() + "'");
}

void require_numbers(const Value& a, const Value& b, const char* op) {
  if (!numeric(a) || !numeric(b))
    unsupported_operands(a, b, op);
}

[[noreturn]] void int_overflow() {
  throw OverflowError("integer result out of 64-bit range");
}

// One float operand makes the whole operation a float one; otherwise it is done on 64-bit ints, so
// True + True is 2. int_op returns true on overflow, as the compiler builtins do, and that raises
// an error where Python's ints would grow.
template <typename IntOp, typename FloatOp>
Value arithmetic(const Value& a, const Value& b, const char* op, IntOp int_op, FloatOp float_op) {
  require_numbers(a, b, op);
  if (a.is_float() || b.is_float())
    return Value(float_op(a.as_double(), b.as_double()));
  std::int64_t result = 0;
  if (int_op(a.as_int(), b.as_int(), &result))
    int_overflow();
  return Value(result);
}

} // namespace

Value add(const Value& a, const Value& b) {
  if (a.is_str() && b.is_str())
    return Value(a.as_str() + b.as_str());
  if (a.kind() == b.kind() && a.is_sequence()) {
    // Joins into a copy, so neither operand changes.
    List joined = a.items();
    joined.insert(joined.end(), b.items().begin(), b.items().end());
    return a.is_list() ? Value::list(std::move(joined)) : Value::tuple(std::move(joined));
  }
  // The kinds differ by now, so a text or sequence on the left cannot be joined. One on the right
  // alone is refused by arithmetic.
  if (a.is_str() || a.is_sequence())
    throw TypeError(std::string("can only concatenate ") + a.type_name() + " (not \"" +
                    b.type_name() + "\") to " + a.type_name());
  return arithmetic(
      a, b, "+",
      [](std::int64_t x, std::int64_t y, std::int64_t* r) {
        return __builtin_add_overflow(x, y, r);
      },
      [](double x, double y) { return x + y; });
}

Value subtract(const Value& a, const Value& b) {
  return arithmetic(
      a, b, "-",
      [](std::int64_t x, std::int64_t y, std::int64_t* r) {
        return __builtin_sub_overflow(x, y, r);
      },
      [](double x, double y) { return x - y; });
}

// Takes numbers only: a text or list operand raises TypeError rather than being repeated.
Value multiply(const Value& a, const Value& b) {
  return arithmetic(
      a, b, "*",
      [](std::int64_t x, std::int64_t y, std::int64_t* r) {
        return __builtin_mul_overflow(x, y, r);
      },
      [](double x, double y) { return x * y; });
}

Value true_divide(const Value& a, const Value& b) {
  require_numbers(a, b, "/");
  // The test also catches -0.0 and False. C++ would give an infinity or nan here, while Python
  // raises.
  if (b.as_double() == 0.0)
    throw ZeroDivisionError(a.is_float() || b.is_float() ? "float division by zero"
                                                         : "division by zero");
  // The result is a float even for two ints: 6 / 3 gives 2.0.
  return Value(a.as_double() / b.as_double());
}

namespace {

double python_fmod(double x, double y) {
  // std::fmod gives the sign of x, Python's % the sign of y. For -7.0 and 3.0 fmod gives -1.0, and
  // adding 3.0 gives 2.0.
  double m = std::fmod(x, y);
  if (m != 0.0) {
    if ((y < 0) != (m < 0))
      m += y;
  } else {
    // A zero result takes the divisor's sign as well, so 6.0 % -3.0 is -0.0.
    m = std::copysign(0.0, y);
  }
  return m;
}

// CPython's float floor division, rounding included.
double python_floordiv(double x, double y) {
  const double mod = std::fmod(x, y);
  // Taking the remainder off first makes the quotient a whole number up to rounding. For -7.0 and
  // 2.0 the remainder is -1.0 and div is -3.0; as the signs differ, 1.0 comes off and the result
  // is -4.0.
  double div = (x - mod) / y;
  if (mod != 0.0 && ((y < 0) != (mod < 0)))
    div -= 1.0;
  // A zero keeps the sign of the true quotient.
  if (div == 0.0)
    return std::copysign(0.0, x / y);
  double floordiv = std::floor(div);
  // Rounding can leave div just under a whole number, and floor would then drop one too many. A
  // gap above 0.5 shows this and is made good.
  if (div - floordiv > 0.5)
    floordiv += 1.0;
  return floordiv;
}

} // namespace

Value floor_divide(const Value& a, const Value& b) {
  require_numbers(a, b, "//");
  if (a.is_float() || b.is_float()) {
    const double x = a.as_double(), y = b.as_double();
    if (y == 0.0)
      throw ZeroDivisionError("float floor division by zero");
    return Value(python_floordiv(x, y));
  }
  const std::int64_t x = a.as_int(), y = b.as_int();
  if (y == 0)
    throw ZeroDivisionError("integer division or modulo by zero");
  // The quotient would be 2**63, which does not fit, and the C++ division itself would be
  // undefined.
  if (x == std::numeric_limits<std::int64_t>::min() && y == -1)
    int_overflow();
  std::int64_t q = x / y;
  // C++ truncates towards zero while Python rounds down. For -7 and 2, q is -3 with a remainder
  // and differing signs, so it becomes -4.
  if ((x % y != 0) && ((x < 0) != (y < 0)))
    --q;
  return Value(q);
}

Value modulo(const Value& a, const Value& b) {
  require_numbers(a, b, "%");
  if (a.is_float() || b.is_float()) {
    if (b.as_double() == 0.0)
      throw ZeroDivisionError("float modulo");
    return Value(python_fmod(a.as_double(), b.as_double()));
  }
  const std::int64_t x = a.as_int(), y = b.as_int();
  if (y == 0)
    throw ZeroDivisionError("integer modulo by zero");
  // Everything modulo -1 is 0. It is answered apart because the smallest int % -1 is undefined in
  // C++.
  if (y == -1)
    return Value(0);
  std::int64_t m = x % y;
  // A nonzero remainder is moved to the divisor's sign: -7 % 3 goes from -1 to 2, and 7 % -3 from
  // 1 to -2.
  if (m != 0 && ((m < 0) != (y < 0)))
    m += y;
  return Value(m);
}

Value negate(const Value& a) {
  if (a.is_float())
    return Value(-a.as_double());
  if (!numeric(a))
    throw TypeError(std::string("bad operand type for unary -: '") + a.type_name() + "'");
  // The smallest 64-bit int has no positive counterpart, so negating it would overflow.
  if (a.as_int() == std::numeric_limits<std::int64_t>::min())
    int_overflow();
  // A bool becomes an int on the way, so negating True gives -1.
  return Value(-a.as_int());
}

} // namespace zendro
