/*
 * Turns the tokens of literal values into Value objects by recursive descent. read_value picks a
 * reader from the opening token, and lists, sets and maps share one item loop that deals with
 * commas and the closing bracket. Tuples and set elements hold nothing deeper than scalars and
 * tuples, so unbounded nesting comes only through read_value, where the depth is guarded; that
 * same depth picks the buffer in which a list grows.
 */
#include "zendro/opl/opl_literals.hpp"

#include <iterator>
#include <string>

namespace zendro::opl {

namespace {

constexpr const char* too_deep = "Value nested too deep";

} // namespace

bool LiteralReader::at_value() const {
  for (const char* type : {"NUMBER", "MINUS", "STRING_LITERAL", "BOOLEAN_LITERAL", "LBRACKET",
                           "LBRACE", "LT", "HASH_LBRACKET"}) {
    if (cursor_.at(type))
      return true;
  }
  return false;
}

Value LiteralReader::read_scalar() {
  if (cursor_.accept("MINUS"))
    return number_value(cursor_.expect("NUMBER", "a number"), true);
  const Token* token = cursor_.peek();
  if (token && token->type == "NUMBER")
    return number_value(cursor_.next(), false);
  if (token && token->type == "STRING_LITERAL")
    return Value(string_value(cursor_.next()));
  if (token && token->type == "BOOLEAN_LITERAL")
    return Value(cursor_.next().value == "true");
  cursor_.fail_unexpected("a number, a string, true or false");
}

Value LiteralReader::read_value() {
  NestingGuard guard(depth_, cursor_, too_deep);
  if (cursor_.at("LBRACKET"))
    return read_list();
  if (cursor_.at("LBRACE"))
    return read_set();
  if (cursor_.at("LT"))
    return read_tuple();
  if (cursor_.at("HASH_LBRACKET")) {
    if (!reading_.maps_allowed)
      cursor_.fail("'#[ ]#' maps are not supported here");
    return read_map();
  }
  return read_scalar();
}

template <typename ReadItem>
void LiteralReader::read_items(std::string_view closer, ReadItem read_item) {
  while (!cursor_.accept(closer)) {
    if (reading_.releases_tokens)
      cursor_.release_read();
    read_item();
    // An item may be followed by a comma, the closer or the start of another value, so [1 2,]
    // reads as two items. A comma with no item before it fails inside read_item.
    if (!cursor_.accept("COMMA") && !cursor_.at(closer) && !at_value()) {
      cursor_.fail_unexpected("',' or the end of the list");
    }
  }
}

Value LiteralReader::read_list() {
  cursor_.expect("LBRACKET", "'['");
  if (!reading_.keeps_lists) {
    read_items("RBRACKET", [&] { read_value(); });
    return Value::list();
  }
  // A nested list runs at a greater depth and so fills another buffer. Adding buffers at the end
  // of a deque leaves references to the earlier ones valid, which keeps `buffer` usable while
  // inner lists are read.
  const auto level = static_cast<std::size_t>(depth_);
  while (buffers_.size() <= level)
    buffers_.emplace_back();
  List& buffer = buffers_[level];
  buffer.clear();
  read_items("RBRACKET", [&] { buffer.push_back(read_value()); });
  List items(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
  buffer.clear();
  return Value::list(std::move(items));
}

Value LiteralReader::read_set() {
  cursor_.expect("LBRACE", "'{'");
  List items;
  Dict seen;
  read_items("RBRACE", [&] {
    Value element = cursor_.at("LT") ? read_tuple() : read_scalar();
    if (seen.contains(element))
      return;
    // The Dict serves as a set of the elements met so far: {1, 2, 1} gives 1, 2.
    seen.set(element, Value());
    items.push_back(std::move(element));
  });
  return Value::list(std::move(items));
}

Value LiteralReader::read_tuple() {
  cursor_.expect("LT", "'<'");
  // At least one scalar is needed, and one after every comma, so neither <> nor <1,> is accepted.
  List items{read_scalar()};
  while (cursor_.accept("COMMA"))
    items.push_back(read_scalar());
  cursor_.expect("GT", "',' or '>'");
  return Value::tuple(std::move(items));
}

Value LiteralReader::read_key() {
  if (cursor_.at("LT"))
    return read_tuple();
  const int line = cursor_.line();
  Value key = read_scalar();
  if (key.is_bool())
    throw ParserError("Map keys must be numbers, strings or tuples", line);
  return key;
}

Value LiteralReader::read_map() {
  cursor_.expect("HASH_LBRACKET", "'#['");
  Dict map;
  read_items("RBRACKET_HASH", [&] {
    // Taken before the key is read, because reading moves the cursor on and the messages should
    // name the key's line.
    const int line = cursor_.line();
    Value key = read_key();
    cursor_.expect("COLON", "':'");
    // Unlike a set, a map refuses repeats: #[1: 2, 1: 3]# fails at the second key, before its
    // value is read.
    if (map.contains(key))
      throw ParserError("Duplicate key " + shortened(key.repr()) + " in map", line);
    map.set(key, read_value());
  });
  return Value::dict(std::move(map));
}

bool has_value_type(const Value& value, std::string_view type, bool numeric_booleans) {
  // Containers are refused before the type name is looked at, so even an unknown type name takes
  // only non-container values.
  if (value.is_sequence() || value.is_dict())
    return false;
  if (type == "int")
    return value.is_int();
  if (type == "float")
    return value.is_number();
  if (type == "string")
    return value.is_str();
  if (type == "boolean") {
    return value.is_bool() ||
           (numeric_booleans && value.is_int() && (value.as_int() == 0 || value.as_int() == 1));
  }
  return true;
}

std::string wrong_type_message(const Value& value, const std::string& name,
                               const std::string& type) {
  return "Value " + shortened(value.repr()) + " of " + quoted(name) + " is not of type " + type;
}

} // namespace zendro::opl
