/*
 * Reads data text, a sequence of `name = value;` entries, into a dict in file order. read_entries
 * does the work for every entry point: OPLDataParser::parse gives it a cursor over ready tokens,
 * the other functions one over a stream that lexes as it goes. Checking a text takes the same path
 * as parsing it, so both apply the same grammar, and the first problem ends the reading with an
 * exception.
 */
#include "zendro/opl/opl_data_parser.hpp"

#include "zendro/opl/opl_literals.hpp"
#include "zendro/opl/opl_names.hpp"
#include "zendro/opl/opl_token_cursor.hpp"

namespace zendro {

namespace {

using opl::LiteralReader;
using opl::TokenCursor;

Value range_data(const Value& start, const Value& end) {
  return Value::dict({{"type", "range_data"}, {"start", start}, {"end", end}});
}

// value, or `int..int`.
Value read_entry_value(TokenCursor& cursor, LiteralReader& reader) {
  const int line = cursor.line();
  // Whether a range follows is not known yet, so the first bound is read as a full value and
  // tested afterwards: `1..5` passes, while `1.5..3` fails because 1.5 is no int.
  Value value = reader.read_value();
  if (!cursor.accept("DOTDOT"))
    return value;
  Value end = reader.read_scalar();
  if (!value.is_int() || !end.is_int()) {
    throw ParserError("Range bounds must be integers", line);
  }
  return range_data(value, end);
}

// The entries of a data text. With `keep_values` false the values are read but not kept (lists
// are not even built), only the names, for the check of repeated entries.
Dict read_entries(TokenCursor& cursor, DataLines* lines, bool keep_values) {
  LiteralReader reader(cursor,
                       {.maps_allowed = true, .releases_tokens = true, .keeps_lists = keep_values});
  Dict data;
  while (!cursor.at_end()) {
    cursor.release_read();
    // Either word is accepted before any kind of value and is not recorded: `set n = 3;` gives the
    // same entry as `n = 3;`.
    if (!cursor.accept("PARAM"))
      cursor.accept("SET");
    const Token& name_token = cursor.expect("NAME", "a name");
    const std::string name = name_token.value;
    const int line = name_token.lineno;
    if (auto problem = opl::identifier_problem(name, "Name"))
      throw ParserError(*problem, line);
    // Checked before the value is read, so the error carries the line of the second name.
    if (data.contains(Value(name)))
      throw ParserError(quoted(name) + " is given twice", line);
    cursor.expect("ASSIGN", "'='");
    Value value = read_entry_value(cursor, reader);
    cursor.expect("SEMI", "';'");
    // The name is stored even when values are dropped, since the test for repeated names looks in
    // this dict.
    data.set(Value(name), keep_values ? std::move(value) : Value());
    if (lines != nullptr)
      lines->emplace(name, line);
  }
  return data;
}

// The entries of a data text read from its stream of tokens.
Dict read_text_entries(std::string_view text, const TokenWatcher& on_token, DataLines* lines,
                       bool keep_values) {
  TokenStream stream = OPLDataLexer().stream(text, on_token);
  Dict data;
  // The callback returns nothing, so the dict leaves it through the captured `data`.
  opl::read_whole_stream(stream, [&] {
    TokenCursor cursor(stream);
    data = read_entries(cursor, lines, keep_values);
  });
  return data;
}

} // namespace

Value OPLDataParser::parse(std::span<const Token> tokens, DataLines* lines) const {
  TokenCursor cursor(tokens);
  return Value::dict(read_entries(cursor, lines, true));
}

Value parse_data(std::string_view text) {
  return Value::dict(read_text_entries(text, {}, nullptr, true));
}

Value parse_data_with_lines(std::string_view text, DataLines& lines) {
  return Value::dict(read_text_entries(text, {}, &lines, true));
}

void check_data(std::string_view text, const TokenWatcher& on_token) {
  read_text_entries(text, on_token, nullptr, false);
}

} // namespace zendro
