// Literal values as they are written in data text and in model initializers.
#pragma once

#include "zendro/opl/opl_token_cursor.hpp"
#include "zendro/values/value.hpp"

namespace zendro::opl {

// scalar := ["-"] NUMBER | STRING | true | false
// value  := scalar | "[" items "]" | "{" items "}" | "<" scalar {"," scalar} ">"
//           | "#[" key ":" value ... "]#"          (maps, when allowed)
// Commas between items are optional; a trailing comma is allowed. "{...}" drops duplicates
// (first occurrence kept) and holds only scalars and tuples.
class LiteralReader {
public:
  LiteralReader(TokenCursor& cursor, bool maps_allowed)
      : cursor_(cursor), maps_allowed_(maps_allowed) {}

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
  bool maps_allowed_;
  int depth_ = 0;
};

} // namespace zendro::opl
