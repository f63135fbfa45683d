// Python-shaped values: the parsed model, the data dictionary and the results record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zendro {

// Python's built-in exception kinds, where the system prints or branches on them.
// what() is the message alone, as Python's str(exc) gives it.
class PyError : public std::runtime_error {
public:
  PyError(std::string type_name, const std::string& message)
      : std::runtime_error(message), type_name_(std::move(type_name)) {}
  const std::string& type_name() const noexcept { return type_name_; }

private:
  std::string type_name_;
};

#define ZENDRO_PY_ERROR(Name)                                                                      \
  class Name : public PyError {                                                                    \
  public:                                                                                          \
    explicit Name(const std::string& message) : PyError(#Name, message) {}                         \
  };
ZENDRO_PY_ERROR(TypeError)
ZENDRO_PY_ERROR(ValueError)
ZENDRO_PY_ERROR(IndexError)
ZENDRO_PY_ERROR(ZeroDivisionError)
ZENDRO_PY_ERROR(OverflowError)
ZENDRO_PY_ERROR(NotImplementedError)
ZENDRO_PY_ERROR(AttributeError)
#undef ZENDRO_PY_ERROR

class Value;

// Python's KeyError: str(exc) is repr(key), so a missing 'left' reads 'left' with quotes.
class KeyError : public PyError {
public:
  explicit KeyError(const Value& key);
};

using List = std::vector<Value>;
class Dict;

class Value {
public:
  enum class Kind { None, Bool, Int, Float, Str, List, Tuple, Dict };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : data_(static_cast<std::int64_t>(i)) {}
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(List items);
  Value(Dict dict);

  static Value list(List items = {});
  static Value tuple(List items = {});
  static Value dict(Dict dict);
  static Value dict(std::initializer_list<std::pair<Value, Value>> items);

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_none() const noexcept { return kind() == Kind::None; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_int() const noexcept { return kind() == Kind::Int; }
  bool is_float() const noexcept { return kind() == Kind::Float; }
  bool is_str() const noexcept { return kind() == Kind::Str; }
  bool is_list() const noexcept { return kind() == Kind::List; }
  bool is_tuple() const noexcept { return kind() == Kind::Tuple; }
  bool is_dict() const noexcept { return kind() == Kind::Dict; }
  // int or float (bool excluded, as isinstance(v, (int, float)) would not exclude it: ask is_bool).
  bool is_number() const noexcept { return is_int() || is_float(); }
  // list or tuple.
  bool is_sequence() const noexcept { return is_list() || is_tuple(); }
  // Python's type name: 'NoneType', 'bool', 'int', 'float', 'str', 'list', 'tuple', 'dict'.
  const char* type_name() const noexcept;

  // Typed access; the wrong kind raises TypeError.
  bool as_bool() const;
  std::int64_t as_int() const; // int or bool
  double as_double() const;    // int, bool or float
  const std::string& as_str() const;
  const List& items() const; // list or tuple elements
  List& items_mut();         // copy-on-write
  const Dict& as_dict() const;
  Dict& dict_mut(); // copy-on-write

  // Dict and sequence access, Python style: a missing key raises KeyError, a bad
  // position IndexError, a wrong container TypeError.
  const Value& operator[](const Value& key) const;
  const Value& operator[](const char* key) const { return at_text(key); }
  const Value& operator[](const std::string& key) const { return at_text(key); }
  const Value& at(std::int64_t position) const; // negative counts from the end
  const Value* find(const Value& key) const;    // dict only; nullptr if absent
  // A text key, found without making a Value of it.
  const Value* find(const char* key) const { return find(std::string_view(key)); }
  const Value* find(const std::string& key) const { return find(std::string_view(key)); }
  bool contains(const Value& key) const; // dict keys, or elements of list/tuple/str
  bool contains(const char* key) const { return contains_text(key); }
  bool contains(const std::string& key) const { return contains_text(key); }
  Value get(const Value& key, const Value& fallback = Value()) const;
  Value get(const char* key, const Value& fallback = Value()) const {
    return get_text(key, fallback);
  }
  Value get(const std::string& key, const Value& fallback = Value()) const {
    return get_text(key, fallback);
  }
  std::size_t size() const; // len()

  // Python semantics.
  bool truthy() const noexcept;
  bool is_true() const noexcept { return is_bool() && as_bool(); } // `v is True`
  std::string repr() const;
  std::string str() const;
  std::size_t hash() const; // TypeError for list and dict (unhashable)
  bool hashable() const noexcept;

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

  // Identity of the underlying container, for containers; nullptr otherwise.
  const void* identity() const noexcept;

private:
  const Value* find(std::string_view key) const;
  const Value& at_text(std::string_view key) const;
  bool contains_text(std::string_view key) const;
  Value get_text(std::string_view key, const Value& fallback) const;
  struct ListBox;
  struct TupleBox;
  struct DictBox;
  // Moves the elements (a dict's values) of a container this value alone holds into `out`.
  void move_out_children(List& out);
  // Frees the values, and the trees below them, without recursion.
  static void free_in_a_loop(List& values);
  static void free_in_a_loop(Dict& dict);
  using Data =
      std::variant<std::monostate, bool, std::int64_t, double, std::string,
                   std::shared_ptr<ListBox>, std::shared_ptr<TupleBox>, std::shared_ptr<DictBox>>;
  Data data_;
};

// Insertion-ordered mapping with Python's key semantics: 1, 1.0 and True are one key;
// the first key's form stays, the last value wins.
class Dict {
public:
  using Item = std::pair<Value, Value>;
  Dict() = default;
  Dict(std::initializer_list<Item> items);
  // The mapping that set() of each item in turn would build (a repeated key keeps its first
  // form and takes its last value), indexed in one pass.
  explicit Dict(std::vector<Item> items);

  Dict(const Dict& other);
  Dict(Dict&&) noexcept = default;
  Dict& operator=(const Dict& other);
  Dict& operator=(Dict&&) noexcept = default;
  ~Dict();

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  // Room for `items` items in all, so a record filled in field by field takes no more.
  void reserve(std::size_t items) { items_.reserve(items); }
  const Value* find(const Value& key) const;
  Value* find(const Value& key);
  const Value* find_text(std::string_view key) const; // a text key, without making a Value of it
  bool contains(const Value& key) const { return find(key) != nullptr; }
  const Value& at(const Value& key) const; // KeyError when absent
  Value& operator[](const Value& key);     // inserts none when absent
  void set(const Value& key, Value value);
  bool erase(const Value& key);

  std::vector<Item>::const_iterator begin() const noexcept { return items_.begin(); }
  std::vector<Item>::const_iterator end() const noexcept { return items_.end(); }
  const std::vector<Item>& items() const noexcept { return items_; }
  std::vector<Value> keys() const;
  std::vector<Value> values() const;

  friend bool operator==(const Dict& a, const Dict& b);

private:
  friend class Value; // frees deep trees of records in a loop
  void merge_repeats_unindexed();
  void index_merging_repeats();
  // The position of `key` among the items, or size() when absent.
  std::size_t position_of(const Value& key) const;
  std::size_t position_of_text(std::string_view key) const;
  // The slot that holds `key` (a Value, or a text), or the empty slot where it would go; there
  // must be an index.
  template <typename Key> std::size_t slot_of(const Key& key, std::size_t hash) const;
  void append(Value key, Value value);
  void build_index();
  void rebuild_slots(std::size_t capacity);

  // The index, kept only past a few items (a record's keys are found by comparing them all):
  // the hash of each item's key, and open addressing over the items: an item's position + 1,
  // or 0 for an empty slot. The size is a power of two, at least twice the number of items.
  struct Index {
    std::vector<std::size_t> hashes;
    std::vector<std::size_t> slots;
  };

  std::vector<Item> items_;
  std::unique_ptr<Index> index_; // none for a small record: it costs the record one pointer
};

// ---- Python operations over values ----

// Python's comparison for sorting: numbers with numbers, str with str, sequences of the
// same kind elementwise. Other pairs raise TypeError ("'<' not supported between ...").
// Returns <0, 0 or >0.
int compare(const Value& a, const Value& b);
bool less(const Value& a, const Value& b);

// int(v) and float(v) as Python does them, with Python's error texts.
Value to_int(const Value& v);
Value to_float(const Value& v);

// Checked 64-bit arithmetic, floats as in Python; int overflow raises OverflowError.
Value add(const Value& a, const Value& b);
Value subtract(const Value& a, const Value& b);
Value multiply(const Value& a, const Value& b);
Value true_divide(const Value& a, const Value& b);
Value floor_divide(const Value& a, const Value& b); // toward minus infinity
Value modulo(const Value& a, const Value& b);       // sign of the divisor
Value negate(const Value& a);

// repr of a float exactly as Python prints it ('1e+16', '0.0001', '1e-05', 'inf', 'nan').
std::string float_repr(double d);
// repr of a text exactly as Python prints it (quote choice, escapes, printable set).
std::string str_repr(std::string_view utf8);

// How repr text writes the floats that are not finite: as Python prints them ('inf', 'nan'), or
// as source that evaluates back to them (float('inf'), float('-inf'), float('nan')).
enum class NonFiniteFloats { AsPrinted, AsSource };
// Appends repr(value) to out, the non-finite floats inside written as asked.
void append_repr(std::string& out, const Value& value, NonFiniteFloats non_finite);
void append_repr(std::string& out, const Dict& dict, NonFiniteFloats non_finite);

} // namespace zendro
