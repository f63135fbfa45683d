// Parser of OPL data text (.dat): the data dictionary.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// Line of each entry of a data text, by name.
using DataLines = std::map<std::string, int>;

// entry := ["param" | "set"] NAME "=" value ";"  — see LiteralReader for values; a value may
// also be a range `a..b` of ints, which gives {"type": "range_data", "start": a, "end": b}.
// The result is an insertion-ordered dict from name to value, in file order. The tokens carry
// their own lines, so the lexer object is not needed here.
class OPLDataParser {
public:
  // `lines`, when given, receives the line of each entry.
  Value parse(std::span<const Token> tokens, DataLines* lines = nullptr) const;
};

// Lexes and parses data text.
Value parse_data(std::string_view text);
// The same, and the line of each entry into `lines`.
Value parse_data_with_lines(std::string_view text, DataLines& lines);
// Reads data text as parse_data does and raises its failure, without keeping the values.
// `on_token` sees every token, comments included, in text order.
void check_data(std::string_view text, const TokenWatcher& on_token = {});

} // namespace zendro
