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
  Value value = reader.read_value();
  if (!cursor.accept("DOTDOT"))
    return value;
  Value end = reader.read_scalar();
  if (!value.is_int() || !end.is_int()) {
    throw ParserError("Range bounds must be integers", line);
  }
  return range_data(value, end);
}

void read_entry(TokenCursor& cursor, LiteralReader& reader, Dict& data, DataLines* lines) {
  if (!cursor.accept("PARAM"))
    cursor.accept("SET");
  const Token& name = cursor.expect("NAME", "a name");
  if (auto problem = opl::identifier_problem(name.value, "Name")) {
    throw ParserError(*problem, name.lineno);
  }
  if (data.contains(Value(name.value))) {
    throw ParserError(quoted(name.value) + " is given twice", name.lineno);
  }
  cursor.expect("ASSIGN", "'='");
  Value value = read_entry_value(cursor, reader);
  cursor.expect("SEMI", "';'");
  data.set(Value(name.value), std::move(value));
  if (lines != nullptr)
    lines->emplace(name.value, name.lineno);
}

} // namespace

Value OPLDataParser::parse(std::span<const Token> tokens, DataLines* lines) const {
  TokenCursor cursor(tokens);
  LiteralReader reader(cursor, true);
  Dict data;
  while (!cursor.at_end())
    read_entry(cursor, reader, data, lines);
  return Value::dict(std::move(data));
}

Value parse_data(std::string_view text) {
  const std::vector<Token> tokens = OPLDataLexer().tokenize(text);
  return OPLDataParser().parse(tokens);
}

Value parse_data_with_lines(std::string_view text, DataLines& lines) {
  const std::vector<Token> tokens = OPLDataLexer().tokenize(text);
  return OPLDataParser().parse(tokens, &lines);
}

} // namespace zendro
