// Literal values as they are written in data text and in model initializers.
#pragma once

#include <deque>

#include "zendro/opl/opl_token_cursor.hpp"
#include "zendro/values/value.hpp"

namespace zendro::opl {

// scalar := ["-"] NUMBER | STRING | true | false
// value  := scalar | "[" items "]" | "{" items "}" | "<" scalar {"," scalar} ">"
//           | "#[" key ":" value ... "]#"          (maps, when allowed)
// Commas between items are optional; a trailing comma is allowed. "{...}" drops duplicates
// (first occurrence kept) and holds only scalars and tuples.
// How a LiteralReader reads.
struct LiteralReading {
  bool maps_allowed = false;
  // The tokens of each item read are released from the cursor (see TokenCursor::release_read),
  // for a caller that holds no reference to a token meanwhile.
  bool releases_tokens = false;
  // False for a check: a list is read whole and given back empty.
  bool keeps_lists = true;
};

class LiteralReader {
public:
  LiteralReader(TokenCursor& cursor, LiteralReading reading) : cursor_(cursor), reading_(reading) {}

  Value read_value();
  Value read_scalar();
  Value read_tuple();
  // True when the next token starts a value.
  bool at_value() const;

private:
  Value read_list();
  Value read_set();
  Value read_map();
  Value read_key();
  template <typename ReadItem> void read_items(std::string_view closer, ReadItem read_item);

  TokenCursor& cursor_;
  LiteralReading reading_;
  int depth_ = 0;
  // The elements of the lists being read, a buffer per level of nesting kept for the next list
  // at that level: a list grows there and is stored at its size.
  std::deque<List> buffers_;
};

// True when `value` is a scalar of the OPL type "int", "float", "string" or "boolean" (ints are
// floats too); `numeric_booleans` also takes 0 and 1 as booleans, as data files may write them.
// Any other type name takes every value.
bool has_value_type(const Value& value, std::string_view type, bool numeric_booleans);

// "Value <value> of '<name>' is not of type <type>"
std::string wrong_type_message(const Value& value, const std::string& name,
                               const std::string& type);

} // namespace zendro::opl
