// Parser of OPL data text (.dat): the data dictionary.
#pragma once

#include <span>
#include <string_view>

#include "zendro/opl/opl_lexer.hpp"
#include "zendro/values/value.hpp"

namespace zendro {

// entry := ["param" | "set"] NAME "=" value ";"  — see LiteralReader for values; a value may
// also be a range `a..b` of ints, which gives {"type": "range_data", "start": a, "end": b}.
// The result is an insertion-ordered dict from name to value, in file order. The tokens carry
// their own lines, so the lexer object is not needed here.
class OPLDataParser {
public:
  Value parse(std::span<const Token> tokens) const;
};

// Lexes and parses data text.
Value parse_data(std::string_view text);

} // namespace zendro
