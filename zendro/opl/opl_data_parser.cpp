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

// The entries of a data text; `keep_values` false drops each value once read, keeping only
// the names for the check of repeated entries.
Dict read_entries(TokenCursor& cursor, DataLines* lines, bool keep_values) {
  LiteralReader reader(cursor, true, true);
  Dict data;
  while (!cursor.at_end()) {
    cursor.release_read();
    if (!cursor.accept("PARAM"))
      cursor.accept("SET");
    const Token& name_token = cursor.expect("NAME", "a name");
    const std::string name = name_token.value;
    const int line = name_token.lineno;
    if (auto problem = opl::identifier_problem(name, "Name"))
      throw ParserError(*problem, line);
    if (data.contains(Value(name)))
      throw ParserError(quoted(name) + " is given twice", line);
    cursor.expect("ASSIGN", "'='");
    Value value = read_entry_value(cursor, reader);
    cursor.expect("SEMI", "';'");
    data.set(Value(name), keep_values ? std::move(value) : Value());
    if (lines != nullptr)
      lines->emplace(name, line);
  }
  return data;
}

} // namespace

Value OPLDataParser::parse(std::span<const Token> tokens, DataLines* lines) const {
  TokenCursor cursor(tokens);
  return Value::dict(read_entries(cursor, lines, true));
}

Value parse_data(std::string_view text) {
  const std::vector<Token> tokens = OPLDataLexer().tokenize(text);
  return OPLDataParser().parse(tokens);
}

Value parse_data_with_lines(std::string_view text, DataLines& lines) {
  const std::vector<Token> tokens = OPLDataLexer().tokenize(text);
  return OPLDataParser().parse(tokens, &lines);
}

void check_data(std::string_view text, const TokenWatcher& on_token) {
  TokenStream stream = OPLDataLexer().stream(text, on_token);
  opl::check_stream(stream, [&] {
    TokenCursor cursor(stream);
    read_entries(cursor, nullptr, false);
  });
}

} // namespace zendro
